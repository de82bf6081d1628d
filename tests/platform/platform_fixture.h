// The fixture of the host-platform tests that every host platform shares: a platform over a
// fresh temporary folder, the table forms of the path-mapping and command-tail cases, and an
// end-of-run hook.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_platform.h"
#include "tests/support/test_platform.h"

namespace veld::platform_tests {

using test::TempDir;

// An argument vector as main gets it: the program's name, then the closing null pointer. It goes
// with a count of 1, which leaves the null out, so a platform built from the pair sees no
// arguments. The cast only fits the literal to char*; writing through it would be undefined.
inline char* no_args[] = {const_cast<char*>("veld"), nullptr};

// Members are built in the order declared and destroyed in reverse, so the folder is there before
// the platform is built and outlives it. Keep dir above os.
struct HostTest : ::testing::Test {
    TempDir dir;
    HostPlatform os{1, no_args};

    // The whole file through the platform, or "<error N>".
    std::string read_all(std::string_view path) {
        FileHandle h = -1;
        // A failed open comes back as text, so a comparison with the expected contents fails and
        // shows the number: a return_code of 5 gives "<error 5>".
        if (!os.open_file(path, FileAccess::read, h)) return "<error " + std::to_string(os.return_code) + ">";
        std::string bytes;
        char buffer[256];
        // The size of one read, not a limit on the file: the loop appends pieces until a read
        // fails or delivers 0 bytes. With full reads, 600 bytes arrive as 256, 256 and 88.
        std::size_t n = 0;
        while (os.read_file(h, buffer, n) && n > 0) bytes.append(buffer, n);
        os.close_file(h);
        return bytes;
    }
};

// --- Path mapping: every service that takes a path names the same file ---

enum class Expect { file, directory, missing, refused };

// One row of a table for PathMapping::check. The expectation decides which other fields are read:
// error only for missing and refused, contents only for file, so the rest hold 0 or nullptr.
struct PathCase {
    const char* path;
    Expect expect;
    DosError error;        // missing, refused: what every service reports
    const char* contents;  // file: which host file it is
};

// The cases every host platform answers alike.
inline const PathCase kPathCases[] = {
    {"PAYROLL.SAV", Expect::file, 0, "payroll"},
    {"payroll.sav", Expect::file, 0, "payroll"},
    {"PayRoll.sAV", Expect::file, 0, "payroll"},
    {"C:PAYROLL.SAV", Expect::file, 0, "payroll"},
    {".\\PAYROLL.SAV", Expect::file, 0, "payroll"},
    {"DATA\\INNER.TXT", Expect::file, 0, "inner"},
    {"data\\..\\Payroll.Sav", Expect::file, 0, "payroll"},
    {"C:DATA\\.\\INNER.TXT", Expect::file, 0, "inner"},
    {"README.", Expect::file, 0, "readme"},  // a trailing dot is no extension
    {"README", Expect::file, 0, "readme"},
    {"DATA", Expect::directory, 0, nullptr},
    {".", Expect::directory, 0, nullptr},
    {"DATA\\..", Expect::directory, 0, nullptr},
    {"PAYROLL.BAK", Expect::missing, dos::kFileNotFound, nullptr},
    {"DATA\\NOSUCH.TXT", Expect::missing, dos::kFileNotFound, nullptr},
    {"PAYROLL.", Expect::missing, dos::kFileNotFound, nullptr},
    // Not DOS names: never found, not even where a host name would match.
    {"", Expect::refused, dos::kFileNotFound, nullptr},
    {"C:", Expect::refused, dos::kFileNotFound, nullptr},
    {"DATA\\", Expect::refused, dos::kFileNotFound, nullptr},
    {"LONGNAME.TEXT", Expect::refused, dos::kFileNotFound, nullptr},
    {"LONGERNAME.TXT", Expect::refused, dos::kFileNotFound, nullptr},
    {"PAYROLL.SAV.", Expect::refused, dos::kFileNotFound, nullptr},
    {"A.B.C", Expect::refused, dos::kFileNotFound, nullptr},
    {".SAV", Expect::refused, dos::kFileNotFound, nullptr},
    {"PAY ROLL.SAV", Expect::refused, dos::kFileNotFound, nullptr},
    {"PAYROLL.SAV ", Expect::refused, dos::kFileNotFound, nullptr},
    {"PAY\tROLL", Expect::refused, dos::kFileNotFound, nullptr},
    {"PAYROLL*.SAV", Expect::refused, dos::kFileNotFound, nullptr},
    {"PAYROL?.SAV", Expect::refused, dos::kFileNotFound, nullptr},
    {"A/B", Expect::refused, dos::kFileNotFound, nullptr},
    {"DATA/INNER.TXT", Expect::refused, dos::kFileNotFound, nullptr},
    {"AB:C", Expect::refused, dos::kFileNotFound, nullptr},
    {"C:A:B", Expect::refused, dos::kFileNotFound, nullptr},
    {"1:PAYROLL.SAV", Expect::refused, dos::kFileNotFound, nullptr},
    {"A;B", Expect::refused, dos::kFileNotFound, nullptr},
    {"A,B", Expect::refused, dos::kFileNotFound, nullptr},
    {"A=B", Expect::refused, dos::kFileNotFound, nullptr},
    {"A+B", Expect::refused, dos::kFileNotFound, nullptr},
    {"A\"B", Expect::refused, dos::kFileNotFound, nullptr},
    {"A[B]", Expect::refused, dos::kFileNotFound, nullptr},
    {"A<B", Expect::refused, dos::kFileNotFound, nullptr},
    {"A>B", Expect::refused, dos::kFileNotFound, nullptr},
    {"A|B", Expect::refused, dos::kFileNotFound, nullptr},
    // Directory parts: anything wrong there is "path not found".
    {"NOSUCH\\X.TXT", Expect::refused, dos::kPathNotFound, nullptr},
    {"README\\X.TXT", Expect::refused, dos::kPathNotFound, nullptr},  // a file, not a directory
    {"LONGNAMEDIR\\X.TXT", Expect::refused, dos::kPathNotFound, nullptr},
    {"DA*A\\INNER.TXT", Expect::refused, dos::kPathNotFound, nullptr},
    {"DATA\\\\INNER.TXT", Expect::refused, dos::kPathNotFound, nullptr},
    {"\\\\X.TXT", Expect::refused, dos::kPathNotFound, nullptr},
    {"C:\\NOSUCHDR\\X.TXT", Expect::refused, dos::kPathNotFound, nullptr},
};

struct PathMapping : HostTest {
    // The host names are lower case while most requests are not, so a hit shows that case was
    // mapped.
    void SetUp() override {
        TempDir::write_file("payroll.sav", "payroll");
        TempDir::write_file("readme", "readme");
        // A host file that matches the refused request LONGNAME.TEXT but for case. Without it that
        // row would fail merely because no file is there.
        TempDir::write_file("longname.text", "long");
        std::filesystem::create_directory("data");
        TempDir::write_file("data/inner.txt", "inner");
    }

