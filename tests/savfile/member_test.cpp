// Member data: the decoder on built entries (statuses, pieces, each fault), source records
// and their CCSID rule, the reader's member hook over plain and compressed entries, and the
// source members of the real save files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "codepages/converter.h"
#include "tests/savfile/fixture.h"

namespace veld::savfile::test {
namespace {

// Sink that keeps what the decoder hands over. The slot number stays with the record, so a test
// can tell a skipped slot from a renumbered one.
struct Kept final : RecordSink {
    std::vector<std::pair<std::uint64_t, std::string>> records;  // slot, the record as ASCII
    void record(std::uint64_t slot, std::span<const std::uint8_t> bytes) override {
        records.emplace_back(slot, ascii(Bytes(bytes.begin(), bytes.end())));
    }
};

// A source record of 12 digits, six for the sequence and six for the date, with the text after
// them. An empty text therefore still gives 12 bytes.
Bytes rec(std::string_view text) { return source_line("000100", "240131", text); }

// Five slots covering the three statuses: 80h in use (slots 1, 3 and 5), C0h deleted (slot 2) and
// 00h never used (slot 4). The fault table below pokes at fixed offsets in these bytes, so
// changing the record length of 20 or the order of slots means recomputing them.
Bytes sample_entry() {
    return member_entry("QRPGLESRC", "HELLO", 20,
                        {{0x80, rec("one")}, {0xC0, rec("gone")}, {0x80, rec("")}, {0x00, {}}, {0x80, rec("three")}});
}

// The result must not depend on how the bytes are cut. Pieces of 1 and 7 bytes split fields and
// slots across calls, 512 feeds whole blocks, and 1 << 20 gives the entry in one call.
TEST(MemberDecoder, GivesTheRecordsInUseAndCountsTheOthers) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{512}, std::size_t{1} << 20}) {
        SCOPED_TRACE(piece);
        const Bytes e = sample_entry();
        Kept kept;
        MemberDecoder d(kept);
        for (std::size_t at = 0; at < e.size(); at += piece)
            ASSERT_TRUE(d.feed(std::span<const std::uint8_t>(e).subspan(at, std::min(piece, e.size() - at))));
        // The message is evaluated only when the assertion fails, so the empty problem of a good
        // decode is not dereferenced.
        ASSERT_TRUE(d.finish()) << *d.problem();
        using R = std::vector<std::pair<std::uint64_t, std::string>>;
        // Slots keep their own numbers: the deleted slot 2 and the unused slot 4 leave gaps
        // instead of moving later records up. The strings lack the padding that fills each record
        // to 20 bytes.
        EXPECT_EQ(kept.records, (R{{1, "000100240131one"}, {3, "000100240131"}, {5, "000100240131three"}}));
        EXPECT_EQ(d.records(), 3u);
        EXPECT_EQ(d.deleted(), 1u);
        EXPECT_EQ(d.never_used(), 1u);
        // The three tallies above add up to this one: 3 records, 1 deleted and 1 never used make 5
        // slots.
        EXPECT_EQ(d.slots_in_use(), 5u);
        EXPECT_EQ(d.deleted_given(), 1u);
        EXPECT_EQ(d.record_length(), 20u);
    }
}

TEST(MemberDecoder, ReadsTheAreaWhereHPutsItAndNothingAfterSlotN) {
    // The last argument places the record area in blocks of 512 counted from 1000h: 16 gives 1000h
    // + 16 * 512 = 3000h, where sample_entry() has it at 2000h. A decoder that assumed a fixed
    // place would miss the record.
    Bytes e = member_entry("F", "M", 12, {{0x80, rec("")}}, 16);
    // 5Ah is none of the three statuses, so a decoder that read past the last slot into these
    // bytes would report a fault.
    e.resize(e.size() + 512, 0x5A);  // bytes after slot N that are no slots
    Kept kept;
    MemberDecoder d(kept);
    EXPECT_TRUE(d.feed(e));
    EXPECT_TRUE(d.finish());
    EXPECT_EQ(kept.records.size(), 1u);
}

