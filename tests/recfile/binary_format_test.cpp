// Format B: one platform transfer per record, short last records, rewrite,
// input-output appends, the end of the run, offsets beyond 4 GiB.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/linkage.h"
#include "tests/recfile/recfile_harness.h"

namespace veld::test {
namespace {

using namespace std::string_literals;

// Joins one run of equal characters for each fill: 'a' and 'b' with length 4 give "aaaabbbb". A
// record read from the wrong offset then shows as a mixture of letters.
std::string records(std::initializer_list<char> fills, std::size_t length) {
    std::string s;
    for (char c : fills) s += std::string(length, c);
    return s;
}

TEST(RecfileBinary, OneReadOfTheRecordLengthPerRecord) {
    RecfileHarness h(528);
    TempDir::write_file("s.sav", records({'a', 'b', 'c'}, 528) + std::string(100, 'd'));
    ASSERT_EQ(h.open("S.SAV[B]", OpenMode::input), "00");
    // Whatever the open did is dropped from the log, so the check below sees the reads alone.
    h.os.clear_log();
    for (char c : {'a', 'b', 'c'}) {
        ASSERT_EQ(h.read(), "00");
        EXPECT_EQ(h.record(), std::string(528, c));
    }
    ASSERT_EQ(h.read(), "00");  // the short last record, padded with blanks
    EXPECT_EQ(h.record(), std::string(100, 'd') + std::string(428, ' '));
    EXPECT_EQ(h.read(), "10");
    // The end is not remembered: this read asks the file again. Three full records, the short one
    // and two reads at the end make the six entries expected in the log.
    EXPECT_EQ(h.read(), "10");
    // Reads only: no seek, no allocation, each exactly one record long.
    EXPECT_EQ(h.os.log, std::vector<std::string>(6, "read_file 528"));
    EXPECT_EQ(h.close(), "00");
}

TEST(RecfileBinary, NoBufferUnlessTheSuffixAsks) {
    {
        RecfileHarness h(528);
        TempDir::write_file("s.sav", records({'a'}, 528));
        ASSERT_EQ(h.open("S.SAV[B]", OpenMode::input), "00");
        EXPECT_EQ(h.os.count(Service::allocate), 0);
    }
    RecfileHarness h(528);
    // The 2113 bytes fill two buffers of 1024 and leave 65. The fourth read finds nothing more
    // behind the "e" and so settles that the last record is short, and the fifth belongs to the
    // read that returns "10". The second record runs from 528 to 1056, across the edge of a
    // buffer.
    std::string content = records({'a', 'b', 'c', 'd'}, 528) + "e";
    TempDir::write_file("s.sav", content);
    ASSERT_EQ(h.open("S.SAV[B:1]", OpenMode::input), "00");
    EXPECT_EQ(h.os.calls(Service::allocate), std::vector<std::string>{"1024"});
    for (char c : {'a', 'b', 'c', 'd'}) {
        ASSERT_EQ(h.read(), "00");
        EXPECT_EQ(h.record(), std::string(528, c));
    }
    ASSERT_EQ(h.read(), "00");
    EXPECT_EQ(h.record(), padded("e", 528));
    EXPECT_EQ(h.read(), "10");
    // Whole buffers only; each read at the end looks again.
    EXPECT_EQ(h.os.calls(Service::read_file), std::vector<std::string>(5, "1024"));
}

TEST(RecfileBinary, AnEmptyFileIsAtItsEnd) {
    RecfileHarness h(528);
    TempDir::write_file("e.sav", "");
    // An empty file opens without complaint, and its end shows at the first read.
    ASSERT_EQ(h.open("E.SAV[B]", OpenMode::input), "00");
    EXPECT_EQ(h.read(), "10");
    EXPECT_EQ(h.read(), "10");
    EXPECT_EQ(h.close(), "00");
}

TEST(RecfileBinary, ASuffixRecordLengthReadsShorterRecords) {
    // The program's record holds 8 bytes but the suffix takes 4 at a time from the file, so each
    // record is padded with blanks to 8. The last two bytes, "ij", still count as a record.
    RecfileHarness h(8);
    TempDir::write_file("s.dat", "abcdefghij");
    ASSERT_EQ(h.open("S.DAT[B4]", OpenMode::input), "00");
    for (const char* r : {"abcd    ", "efgh    ", "ij      "}) {
        ASSERT_EQ(h.read(), "00");
        EXPECT_EQ(h.record(), r);
    }
    EXPECT_EQ(h.read(), "10");
}

// A read into the caller's area gives the records a read into the record buffer gives, whatever
// the record length, the buffer and the format; the area changes only on "00". A failed read
// in the middle consumes nothing.
TEST(RecfileBinary, AReadIntoAnAreaDeliversTheRecordThereOnly) {
    struct Case {
        const char* path;
        std::size_t length;  // declared
        std::size_t format;  // format record length
        std::size_t size;    // bytes of the file
    };
    const Case cases[] = {
        {"S.SAV[B]", 528, 528, 528 * 700 + 100},  // past the platform's buffer, a short last record
        {"S.SAV[B]", 528, 528, 528 * 3},
        {"S.SAV[B]", 40, 40, 40 * 10 + 1},        // shorter than a piece of the copy
        {"S.SAV[B]", 64, 64, 64 * 5},
        {"S.SAV[B]", 65, 65, 65 * 5 + 64},         // the last piece overlaps
        {"S.SAV[B]", 1000, 1000, 1000 * 300},
        {"S.SAV[B:1]", 528, 528, 528 * 5 + 7},    // the file's own window, records across it
        {"S.SAV[B100]", 528, 100, 100 * 12 + 3},  // records shorter than declared
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " length " + std::to_string(c.length));
        RecfileHarness h(c.length);
        std::string content;
        for (std::size_t i = 0; i < c.size; ++i) content += static_cast<char>('!' + (i * 7 + i / 13) % 90);
        TempDir::write_file("s.sav", content);
        ASSERT_EQ(h.open(c.path, OpenMode::input), "00");
        std::string area(c.length, '#');
        std::size_t at = 0;
        int reads = 0;
        while (at < c.size) {
            if (++reads == 2) {  // the second record needs a platform read in every case
                h.os.fail(Service::read_file, 1, dos::kReadFault);
                h.files.read_next(h.file, area.data());
                EXPECT_EQ(h.status(), "97");
                EXPECT_EQ(area, padded(content.substr(at - c.format, c.format), c.length));
            }
            h.files.read_next(h.file, area.data());
            ASSERT_EQ(h.status(), "00") << "at " << at;
            ASSERT_EQ(area, padded(content.substr(at, c.format), c.length)) << "at " << at;
            at += c.format;
        }
        h.files.read_next(h.file, area.data());
        EXPECT_EQ(h.status(), "10");
        EXPECT_EQ(area, padded(content.substr(at - c.format, c.format), c.length));
        EXPECT_EQ(h.rewrite(std::string(c.length, 'x')), "95");  // not open for input-output
    }
}

TEST(RecfileRewrite, ReplacesTheRecordJustRead) {
    // Both forms must give the same result. With a buffer the file has been read past the record,
    // so the rewrite has to go back to where the record began, and the next read must still return
    // "cccc".
    for (const char* path : {"U.DAT[B]", "U.DAT[B:1]"}) {
        SCOPED_TRACE(path);
        RecfileHarness h(4);
        TempDir::write_file("u.dat", "aaaabbbbcccc");
        ASSERT_EQ(h.open(path, OpenMode::input_output), "00");
        ASSERT_EQ(h.read(), "00");
        ASSERT_EQ(h.read(), "00");
        EXPECT_EQ(h.rewrite("BBBB"), "00");
        EXPECT_EQ(h.rewrite("XXXX"), "95");  // a second rewrite needs a read first
        ASSERT_EQ(h.read(), "00");
        EXPECT_EQ(h.record(), "cccc");
        EXPECT_EQ(h.rewrite("CCCC"), "00");
        EXPECT_EQ(h.read(), "10");
        EXPECT_EQ(h.close(), "00");
        EXPECT_EQ(TempDir::read_file("u.dat"), "aaaaBBBBCCCC");
    }
}

// The record "b" starts at offset 4, and its rewrite lengthens the file from 5 bytes to 8. Reading
// goes on at 8, behind the full record, so the three bytes just added do not come back as new
// data.
TEST(RecfileRewrite, AShortLastRecordIsNotReadAgain) {
    RecfileHarness h(4);
    TempDir::write_file("u.dat", "aaaab");
    ASSERT_EQ(h.open("U.DAT[B]", OpenMode::input_output), "00");
    ASSERT_EQ(h.read(), "00");
    ASSERT_EQ(h.read(), "00");
    EXPECT_EQ(h.record(), "b   ");
    EXPECT_EQ(h.rewrite("BBBB"), "00");
    EXPECT_EQ(h.read(), "10");
    EXPECT_EQ(h.close(), "00");
    EXPECT_EQ(TempDir::read_file("u.dat"), "aaaaBBBB");
}

// A suffix record length below the declared one: the rewrite of the declared
// length runs over into the next record, and reading goes on behind the
// record that was rewritten, as long as the format says.
TEST(RecfileRewrite, ReadingGoesOnBehindTheRecordOfTheFormatLength) {
    struct Case {
        const char* path;
        const char* before;
        int reads;
        const char* after;
        std::vector<std::string> next;  // the records then read, before "10"
    };
    // In the first rows the record last read is "cd" at offset 2. The rewrite covers offsets 2 to
    // 5, and reading goes on at 2 + 2 = 4, in the middle of the new bytes, with "YZ". In the
    // "abcde" rows the short "e" at offset 4 becomes WXYZ, and reading goes on at 6.
    const Case cases[] = {
        {"U.DAT[B2]", "abcdefgh", 2, "abWXYZgh", {"YZ  ", "gh  "}},
        {"U.DAT[B2:1]", "abcdefgh", 2, "abWXYZgh", {"YZ  ", "gh  "}},
        {"U.DAT[B2]", "abcde", 3, "abcdWXYZ", {"YZ  "}},
        {"U.DAT[B2:1]", "abcde", 3, "abcdWXYZ", {"YZ  "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.before);
        RecfileHarness h(4);
        TempDir::write_file("u.dat", c.before);
        ASSERT_EQ(h.open(c.path, OpenMode::input_output), "00");
        for (int i = 0; i < c.reads; ++i) ASSERT_EQ(h.read(), "00");
        EXPECT_EQ(h.rewrite("WXYZ"), "00");
        for (const std::string& r : c.next) {
            EXPECT_EQ(h.read(), "00");
            EXPECT_EQ(h.record(), r);
        }
        EXPECT_EQ(h.read(), "10");
        EXPECT_EQ(h.close(), "00");
        EXPECT_EQ(TempDir::read_file("u.dat"), c.after);
    }
}

TEST(RecfileRewrite, TextFilesCannotBeRewritten) {
    RecfileHarness h;
    TempDir::write_file("t.txt", "AB\r\nCD\r\x1A");
    ASSERT_EQ(h.open("T.TXT[N]", OpenMode::input_output), "00");
    ASSERT_EQ(h.read(), "00");
    EXPECT_EQ(h.rewrite("XY"), "94");
    // The refused rewrite has used up the read before it, so the second attempt fails for want of
    // a read and not because the file is text.
    EXPECT_EQ(h.rewrite("XY"), "95");
    EXPECT_EQ(h.close(), "00");
    EXPECT_EQ(TempDir::read_file("t.txt"), "AB\r\nCD\r\x1A"s);
}

TEST(RecfileRewrite, AnotherLengthEndsTheRun) {
    RecfileHarness h(4);
    // A second file of the same set, sharing the record buffer with the harness file. It has to be
    // written before the read of u.dat puts other bytes into that buffer.
    RecordFile listing(h.files, h.buffer, false);
    TempDir::write_file("u.dat", "aaaabbbb");
    listing.path_field.assign("L.INF[N]");
    h.files.open(listing, OpenMode::output);
    std::fill(h.buffer.begin(), h.buffer.end(), 'z');
    h.files.write(listing, 4);
    ASSERT_EQ(h.open("U.DAT[B]", OpenMode::input_output), "00");
    ASSERT_EQ(h.read(), "00");
    // Both lengths differ from the record length of 4, one below and one above. By the second pass
    // the end of the run has closed u.dat, and the wrong length must still end the run instead of
    // giving a file status.
    for (std::uint16_t length : {3, 5}) {
        SCOPED_TRACE(length);
        h.os.set_end_of_run(&h.files);
        try {
            h.files.rewrite(h.file, length);
            FAIL() << "the run went on";
        } catch (const ProcessEnded& ended) {
            EXPECT_EQ(ended.status, 99);
        }
        EXPECT_NE(h.os.err.find("rewrite of " + std::to_string(length) + " bytes"), std::string::npos) << h.os.err;
        // The end of the run closed every file: the listing has its 1Ah.
        EXPECT_EQ(TempDir::read_file("l.inf"), "zzzz\r\x1A"s);
        EXPECT_EQ(TempDir::read_file("u.dat"), "aaaabbbb");
        // Cleared so that the message checked in the next pass is one written by that pass.
        h.os.err.clear();
    }
}

TEST(RecfileInputOutput, WritesAppendAndReadingGoesOn) {
    RecfileHarness h(4);
    TempDir::write_file("u.dat", "aaaabbbb");
    ASSERT_EQ(h.open("U.DAT[B]", OpenMode::input_output), "00");
    ASSERT_EQ(h.read(), "00");
    // The new record goes to the end of the file at offset 8, while the reading position stays at
    // 4. The next read therefore returns "bbbb", and the added record follows in its turn.
    EXPECT_EQ(h.write("NEW1"), "00");
    EXPECT_EQ(h.rewrite("AAAA"), "95");  // the write came between
    ASSERT_EQ(h.read(), "00");
    EXPECT_EQ(h.record(), "bbbb");
    ASSERT_EQ(h.read(), "00");
    EXPECT_EQ(h.record(), "NEW1");
    EXPECT_EQ(h.read(), "10");
    EXPECT_EQ(h.close(), "00");
    EXPECT_EQ(TempDir::read_file("u.dat"), "aaaabbbbNEW1");
}

TEST(RecfileInputOutput, TextWritesAddWhatExtendWould) {
    RecfileHarness h;
    TempDir::write_file("t.txt", "A\r\nB\r\x1A");
    ASSERT_EQ(h.open("T.TXT[N]", OpenMode::input_output), "00");
    ASSERT_EQ(h.read(), "00");
    // The new line starts where the 1Ah stood: an LF completes the CR before it, then come the
    // text, a CR and a new 1Ah. The next write does the same to that 1Ah, so one end mark is left
    // however many lines are added.
    EXPECT_EQ(h.write("C"), "00");
#ifndef _WIN32
    // On disk at once (Windows shares a file open for writing with nobody, this test included).
    EXPECT_EQ(TempDir::read_file("t.txt"), "A\r\nB\r\nC\r\x1A"s);
#endif
    EXPECT_EQ(h.write("D"), "00");
    for (const char* line : {"B", "C", "D"}) {
        ASSERT_EQ(h.read(), "00");
        EXPECT_EQ(h.record(), padded(line, 40));
    }
    EXPECT_EQ(h.read(), "10");
    EXPECT_EQ(h.close(), "00");
    EXPECT_EQ(TempDir::read_file("t.txt"), "A\r\nB\r\nC\r\nD\r\x1A"s);
}

// A reader that stood at the end when a line was added reads on as a fresh
// read of the file would: the LF that now follows its last CR is no data.
TEST(RecfileInputOutput, AReaderAtTheEndReadsTheAddedLine) {
    struct Case {
        std::string before;
        std::vector<std::string> next;  // read after writing "C", before "10"
        std::string after;
    };
    // In the first two rows the last line ends in a bare CR, and the LF written next only
    // completes it. In the next two the LF is already there, so the added CR LF makes an empty
    // line, which the reader must return before "C". The last row shows that a 1Ah near the start
    // stays in place. Its literal is split so that the A is not drawn into the hex escape, and the
    // s suffix keeps the null byte.
    const Case cases[] = {
        {"A\r\x1A"s, {"C"}, "A\r\nC\r\x1A"s},
        {"A\r"s, {"C"}, "A\r\nC\r\x1A"s},
        {"A\r\n\x1A"s, {"", "C"}, "A\r\n\r\nC\r\x1A"s},
        {"A\r\n"s, {"", "C"}, "A\r\n\r\nC\r\x1A"s},
        {"n\x1A\x28\x00" "A\r"s, {"C"}, "n\x1A\x28\x00" "A\r\nC\r\x1A"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        RecfileHarness h;
        TempDir::write_file("t.txt", c.before);
        ASSERT_EQ(h.open("T.TXT[N]", OpenMode::input_output), "00");
        ASSERT_EQ(h.read(), "00");
        // The reader has to have met the end before the write, so that whatever it noted about the
        // end is put to the test.
        ASSERT_EQ(h.read(), "10");
        EXPECT_EQ(h.write("C"), "00");
        for (const std::string& line : c.next) {
            EXPECT_EQ(h.read(), "00");
            EXPECT_EQ(h.record(), padded(line, 40));
        }
        EXPECT_EQ(h.read(), "10");
        EXPECT_EQ(h.close(), "00");
        EXPECT_EQ(TempDir::read_file("t.txt"), c.after);
    }
}

TEST(RecfileEndOfRun, EveryOpenFileIsClosed) {
    RecfileHarness h;
    // This ties the files to the end of the process, which the test platform turns into an
    // exception. The test can then look at the closed file, where the CR and 1Ah have been added.
    h.os.set_end_of_run(&h.files);
    ASSERT_EQ(h.open("L.INF[N]", OpenMode::output), "00");
    ASSERT_EQ(h.write("LAST"), "00");
    try {
        h.os.end_process(0);
    } catch (const ProcessEnded& ended) {
        EXPECT_EQ(ended.status, 0);
    }
    EXPECT_EQ(TempDir::read_file("l.inf"), "LAST\r\x1A"s);
    EXPECT_EQ(h.close(), "95");  // already closed by the end of the run
}

TEST(RecfileEndOfRun, AFatalErrorClosesTheFilesOfItsOwnRun) {
    RecfileHarness h;
    h.os.set_end_of_run(&h.files);
    ASSERT_EQ(h.open("L.INF[N]", OpenMode::output), "00");
    ASSERT_EQ(h.write("LAST"), "00");
    // It is created after the harness's own platform, so an error sent to whichever platform came
    // last would land here. The empty err at the end shows that it did not.
    TestPlatform other;  // a second platform alive in the same process
    ActiveFlag flag;
    CallGuard outer{h.os, flag, "ERRLOG"};
    try {
        // The outer guard still holds the flag, so entering the same module again is fatal and the
        // line below is not reached.
        CallGuard inner{h.os, flag, "ERRLOG"};
        FAIL() << "the run went on";
    } catch (const ProcessEnded& ended) {
        EXPECT_EQ(ended.status, 99);
    }
    EXPECT_EQ(h.os.err, "veld: fatal error: module ERRLOG entered while still active\n");
    EXPECT_EQ(TempDir::read_file("l.inf"), "LAST\r\x1A"s);
    EXPECT_TRUE(other.err.empty());
}

TEST(RecfileEndOfRun, AFileLeftOpenIsClosedWhenItGoes) {
    TempDir dir;
    {
        TestPlatform os;
        RecordFiles files{os};
        std::vector<char> buffer(40, ' ');
        // The file uses both the set and the buffer, so it is declared after them and destroyed
        // before them.
        RecordFile file(files, buffer, false);
        file.path_field.assign("L.INF[T]");
        files.open(file, OpenMode::output);
        files.write(file, 40);
        files.close_all();
        EXPECT_EQ(file.file_status, "00");
        // Opened again and left open on purpose, so that leaving the block has to close it.
        // Nothing is written, and the contents stay those of the first open: 40 blanks in [T]
        // form, which leave an empty line.
        files.open(file, OpenMode::extend);
        EXPECT_EQ(file.file_status, "00");
    }
    EXPECT_EQ(TempDir::read_file("l.inf"), "\r\x1A"s);
}

// A sparse file of records of nearly 64 KB, the last ones beyond 4 GiB.
TEST(RecfileLargeFile, OffsetsBeyondFourGibibytes) {
    constexpr std::size_t kLength = 65520;
    constexpr std::int64_t kFourGib = std::int64_t{1} << 32;
    RecfileHarness h(kLength);
    // The division gives 65552. That record starts at 4294967040, which is 256 bytes below 4 GiB,
    // and so runs across the limit.
    const std::int64_t straddling = kFourGib / kLength;  // the record across 4 GiB
    const std::int64_t records = straddling + 3;
    const std::int64_t size = records * kLength + 100;
    TempDir::write_file("big.dat", "");
    // This lengthens the file without the test having to write 4 GiB itself. Only the records from
    // the limit on are then given contents to check.
    std::filesystem::resize_file("big.dat", static_cast<std::uintmax_t>(size));
    auto put = [&](std::int64_t offset, const std::string& bytes) { TempDir::write_at("big.dat", offset, bytes); };
    auto get = [&](std::int64_t offset, std::size_t n) { return TempDir::read_at("big.dat", offset, n); };
    for (std::int64_t r = straddling; r < records; ++r)
        put(r * kLength, std::string(kLength, static_cast<char>('A' + (r - straddling))));
    put(records * kLength, std::string(100, 'Z'));

    ASSERT_EQ(h.open("BIG.DAT[B]", OpenMode::input_output), "00");
    std::int64_t read = 0;
    for (; read < straddling; ++read) ASSERT_EQ(h.read(), "00");
    for (std::int64_t r = straddling; r < records; ++r) {
        ASSERT_EQ(h.read(), "00");
        ASSERT_EQ(h.record(), std::string(kLength, static_cast<char>('A' + (r - straddling))));
        // This rewrite goes to a record that lies wholly beyond 4 GiB. The next pass of the loop
        // then shows that reading finds its way back to the record behind it.
        if (r == straddling + 1) {
            ASSERT_EQ(h.rewrite(std::string(kLength, 'r')), "00");
        }
    }
    ASSERT_EQ(h.read(), "00");
    EXPECT_EQ(h.record(), std::string(100, 'Z') + std::string(kLength - 100, ' '));
    EXPECT_EQ(h.read(), "10");
    // The record goes directly behind the 100 bytes of the short one, at offset size, and not at
    // the next multiple of the record length. It takes a full record length, which is why the
    // extend below starts at size + kLength.
    EXPECT_EQ(h.write("appended"), "00");
    EXPECT_EQ(h.close(), "00");
    EXPECT_EQ(get((straddling + 1) * kLength, kLength), std::string(kLength, 'r'));
    EXPECT_EQ(get((straddling + 2) * kLength, 4), "CCCC");
    EXPECT_EQ(get(size, 8), "appended");

    // Extend positions past 4 GiB too.
    ASSERT_EQ(h.open("BIG.DAT[B]", OpenMode::extend), "00");
    EXPECT_EQ(h.write("again"), "00");
    EXPECT_EQ(h.close(), "00");
    EXPECT_EQ(get(size + kLength, 5), "again");
}

TEST(RecfileLargeFile, TextExtendExaminesAnEndBeyondFourGibibytes) {
    RecfileHarness h;
    const std::int64_t size = (std::int64_t{1} << 32) + 10;
    TempDir::write_file("big.txt", "");
    std::filesystem::resize_file("big.txt", static_cast<std::uintmax_t>(size - 3));
    // These three bytes end exactly at size, 10 bytes past 4 GiB. The extend has to find the 1Ah
    // there and write over it, and since the LF before it already closes the line, an empty line
    // comes before the X.
    TempDir::write_at("big.txt", size - 3, "\r\n\x1A");
    ASSERT_EQ(h.open("BIG.TXT[N]", OpenMode::extend), "00");
    EXPECT_EQ(h.write("X"), "00");
    EXPECT_EQ(h.close(), "00");
    EXPECT_EQ(TempDir::read_at("big.txt", size - 3, 7), "\r\n\r\nX\r\x1A"s);
}

}  // namespace
}  // namespace veld::test
