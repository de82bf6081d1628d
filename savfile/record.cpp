// The layout of a member's records by its field list, and the value of one field by its type.
#include "savfile/record.h"

#include <algorithm>
#include <cstring>

#include "savfile/bytes_private.h"
#include "savfile/codes.h"
#include "savfile/names_private.h"

namespace veld::savfile {

namespace {

// Double-byte CCSIDs and the mixed CCSID each is the double-byte part of (Japanese, Korean,
// Simplified and Traditional Chinese), by the CCSIDs' definitions.
struct GraphicTable {
    Ccsid graphic;
    Ccsid mixed;
};
constexpr GraphicTable kGraphicTables[] = {
    {300, 930}, {834, 933}, {835, 937}, {837, 935}, {4396, 5026}, {4930, 1364}, {4933, 1388}, {16684, 1399},
};

constexpr Ccsid kUtf16 = 1200;
constexpr Ccsid kUcs2 = 13488;

// Whether the field list's form of a type is also how the save stores it.
bool stored_as_listed(std::uint16_t type) { return (type & 0xC000) == 0; }

// The fallback for a value that can't be shown by its type: the raw bytes, with the reason why.
FieldValue as_bytes(std::span<const std::uint8_t> bytes, FieldValue::Why why) {
    FieldValue v;
    v.kind = FieldValue::Kind::bytes;
    v.why = why;
    v.bytes = bytes;
    return v;
}

// Numbers travel as text, so a long packed or zoned value keeps all its digits, which an integer
// or a double could not promise.
FieldValue number(std::string text) {
    FieldValue v;
    v.kind = FieldValue::Kind::number;
    v.why = FieldValue::Why::none;
    v.number = std::move(text);
    return v;
}

// Decimal text from digits (most significant first, any leading zeros), a sign and a scale:
// leading zeros dropped down to one before the point, no sign on zero.
std::string decimal_text(std::string_view digits, bool negative, std::size_t scale) {
    // "00012" with scale 2 loses two zeros to become "012", and the point makes it "0.12".
    std::string whole(digits);
    // Short values are padded until one digit stands before the point: "5" with scale 2 becomes
    // "005" and ends as "0.05".
    if (whole.size() <= scale) whole.insert(0, scale + 1 - whole.size(), '0');
    std::size_t first = 0;
    while (first + 1 < whole.size() - scale && whole[first] == '0') ++first;
    whole.erase(0, first);
    // Tested before the point goes in, since the point would count as a character other than '0'.
    const bool zero = whole.find_first_not_of('0') == std::string::npos;
    if (scale > 0) whole.insert(whole.size() - scale, 1, '.');
    return negative && !zero ? "-" + whole : whole;
}

// The sign of a zoned or packed value: Bh and Dh negative, Ah, Ch, Eh and Fh positive.
std::optional<bool> negative_sign(std::uint8_t half) {
    // A half byte of 0 to 9 is no sign at all; it gives no value, and the callers then treat the
    // field as invalid.
    if (half == 0xB || half == 0xD) return true;
    if (half >= 0xA) return false;
    return std::nullopt;
}

// One digit per byte, with the sign in the zone of the last. F1 F2 D3 with one decimal gives the
// digits 123 and a negative sign, so "-12.3".
FieldValue zoned(const Field& f, std::span<const std::uint8_t> b) {
    if (b.empty()) return as_bytes(b, FieldValue::Why::invalid);
    std::string digits;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const std::uint8_t zone = b[i] >> 4, digit = b[i] & 0xF;
        // Each zone before the last must be Fh; the last is left to negative_sign().
        if (digit > 9 || (i + 1 < b.size() && zone != 0xF)) return as_bytes(b, FieldValue::Why::invalid);
        digits += static_cast<char>('0' + digit);
    }
    const std::optional<bool> negative = negative_sign(b.back() >> 4);
    if (!negative) return as_bytes(b, FieldValue::Why::invalid);
    return number(decimal_text(digits, *negative, f.decimals));
}

// Two digits per byte, except that the last half byte is the sign. 12 3D with two decimals gives
// 123, negative, so "-1.23".
FieldValue packed(const Field& f, std::span<const std::uint8_t> b) {
    // An empty field has no sign byte, and the digit count below would wrap around.
    if (b.empty()) return as_bytes(b, FieldValue::Why::invalid);
    std::string digits;
    // Stops one half byte short of the end; even indexes take the high half of a byte and odd ones
    // the low half.
    for (std::size_t i = 0; i < b.size() * 2 - 1; ++i) {
        const std::uint8_t half = i % 2 == 0 ? b[i / 2] >> 4 : b[i / 2] & 0xF;
        if (half > 9) return as_bytes(b, FieldValue::Why::invalid);
        digits += static_cast<char>('0' + half);
    }
    const std::optional<bool> negative = negative_sign(b.back() & 0xF);
    if (!negative) return as_bytes(b, FieldValue::Why::invalid);
    return number(decimal_text(digits, *negative, f.decimals));
}

FieldValue binary(const Field& f, std::span<const std::uint8_t> b) {
    if (b.size() != 2 && b.size() != 4 && b.size() != 8) return as_bytes(b, FieldValue::Why::invalid);
    std::uint64_t raw = 0;
    // The bytes are stored most significant first and are put together by shifting, so the host's
    // own byte order plays no part.
    for (std::uint8_t byte : b) raw = raw << 8 | byte;
    const unsigned bits = static_cast<unsigned>(b.size() * 8);
    const bool negative = (raw >> (bits - 1)) & 1;
    // The magnitude of a two's complement value, without overflow at its least value.
    std::uint64_t magnitude = negative ? (~raw + 1) : raw;
    // Negation in 64 bits leaves ones above a shorter field. FFFEh becomes 2 only once it is cut
    // to 16 bits, and 8000h becomes 32768. A full 64-bit value is left out because shifting by 64
    // is undefined.
    if (bits < 64) magnitude &= (std::uint64_t{1} << bits) - 1;
    return number(decimal_text(std::to_string(magnitude), negative, f.decimals));
}

FieldValue floating(std::span<const std::uint8_t> b) {
    FieldValue v;
    v.kind = FieldValue::Kind::real;
    v.why = FieldValue::Why::none;
    // The bits copied into the float (not every library the web page is built with has
    // std::bit_cast).
    if (b.size() == 4) {
        std::uint32_t raw = 0;
        for (std::uint8_t byte : b) raw = raw << 8 | byte;
        float f = 0;
        // The integer already has its value in host order, so copying its bits gives the number:
        // 3F800000h is 1.0.
        std::memcpy(&f, &raw, sizeof f);
        v.real = f;
        // Widening to double keeps the value but hides that it had only 4 bytes; this flag lets
        // the precision be known later.
        v.single = true;
    } else if (b.size() == 8) {
        std::uint64_t raw = 0;
        for (std::uint8_t byte : b) raw = raw << 8 | byte;
        std::memcpy(&v.real, &raw, sizeof v.real);
    } else {
        return as_bytes(b, FieldValue::Why::invalid);
    }
    return v;
}

// Nothing is converted yet. The bytes are paired with their encoding and CCSID, and decode_text()
// does the work later.
FieldValue text(std::span<const std::uint8_t> bytes, FieldValue::Encoding encoding, Ccsid ccsid) {
    FieldValue v;
    v.kind = FieldValue::Kind::text;
    v.why = FieldValue::Why::none;
    v.bytes = bytes;
    v.encoding = encoding;
    v.ccsid = ccsid;
    return v;
}

// A graphic value: pairs in a double-byte CCSID, or UTF-16.
FieldValue graphic(const Field& f, std::span<const std::uint8_t> b) {
    const Ccsid ccsid = f.ccsid.value_or(0);
    // Both encodings below are read in units of two bytes, so an odd length can't be right.
    if (b.size() % 2 != 0) return as_bytes(b, FieldValue::Why::invalid);
    // These two need no conversion table. UCS-2 is UTF-16 without surrogate pairs, so one path
    // serves both.
    if (ccsid == kUtf16 || ccsid == kUcs2) return text(b, FieldValue::Encoding::utf16, ccsid);
    // The value carries the mixed CCSID from here on: a field in 300 is passed on with 930.
    if (std::optional<Ccsid> table = graphic_table_ccsid(ccsid)) return text(b, FieldValue::Encoding::double_byte, *table);
    return as_bytes(b, FieldValue::Why::no_conversion);
}

// The invariant EBCDIC characters of the date and time forms.
constexpr std::uint8_t kDash = 0x60, kSlash = 0x61, kDot = 0x4B, kColon = 0x7A;

// `pattern`: 'd' a digit, any other character the EBCDIC byte it must be. The digits in order.
std::optional<std::string> match(std::span<const std::uint8_t> b, std::string_view pattern) {
    // The whole field must fit the pattern; a longer field is not matched by its beginning.
    if (b.size() != pattern.size()) return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (pattern[i] == 'd') {
            if (b[i] < 0xF0 || b[i] > 0xF9) return std::nullopt;
            // Digits come out as ASCII, F7h as '7', and the separators are dropped, so value_of()
            // can use fixed positions.
            digits += static_cast<char>('0' + (b[i] - 0xF0));
        } else if (b[i] != static_cast<std::uint8_t>(pattern[i])) {
            return std::nullopt;
        }
    }
    return digits;
}

