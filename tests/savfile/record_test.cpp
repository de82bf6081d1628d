// Fields of database records: each type's value from its bytes (and the bytes that are no
// value), the layout of a member's records, the characters of text values, the table decoder
// over built entries, and a case of each decoded type from the real save files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "codepages/converter.h"
#include "savfile/record.h"
#include "tests/savfile/decoded_notation.h"
#include "tests/savfile/fixture.h"

namespace veld::savfile::test {
namespace {

// Builds one field of the list a file's descriptor would give. The defaults leave out what a case
// does not need: no digits, no decimals, no CCSID, offset 0. The offset comes last because only
// the layout and table tests place a second field behind a first. The one-letter name shows up
// again in the layout messages as "field F".
Field field(std::uint16_t type, std::uint16_t length, std::uint16_t digits = 0, std::uint16_t decimals = 0,
            std::optional<Ccsid> ccsid = std::nullopt, std::uint16_t offset = 0) {
    Field f;
    f.name = Text{{0xC6}, std::nullopt};  // "F"
    f.type = type;
    f.offset = offset;
    f.length = length;
    f.digits = digits;
    f.decimals = decimals;
    f.ccsid = ccsid;
    return f;
}

// Reads two digits at a time, so "FFFE" gives the bytes FFh and FEh, and an empty string gives no
// bytes. The condition i + 1 < size drops an odd digit at the end. std::stoi throws where a pair
// does not begin with a hex digit, but it takes "1G" as 1, so a typing mistake in a case can pass
// into the bytes unnoticed.
Bytes hex_bytes(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// The reverse of hex_bytes: the real-file tests keep cells in this form and turn them back into
// bytes before decoding, so the two must agree on two digits a byte with nothing between them.
std::string hex_of(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::uint8_t b : bytes) out += hex(b, 2);
    return out;
}

// A value as the tests write what they expect: its kind and what it holds.
std::string described(const FieldValue& v) {
    // The kind decides which members of the value are read; the others are left out of the
    // description. There is no default branch, so a kind without a case falls through to the "?"
    // at the end, which equals no expected string.
    switch (v.kind) {
        case FieldValue::Kind::number: return "number " + v.number;
        case FieldValue::Kind::real: {
            char out[64];
            // Seventeen significant digits tell any two doubles apart. A 4-byte 0.1 therefore
            // shows as 0.10000000149011612, the single-precision value widened, and not as a
            // rounded 0.1 that would hide a wrong last bit.
            std::snprintf(out, sizeof out, "real %.17g%s", v.real, v.single ? " single" : "");
            return out;
        }
        case FieldValue::Kind::text: {
            const char* encoding = v.encoding == FieldValue::Encoding::ebcdic        ? "ebcdic"
                                   : v.encoding == FieldValue::Encoding::double_byte ? "double-byte"
                                                                                      : "utf16";
            // The CCSID written is the one the decoder settled on, which can differ from the
            // field's: a graphic field in 300 is reported as 930, and a character field without a
            // CCSID as 0.
            return std::string("text ") + encoding + " " + std::to_string(v.ccsid) + " " + hex_of(v.bytes);
        }
        case FieldValue::Kind::date:
        case FieldValue::Kind::time:
        case FieldValue::Kind::timestamp: {
            char out[64];
            // Dates, times and timestamps share one full form, so parts that the type does not
            // have are checked too: a time must leave the date at 0000-00-00, and a date must
            // leave the time at 00:00:00.
            std::snprintf(out, sizeof out, "%s %04d-%02d-%02d %02d:%02d:%02d", v.kind == FieldValue::Kind::date ? "date"
                                                                                : v.kind == FieldValue::Kind::time ? "time"
                                                                                                                   : "timestamp",
                          v.parts.year, v.parts.month, v.parts.day, v.parts.hour, v.parts.minute, v.parts.second);
            // The fraction is text and is appended as it stands, so its leading zeros and its
            // number of digits count in the comparison. A value without one gets no point at all.
            return out + (v.parts.fraction.empty() ? "" : "." + v.parts.fraction);
        }
        case FieldValue::Kind::bytes: {
            const char* why = v.why == FieldValue::Why::not_decoded ? "not decoded"
                              : v.why == FieldValue::Why::invalid   ? "invalid"
                                                                    : "no conversion";
            return std::string("bytes ") + why + " " + hex_of(v.bytes);
        }
    }
    return "?";
}

TEST(FieldValues, EachTypeFromItsBytes) {
    struct Case {
        const char* name;
        // The arguments after the type are length in bytes, digits, decimals and CCSID. The length
        // matches the number of bytes in the case's hex, so a result of "invalid" comes from the
        // type's own rules and not from a short buffer.
        Field field;
        const char* hex;
        // Numbers keep their scale. 000004D2h is 1234, and two decimals make it 12.34; FFFFFFF9h
        // is -7, and three decimals make it -0.007. Zoned F1F2D3 has the digits 1, 2, 3 in the low
        // halves and the sign D in the high half of the last byte, hence -123. Packed 12345D has
        // its sign in the last half byte and gives -123.45 with two decimals. A negative zero
        // loses its sign.
        const char* expected;
    };
    // Two kinds of failure are kept apart. Numbers with a bad digit, sign or length come back as
    // invalid bytes. Dates and times that cannot be read come back as text in their CCSID, so
    // 2023-02-29 and a two-digit year can still be shown. 24:00:00 is accepted as the end of a day
    // while 24:00:01 is not. Graphic data needs a CCSID with double-byte characters or UTF-16,
    // otherwise it is "no conversion".
    const Case cases[] = {
        {"binary 2", field(kBinaryField, 2, 4), "FFFE", "number -2"},
        {"binary 4 with decimals", field(kBinaryField, 4, 9, 2), "000004D2", "number 12.34"},
        {"binary 4 below one", field(kBinaryField, 4, 9, 3), "FFFFFFF9", "number -0.007"},
        {"binary 8 least", field(kBinaryField, 8, 18), "8000000000000000", "number -9223372036854775808"},
        {"binary 8 greatest", field(kBinaryField, 8, 18), "7FFFFFFFFFFFFFFF", "number 9223372036854775807"},
        {"binary of 3 bytes", field(kBinaryField, 3, 6), "000001", "bytes invalid 000001"},
        {"float 4", field(kFloatField, 4), "3DCCCCCD", "real 0.10000000149011612 single"},
        {"float 8", field(kFloatField, 8), "C00C000000000000", "real -3.5"},
        {"float of 2 bytes", field(kFloatField, 2), "3C00", "bytes invalid 3C00"},
        {"zoned positive", field(kZonedField, 6, 6, 2), "F0F0F1F2F3F4", "number 12.34"},
        {"zoned D negative", field(kZonedField, 3, 3), "F1F2D3", "number -123"},
        {"zoned B negative, C positive", field(kZonedField, 2, 2, 1), "F0B5", "number -0.5"},
        {"zoned negative zero", field(kZonedField, 3, 3, 1), "F0F0D0", "number 0.0"},
        {"zoned sign in the middle", field(kZonedField, 3, 3), "F1D2F3", "bytes invalid F1D2F3"},
        {"zoned digit past 9", field(kZonedField, 2, 2), "F1FA", "bytes invalid F1FA"},
        {"zoned blanks", field(kZonedField, 2, 2), "4040", "bytes invalid 4040"},
        {"packed F", field(kPackedField, 7, 12, 2), "0000000000922F", "number 9.22"},
        {"packed D", field(kPackedField, 3, 5, 2), "12345D", "number -123.45"},
        {"packed even digits, C", field(kPackedField, 3, 4), "01234C", "number 1234"},
        {"packed 31 digits", field(kPackedField, 16, 31), "9999999999999999999999999999999F",
         "number 9999999999999999999999999999999"},
        {"packed no sign", field(kPackedField, 2, 3), "1234", "bytes invalid 1234"},
        {"packed digit past 9", field(kPackedField, 2, 3), "1A3F", "bytes invalid 1A3F"},
        {"character", field(kCharacterField, 3, 0, 0, 277), "C17B40", "text ebcdic 277 C17B40"},
        {"character without a CCSID", field(kCharacterField, 1), "C1", "text ebcdic 0 C1"},
        {"open", field(kOpenField, 6, 0, 0, 5026), "0E43BC43BD0F", "text ebcdic 5026 0E43BC43BD0F"},
        {"graphic 300", field(kGraphicField, 4, 2, 0, 300), "47544E49", "text double-byte 930 47544E49"},
        {"graphic in a mixed CCSID", field(kGraphicField, 2, 1, 0, 1399), "4754", "text double-byte 1399 4754"},
        {"graphic UTF-16", field(kGraphicField, 4, 2, 0, 1200), "00410042", "text utf16 1200 00410042"},
        {"graphic UCS-2", field(kGraphicField, 2, 1, 0, 13488), "00E6", "text utf16 13488 00E6"},
        {"graphic of an odd length", field(kGraphicField, 3, 1, 0, 1200), "004100", "bytes invalid 004100"},
        {"graphic without a CCSID", field(kGraphicField, 2, 1), "4754", "bytes no conversion 4754"},
        {"graphic in a single-byte CCSID", field(kGraphicField, 2, 1, 0, 37), "4754", "bytes no conversion 4754"},
        {"date ISO", field(kDateField, 10, 0, 0, 37), "F2F0F2F460F0F260F2F9", "date 2024-02-29 00:00:00"},
        {"date USA", field(kDateField, 10, 0, 0, 37), "F1F261F3F161F1F9F9F9", "date 1999-12-31 00:00:00"},
        {"date EUR", field(kDateField, 10, 0, 0, 37), "F0F14BF0F24BF2F0F0F0", "date 2000-02-01 00:00:00"},
        {"date not in a year", field(kDateField, 10, 0, 0, 37), "F2F0F2F360F0F260F2F9", "text ebcdic 37 F2F0F2F360F0F260F2F9"},
        {"date of two-digit year", field(kDateField, 8, 0, 0, 37), "F2F460F0F160F0F2", "text ebcdic 37 F2F460F0F160F0F2"},
        {"time ISO", field(kTimeField, 8, 0, 0, 37), "F1F34BF0F44BF0F5", "time 0000-00-00 13:04:05"},
        {"time JIS", field(kTimeField, 8, 0, 0, 37), "F2F37AF5F97AF5F9", "time 0000-00-00 23:59:59"},
        {"time at the end of a day", field(kTimeField, 8, 0, 0, 37), "F2F44BF0F04BF0F0", "time 0000-00-00 24:00:00"},
        {"time past a day", field(kTimeField, 8, 0, 0, 37), "F2F44BF0F04BF0F1", "text ebcdic 37 F2F44BF0F04BF0F1"},
        {"timestamp", field(kTimestampField, 26, 0, 0, 37), "F2F0F2F460F0F560F0F160F1F34BF0F44BF0F54BF1F2F3F4F5F6",
         "timestamp 2024-05-01 13:04:05.123456"},
        {"timestamp without fraction", field(kTimestampField, 19, 0, 0, 37), "F2F0F2F460F0F560F0F160F1F34BF0F44BF0F5",
         "timestamp 2024-05-01 13:04:05"},
        {"timestamp in USA form", field(kTimestampField, 19, 0, 0, 37), "F0F561F0F161F2F0F2F460F1F34BF0F44BF0F5",
         "text ebcdic 37 F0F561F0F161F2F0F2F460F1F34BF0F44BF0F5"},
        {"varying character", field(kVaryingField | kCharacterField, 6, 0, 0, 37), "0002C1C20000",
         "bytes not decoded 0002C1C20000"},
        {"a type not decoded", field(0x4004, 4, 0, 0, 37), "01020304", "bytes not decoded 01020304"},
        {"an unknown type", field(0x0007, 2), "0102", "bytes not decoded 0102"},
    };
    for (const Case& c : cases) {
        const Bytes b = hex_bytes(c.hex);
        EXPECT_EQ(described(decode_field(c.field, b)), c.expected) << c.name;
    }
}

TEST(FieldValues, TextsDecodeInTheirCcsidWithoutPadding) {
    // The decoder works through the converter it is given, so the converter is declared first and
    // outlives it. One pair serves all the cases, whatever CCSIDs they mix.
    codepages::TableConverter converter;
    TextDecoder decoder(converter);
    struct Case {
        const char* name;
        Field field;
        const char* hex;
        // When set, this CCSID replaces the field's own: byte 5Bh in a field of CCSID 277 is "Å",
        // and with 37 forced it is "$".
        std::optional<Ccsid> forced;
        // False drops blanks and NULs at the end but leaves those in front, so 40C1C2404000
        // becomes " AB". True leaves them all. In double-byte text the padding is the pair 4040h,
        // which otherwise decodes to U+3000.
        bool keep_blanks;
        std::string expected;  // in the tests' notation
    };
    // The kept-blanks case gives its length of 5 explicitly, because a plain literal would stop at
    // the NUL. In the mixed case 0Eh and 0Fh switch to double-byte and back and leave no character
    // of their own. Units without a character remain bytes: the pair 0102h, and the lone surrogate
    // DC00h, after which decoding goes on with "B".
    const Case cases[] = {
        {"trailing blanks and NULs", field(kCharacterField, 6, 0, 0, 37), "40C1C2404000", {}, false, " AB"},
        {"kept blanks", field(kCharacterField, 5, 0, 0, 37), "C1C2404000", {}, true, std::string("AB  \0", 5)},
        {"no CCSID and 65535 as 37", field(kCharacterField, 1, 0, 0, 65535), "5B", {}, false, "$"},
        {"the field's national letters", field(kCharacterField, 1, 0, 0, 277), "5B", {}, false, "Å"},
        {"forced wins", field(kCharacterField, 1, 0, 0, 277), "5B", 37, false, "$"},
        {"mixed", field(kOpenField, 12, 0, 0, 5026), "C10E47544E490FC240404040", {}, false, "A連携B"},
        {"graphic without its double-byte blanks", field(kGraphicField, 6, 3, 0, 300), "47544E494040", {}, false,
         "連携"},
        {"graphic with them", field(kGraphicField, 6, 3, 0, 300), "47544E494040", {}, true, "連携\u3000"},
        {"graphic pair without a character", field(kGraphicField, 2, 1, 0, 300), "0102", {}, false, "\\x01\\x02"},
        {"UTF-16 with a pair of surrogates", field(kGraphicField, 8, 4, 0, 1200), "0041D83DDE000020", {}, false, "A😀"},
        {"UTF-16 lone surrogate kept as bytes", field(kGraphicField, 4, 2, 0, 1200), "DC000042", {}, false, "\\xDC\\x00B"},
    };
    for (const Case& c : cases) {
        const Bytes b = hex_bytes(c.hex);
        DecodedText text;
        decode_text(decoder, decode_field(c.field, b), c.forced, c.keep_blanks, text);
        EXPECT_EQ(notation(text), c.expected) << c.name;
    }
}

TEST(RecordLayout, FieldsOnlyWhereTheRecordIsAsTheFieldListSays) {
    // Four bytes at offset 0 and six at offset 4 make a record of 10 bytes, the number that the
    // two length messages below name.
    const std::vector<Field> plain = {field(kBinaryField, 4, 9), field(kCharacterField, 6, 0, 0, 37, 4)};
    std::vector<Field> varying = plain;
    // Only the type changes from the plain list; offsets and lengths stay the same. A record of 10
    // bytes thus still matches by length, and the refusal can come from the type alone.
    varying[1].type = kVaryingField | kCharacterField;
    std::vector<Field> lob = plain;
    lob[1].type = 0x4005;
    struct Case {
        const char* name;
        const std::vector<Field>& fields;
        // Without a length there is nothing to compare, so the field list alone decides: the plain
        // list is understood, while one with a varying field is still refused.
        std::optional<std::uint16_t> length;
        const char* why;  // "" when understood
    };
    const std::vector<Field> none;
    const Case cases[] = {
        {"as long as its fields", plain, 10, ""},
        {"no record to measure", plain, std::nullopt, ""},
        {"shorter", plain, 8, "its records are 8 bytes, its fields 10"},
        {"longer", plain, 12, "its records are 12 bytes, its fields 10"},
        {"varying length", varying, 10, "its field F (8004h) is of varying length, stored apart from the records"},
        {"varying length, no record", varying, std::nullopt,
         "its field F (8004h) is of varying length, stored apart from the records"},
        {"a 4000h form", lob, 10, "its field F (4005h) is of a type whose stored form is not known"},
        {"no fields", none, 10, "its file gives no fields"},
    };
    for (const Case& c : cases) {
        const RecordLayout l = RecordLayout::of(c.fields, c.length);
        // The reason and the answer must go together: an empty reason exactly when the layout is
        // understood, since callers print the reason when it is not.
        EXPECT_EQ(l.understood(), std::string_view(c.why).empty()) << c.name;
        EXPECT_EQ(l.why, c.why) << c.name;
    }
}

struct Rows final : RowSink {
    std::vector<RecordLayout> layouts;
    std::vector<std::pair<std::uint64_t, std::vector<std::string>>> rows;  // slot, each field's hex (or the record's)
    // Each call adds an entry, so the tests can check that the layout was told exactly once and
    // not merely that it was told.
    void layout(const RecordLayout& l) override { layouts.push_back(l); }
    void row(std::uint64_t slot, std::span<const std::uint8_t> record,
             std::span<const std::span<const std::uint8_t>> fields) override {
        std::vector<std::string> cells;
        for (std::span<const std::uint8_t> f : fields) cells.push_back(hex_of(f));
        // A record that was not cut arrives without fields, and its whole hex then becomes the
        // only cell, behind the word "record". BinaryAndPackedOfHats relies on this form and cuts
        // off those seven characters.
        if (fields.empty()) cells.push_back("record " + hex_of(record));
        rows.emplace_back(slot, std::move(cells));
    }
};

TEST(TableDecoder, ActiveRecordsCutIntoTheirFieldsInAnyPieces) {
    const std::vector<Field> fields = {field(kZonedField, 2, 2), field(kCharacterField, 2, 0, 0, 37, 2)};
    // The first byte of each slot is its state: 80h is an active record, C0h a deleted one, 00h an
    // unused slot. Only the first and the last of the four should come out as rows.
    const Bytes e = member_entry("DATA", "DATA", 4,
                                 {{0x80, hex_bytes("F1F2C1C2")}, {0xC0, hex_bytes("F3F4C3C4")}, {0x00, {}},
                                  {0x80, hex_bytes("F5F6C5C6")}});
    // One byte at a time puts a piece boundary at every possible place, 13 bytes drift against the
    // 512-byte blocks, and the last size feeds the entry whole. The rows must be the same each
    // time, so the decoder has to carry partial structures from one feed to the next.
    for (std::size_t piece : {std::size_t{1}, std::size_t{13}, e.size()}) {
        SCOPED_TRACE(piece);
        // The sink and the decoder are new for each piece size, because the decoder keeps its
        // position in the entry between feeds and the sink keeps adding rows.
        Rows rows;
        TableDecoder d(fields, rows);
        for (std::size_t at = 0; at < e.size(); at += piece)
            ASSERT_TRUE(d.feed(std::span<const std::uint8_t>(e).subspan(at, std::min(piece, e.size() - at))));
        ASSERT_TRUE(d.finish());
        ASSERT_EQ(rows.layouts.size(), 1u);
        EXPECT_TRUE(rows.layouts[0].understood());
        using R = std::vector<std::pair<std::uint64_t, std::vector<std::string>>>;
        // The slots keep their own numbers, counted from 1: the deleted and the unused slot give
        // no row but still take up 2 and 3, so the second row is slot 4.
        EXPECT_EQ(rows.rows, (R{{1, {"F1F2", "C1C2"}}, {4, {"F5F6", "C5C6"}}}));
    }
}

TEST(TableDecoder, TellsTheLayoutOnceWithOrWithoutRecords) {
    const std::vector<Field> fields = {field(kZonedField, 2, 2), field(kCharacterField, 2, 0, 0, 37, 2)};
    struct Case {
        const char* name;
        std::uint16_t record_length;
        std::vector<FixtureSlot> slots;
        bool understood;
        std::size_t rows;
        std::string first;  // the first row's first cell
    };
    // With no records the layout must still be told, so that a reader learns the columns of an
    // empty table. With records of 6 bytes against fields of 4, the record is not cut at all but
    // handed over whole.
    const Case cases[] = {
        {"no records", 4, {}, true, 0, ""},
        {"records longer than the fields", 6, {{0x80, hex_bytes("F1F2C1C2C3C4")}}, false, 1, "record F1F2C1C2C3C4"},
    };
    for (const Case& c : cases) {
        Rows rows;
        TableDecoder d(fields, rows);
        const Bytes e = member_entry("DATA", "DATA", c.record_length, c.slots);
        EXPECT_TRUE(d.feed(e));
        EXPECT_TRUE(d.finish());
        ASSERT_EQ(rows.layouts.size(), 1u) << c.name;
        EXPECT_EQ(rows.layouts[0].understood(), c.understood) << c.name;
        ASSERT_EQ(rows.rows.size(), c.rows) << c.name;
        // The case without records has no first row, and indexing it would read past the end of
        // the vector.
        if (c.rows > 0) {
            EXPECT_EQ(rows.rows[0].second[0], c.first) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The real files

std::filesystem::path real_dir() { return std::filesystem::path(VELD_SOURCE_DIR) / ".." / "shared" / "real-savf"; }

// The records of one member of a real file, as the table decoder gives them, with its file's fields.
struct RealMember final : MemberVisitor {
    std::string file_name, member_name;
    std::vector<Field> fields;
    Rows rows;
    // Empty when the member's table was decoded to its end; otherwise it holds the message, which
    // the tests print. It says nothing about a member that was not met, which is what found is
    // for.
    std::optional<std::string> problem;
    bool found = false;
    void member(const MemberEntry& e, EntryBody& body) override {
        // Other members are passed over with their bodies left unread. An entry without its object
        // is skipped as well, because the field list needed to cut the records comes from there.
        // Had two entries matched, both would add to the same rows, which the tests would notice
        // as a second layout.
        if (ascii(e.file.bytes) != file_name || ascii(e.member.bytes) != member_name || !e.object) return;
        found = true;
        fields = e.object->fields;
        TableDecoder d(fields, rows);
        problem = decode_table(e, body, d);
    }
};

// Reads the whole save file into memory and visits its members. A file that cannot be opened gives
// no bytes rather than an exception, so a wrong name shows up in the callers as a member that was
// not found.
RealMember real_member(const std::string& save, const std::string& file, const std::string& member) {
    std::ifstream in(real_dir() / save, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    RealMember m;
    m.file_name = file;
    m.member_name = member;
    MemorySource source(bytes);
    ReadOptions options;
    options.members = &m;
    read_save_file(source, save, options);
    return m;
}

// Returns the first field of that name. SIZE_MAX is below no vector's size, so an ASSERT_LT
// against the number of fields stops a test whose name is not in the list.
std::size_t index_of(const std::vector<Field>& fields, const std::string& name) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (ascii(fields[i].name.bytes) == name) return i;
    return SIZE_MAX;
}

// Each decoded type that a real file holds, in a record of the file: the values were read from
// the bytes by hand (the text fields readable in their CCSID, the numbers against the record
// counts and the sequence of the records).
TEST(FieldValuesOfRealFiles, EachDecodedTypeTheFilesHold) {
    if (!std::filesystem::is_directory(real_dir())) GTEST_SKIP() << "no " << real_dir();
    codepages::TableConverter converter;
    TextDecoder decoder(converter);
    struct Case {
        const char* type;
        const char* save;
        const char* file;
        const char* member;
        // Counts the rows handed over, which are the active records, so it is not a slot number
        // where deleted or unused slots come before.
        std::size_t row;    // from 0
        const char* field;
        const char* expected;  // the value's text, or "number ..."
    };
    const Case cases[] = {
        {"character, CCSID 37", "IBMISAVF.SAV", "PF1", "LICKEYFILE", 0, "LZSYSN", "RCHASC01"},
        {"character with leading blanks", "IBMISAVF.SAV", "PF1", "LICKEYFILE", 0, "LZUSGL", "    -1"},
        {"character, CCSID 65535", "SAVRST.SAV", "PF2", "QSI69340", 3, "QAPZCOVER", "PTF/FIX #: SI69340 - IBM i"},
        {"zoned (6,2)", "ILECURL.SAV", "QRPGLEREF", "ILECURL", 1, "SRCSEQ", "number 2.00"},
        {"zoned (6,0)", "ILECURL.SAV", "QRPGLEREF", "ILECURL", 1, "SRCDAT", "number 0"},
        {"character, CCSID 500", "ILECURL.SAV", "QRPGLEREF", "ILECURL", 0, "SRCDTA", "**FREE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        RealMember m = real_member(c.save, c.file, c.member);
        ASSERT_TRUE(m.found);
        ASSERT_FALSE(m.problem) << *m.problem;
        ASSERT_EQ(m.rows.layouts.size(), 1u);
        // Only an understood layout gives one cell for each field in the order of the list.
        // Without this check, index i could point past the single "record" cell.
        ASSERT_TRUE(m.rows.layouts[0].understood()) << m.rows.layouts[0].why;
        const std::size_t i = index_of(m.fields, c.field);
        ASSERT_LT(i, m.fields.size());
        ASSERT_LT(c.row, m.rows.rows.size());
        const Bytes bytes = hex_bytes(m.rows.rows[c.row].second[i]);
        const FieldValue v = decode_field(m.fields[i], bytes);
        // A number is already finished as text, with its decimals, as in "2.00" for a zoned (6,2)
        // field. Text still has to pass through the decoder in the field's CCSID, and must be
        // exact: one byte without a character fails the case.
        if (v.kind == FieldValue::Kind::number) {
            EXPECT_EQ("number " + v.number, c.expected);
        } else {
            ASSERT_EQ(v.kind, FieldValue::Kind::text);
            DecodedText text;
            EXPECT_EQ(decode_text(decoder, v, std::nullopt, false, text), TextResult::exact);
            EXPECT_EQ(notation(text), c.expected);
        }
    }
}

// An open field in a mixed CCSID: the first line of OADEMO's JMAPC (CCSID 5026), double-byte
// text between the shifts and single-byte blanks around it.
TEST(FieldValuesOfRealFiles, OpenTextOfOademo) {
    if (!std::filesystem::is_directory(real_dir())) GTEST_SKIP() << "no " << real_dir();
    RealMember m = real_member("new/OADEMO.SAV", "OADEMO", "JMAPC");
    ASSERT_TRUE(m.found);
    // Its bodies are in chunked dictionary codes.
    ASSERT_FALSE(m.problem) << *m.problem;
    ASSERT_TRUE(m.rows.layouts.at(0).understood());
    const std::size_t i = index_of(m.fields, "SRCDTA");
    ASSERT_LT(i, m.fields.size());
    EXPECT_EQ(m.fields[i].type, kOpenField);
    const Bytes bytes = hex_bytes(m.rows.rows.at(0).second[i]);
    codepages::TableConverter converter;
    TextDecoder decoder(converter);
    DecodedText text;
    // No CCSID is forced, so the field's own must lead to the mixed decoding. The blanks in front
    // and within the line stay, and the shifts leave no trace.
    EXPECT_EQ(decode_text(decoder, decode_field(m.fields[i], bytes), std::nullopt, false, text), TextResult::exact);
    EXPECT_EQ(notation(text), "             /*高品質な帳票生成とＰＤＦ化                      */");
}

// HATS.SAV's tables keep their varying-length values apart from the records, so their records
// are not cut into fields; their binary and packed fields still stand in the stored record at
// places read from its bytes (each record starts with 8 bytes that point at its values; PROD
// follows at 8, CAT at 12; PRICE is at 21, where the member's default record holds packed zero,
// 000000000000 0F), which shows the two types' values in a real file.
TEST(FieldValuesOfRealFiles, BinaryAndPackedOfHats) {
    if (!std::filesystem::is_directory(real_dir())) GTEST_SKIP() << "no " << real_dir();
    struct Case {
        const char* file;
        std::size_t row;
        const char* field;
        // Takes the place of the field's own offset, which does not hold in these stored records.
        // Type, length and decimals still come from the file's field list.
        std::size_t stored_at;
        const char* expected;
    };
    const Case cases[] = {
        {"CHAT", 0, "PROD", 8, "number 1"},          {"CHAT", 83, "PROD", 8, "number 2"},
        {"PRODUCTS", 0, "PROD", 8, "number 1"},      {"PRODUCTS", 16, "PROD", 8, "number 17"},
        {"PRODUCTS", 16, "CAT", 12, "number 4"},     {"PRODUCTS", 0, "PRICE", 21, "number 9.22"},
        {"PRODUCTS", 2, "PRICE", 21, "number 31.56"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.field);
        RealMember m = real_member("new/HATS.SAV", c.file, c.file);
        ASSERT_TRUE(m.found);
        ASSERT_FALSE(m.problem) << *m.problem;
        ASSERT_EQ(m.rows.layouts.size(), 1u);
        // A premise of the test and not just a result: because the layout is refused, each row is
        // a single cell with the whole record, which the lines below cut by hand.
        EXPECT_FALSE(m.rows.layouts[0].understood());
        ASSERT_LT(c.row, m.rows.rows.size());
        const Bytes record = hex_bytes(m.rows.rows[c.row].second[0].substr(7));  // after "record "
        const Field& f = m.fields[index_of(m.fields, c.field)];
        // Taking a part that reaches past the end of a span is undefined, so the bounds are
        // checked first. PRICE, seven bytes at 21, needs a record of at least 28 bytes.
        ASSERT_LE(c.stored_at + f.length, record.size());
        EXPECT_EQ(described(decode_field(f, std::span<const std::uint8_t>(record).subspan(c.stored_at, f.length))),
                  c.expected);
    }
}

}  // namespace
}  // namespace veld::savfile::test
