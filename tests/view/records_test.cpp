// The table of a data member: the text forms of values, and the CSV and JSON of rows given as
// the bytes of their fields, exactly, with the notes on what was written as hex.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/view/view_test.h"
#include "view/records.h"

namespace veld::view {
namespace {

using savfile::Field;
using savfile::FieldValue;

TEST(TableText, ValuesOfEachKind) {
    // A binary32 is held widened to a double, and the single flag asks for the shortest digits
    // that tell it from other binary32 values. Without it the float 0.1 would show the digits of
    // its widened value, 0.10000000149011612.
    auto real = [](double d, bool single = false) {
        FieldValue v;
        v.kind = FieldValue::Kind::real;
        v.real = d;
        v.single = single;
        return v;
    };
    auto moment = [](FieldValue::Kind kind, std::string fraction) {
        FieldValue v;
        v.kind = kind;
        // The parts run from year to second, and the fraction is a string so that its zeros
        // survive: "000120" stays six digits. A date or a time shows its own parts only, each
        // padded to width, so month 5 gives "05".
        v.parts = {2024, 5, 1, 9, 4, 5, std::move(fraction)};
        return v;
    };
    FieldValue number;
    number.kind = FieldValue::Kind::number;
    number.number = "-0.50";
    const std::uint8_t raw[] = {0x00, 0x0A, 0xFF};
    FieldValue bytes;
    bytes.kind = FieldValue::Kind::bytes;
    bytes.bytes = raw;
    struct Case {
        const char* name;
        FieldValue value;
        const char* expected;
    };
    // Reals are fixed from 1e-7 up to below 1e21 and take an exponent outside that range. The rows
    // at 1e-7 and -1.5e-8 lie on either side of the lower limit.
    const Case cases[] = {
        {"number as decoded", number, "-0.50"},
        {"float, shortest", real(0.1), "0.1"},
        {"binary32, shortest of its own", real(static_cast<float>(0.1), true), "0.1"},
        {"large", real(1e300), "1e+300"},
        {"a whole number", real(100), "100"},
        {"fixed down to 1e-7", real(1e-7), "0.0000001"},
        {"exponent below it", real(-1.5e-8), "-1.5e-08"},
        {"fixed below 1e21", real(1.5e20), "150000000000000000000"},
        {"digits of a double", real(123456.789), "123456.789"},
        {"digits of a binary32", real(static_cast<float>(3.14159274), true), "3.1415927"},
        {"negative zero", real(-0.0), "-0"},
        {"not a number", real(std::nan("")), "NaN"},
        {"infinity", real(-HUGE_VAL), "-Infinity"},
        {"date", moment(FieldValue::Kind::date, ""), "2024-05-01"},
        {"time", moment(FieldValue::Kind::time, ""), "09:04:05"},
        {"timestamp", moment(FieldValue::Kind::timestamp, "000120"), "2024-05-01T09:04:05.000120"},
        {"timestamp without fraction", moment(FieldValue::Kind::timestamp, ""), "2024-05-01T09:04:05"},
        {"bytes", bytes, "000AFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(value_text(c.value), c.expected) << c.name;
    // A text needs a decoder, which value_text is not given, so it returns no value at all, which
    // a caller can tell from an empty string.
    FieldValue text;
    text.kind = FieldValue::Kind::text;
    EXPECT_EQ(value_text(text), std::nullopt);
}

// Offset and length count bytes, not digits: a packed field of length 3 holds five digits and a
// sign.
Field field(const char* name, std::uint16_t type, std::uint16_t offset, std::uint16_t length,
            std::uint16_t decimals = 0, std::optional<savfile::Ccsid> ccsid = std::nullopt) {
    Field f;
    f.name = test::text(name, 10);
    f.type = type;
    f.offset = offset;
    f.length = length;
    f.decimals = decimals;
    f.ccsid = ccsid;
    return f;
}

// A member of five fields: a packed amount, a text in a mixed CCSID, a float, a field of a type not decoded
// and a zoned number, and its rows as the bytes of each field.
struct Table {
    // The fields lie end to end (0+3, 3+8, 11+8, 19+2, 21+2), so each row must be exactly 23
    // bytes. Changing a length moves all later offsets and the bytes of every row.
    std::vector<Field> fields = {field("AMOUNT", savfile::kPackedField, 0, 3, 2),
                                 field("NOTE", savfile::kCharacterField, 3, 8, 0, 930),
                                 field("RATE", savfile::kFloatField, 11, 8), field("BLOB", 0x4004, 19, 2),
                                 field("COUNT", savfile::kZonedField, 21, 2)};
    // The low half of the last packed byte is the sign: 12 34 5F with two decimals is 123.45, and
    // 00 10 0D is -1.00. In a zoned number the sign is the high half of the last byte, so F0 D3 is
    // -3. Floats have their high byte first.
    std::vector<std::vector<std::uint8_t>> rows = {
        // 123.45, "HELLO, \"", 0.5, 0102, 12
        {0x12, 0x34, 0x5F, 0xC8, 0xC5, 0xD3, 0xD3, 0xD6, 0x6B, 0x40, 0x7F, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0, 0x01, 0x02,
         0xF1, 0xF2},
        // -1.00, "=CMD" and padding, NaN, FFFF, a zoned field that is no number
        {0x00, 0x10, 0x0D, 0x7E, 0xC3, 0xD4, 0xC4, 0x40, 0x40, 0x40, 0x40, 0x7F, 0xF8, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF,
         0x40, 0x40},
        // 0.00, a shift-in without its shift-out, then blanks; -0.0, 0000, -3
        {0x00, 0x00, 0x0F, 0xC1, 0x0F, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00,
         0xF0, 0xD3},
    };

    // Each call has its own decoder, sink and writer, so the counts in the notes start from zero.
    // The notes are read after end(), when every row has been seen.
    std::string write(TableFormat format, const TableOptions& options, std::vector<std::string>* notes,
                      std::size_t count = SIZE_MAX) {
        test::HostText host;
        Texts names(host.decoder, std::nullopt);
        test::StringSink out;
        TableWriter writer(format, host.decoder, names, fields, options, out);
        writer.begin();
        for (std::size_t r = 0; r < rows.size() && r < count; ++r) {
            std::vector<std::span<const std::uint8_t>> cells;
            // Cells go to the writer in the order of the fields and are views into the row, so
            // nothing is copied.
            for (const Field& f : fields) cells.push_back(std::span<const std::uint8_t>(rows[r]).subspan(f.offset, f.length));
            writer.row(cells);
        }
        writer.end();
        if (notes) *notes = writer.notes();
        return out.text;
    }
};

TEST(TableWriter, CsvRowsEachFieldByItsType) {
    Table t;
    std::vector<std::string> notes;
    // A comma or quote puts the value in quotes, with inner quotes doubled. The apostrophe before
    // =CMD keeps a spreadsheet from taking it as a formula; numbers such as -1.00 get none, though
    // they begin with a minus.
    EXPECT_EQ(t.write(TableFormat::csv, {}, &notes),
              "AMOUNT,NOTE,RATE,BLOB,COUNT\r\n"
              "123.45,\"HELLO, \"\"\",0.5,0102,12\r\n"
              "-1.00,'=CMD,NaN,FFFF,4040\r\n"
              "0.00,A\\x0F,-0,0000,-3\r\n");
    // Notes are one per field, not per value. BLOB's has no count because its type makes the whole
    // column hex, while COUNT's counts the single value that failed.
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "field NOTE: 1 value holds bytes without a character in its CCSID (written as \\xHH)",
                         "field BLOB (type 4004h) is written as hex: the type is not decoded",
                         "field COUNT: 1 value is not zoned (written as hex)",
                     }));
    // The blanks kept, the guard off, the header alone.
    TableOptions options;
    // NOTE is eight bytes wide, so =CMD keeps four blanks, while the first row's text fills the
    // field and stays the same.
    options.keep_blanks = true;
    options.formula_guard = false;
    EXPECT_EQ(t.write(TableFormat::csv, options, nullptr, 2),
              "AMOUNT,NOTE,RATE,BLOB,COUNT\r\n"
              "123.45,\"HELLO, \"\"\",0.5,0102,12\r\n"
              "-1.00,=CMD    ,NaN,FFFF,4040\r\n");
    EXPECT_EQ(t.write(TableFormat::csv, {}, nullptr, 0), "AMOUNT,NOTE,RATE,BLOB,COUNT\r\n");
}

TEST(TableWriter, JsonRowsKeepNumbersExact) {
    Table t;
    std::vector<std::string> notes;
    const std::string text = t.write(TableFormat::json, {}, &notes);
    // Amounts are written digit for digit, so -1.00 keeps its zeros. NaN and hex are strings: JSON
    // has no NaN, and a bare 4040 would read as a number. The formula guard does not apply here,
    // and "undecodable" appears only in the row that needs it.
    EXPECT_EQ(text,
              "[\n"
              "  {\"AMOUNT\": 123.45, \"NOTE\": \"HELLO, \\\"\", \"RATE\": 0.5, \"BLOB\": \"0102\", \"COUNT\": 12},\n"
              "  {\"AMOUNT\": -1.00, \"NOTE\": \"=CMD\", \"RATE\": \"NaN\", \"BLOB\": \"FFFF\", \"COUNT\": \"4040\"},\n"
              "  {\"AMOUNT\": 0.00, \"NOTE\": \"A\uFFFD\", \"RATE\": -0, \"BLOB\": \"0000\", \"COUNT\": -3, "
              "\"undecodable\": {\"NOTE\": \"A\\\\x0F\"}}\n"
              "]\n");
    // Parsing the text back shows that it is valid JSON, which comparing strings alone would not.
    const nlohmann::json parsed = nlohmann::json::parse(text);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0]["AMOUNT"].get<double>(), 123.45);
    EXPECT_EQ(notes.at(0), "field NOTE: 1 value holds bytes without a character in its CCSID (U+FFFD, and under "
                           "\"undecodable\")");
    EXPECT_EQ(t.write(TableFormat::json, {}, nullptr, 0), "[]\n");
}

}  // namespace
}  // namespace veld::view