    // Every service gives each path the same answer, and nothing is created, renamed or deleted.
    void check(std::span<const PathCase> cases) {
        for (const PathCase& c : cases) {
            SCOPED_TRACE(std::string("path \"") + c.path + "\"");
            // A marker that no successful answer in the tables equals. It must still be there
            // after a failed call, which shows that a failure leaves the caller's variable alone.
            std::uint16_t attributes = 0xFFFF;
            bool found = os.get_attributes(c.path, attributes);
            FileHandle h = -1;
            switch (c.expect) {
                case Expect::file:
                    // A fatal assertion returns from check at once, so the later rows and the
                    // closing checks of the folder are then skipped.
                    ASSERT_TRUE(found) << os.return_code;
                    EXPECT_EQ(attributes, dos::kAttrArchive);
                    EXPECT_EQ(read_all(c.path), c.contents);
                    break;
                case Expect::directory:
                    ASSERT_TRUE(found) << os.return_code;
                    EXPECT_EQ(attributes, dos::kAttrDirectory);
                    // Asking for a directory's attributes succeeds, but opening it as a file must
                    // not.
                    EXPECT_FALSE(os.open_file(c.path, FileAccess::read, h));
                    EXPECT_EQ(os.return_code, dos::kAccessDenied);
                    break;
                case Expect::missing:
                case Expect::refused:
                    EXPECT_FALSE(found);
                    // Every service reports through this one field, so it is compared right after
                    // each call, before the next call can change it.
                    EXPECT_EQ(os.return_code, c.error);
                    EXPECT_EQ(attributes, 0xFFFF);
                    EXPECT_FALSE(os.open_file(c.path, FileAccess::read, h));
                    EXPECT_EQ(os.return_code, c.error);
                    EXPECT_FALSE(os.open_file(c.path, FileAccess::read_write, h));
                    EXPECT_EQ(os.return_code, c.error);
                    EXPECT_FALSE(os.delete_file(c.path));
                    EXPECT_EQ(os.return_code, c.error);
                    // The new name is valid and unused, so the error expected here can come only
                    // from the old name.
                    EXPECT_FALSE(os.rename_file(c.path, "OTHER.TXT"));
                    EXPECT_EQ(os.return_code, c.error);
                    // Missing rows stay out of this block because their names are valid: creating
                    // PAYROLL.BAK would succeed and leave a fifth entry in the folder.
                    if (c.expect == Expect::refused) {
                        EXPECT_FALSE(os.create_file(c.path, h));
                        EXPECT_EQ(os.return_code, c.error);
                        // Here the old name does exist, so the refusal has to come from the new
                        // one.
                        EXPECT_FALSE(os.rename_file("README", c.path));
                        EXPECT_EQ(os.return_code, c.error);
                    }
                    break;
            }
        }
        // Nothing above created, renamed or deleted anything.
        EXPECT_EQ(TempDir::read_file("payroll.sav"), "payroll");
        EXPECT_EQ(TempDir::read_file("readme"), "readme");
        EXPECT_FALSE(TempDir::exists("OTHER.TXT"));
        int entries = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(".")) ++entries;
        // The four are payroll.sav, readme, longname.text and data. The iterator does not descend,
        // so data/inner.txt is not counted. A new test file at the top level in SetUp changes this
        // number.
        EXPECT_EQ(entries, 4);
    }
};

