// --help and --version: which command lines are options, what they print, and that the real
// veld answers them before any run.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "lister/exit_status.h"
#include "lister/options.h"
#include "tests/support/run_process.h"
#include "tests/support/test_platform.h"
#include "tools/savefile_description.h"

namespace veld {
namespace {

using test::TempDir;

struct Answer {
    bool option;
    std::string out;
};

Answer answer(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"veld"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    test::TestPlatform os;
    bool option = answer_option(os, static_cast<int>(argv.size()), argv.data());
    return {option, os.out};
}

TEST(Options, VersionIsTheProjectVersionOnOneLine) {
    Answer a = answer({"--version"});
    EXPECT_TRUE(a.option);
    EXPECT_EQ(a.out, "veld " VELD_PROJECT_VERSION "\n");
    EXPECT_TRUE(std::regex_match(a.out, std::regex("veld [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << a.out;
}

TEST(Options, HelpShowsUsageAndEveryExitStatusInLfLines) {
    Answer a = answer({"--help"});
    EXPECT_TRUE(a.option);
    EXPECT_EQ(a.out.rfind("Usage: veld NAME\n", 0), 0u) << a.out;
    for (const ExitStatusRow& row : kExitStatuses) {
        std::string status = std::to_string(row.status);
        std::string line = "\n  " + status + std::string(4 - status.size(), ' ') + std::string(row.meaning) + "\n";
        EXPECT_NE(a.out.find(line), std::string::npos) << "status " << row.status;
    }
    // The module as the host names it (errlogd.so, errlogd.dll), and nothing of the other host's.
    for (const char* word : {"NAME.SAV", "NAME.INF", "errlogd" VELD_MODULE_SUFFIX, "veld-errors.log", "VELD_ERRLOG", "PATH"})
        EXPECT_NE(a.out.find(word), std::string::npos) << word;
    EXPECT_EQ(a.out.find(std::string_view(VELD_MODULE_SUFFIX) == ".dll" ? "errlogd.so" : "errlogd.dll"), std::string::npos);
    EXPECT_EQ(a.out.find(std::string_view(VELD_MODULE_SUFFIX) == ".dll" ? "man veld" : "veld.exe"), std::string::npos);
    EXPECT_EQ(a.out.find('\r'), std::string::npos);
    EXPECT_EQ(a.out.back(), '\n');
    // Lines fit a terminal, but for the module folder's, whose length the install layout sets.
    std::size_t start = 0;
    for (std::size_t end; (end = a.out.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = a.out.substr(start, end - start);
        if (line.find("<folder of veld>/") != std::string::npos) continue;
        EXPECT_LE(line.size(), 79u) << line;
    }
}

TEST(Options, OnlyTheOneArgumentExactlyAsWrittenIsAnOption) {
    const std::vector<std::vector<std::string>> names = {
        {}, {"--HELP"}, {"--Version"}, {"--help "}, {" --help"}, {"--help", "x"}, {"x", "--version"},
        {"--help", "--help"}, {"-h"}, {"-v"}, {"--versio"}, {"help"}, {""}, {"--help=1"},
    };
    for (const std::vector<std::string>& arguments : names) {
        std::string shown;
        for (const std::string& a : arguments) shown += "[" + a + "]";
        Answer a = answer(arguments);
        EXPECT_FALSE(a.option) << shown;
        EXPECT_EQ(a.out, "") << shown;
    }
}

// The real program: an option is answered before the run, so even a save file of that name
// is left alone; the same word with a blank or a second argument names a save file again.
TEST(Options, TheProgramAnswersBeforeAnyRun) {
    TempDir dir;
    TempDir::write_file("--versio.sav", savgen::parse_description("entry OBJ code=0201\n").build());
    std::string veld = test::built_program("lister/veld");

    test::ProcessResult version = test::run_process({veld, "--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, "veld " VELD_PROJECT_VERSION "\n");
    EXPECT_EQ(version.err, "");
    test::ProcessResult help = test::run_process({veld, "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out, answer({"--help"}).out);
    EXPECT_EQ(help.err, "");
    EXPECT_FALSE(TempDir::exists("--versio.inf"));

    std::vector<std::vector<std::string>> names{{"--version", "x"}};
#ifndef _WIN32
    // (Windows's C runtime drops the blank at the end of a command line: there it is --version.)
    names.push_back({"--version "});
#endif
    for (const std::vector<std::string>& name : names) {
        std::vector<std::string> argv{veld};
        argv.insert(argv.end(), name.begin(), name.end());
        test::ProcessResult listed = test::run_process(argv);
        EXPECT_EQ(listed.exit_status, 0) << name.size();
        EXPECT_EQ(listed.out, "") << name.size();
        EXPECT_EQ(TempDir::read_file("--versio.inf"), "0201  OBJ\r\x1A") << name.size();
        std::remove("--versio.inf");
    }
}

}  // namespace
}  // namespace veld
