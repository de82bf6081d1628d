// Text in columns: display widths of UTF-8, columns sized to their cells and, on a terminal,
// to its width, and control characters shown safely.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veld::savf {

// The columns a UTF-8 text takes on a terminal: wide East Asian characters take two,
// combining marks none, every other character one.
std::size_t display_width(std::string_view utf8);

// The text with every control character (C0, DEL, C1) written as \u00HH, so text from a
// save file can never move the cursor or change the terminal.
std::string printable(std::string_view utf8);

struct Column {
    std::string title;
    bool right = false;  // numbers
    int gives = 0;       // when the table is too wide: 1 gives way first, then 2 ...; 0 never
};

// A table of rows under a title row, printed with two blanks between columns and
// `indent` blanks before each line. With a width, the columns that give way are narrowed
// in their order, each down to 8 columns (or its title), and then the first of them
// further, down to its title, when that makes the lines fit; longer cells end in "…".
// Titles are never cut. Without a width nothing is cut. Trailing blanks are never written.
class Table {
public:
    explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}

    void add(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
    bool empty() const { return rows_.empty(); }
    std::size_t size() const { return rows_.size(); }

    // Fixes the column widths; `width` 0: no limit.
    void layout(std::size_t indent, std::size_t width);
    std::string title_line() const;
    std::string line(std::size_t row) const;

private:
    std::string format(const std::vector<std::string>& cells) const;

    std::vector<Column> columns_;
    std::vector<std::vector<std::string>> rows_;
    std::vector<std::size_t> widths_;
    std::size_t indent_ = 0;
};

}  // namespace veld::savf
