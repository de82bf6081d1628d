// UTF-8 read one character at a time, strictly, and the columns a character takes: what the
// shown form and the table's widths both go by. Internal to view/.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace veld::view::utf8 {

// The character at `i` and `i` moved past it; none, with `i` moved one byte on, for a byte
// that does not start a character of valid UTF-8 (a stray, an overlong form, a surrogate,
// anything above U+10FFFF).
inline std::optional<char32_t> next(std::string_view s, std::size_t& i) {
    const auto b = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = b(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t n = 0;
    char32_t c = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (n == 0 || i + n > s.size() || b(i + 1) < low || b(i + 1) > high) {
        ++i;
        return std::nullopt;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            ++i;
            return std::nullopt;
        }
        c = c << 6 | (b(i + k) & 0x3F);
    }
    i += n;
    return c;
}

inline bool control(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

inline bool wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

inline bool combining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x3099 && c <= 0x309A) || (c >= 0xFE20 && c <= 0xFE2F);
}

// A byte that is not UTF-8 takes one column, as the one character its \xHH stands for.
inline std::size_t columns(std::optional<char32_t> c) { return !c ? 1 : combining(*c) ? 0 : wide(*c) ? 2 : 1; }

}  // namespace veld::view::utf8
