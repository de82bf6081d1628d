// Tests of the save-file generator's layout: fields, counts, EBCDIC, trailers, compressed entries, streaming.
#include "tools/savefile_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_platform.h"
#include "tools/bench_plans.h"

namespace veld::savgen {
namespace {

// Each byte goes through unsigned char before the shift, since a plain char of 80h or more may be
// negative and its sign bits would spread over the higher bytes. The offset counts from 0, and all
// four bytes must lie inside the string.
std::uint32_t be32_at(const std::string& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset]) << 24 |
                                      static_cast<unsigned char>(bytes[offset + 1]) << 16 |
                                      static_cast<unsigned char>(bytes[offset + 2]) << 8 |
                                      static_cast<unsigned char>(bytes[offset + 3]));
}

// Bytes at a position (from 1) of a record (from 1).
std::string at(const std::string& file, std::size_t record, std::size_t position, std::size_t size) {
    // Both numbers count from 1, so record 9, position 5 is byte 8 x 528 + 4 = 4228. A piece
    // running over the end comes back shorter, and a start beyond the end throws
    // std::out_of_range.
    return file.substr((record - 1) * kRecordLength + position - 1, size);
}

// The payloads of all records, joined.
std::string payload_stream(const std::string& file) {
    // Leaves out the 16 bytes after each 512-byte payload. Stream offset n therefore belongs to
    // record n / 512 (from 0), at byte n % 512 of it.
    std::string out;
    for (std::size_t r = 0; r * kRecordLength < file.size(); ++r) out += file.substr(r * kRecordLength, kPayloadLength);
    return out;
}

struct Found {
    std::size_t offset;  // in the payload stream
    std::string name;    // EBCDIC, 30 bytes
};

// Entries walked by the compressed rule: after a compressed entry, the next one starts right
// after its bytes when FFFFFFFFh stands there, else at the next 512-byte boundary.
std::vector<Found> walk_payload(const std::string& payload) {
    // Both lengths are taken from fields of the entry's first 512 bytes: the compressed length at
    // offset 372 and the record count at offset 204. The walk ends quietly at the first place
    // without FFFFFFFFh, so callers must check how many entries came back.
    std::vector<Found> found;
    std::size_t pos = kHeaderRecords * kPayloadLength;
    while (pos + kPayloadLength <= payload.size() && payload.compare(pos, 4, "\xFF\xFF\xFF\xFF") == 0) {
        found.push_back({pos, payload.substr(pos + 4, kNameLength)});
        std::uint32_t compressed = be32_at(payload, pos + 372);
        if (compressed == 0) {
            // The count already includes the entry's first record, so nothing is added for it: a
            // count of 10 moves on by 5120 bytes.
            pos += std::size_t{be32_at(payload, pos + 204)} * kPayloadLength;
            continue;
        }
        // The compressed length leaves out the entry's first 512 bytes, so they are added here.
        std::size_t end = pos + kPayloadLength + compressed;
        // With 600 bytes at offset 4096, end is 5208. If no marker stands there, the next entry is
        // sought at (5208 + 511) / 512 * 512 = 5632. An end exactly at the end of the payload
        // compares as unequal, while one beyond it makes compare throw.
        pos = payload.compare(end, 4, "\xFF\xFF\xFF\xFF") == 0 ? end : (end + 511) / 512 * 512;
    }
    return found;
}

// Equal bytes, or where they first differ (without printing whole files).
::testing::AssertionResult same_bytes(const std::string& a, const std::string& b) {
    if (a == b) return ::testing::AssertionSuccess();
    // If one string is a prefix of the other, i stops at the shorter size.
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at byte "
                                         << i;
}

// Takes a name already in EBCDIC and fills it with EBCDIC blanks (40h). The name must not be
// longer than kNameLength, or the unsigned subtraction wraps round.
std::string name30(const std::string& ebcdic) { return ebcdic + std::string(kNameLength - ebcdic.size(), '\x40'); }

