// The reader on small built save files: what it lists, and each finding of the checks on a
// fixture damaged in one way.
#include <gtest/gtest.h>

#include "tests/savfile/fixture.h"

namespace veld::savfile::test {
namespace {

// Builds small save files in memory, damages them in one way each and compares what the reader
// lists and reports. A FixtureDescriptor becomes an entry, entries are joined in a SaveStream of
// 512-byte blocks, records() turns the blocks into 528-byte records, and read() gives the SaveFile
// whose messages are checked. Damage to content is done before records(), so that the trailers are
// built over it; damage to trailers, the header record or the file size is done afterwards. Later
// tests cover saves within saves, compressed descriptors and objects that share data.
FixtureDescriptor programs() {
    FixtureDescriptor d;
    d.objects = {{"MYLIB", 0x0401, "QPGMR", 73728, "", "PROD", {}},
                 {"PGM1", 0x0201, "QPGMR", 57344, "First program", "RPGLE", {}},
                 {"PGM2", 0x0201, "QPGMR", 8192, "", "CLLE", {}}};
    return d;
}

// A source file of type 1901h with two members of type 0B90h. Their texts have different CCSIDs,
// 277 and 37, so the listing can show that the CCSID is kept for each member.
FixtureDescriptor files() {
    FixtureDescriptor d;
    d.objects = {{"QRPGLESRC", 0x1901, "QPGMR", 18, "Sources", "PF",
                  {{"QRPGLESRC", "A", 0x0B90, "Member A", 277, "RPGLE", 12},
                   {"QRPGLESRC", "B", 0x0B90, "", 37, "CLLE", 3}}}};
    return d;
}

// A member's entry of one source line, its record area in its entry's block 9.
Bytes one_line(std::string_view member) {
    return member_entry("QRPGLESRC", member, 92, {{0x80, source_line("000100", "240101", "DSPLY 'HI'")}}, 1);
}

// Two descriptors: programs (one of them compressed, with the next entry directly after its
// body), then a source file with its two members.
SaveStream good_stream() {
    SaveStream s;
    s.add(descriptor_entry(programs()))
        .add(object_entry("PGM1", 0x0201, 3))
        .add(compressed_entry("PGM2", 0x0201, 5, blank_runs(4 * 512)))
        .add(descriptor_entry(files()))
        .add(one_line("A"))
        .add(one_line("B"));
    return s;
}

// The 54 blocks give 55 records, because record 1 is the header. Block n is thus in record n + 2,
// and the file is 55 * 528 = 29040 bytes long.
Bytes good_file() { return records(good_stream().bytes); }

TEST(SavfileRead, ListsWhatTheGoodFixtureHolds) {
    SaveFile s = read(good_file());
    EXPECT_EQ(messages(s), std::vector<std::string>{});
    EXPECT_FALSE(s.not_a_save_file);
    EXPECT_EQ(s.records, good_file().size() / 528);
    EXPECT_EQ(s.header_records, s.records);
    EXPECT_EQ(ascii(s.library), "MYLIB");
    EXPECT_EQ(s.save_command, SaveCommand{0x02});
    EXPECT_EQ(s.target_release, Release{0x45});
    EXPECT_EQ(s.release_saved_on, Release{0x46});
    EXPECT_EQ(iso8601(*s.saved_at), "2000-01-01T00:00:00.000000");
    EXPECT_EQ(iso8601(*s.written), "2000-01-01T00:00:00.000001");
    EXPECT_EQ(ascii(s.system_name), "SYSTEM1");
    EXPECT_EQ(ascii(s.machine_type), "8286");
    EXPECT_EQ(ascii(s.machine_model), "42A");
    // Three objects from the first descriptor and one from the second. Members are not counted as
    // objects.
    EXPECT_EQ(s.object_count, 4u);
    // PGM2 is the one compressed entry, and its format is listed once; the uncompressed entries
    // add nothing to the list.
    EXPECT_EQ(s.compression, std::vector<BodyFormat>{BodyFormat::control_runs});
    ASSERT_EQ(s.objects.size(), 4u);
    const Object& pgm1 = s.objects[1];
    EXPECT_EQ(ascii(pgm1.name), "PGM1");
    EXPECT_EQ(pgm1.type, 0x0201);
    EXPECT_EQ(ascii(pgm1.text), "First program");
    EXPECT_EQ(ascii(pgm1.attribute), "RPGLE");
    EXPECT_EQ(ascii(pgm1.owner), "QPGMR");
    EXPECT_EQ(pgm1.size, 57344u);
    EXPECT_EQ(iso8601(*pgm1.created), "2019-12-31T23:59:59");
    EXPECT_EQ(ascii(pgm1.created_release), "V7R4M0");
    EXPECT_EQ(ascii(pgm1.creator), "OWNER");
    EXPECT_EQ(ascii(pgm1.created_on_system), "SYSTEM1");
    const Object& file = s.objects[3];
    // The index of the descriptor counts from 0, so 1 is the second one. Objects of both
    // descriptors stand in one list, in file order.
    EXPECT_EQ(file.descriptor, 1);
    EXPECT_FALSE(file.size);  // a *FILE's size is in another unit
    ASSERT_EQ(file.members.size(), 2u);
    EXPECT_EQ(ascii(file.members[0].name), "A");
    EXPECT_EQ(ascii(file.members[0].text), "Member A");
    EXPECT_EQ(file.members[0].text->ccsid, 277);
    EXPECT_EQ(ascii(file.members[0].source_type), "RPGLE");
    EXPECT_EQ(file.members[0].records_current, 12u);
    EXPECT_EQ(iso8601(*file.members[0].created), "2020-01-02T03:04:05");
    EXPECT_EQ(iso8601(*file.members[0].changed), "2021-02-03T04:05:06");
    EXPECT_EQ(ascii(file.members[1].source_type), "CLLE");
}

TEST(SavfileRead, ShortReadsAndListModeGiveTheSameListing) {
    const Bytes file = good_file();
    // Data arriving a byte at a time, or in pieces of 1000 that straddle the 528-byte records,
    // must not change the result in any field.
    EXPECT_EQ(read(file, Mode::list), read(file, Mode::list, 1));
    EXPECT_EQ(read(file, Mode::check), read(file, Mode::check, 1000));
    // Across the two modes just the objects are compared, not the whole result as above.
    EXPECT_EQ(read(file, Mode::list).objects, read(file, Mode::check).objects);
}

// Each damage, and the finding that names it, with its kind.
struct Damage {
    const char* name;
    Bytes (*make)();
    const char* finding;
    std::optional<const char*> not_a_save_file;
    Problem::Kind kind;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be shown as
// a dump of the struct's bytes.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

Bytes truncated() {
    Bytes f = good_file();
    f.resize(f.size() - 528 * 3 - 100);
    return f;
}
Bytes text_mode_crlf() {  // every LF (0Ah) becomes CR LF
    Bytes in = good_file(), out;
    for (std::uint8_t b : in) {
        if (b == 0x0A) out.push_back(0x0D);
        out.push_back(b);
    }
    return out;
}
Bytes text_mode_blanks_stripped() {  // trailing EBCDIC blanks of each "line" of 528 cut
    Bytes in = good_file(), out;
    for (std::size_t r = 0; r < in.size(); r += 528) {
        std::size_t end = r + 528;
        while (end > r && in[end - 1] == 0x40) --end;
        out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(r), in.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // The fixture's records end in trailers, not blanks: strip blanks at the end of bodies too.
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == 0x40 && out[i + 1] == 0x40) {
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    return out;
}
Bytes flipped_trailer() {
    Bytes f = good_file();
    f[10 * 528 + 512 + 3] ^= 0x01;  // record 11's number
    return f;
}
Bytes zero_record_check_data() {
    Bytes f = good_file();
    f[2 * 528 + 520] ^= 0x80;  // record 3 is all zero; its check data
    return f;
}
Bytes header_count() {
    Bytes s = good_stream().bytes, f = records(s);
    put(f, 8, 7, 4);
    return f;
}
Bytes gap_after_walk() {
    SaveStream s = good_stream();
    Bytes tail(512, 0);
    tail[100] = 1;  // not an entry header, not zero
    s.add(tail);
    return records(s.bytes);
}
Bytes entry_past_end() {
    SaveStream s = good_stream();
    s.add(object_entry("PGM9", 0x0201, 1));
    put(s.bytes, s.bytes.size() - 512 + 0xCC, 50, 4);
    return records(s.bytes);
}
Bytes compressed_too_short() {
    SaveStream s;
    s.add(descriptor_entry(programs()))
        .add(object_entry("PGM1", 0x0201, 3))
        .add(compressed_entry("PGM2", 0x0201, 5, blank_runs(3 * 512)));
    return records(s.bytes);
}
Bytes second_descriptor_other_library() {
    FixtureDescriptor d = files();
    d.library = "OTHER";
    SaveStream s;
    s.add(descriptor_entry(programs()))
        .add(object_entry("PGM1", 0x0201, 3))
        .add(compressed_entry("PGM2", 0x0201, 5, blank_runs(4 * 512)))
        .add(descriptor_entry(d))
        .add(one_line("A"))
        .add(one_line("B"));
    return records(s.bytes);
}
Bytes member_entry_missing() {
    SaveStream s;
    s.add(descriptor_entry(programs()))
        .add(object_entry("PGM1", 0x0201, 3))
        .add(compressed_entry("PGM2", 0x0201, 5, blank_runs(4 * 512)))
        .add(descriptor_entry(files()))
        .add(one_line("A"));
    return records(s.bytes);
}
Bytes object_not_described() {
    SaveStream s = good_stream();
    s.add(object_entry("STRAY", 0x0701, 2));
    return records(s.bytes);
}
// Entry names in messages: "_" and "." as they are, other bytes than letters, digits and
// blanks as \xHH, a member's two names as FILE/MEMBER.
Bytes names_not_described() {
    SaveStream s = good_stream();
    s.add(object_entry("MY_PGM.x", 0x0201, 1)).add(object_entry("QRPGLESRC MY_MBR", 0x0B90, 1));
    return records(s.bytes);
}
Bytes count_without_room() {
    FixtureDescriptor d = programs();
    d.count = 1000;
    SaveStream s;
    s.add(descriptor_entry(d)).add(object_entry("PGM1", 0x0201, 3)).add(object_entry("PGM2", 0x0201, 2));
    return records(s.bytes);
}
Bytes no_entry_at_block8() {
    Bytes s = good_stream().bytes;
    s[8 * 512] = 0;
    return records(s);
}
Bytes empty() { return {}; }
Bytes header_only() { return records(SaveStream().bytes); }

class SavfileDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(SavfileDamage, IsFoundWhereItIs) {
    SaveFile s = read(GetParam().make());
    bool found = false;
    const std::string want = GetParam().finding;  // the whole message, or its start
    const std::vector<std::string> m = messages(s);
    for (std::size_t i = 0; i < m.size(); ++i)
        if (!found && m[i].compare(0, want.size(), want) == 0) {
            found = true;
            EXPECT_EQ(s.problems[i].kind, GetParam().kind);
            EXPECT_GE(s.count(GetParam().kind), 1u);
        }
    EXPECT_TRUE(found) << ::testing::PrintToString(m);
    if (GetParam().not_a_save_file)
        EXPECT_EQ(s.not_a_save_file, std::string(*GetParam().not_a_save_file));
    else
        EXPECT_FALSE(s.not_a_save_file) << *s.not_a_save_file;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SavfileDamage,
    ::testing::Values(
        Damage{"Truncated", truncated, "file: the size, 35804 bytes, is not a multiple of 528",
               "size is not a multiple of 528", Problem::Kind::other},
        Damage{"TextModeCrLf", text_mode_crlf, "file: the size, ",
               "size is not a multiple of 528", Problem::Kind::other},
        Damage{"TextModeBlanksStripped", text_mode_blanks_stripped,
               "file: the size, ", "size is not a multiple of 528", Problem::Kind::other},
        Damage{"FlippedTrailerByte", flipped_trailer, "record 11: the trailer gives record number 10", {},
               Problem::Kind::record_number},
        Damage{"ZeroRecordCheckData", zero_record_check_data,
               "record 3: the check data of this all-zero record is not block 0's timestamp and record number x 2000h", {},
               Problem::Kind::check_data},
        Damage{"HeaderRecordCount", header_count, "record 1: the header gives 7 records, the file has 71", {},
               Problem::Kind::other},
        Damage{"DataAfterTheWalk", gap_after_walk, "block 70: the entry walk ends here, but block 70 after it is not zero",
               {}, Problem::Kind::other},
        Damage{"EntryPastTheEnd", entry_past_end, "block 70: entry PGM9 runs past the end of the data", {},
               Problem::Kind::entry},
        Damage{"CompressedTooShort", compressed_too_short,
               "block 30: compressed entry PGM2: ", {}, Problem::Kind::entry},
        Damage{"SecondDescriptorOtherLibrary", second_descriptor_other_library,
               "block 31: this descriptor names another library than the first", {}, Problem::Kind::entry},
        Damage{"MemberEntryMissing", member_entry_missing,
               "block 31: the descriptor lists member QRPGLESRC/B (0B90), which has no entry", {}, Problem::Kind::entry},
        Damage{"ObjectNotDescribed", object_not_described,
               "block 70: entry STRAY is not described by the descriptor before it", {}, Problem::Kind::entry},
        Damage{"EntryNameWithUnderscore", names_not_described,
               "block 70: entry MY_PGM.\\xA7 is not described by the descriptor before it", {}, Problem::Kind::entry},
        Damage{"MemberEntryName", names_not_described,
               "block 71: entry QRPGLESRC/MY_MBR is not described by the descriptor before it", {}, Problem::Kind::entry},
        Damage{"CountWithoutRoom", count_without_room,
               "block 8: the descriptor counts 1000 objects but has room for 3", {}, Problem::Kind::other},
        Damage{"NoEntryHeaderAtBlock8", no_entry_at_block8, "block 8: no entry header at block 8",
               "no entry header at block 8", Problem::Kind::other},
        Damage{"HeaderOnly", header_only, "block 8: no entry header at block 8", "no entry header at block 8", Problem::Kind::other}),
    [](const auto& info) { return std::string(info.param.name); });

// Cut anywhere (every 37th length, and each record boundary with a byte either side), the
// file is never taken for whole.
TEST(SavfileRead, ACutAnywhereIsFound) {
    const Bytes file = good_file();
    std::vector<std::size_t> cuts;
    // Starts with 0, the empty file. 37 and 528 have no common factor, so the cuts fall at ever
    // different offsets within a record. Neither loop reaches the full length, which would be a
    // sound file.
    for (std::size_t n = 0; n < file.size(); n += 37) cuts.push_back(n);
    for (std::size_t n = 528; n < file.size(); n += 528) cuts.insert(cuts.end(), {n - 1, n, n + 1});
    for (std::size_t n : cuts) {
        Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        SaveFile s = read(cut);
        EXPECT_FALSE(s.problems.empty()) << n;
        EXPECT_EQ(s.size, n);
    }
}

TEST(SavfileRead, AnEmptyFileIsNotASaveFile) {
    SaveFile s = read(empty());
    EXPECT_EQ(s.not_a_save_file, "the file is empty");
    EXPECT_EQ(s.records, 0u);
}

TEST(SavfileRead, AReadErrorEndsTheReadAndIsKept) {
    struct Failing final : ByteSource {
        Bytes file = good_file();
        std::size_t at = 0;
        ReadResult read(std::span<std::uint8_t> out) override {
            if (at >= 528 * 12) return {0, ReadError{ReadError::Kind::failed, "Input/output error"}};
            std::size_t n = std::min<std::size_t>(out.size(), 528);
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
            at += n;
            return {n, std::nullopt};
        }
    } source;
    SaveFile s = read_save_file(source, "T.SAV", {Mode::check, 4});
    EXPECT_EQ(s.read_error, (ReadError{ReadError::Kind::failed, "Input/output error"}));
}

TEST(SavfileRead, FindingsOfOneKindAreCappedAndCounted) {
    Bytes f = good_file();
    for (std::size_t r = 0; r < f.size(); r += 528) f[r + 512] = 0x7F;  // every record number wrong
    SaveFile s = read(f);
    EXPECT_EQ(messages(s).back(), "file: 51 more records with a wrong record number");
    // Every one is counted under its kind; the last line says it stands for the 51 not kept.
    EXPECT_EQ(s.count(Problem::Kind::record_number), 71u);
    EXPECT_EQ(s.count(Problem::Kind::entry), 0u);
    EXPECT_EQ(s.problems.back().kind, Problem::Kind::record_number);
    EXPECT_EQ(s.problems.back().more, 51u);
    EXPECT_EQ(std::count_if(s.problems.begin(), s.problems.end(),
                            [](const Problem& p) { return p.kind == Problem::Kind::record_number && p.more == 0; }),
              20);
}

// A saved save file (1390h): a whole save inside the entry, its block 0 found 8 blocks before
// its first descriptor; entry block 9 gives the inner save's records.
Bytes with_saved_save_file(std::uint32_t inner_at) {
    SaveStream inner(0x44);
    inner.add(descriptor_entry(programs(), 0x46, 0x44))
        .add(object_entry("PGM1", 0x0201, 3))
        .add(object_entry("PGM2", 0x0201, 2));
    inner.bytes.resize(inner.bytes.size() + 5 * 512);  // zero blocks seen after the inner walk
    FixtureDescriptor outer;
    outer.objects = {{"SAVF1", 0x1901, "QPGMR", 248, "", "SAVF", {{"SAVF1", "MYLIB", 0x1390, "", 37, "", 0}}}};
    Bytes entry = object_entry("SAVF1     MYLIB     01", 0x1390, 1);
    entry.resize(inner_at * 512, 0);
    put(entry, 9 * 512, inner.bytes.size() / 512, 4);
    entry.insert(entry.end(), inner.bytes.begin(), inner.bytes.end());
    entry.resize(entry.size() + 8 * 512, 0);
    put(entry, 0xCC, entry.size() / 512, 4);
    put(entry, 0x48, entry.size() / 512 - 1, 4);
    SaveStream s;
    s.add(descriptor_entry(outer)).add(entry);
    return records(s.bytes);
}

TEST(SavfileRead, ListsASavedSaveFileAsASaveOfItsOwn) {
    // Two different starting places show that the reader looks for the inner save and does not
    // assume a fixed block.
    for (std::uint32_t at : {24u, 30u}) {
        SaveFile s = read(with_saved_save_file(at));
        EXPECT_EQ(messages(s), std::vector<std::string>{}) << at;
        ASSERT_EQ(s.nested.size(), 1u);
        const NestedSave& n = s.nested[0];
        EXPECT_EQ(ascii(n.save_file.bytes), "SAVF1");
        EXPECT_EQ(ascii(n.library.bytes), "MYLIB");
        EXPECT_EQ(n.block, 27u);  // after the 19 blocks of the outer descriptor
        EXPECT_EQ(n.object, 0u);
        EXPECT_EQ(messages(n.save), std::vector<std::string>{});
        EXPECT_EQ(n.save.target_release, Release{0x44});
        ASSERT_EQ(n.save.objects.size(), 3u);
        EXPECT_EQ(ascii(n.save.objects[1].name), "PGM1");
    }
}

// A saved save file deeper than the limit is not read, and said to be not read: not damage.
TEST(SavfileRead, SavedSaveFilesNestOnlyToTheLimit) {
    const Bytes f = with_saved_save_file(24);
    MemorySource source(f);
    SaveFile s = read_save_file(source, "T.SAV", {Mode::check, 0});
    EXPECT_TRUE(s.nested.empty());
    EXPECT_EQ(messages(s), std::vector<std::string>{});
    ASSERT_EQ(s.not_understood.size(), 1u);
    EXPECT_EQ(s.not_understood[0].message,
              "saved save file SAVF1/MYLIB     01 is not read: saved save files are read 0 levels deep, and it lies "
              "deeper");
    EXPECT_EQ(s.not_understood[0].number, 27u);
}

TEST(SavfileRead, ACompressedSecondDescriptorIsDecoded) {
    Bytes d = descriptor_entry(files());
    const std::uint32_t blocks = static_cast<std::uint32_t>(d.size() / 512);
    Bytes body;  // literal runs of 63 bytes
    for (std::size_t i = 512; i < d.size(); i += 63) {
        const std::size_t n = std::min<std::size_t>(63, d.size() - i);
        body.push_back(static_cast<std::uint8_t>(n));
        body.insert(body.end(), d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    SaveStream s;
    s.add(descriptor_entry(programs()))
        .add(object_entry("PGM1", 0x0201, 3))
        .add(object_entry("PGM2", 0x0201, 3))
        .add(compressed_entry("QSRDSSPC.1", 0x19DB, blocks, body))
        .add(one_line("A"))
        .add(one_line("B"));
    for (Mode mode : {Mode::list, Mode::check}) {
        SaveFile r = read(records(s.bytes), mode);
        EXPECT_EQ(messages(r), std::vector<std::string>{});
        ASSERT_EQ(r.objects.size(), 4u);
        EXPECT_EQ(ascii(r.objects[3].members[0].text), "Member A");
    }
}

// A descriptor of `objects` *FILE objects whose entries all point at the first one's file
// record (`members` rows) and field list: built from a one-file descriptor by making room for
// the other object entries before the data and copying the first entry into them.
Bytes shared_file_records(std::size_t objects, std::size_t members) {
    FixtureDescriptor d;
    d.objects = {{"SRC", 0x1901, "QPGMR", 18, "Shared", "PF", {}}};
    for (std::size_t m = 0; m < members; ++m) {
        std::string member = "M";
        member.append(std::to_string(m));  // by append, as below
        d.objects[0].members.push_back({"SRC", member, 0x0B90, "", 37, "RPGLE", 0});
    }
    Bytes e = descriptor_entry(d);
    const std::size_t sec = 16 * 512, first = sec + 0x70;
    const std::size_t room = ((objects - 1) * 151 + 15) / 16 * 16;
    e.insert(e.begin() + static_cast<std::ptrdiff_t>(first + 151), room, 0);
    for (std::size_t field : {0x47u, 0x4Bu}) {
        std::uint64_t at = 0;
        for (int i = 0; i < 4; ++i) at = at << 8 | e[first + field + static_cast<std::size_t>(i)];
        put(e, first + field, at + room, 4);
    }
    for (std::size_t i = 1; i < objects; ++i) {
        std::copy_n(e.begin() + static_cast<std::ptrdiff_t>(first), 151, e.begin() + static_cast<std::ptrdiff_t>(first + 151 * i));
        std::string name = "F";
        name.append(std::to_string(i));  // by append: GCC 12 at -O3 misreads "F" + string as overlapping
        put_text(e, first + 151 * i, name, 30);
    }
    put(e, sec + 0x2A, objects, 4);
    e.resize((e.size() + 511) / 512 * 512);
    put(e, 0xCC, e.size() / 512, 4);
    put(e, 0x48, e.size() / 512 - 1, 4);
    SaveStream s;
    s.add(e);
    for (std::size_t m = 0; m < members; ++m) s.add(member_entry("SRC", numbered("M", m), 92, {}, 1));
    return records(s.bytes);
}

// Object entries that all point at the same bytes: the first object reads them, each other
// is reported once for its field list and once for its file record, and what the descriptor
// expects stays one entry a member row (not one a row for each object), so memory and work
// stay within the descriptor's size.
TEST(SavfileRead, ObjectsSharingAFileRecordReadItOnce) {
    constexpr std::size_t kObjects = 1000, kMembers = 500;
    for (Mode mode : {Mode::list, Mode::check}) {
        SaveFile s = read(shared_file_records(kObjects, kMembers), mode);
        ASSERT_EQ(s.objects.size(), kObjects);
        EXPECT_EQ(s.objects[0].members.size(), kMembers);
        EXPECT_EQ(ascii(s.objects[0].members[kMembers - 1].name), numbered("M", kMembers - 1));
        EXPECT_EQ(ascii(s.objects[0].text), "Shared");
        std::size_t without = 0;
        for (std::size_t i = 1; i < kObjects; ++i) without += s.objects[i].members.empty() && !s.objects[i].text;
        EXPECT_EQ(without, kObjects - 1);
        const std::vector<std::string> m = messages(s);
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m[0], "block 8: the field list of F1 overlaps the field list of SRC, so it is not read");
        EXPECT_EQ(m[1], "block 8: the file record of F1 overlaps the file record of SRC, so it is not read");
        // Each member entry is found and nothing else is expected: no entry findings at all.
        EXPECT_EQ(m.back(), "file: " + std::to_string(2 * (kObjects - 1) - 20) + " more other problems");
        EXPECT_EQ(m.size(), 21u);
    }
}

}  // namespace
}  // namespace veld::savfile::test
