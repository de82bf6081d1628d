// The exit statuses as the README and the man page show them, against the table in code.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lister/exit_status.h"

namespace veld {
namespace {

// Looks under VELD_SOURCE_DIR, so the working directory of the test does not matter. A file that
// will not open fails the test but does not stop it: an empty vector comes back, and the caller's
// ASSERT_LT ends the test, since 0 < 0 is false.
std::vector<std::string> lines_of(const std::string& file) {
    std::ifstream in(std::string(VELD_SOURCE_DIR) + "/" + file);
    EXPECT_TRUE(in) << file;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ExitStatusTable, TheReadmeTableIsTheTableInCode) {
    std::vector<std::pair<int, std::string>> readme;
    std::vector<std::string> lines = lines_of("README.md");
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != "| exit status | meaning |") ++i;
    ASSERT_LT(i, lines.size()) << "no exit-status table in README.md";
    std::regex row(R"(\| ([0-9]+) \| (.*) \|)");
    // Two steps pass the heading and the separator under it; the first line without a leading "|"
    // ends the table.
    for (i += 2; i < lines.size() && lines[i].rfind("|", 0) == 0; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
        readme.emplace_back(std::stoi(m[1]), m[2]);
    }
    std::vector<std::pair<int, std::string>> code;
    for (const ExitStatusRow& r : kExitStatuses) code.emplace_back(r.status, std::string(r.meaning));
    // Vectors compare in order, so the README must keep the code's row order and exact wording.
    EXPECT_EQ(readme, code);
}

TEST(ExitStatusTable, TheManPageHasTheSameStatuses) {
    std::set<int> page;
    std::vector<std::string> lines = lines_of("docs/veld.1");
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != ".SH \"EXIT STATUS\"") ++i;
    ASSERT_LT(i, lines.size()) << "no EXIT STATUS section in docs/veld.1";
    std::regex status(R"(\.B ([0-9]+))");
    // Starting one past the heading keeps lines[i - 1] valid.
    for (++i; i < lines.size() && lines[i].rfind(".SH", 0) != 0; ++i) {
        std::smatch m;
        // A bold number counts only right after ".TP", so one in running text adds no status.
        if (lines[i - 1] == ".TP" && std::regex_match(lines[i], m, status)) page.insert(std::stoi(m[1]));
    }
    std::set<int> code;
    for (const ExitStatusRow& r : kExitStatuses) code.insert(r.status);
    EXPECT_EQ(page, code);
}

}  // namespace
}  // namespace veld