// The Nordic letters are accepted both as single cp865 bytes and as UTF-8 pairs, with the same
// result. The capitals share codes with punctuation: Æ and # both give 7Bh, Ø and @ give 7Ch, Å
// and $ give 5Bh, so the translation can't be reversed without loss.
TEST(SavgenEbcdic, TranslatesLettersDigitsPunctuationAndNordicLetters) {
    struct Case {
        const char* label;
        std::string text;
        std::string ebcdic;
    } cases[] = {
        {"upper", "AIJRSZ", "\xC1\xC9\xD1\xD9\xE2\xE9"},
        {"lower", "airjsz", "\x81\x89\x99\x91\xA2\xA9"},
        {"digits and blank", "0 9", "\xF0\x40\xF9"},
        {"punctuation", "._/$#@-,()+*&%'=:;?\"<>!", "\x4B\x6D\x61\x5B\x7B\x7C\x60\x6B\x4D\x5D\x4E\x5C\x50\x6C\x7D"
                                                     "\x7E\x7A\x5E\x6F\x7F\x4C\x6E\x4F"},
        {"nordic cp865", "\x92\x9D\x8F\x91\x9B\x86", "\x7B\x7C\x5B\xC0\x6A\xD0"},
        {"nordic utf-8", "ÆØÅæøå", "\x7B\x7C\x5B\xC0\x6A\xD0"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_ebcdic(c.text), c.ebcdic) << c.label;

    // Characters without a translation must throw instead of being replaced. The last one is the
    // first half of a UTF-8 pair with nothing after it, so the reader of pairs must notice the end
    // of the text. The leading A puts the bad byte behind a good one.
    for (std::string bad : {"\x01", "|", "\x82", "{", "\xC3"}) {
        EXPECT_THROW(to_ebcdic("A" + bad), std::invalid_argument) << static_cast<int>(bad[0]);
    }
}

// Without realistic() an entry gets no FFFFFFFFh marker and no record trailers. Comparing whole
// files also proves that nothing else was written.
TEST(SavgenLayout, PlainEntryHasOnlyTheListedFields) {
    SaveFileBuilder b;
    b.entry("QSRDSSPC.1", 0x19, 0xDB).records(12).descriptor("ABCDEFGHIJ");
    b.entry("ÆB", 0x0A, 0xF0);
    const std::string file = b.build();

    // The expected file, laid out by hand: zeros and the fields the lister reads.
    std::string expected((8 + 12 + 9) * kRecordLength, '\0');
    // Uses the same numbering from 1 as at(). As many bytes are replaced as are put in, so the
    // size of the expected file stays fixed.
    auto put = [&](std::size_t record, std::size_t position, const std::string& bytes) {
        expected.replace((record - 1) * kRecordLength + position - 1, bytes.size(), bytes);
    };
    put(9, 5, name30("\xD8\xE2\xD9\xC4\xE2\xE2\xD7\xC3\x4B\xF1"));
    put(9, 35, "\x19\xDB");
    // The length is given because the literal starts with a zero byte, where a plain C string
    // would end.
    put(9, 205, std::string("\0\0\0\x0C", 4));
    // File record 17 is the ninth record of the entry that starts at record 9. A descriptor
    // therefore needs an entry of at least nine records.
    put(17, 259, "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xD1");
    // The second entry follows the first one's twelve records: 8 + 12 + 1 = 21. It sets no record
    // count and gets the default of 9.
    put(21, 5, name30("\x7B\xC2"));
    put(21, 35, "\x0A\xF0");
    put(21, 205, std::string("\0\0\0\x09", 4));
    EXPECT_TRUE(same_bytes(file, expected));
    EXPECT_EQ(b.size(), expected.size());
}

// records() and emit() each set how many records are written, and the count field follows them
// unless count() is called. count() changes the field alone, so a file can announce more or fewer
// records than it holds: records 12 with count 5 still writes 12.
TEST(SavgenLayout, CountsAndRecordsWrittenAreSeparate) {
    struct Case {
        const char* label;
        std::optional<std::uint64_t> records, emit;
        std::optional<std::int64_t> count;
        std::uint32_t field;
        std::uint64_t written;
    } cases[] = {
        {"default", {}, {}, {}, 9, 9},
        {"records 12", 12, {}, {}, 12, 12},
        {"records 3", 3, {}, {}, 3, 3},
        {"count 0", {}, {}, 0, 0, 9},
        {"count 8", {}, {}, 8, 8, 9},
        {"count 10", {}, {}, 10, 10, 9},
        {"count -1", {}, {}, -1, 0xFFFFFFFF, 9},
        {"count 7FFFFFFF", {}, {}, 0x7FFFFFFF, 0x7FFFFFFF, 9},
        {"count 80000000", {}, {}, 0x80000000, 0x80000000, 9},
        {"emit 2", {}, 2, {}, 2, 2},
        {"records 12 count 5", 12, {}, 5, 5, 12},
        {"emit 10 count 20", {}, 10, 20, 20, 10},
    };
    for (const Case& c : cases) {
        SaveFileBuilder b;
        Entry& e = b.entry("E", 1, 2);
        // The optionals tell a setter that isn't called from one called with 0, which the "count
        // 0" case needs.
        if (c.records) e.records(*c.records);
        if (c.emit) e.emit(*c.emit);
        if (c.count) e.count(*c.count);
        const std::string file = b.build();
        EXPECT_EQ(be32_at(file, 8 * kRecordLength + 204), c.field) << c.label;
        EXPECT_EQ(file.size(), (8 + c.written) * kRecordLength) << c.label;
    }
    // A record count of zero is refused by the setter itself. The entry that is too short for its
    // descriptor is refused by build(): its setters run outside EXPECT_THROW and must succeed.
    EXPECT_THROW(SaveFileBuilder().entry("E").records(0), std::invalid_argument);
    SaveFileBuilder short_with_descriptor;
    short_with_descriptor.entry("E").records(8).descriptor("X");
    EXPECT_THROW(short_with_descriptor.build(), std::invalid_argument);
}

TEST(SavgenLayout, RawBytesHeaderRecordsAppendAndTruncate) {
    SaveFileBuilder full;
    // Without a record number, raw() counts positions in the entry's first record, so 528 is its
    // last byte. With one, the record is counted within the entry: record 2 of A is file record
    // 10.
    full.entry("A", 1, 2).raw(1, "\xEE").raw(528, "\xDD").raw(2, 200, "XY");
    // Only the given bytes are replaced. The third byte of the name keeps its blank, which the 40h
    // checked below shows.
    full.entry("B", 3, 4).raw(5, "\x11\x22");  // over the generated name
    full.append("tail");
    const std::string file = full.build();
    ASSERT_EQ(file.size(), (8 + 18) * kRecordLength + 4);
    EXPECT_EQ(at(file, 9, 1, 1), "\xEE");
    EXPECT_EQ(at(file, 9, 528, 1), "\xDD");
    EXPECT_EQ(at(file, 10, 200, 2), "XY");
    EXPECT_EQ(at(file, 18, 5, 3), "\x11\x22\x40");
    EXPECT_EQ(file.substr(file.size() - 4), "tail");
    // Three bytes from position 527 would end at 529, one past the record.
    EXPECT_THROW(SaveFileBuilder().entry("A").raw(527, "abc"), std::invalid_argument);

    // The cuts fall at and around a record boundary, one byte before the end of the header, at the
    // first entry's count field, inside the appended tail (one byte short of the full 13732) and
    // beyond the end.
    for (std::uint64_t cut : {0, 1, 527, 528, 529, 8 * 528 - 1, 8 * 528 + 204, 26 * 528 + 3, 99999}) {
        // Each cut works on its own copy, so full stays whole for the next one.
        SaveFileBuilder b = full;
        b.truncate(cut);
        EXPECT_TRUE(same_bytes(b.build(), file.substr(0, cut))) << cut;
        // Truncating only shortens: a cut beyond the end leaves the size as it was.
        EXPECT_EQ(b.size(), std::min<std::uint64_t>(cut, file.size())) << cut;
    }
    for (std::uint64_t header : {0, 3, 8, 9}) {
        SaveFileBuilder b;
        b.header_records(header).entry("A");
        const std::string h = b.build();
        EXPECT_EQ(h.size(), (header + 9) * kRecordLength) << header;
        EXPECT_EQ(at(h, header + 1, 5, 1), "\xC1") << header;
    }
}

// In realistic files each record ends in a 16-byte trailer that starts with the record's number
// from 1, and the header holds the total number of records at offset 8.
TEST(SavgenRealistic, TrailersMarkersAndHeaderFields) {
    SaveFileBuilder b;
    b.realistic().entry("QSRDSSPC.1", 0x19, 0xDB).records(10).descriptor("LIB");
    b.entry("X", 2, 1).count(3);
    const std::string file = b.build();
    const std::size_t records = 8 + 10 + 9;
    ASSERT_EQ(file.size(), records * kRecordLength);
    EXPECT_EQ(b.records(), records);
    EXPECT_EQ(be32_at(file, 8), records);
    for (std::size_t r = 1; r <= records; ++r) {
        EXPECT_EQ(be32_at(file, r * kRecordLength - 16), r) << r;
        EXPECT_EQ(at(file, r, 517, 12), std::string(12, '\0')) << r;
    }
    const std::string marker = "\xD3\x61\xC4\x40\xD6\xC2\xD1\xC5\xC3\xE3\x40\xC4\xC5\xE2\xC3\xD9\xC9\xD7\xE3\xD6\xD9";
    // The field at offset 72 counts the records after the entry's first one: 10 records give 9.
    // The second entry gives 8 from its nine written records, although its count field says 3.
    for (auto [record, blocks] : {std::pair<std::size_t, std::uint32_t>{9, 9}, {19, 8}}) {
        EXPECT_EQ(at(file, record, 1, 4), "\xFF\xFF\xFF\xFF") << record;
        EXPECT_EQ(be32_at(file, (record - 1) * kRecordLength + 72), blocks) << record;
        EXPECT_EQ(at(file, record, 151, 21), marker) << record;
        EXPECT_EQ(be32_at(file, (record - 1) * kRecordLength + 372), 0u) << record;
    }
    // A descriptor shorter than ten characters is filled with EBCDIC blanks.
    EXPECT_EQ(at(file, 17, 259, 10), "\xD3\xC9\xC2" + std::string(7, '\x40'));
    EXPECT_EQ(be32_at(file, 18 * kRecordLength + 204), 3u);
}

// Compressed bytes follow the entry's first 512 bytes directly. Then the entry is either padded to
// the next 512-byte boundary or, with packed(), followed at once by the next entry, which can then
// start in the middle of a record.
TEST(SavgenRealistic, CompressedEntriesStartInsideRecords) {
    SaveFileBuilder b;
    b.realistic();
    b.entry("PADDED", 2, 1).compressed(600);
    b.entry("PACKED", 2, 1).compressed(100).packed();
    b.entry("INSIDE", 2, 1).compressed(1000).raw(400, std::string(100, '\x77'));
    b.entry("AFTER", 0x0B, 0x90).records(10);
    const std::string file = b.build();
    const std::string payload = payload_stream(file);

    // PADDED takes 512 + 600 = 1112 bytes, rounded up to 1536. PACKED takes 512 + 100 = 612
    // without rounding. INSIDE starts at 6244 and ends at 7756, so AFTER starts at 8192, which is
    // 16 x 512.
    const std::size_t padded = 8 * 512, packed = padded + 1536, inside = packed + 612, after = 16 * 512;
    std::vector<Found> found = walk_payload(payload);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].offset, padded);
    EXPECT_EQ(found[1].offset, packed);
    EXPECT_EQ(found[2].offset, inside);
    EXPECT_EQ(found[3].offset, after);
    EXPECT_EQ(found[2].name, name30(to_ebcdic("INSIDE")));
    EXPECT_EQ(inside % 512, 100u);  // in the middle of a record
    EXPECT_EQ(file.size(), (after / 512 + 10) * kRecordLength);

    EXPECT_EQ(be32_at(payload, padded + 372), 600u);
    // The 600 compressed bytes fill two blocks of 512, the second one partly; so do the 1000 bytes
    // of INSIDE.
    EXPECT_EQ(be32_at(payload, padded + 72), 2u);
    EXPECT_EQ(be32_at(payload, inside + 72), 2u);
    EXPECT_GT(be32_at(payload, padded + 204), 2u);  // counted as if uncompressed
    // 1536 - 1112 = 424 bytes of padding.
    EXPECT_EQ(payload.substr(padded + 512 + 600, 424), std::string(424, '\0'));
    // Raw bytes of an entry inside a record count in the payload stream, around the trailer.
    EXPECT_EQ(payload.substr(inside + 399, 100), std::string(100, '\x77'));
    for (std::size_t r = 1; r * kRecordLength <= file.size(); ++r) EXPECT_EQ(be32_at(file, r * kRecordLength - 16), r);
}

