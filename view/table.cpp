// Column layout of the listing: fitting cells to the terminal and to the longest a cell is shown.
#include <algorithm>

#include "view/utf8_private.h"
#include "view/view.h"

namespace veld::view {

namespace {

// The longest start of `s` that takes at most `width` columns.
std::string_view fit(std::string_view s, std::size_t width) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        const std::size_t w = utf8::columns(utf8::next(s, i));
        if (used + w > width) return s.substr(0, at);
        used += w;
    }
    return s;
}

constexpr std::size_t kNarrowest = 8;
// The mark of a cut cell: ASCII, so that every terminal gives it the 3 columns counted.
constexpr std::string_view kCut = "...";

// The cell cut to `width` columns, its end marked (without the mark when even that does not fit).
std::string cut(std::string_view cell, std::size_t width) {
    if (width < kCut.size()) return std::string(fit(cell, width));
    std::string out(fit(cell, width - kCut.size()));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += kCut;
    return out;
}

// Whether the cell is longer than kLongestCell columns. Only the first kLongestCell + 1
// columns are counted, so a long cell costs no more than that.
bool too_long(const std::string& cell) {
    return cell.size() > kLongestCell && display_width(fit(cell, kLongestCell + 1)) > kLongestCell;
}

}  // namespace

void Table::add(std::vector<std::string> cells) {
    for (std::string& cell : cells)
        if (too_long(cell)) cell = cut(cell, kLongestCell);
    rows_.push_back(std::move(cells));
}

void Table::measure(const std::vector<std::string>& cells) {
    measured_.resize(columns_.size(), 0);
    for (std::size_t c = 0; c < columns_.size() && c < cells.size(); ++c) {
        const std::size_t w = too_long(cells[c]) ? display_width(cut(cells[c], kLongestCell)) : display_width(cells[c]);
        measured_[c] = std::max(measured_[c], w);
    }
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
        std::string shortened;
        if (w > widths_[c]) {
            shortened = cut(cell, widths_[c]);
            cell = shortened;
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

std::string Table::line(const std::vector<std::string>& cells) const {
    if (std::none_of(cells.begin(), cells.end(), too_long)) return format(cells);
    std::vector<std::string> kept = cells;
    for (std::string& cell : kept)
        if (too_long(cell)) cell = cut(cell, kLongestCell);
    return format(kept);
}

}  // namespace veld::view
