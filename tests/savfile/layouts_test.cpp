// The reader on the layouts of real saves it first called damaged, and on its limits: each
// read as the file holds it, a structure it does not know reported as not understood (never as
// damage), damage still found.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/savfile/decoded_notation.h"
#include "tests/savfile/fixture.h"
#include "tools/body_encoders.h"
#include "tools/savefile_description.h"

namespace veld::savfile::test {
namespace {

SaveFile read_with(const Bytes& file, ReadOptions options) {
    MemorySource source(file);
    return read_save_file(source, "T.SAV", options);
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::size_t u32_at(const Bytes& b, std::size_t at) {
    return std::size_t{b[at]} << 24 | std::size_t{b[at + 1]} << 16 | std::size_t{b[at + 2]} << 8 | b[at + 3];
}

// --- saves whose target release is below 40h (2003-2007) ---------------------------------------

// Three commands saved from QTEMP, as in a save of 2005: the library section at data offset
// 100h with a 50h-byte header, every entry header giving 16 at +CCh whatever its size.
Bytes older_save(bool entries_point_at_field_lists = true) {
    FixtureDescriptor d;
    d.older = true;
    d.library = "QTEMP";
    d.command = 0x01;
    d.objects = {{"CHGUSRSPC", 0x1905, "MATIAS", 4096, "Change User Space", "", {}},
                 {"CRTUSRSPC", 0x1905, "MATIAS", 4096, "Create User Space", "", {}}};
    Bytes descriptor = descriptor_entry(d, 0x38, 0x38);
    if (!entries_point_at_field_lists) put(descriptor, 8 * 512 + 0x100 + 0x50 + 0x4B, 0xFFFFF0, 4);
    SaveStream s(0x38);
    s.add(descriptor);
    for (const char* name : {"CHGUSRSPC", "CRTUSRSPC"}) {
        Bytes e = object_entry(name, 0x1905, 4);
        e[0x52] = e[0x54] = 0x38;
        put(e, 0xCC, 16, 4);
        s.add(e);
    }
    return records(s.bytes);
}

TEST(SavfileLayouts, AnOlderSaveListsItsObjectsAndWalksByTheBodyBlocks) {
    SaveFile s = read(older_save());
    EXPECT_EQ(messages(s), std::vector<std::string>{});
    EXPECT_EQ(messages(s.not_understood), std::vector<std::string>{});
    EXPECT_EQ(ascii(s.library), "QTEMP");
    EXPECT_EQ(s.system_name, std::nullopt);  // no such field in this layout
    EXPECT_EQ(s.asp_device, std::nullopt);
    EXPECT_EQ(s.target_release, Release{0x38});
    ASSERT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(ascii(s.objects[1].name), "CRTUSRSPC");
    EXPECT_EQ(s.objects[1].type, 0x1905);
    EXPECT_EQ(ascii(s.objects[1].owner), "MATIAS");
    EXPECT_EQ(ascii(s.objects[1].text), "Create User Space");
    EXPECT_EQ(s.objects[1].size, 4096u);
}

// Object entries that point at no field list are not taken for the older layout: not
// understood, and the entries after them not called undescribed.
TEST(SavfileLayouts, AnOlderSaveWhoseEntriesDoNotFitIsNotUnderstood) {
    SaveFile s = read(older_save(false));
    EXPECT_EQ(messages(s), std::vector<std::string>{});
    EXPECT_EQ(messages(s.not_understood),
              std::vector<std::string>{"block 8: the object entries of this descriptor (target release below 40h): the "
                                       "first points at no field list"});
    EXPECT_TRUE(s.objects.empty());
}

// In a newer save an uncompressed entry gives its size twice; two that differ are damage.
TEST(SavfileLayouts, ANewerSaveWhoseTwoSizesDifferIsDamaged) {
    SaveStream s;
    FixtureDescriptor d;
    d.objects = {{"PGM1", 0x0201, "QPGMR", 57344, "", "", {}}};
    Bytes e = object_entry("PGM1", 0x0201, 3);
    put(e, 0x48, 5, 4);
    s.add(descriptor_entry(d)).add(e);
    EXPECT_EQ(messages(read(records(s.bytes))),
              std::vector<std::string>{"block 25: entry PGM1 gives its size as 3 blocks and its body as 5"});
}

// --- journaled files, journals ----------------------------------------------------------------

FixtureDescriptor journaled_files(std::uint16_t section) {
    FixtureDescriptor d;
    d.objects = {{"CHAT", 0x1901, "QPGMR", 18, "", "PF", {{"CHAT", "CHAT", 0x0B90, "", 0, "", 1}}, section}};
    return d;
}

Bytes journaled_save(std::uint16_t section, bool shorter_section = false) {
    Bytes descriptor = descriptor_entry(journaled_files(section));
    if (shorter_section) {
        // The section's length says 1 less than the bytes up to the field list.
        const std::size_t sec = 16 * 512, object = sec + 0x70;
        const std::size_t record = u32_at(descriptor, object + 0x47);
        const std::size_t list = sec + record + u32_at(descriptor, sec + record + 4) + 0x10;
        put(descriptor, list + 32, section - 1, 2);
    }
    SaveStream s;
    s.add(descriptor).add(member_entry("CHAT", "CHAT", 20, {{0x80, Bytes(20, 0xC1)}}, 1));
    return records(s.bytes);
}

TEST(SavfileLayouts, AJournaledFileHasItsJournalSectionAfterItsMemberList) {
    SaveFile s = read(journaled_save(0x45));
    EXPECT_EQ(messages(s), std::vector<std::string>{});
    EXPECT_EQ(messages(s.not_understood), std::vector<std::string>{});
    ASSERT_EQ(s.objects.size(), 1u);
    ASSERT_EQ(s.objects[0].members.size(), 1u);
    EXPECT_EQ(ascii(s.objects[0].members[0].name), "CHAT");
    EXPECT_EQ(s.objects[0].members[0].records_current, 1u);

    // A section that does not reach the field list: not understood, its file's entries not checked.
    SaveFile odd = read(journaled_save(0x45, true));
    EXPECT_EQ(messages(odd), std::vector<std::string>{});
    EXPECT_EQ(messages(odd.not_understood),
              std::vector<std::string>{"block 8: the member list of CHAT (a journaled file): its rows and journal "
                                       "section do not end at its field list"});
}

// A *JRN is saved by its description alone, like a *LIB; another object without an entry may
// be too, for all that is known (not understood); a member row without its entry is damage.
TEST(SavfileLayouts, ObjectsWithoutAnEntryOfTheirOwn) {
    FixtureDescriptor d;
    d.objects = {{"HATS", 0x0401, "ADC", 163840, "", "PROD", {}},
                 {"QSQJRN", 0x0901, "ADC", 12288, "", "", {}},
                 {"ALONE", 0x1905, "ADC", 4096, "", "", {}},
                 {"SRC", 0x1901, "ADC", 18, "", "PF", {{"SRC", "GONE", 0x0B90, "", 37, "", 0}}}};
    SaveStream s;
    s.add(descriptor_entry(d));
    SaveFile r = read(records(s.bytes));
    EXPECT_EQ(messages(r), std::vector<std::string>{"block 8: the descriptor lists member SRC/GONE (0B90), which has no entry"});
    EXPECT_EQ(messages(r.not_understood),
              std::vector<std::string>{"block 8: the descriptor lists object ALONE (1905), which has no entry of its own"});
}

// --- a save of integrated-file-system objects -------------------------------------------------

void put_utf16(Bytes& b, std::size_t at, std::u16string_view text) {
    put(b, at, text.size() * 2, 4);
    for (std::size_t i = 0; i < text.size(); ++i) put(b, at + 4 + 2 * i, text[i], 2);
}

void put_record(Bytes& b, std::size_t at, const char* tag, std::vector<std::uint32_t> fields) {
    put_text(b, at, tag, 3);
    b[at + 3] = 0;
    b[at + 4] = static_cast<std::uint8_t>(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) put(b, at + 6 + 5 * i, fields[i], 4);
}

// A saved directory of one stream file, as the saved save file of a fix package holds it:
// the descriptor's data area a chain of tagged records (header, directory, link), the file's
// entry named by its file ID.
Bytes stream_file_save(const char* directory_tag = "DIR", std::u16string_view name = u"libpegcommon.so") {
    const Bytes file_id = {0x00, 0x09, 0x30, 0x26, 0x9C, 0x80, 0x28, 0xDB, 0x00, 0x00, 0x00, 0x01};
    Bytes area(0x600, 0);
    area[0] = 0x14;
    put(area, 2, 0x2A, 2);
    put(area, 4, kTimestamp, 8);
    put_record(area, 0x2A, "HDR", {0xEC});
    put_record(area, 0xEC, directory_tag, {0, 0x182, 0x114});
    put_utf16(area, 0x114, u"/QOpenSys/lib");
    put_record(area, 0x182, "LNK", {0, 0x1B9, 0, 0, 0, 0, 0, 0x5B1});
    put_text(area, 0x1B9, "ENUUS", 5);
    put_utf16(area, 0x1BE, name);
    put(area, 0x5B1, 1, 4);
    put(area, 0x5B5, 0x1E01, 2);
    put_bytes(area, 0x5B7, file_id);
    Bytes descriptor(16 * 512, 0);
    put(descriptor, 0, 0xFFFFFFFF, 4);
    put_text(descriptor, 4, "QSRDSSPC.1", 30);
    put(descriptor, 0x22, 0x19DB, 2);
    descriptor[0x52] = 0x44;
    descriptor[0x54] = 0x42;
    put(descriptor, 8 * 512 + 0x1D, 0x1000, 3);
    put_bytes(descriptor, 16 * 512, area);
    descriptor.resize((descriptor.size() + 511) / 512 * 512);
    put(descriptor, 0xCC, descriptor.size() / 512, 4);
    put(descriptor, 0x48, descriptor.size() / 512 - 1, 4);
    Bytes entry = object_entry("", 0x1E01, 3);
    std::fill(entry.begin() + 4, entry.begin() + 34, 0);
    std::copy(file_id.begin(), file_id.end(), entry.begin() + 4);
    SaveStream s(0x42);
    s.add(descriptor).add(entry);
    return records(s.bytes);
}

TEST(SavfileLayouts, ASaveOfStreamFilesListsEachFileByItsPath) {
    SaveFile s = read(stream_file_save());
    EXPECT_EQ(messages(s), std::vector<std::string>{});
    EXPECT_EQ(messages(s.not_understood), std::vector<std::string>{});
    EXPECT_EQ(s.save_command, SaveCommand{0x14});
    EXPECT_EQ(s.save_command->name(), "SAV");
    EXPECT_EQ(iso8601(*s.saved_at), "2000-01-01T00:00:00.000000");
    EXPECT_EQ(s.library, std::nullopt);
    EXPECT_EQ(s.object_count, std::nullopt);  // the save counts none
    ASSERT_EQ(s.objects.size(), 1u);
    EXPECT_EQ(s.objects[0].path, DecodedText("/QOpenSys/lib/libpegcommon.so"));
    EXPECT_EQ(s.objects[0].type, 0x1E01);
    EXPECT_EQ(type_name(s.objects[0].type), "*STMF");
}

// A path is decoded from UTF-16 like any text: a pair of surrogates is one character, a unit
// that is no character (a lone surrogate) keeps its two bytes as bytes, a backslash is itself.
TEST(SavfileLayouts, AStreamFilesPathKeepsAUnitThatIsNoCharacterAsItsBytes) {
    const struct Case {
        const char* name;
        std::u16string_view file;
        DecodedText path;
    } cases[] = {
        {"a pair of surrogates", u"a\xD83D\xDE00" u"b", decoded("/QOpenSys/lib/a\xF0\x9F\x98\x80" "b")},
        {"a lone surrogate", u"a\xD800\\b", decoded("/QOpenSys/lib/a", 0xD8, 0x00, "\\b")},
        {"a low surrogate first", u"\xDC00\xD800", decoded("/QOpenSys/lib/", 0xDC, 0x00, 0xD8, 0x00)},
    };
    for (const Case& c : cases) {
        SaveFile s = read(stream_file_save("DIR", c.file));
        EXPECT_EQ(messages(s.not_understood), std::vector<std::string>{}) << c.name;
        ASSERT_EQ(s.objects.size(), 1u) << c.name;
        EXPECT_EQ(s.objects[0].path, c.path) << c.name;
    }
}

// A chain that does not hold what it should: not understood, and the save's entries then not
// checked against it (not called undescribed).
TEST(SavfileLayouts, ASaveOfStreamFilesThatDoesNotParseIsNotUnderstood) {
    SaveFile s = read(stream_file_save("XYZ"));
    EXPECT_EQ(messages(s), std::vector<std::string>{});
    EXPECT_EQ(messages(s.not_understood),
              std::vector<std::string>{"block 8: the descriptor of a save of integrated-file-system objects: no "
                                       "directory record (\"DIR\") at 236 of its data"});
    EXPECT_TRUE(s.objects.empty());
}

// --- the save's closing check value -----------------------------------------------------------

// A compressed last entry of 1024 bytes whose body of control runs (502 bytes) ends 6 bytes
// into the last 16 bytes of the file's stream, like the fix package whose closing check value
// was written over the end of its last body: 242 literal bytes, 648 blanks, then the zeros of
// FF00 FF00 C800 (63 + 63 + 8), the 6 bytes the closing value covers.
Bytes closing_body() {
    Bytes body;
    for (int i = 0; i < 242; ++i) body.insert(body.end(), {0x01, 0xC1});
    for (int i = 0; i < 12; ++i) body.push_back(0x80 | 54);
    body.insert(body.end(), {0xFF, 0x00, 0xFF, 0x00, 0xC8, 0x00});
    return body;
}

Bytes closing_save(std::uint32_t blocks, bool closing_value) {
    SaveStream s;
    FixtureDescriptor d;
    d.objects = {{"PGM9", 0x0201, "QSYS", 8192, "", "", {}}};
    s.add(descriptor_entry(d)).add(compressed_entry("PGM9", 0x0201, blocks, closing_body()), true);
    if (closing_value)
        for (std::size_t i = 0; i < 16; ++i) s.bytes[s.bytes.size() - 16 + i] = static_cast<std::uint8_t>(0x17 + 13 * i);
    return records(s.bytes);
}

TEST(SavfileLayouts, ABodyUnderTheClosingCheckValue) {
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> problems, not_understood, notes;
    } cases[] = {
        {"the runs it covers cannot give more than is missing: noted, not invented",
         closing_save(3, true), {}, {},
         {"block 25: the last 6 bytes of compressed entry PGM9 lie under the save's closing check value: the last 134 "
          "of its 1024 bytes are not in the file"}},
        {"a file without a closing value: the body is whole", closing_save(3, false), {}, {}, {}},
        {"more missing than the covered bytes can hold: damage", closing_save(4, true),
         {"block 25: compressed entry PGM9: compressed data gives fewer bytes than the entry holds at byte 496 of its "
          "body (890 bytes decoded, 1536 expected)"},
         {}, {}},
    };
    for (const Case& c : cases) {
        SaveFile s = read(c.file);
        EXPECT_EQ(messages(s), c.problems) << c.name;
        EXPECT_EQ(messages(s.not_understood), c.not_understood) << c.name;
        EXPECT_EQ(messages(s.notes), c.notes) << c.name;
    }
}

// A member whose last slots lie in the 134 bytes the closing value took: check notes it (the
// file is as its writer made it), and the member's decoding says why it ends early.
TEST(SavfileLayouts, AMemberUnderTheClosingCheckValue) {
    std::vector<FixtureSlot> slots(15, FixtureSlot{0x80, Bytes(20, 0xC1)});
    for (int i = 0; i < 4; ++i) slots.push_back({0x00, Bytes(20, 0)});  // never used: zeros
    const Bytes entry = member_entry("F", "M", 20, slots, 1);
    ASSERT_EQ(entry.size(), 10u * 512);
    // Its body: literal runs up to the last 134 bytes (zeros), which FF00 FF00 C800 give; the
    // runs so many that the body ends 6 bytes into the last 16 of its block.
    const std::size_t literal = entry.size() - 512 - 134, runs = 496 + 8 * 512 - literal;
    Bytes body;
    for (std::size_t r = 0, at = 512; r < runs; ++r) {
        const std::size_t n = literal / runs + (r < literal % runs ? 1 : 0);
        body.push_back(static_cast<std::uint8_t>(n));
        body.insert(body.end(), entry.begin() + static_cast<std::ptrdiff_t>(at), entry.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    body.insert(body.end(), {0xFF, 0x00, 0xFF, 0x00, 0xC8, 0x00});
    ASSERT_EQ(body.size() % 512, 502u);
    FixtureDescriptor d;
    d.objects = {{"F", 0x1901, "QPGMR", 18, "", "PF", {{"F", "M", 0x0B90, "", 37, "", 15}}}};
    SaveStream s;
    Bytes compressed = compressed_entry("F         M", 0x0B90, 10, body);
    std::copy_n(entry.begin(), 512, compressed.begin());  // the member's own header
    put(compressed, 0x48, (body.size() + 511) / 512, 4);
    put(compressed, 0x174, body.size(), 4);
    s.add(descriptor_entry(d)).add(compressed, true);
    for (std::size_t i = 0; i < 16; ++i) s.bytes[s.bytes.size() - 16 + i] = static_cast<std::uint8_t>(0x17 + i);
    SaveFile r = read(records(s.bytes));
    EXPECT_EQ(messages(r), std::vector<std::string>{});
    EXPECT_EQ(messages(r.not_understood), std::vector<std::string>{});
    EXPECT_EQ(messages(r.notes),
              (std::vector<std::string>{
                  "block 27: the last 6 bytes of compressed entry F/M lie under the save's closing check value: the last "
                  "134 of its 4608 bytes are not in the file",
                  "block 27: member F/M does not decode to its end: the member's data ends after 15 of its 19 slots in "
                  "use (its last 134 bytes lie under the save's closing check value, not in the file)"}));
}

// An LZ body whose end the closing value covers cannot be told to end cleanly: not understood.
TEST(SavfileLayouts, AChunkedLzBodyUnderTheClosingCheckValueIsNotUnderstood) {
    // 1024 bytes: as many bytes without a pattern (literals) as give a body ending in the last 16
    // bytes of its block, then zeros.
    std::string data(1024, '\0'), body;
    std::uint32_t x = 1;
    for (std::size_t k = 0; k < data.size(); ++k) {
        body = savgen::encode_chunked_lz(data);
        if (body.size() % 512 > 496) break;
        x = x * 1103515245 + 12345;
        data[k] = static_cast<char>(x >> 16);
    }
    ASSERT_GT(body.size() % 512, 496u);
    const std::size_t covered = body.size() % 512 - 496;
    SaveStream s;
    FixtureDescriptor d;
    d.objects = {{"PGM9", 0x0201, "QSYS", 8192, "", "", {}}};
    s.add(descriptor_entry(d)).add(compressed_entry("PGM9", 0x0201, 3, bytes_of(body)), true);
    for (std::size_t i = 0; i < 16; ++i) s.bytes[s.bytes.size() - 16 + i] = static_cast<std::uint8_t>(0x91 + i);
    SaveFile r = read(records(s.bytes));
    EXPECT_EQ(messages(r), std::vector<std::string>{});
    ASSERT_EQ(r.not_understood.size(), 1u);
    EXPECT_TRUE(r.not_understood[0].message.starts_with(
        "compressed entry PGM9: the last " + std::to_string(covered) +
        " bytes of its body lie under the save's closing check value, so how it ends is not known"))
        << r.not_understood[0].message;
}

// After the walk the file holds zeros, but for its last 16 bytes, the closing check value.
TEST(SavfileLayouts, OnlyTheLast16BytesMayFollowTheWalk) {
    for (std::size_t at : {496u, 511u, 495u}) {
        SaveStream s;
        FixtureDescriptor d;
        d.objects = {{"PGM1", 0x0201, "QPGMR", 8192, "", "", {}}};
        s.add(descriptor_entry(d)).add(object_entry("PGM1", 0x0201, 2)).add(Bytes(512, 0));
        s.bytes[s.bytes.size() - 512 + at] = 0x17;
        const std::vector<std::string> expected =
            at >= 496 ? std::vector<std::string>{}
                      : std::vector<std::string>{"block 27: the entry walk ends here, but block 27 after it is not zero"};
        EXPECT_EQ(messages(read(records(s.bytes))), expected) << at;
    }
}

// --- member data in check ---------------------------------------------------------------------

// Check decodes every member as extract does: a record area that is not one is found.
TEST(SavfileLayouts, CheckDecodesEveryMember) {
    FixtureDescriptor d;
    d.objects = {{"QRPGLESRC", 0x1901, "QPGMR", 18, "", "PF", {{"QRPGLESRC", "A", 0x0B90, "", 37, "RPGLE", 1}}}};
    Bytes member = member_entry("QRPGLESRC", "A", 92, {{0x80, source_line("000100", "240101", "X")}}, 1);
    put(member, 0x1000 + 512, 0xFFFF, 2);  // the record area's first u16
    SaveStream s;
    s.add(descriptor_entry(d)).add(member);
    const Bytes file = records(s.bytes);
    EXPECT_EQ(messages(read(file)),
              std::vector<std::string>{"block 27: member QRPGLESRC/A does not decode: the record area starts with FFFFh, "
                                       "not 0003h"});
    EXPECT_EQ(messages(read(file, Mode::list)), std::vector<std::string>{});  // list does not decode
}

// --- the limits of a run ----------------------------------------------------------------------

// Saved save files nested three deep, each compressed: the innermost program's 4 MB come from
// a file of 22 KB. Past the budget (here 16 times the bytes read, at least 1 MiB) the entry is
// not decoded further, said as not understood, and the walk goes on.
TEST(SavfileLayouts, WhatARunDecodesHasABudget) {
    const std::string bomb = savgen::parse_description(R"D(format realistic
save
library OUTER command=SAVOBJ
object SAVF1 type=*FILE attribute=SAVF
nested "SAVF1     OUTER     01" stream compress=lz
  save
  library MIDDLE command=SAVOBJ
  object SAVF2 type=*FILE attribute=SAVF
  nested "SAVF2     MIDDLE    01" stream compress=lz
    save
    library INNER command=SAVOBJ
    object BIG type=*PGM records=8000 compress=lz
  end
end
object AFTER type=*PGM
)D").build();
    const Bytes file = bytes_of(bomb);
    ASSERT_LT(file.size(), 32u * 1024);
    ReadOptions tight{Mode::check, 4, nullptr, 16, 1 << 20};
    SaveFile s = read_with(file, tight);
    EXPECT_EQ(messages(s), std::vector<std::string>{});
    EXPECT_EQ(messages(s.not_understood),
              std::vector<std::string>{"block 28: entry SAVF1/OUTER     01 expands more than 16 times the bytes read so "
                                       "far: not decoded further"});
    ASSERT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(ascii(s.objects[1].name), "AFTER");
    // What was listed before the budget ran out stays listed.
    ASSERT_EQ(s.nested.size(), 1u);
    EXPECT_EQ(ascii(s.nested[0].save.library), "MIDDLE");

    // The default budget lets this file decode whole.
    SaveFile whole = read(file);
    EXPECT_EQ(messages(whole), std::vector<std::string>{});
    EXPECT_EQ(messages(whole.not_understood), std::vector<std::string>{});
    ASSERT_EQ(whole.nested.size(), 1u);
    ASSERT_EQ(whole.nested[0].save.nested.size(), 1u);
    EXPECT_EQ(ascii(whole.nested[0].save.nested[0].save.objects[0].name), "BIG");
}

// What a run keeps of descriptors is bounded: past it objects are counted, not kept, and said
// to be left out; check still ticks off their entries.
TEST(SavfileLayouts, WhatARunKeepsOfDescriptorsIsBounded) {
    FixtureDescriptor d;
    for (int i = 0; i < 400; ++i) d.objects.push_back({numbered("P", static_cast<std::size_t>(i)), 0x0201, "QPGMR", 8192, "", "", {}});
    SaveStream s;
    s.add(descriptor_entry(d));
    for (int i = 0; i < 400; ++i) s.add(object_entry(numbered("P", static_cast<std::size_t>(i)), 0x0201, 1));
    const Bytes file = records(s.bytes);
    ReadOptions small{Mode::check, 4, nullptr, kExpansionLimit, kDecodeFloor, 64 * 1024};
    SaveFile r = read_with(file, small);
    EXPECT_EQ(messages(r), std::vector<std::string>{});
    ASSERT_EQ(r.not_understood.size(), 1u);
    EXPECT_TRUE(r.not_understood[0].message.ends_with(
        " objects of this descriptor are not listed: a run keeps 64 KiB of descriptors"))
        << r.not_understood[0].message;
    EXPECT_GT(r.objects.size(), 10u);
    EXPECT_LT(r.objects.size(), 400u);
    std::uint64_t held = 0;
    for (const Object& o : r.objects) held += sizeof(Object) + o.name.bytes.capacity();
    EXPECT_LE(held, 64u * 1024);
    EXPECT_EQ(read(file).objects.size(), 400u);  // the default bound keeps them all
}

}  // namespace
}  // namespace veld::savfile::test