TEST(SavgenRealistic, NestedSaveFileIsTheEntrysData) {
    SaveFileBuilder inner;
    inner.realistic().entry("INNER1", 2, 1);
    inner.entry("INNER2", 2, 1).records(11);
    const std::string inner_bytes = inner.build();

    SaveFileBuilder outer;
    outer.realistic().entry("SAVF", 0x13, 0x90).nested(inner);
    outer.entry("NEXT", 2, 1);
    const std::string file = outer.build();
    // The inner file has 8 + 9 + 11 = 28 records, or 14784 bytes. They need 29 payloads, and the
    // entry's own first record makes 30.
    const std::uint64_t records = 1 + (inner_bytes.size() + 511) / 512;
    EXPECT_EQ(be32_at(file, 8 * kRecordLength + 204), records);
    // The data starts after eight header payloads and the entry's first one. The inner file is
    // carried whole, with its own trailers, inside the outer payloads.
    EXPECT_TRUE(same_bytes(payload_stream(file).substr(9 * 512, inner_bytes.size()), inner_bytes));
    std::vector<Found> found = walk_payload(payload_stream(file));
    // The outer count steps over the whole inner file, so the inner entries don't show up in this
    // walk.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].name, name30(to_ebcdic("NEXT")));
}

// Records what a writer hands over: stored bytes with their offsets, and skipped runs.
class RecordingSink final : public Sink {
public:
    void write(const char* data, std::size_t size) override {
        // Writes that follow each other directly are joined, so the number of chunks depends on
        // the holes and not on how the writer cuts up its output. A skip moves the offset on, and
        // the next write then starts a new chunk.
        if (!chunks.empty() && chunks.back().first + chunks.back().second.size() == offset) {
            chunks.back().second.append(data, size);
        } else {
            chunks.push_back({offset, std::string(data, size)});
        }
        offset += size;
    }
    void skip(std::uint64_t size) override {
        // Skips aren't joined, so tests that count them also check that a hole comes in one call.
        skips.push_back({offset, size});
        offset += size;
    }
    void finish() override { finished = true; }

