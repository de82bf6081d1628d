// The tests' notation of a decoded text: its characters as they are and each byte that did not
// decode as \xHH. It is not a form of the product (a text's own "\x41" reads the same), only a
// short way to write what a test expects of texts that hold no backslash.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "savfile/text.h"

namespace veld::savfile {

inline std::string notation(const DecodedText& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    text.visit([&out](std::string_view characters) { out += characters; },
               [&out](std::uint8_t b) {
                   out += "\\x";
                   out += kHex[b >> 4];
                   out += kHex[b & 15];
               });
    return out;
}

// A decoded text made of its pieces: a string is characters, a number a byte that did not
// decode: decoded("A", 0x0E, "B").
inline void add_pieces(DecodedText&) {}
template <class First, class... Rest>
void add_pieces(DecodedText& text, const First& first, const Rest&... rest) {
    if constexpr (std::is_integral_v<First>) text.append_byte(static_cast<std::uint8_t>(first));
    else text.append(std::string_view(first));
    add_pieces(text, rest...);
}
template <class... Pieces>
DecodedText decoded(const Pieces&... pieces) {
    DecodedText text;
    add_pieces(text, pieces...);
    return text;
}

// How gtest prints a decoded text in a failure.
inline void PrintTo(const DecodedText& text, std::ostream* os) { *os << '"' << notation(text) << '"'; }

}  // namespace veld::savfile