// Expects digits that match() has accepted and a range inside them. At most four are read at a
// time here, far from the limit of an int.
int value_of(std::string_view digits, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (digits[i] - '0');
    return v;
}

bool valid_date(const FieldValue::Parts& p) {
    // The month is checked before it is used as an index into the table below.
    if (p.year < 1 || p.month < 1 || p.month > 12 || p.day < 1) return false;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year and 1900 is not.
    const bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
    return p.day <= (p.month == 2 && !leap ? 28 : kDays[p.month - 1]);
}

// hh:mm:ss, and 24:00:00 (the end of a day, which IBM i times may hold).
bool valid_time(const FieldValue::Parts& p) {
    // An absent fraction passes as well as one of zeros, because neither holds a character other
    // than '0'.
    if (p.hour == 24) return p.minute == 0 && p.second == 0 && p.fraction.find_first_not_of('0') == std::string::npos;
    return p.hour < 24 && p.minute < 60 && p.second < 60;
}

// Patterns are written with '-' and given the real EBCDIC separator here. The cast to char is
// undone by the cast in match(), so the byte compares equal.
std::string with(std::string pattern, std::uint8_t separator) {
    std::replace(pattern.begin(), pattern.end(), '-', static_cast<char>(separator));
    return pattern;
}

// The separator decides the order of the parts: 03/04/2024 is March 4, and 03.04.2024 is 3 April.
// A date that fits a form but not the calendar gives nothing.
std::optional<FieldValue::Parts> date_parts(std::span<const std::uint8_t> b) {
    FieldValue::Parts p;
    if (std::optional<std::string> d = match(b, with("dddd-dd-dd", kDash))) {
        p.year = value_of(*d, 0, 4), p.month = value_of(*d, 4, 2), p.day = value_of(*d, 6, 2);
    } else if ((d = match(b, with("dd-dd-dddd", kSlash)))) {
        p.month = value_of(*d, 0, 2), p.day = value_of(*d, 2, 2), p.year = value_of(*d, 4, 4);
    } else if ((d = match(b, with("dd-dd-dddd", kDot)))) {
        p.day = value_of(*d, 0, 2), p.month = value_of(*d, 2, 2), p.year = value_of(*d, 4, 4);
    } else {
        return std::nullopt;
    }
    if (!valid_date(p)) return std::nullopt;
    return p;
}