// --- Command tail: the arguments joined behind a blank, in CP865, cut to 126 ---

struct TailCase {
    const char* name;
    std::vector<std::string> args;  // UTF-8
    std::string tail;               // CP865
};

inline std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out.append(text);
    return out;
}

// The cases every host platform answers alike, from arguments a caller makes (or, on Linux,
// from a program's own).
inline const TailCase kTailCases[] = {
    {"no arguments", {}, ""},
    {"one", {"NAME"}, " NAME"},
    {"several, blanks inside kept", {"a", "b c", "d"}, " a b c d"},
    {"an empty argument", {""}, " "},
    {"national letters", {"\xc3\xa6" "ble", "\xc3\x98L"}, " \x91" "ble \x9dL"},
    {"no CP865 form", {"\xe2\x82\xac" "5"}, " ?5"},
    {"126 characters", {std::string(125, 'x')}, " " + std::string(125, 'x')},
    {"longer is cut to 126", {std::string(200, 'y')}, " " + std::string(125, 'y')},
    {"two-byte characters count as one", {repeated("\xc3\xa5", 130)}, " " + std::string(125, '\x86')},
};

// The command tail of a platform made with these arguments after the program's name; the tail
// ends with CR, and taking it sets the return code to 0.
inline std::string tail_from(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>("veld")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    HostPlatform os{static_cast<int>(argv.size() - 1), argv.data()};
    CommandTail tail;
    os.return_code = 9;
    os.command_tail(tail);
    EXPECT_EQ(os.return_code, 0);
    EXPECT_EQ(tail.length_high, 0);
    EXPECT_EQ(tail.chars[tail.length_low], '\r');
    return std::string(tail.text());
}

// Set os before handing the hook to set_end_of_run, since at_end_of_run uses it without a null
// check. The hook must stay alive until the run ends.
struct StderrHook final : EndOfRun {
    Platform* os = nullptr;
    // The line marks on standard error that the hook ran, and its place there shows when: a test
    // can expect it after the fatal message.
    void at_end_of_run() override { os->write_stderr("end of run\n"); }
};

}  // namespace veld::platform_tests