// Each case changes one byte or shortens the entry, and expects the exact message and the number
// of records given before the fault.
TEST(MemberDecoder, ReportsEachFaultAndKeepsTheRecordsBeforeIt) {
    struct Case {
        const char* name;
        std::size_t at;       // a byte of sample_entry() to set, or SIZE_MAX
        std::uint8_t value;
        std::size_t cut;      // bytes fed (SIZE_MAX: all)
        std::size_t records;  // given before the fault
        const char* problem;
    };
    // The area lies 8 blocks after 1000h, and a slot is one status byte plus the 20 of the record.
    // Slot n starts at area + 20h + n * 21, numbered from 1, so the status of slot 2 is at 204Ah.
    // The last case cuts 3 bytes into slot 4, which leaves 3 whole slots, of which 1 and 3 are
    // records.
    const std::size_t area = 0x2000, slot = 21;
    const Case cases[] = {
        {"H of 0", 0x1003, 0, SIZE_MAX, 0, "the record area is given at block 0 of the member's data, over its counts"},
        {"area header", area + 1, 0x04, SIZE_MAX, 0, "the record area starts with 0004h, not 0003h"},
        {"slot length", area + 0x1B, 0x01, SIZE_MAX, 0, "the record area gives a slot length of 1"},
        {"status", area + 0x20 + 2 * slot, 0x81, SIZE_MAX, 1,
         "slot 2 has the status 81h, which is neither in use, deleted nor never used"},
        {"cut in the head", SIZE_MAX, 0, 0x1100, 0, "the member's data ends at byte 4352, before its record area"},
        {"cut in a slot", SIZE_MAX, 0, area + 0x20 + 4 * slot + 3, 2, "the member's data ends after 3 of its 5 slots in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes e = sample_entry();
        if (c.at != SIZE_MAX) e[c.at] = c.value;
        if (c.cut != SIZE_MAX) e.resize(c.cut);
        Kept kept;
        MemberDecoder d(kept);
        const bool fed = d.feed(e);
        // A bad value may already fail the feed, while a cut can show only at finish(), when no
        // more bytes come. Either counts as the fault, and finish() is not called after a failed
        // feed.
        EXPECT_FALSE(fed && d.finish());
        ASSERT_TRUE(d.problem());
        EXPECT_EQ(*d.problem(), c.problem);
        EXPECT_EQ(kept.records.size(), c.records);
        EXPECT_FALSE(d.feed(e));  // stays failed
    }
}

// With the count at its 64-bit maximum the feed still succeeds and the three real records arrive.
// finish() then fails because the data ends long before that many slots, so nothing may be sized
// or looped from the count alone.
TEST(MemberDecoder, HugeCountsCostOnlyTheBytesGiven) {
    Bytes e = sample_entry();
    put(e, 0x1128, ~std::uint64_t{0}, 8);
    Kept kept;
    MemberDecoder d(kept);
    EXPECT_TRUE(d.feed(e));
    EXPECT_FALSE(d.finish());
    EXPECT_EQ(kept.records.size(), 3u);
}

// The sequence is written with two decimals, so the digits 000100 become 0001.00. A digit is the
// low half of its byte: FAh has none and prints as a question mark, while D5h gives 5.
TEST(SourceRecord, SplitsSequenceDateAndTextAndWritesThePrefix) {
    const Bytes r = rec("x");
    std::optional<SourceRecord> s = source_record(r);
    ASSERT_TRUE(s);
    EXPECT_EQ(sequence_prefix(*s), "0001.00 240131 ");
    EXPECT_EQ(ascii(Bytes(s->text.begin(), s->text.end())), "x");
    Bytes odd = rec("");
    odd[3] = 0xFA;  // not a digit
    odd[5] = 0xD5;  // a negative zone keeps its digit
    EXPECT_EQ(sequence_prefix(*source_record(odd)), "000?.05 240131 ");
    // F0h is a valid digit, so it is the length that is refused: 11 bytes cannot hold the 12 of
    // sequence and date.
    EXPECT_FALSE(source_record(Bytes(11, 0xF0)));
}

// The order of choice is the forced CCSID, then that of the text field at offset 12, then 37. The
// fallback also covers a field marked 65535, which means no conversion and so names no code page
// to decode with.
TEST(SourceRecord, TheTextCcsidIsTheSourceFieldsUnlessForced) {
    // Builds a file whose first two fields fill offsets 0 to 11 as in a source file, so that only
    // the third, the candidate for the text, varies between cases.
    auto file = [](std::uint16_t type, std::uint16_t offset, std::optional<Ccsid> ccsid) {
        Object o;
        o.fields = {Field{{}, 2, 0, 6, 6, 2, {}}, Field{{}, 2, 6, 6, 6, 0, {}}, Field{{}, type, offset, 80, 0, 0, ccsid}};
        return o;
    };
    struct Case {
        const char* name;
        Object file;
        std::optional<Ccsid> forced;
        Ccsid expected;
    };
    const Case cases[] = {
        {"the field's", file(4, 12, 277), {}, 277},
        {"open field", file(6, 12, 5026), {}, 5026},
        {"forced wins", file(4, 12, 277), 500, 500},
        {"65535", file(4, 12, 65535), {}, 37},
        {"none given", file(4, 12, {}), {}, 37},
        {"no text field at 12", file(4, 14, 277), {}, 37},
        {"no fields", Object{}, {}, 37},
    };
    for (const Case& c : cases) EXPECT_EQ(source_text_ccsid(c.file, c.forced), c.expected) << c.name;
}

// What the member hook hands over, decoded.
struct Seen final : MemberVisitor {
    // One member as the hook saw it. The ccsid stays 0 when the entry came without a file
    // description, and records_in_row is 0 both without a row and for a row that gives no count.
    struct One {
        std::string name;  // nesting/FILE/MEMBER
        bool described = false;
        Ccsid ccsid = 0;
        std::vector<std::string> records;
        std::optional<std::string> problem;
        std::uint64_t records_in_row = 0;
    };
    std::vector<One> members;
    // When false, member() returns without touching the body, which leaves the reader to get past
    // it.
    bool read_body = true;
    void member(const MemberEntry& e, EntryBody& body) override {
        One one;
        for (const Nesting& n : e.nesting) one.name += ascii(n.save_file.bytes) + "/";
        one.name += ascii(e.file.bytes) + "/" + ascii(e.member.bytes);
        one.described = e.object != nullptr;
        if (e.object) one.ccsid = source_text_ccsid(*e.object, {});
        if (e.row) one.records_in_row = e.row->records_current.value_or(0);
        if (read_body) {
            Kept kept;
            MemberDecoder d(kept);
            // Records decoded before a fault are still kept, so a member can have both records and
            // a problem.
            one.problem = decode_member(e, body, d);
            for (auto& r : kept.records) one.records.push_back(r.second);
        }
        members.push_back(std::move(one));
    }
};

// Describes the file that sample_entry() belongs to: the text field starts at 12 and is 8 long,
// which makes up the record length of 20. Its CCSID of 277 differs from the fallback 37, so a
// field list that got lost on the way would show in the tests.
FixtureDescriptor source_file() {
    FixtureDescriptor d;
    d.objects = {{"QRPGLESRC", 0x1901, "QPGMR", 18, "Sources", "PF", {{"QRPGLESRC", "HELLO", 0x0B90, "", 37, "RPGLE", 3}}}};
    d.fields = {{Field{Text{{'S', 'R', 'C', 'S', 'E', 'Q'}, {}}, 2, 0, 6, 6, 2, {}},
                Field{Text{{'S', 'R', 'C', 'D', 'A', 'T'}, {}}, 2, 6, 6, 6, 0, {}},
                Field{Text{{'S', 'R', 'C', 'D', 'T', 'A'}, {}}, 4, 12, 8, 0, 0, 277}}};
    return d;
}

// The same member stored plainly or as literal runs. The name is the file's, padded to 10
// characters, followed by the member's, and the block count given for the compressed entry is that
// of the uncompressed one.
Bytes with_member(const Bytes& entry, bool compressed) {
    SaveStream s;
    s.add(descriptor_entry(source_file()));
    if (compressed)
        s.add(compressed_entry("QRPGLESRC HELLO", 0x0B90, static_cast<std::uint32_t>(entry.size() / 512), literal_runs(entry)), true);
    else
        s.add(entry);
    return records(s.bytes);
}

// In list mode the reader does not report on member data itself, so a decoding problem seen in
// these tests comes from the visitor's own decoding.
SaveFile read_members(const Bytes& file, Seen& seen, Mode mode = Mode::list) {
    MemorySource source(file, 1000);
    ReadOptions options{mode, 4, &seen};
    return read_save_file(source, "T.SAV", options);
}

// Both storage forms must give the same name, description, row count and records, so a visitor
// need not know whether the entry was compressed.
TEST(MemberHook, HandsEachMemberEntryOverWithItsFileAndBody) {
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        Seen seen;
        SaveFile r = read_members(with_member(sample_entry(), compressed), seen);
        EXPECT_EQ(messages(r), std::vector<std::string>{});
        ASSERT_EQ(seen.members.size(), 1u);
        const Seen::One& m = seen.members[0];
        EXPECT_EQ(m.name, "QRPGLESRC/HELLO");
        EXPECT_TRUE(m.described);
        EXPECT_EQ(m.ccsid, 277);
        EXPECT_EQ(m.records_in_row, 3u);
        EXPECT_EQ(m.records, (std::vector<std::string>{"000100240131one", "000100240131", "000100240131three"}));
        EXPECT_FALSE(m.problem);
        ASSERT_EQ(r.objects.size(), 1u);
        EXPECT_EQ(r.objects[0].fields.size(), 3u);
        EXPECT_EQ(ascii(r.objects[0].fields[2].name.bytes), "SRCDTA");
    }
}

