// Column layout of the listing: widths of UTF-8 text, fitting to the terminal, safe control characters.
#include "view/view.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace veld::view {

namespace {

// The next code point of valid UTF-8 (the converter only gives valid UTF-8; a stray byte
// counts as one character of its own).
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return b;
    }
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto cont = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((cont & 0xC0) != 0x80) {
            ++i;
            return b;
        }
        c = c << 6 | (cont & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return c;
}

bool wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool combining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x3099 && c <= 0x309A) || (c >= 0xFE20 && c <= 0xFE2F);
}

std::size_t width_of(char32_t c) { return combining(c) ? 0 : wide(c) ? 2 : 1; }

// The longest start of `s` that takes at most `width` columns.
std::string_view fit(std::string_view s, std::size_t width) {
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t at = i;
        std::size_t w = width_of(next_code_point(s, i));
        if (used + w > width) return s.substr(0, at);
        used += w;
    }
    return s;
}

constexpr std::size_t kNarrowest = 8;
constexpr std::string_view kCut = "\xE2\x80\xA6";  // …

}  // namespace

std::size_t display_width(std::string_view utf8) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) width += width_of(next_code_point(utf8, i));
    return width;
}

std::string escape_controls(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t at = i;
        char32_t c = next_code_point(utf8, i);
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        } else {
            out.append(utf8.substr(at, i - at));
        }
    }
    return out;
}

void Table::measure(const std::vector<std::string>& cells) {
    measured_.resize(columns_.size(), 0);
    for (std::size_t c = 0; c < columns_.size() && c < cells.size(); ++c)
        measured_[c] = std::max(measured_[c], display_width(cells[c]));
}

void Table::layout(std::size_t indent, std::size_t width) {
    indent_ = indent;
    widths_.assign(columns_.size(), 0);
    for (std::size_t c = 0; c < columns_.size(); ++c)
        widths_[c] = std::max(display_width(columns_[c].title), c < measured_.size() ? measured_[c] : 0);
    for (const auto& row : rows_)
        for (std::size_t c = 0; c < columns_.size() && c < row.size(); ++c)
            widths_[c] = std::max(widths_[c], display_width(row[c]));
    if (width == 0) return;
    std::size_t total = indent;
    for (std::size_t c = 0; c < columns_.size(); ++c) total += widths_[c] + (c > 0 ? 2 : 0);
    // Narrows column c towards `floor` by what the table is over, at most.
    auto narrow = [&](std::size_t c, std::size_t floor) {
        if (total <= width || widths_[c] <= floor) return;
        std::size_t by = std::min(total - width, widths_[c] - floor);
        widths_[c] -= by;
        total -= by;
    };
    int first = 0;
    for (int order = 1; order <= static_cast<int>(columns_.size()); ++order)
        for (std::size_t c = 0; c < columns_.size(); ++c)
            if (columns_[c].gives == order) {
                if (first == 0) first = static_cast<int>(c) + 1;
                narrow(c, std::max(kNarrowest, display_width(columns_[c].title)));
            }
    // Below 8 only when that makes the lines fit, and never below the title.
    if (first > 0) {
        auto c = static_cast<std::size_t>(first - 1);
        std::size_t floor = std::max<std::size_t>(1, display_width(columns_[c].title));
        if (widths_[c] > floor && total - (widths_[c] - floor) <= width) narrow(c, floor);
    }
}

std::string Table::format(const std::vector<std::string>& cells) const {
    std::string line(indent_, ' ');
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        std::string_view cell = c < cells.size() ? std::string_view(cells[c]) : std::string_view();
        std::size_t w = display_width(cell);
        std::string cut;
        if (w > widths_[c]) {
            cut = std::string(fit(cell, widths_[c] - 1));
            while (!cut.empty() && cut.back() == ' ') cut.pop_back();
            cut += kCut;
            cell = cut;
            w = display_width(cell);
        }
        if (c > 0) line += "  ";
        std::size_t pad = widths_[c] > w ? widths_[c] - w : 0;
        if (columns_[c].right) line.append(pad, ' ');
        line.append(cell);
        if (!columns_[c].right) line.append(pad, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::string Table::title_line() const {
    std::vector<std::string> titles;
    for (const Column& c : columns_) titles.push_back(c.title);
    return format(titles);
}

std::string Table::line(std::size_t row) const { return format(rows_[row]); }

}  // namespace veld::view
