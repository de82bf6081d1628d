// The records of a database member field by field: where the fields of a file's field list
// stand in its stored records, and the bytes of one field as a value of its type.
//
// Contract, stated once:
// - A member's records are stored as the save holds them, which is not always as the field
//   list lays them out. RecordLayout says how they are read: `fields` when the stored record
//   is as long as the field list says (the end of its last field) and holds no field whose
//   stored form differs from its field-list form; then every field is at its offset. A file
//   with varying-length fields (8000h) keeps their values apart from the records, in a form
//   not settled, and the 4000h forms of the text types are not settled either: such records,
//   and records of another length, are `not_understood`, with the reason, and never cut into
//   fields by a guess.
// - decode_field() takes the bytes of one field and gives its value: a number as exact decimal
//   text, a float, a text still in its encoding with the CCSID to convert it by, a date, time
//   or timestamp by its parts, or the bytes as they are: a type that is not decoded, bytes that
//   are not a value of their type (a zoned digit that is no digit, a binary field of 3 bytes),
//   or a graphic text whose CCSID has no conversion. Nothing is rounded or guessed.
// - Decoded types, by how their bytes are stored (big-endian):
//   binary (0000h, 2, 4 or 8 bytes): a signed integer, its decimals counted from the right;
//   float (0001h, 4 or 8 bytes): IEEE 754 binary32 or binary64;
//   zoned (0002h): a digit in the low half of each byte, the sign in the high half of the last
//   (Dh or Bh negative, Ah, Ch, Eh, Fh positive; every other byte Fh);
//   packed (0003h): two digits a byte, the sign in the last half byte (as zoned);
//   character (0004h) and open (0006h): EBCDIC in the field's CCSID (mixed text follows the
//   shifts), blank-padded;
//   graphic (0005h): double-byte characters alone, no shifts, in a double-byte CCSID (converted
//   by the double-byte part of the mixed CCSID that holds it, graphic_table_ccsid()) or in
//   UTF-16 (1200, 13488), blank-padded;
//   date (000Bh), time (000Ch) and timestamp (000Dh) kept as characters: yyyy-mm-dd,
//   mm/dd/yyyy and dd.mm.yyyy; hh.mm.ss and hh:mm:ss; yyyy-mm-dd-hh.mm.ss with up to 12 digits
//   of fraction; other characters stay the text they are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "savfile/savfile.h"

namespace veld::savfile {

// The mixed CCSID whose double-byte part a double-byte CCSID is (300 is the double-byte part
// of 930 and 939, 16684 of 1390 and 1399, ...): the built-in tables convert graphic text by it.
// A mixed CCSID is its own. None for another CCSID.
std::optional<Ccsid> graphic_table_ccsid(Ccsid ccsid);

// How the fields of a member's records are had.
struct RecordLayout {
    enum class Form : std::uint8_t { fields, not_understood };
    Form form = Form::not_understood;
    std::string why;  // of a layout not understood ("its records are 15 bytes, its fields 70")

    // The layout of records of `record_length` bytes (none: not known, as for a member without
    // records, whose layout then follows from the field list alone).
    static RecordLayout of(std::span<const Field> fields, std::optional<std::uint16_t> record_length);
    bool understood() const { return form == Form::fields; }
};

struct FieldValue {
    enum class Kind : std::uint8_t {
        number,     // `number`: "-12.50", "0", "123456789012345678901234567890"
        real,       // `real`
        text,       // `bytes` in `encoding` (CCSID `ccsid`)
        date,       // `parts`: year, month, day
        time,       // `parts`: hour, minute, second
        timestamp,  // `parts`: all, and the fraction's digits
        bytes,      // `bytes` as they are, for the reason `why`
    };
    enum class Encoding : std::uint8_t {
        ebcdic,       // single-byte or mixed, as the CCSID is
        double_byte,  // pairs alone, in the double-byte part of `ccsid` (a mixed CCSID)
        utf16,        // UTF-16, big-endian
    };
    enum class Why : std::uint8_t {
        none,
        not_decoded,    // the type is not decoded
        invalid,        // the bytes are not a value of the type
        no_conversion,  // a text whose CCSID has no conversion
    };
    struct Parts {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        std::string fraction;  // digits after the second, as stored
    };

    Kind kind = Kind::bytes;
    Why why = Why::not_decoded;
    std::string number;
    double real = 0;
    bool single = false;  // `real` is a binary32
    std::span<const std::uint8_t> bytes;
    Encoding encoding = Encoding::ebcdic;
    Ccsid ccsid = 0;
    Parts parts;
};

// The value of field `field` from its bytes in the record (`field.length` of them).
FieldValue decode_field(const Field& field, std::span<const std::uint8_t> bytes);

// The characters of a text value (Kind::text). `forced` (--ccsid) wins over the CCSID of an
// EBCDIC text; a CCSID of 0 or 65535 converts as kDefaultCcsid, as every text does. Unless
// `keep_blanks`, the padding of a fixed-length text is left out: trailing blanks and NULs, and
// in double-byte text trailing double-byte blanks (4040h). UTF-16 is converted here: a lone
// surrogate is kept as its two bytes.
TextResult decode_text(TextDecoder& decoder, const FieldValue& value, std::optional<Ccsid> forced, bool keep_blanks,
                       DecodedText& text);

// ---------------------------------------------------------------------------------------------
// A member's records as rows of fields

// - A TableDecoder takes the bytes of a member-data entry as a MemberDecoder does (and with
//   its problems) and hands each active record to its sink with the bytes of each field.
// - The layout is told once, before the first record (or at the end when there is none): it is
//   had from the field list and the stored record length. When it is not understood, each
//   record is handed whole, with no fields.
// - Memory is the MemberDecoder's and one list of fields.
class RowSink {
public:
    virtual void layout(const RecordLayout& layout) = 0;
    // `fields`: for each field of the list, its bytes; empty when the layout is not understood.
    virtual void row(std::uint64_t slot, std::span<const std::uint8_t> record,
                     std::span<const std::span<const std::uint8_t>> fields) = 0;

protected:
    ~RowSink() = default;
};

class TableDecoder final : private RecordSink {
public:
    TableDecoder(std::span<const Field> fields, RowSink& sink);

    bool feed(std::span<const std::uint8_t> bytes) { return records_.feed(bytes); }
    // The entry's bytes are all given; tells the layout if no record did.
    bool finish();
    const MemberDecoder& records() const { return records_; }

private:
    void record(std::uint64_t slot, std::span<const std::uint8_t> bytes) override;
    void tell_layout();

    std::span<const Field> fields_;
    RowSink& sink_;
    MemberDecoder records_;
    std::optional<RecordLayout> layout_;
    std::vector<std::span<const std::uint8_t>> slices_;
};

// Feeds a whole entry to a table decoder, as decode_member() does.
std::optional<std::string> decode_table(const MemberEntry& entry, EntryBody& body, TableDecoder& decoder);

}  // namespace veld::savfile
