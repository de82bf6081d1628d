// Reads the text description of a save file (the input of mksavf) into a SaveFileBuilder.
//
// The description language is stated once, in the tables of its lines (savefile_description.cpp)
// and of their options (description_options.cpp): description_reference() renders them (mksavf
// --help prints it, tools/README.md holds a copy that a test keeps equal to it).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/savefile_builder.h"

namespace veld::savgen {

// A description that cannot be read; what() names the line.
class DescriptionError : public std::runtime_error {
public:
    DescriptionError(int line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

SaveFileBuilder parse_description(std::string_view text);

// The description language in Markdown: the general rules, every line and every option.
std::string description_reference();

// A number as the description writes it: decimal or 0x hex, an optional sign, and an optional
// binary suffix K, M, G or T (also KiB, MiB, GiB, TiB). Throws std::invalid_argument.
std::int64_t parse_number(std::string_view text);

}  // namespace veld::savgen
