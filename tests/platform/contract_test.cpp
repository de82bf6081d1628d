// The contract every host platform keeps, run against the one the build selected: paths,
// files, sharing, handles, 64-bit offsets, the read-only rules, the read-ahead, memory,
// environment, clock, the command tail, the dynamic call and the end of the process. What only
// one system promises is in posix_platform_test.cpp and windows_platform_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/host_environment.h"
#include "tests/support/run_process.h"

// Lets the test of a failed allocation see nullptr under AddressSanitizer and ThreadSanitizer too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace veld::platform_tests {
namespace {

// --- Path mapping: every service that takes a path names the same file ---

TEST_F(PathMapping, EveryServiceNamesTheSameFile) { check(kPathCases); }

// The files have UTF-8 names on the host while the paths asked for are CP865, so a match needs
// both the code page conversion and the case rule. Literals are split where the next letter could
// be read as part of a hex escape.
TEST_F(HostTest, NationalLettersMatchByTheUpperCaseRule) {
    TempDir::write_file("\xc3\xa6" "ble.sav", "apple");          // æble.sav
    TempDir::write_file("\xc3\x98" "re.txt", "ore");             // Øre.txt
    TempDir::write_file("\xc3\xa5" "r.dat", "year");             // år.dat
    TempDir::write_file("caf\xc3\xa9", "coffee");                // café
    TempDir::write_file("\xe2\x82\xac" "uro", "euro");          // €uro: no CP865 form
    struct Case {
        const char* path;  // CP865
        const char* contents;
    };
    // For example 92h is Æ in CP865; it has to find the lower-case æ that the host stores as C3
    // A6. The last case checks that a host name with a character outside CP865 is not reached by
    // merely leaving that character out.
    const Case cases[] = {
        {"\x92" "BLE.SAV", "apple"},  // ÆBLE.SAV
        {"\x91" "ble.sav", "apple"},  // æble.sav
        {"\x92" "ble.SAV", "apple"},  // Æble.SAV
        {"\x9b" "RE.TXT", "ore"},     // øRE.TXT
        {"\x9d" "re.txt", "ore"},     // Øre.txt
        {"\x8f" "R.DAT", "year"},     // ÅR.DAT
        {"\x86" "r.dat", "year"},     // år.dat
        {"CAF\x90", "coffee"},        // CAFÉ
        {"CAFE", "coffee"},           // "U" drops the accent
        {"caf\x82", "coffee"},        // café
        {"AEBLE.SAV", "<error 2>"},   // Æ is no "AE"
        {"URO", "<error 2>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(read_all(c.path), c.contents);
    }
}

TEST_F(HostTest, ANameThatMatchesNothingIsCreatedAsGiven) {
    struct Case {
        const char* dos;
        const char* host;  // UTF-8
    };
    // The case of the letters is kept as given, since there is no existing name to take over. Only
    // the dot at the end goes: "TRAIL." becomes "TRAIL".
    const Case cases[] = {
        {"NAME.INF", "NAME.INF"},
        {"Mixed.Inf", "Mixed.Inf"},
        {"TRAIL.", "TRAIL"},
        {"\x92" "BLE.SAV", "\xc3\x86" "BLE.SAV"},  // CP865 92h is Æ
        {"\x9b" "re", "\xc3\xb8re"},               // 9Bh is ø
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        FileHandle h = -1;
        ASSERT_TRUE(os.create_file(c.dos, h));
        std::size_t n = 0;
        // Each file holds its own DOS name, so the two reads below, one by host name and one
        // through the platform, show that they reached this very file.
        ASSERT_TRUE(os.write_file(h, std::string_view(c.dos), n));
        ASSERT_TRUE(os.close_file(h));
        EXPECT_EQ(TempDir::read_file(c.host), c.dos);
        // Created under that name, it is found under that name.
        EXPECT_EQ(read_all(c.dos), c.dos);
    }
}

TEST_F(HostTest, OnlyHandlesOpenedHereAndStillOpenAreAccepted) {
    FileHandle h = -1;
    ASSERT_TRUE(os.create_file("A.TXT", h));
    ASSERT_TRUE(os.close_file(h));
    char buffer[4];
    // Not 0 at the start, so the first refused read has to clear the count itself.
    std::size_t n = 99;
    std::int64_t pos = 0;
    // h was valid once and is closed; nothing is opened in the loop, so its number cannot come
    // into use again. 0, 1 and 2 are the usual numbers of the standard streams, which this
    // platform did not open and so must refuse, even to close.
    for (FileHandle bad : {h, 0, 1, 2, -1, 12345}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(os.read_file(bad, buffer, n));
        EXPECT_EQ(os.return_code, dos::kInvalidHandle);
        EXPECT_EQ(n, 0u);
        EXPECT_FALSE(os.write_file(bad, std::string_view("x"), n));
        EXPECT_EQ(os.return_code, dos::kInvalidHandle);
        EXPECT_FALSE(os.seek_file(bad, 0, SeekFrom::start, pos));
        EXPECT_EQ(os.return_code, dos::kInvalidHandle);
        EXPECT_FALSE(os.close_file(bad));
        EXPECT_EQ(os.return_code, dos::kInvalidHandle);
    }
}

// On POSIX the superuser passes the permission bits, so a platform that left the refusal to the
// host's own open would fail here when the tests run as root. Deleting needs its own check too,
// because POSIX asks for rights on the folder and not on the file.
TEST_F(HostTest, AReadOnlyFileIsReadOnlyForEveryUser) {
    TempDir::write_file("ro.txt", "keep");
    TempDir::set_read_only("ro.txt");
    FileHandle h = -1;
    EXPECT_FALSE(os.delete_file("RO.TXT"));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_FALSE(os.open_file("RO.TXT", FileAccess::read_write, h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_FALSE(os.create_file("RO.TXT", h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    // Create empties a file that it finds, so the refusal has to come before anything is
    // truncated.
    EXPECT_EQ(TempDir::read_file("ro.txt"), "keep");
    EXPECT_EQ(read_all("RO.TXT"), "keep");  // reading is fine
    ASSERT_TRUE(os.rename_file("RO.TXT", "RO.BAK"));  // so is renaming, as on DOS
    EXPECT_EQ(TempDir::read_file("RO.BAK"), "keep");
}

// The name SUB does find the folder, hence "access denied" and not "file not found". A POSIX open
// for reading succeeds on a directory, so the platform has to look at what it opened or is about
// to open.
TEST_F(HostTest, ADirectoryIsNoFile) {
    std::filesystem::create_directory("sub");
    FileHandle h = -1;
    EXPECT_FALSE(os.open_file("SUB", FileAccess::read, h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_FALSE(os.open_file("SUB", FileAccess::read_write, h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_FALSE(os.create_file("SUB", h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_FALSE(os.delete_file("SUB"));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_TRUE(std::filesystem::is_directory("sub"));
}

// --- Rename never replaces ---

TEST_F(HostTest, RenameNeverReplacesAnExistingFile) {
    struct Case {
        const char* from;
        const char* to;
        DosError error;
        const char* host_after;  // success: the host name that now holds "a"
    };
    // A missing file and a missing folder give different errors, on either side of the rename. A
    // wildcard in the new name counts as a file not found. The last two cases succeed, with the
    // new name's letters as given and the folder matched without regard to case.
    const Case cases[] = {
        {"A.TXT", "B.TXT", dos::kAccessDenied, nullptr},
        {"a.txt", "b.TXT", dos::kAccessDenied, nullptr},  // taken under another case
        {"A.TXT", "a.txt", dos::kAccessDenied, nullptr},  // its own name
        {"A.TXT", "DATA", dos::kAccessDenied, nullptr},   // a directory
        {"NONE.TXT", "C.TXT", dos::kFileNotFound, nullptr},
        {"NOSUCH\\A.TXT", "C.TXT", dos::kPathNotFound, nullptr},
        {"A.TXT", "NOSUCH\\C.TXT", dos::kPathNotFound, nullptr},
        {"A.TXT", "BAD*.TXT", dos::kFileNotFound, nullptr},
        {"A.TXT", "New.Txt", 0, "New.Txt"},
        {"A.TXT", "DATA\\A.TXT", 0, "data/A.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        // A new folder for each case, because a rename that succeeds would take a.txt away from
        // the next one.
        TempDir scratch;
        TempDir::write_file("a.txt", "a");
        TempDir::write_file("B.TXT", "b");
        std::filesystem::create_directory("data");
        bool renamed = os.rename_file(c.from, c.to);
        // The platform object outlives the cases, so the first success follows a failed rename and
        // must put the code back to 0 itself.
        EXPECT_EQ(os.return_code, c.error);
        EXPECT_EQ(renamed, c.error == 0);
        // Checked for each case: the file that is in the way keeps its contents whether the rename
        // worked or not.
        EXPECT_EQ(TempDir::read_file("B.TXT"), "b");
        if (c.error != 0) {
            EXPECT_EQ(TempDir::read_file("a.txt"), "a");
        } else {
            EXPECT_FALSE(TempDir::exists("a.txt"));
            EXPECT_EQ(TempDir::read_file(c.host_after), "a");
        }
    }
}

// --- Sharing ---

TEST_F(HostTest, OpensShareAsDosSharingDoes) {
    enum class Open { read, read_write, create };
    // Returns what the platform call returns and leaves its error in os.return_code, which the
    // loop below reads after a refused second open.
    auto open = [&](Open how, FileHandle& h) {
        switch (how) {
            case Open::read: return os.open_file("SHARED.TXT", FileAccess::read, h);
            case Open::read_write: return os.open_file("SHARED.TXT", FileAccess::read_write, h);
            case Open::create: return os.create_file("SHARED.TXT", h);
        }
        // Not reached for the three values above; it gives the lambda a return on the path that a
        // compiler may assume for other values of the enum.
        return false;
    };
    struct Case {
        const char* name;
        Open first;
        Open second;
        bool shared;
    };
    // Two readers share the file; once either open may write, the second is refused. Both opens
    // come from one process and one platform object, so a lock that only keeps other processes
    // out, such as a classic POSIX fcntl lock, would not be enough.
    const Case cases[] = {
        {"read, read", Open::read, Open::read, true},
        {"read, read_write", Open::read, Open::read_write, false},
        {"read, create", Open::read, Open::create, false},
        {"read_write, read", Open::read_write, Open::read, false},
        {"read_write, read_write", Open::read_write, Open::read_write, false},
        {"read_write, create", Open::read_write, Open::create, false},
        {"create, read", Open::create, Open::read, false},
        {"create, create", Open::create, Open::create, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir::write_file("shared.txt", "contents");
        FileHandle first = -1;
        ASSERT_TRUE(open(c.first, first));
        std::size_t n = 0;
        // A create as first open has emptied the file. Writing the same text back lets the one
        // check of the contents below serve every case.
        if (c.first == Open::create) {
            ASSERT_TRUE(os.write_file(first, std::string_view("contents"), n));
        }
        // Neither a real handle nor the usual -1, so a refused open that stored anything in the
        // variable would show.
        FileHandle second = -7;
        bool opened = open(c.second, second);
        EXPECT_EQ(opened, c.shared);
        if (opened) {
            EXPECT_TRUE(os.close_file(second));
        } else {
            EXPECT_EQ(os.return_code, dos::kSharingViolation);
            EXPECT_EQ(second, -7);
        }
        ASSERT_TRUE(os.close_file(first));
        // A refused create empties nothing (looked at once the first open is closed: Windows
        // shares an exclusive open with nobody, this test included).
        EXPECT_EQ(TempDir::read_file("shared.txt"), "contents");
        // The refused open left nothing open: an exclusive open now works.
        FileHandle again = -1;
        ASSERT_TRUE(os.open_file("SHARED.TXT", FileAccess::read_write, again));
        ASSERT_TRUE(os.close_file(again));
    }
}

TEST_F(HostTest, LocksEndWithThePlatform) {
    TempDir::write_file("held.txt", "x");
    {
        // A second platform in the same process. Its handle is never closed by hand: the end of
        // the block destroys the object, and that alone must release the file for the open that
        // follows.
        HostPlatform other{1, no_args};
        FileHandle h = -1;
        ASSERT_TRUE(other.open_file("HELD.TXT", FileAccess::read_write, h));
        FileHandle mine = -1;
        EXPECT_FALSE(os.open_file("HELD.TXT", FileAccess::read, mine));
        EXPECT_EQ(os.return_code, dos::kSharingViolation);
    }
    FileHandle mine = -1;
    EXPECT_TRUE(os.open_file("HELD.TXT", FileAccess::read, mine));
}

// --- Reading, writing and 64-bit offsets ---

TEST_F(HostTest, ReadsFillTheBufferUntilTheEnd) {
    TempDir::write_file("ten.txt", "0123456789");
    FileHandle h = -1;
    ASSERT_TRUE(os.open_file("TEN.TXT", FileAccess::read, h));
    char buffer[16];
    std::size_t n = 0;
    // Only 4 of the 16 bytes are offered, so the size of the span sets the limit and the next read
    // goes on at offset 4.
    ASSERT_TRUE(os.read_file(h, std::span<char>(buffer, 4), n));
    EXPECT_EQ(std::string(buffer, n), "0123");
    // Asks for 16 bytes with 6 left: a short count is a success.
    ASSERT_TRUE(os.read_file(h, buffer, n));
    EXPECT_EQ(std::string(buffer, n), "456789");
    // The end of the file is no error either: the call succeeds with a count of 0, and that is how
    // a caller knows to stop.
    ASSERT_TRUE(os.read_file(h, buffer, n));
    EXPECT_EQ(n, 0u);
    // Starts at 99 so that the refused write must set the count to 0.
    std::size_t stored = 99;
    EXPECT_FALSE(os.write_file(h, std::string_view("x"), stored));  // opened for reading
    EXPECT_EQ(os.return_code, dos::kInvalidHandle);
    EXPECT_EQ(stored, 0u);
    ASSERT_TRUE(os.close_file(h));
}

TEST_F(HostTest, OffsetsPastFourGibibytes) {
    // 5 GiB and 7 bytes, 5368709127. Cut to 32 bits it would be 1073741831, so an offset that
    // passes through a 32-bit type anywhere gives a wrong position. The first operand is widened
    // before the shift, which would overflow an int.
    constexpr std::int64_t kFar = (std::int64_t{5} << 30) + 7;
    FileHandle h = -1;
    ASSERT_TRUE(os.create_file("BIG.DAT", h));
    std::int64_t pos = 0;
    // The file is still empty: a seek past its end is allowed and returns the position asked for.
    // The write that follows makes the file longer and leaves a gap that reads as zeros.
    ASSERT_TRUE(os.seek_file(h, kFar, SeekFrom::start, pos));
    EXPECT_EQ(pos, kFar);
    std::size_t n = 0;
    ASSERT_TRUE(os.write_file(h, std::string_view("tail"), n));
    ASSERT_EQ(n, 4u);
    ASSERT_TRUE(os.seek_file(h, 0, SeekFrom::end, pos));
    EXPECT_EQ(pos, kFar + 4);
    // From the end at kFar + 4, six back is kFar - 2: the last two bytes of the gap and the four
    // of "tail". The read therefore returns 6 bytes although the buffer has 8.
    ASSERT_TRUE(os.seek_file(h, -6, SeekFrom::current, pos));
    EXPECT_EQ(pos, kFar - 2);
    char buffer[8];
    ASSERT_TRUE(os.read_file(h, buffer, n));
    // The length is given because the text begins with zero bytes, where a plain C string would
    // end.
    EXPECT_EQ(std::string(buffer, n), std::string("\0\0tail", 6));
    // A position before the start of the file is refused with the seek error.
    EXPECT_FALSE(os.seek_file(h, -1, SeekFrom::start, pos));
    EXPECT_EQ(os.return_code, dos::kSeekError);
    ASSERT_TRUE(os.close_file(h));
    EXPECT_EQ(std::filesystem::file_size("BIG.DAT"), static_cast<std::uintmax_t>(kFar + 4));
}

TEST_F(HostTest, CreateEmptiesAnExistingFile) {
    // The old text is longer than the new one: without truncation the file would end as "new
    // contents".
    TempDir::write_file("old.txt", "old contents");
    FileHandle h = -1;
    ASSERT_TRUE(os.create_file("OLD.TXT", h));
    std::size_t n = 0;
    ASSERT_TRUE(os.write_file(h, std::string_view("new"), n));
    ASSERT_TRUE(os.close_file(h));
    EXPECT_EQ(TempDir::read_file("old.txt"), "new");
    EXPECT_EQ(TempDir::names(), std::vector<std::string>{"old.txt"});  // no OLD.TXT beside it
}

// --- Read-ahead: a file opened for reading only gives, call by call, the unbuffered results ---

TEST_F(HostTest, ReadsAndSeeksGiveBufferedWhatTheyGiveUnbuffered) {
    constexpr std::size_t kSize = 150000;
    std::string bytes(kSize, '\0');
    for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    TempDir::write_file("data.bin", bytes);
    struct Step {
        std::int64_t read;  // bytes to read, or 0 for a seek
        std::int64_t offset = 0;
        SeekFrom from = SeekFrom::start;
    };
    std::vector<Step> steps = {{2}, {0, 0, SeekFrom::start}};  // a probe, then back to the start
    for (int i = 0; i < 140; ++i) steps.push_back({528});          // records across two refills
    for (std::int64_t n : {1, 3, 65535, 65536, 1, 70000}) steps.push_back({n});  // requests of every size
    steps.push_back({0, -1000, SeekFrom::current});
    steps.push_back({528});
    steps.push_back({0, -300, SeekFrom::end});
    for (int i = 0; i < 3; ++i) steps.push_back({528});  // the end, then nothing
    steps.push_back({0, -1, SeekFrom::start});           // refused
    steps.push_back({528});                              // where the refused seek left it
    steps.push_back({0, 100000, SeekFrom::start});
    steps.push_back({100000});
    auto run = [&](FileAccess access) {
        std::vector<std::string> outcomes;
        FileHandle h = -1;
        EXPECT_TRUE(os.open_file("DATA.BIN", access, h));
        for (const Step& step : steps) {
            std::string outcome;
            if (step.read > 0) {
                std::string buffer(static_cast<std::size_t>(step.read), '#');
                std::size_t n = 0;
                bool ok = os.read_file(h, buffer, n);
                outcome = "read " + std::to_string(ok) + " " + std::to_string(os.return_code) + " " +
                          std::to_string(n) + " " + buffer.substr(0, n);
            } else {
                std::int64_t position = -1;
                bool ok = os.seek_file(h, step.offset, step.from, position);
                outcome = "seek " + std::to_string(ok) + " " + std::to_string(os.return_code) + " " +
                          std::to_string(position);
            }
            outcomes.push_back(outcome);
        }
        EXPECT_TRUE(os.close_file(h));
        return outcomes;
    };
    const std::vector<std::string> unbuffered = run(FileAccess::read_write);  // never read ahead
    const std::vector<std::string> buffered = run(FileAccess::read);
    ASSERT_EQ(buffered.size(), unbuffered.size());
    for (std::size_t i = 0; i < buffered.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i) + ": " + unbuffered[i].substr(0, 20));
        EXPECT_TRUE(buffered[i] == unbuffered[i]);
    }
    EXPECT_EQ(unbuffered[2].substr(0, 13), "read 1 0 528 ");  // the file was read
    EXPECT_EQ(unbuffered[steps.size() - 4], "seek 0 25 -1");  // and the refused seek refused
}

// --- Memory ---

TEST_F(HostTest, AllocateAndRelease) {
    // The C standard lets malloc(0) return null, but here null means failure, so a request for 0
    // bytes must still give a pointer that can be released.
    void* none = os.allocate(0);
    EXPECT_NE(none, nullptr);
    EXPECT_EQ(os.return_code, 0);
    os.release(none);
    auto* p = static_cast<char*>(os.allocate(4096));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', 4096);
    os.release(p);
    // Half the address range is more than the allocator can give, so this is a failure that can be
    // had without using up memory.
    EXPECT_EQ(os.allocate(SIZE_MAX / 2), nullptr);
    EXPECT_EQ(os.return_code, dos::kNotEnoughMemory);
}

// --- Environment ---

TEST_F(HostTest, EnvironmentIsExactAndInCp865) {
    test::set_host_env("VELD_TEST_VAR", "value");
    test::set_host_env("VELD_TEST_NORDIC", "\xc3\xa6\xc3\xb8\xc3\xa5\xe2\x82\xac");  // æøå€
    test::set_host_env("VELD_TEST_EMPTY", "");
    test::unset_host_env("VELD_TEST_UNSET");
    struct Case {
        const char* name;
        std::string value;
    };
    // Windows itself ignores the case of variable names, so an exact match needs a comparison by
    // the platform. The last case guards against a search through "NAME=value" entries that takes
    // a name with "=" in it as a match. An empty variable and an unset one look the same to the
    // caller.
    const Case cases[] = {
        {"VELD_TEST_VAR", "value"},
        {"veld_test_var", ""},  // case counts
        {"VELD_TEST_NORDIC", "\x91\x9b\x86?"},
        {"VELD_TEST_EMPTY", ""},
        {"VELD_TEST_UNSET", ""},
        {"", ""},
        {"VELD_TEST_VAR=value", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char value[32];
        std::memset(value, '#', sizeof value);
        os.return_code = 77;
        std::size_t n = os.environment(c.name, value);
        // The count is the full length of the value and may be larger than the buffer, so it is
        // limited before it is used to read from it. The '#' filling would show up if the count
        // were more than was copied.
        EXPECT_EQ(std::string(value, std::min(n, sizeof value)), c.value);
        EXPECT_EQ(os.return_code, 77);  // cannot fail, so it leaves the return code
    }
    // As much as fits is copied; the whole length comes back.
    char small[3];
    EXPECT_EQ(os.environment("VELD_TEST_VAR", small), 5u);
    // All three bytes are text: no room is kept for a terminating zero, so a caller must go by the
    // count.
    EXPECT_EQ(std::string(small, 3), "val");
}

// --- Date and time ---

TEST_F(HostTest, DateAndTimeFromTheClock) {
    struct Case {
        LocalTime time;
        const char* date;
        const char* clock;
    };
    // Every field takes two digits with a leading zero, and the year keeps only its last two: 2107
    // gives "07", and 2000 gives "00". The time ends in hundredths of a second, so 9:05:03 and 7
    // hundredths is "09050307".
    const Case cases[] = {
        {{1999, 12, 31, 23, 59, 59, 99}, "991231", "23595999"},
        {{2000, 1, 1, 0, 0, 30, 0}, "000101", "00003000"},
        {{1985, 7, 4, 9, 5, 3, 7}, "850704", "09050307"},
        {{2107, 2, 28, 12, 0, 0, 50}, "070228", "12000050"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        // Holds its own copy of the time, so the clock does not depend on the loop variable.
        os.set_clock([t = c.time] { return t; });
        std::array<char, 6> date{};
        std::array<char, 8> clock{};
        os.system_date(date);
        os.system_time(clock);
        EXPECT_EQ(std::string(date.data(), 6), c.date);
        EXPECT_EQ(std::string(clock.data(), 8), c.clock);
    }
}

TEST_F(HostTest, TheLocalClockByDefault) {
    std::time_t now = std::time(nullptr);
    tm t = *std::localtime(&now);
    // Six digits and the terminating zero fit in the 8 bytes.
    char expected[8];
    std::strftime(expected, sizeof expected, "%y%m%d", &t);
    std::array<char, 6> date{};
    os.system_date(date);
    EXPECT_EQ(std::string(date.data(), 6), expected);
    std::array<char, 8> clock{};
    os.system_time(clock);
    // The time moves on between two looks at the clock, so only the form is checked: eight digits.
    for (char c : clock) EXPECT_TRUE(c >= '0' && c <= '9');
}

// --- Command tail ---

TEST(CommandTail, ArgumentsJoinedBehindABlankInCp865) {
    for (const TailCase& c : kTailCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tail_from(c.args), c.tail);
    }
}

// --- Dynamic call: what every platform promises of NAME and its module along PATH ---

struct ProgramCall : HostTest {
    test::ProgramFolder programs;  // the whole of PATH
    // What the program wrote into a "V" block: "RAN" (tstprog), or nothing.
    static std::string ran(const char* block) { return std::string(block + 1, 3).c_str(); }
};

TEST_F(ProgramCall, LoadedOnceFromAFolderOnPathAndKept) {
    const std::string file = "TstProg" + std::string(VELD_MODULE_SUFFIX);
    programs.put(TSTPROG_MODULE, file);
    char block[80] = {'V'};
    os.return_code = 77;
    ASSERT_TRUE(os.call_program("TSTPROG", block));
    EXPECT_EQ(os.return_code, 1);
    EXPECT_EQ(ran(block), "RAN");
    // The same program whatever the case of the name, trailing blanks dropped, and still loaded
    // after its file is gone (where the host lets a loaded file go: Windows does not).
    std::error_code ec;
    std::filesystem::remove(programs.path() + "/" + file, ec);
    ASSERT_TRUE(os.call_program("tstprog", block));
    EXPECT_EQ(os.return_code, 2);
    ASSERT_TRUE(os.call_program("TSTPROG ", block));
    EXPECT_EQ(os.return_code, 3);
}

TEST_F(ProgramCall, FailuresLeaveTheirNumber) {
    struct Case {
        const char* name;
        const char* program;   // the name called
        const char* file;      // placed in the folder on PATH (the module suffix added), or nullptr
        const char* contents;  // its bytes, or nullptr for a copy of noentry
        DosError error;
    };
    const Case cases[] = {
        {"missing", "NOPROG", nullptr, nullptr, dos::kFileNotFound},
        {"empty name", "", nullptr, nullptr, dos::kFileNotFound},
        {"blank name", "        ", nullptr, nullptr, dos::kFileNotFound},
        {"a path is no name", "SUB\\TSTPROG", nullptr, nullptr, dos::kFileNotFound},
        {"nor is a parent path", "..\\TSTPROG", nullptr, nullptr, dos::kFileNotFound},
        {"a host path is no name", "./TSTPROG", nullptr, nullptr, dos::kFileNotFound},
        {"an extension is no name", "TSTPROG.X", nullptr, nullptr, dos::kFileNotFound},
        {"not a loadable module", "GARBAGE", "garbage", "this is not a loadable module", dos::kBadFormat},
        {"an empty file", "EMPTY", "empty", "", dos::kBadFormat},
        {"no entry point of that name", "NOENTRY", "noentry", nullptr, dos::kBadFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir scratch;
        test::ProgramFolder folder;
        std::filesystem::create_directory(folder.path() + "/sub");
        // A real program one folder down, and one beside the data: neither is ever called.
        folder.put(TSTPROG_MODULE, "sub/" + test::module_file("tstprog"));
        std::filesystem::copy_file(TSTPROG_MODULE, test::module_file("tstprog"));
        if (c.file != nullptr) {
            if (c.contents == nullptr) folder.put(NOENTRY_MODULE, test::module_file(c.file));
            else TempDir::write_file(folder.path() + "/" + test::module_file(c.file), c.contents);
        }
        HostPlatform fresh{1, no_args};
        char block[80] = {'V'};
        fresh.return_code = 0;
        EXPECT_FALSE(fresh.call_program(c.program, block));
        EXPECT_EQ(fresh.return_code, c.error);
        EXPECT_EQ(block[1], '\0');  // the program did not run
    }
}

struct Reentry {
    Platform* os;
    bool called;
};

int call_again(void* context) {
    auto* r = static_cast<Reentry*>(context);
    char inner[80] = {'V'};
    r->called = r->os->call_program("TSTPROG", inner);
    return r->os->return_code;
}

TEST_F(ProgramCall, AProgramStillActiveCannotBeCalled) {
    programs.put(TSTPROG_MODULE, test::module_file("tstprog"));
    // "B": the program calls back with the context, and returns 1000 plus what the callback returns.
    char block[80] = {'B'};
    Reentry reentry{&os, true};
    int (*callback)(void*) = call_again;
    void* context = &reentry;
    std::memcpy(block + 8, &callback, sizeof callback);
    std::memcpy(block + 16, &context, sizeof context);
    ASSERT_TRUE(os.call_program("TSTPROG", block));
    EXPECT_FALSE(reentry.called);
    EXPECT_EQ(os.return_code, 1000 + dos::kAccessDenied);
    // Once it has returned it can be called again.
    char again[80] = {'V'};
    EXPECT_TRUE(os.call_program("TSTPROG", again));
}

// end_process does not return, so the destructors of os and hook do not run here and the hook, a
// local that the platform reaches by pointer, is still alive when it is called.
[[noreturn]] void end_with_hook(std::uint8_t status) {
    HostPlatform os{1, no_args};
    StderrHook hook;
    hook.os = &os;
    os.set_end_of_run(&hook);
    os.end_process(status);
}

TEST(EndProcess, RunsTheHookThenExitsWithTheStatus) {
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program.
    // Status 42 cannot be mistaken for an ordinary end with 0 or 1, and the pattern is matched
    // against the child's stderr, where the hook writes its line.
    EXPECT_EXIT(end_with_hook(42), ::testing::ExitedWithCode(42), "^end of run\n$");
}

}  // namespace
}  // namespace veld::platform_tests