    // Position in the file, counting written and skipped bytes alike.
    std::uint64_t offset = 0;
    std::vector<std::pair<std::uint64_t, std::string>> chunks;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> skips;
    bool finished = false;
};

TEST(SavgenStream, SparseEntryIsSkippedExceptItsPatches) {
    SaveFileBuilder b;
    b.realistic();
    // The pattern fill applies to the entry's first nine records at most: the hole stays zero, as
    // the check of record 60 shows.
    b.entry("HOLE", 0x19, 0x01).records(100).sparse().fill(Fill::pattern).raw(50, 1, "\xAB\xCD");
    b.entry("LAST", 2, 1);
    const std::string built = b.build();
    ASSERT_EQ(built.size(), 117 * kRecordLength);

    RecordingSink sink;
    b.write(sink);
    EXPECT_TRUE(sink.finished);
    EXPECT_EQ(sink.offset, built.size());
    // The entry's records 10 to 100 (file records 18 to 108) are skipped, but for the patch
    // in its 50th record.
    using Run = std::pair<std::uint64_t, std::uint64_t>;
    ASSERT_EQ(sink.skips.size(), 2u);
    // Records 18 to 57 are the first 40 skipped. The two patch bytes start record 58, and the
    // second run covers the rest of it and the 50 records up to 108.
    EXPECT_EQ(sink.skips[0], (Run{17 * 528, 40 * 528}));
    EXPECT_EQ(sink.skips[1], (Run{57 * 528 + 2, 51 * 528 - 2}));
    // Starting from zeros gives the skipped runs the value that holes have in the built file.
    std::string joined(built.size(), '\0');
    for (const auto& [offset, bytes] : sink.chunks) joined.replace(offset, bytes.size(), bytes);
    EXPECT_TRUE(same_bytes(joined, built));
    EXPECT_EQ(at(built, 58, 1, 2), "\xAB\xCD");
    EXPECT_EQ(at(built, 60, 1, 528), std::string(528, '\0'));  // no trailer inside the hole
    EXPECT_EQ(at(built, 109, 5, 4), to_ebcdic("LAST"));
    // Skipped records still count in the numbering: 8 + 100 + 9 = 117.
    EXPECT_EQ(be32_at(built, 117 * kRecordLength - 16), 117u);
}

