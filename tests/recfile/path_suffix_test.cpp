// The path syntax and the format suffix: what is refused, what reaches the
// platform, which buffer is taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recfile/recfile_harness.h"

namespace veld::test {
namespace {

struct SuffixCase {
    const char* path;
    const char* status;
    const char* opened;  // the open_file call, or "" when the platform is not asked
    const char* allocated;  // the allocate call, or "" when none
};

TEST(RecfilePath, SuffixTable) {
    const SuffixCase cases[] = {
        {"F.SAV[B]", "00", "f.sav read", ""},
        {"F.SAV[B528]", "00", "f.sav read", ""},
        {"F.SAV[B600]", "94", "", ""},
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
    EXPECT_EQ(h.os.calls(Service::read_file).back(), "528");
}

TEST(RecfilePath, OutputCreatesTheNameInLowerCase) {
    RecfileHarness h;
    ASSERT_EQ(h.open("NEW.INF[N]", OpenMode::output), "00");
    EXPECT_EQ(h.os.calls(Service::create_file), std::vector<std::string>{"new.inf"});
    EXPECT_EQ(h.close(), "00");
    EXPECT_TRUE(TempDir::exists("new.inf"));
    EXPECT_FALSE(TempDir::exists("NEW.INF"));
    EXPECT_FALSE(TempDir::exists("new.inf[N]"));
}

}  // namespace
}  // namespace veld::test
