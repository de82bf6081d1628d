// The path syntax and the format suffix: what is refused, what reaches the
// platform, which buffer is taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recfile/recfile_harness.h"

namespace veld::test {
namespace {

// Opens paths with format suffixes and compares the status with the calls that the test platform
// logged. The log shows where a refusal happens: a path or suffix that does not parse is refused
// with no open_file call, while for input a suffix length above the declared one is found only
// once the file is open. It also shows the lower-case name the platform receives and the buffer
// size asked for. The tests after the table follow a suffix length into a read, check which
// refusal comes first on an open file, and create a new one.
struct SuffixCase {
    const char* path;
    const char* status;
    const char* opened;  // the open_file call, or "" when the platform is not asked
    const char* allocated;  // the allocate call, or "" when none
};

TEST(RecfilePath, SuffixTable) {
    // A buffer number from 1 to 63 counts KB, so 63 gives 63 * 1024 = 64512 bytes. From 64 on it
    // counts bytes, rounded up to whole KB and held to 64512: 64 gives 1024, 1025 gives 2048,
    // 100000 gives 64512. Zero or no number means no buffer for [B] but 1024 bytes for [N]. The
    // longest path accepted here has 70 characters before its suffix; one more G makes 71 and is
    // refused.
    const SuffixCase cases[] = {
        {"F.SAV[B]", "00", "f.sav read", ""},
        {"F.SAV[B528]", "00", "f.sav read", ""},
        {"F.SAV[B600]", "94", "f.sav read", ""},  // the file is opened, then refused
        {"F.SAV[b]", "00", "f.sav read", ""},
        {"F.SAV[b528]", "00", "f.sav read", ""},
        {"F.SAV[X]", "94", "", ""},
        {"F.SAV[]", "94", "", ""},
        {"F.SAV[ ]", "94", "", ""},
        {"F.SAV[B 528]", "94", "", ""},
        {"F.SAV[B528", "94", "", ""},
        {"F.SAV[B0]", "94", "", ""},
        {"F.SAV[B65536]", "94", "", ""},
        {"F.SAV[4:8]", "94", "", ""},
        {"F.SAV[B528:4x]", "94", "", ""},
        {"F.SAV[C]", "94", "", ""},
        {"F.SAV[d]", "94", "", ""},
        {"F.SAV[F]", "94", "", ""},
        {"F.SAV[R]", "94", "", ""},
        {"F.SAV[U]", "94", "", ""},
        {"F.SAV[V]", "94", "", ""},
        {"F.SAV[4]", "00", "f.sav read", "4096"},
        {"F.SAV[:4]", "00", "f.sav read", "4096"},
        {"F.SAV[B:4]", "00", "f.sav read", "4096"},
        {"F.SAV[B528:63]", "00", "f.sav read", "64512"},
        {"F.SAV[B:64]", "00", "f.sav read", "1024"},
        {"F.SAV[B:1025]", "00", "f.sav read", "2048"},
        {"F.SAV[B:100000]", "00", "f.sav read", "64512"},
        {"F.SAV[B:99999999999999]", "00", "f.sav read", "64512"},
        {"F.SAV[B:0]", "00", "f.sav read", ""},
        {"F.SAV[N:0]", "00", "f.sav read", "1024"},
        {"F.SAV[N]", "00", "f.sav read", "1024"},
        {"F.SAV", "00", "f.sav read", "1024"},
        {"F.SAV[B]   whatever follows", "00", "f.sav read", ""},
        {"F.SAV;X", "00", "f.sav read", "1024"},
        {"F.SAV[B]\x01", "00", "f.sav read", ""},
        {"C:F.SAV[B]", "00", "c:f.sav read", ""},
        {".\\F.SAV[B]", "00", ".\\f.sav read", ""},
        {"F.[B]", "92", "f. read", ""},
        {"F[B]", "92", "f read", ""},
        {"ABCDEFGH.SAV[B]", "92", "abcdefgh.sav read", ""},
        {"ABCDEFGHI.SAV[B]", "94", "", ""},
        {"F.SAVE[B]", "94", "", ""},
        {" F.SAV[B]", "94", "", ""},
        {"", "94", "", ""},
        {"\\[B]", "94", "", ""},
        {"C:[B]", "94", "", ""},
        {"SUB.DIR\\F.SAV[B]", "92", "sub.dir\\f.sav read", ""},
        {"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGG\\F.SAV[B]", "92",
         "c:\\aaaaaaaa\\bbbbbbbb\\cccccccc\\dddddddd\\eeeeeeee\\ffffffff\\ggggggg\\f.sav read", ""},
        {"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\F.SAV[B]", "94", "", ""},
        {"F?.SAV[B]", "92", "f?.sav read", ""},
        {"*.SAV[B]", "92", "*.sav read", ""},
        {"\x92\x8F\x9D.SAV[B]", "92", "\x91\x86\x9B.sav read", ""},  // national letters fold too
    };
    for (const SuffixCase& c : cases) {
        SCOPED_TRACE(c.path);
        RecfileHarness h(528);
        // Two records of 528 bytes. A path that leads elsewhere finds no file, so "92" shows that
        // its syntax was accepted and the name passed on.
        TempDir::write_file("f.sav", std::string(1056, 'x'));
        h.os.clear_log();
        EXPECT_EQ(h.open(c.path, OpenMode::input), c.status);
        std::vector<std::string> opened = h.os.calls(Service::open_file);
        EXPECT_EQ(opened, *c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{});
        std::vector<std::string> allocated = h.os.calls(Service::allocate);
        EXPECT_EQ(allocated, *c.allocated ? std::vector<std::string>{c.allocated} : std::vector<std::string>{});
        if (std::string(c.status) == "00") {
            EXPECT_EQ(h.close(), "00");
        }
    }
}

TEST(RecfilePath, TheSuffixRecordLengthShapesTheRecords) {
    RecfileHarness h(528);
    TempDir::write_file("f.sav", std::string(1056, 'x'));
    ASSERT_EQ(h.open("F.SAV[B528]", OpenMode::input), "00");
    ASSERT_EQ(h.read(), "00");
    // The last logged read is the one for the record; the open makes a read of its own before it.
    EXPECT_EQ(h.os.calls(Service::read_file).back(), "528");
}

// content_size is given separately because a header can contain a zero byte, where a plain
// conversion to std::string would stop.
struct LongerCase {
    const char* name;
    const char* path;
    const char* content;  // nullptr: no such file
    std::size_t content_size;
    bool optional;
    OpenMode mode;
    const char* status;
};

// Outside output the suffix record length is compared with the declared one
// once the file is open: a missing file is not found (or optional-absent),
// and a protected or mismatching file says so first.
TEST(RecfilePath, ASuffixLengthAboveTheDeclaredIsCheckedOnTheOpenFile) {
    // The two headers end in a length, low byte first: 28 00 is 40, and 58 02 is 2 * 256 + 88 =
    // 600. Even the one that agrees with the suffix is refused, as only 528 is declared. The
    // protected literal is split because a, b and c would otherwise be taken as further digits of
    // the \x1A escape.
    const LongerCase cases[] = {
        {"missing", "F.SAV[B600]", nullptr, 0, false, OpenMode::input, "92"},
        {"missing, extend", "F.SAV[N600]", nullptr, 0, false, OpenMode::extend, "92"},
        {"missing and optional", "F.SAV[B600]", nullptr, 0, true, OpenMode::input, "00"},
        {"protected binary", "F.SAV[B600]", "X\x1A" "abc", 5, false, OpenMode::input, "9I"},
        {"header of another length", "F.SAV[N600]", "n\x1A\x28\x00", 4, false, OpenMode::input, "94"},
        {"header of that length", "F.SAV[N600]", "n\x1A\x58\x02", 4, false, OpenMode::input, "94"},
        {"binary, input", "F.SAV[B600]", "abcdef", 6, false, OpenMode::input, "94"},
        {"binary, input-output", "F.SAV[B600]", "abcdef", 6, false, OpenMode::input_output, "94"},
        {"text, extend", "F.SAV[N600]", "AB\r\x1A", 4, false, OpenMode::extend, "94"},
    };
    for (const LongerCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecfileHarness h(528, c.optional);
        std::string content = c.content ? std::string(c.content, c.content_size) : std::string();
        if (c.content) TempDir::write_file("f.sav", content);
        EXPECT_EQ(h.open(c.path, c.mode), c.status);
        // An absent optional file counts as open, so it reads as empty and can be closed once. The
        // other cases were refused, which leaves the file closed.
        if (c.optional) {
            EXPECT_EQ(h.read(), "10");
            EXPECT_EQ(h.close(), "00");
        } else {
            EXPECT_EQ(h.close(), "95");
        }
        if (c.content) {
            EXPECT_EQ(TempDir::read_file("f.sav"), content);
            // Nothing stays acquired: the file opens unshared at once.
            EXPECT_EQ(h.open("F.SAV[B]", OpenMode::input_output), std::string(c.status) == "9I" ? "9I" : "00");
            // The status is not checked, because the protected file was refused again and its
            // close answers "95".
            h.close();
        } else {
            // No open in this table may create the missing file, not even the one for extend.
            EXPECT_FALSE(TempDir::exists("f.sav"));
        }
    }
}

TEST(RecfilePath, OutputCreatesTheNameInLowerCase) {
    RecfileHarness h;
    ASSERT_EQ(h.open("NEW.INF[N]", OpenMode::output), "00");
    EXPECT_EQ(h.os.calls(Service::create_file), std::vector<std::string>{"new.inf"});
    EXPECT_EQ(h.close(), "00");
    EXPECT_EQ(TempDir::names(), std::vector<std::string>{"new.inf"});
}

}  // namespace
}  // namespace veld::test
