// Helpers of the view tests (and of the savf tests): EBCDIC text for hand-built saves, the
// command's text decoder (the built-in tables, as savf converts), and a sink that keeps what it
// is given.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codepages/converter.h"
#include "savfile/savfile.h"
#include "view/view.h"

namespace veld::view::test {

// Text in CCSID 37 for the characters of names and plain texts (letters, digits, blank and
// common punctuation); other characters are written as the raw byte given with \x in C++.
inline std::vector<std::uint8_t> ebcdic(std::string_view text) {
    static const std::uint8_t upper_codes[] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
                                               0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
                                               0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9};
    static const std::string_view punct = " .,()-/_*#@$'\"=:;&+%?<>!";
    static const std::uint8_t punct_codes[] = {0x40, 0x4B, 0x6B, 0x4D, 0x5D, 0x60, 0x61, 0x6D, 0x5C, 0x7B, 0x7C, 0x5B,
                                               0x7D, 0x7F, 0x7E, 0x7A, 0x5E, 0x50, 0x4E, 0x6C, 0x6F, 0x4C, 0x6E, 0x5A};
    std::vector<std::uint8_t> out;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z') out.push_back(upper_codes[c - 'A']);
        else if (c >= 'a' && c <= 'z') out.push_back(static_cast<std::uint8_t>(upper_codes[c - 'a'] - 0x40));
        else if (c >= '0' && c <= '9') out.push_back(static_cast<std::uint8_t>(0xF0 + (c - '0')));
        else if (auto p = punct.find(ch); p != std::string_view::npos) out.push_back(punct_codes[p]);
        else out.push_back(c);
    }
    return out;
}

// A field of `width` bytes (blank padded) holding the text.
inline savfile::Text text(std::string_view t, std::size_t width = 0, std::optional<savfile::Ccsid> ccsid = std::nullopt) {
    savfile::Text x{ebcdic(t), ccsid};
    if (x.bytes.size() < width) x.bytes.resize(width, 0x40);
    return x;
}

// The command's decoder: savfile's rule over the built-in tables.
struct HostText {
    codepages::TableConverter converter;
    savfile::TextDecoder decoder{converter};
};

struct StringSink final : Sink {
    std::string text;
    void out(std::string_view utf8) override { text.append(utf8); }
};

}  // namespace veld::view::test