std::optional<FieldValue::Parts> time_parts(std::span<const std::uint8_t> b) {
    // One separator must be used throughout; 12.30:00 fits neither pattern.
    for (std::uint8_t separator : {kDot, kColon}) {
        if (std::optional<std::string> d = match(b, with("dd-dd-dd", separator))) {
            FieldValue::Parts p;
            p.hour = value_of(*d, 0, 2), p.minute = value_of(*d, 2, 2), p.second = value_of(*d, 4, 2);
            if (valid_time(p)) return p;
        }
    }
    return std::nullopt;
}

std::optional<FieldValue::Parts> timestamp_parts(std::span<const std::uint8_t> b) {
    // The shortest form has 10 bytes of date, a dash and 8 bytes of time, which makes 19.
    if (b.size() < 19) return std::nullopt;
    // The date part in the one form a timestamp has.
    if (!match(b.first(10), with("dddd-dd-dd", kDash)) || b[10] != kDash) return std::nullopt;
    // date_parts() would accept the other two forms as well; the match above has already ruled
    // them out, so here it only takes the date apart and checks it.
    std::optional<FieldValue::Parts> date = date_parts(b.first(10));
    if (!date) return std::nullopt;
    // The literal is split after each separator because a hex escape runs on through hex digits,
    // and 'd' is one.
    std::optional<std::string> t = match(b.subspan(11, 8), "dd\x4B" "dd\x4B" "dd");
    if (!t) return std::nullopt;
    FieldValue::Parts p = *date;
    p.hour = value_of(*t, 0, 2), p.minute = value_of(*t, 2, 2), p.second = value_of(*t, 4, 2);
    if (b.size() > 19) {
        std::span<const std::uint8_t> fraction = b.subspan(19);
        // The point counts towards the size, so 2 to 13 bytes mean 1 to 12 digits.
        if (fraction[0] != kDot || fraction.size() < 2 || fraction.size() > 13) return std::nullopt;
        std::optional<std::string> digits = match(fraction.subspan(1), std::string(fraction.size() - 1, 'd'));
        if (!digits) return std::nullopt;
        // Kept as text, which preserves leading zeros and the number of digits. It must be set
        // before valid_time(), which refuses hour 24 with a fraction other than zero.
        p.fraction = *digits;
    }
    if (!valid_time(p)) return std::nullopt;
    return p;
}