TEST(SavgenStream, SparseFileHasEntriesPast4GiB) {
    const std::uint64_t size = 5ull << 30;
    RecordingSink sink;
    write_sparse(sink, size);
    const std::uint64_t total = size / kRecordLength;
    // Takes away the header and the eight small entries of nine records. With 10168009 records in
    // all, 10167929 are left for the big entry.
    const std::uint64_t big = total - 8 - 8 * 9;
    EXPECT_EQ(sink.offset, total * kRecordLength);
    // Header and four entries of 9 records, the big entry's first 9 records, its hole, then
    // four entries of 9 records past 4 GiB.
    ASSERT_EQ(sink.skips.size(), 1u);
    // The hole starts after 8 + 4 x 9 + 9 = 53 records.
    EXPECT_EQ(sink.skips[0], (std::pair<std::uint64_t, std::uint64_t>{53 * 528, (big - 9) * 528}));
    ASSERT_EQ(sink.chunks.size(), 2u);
    EXPECT_EQ(be32_at(sink.chunks.front().second, 44 * kRecordLength + 204), big);
    const auto& [tail_offset, tail] = sink.chunks.back();
    EXPECT_EQ(tail_offset, (44 + big) * kRecordLength);
    EXPECT_GT(tail_offset, 4ull << 30);
    ASSERT_EQ(tail.size(), 36 * kRecordLength);
    const char* names[] = {"AFTER000001", "AFTER000002", "AFTER000003", "LAST"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tail.substr(i * 9 * kRecordLength + 4, kNameLength), name30(to_ebcdic(names[i]))) << i;
    }
    EXPECT_EQ(be32_at(tail, tail.size() - 16), total);
}

