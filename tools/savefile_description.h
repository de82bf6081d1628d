// Reads the text description of a save file (the input of mksavf) into a SaveFileBuilder.
//
// The format is documented at the top of tools/mksavf.cpp and in tools/README.md.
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

// A number as the description writes it: decimal or 0x hex, an optional sign, and an optional
// binary suffix K, M, G or T (also KiB, MiB, GiB, TiB). Throws std::invalid_argument.
std::int64_t parse_number(std::string_view text);

}  // namespace veld::savgen
