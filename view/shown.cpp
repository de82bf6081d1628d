// The shown form of texts, names and host strings: one rule for the table and every message.
#include "view/utf8_private.h"
#include "view/view.h"

namespace veld::view {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The shown form is built into `out` until it takes more than `columns` columns; after that
// nothing more is added (a table needs only the start of a long text).
struct Shown {
    std::string out;
    std::size_t columns = std::string::npos;
    std::size_t used = 0;

    bool full() const { return used > columns; }
    void ascii(std::string_view s) {
        out += s;
        used += s.size();
    }
    void byte(std::uint8_t b) {
        const char form[] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
        ascii(std::string_view(form, 4));
    }
    // Characters: controls as \u00HH, bytes that are not UTF-8 as \xHH, and with `text_rule` a
    // backslash doubled (in a text or name, where \x and \u stand for what is not a character
    // of it).
    void characters(std::string_view s, bool text_rule) {
        for (std::size_t i = 0; i < s.size() && !full();) {
            const std::size_t at = i;
            const std::optional<char32_t> c = utf8::next(s, i);
            if (!c) {
                byte(static_cast<std::uint8_t>(s[at]));
            } else if (utf8::control(*c)) {
                const char form[] = {'\\', 'u', '0', '0', kHex[*c >> 4], kHex[*c & 15]};
                ascii(std::string_view(form, 6));
            } else if (*c == '\\' && text_rule) {
                ascii("\\\\");
            } else {
                out.append(s.substr(at, i - at));
                used += utf8::columns(c);
            }
        }
    }
};

}  // namespace

std::string shown(const Decoded& text, std::size_t columns) {
    Shown s{{}, columns, 0};
    text.visit([&s](std::string_view characters) { s.characters(characters, true); },
               [&s](std::uint8_t b) {
                   if (!s.full()) s.byte(b);
               });
    return std::move(s.out);
}

std::string shown_host(std::string_view text) {
    Shown s;
    s.out.reserve(text.size());
    s.characters(text, false);
    return std::move(s.out);
}

std::size_t display_width(std::string_view s) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < s.size();) width += utf8::columns(utf8::next(s, i));
    return width;
}

}  // namespace veld::view
