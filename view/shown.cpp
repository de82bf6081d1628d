// The shown form of texts, names and host strings: one rule for the table and every message.
#include "view/utf8_private.h"
#include "view/view.h"

namespace veld::view {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void byte_form(std::string& out, std::uint8_t b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

// Characters as shown: controls as \u00HH, bytes that are not UTF-8 as \xHH, and with
// `text_rule` a backslash doubled (in a text or name, where \x and \u stand for what is not a
// character of it).
void characters_form(std::string& out, std::string_view s, bool text_rule) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        const std::optional<char32_t> c = utf8::next(s, i);
        if (!c) {
            byte_form(out, static_cast<std::uint8_t>(s[at]));
        } else if (utf8::control(*c)) {
            out += "\\u00";
            out += kHex[*c >> 4];
            out += kHex[*c & 15];
        } else if (*c == '\\' && text_rule) {
            out += "\\\\";
        } else {
            out.append(s.substr(at, i - at));
        }
    }
}

}  // namespace

std::string shown(const Decoded& text) {
    std::string out;
    text.visit([&out](std::string_view characters) { characters_form(out, characters, true); },
               [&out](std::uint8_t b) { byte_form(out, b); });
    return out;
}

std::string shown_host(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    characters_form(out, text, false);
    return out;
}

std::size_t display_width(std::string_view s) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < s.size();) width += utf8::columns(utf8::next(s, i));
    return width;
}

}  // namespace veld::view