FieldValue calendar(const Field& f, std::span<const std::uint8_t> b) {
    std::optional<FieldValue::Parts> parts;
    FieldValue::Kind kind = FieldValue::Kind::date;
    if (f.type == kDateField) parts = date_parts(b);
    if (f.type == kTimeField) parts = time_parts(b), kind = FieldValue::Kind::time;
    if (f.type == kTimestampField) parts = timestamp_parts(b), kind = FieldValue::Kind::timestamp;
    // A value that fits no known form is handed on as text, so the reader sees what the field
    // holds instead of an error.
    if (!parts) return text(b, FieldValue::Encoding::ebcdic, f.ccsid.value_or(0));
    FieldValue v;
    v.kind = kind;
    v.why = FieldValue::Why::none;
    v.bytes = b;
    v.parts = std::move(*parts);
    return v;
}

}  // namespace

// A CCSID that is already mixed stands for itself; a double-byte one is looked up, so 835 gives
// 937. The others have no table, which graphic() reports as no conversion.
std::optional<Ccsid> graphic_table_ccsid(Ccsid ccsid) {
    if (is_mixed(ccsid)) return ccsid;
    for (const GraphicTable& t : kGraphicTables)
        if (t.graphic == ccsid) return t.mixed;
    return std::nullopt;
}

// The fields form is set only on the last step, after each field has proved to be stored as listed
// and their common end agrees with the record length. Each earlier return leaves a reason in why.
RecordLayout RecordLayout::of(std::span<const Field> fields, std::optional<std::uint16_t> record_length) {
    RecordLayout layout;
    if (fields.empty()) {
        layout.why = "its file gives no fields";
        return layout;
    }
    std::size_t end = 0;
    for (const Field& f : fields) {
        if (!stored_as_listed(f.type)) {
            layout.why = "its field " + invariant_name(f.name.bytes) + " (" + hex(f.type, 4) + "h) is " +
                         ((f.type & kVaryingField) ? "of varying length, stored apart from the records"
                                                   : "of a type whose stored form is not known");
            return layout;
        }
        // The furthest end is taken instead of a sum of lengths, so the order of the fields does
        // not matter: offset 10 with length 5 and offset 0 with length 10 end at 15. The offset is
        // widened before adding.
        end = std::max<std::size_t>(end, std::size_t{f.offset} + f.length);
    }
    // An unknown record length is no objection; the field list then stands by itself.
    if (record_length && *record_length != end) {
        layout.why = "its records are " + std::to_string(*record_length) + " bytes, its fields " + std::to_string(end);
        return layout;
    }
    layout.form = Form::fields;
    return layout;
}

