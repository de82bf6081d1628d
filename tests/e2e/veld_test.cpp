// The built veld, run in a fresh directory on save files made by the generator:
// the listing byte for byte, standard output and the exit status.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include <string>
#include <vector>

#include "tests/e2e/e2e.h"
#include "tests/support/host_environment.h"

namespace veld {
namespace {

using test::TempDir;
using namespace e2e;

// A listing line as it stands in the file: code digits, two blanks, the
// name, trailing blanks gone.
std::string line(const std::string& code, const std::string& name) {
    std::string l = code + "  " + name;
    while (!l.empty() && l.back() == ' ') l.pop_back();
    return l;
}

TEST(VeldArguments, NoArgumentOrBlanksStopAtOnce) {
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"   "}, {" ", " "}}) {
        TempDir dir;
        save_file("SAMPLE.SAV", "entry A code=0102\n");
        test::ProcessResult r = veld(args);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(TempDir::exists("SAMPLE.INF"));
        EXPECT_FALSE(TempDir::exists("sample.inf"));
    }
}

TEST(VeldArguments, MissingSaveFileGivesMessageAndStatus2) {
    TempDir dir;
    test::ProcessResult r = veld({"pay"});
    EXPECT_EQ(r.out, "Save file PAY     .sav, not found\r\n");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_FALSE(TempDir::exists("pay.inf"));
}

