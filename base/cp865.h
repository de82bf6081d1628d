// Case rules of the PC code page 865: the upper- and lower-case tables of CHARCONV "U" and
// "L", shared with the name matching of the platform and the record-file layer.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace veld::cp865 {

using CaseTable = std::array<unsigned char, 256>;

extern const CaseTable kUpperCase;  // accents dropped except on the national letters
extern const CaseTable kLowerCase;  // accents kept, so not the inverse of kUpperCase

inline unsigned char to_upper(unsigned char c) { return kUpperCase[c]; }
inline unsigned char to_lower(unsigned char c) { return kLowerCase[c]; }

// Every character of `text` through a case table, in place.
inline void fold(const CaseTable& table, std::span<char> text) {
    for (char& c : text) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
}
// A copy of `text` upper-cased by the rule of CHARCONV "U".
inline std::string upper(std::string_view text) {
    std::string out(text);
    fold(kUpperCase, out);
    return out;
}

}  // namespace veld::cp865