// Picks the decoder by the field's type. A value that breaks its type's rules comes back as bytes
// or text with no exception raised, so one bad field does not stop its record.
FieldValue decode_field(const Field& f, std::span<const std::uint8_t> b) {
    switch (f.type) {
        case kBinaryField: return binary(f, b);
        case kFloatField: return floating(b);
        case kZonedField: return zoned(f, b);
        case kPackedField: return packed(f, b);
        case kCharacterField:
        case kOpenField: return text(b, FieldValue::Encoding::ebcdic, f.ccsid.value_or(0));
        case kGraphicField: return graphic(f, b);
        case kDateField:
        case kTimeField:
        case kTimestampField: return calendar(f, b);
        default: return as_bytes(b, FieldValue::Why::not_decoded);
    }
}

namespace {

constexpr std::uint8_t kBlank = 0x40;

}  // namespace

TextResult decode_text(TextDecoder& decoder, const FieldValue& value, std::optional<Ccsid> forced, bool keep_blanks,
                       DecodedText& text) {
    const bool trim = !keep_blanks;
    std::span<const std::uint8_t> b = value.bytes;
    TextResult result = TextResult::exact;
    switch (value.encoding) {
        case FieldValue::Encoding::ebcdic:
            // A forced CCSID replaces the field's own for EBCDIC text only; the two other
            // encodings keep theirs.
            result = decoder.decode(b, forced.value_or(value.ccsid), text);
            break;
        case FieldValue::Encoding::double_byte:
            while (trim && b.size() >= 2 && b[b.size() - 1] == kBlank && b[b.size() - 2] == kBlank) b = b.first(b.size() - 2);
            // Padding was cut above in pairs of 40h, so what remains still starts and ends on a
            // character.
            result = decoder.decode_double_byte(b, value.ccsid, text);
            break;
        case FieldValue::Encoding::utf16:
            // append() adds to what is there, so text left from an earlier value has to be cleared
            // first.
            text = DecodedText();
            text.append(utf16be_text(b));
            result = text.exact() ? TextResult::exact : TextResult::undecodable;
            break;
    }
    if (trim) text.trim_padding();
    return result;
}

TableDecoder::TableDecoder(std::span<const Field> fields, RowSink& sink)
    : fields_(fields), sink_(sink), records_(*this) {}

// Called once, and only when the record length can be known: at the first record, or at the end
// when there was none.
void TableDecoder::tell_layout() {
    layout_ = RecordLayout::of(fields_, records_.record_length());
    sink_.layout(*layout_);
}

void TableDecoder::record(std::uint64_t slot, std::span<const std::uint8_t> bytes) {
    if (!layout_) tell_layout();
    // The same list serves each row, so its slices hold only until the next record. It stays empty
    // when the layout is not understood, and the sink then has just the raw bytes to work with.
    slices_.clear();
    if (layout_->understood())
        for (const Field& f : fields_) slices_.push_back(bytes.subspan(f.offset, f.length));
    sink_.row(slot, bytes, slices_);
}

bool TableDecoder::finish() {
    const bool ok = records_.finish();
    // A member without records never reaches record(), so its sink is told the layout here. The
    // outcome of the records is taken first and returned unchanged.
    if (!layout_) tell_layout();
    return ok;
}

// Feeds the whole entry through the decoder and returns what went wrong, or nothing. Damage to the
// body takes precedence over a problem in the records, since the second may be a result of the
// first.
std::optional<std::string> decode_table(const MemberEntry& entry, EntryBody& body, TableDecoder& decoder) {
    feed_entry(entry, body, decoder);
    // A damaged body says more than the slots it left out; the layout is told either way.
    const std::optional<std::string> damaged = body.finish();
    decoder.finish();
    if (damaged) return damaged;
    return decoder.records().problem();
}

}  // namespace veld::savfile
