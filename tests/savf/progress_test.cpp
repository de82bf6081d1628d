// The progress bar of savf's runs: on a terminal (standard error), where it names the file,
// counts the bytes of the saves nested in it, never shares a line with a message and is gone
// at the end; and nowhere else: without a terminal and with --quiet each run writes what it
// writes without the bar, byte for byte, and asks nothing more of the platform.
#include <gtest/gtest.h>

#include "savf/catalogue_commands.h"
#include "tests/savf/savf_test.h"
#include "tools/savefile_description.h"

namespace veld::savf {
namespace {

using veld::test::Service;
using veld::test::TempDir;
using veld::test::TestPlatform;
using test::run_savf;

// A save file of a few hundred KiB, most of it in a saved save file, and a member whose
// compressed data is cut short, so that extract reports it in the middle of the reading.
void write_fixture(const std::string& name) {
    std::string d = "format realistic\nsave\nlibrary L\nobject ARCHIVE type=*FILE attribute=SAVF\n"
                    "nested \"ARCHIVE   L         01\" stream\n  save\n  library INNER command=SAVOBJ\n"
                    "  object QCLSRC type=*FILE attribute=PF source\n  member QCLSRC BIG srctype=CLLE\n";
    for (int i = 0; i < 4000; ++i) d += "  line \"line " + std::to_string(i) + " of the big member\"\n";
    d += "end\nobject QRPGLESRC type=*FILE attribute=PF source\n"
         "member QRPGLESRC BAD srctype=RPGLE compress=lz fault=truncated\n";
    for (int i = 0; i < 400; ++i) d += "line \"text " + std::to_string(i) + "\"\n";
    d += "member QRPGLESRC AFTER srctype=RPGLE\nline \"after\"\n";
    for (int i = 0; i < 1500; ++i) d += "line \"more " + std::to_string(i) + "\"\n";
    TempDir::write_file(name, savgen::parse_description(d).build());
}

// Standard error of a run with the bar, taken apart: each drawing ("\r" and the line, up to the
// next "\r"), each erasing ("\r", blanks, "\r"), and everything else, the messages. `mixed` says
// where a drawing was not erased or replaced before something else was written, or at the end.
struct Taken {
    std::vector<std::string> drawings;
    std::string messages;
    std::string mixed;
};

Taken take_apart(const std::string& err) {
    Taken t;
    for (std::size_t at = 0; at < err.size();) {
        if (err[at] != '\r') {
            const std::size_t end = std::min(err.find('\r', at), err.size());
            t.messages += err.substr(at, end - at);
            at = end;
            continue;
        }
        const std::size_t blanks = err.find_first_not_of(' ', at + 1);
        if (blanks != std::string::npos && blanks > at + 1 && err[blanks] == '\r') {
            at = blanks + 1;  // an erasing
            continue;
        }
        const std::size_t end = err.find_first_of("\r\n", at + 1);
        if (end == std::string::npos || err[end] == '\n') {
            t.mixed = err.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
            return t;
        }
        t.drawings.push_back(err.substr(at + 1, end - at - 1));
        at = end;
    }
    return t;
}

// The runs of every command that reads save files, each in a folder of its own.
std::vector<std::vector<std::string>> commands() {
    std::vector<std::vector<std::string>> c = {
        {"list", "big.savf"}, {"check", "big.savf"}, {"list", "--json", "big.savf", "big.savf"},
        {"extract", "big.savf", "-o", "out"}};
    if (has_catalogue_commands()) c.push_back({"index", "cat.db", "--sources", "big.savf"});
    return c;
}

// A clock that moves on 400 ms at every reading: the bar draws from the third read on.
void watch(TestPlatform& platform) {
    platform.set_error_terminal(true, 100);
    platform.set_steady_clock([now = std::uint64_t{0}]() mutable { return now += 400; });
}

TEST(SavfProgress, OnATerminalTheBarNamesTheFileAndNeverMixesWithMessages) {
    for (const std::vector<std::string>& args : commands()) {
        SCOPED_TRACE(args.front() + " " + args[1]);
        test::RunResult plain, shown;
        std::uint64_t size = 0;
        {
            TempDir dir;
            write_fixture("big.savf");
            size = std::filesystem::file_size("big.savf");
            TestPlatform platform;
            plain = run_savf(platform, args);
        }
        {
            TempDir dir;
            write_fixture("big.savf");
            TestPlatform platform;
            watch(platform);
            shown = run_savf(platform, args);
        }
        EXPECT_EQ(shown.status, plain.status);
        EXPECT_EQ(shown.out, plain.out);
        const Taken t = take_apart(shown.err);
        EXPECT_EQ(t.mixed, "") << shown.err;
        EXPECT_EQ(t.messages, plain.err);
        ASSERT_GE(t.drawings.size(), 2u) << shown.err;
        // The whole file is the work, the saved save file in it included: one total, the
        // file's, and the bytes read go up to it.
        const std::string of_total = " / " + progress::bytes_text(size) + "  ";
        std::string last_done;
        for (const std::string& d : t.drawings) {
            EXPECT_TRUE(d.starts_with("big.savf  [")) << d;
            EXPECT_NE(d.find(of_total), std::string::npos) << d;
            EXPECT_NE(d.find(" left"), std::string::npos) << d;
            EXPECT_LE(d.size(), 99u) << d;
        }
        const std::string& last = t.drawings.back();
        const std::size_t percent = last.find("% ");
        ASSERT_NE(percent, std::string::npos) << last;
        EXPECT_GE(std::stoi(last.substr(last.rfind(' ', percent) + 1)), 75) << last;
    }
}

TEST(SavfProgress, NoBarWithoutATerminalWithQuietOrForShortWork) {
    struct Case {
        const char* what;
        bool terminal;
        bool quiet;
        std::uint64_t step;  // milliseconds a reading of the clock moves it on
    };
    const Case cases[] = {
        {"no terminal", false, false, 400},
        {"--quiet", true, true, 400},
        {"work shorter than a second", true, false, 1},
    };
    for (const Case& c : cases) {
        for (std::vector<std::string> args : commands()) {
            SCOPED_TRACE(std::string(c.what) + ": " + args.front());
            TempDir dir;
            write_fixture("big.savf");
            TestPlatform baseline;
            const test::RunResult plain = run_savf(baseline, args);
            std::filesystem::remove_all("out");
            std::filesystem::remove("cat.db");
            if (c.quiet) args.insert(args.begin() + 1, "--quiet");
            TestPlatform platform;
            platform.set_error_terminal(c.terminal, 100);
            platform.set_steady_clock([step = c.step, now = std::uint64_t{0}]() mutable { return now += step; });
            const test::RunResult r = run_savf(platform, args);
            EXPECT_EQ(r.status, plain.status);
            EXPECT_EQ(r.out, plain.out);
            EXPECT_EQ(r.err, plain.err);
            if (!c.terminal || c.quiet) {
                EXPECT_EQ(platform.count(Service::host_file_size), 0);
            }
        }
    }
}

TEST(SavfProgress, WithNoSizeToTellTheBarShowsBytesAndRateOnly) {
    TempDir dir;
    write_fixture("big.savf");
    TestPlatform platform;
    watch(platform);
    platform.fail_host(Service::host_file_size, 1, HostError::not_regular);
    const test::RunResult r = run_savf(platform, {"check", "big.savf"});
    const Taken t = take_apart(r.err);
    EXPECT_EQ(t.mixed, "");
    ASSERT_FALSE(t.drawings.empty()) << r.err;
    for (const std::string& d : t.drawings) {
        EXPECT_TRUE(d.starts_with("big.savf  ")) << d;
        EXPECT_EQ(d.find_first_of("%[/"), d.find("/s")) << "no share, bar or total: " << d;
        EXPECT_EQ(d.find("left"), std::string::npos) << d;
    }
}

// The name on the bar is shown as every name in a message is: a control character in it
// reaches the terminal escaped, never as itself.
TEST(SavfProgress, TheNameIsShownAsInMessages) {
    TempDir dir;
    TestPlatform platform;
    if (platform.host_names_are_windows()) GTEST_SKIP() << "no control character in a Windows name";
    const std::string name = "a\x1b[2Jb.savf";
    write_fixture(name);
    watch(platform);
    const test::RunResult r = run_savf(platform, {"check", name});
    const Taken t = take_apart(r.err);
    ASSERT_FALSE(t.drawings.empty()) << r.err;
    EXPECT_TRUE(t.drawings.front().starts_with(view::shown_host(name) + "  ")) << t.drawings.front();
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

// The bar is drawn for one file at a time: on a machine of several cores, list and check of
// several files without -j read them in turn while it is drawn, each file's drawings after the
// last file's and naming it, the messages as without the bar.
TEST(SavfProgress, SeveralFilesAreReadInTurnWhileTheBarIsDrawn) {
    for (const char* command : {"list", "check"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        write_fixture("one.savf");
        write_fixture("two.savf");
        const std::vector<std::string> args{command, "one.savf", "two.savf"};
        TestPlatform baseline;
        const test::RunResult plain = run_savf(baseline, args);
        TestPlatform platform;
        platform.set_host_cores(4);
        watch(platform);
        const test::RunResult shown = run_savf(platform, args);
        EXPECT_EQ(shown.status, plain.status);
        EXPECT_EQ(shown.out, plain.out);
        const Taken t = take_apart(shown.err);
        EXPECT_EQ(t.mixed, "") << shown.err;
        EXPECT_EQ(t.messages, plain.err);
        std::vector<std::string> names;
        for (const std::string& d : t.drawings) {
            const std::string name = d.substr(0, d.find("  "));
            if (names.empty() || names.back() != name) names.push_back(name);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"one.savf", "two.savf"})) << shown.err;
    }
}

TEST(SavfProgress, QuietIsAnOptionOfEveryCommandThatReads) {
    TempDir dir;
    write_fixture("big.savf");
    for (std::vector<std::string> args : commands()) {
        SCOPED_TRACE(args.front());
        args.push_back("--quiet");
        TestPlatform platform;
        EXPECT_NE(run_savf(platform, args).status, 2) << "--quiet taken";
    }
    TestPlatform platform;
    const test::RunResult help = run_savf(platform, {"check", "--help"});
    EXPECT_NE(help.out.find("--quiet"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace veld::savf
