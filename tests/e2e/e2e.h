// Helpers of the end-to-end tests: save files from descriptions, runs of the
// built veld, and listings as the tool writes them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/test_platform.h"
#include "tools/savefile_description.h"

namespace veld::e2e {

inline void save_file(const std::string& host_name, const std::string& description) {
    test::TempDir::write_file(host_name, savgen::parse_description(description).build());
}

// Runs the built veld in the current directory.
inline test::ProcessResult veld(const std::vector<std::string>& arguments,
                                const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{test::built_program("lister/veld")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::run_process(argv, env);
}

// The text file the listing instance writes for these lines (each without
// its trailing blanks).
inline std::string listing(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    if (!lines.empty()) text += "\r";
    return text + "\x1A";
}

// A save file described in text and the listing lines it gives.
struct ListingCase {
    const char* name;
    std::string description;
    std::vector<std::string> lines;
    friend void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }
};

}  // namespace veld::e2e
