// Text layouts N and T byte for byte: writing, extending, reading, headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recfile/recfile_harness.h"

namespace veld::test {
namespace {

using namespace std::string_literals;

// One row opens path for output, writes the records in order and closes; expected is then the
// whole file. The bracketed suffix of path carries the format letter and may add a record length,
// as in [N5].
struct WriteCase {
    const char* name;
    const char* path;
    std::vector<std::string> records;
    std::string expected;
};

// A text record goes out without its trailing blanks and is followed by CR. The LF is put in front
// of the next record, so the last line ends in CR 1Ah: an empty record and then X give CR LF X CR
// 1Ah. T works in groups of eight columns: AB and six blanks become AB and a tab when more text
// follows, but a single blank at a group's end stays. An apostrophe or quote in the record turns
// this compression off.
TEST(RecfileTextWrite, FilesAreByteExact) {
    const WriteCase cases[] = {
        {"three records, the third blank", "L.INF[N]", {"FIRST LINE", "SECOND", ""},
         "FIRST LINE\r\nSECOND\r\n\r\x1A"s},
        {"a blank first record is a lone CR", "L.INF[N]", {"", "X"}, "\r\nX\r\x1A"s},
        {"nothing written, text", "L.INF[N]", {}, "\x1A"s},
        {"nothing written, binary", "L.INF[B]", {}, ""s},
        {"binary records unframed", "L.INF[B]", {"AB", "CD"}, padded("AB", 40) + padded("CD", 40)},
        {"binary writes the length asked, not the suffix's", "L.INF[B10]", {"AB"}, padded("AB", 40)},
        {"trailing blanks go, inner ones stay", "L.INF[N]", {"  A  B   "}, "  A  B\r\x1A"s},
        {"control bytes are written as they are", "L.INF[N]", {"A\rB\tC\x1A"}, "A\rB\tC\x1A\r\x1A"s},
        {"no tab compression in N", "L.INF[N]", {"AB      CD"}, "AB      CD\r\x1A"s},
        {"suffix record length cuts the line", "L.INF[N5]", {"ABCDEFGH"}, "ABCDE\r\x1A"s},
        {"T compresses a group ending in blanks", "L.INF[T]", {"AB      CD"}, "AB\tCD\r\x1A"s},
        {"no suffix for output is T", "L.INF", {"AB      CD"}, "AB\tCD\r\x1A"s},
        {"T keeps blanks when an apostrophe is in it", "L.INF[T]", {"AB      C'D"}, "AB      C'D\r\x1A"s},
        {"T keeps blanks when a quote is in it", "L.INF[T]", {"\"B      CD"}, "\"B      CD\r\x1A"s},
        {"T: an all-blank group becomes one tab", "L.INF[T]", {"        X"}, "\tX\r\x1A"s},
        {"T: one blank at the group's end stays", "L.INF[T]", {"ABCDEFG X"}, "ABCDEFG X\r\x1A"s},
        {"T: the last group is never compressed", "L.INF[T]", {"ABCDEFGHAB      "}, "ABCDEFGHAB\r\x1A"s},
        {"T: several groups", "L.INF[T]", {"A       B       C"}, "A\tB\tC\r\x1A"s},
        {"T: a group not followed by more stays", "L.INF[T]", {"ABCDEF  "}, "ABCDEF\r\x1A"s},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecfileHarness h;
        ASSERT_EQ(h.open(c.path, OpenMode::output), "00");
        // A wrong status is noted but does not end the test, so the byte comparison below still
        // runs and shows what was written.
        for (const std::string& r : c.records) EXPECT_EQ(h.write(r), "00");
        // The close has to come before the file is read: it writes what still waits in the buffer
        // and, for text, the closing 1Ah.
        EXPECT_EQ(h.close(), "00");
        EXPECT_EQ(TempDir::read_file("l.inf"), c.expected);
    }
}

TEST(RecfileTextWrite, OutputReplacesAnExistingFile) {
    RecfileHarness h;
    // The old content has 29 bytes and the new one 5, so an open that kept the old length would
    // leave a tail behind the 1Ah.
    TempDir::write_file("l.inf", "OLD CONTENT THAT IS LONGER\r\n\x1A");
    ASSERT_EQ(h.open("L.INF[N]", OpenMode::output), "00");
    EXPECT_EQ(h.write("NEW"), "00");
    EXPECT_EQ(h.close(), "00");
    EXPECT_EQ(TempDir::read_file("l.inf"), "NEW\r\x1A"s);
}

// Reading in T has to undo the compression exactly. The records put blanks where that is delicate:
// a blank group at the start, a run across a tab stop ("1234567  8" has blanks in columns 8 and
// 9), several tabs in one line, and blanks at the end.
TEST(RecfileTextWrite, TReadsBackWhatItWrote) {
    const std::vector<std::string> records = {
        "AB      CD", "        X", "A       B       C       D", "", "1234567  8", "X       ",
        "       A        B",
    };
    RecfileHarness h;
    ASSERT_EQ(h.open("R.TXT[T]", OpenMode::output), "00");
    for (const std::string& r : records) ASSERT_EQ(h.write(r), "00");
    ASSERT_EQ(h.close(), "00");
    ASSERT_EQ(h.open("R.TXT[T]", OpenMode::input), "00");
    for (const std::string& r : records) {
        ASSERT_EQ(h.read(), "00");
        // Trailing blanks are lost in writing, so equality holds against the record padded to 40
        // bytes. The empty record comes back as 40 blanks.
        EXPECT_EQ(h.record(), padded(r, 40));
    }
    EXPECT_EQ(h.read(), "10");
}

TEST(RecfileTextWrite, LinesCrossTheBufferBoundary) {
    // 30 lines of 38 bytes with a 1 KB buffer: the disk sees whole buffers.
    RecfileHarness h;
    ASSERT_EQ(h.open("B.TXT[N]", OpenMode::output), "00");
    std::string expected;
    for (int i = 0; i < 30; ++i) {
        std::string line = std::string(36, static_cast<char>('A' + i % 26));
        ASSERT_EQ(h.write(line), "00");
        // The LF is counted with the line after it: the first line adds 37 bytes and the other 29
        // add 38 each, 1139 before the close.
        expected += (i == 0 ? "" : "\n") + line + "\r";
    }
    // Of the 1139 bytes accepted so far one full buffer has gone to disk; the other 115 wait for
    // the close.
    EXPECT_EQ(h.os.count(Service::write_file), 1);
    ASSERT_EQ(h.close(), "00");
    expected += "\x1A";
    EXPECT_EQ(TempDir::read_file("b.txt"), expected);
    std::vector<std::string> writes = h.os.calls(Service::write_file);
    // The close sends the rest and the 1Ah in one write: 1140 - 1024 = 116 bytes.
    EXPECT_EQ(writes, (std::vector<std::string>{"1024", std::to_string(expected.size() - 1024)}));
}

TEST(RecfileTextWrite, BufferSizeChangesNoByte) {
    std::string reference;
    // The number after the colon is the buffer size. The first path gives none, and its file is
    // the reference for the sizes 1, 63 and 2000.
    for (const char* path : {"S.TXT[T]", "S.TXT[T:1]", "S.TXT[T:63]", "S.TXT[T:2000]"}) {
        SCOPED_TRACE(path);
        RecfileHarness h;
        ASSERT_EQ(h.open(path, OpenMode::output), "00");
        // The changing length moves the two blanks through the tab groups. After 6 letters they
        // fill columns 7 and 8 and become a tab; after 7 they lie on both sides of the stop and
        // stay.
        for (int i = 0; i < 200; ++i) ASSERT_EQ(h.write(std::string(i % 40, 'x') + "  y"), "00");
        ASSERT_EQ(h.close(), "00");
        std::string bytes = TempDir::read_file("s.txt");
        // A text file holds at least its 1Ah, so an empty reference can mean just one thing, the
        // first pass.
        if (reference.empty()) reference = bytes;
        EXPECT_EQ(bytes, reference);
    }
}

struct ExtendCase {
    const char* name;
    std::string before;
    std::vector<std::string> records;
    std::string after;
};

// Extending looks at the end of the data, leaving out a final 1Ah. After a bare CR the missing LF
// is supplied, so AB CR 1Ah becomes AB CR LF CD. After CR LF or CR FF a full CR LF is added, which
// makes an empty line. With no terminator the new record continues the old line. If nothing is
// written, the file changes only by gaining a 1Ah it did not have.
TEST(RecfileTextExtend, EndOfTheFileDecidesTheFirstLine) {
    // The s suffix keeps the 00 byte of a header inside the string. The literals are split after
    // \x00 because C, D, A and B are hex digits and would be taken into the escape.
    const ExtendCase cases[] = {
        {"written by this layer: over the 1Ah", "AB\r\x1A"s, {"CD"}, "AB\r\nCD\r\x1A"s},
        {"ends in CR LF: an empty line first", "AB\r\n"s, {"CD"}, "AB\r\n\r\nCD\r\x1A"s},
        {"ends in CR LF 1Ah", "AB\r\n\x1A"s, {"CD"}, "AB\r\n\r\nCD\r\x1A"s},
        {"ends in CR FF", "AB\r\f"s, {"CD"}, "AB\r\f\r\nCD\r\x1A"s},
        {"ends in CR", "AB\r"s, {"CD"}, "AB\r\nCD\r\x1A"s},
        {"no terminator: the line goes on", "AB"s, {"CD"}, "ABCD\r\x1A"s},
        {"no terminator before the 1Ah", "AB\x1A"s, {"CD"}, "ABCD\r\x1A"s},
        {"empty file", ""s, {"CD"}, "CD\r\x1A"s},
        {"only a 1Ah", "\x1A"s, {"CD", "EF"}, "CD\r\nEF\r\x1A"s},
        {"nothing written over CR 1Ah: unchanged", "AB\r\x1A"s, {}, "AB\r\x1A"s},
        {"nothing written over CR LF 1Ah: unchanged", "AB\r\n\x1A"s, {}, "AB\r\n\x1A"s},
        {"nothing written over 1Ah: unchanged", "\x1A"s, {}, "\x1A"s},
        {"nothing written, no 1Ah: gains one", "AB\r\n"s, {}, "AB\r\n\x1A"s},
        {"nothing written, no terminator: gains 1Ah", "AB"s, {}, "AB\x1A"s},
        {"nothing written, empty: gains 1Ah", ""s, {}, "\x1A"s},
        {"a header stays out of the examination", "n\x1A\x28\x00"s, {"CD"}, "n\x1A\x28\x00" "CD\r\x1A"s},
        {"after a header", "n\x1A\x28\x00" "AB\r\x1A"s, {"CD"}, "n\x1A\x28\x00" "AB\r\nCD\r\x1A"s},
    };
    for (const ExtendCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecfileHarness h;
        TempDir::write_file("l.inf", c.before);
        ASSERT_EQ(h.open("L.INF[N]", OpenMode::extend), "00");
        for (const std::string& r : c.records) EXPECT_EQ(h.write(r), "00");
        EXPECT_EQ(h.close(), "00");
        EXPECT_EQ(TempDir::read_file("l.inf"), c.after);
    }
}

TEST(RecfileTextExtend, BinaryAppendsAfterTheLastByte) {
    // A record length of 4 makes the write exactly ABCD; a longer one would add padding to the
    // expected bytes.
    RecfileHarness h(4);
    TempDir::write_file("b.dat", "xyz");
    ASSERT_EQ(h.open("B.DAT[B]", OpenMode::extend), "00");
    EXPECT_EQ(h.write("ABCD"), "00");
    EXPECT_EQ(h.close(), "00");
    EXPECT_EQ(TempDir::read_file("b.dat"), "xyzABCD");
}

// Neither mode creates a file. An existing empty file is another matter: extending it succeeds.
TEST(RecfileTextExtend, AMissingFileIsNotFound) {
    RecfileHarness h;
    EXPECT_EQ(h.open("NONE.INF[N]", OpenMode::extend), "92");
    EXPECT_EQ(h.open("NONE.INF[N]", OpenMode::input_output), "92");
    EXPECT_FALSE(TempDir::exists("none.inf"));
}

struct ReadCase {
    const char* name;
    const char* path;
    std::string content;
    // The size of the program's record area. A length in the suffix may be shorter: [N3] with 10
    // here cuts ABCDE to ABC and pads it to 10.
    std::size_t record_length;
    std::vector<std::string> lines;  // then "10", and "10" again
};

// CR ends a line and takes a directly following LF or FF with it, so A CR CR LF B gives A, an
// empty line and B. A 1Ah is not consumed: the next read meets it again and reports the end,
// whatever bytes follow it. A tab that would pass the record length is cut there, which is why
// [T6] turns AB, tab, C into AB and four blanks and drops the C.
TEST(RecfileTextRead, LinesAreTakenAsFramed) {
    const ReadCase cases[] = {
        {"CR LF between lines, CR 1Ah at the end", "T.TXT[N]", "AB\r\nCD\r\x1A"s, 40, {"AB", "CD"}},
        {"CR FF ends a line and both are consumed", "T.TXT[N]", "AB\r\fCD\r\x1A"s, 40, {"AB", "CD"}},
        {"CR then anything else: only the CR goes", "T.TXT[N]", "AB\rCD\r"s, 40, {"AB", "CD"}},
        {"a lone LF is data", "T.TXT[N]", "A\nB\r\nC\r\x1A"s, 40, {"A\nB", "C"}},
        {"a lone FF is data", "T.TXT[N]", "A\fB\r"s, 40, {"A\fB"}},
        {"CR CR LF: an empty line after the first", "T.TXT[N]", "A\r\r\nB"s, 40, {"A", "", "B"}},
        {"the physical end counts as 1Ah", "T.TXT[N]", "AB\r\nCD"s, 40, {"AB", "CD"}},
        {"a 1Ah ends the line and stays", "T.TXT[N]", "AB\x1A" "CD\r"s, 40, {"AB"}},
        {"a 1Ah first", "T.TXT[N]", "\x1A" "AB\r"s, 40, {}},
        {"an empty file", "T.TXT[N]", ""s, 40, {}},
        {"empty lines are blank records", "T.TXT[N]", "\r\n\r\n\x1A"s, 40, {"", ""}},
        {"an over-long line is cut, its rest skipped", "T.TXT[N]",
         std::string(45, 'a') + "\r\nB\r\x1A", 40, {std::string(40, 'a'), "B"}},
        {"a suffix length cuts earlier, the record is padded", "T.TXT[N3]", "ABCDE\r\nF\r"s, 10, {"ABC", "F"}},
        {"control bytes other than CR and 1Ah are data", "T.TXT[N]", "A\x01\x00\tB\r"s, 40, {"A\x01\x00\tB"s}},
        {"T expands a tab to the next stop of 8", "T.TXT[T]", "AB\tC\r\x1A"s, 40, {"AB      C"}},
        {"T: a tab on a stop goes to the next one", "T.TXT[T]", "ABCDEFGH\tC\r"s, 40, {"ABCDEFGH        C"}},
        {"T: tabs stop at the record's end", "T.TXT[T6]", "AB\tC\r"s, 10, {"AB    "}},
        {"no suffix and no header reads as T", "T.TXT", "A\tB\r"s, 40, {"A       B"}},
        {"N keeps tabs", "T.TXT[N]", "A\tB\r"s, 40, {"A\tB"}},
        {"a header of N", "T.TXT[N]", "n\x1A\x28\x00" "A\tB\r"s, 40, {"A\tB"}},
        {"a header decides the format without a letter", "T.TXT", "n\x1A\x28\x00" "A\tB\r"s, 40, {"A\tB"}},
        {"a header of T without a letter", "T.TXT[:4]", "t\x1A\x28\x00" "A\tB\r"s, 40, {"A       B"}},
        {"an upper-case header may be read", "T.TXT[N]", "N\x1A\x28\x00" "AB\r"s, 40, {"AB"}},
        {"fewer than four bytes is no header", "T.TXT[N]", "X\x1A" "Y"s, 40, {"X"}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecfileHarness h(c.record_length);
        TempDir::write_file("t.txt", c.content);
        ASSERT_EQ(h.open(c.path, OpenMode::input), "00");
        for (const std::string& line : c.lines) {
            EXPECT_EQ(h.read(), "00");
            EXPECT_EQ(h.record(), padded(line, c.record_length));
        }
        EXPECT_EQ(h.read(), "10");
        // The end is a lasting state: a further read neither fails differently nor moves on to
        // data behind the 1Ah.
        EXPECT_EQ(h.read(), "10");
        EXPECT_EQ(h.close(), "00");
    }
}

TEST(RecfileTextRead, LongFilesReadAcrossBuffers) {
    // Lines straddle every kind of buffer edge, CR LF pairs among them.
    std::string content;
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) {
        lines.push_back(std::string(static_cast<std::size_t>(i % 41), static_cast<char>('a' + i % 26)));
        // Lengths from 0 to 40 and two kinds of terminator shift the lines against the buffer
        // edges over about 6 KB. A CR that is last in a buffer needs a look at the next one: an LF
        // there must be consumed, a letter must be kept.
        content += lines.back() + (i % 3 == 0 ? "\r" : "\r\n");
    }
    content += "\x1A";
    RecfileHarness h;
    TempDir::write_file("t.txt", content);
    ASSERT_EQ(h.open("T.TXT[N]", OpenMode::input), "00");
    for (const std::string& line : lines) {
        ASSERT_EQ(h.read(), "00");
        ASSERT_EQ(h.record(), padded(line, 40));
    }
    EXPECT_EQ(h.read(), "10");
}

struct HeaderCase {
    const char* name;
    const char* path;
    std::string content;
    OpenMode mode;
    const char* status;
};

// A text header has four bytes: the format letter, 1Ah and the record length, low byte first, so
// 28h 00h is 40 and 14h 00h is 20. N or-ed with 60h is n (4Eh to 6Eh), so an upper-case header
// matches, but it allows input only. For binary, an upper-case letter and 1Ah at the start refuse
// input as well.
TEST(RecfileHeader, HeadersAreCheckedAtOpen) {
    const HeaderCase cases[] = {
        {"header of another letter than the suffix", "H.TXT[T]", "n\x1A\x28\x00"s, OpenMode::input, "94"},
        {"header record length differs", "H.TXT[N]", "n\x1A\x29\x00"s, OpenMode::input, "94"},
        {"header record length equals the suffix's", "H.TXT[N20]", "n\x1A\x14\x00"s, OpenMode::input, "00"},
        {"header of a format without a layout", "H.TXT", "d\x1A\x28\x00"s, OpenMode::input, "94"},
        {"header letter matched after or-ing 60h", "H.TXT[N]", "N\x1A\x28\x00"s, OpenMode::input, "00"},
        {"upper-case header, input-output", "H.TXT[N]", "N\x1A\x28\x00"s, OpenMode::input_output, "9I"},
        {"upper-case header, extend", "H.TXT[N]", "N\x1A\x28\x00"s, OpenMode::extend, "9I"},
        {"lower-case header, extend", "H.TXT[N]", "n\x1A\x28\x00"s, OpenMode::extend, "00"},
        {"lower-case header, input-output", "H.TXT[N]", "n\x1A\x28\x00"s, OpenMode::input_output, "00"},
        {"binary protected, input", "H.TXT[B]", "X\x1A" "abc"s, OpenMode::input, "9I"},
        {"binary protected, input-output", "H.TXT[B]", "X\x1A"s, OpenMode::input_output, "9I"},
        {"binary protected, extend", "H.TXT[B]", "Z\x1A"s, OpenMode::extend, "9I"},
        {"binary with a lower-case letter first", "H.TXT[B]", "x\x1A"s, OpenMode::input, "00"},
        {"binary of one byte", "H.TXT[B]", "X"s, OpenMode::input, "00"},
        {"protected, output", "H.TXT[N]", "A\x1A" "data"s, OpenMode::output, "9I"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecfileHarness h;
        TempDir::write_file("h.txt", c.content);
        EXPECT_EQ(h.open(c.path, c.mode), c.status);
        // A refused open leaves nothing to close, and closing then reports 95.
        std::string closing = std::string(c.status) == "00" ? "00" : "95";
        EXPECT_EQ(h.close(), closing);
        // Successful extend and input-output opens are left out because a close may change the
        // file even when nothing was written, for example by adding a 1Ah.
        if (std::string(c.status) != "00" || c.mode == OpenMode::input) {
            EXPECT_EQ(TempDir::read_file("h.txt"), c.content);
        }
        // A refused open leaves no handle behind: the file opens exclusively again.
        EXPECT_NE(h.open("H.TXT[B]", OpenMode::input_output), "97");
        // The status is not checked: a file with a protected start is refused by the open above
        // too, and then there is nothing to close.
        h.close();
    }
}

}  // namespace
}  // namespace veld::test