TEST(MemberHook, AVisitorThatReadsNothingLeavesTheWalkAsItWas) {
    Seen seen;
    seen.read_body = false;
    const Bytes file = with_member(sample_entry(), true);
    SaveFile r = read_members(file, seen, Mode::check);
    EXPECT_EQ(seen.members.size(), 1u);
    // Compares the whole result with that of a run without a visitor: an unread body must change
    // neither the objects nor the messages.
    EXPECT_EQ(r, read(file, Mode::check));
}

// The fault must reach the visitor through decode_member(), and the member after the damaged one
// must still be handed over.
TEST(MemberHook, ADamagedCompressedMemberIsReportedAndTheWalkGoesOn) {
    const Bytes entry = sample_entry();
    Bytes body = literal_runs(entry);
    struct Case {
        const char* name;
        Bytes body;
        const char* problem;
    };
    Bytes corrupt = body;
    // A full literal run is 64 bytes, one control byte and 63 of data, so 64 * 20 = 1280 is the
    // control byte of the 21st run, the offset the message names.
    corrupt[64 * 20] = 0x41;  // a 01xxxxxx control byte
    Bytes cut(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(body.size() / 2));
    const Case cases[] = {
        {"corrupt", corrupt, "compressed entry QRPGLESRC/HELLO: corrupt compressed data at byte 1280"},
        {"truncated", cut, "compressed entry QRPGLESRC/HELLO: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveStream s;
        // OTHER has an entry but no row in the descriptor, which lists HELLO alone. It shows that
        // the walk got past the damage.
        s.add(descriptor_entry(source_file()))
            .add(compressed_entry("QRPGLESRC HELLO", 0x0B90, static_cast<std::uint32_t>(entry.size() / 512), c.body), true)
            .add(object_entry("QRPGLESRC OTHER", 0x0B90, 2));
        Seen seen;
        read_members(records(s.bytes), seen);
        ASSERT_EQ(seen.members.size(), 2u);
        ASSERT_TRUE(seen.members[0].problem);
        // Tests for a prefix, since the truncated case does not spell out how its message goes on.
        EXPECT_EQ(seen.members[0].problem->rfind(c.problem, 0), 0u) << *seen.members[0].problem;
        EXPECT_EQ(seen.members[1].name, "QRPGLESRC/OTHER");
        EXPECT_FALSE(seen.members[1].described && seen.members[1].records_in_row != 0);
    }
}

// The directory lies beside the source tree, not in it, so the tests that use it skip themselves
// where it is absent.
std::filesystem::path real_dir() { return std::filesystem::path(VELD_SOURCE_DIR) / ".." / "shared" / "real-savf"; }

TEST(MemberHook, EverySourceMemberOfTheRealFilesDecodes) {
    if (!std::filesystem::exists(real_dir())) GTEST_SKIP() << "no real save files at " << real_dir();
    // Members, their records (equal to their rows' counts) and the text CCSID of their files.
    const std::map<std::string, std::vector<std::tuple<std::string, std::size_t, Ccsid>>> expected = {
        {"ILECURL.SAV", {{"QRPGLEREF/ILECURL", 31, 500}}},
        {"NOXDB.SAV",
         {{"H/JSONXML", 644, 277},
          {"QCLLESRC/TRACE", 341, 277},
          {"QRPGLEREF/JSONPARSER", 2576, 277},
          {"QRPGLEREF/XMLPARSER", 2576, 277},
          {"QRPGLEREF/NOXDB", 5152, 277},
          {"QSRVSRC/JSONXML", 168, 277}}},
        {"IBMISAVF.SAV",
         {{"PF1/LICKEYFILE", 61, 37}, {"PF2/QSI69340", 81, 37}, {"PF2/QSI69764", 81, 37}, {"PF2/QSI70544", 81, 37}}},
    };
    for (const auto& [name, members] : expected) {
        SCOPED_TRACE(name);
        std::ifstream in(real_dir() / name, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. A file that
        // cannot be opened reads as empty and then fails at the member count.
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Seen seen;
        read_members(file, seen);
        ASSERT_EQ(seen.members.size(), members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            EXPECT_EQ(seen.members[i].name, std::get<0>(members[i]));
            EXPECT_FALSE(seen.members[i].problem) << *seen.members[i].problem;
            EXPECT_EQ(seen.members[i].records.size(), std::get<1>(members[i]));
            EXPECT_EQ(seen.members[i].records_in_row, std::get<1>(members[i]));
            EXPECT_EQ(seen.members[i].ccsid, std::get<2>(members[i]));
        }
    }
}

// Checks the CCSID choice on real text: two lines must read correctly in the CCSID found for the
// file and wrongly in 37.
TEST(MemberHook, NoxdbJsonparserReadsInItsCcsid) {
    if (!std::filesystem::exists(real_dir())) GTEST_SKIP() << "no real save files at " << real_dir();
    std::ifstream in(real_dir() / "NOXDB.SAV", std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Visitor and sink in one object: member() picks a single member and passes itself to the
    // decoder, which calls back record() for each of its lines.
    struct Lines final : MemberVisitor, RecordSink {
        std::vector<Bytes> texts;
        Ccsid ccsid = 0;
        void member(const MemberEntry& e, EntryBody& body) override {
            // Returning early leaves the other members' bodies unread, which the walk allows.
            if (ascii(e.member.bytes) != "JSONPARSER") return;
            ccsid = source_text_ccsid(*e.object, {});
            MemberDecoder d(*this);
            EXPECT_FALSE(decode_member(e, body, d));
        }
        void record(std::uint64_t, std::span<const std::uint8_t> bytes) override {
            texts.emplace_back(source_record(bytes)->text.begin(), source_record(bytes)->text.end());
        }
    } lines;
    MemorySource source(file);
    read_save_file(source, "NOXDB.SAV", {Mode::list, 4, &lines});
    ASSERT_EQ(lines.texts.size(), 2576u);
    codepages::TableConverter converter;
    TextDecoder decoder(converter);
    // Takes line numbers from 1. The decoding has to be exact in either CCSID, so a wrong one is
    // noticed by its characters and not by an error.
    auto line = [&](std::size_t n, Ccsid ccsid) {
        DecodedText text;
        EXPECT_EQ(decoder.decode(lines.texts[n - 1], ccsid, text), TextResult::exact);
        const std::string utf8 = text.utf8("?");
        // Cuts the trailing blanks of the fixed-length record. For a line of blanks the search
        // gives npos, and npos + 1 wraps to 0, leaving an empty string.
        return utf8.substr(0, utf8.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(line(25, lines.ccsid), "// <code>/customer/address[0]/street</code>.");
    EXPECT_EQ(line(48, lines.ccsid), "// @version 1.0.0");
    // Brackets and the at sign have different code points in 277 and 37, unlike letters and
    // digits, so these two lines tell the code pages apart.
    EXPECT_NE(line(25, 37), "// <code>/customer/address[0]/street</code>.");
    EXPECT_NE(line(48, 37), "// @version 1.0.0");
}

}  // namespace
}  // namespace veld::savfile::test
