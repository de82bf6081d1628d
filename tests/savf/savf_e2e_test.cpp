// The built savf, run as a user runs it: the three kinds of damage a transfer causes, a full
// disk on standard output, and many files in one run.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/run_process.h"
#include "tests/support/test_platform.h"

namespace veld {
namespace {

using test::TempDir;

std::string real_dir() { return std::string(VELD_SOURCE_DIR) + "/../shared/real-savf"; }

test::ProcessResult savf(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{test::built_program("savf/savf")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::run_process(argv);
}

// The damage of a transfer, done to a sound file.
std::string truncated(std::string bytes) {
    bytes.resize(bytes.size() - 1000);
    return bytes;
}
std::string text_mode(const std::string& bytes) {
    // An ASCII text transfer: LF becomes CR LF, and blanks before a line end are dropped.
    std::string out;
    for (char c : bytes) {
        if (c == '\n') {
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}
std::string flipped_trailer(std::string bytes) {
    bytes[528 * 20 + 515] ^= 0x01;  // the low byte of record 21's number
    return bytes;
}

TEST(SavfProgram, TheThreeKindsOfTransferDamageAreCaught) {
    if (!std::filesystem::is_directory(real_dir())) GTEST_SKIP() << "no " << real_dir();
    struct Case {
        const char* name;
        std::string (*damage)(std::string);
    } cases[] = {
        {"truncated.savf", truncated},
        {"text-mode.savf", [](std::string b) { return text_mode(b); }},
        {"flipped.savf", flipped_trailer},
    };
    for (const char* real : {"SAVRST74.SAV", "NOXDB.SAV"}) {
        std::string sound = TempDir::read_file(real_dir() + "/" + real);
        for (const Case& c : cases) {
            TempDir dir;
            std::string damaged = c.damage(sound);
            ASSERT_NE(damaged, sound) << c.name;
            TempDir::write_file(c.name, damaged);
            test::ProcessResult r = savf({"check", c.name});
            EXPECT_EQ(r.exit_status, 1) << real << " " << c.name << "\n" << r.out << r.err;
            EXPECT_EQ(r.out.rfind(std::string(c.name) + ": ", 0), 0u) << r.out;
            EXPECT_EQ(r.out.find(": ok\n"), std::string::npos) << r.out;
            EXPECT_EQ(TempDir::read_file(c.name), damaged);  // the save file is never written
        }
    }
}

TEST(SavfProgram, AFullDiskOnStandardOutputGivesStatus3) {
    TempDir dir;
    TempDir::write_file("short.bin", std::string(1000, 'x'));
    test::ProcessResult r = test::run_process(
        {"/bin/sh", "-c", "exec \"$0\" list --json short.bin >/dev/full", test::built_program("savf/savf")});
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.err, "savf: short.bin: not a save file: size is not a multiple of 528\n"
                     "savf: standard output: No space left on device\n");
}

TEST(SavfProgram, ManyFilesInOneRun) {
    TempDir dir;
    TempDir::write_file("notes.txt", "not a save file\n");
    std::vector<std::string> files{"notes.txt", "missing.savf"};
    bool real = std::filesystem::is_directory(real_dir());
    if (real) files.push_back(real_dir() + "/SAVRST74.SAV");
    std::vector<std::string> arguments = files;
    test::ProcessResult r = savf(arguments);
    EXPECT_EQ(r.exit_status, 2);  // unreadable wins over not a save file
    EXPECT_EQ(r.err, "savf: notes.txt: not a save file: size is not a multiple of 528\n"
                     "savf: missing.savf: No such file or directory\n");
    if (real) {
        EXPECT_EQ(r.out.rfind("File:             " + real_dir() + "/SAVRST74.SAV\n", 0), 0u) << r.out;
    }

    test::ProcessResult check = savf({"check", "notes.txt"});
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_EQ(check.out, "notes.txt: not a save file: size is not a multiple of 528\n");
    EXPECT_EQ(check.err, "");
}

}  // namespace
}  // namespace veld