TEST(SavgenStream, WriteToFileMatchesBuildWithHoles) {
    test::TempDir dir;
    SaveFileBuilder b;
    b.realistic().entry("MID", 1, 1).records(40).sparse().raw(20, 100, "\x01");
    // This hole reaches the end of the file, so the right length can't come from a last write
    // alone.
    b.entry("END", 1, 2).records(30).sparse();
    b.write_to(dir.path() + "/SPARSE.SAV");
    EXPECT_TRUE(same_bytes(test::TempDir::read_file("SPARSE.SAV"), b.build()));

    // Cuts inside the sparse entry, just after its 20th record, the one with the patch.
    b.truncate(8 * 528 + 20 * 528);
    b.write_to(dir.path() + "/CUT.SAV");
    EXPECT_TRUE(same_bytes(test::TempDir::read_file("CUT.SAV"), b.build()));
}

// Walks a file by record counts, as the lister does: names and counts of the entries.
std::vector<std::pair<std::string, std::uint32_t>> walk_by_count(const std::string& file) {
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    std::uint64_t record = kHeaderRecords;
    while ((record + 1) * kRecordLength <= file.size()) {
        std::uint32_t count = be32_at(file, record * kRecordLength + 204);
        entries.push_back({file.substr(record * kRecordLength + 4, kNameLength), count});
        // An entry takes up at least nine records even if its count says less, which also keeps
        // the walk moving on a count of 0.
        record += std::max<std::uint32_t>(count, 9);
    }
    EXPECT_EQ(record * kRecordLength, file.size()) << "the last entry ends at the end of the file";
    return entries;
}

TEST(SavgenBench, FilesWalkExactlyByTheirCounts) {
    std::string small;
    StringSink small_sink(small);
    write_bench_small(small_sink, 1 << 20);
    auto small_entries = walk_by_count(small);
    // 1 MiB holds 1985 whole records. After the header that leaves room for 219 entries of nine.
    ASSERT_GT(small_entries.size(), 200u);
    EXPECT_LE(small.size(), 1u << 20);
    EXPECT_EQ(small_entries[0].first, name30(to_ebcdic("QSRDSSPC.1")));
    for (const auto& [name, count] : small_entries) EXPECT_EQ(count, 9u);

    std::string mix;
    StringSink mix_sink(mix);
    write_bench_realistic(mix_sink, 8 << 20);
    auto mix_entries = walk_by_count(mix);
    EXPECT_LE(mix.size(), 8u << 20);
    // The mix must fill its limit to within 40 records, so stopping early fails as well as running
    // over.
    EXPECT_GT(mix.size(), (8u << 20) - 40 * kRecordLength);
    int large = 0;
    for (const auto& [name, count] : mix_entries) {
        EXPECT_GE(count, 9u);
        if (count > 40) ++large;
    }
    EXPECT_EQ(large, 4);
    EXPECT_GT(mix_entries.size(), 300u);
    EXPECT_EQ(be32_at(mix, 8), mix.size() / kRecordLength);
}

}  // namespace
}  // namespace veld::savgen