TEST(VeldArguments, OnlyTheFirstEightCharactersNameTheFiles) {
    TempDir dir;
    save_file("ABCDEFGH.SAV", "entry OBJ code=0A0B\n");
    test::ProcessResult r = veld({"abcdefghij"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(TempDir::read_file("abcdefgh.inf"), listing({line("0A0B", "OBJ")}));
}

TEST(VeldArguments, LowerCaseAndNationalLettersAreUpperCased) {
    TempDir dir;
    // The host file is found whatever the case; the listing is made in lower case.
    save_file("\xC3\xA6" "ble.sav", "entry OBJ code=0102\n");
    test::ProcessResult r = veld({"\xC3\x86" "BLE"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(TempDir::read_file("\xC3\xA6" "ble.inf"), listing({line("0102", "OBJ")}));

    test::ProcessResult missing = veld({"\xC3\xB8ya"});
    EXPECT_EQ(missing.out, test::stream_text("Save file \xC3\x98YA     .sav, not found\r\n"));
    EXPECT_EQ(missing.exit_status, 2);
}

TEST(VeldArguments, BlankInsideTheNameUsesTheFirstWord) {
    TempDir dir;
    test::ProcessResult missing = veld({"AB CD"});
    EXPECT_EQ(missing.out, "Save file AB CD   .sav, not found\r\n");
    EXPECT_EQ(missing.exit_status, 2);

    save_file("AB.SAV", "entry OBJ code=0102\n");
    test::ProcessResult r = veld({"AB CD"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(TempDir::read_file("ab.inf"), listing({line("0102", "OBJ")}));
}

TEST(VeldArguments, NameThatIsNoDosNameIsNotFound) {
    TempDir dir;
    save_file("A=B.SAV", "entry OBJ\n");
    test::ProcessResult r = veld({"A=B"});
    EXPECT_EQ(r.out, "Save file A=B     .sav, not found\r\n");
    EXPECT_EQ(r.exit_status, 2);
}

class VeldWalk : public ::testing::TestWithParam<ListingCase> {};

TEST_P(VeldWalk, ListingByteForByte) {
    TempDir dir;
    save_file("WALK.SAV", GetParam().description);
    test::ProcessResult r = veld({"WALK"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(TempDir::read_file("walk.inf"), listing(GetParam().lines));
}

INSTANTIATE_TEST_SUITE_P(
    SaveFiles, VeldWalk,
    ::testing::Values(
        ListingCase{"EmptyFile", "header 0\n", {}},
        ListingCase{"HeaderOnly", "", {}},
        ListingCase{"FewerThanEightRecords", "header 5\n", {}},
        ListingCase{"OneEntryEndingAtTheEnd", "entry PROG code=0A0B records=12\n", {line("0A0B", "PROG")}},
        ListingCase{"EntriesBackToBack",
                 "entry ONE code=0101 records=9\nentry TWO code=0202 records=10\n"
                 "entry THREE code=0303 records=25\n",
                 {line("0101", "ONE"), line("0202", "TWO"), line("0303", "THREE")}},
        // A count below 9 still takes 9 records; the next entry follows them.
        ListingCase{"CountBelowNine", "entry SHORT code=0102 count=3\nentry NEXT code=0304 records=9\n",
                 {line("0102", "SHORT"), line("0304", "NEXT")}},
        ListingCase{"CountZero", "entry ZERO count=0\nentry NEXT code=0304 records=9\n",
                 {line("0000", "ZERO"), line("0304", "NEXT")}},
        ListingCase{"NegativeCountSkipsNothing",
                 "entry NEG code=0102 count=-5\nentry NEXT code=0304 records=9\n",
                 {line("0102", "NEG"), line("0304", "NEXT")}},
        ListingCase{"TopByteSetIsNegative",
                 "entry NEG count=0x80000010\nentry NEXT code=0304 records=9\n",
                 {line("0000", "NEG"), line("0304", "NEXT")}},
        ListingCase{"CodeBytes",
                 "entry A code=00FF\nentry B code=0AA0\nentry C code=FF00\n",
                 {line("00FF", "A"), line("0AA0", "B"), line("FF00", "C")}},
        // EBCDIC 00, 15 (line feed) and 40 (blank) become blanks; 41 has no PC
        // character and stays 7Fh.
        ListingCase{"NameBytesThatBecomeBlanksOr7F",
                 "entry A\nraw 5 001540C141C205\n",
                 {line("0000", "   A\x7F" "B")}},
        ListingCase{"NameOfThirtyCharacters", "entry ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 code=0102\n",
                 {line("0102", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123")}},
        ListingCase{"DescriptorShownForQsrdsspc",
                 "entry QSRDSSPC.1 code=19DB records=12 descriptor=MYLIB\nentry X code=0102\n",
                 {line("19DB", "QSRDSSPC.1" + std::string(10, ' ') + "MYLIB"), line("0102", "X")}},
        ListingCase{"DescriptorOnlyForTheExactName",
                 "entry QSRDSSPC.12 records=9 descriptor=MYLIB\nentry \"QSRDSSPC.1 X\" descriptor=OTHER\n",
                 {line("0000", "QSRDSSPC.12"), line("0000", "QSRDSSPC.1 X")}},
        ListingCase{"BlankDescriptorStillPlaced", "entry QSRDSSPC.1 code=19DB\n",
                 {line("19DB", "QSRDSSPC.1")}},
        // The last entry is cut short: its line is still written.
        ListingCase{"SizeNotAMultipleOf528",
                 "entry ONE code=0101 records=9\nentry TWO code=0202 records=20\ntruncate 10660\n",
                 {line("0101", "ONE"), line("0202", "TWO")}},
        ListingCase{"EntryStartCutInsideItsFirstRecord",
                 "entry ONE code=0101 records=9\nentry TWO code=0202 records=9\ntruncate 9100\n",
                 {line("0101", "ONE"), line("0202", "TWO")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VeldWalk, HugeCountEndsAtTheEndOfTheFile) {
    TempDir dir;
    save_file("LIAR.SAV", "entry FIRST code=0102 records=9\nentry LIAR code=0304 count=0x7FFFFFFF emit=10\n");
    test::ProcessResult r = veld({"LIAR"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(TempDir::read_file("liar.inf"), listing({line("0102", "FIRST"), line("0304", "LIAR")}));
}

// The save file is taken away and put back while veld runs: each run either lists it whole
// (status 0) or does not list it (the message, the old listing kept), and a run never ends 0
// without the full listing, as it would if a file gone between its check and its open passed for
// an empty one. Not listing it is "not found" (status 2); on Windows it may also be a file error
// (status 1, README "Using it"), as Windows lets nobody open a file that another program is
// renaming or removing, so veld can find the save file there and still not open it.
TEST(VeldWalk, ASaveFileComingAndGoingIsListedWholeOrNotFound) {
    TempDir dir;
    save_file("copy.sav", "entry ONE code=0102\nentry TWO code=0304\n");
    const std::string whole = listing({line("0102", "ONE"), line("0304", "TWO")});
    const std::string old = "old listing\r\x1A";
    std::atomic<bool> stop{false};
    // On Windows a file veld holds open cannot be renamed over or removed: those steps then
    // fail and the racer goes round again.
    std::thread racer([&] {
        std::error_code ec;
        while (!stop) {
            std::filesystem::copy_file("copy.sav", "next.sav", std::filesystem::copy_options::overwrite_existing, ec);
            std::filesystem::rename("next.sav", "RACE.SAV", ec);
            std::filesystem::remove("RACE.SAV", ec);
        }
    });
    int listed = 0;
    int not_listed = 0;
#ifdef _WIN32
    const std::vector<int> not_listed_statuses = {2, 1};
    const int runs = 40;  // each run starts a process, far slower under Wine
#else
    const std::vector<int> not_listed_statuses = {2};  // a rename or a remove is one step here
    const int runs = 200;
#endif
    for (int i = 0; i < runs; ++i) {
        TempDir::write_file("race.inf", old);
        test::ProcessResult r = veld({"race"});
        if (r.exit_status == 0) {
            ++listed;
            EXPECT_EQ(TempDir::read_file("race.inf"), whole) << "run " << i;
        } else {
            ++not_listed;
            EXPECT_NE(std::find(not_listed_statuses.begin(), not_listed_statuses.end(), r.exit_status),
                      not_listed_statuses.end())
                << "run " << i << ": status " << r.exit_status;
            EXPECT_EQ(r.out, "Save file RACE    .sav, not found\r\n") << "run " << i;
            EXPECT_EQ(TempDir::read_file("race.inf"), old) << "run " << i;
        }
    }
    stop = true;
    racer.join();
    EXPECT_GT(not_listed, 0);  // the race was run
}

TEST(VeldWalk, ExistingListingIsReplacedAndSaveFileUnchanged) {
    TempDir dir;
    save_file("KEEP.SAV", "entry OBJ code=0102\n");
    std::string save = TempDir::read_file("KEEP.SAV");
    TempDir::write_file("KEEP.INF", "old listing\r\n\x1A");
    test::ProcessResult r = veld({"keep"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(TempDir::read_file("KEEP.INF"), listing({line("0102", "OBJ")}));
    EXPECT_EQ(TempDir::read_file("KEEP.SAV"), save);
}

}  // namespace
}  // namespace veld

namespace veld {
namespace {

using test::TempDir;
using namespace e2e;

// The errors of a run, as the real error-log module wrote them: each line
// without its module name and time stamp.
struct LogLine {
    std::string module;
    std::string text;
};

std::vector<LogLine> log_lines() {
    std::vector<LogLine> lines;
    std::string log = TempDir::read_file("veld-errors.log");
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        std::string l = log.substr(start, end - start);
        lines.push_back({l.substr(0, 8), l.size() > 25 ? l.substr(25) : ""});
        start = end == std::string::npos ? log.size() : end + 1;
    }
    return lines;
}

// The built error-log module in a folder on PATH (by its absolute path) for the test.
struct ErrorLogInstalled {
    ErrorLogInstalled() { programs.put(test::built_module("errlogd/errlogd"), test::module_file("errlogd"), 0644); }
    // The environment of a run that finds it, with the log in veld-errors.log.
    std::vector<std::string> env() const { return {programs.path_setting(), "VELD_ERRLOG"}; }
    test::ProgramFolder programs;
};

std::string message(const std::string& text, const std::string& code) {
    return text + std::string(40 - text.size(), ' ') + " STATUS=" + code;
}

struct UnwritableCase {
    const char* name;
    void (*make)();  // puts something in the way of the listing
    std::string open_status;
    std::string open_message;
    bool needs_link = false;  // made with a symbolic link
    friend void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }
};

class UnwritableListing : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableListing, LeftAsItWasAndLogged) {
    TempDir dir;
    if (GetParam().needs_link && !test::symbolic_links_work())
        GTEST_SKIP() << "no symbolic link can be made here (Wine 8 reports one made and makes nothing)";
    ErrorLogInstalled errlogd;
    save_file("DATA.SAV", "entry ONE code=0102\nentry TWO code=0304\n");
    std::string save = TempDir::read_file("DATA.SAV");
    GetParam().make();
    bool link = std::filesystem::is_symlink("DATA.INF");
    std::string before = std::filesystem::is_directory("DATA.INF") ? "" : TempDir::read_file("DATA.INF");

    test::ProcessResult r = veld({"data"}, errlogd.env());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(TempDir::read_file("DATA.SAV"), save);
    if (!std::filesystem::is_directory("DATA.INF")) {
        EXPECT_EQ(TempDir::read_file("DATA.INF"), before);  // through a link: its target
    }
    EXPECT_EQ(std::filesystem::is_symlink("DATA.INF"), link);

    // The failed open, then each line and the close refused on a file that is not open.
    std::vector<LogLine> log = log_lines();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].module, "VELTIO  ");
    EXPECT_EQ(log[0].text, message(GetParam().open_message, GetParam().open_status));
    for (std::size_t i = 1; i < log.size(); ++i) {
        EXPECT_EQ(log[i].module, "VELTIO  ");
        EXPECT_EQ(log[i].text, message("INVALID SEQUENCE OF OPERATIONS", "95"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    InTheWay, UnwritableListing,
    ::testing::Values(
        UnwritableCase{"Directory", [] { std::filesystem::create_directory("DATA.INF"); }, "91",
                       "TOO MANY FILES; DIR. FULL; FILE R-ONLY"},
        UnwritableCase{"ReadOnlyFile",
                       [] {
                           TempDir::write_file("DATA.INF", "old listing\r\x1A");
                           std::filesystem::permissions("DATA.INF", std::filesystem::perms(0444));
                       },
                       "91", "TOO MANY FILES; DIR. FULL; FILE R-ONLY"},
        UnwritableCase{"ProtectedFile", [] { TempDir::write_file("DATA.INF", "X\x1A" "protected"); }, "9I",
                       "UNKNOWN ERROR"},
        // Written through, the link would lose whatever it names: another listing, another save file.
        UnwritableCase{"SymbolicLink",
                       [] {
                           TempDir::write_file("other.txt", "someone's text\n");
                           std::filesystem::create_symlink("other.txt", "DATA.INF");
                       },
                       "91", "TOO MANY FILES; DIR. FULL; FILE R-ONLY", true},
        // The create finds the save file held by the tool: a sharing conflict.
        UnwritableCase{"HardLinkToTheSaveFile", [] { std::filesystem::create_hard_link("DATA.SAV", "DATA.INF"); },
                       "97", "DOS CRITICAL ERROR"},
        UnwritableCase{"SymbolicLinkToAnotherSaveFile",
                       [] {
                           save_file("OTHER.SAV", "entry KEEP code=0506\n");
                           std::filesystem::create_symlink("OTHER.SAV", "DATA.INF");
                       },
                       "91", "TOO MANY FILES; DIR. FULL; FILE R-ONLY", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VeldErrorLog, MissingSaveFileLogsNothing) {
    TempDir dir;
    ErrorLogInstalled errlogd;
    test::ProcessResult r = veld({"none"}, errlogd.env());
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_FALSE(TempDir::exists("veld-errors.log"));
}

// A protected listing in the way forces the first file error, so the log module is called.
void save_file_and_protected_listing() {
    save_file("DATA.SAV", "entry ONE code=0102\n");
    TempDir::write_file("DATA.INF", "X\x1A" "protected");
}

// A module that arrived with the data (an unpacked download) is not run: the current
// directory is never searched, whatever PATH says.
TEST(VeldErrorLog, AModuleBesideTheSaveFileIsNotRun) {
    for (const char* path : {"PATH=/nonexistent", "PATH=", "PATH=.", "PATH=/nonexistent::"}) {
        SCOPED_TRACE(path);
        TempDir dir;
        std::filesystem::copy_file(test::built_module("errlogd/errlogd"), test::module_file("errlogd"));
        save_file_and_protected_listing();
        test::ProcessResult r = veld({"data"}, {path, "VELD_ERRLOG"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_FALSE(TempDir::exists("veld-errors.log"));
    }
}

// An installed veld finds the module in the module folder of its installation, wherever the
// installation was put; VELD_NO_INSTALLED_MODULE turns that folder off.
TEST(VeldErrorLog, FoundInTheInstallationsModuleFolder) {
    TempDir dir;
    std::filesystem::create_directories("moved/bin/" VELD_MODULE_RELDIR);
    std::filesystem::copy_file(test::built_program("lister/veld"), "moved/bin/veld" VELD_EXECUTABLE_SUFFIX);
    std::filesystem::copy_file(test::built_module("errlogd/errlogd"),
                               "moved/bin/" VELD_MODULE_RELDIR "/" + test::module_file("errlogd"));
    std::filesystem::create_directory("work");
    std::filesystem::current_path("work");
    save_file_and_protected_listing();
    std::vector<std::string> argv{dir.path() + "/moved/bin/veld" VELD_EXECUTABLE_SUFFIX, "data"};

    test::ProcessResult off = test::run_process(argv, {"PATH=/nonexistent", "VELD_ERRLOG", "VELD_NO_INSTALLED_MODULE=1"});
    EXPECT_EQ(off.exit_status, 1);
    EXPECT_FALSE(TempDir::exists("veld-errors.log"));

    test::ProcessResult on = test::run_process(argv, {"PATH=/nonexistent", "VELD_ERRLOG", "VELD_NO_INSTALLED_MODULE"});
    EXPECT_EQ(on.exit_status, 1);
    std::vector<LogLine> log = log_lines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].text, message("UNKNOWN ERROR", "9I"));
}

// The log never writes into the save file: not through a symbolic link, not through a hard
// link, not when VELD_ERRLOG names it (the tool holds the save file locked while it reads it).
TEST(VeldErrorLog, TheLogNeverWritesIntoTheSaveFile) {
    struct Case {
        const char* name;
        void (*make)();
        const char* errlog;  // VELD_ERRLOG
        bool needs_link = false;
    };
    const Case cases[] = {
        {"a symbolic link", [] { std::filesystem::create_symlink("DATA.SAV", "veld-errors.log"); }, "VELD_ERRLOG",
         true},
        {"a hard link", [] { std::filesystem::create_hard_link("DATA.SAV", "veld-errors.log"); }, "VELD_ERRLOG"},
        {"named by VELD_ERRLOG", [] {}, "VELD_ERRLOG=DATA.SAV"},
    };
    bool skipped_link = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.needs_link && !test::symbolic_links_work()) {
            skipped_link = true;
            continue;
        }
        ErrorLogInstalled errlogd;
        save_file_and_protected_listing();
        std::string save = TempDir::read_file("DATA.SAV");
        c.make();
        test::ProcessResult r = veld({"data"}, {errlogd.programs.path_setting(), c.errlog});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_TRUE(TempDir::read_file("DATA.SAV") == save) << "the save file changed";
    }
    if (skipped_link)
        GTEST_SKIP() << "the symbolic-link case: no symbolic link can be made here (Wine 8 reports one made and makes "
                        "nothing); the other cases ran";
}

#ifndef _WIN32  // FIFOs and flock; Windows's share modes are tested with the platform
// A save file that is there but cannot be opened (a directory, a FIFO, one another process
// holds locked) gets the not-found message and status 1, with the log module or without it.
TEST(VeldErrorLog, ASaveFileThatCannotBeOpenedEndsWith1WithOrWithoutTheModule) {
    struct Case {
        const char* name;
        int (*make)();  // returns a descriptor the test holds during the run, or -1
    };
    const Case cases[] = {
        {"a directory", [] { return ::mkdir("DATA.SAV", 0755) == 0 ? -1 : -2; }},
        {"a FIFO", [] { return ::mkfifo("DATA.SAV", 0644) == 0 ? -1 : -2; }},
        {"locked by another process",
         [] {
             save_file("DATA.SAV", "entry ONE code=0102\n");
             int fd = ::open("DATA.SAV", O_RDWR);
             return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? fd : -2;
         }},
    };
    for (const Case& c : cases) {
        for (bool with_module : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (with_module ? ", logged" : ", no module"));
            TempDir dir;
            ErrorLogInstalled errlogd;
            if (!with_module) std::filesystem::remove(errlogd.programs.path() + "/" + test::module_file("errlogd"));
            int held = c.make();
            ASSERT_NE(held, -2);
            test::ProcessResult r = veld({"data"}, errlogd.env());
            if (held >= 0) ::close(held);
            EXPECT_EQ(r.out, "Save file DATA    .sav, not found\r\n");
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(TempDir::exists("veld-errors.log"), with_module);
            EXPECT_FALSE(TempDir::exists("data.inf"));
        }
    }
}

#endif

// A dangling link as the log creates nothing where it points.
TEST(VeldErrorLog, ADanglingLinkAsTheLogCreatesNothing) {
    TempDir dir;
    ErrorLogInstalled errlogd;
    if (!test::symbolic_links_work())
        GTEST_SKIP() << "no symbolic link can be made here (Wine 8 reports one made and makes nothing)";
    save_file_and_protected_listing();
    std::filesystem::create_symlink("elsewhere.txt", "veld-errors.log");
    test::ProcessResult r = veld({"data"}, errlogd.env());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_FALSE(TempDir::exists("elsewhere.txt"));
}

}  // namespace
}  // namespace veld
