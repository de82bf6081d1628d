// The bytes of a data record's fields from readable values, by type, as the generator writes
// them: its own encoders of the IBM i number and text forms.
#include <bit>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/save_structures.h"

namespace veld::savgen {

namespace {

// A decimal number as its sign and digits, scaled to `decimals` places ("-12.5" with 2 is
// negative, "1250").
struct Scaled {
    bool negative = false;
    std::string digits;  // no sign, no point, leading zeros dropped (at least one digit)
};

// For "-12.5" with 2 decimals, whole is 12, fraction is 5 and one zero is added, giving 1250. Both
// ".5" and "5." are accepted, a lone point is not, and neither is an exponent.
Scaled scaled(std::string_view text, std::uint16_t decimals) {
    Scaled s;
    std::string_view t = text;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        s.negative = t[0] == '-';
        t.remove_prefix(1);
    }
    const std::size_t point = t.find('.');
    const std::string_view whole = t.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
    if (whole.empty() && fraction.empty()) throw std::invalid_argument("not a number: " + std::string(text));
    for (char c : std::string(whole) + std::string(fraction))
        if (c < '0' || c > '9') throw std::invalid_argument("not a number: " + std::string(text));
    // Extra decimals are refused rather than rounded, even when they are zeros: "1.50" fails with
    // 1 decimal. The test also keeps the zero count below from wrapping under zero.
    if (fraction.size() > decimals)
        throw std::invalid_argument(std::string(text) + " has more than " + std::to_string(decimals) + " decimals");
    s.digits = std::string(whole) + std::string(fraction) + std::string(decimals - fraction.size(), '0');
    // Callers compare the digit count with the room in the field, so leading zeros must not count.
    const std::size_t first = s.digits.find_first_not_of('0');
    s.digits = first == std::string::npos ? "0" : s.digits.substr(first);
    // "-0.00" loses its sign, so zoned and packed zeros carry the sign F.
    if (s.digits == "0") s.negative = false;
    return s;
}

std::string too_long(const FieldDesc& f, std::string_view value) {
    return "the value " + std::string(value) + " does not fit a field of " + std::to_string(f.length) + " bytes";
}
// Of a text already in its encoding, which an error shows by its length.
std::string too_long_text(const FieldDesc& f, std::string_view value) {
    return "a value of " + std::to_string(value.size()) + " bytes does not fit a field of " + std::to_string(f.length) +
           " bytes";
}

std::string binary_bytes(const FieldDesc& f, std::string_view value) {
    if (f.length != 2 && f.length != 4 && f.length != 8) throw std::invalid_argument("a binary field has 2, 4 or 8 bytes");
    const Scaled s = scaled(value, f.decimals);
    std::uint64_t magnitude = 0;
    for (char c : s.digits) {
        // Leaves room for ten times the magnitude plus a 9 in 64 bits. What it turns away is far
        // above the limit of an 8-byte field, so no fitting value is lost.
        if (magnitude > (UINT64_MAX - 9) / 10) throw std::invalid_argument(too_long(f, value));
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    }
    const unsigned bits = f.length * 8u;
    const std::uint64_t limit = std::uint64_t{1} << (bits - 1);  // the least value's magnitude
    // For 2 bytes limit is 32768: -32768 fits, and the largest positive value is 32767.
    if (magnitude > (s.negative ? limit : limit - 1)) throw std::invalid_argument(too_long(f, value));
    // Two's complement over 64 bits also has the right low bytes for shorter fields: -1 in 2 bytes
    // comes out as FFFF.
    const std::uint64_t raw = s.negative ? ~magnitude + 1 : magnitude;
    std::string out;
    // Highest byte first, which makes the result big-endian on any host.
    for (int i = f.length - 1; i >= 0; --i) out += static_cast<char>(raw >> (8 * i) & 0xFF);
    return out;
}

// The field's decimals are not applied here. from_chars does not accept a leading plus, and the
// check on r.ptr refuses trailing characters such as the x in "1.5x".
std::string float_bytes(const FieldDesc& f, std::string_view value) {
    double d = 0;
    const std::from_chars_result r = std::from_chars(value.data(), value.data() + value.size(), d);
    if (r.ec != std::errc() || r.ptr != value.data() + value.size())
        throw std::invalid_argument("not a float: " + std::string(value));
    std::uint64_t raw = 0;
    // A 4-byte pattern sits in the low half of raw, and the loop below writes just f.length bytes
    // of it: 1.0 becomes 3F 80 00 00.
    if (f.length == 4) raw = std::bit_cast<std::uint32_t>(static_cast<float>(d));
    else if (f.length == 8) raw = std::bit_cast<std::uint64_t>(d);
    else throw std::invalid_argument("a float field has 4 or 8 bytes");
    std::string out;
    for (int i = f.length - 1; i >= 0; --i) out += static_cast<char>(raw >> (8 * i) & 0xFF);
    return out;
}

std::string zoned_bytes(const FieldDesc& f, std::string_view value) {
    const Scaled s = scaled(value, f.decimals);
    if (s.digits.size() > f.length) throw std::invalid_argument(too_long(f, value));
    const std::string digits = std::string(f.length - s.digits.size(), '0') + s.digits;
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Only the last digit carries the sign in its zone: -125 in 5 bytes with no decimals is F0
        // F0 F1 F2 D5.
        const int zone = i + 1 < digits.size() ? 0xF : s.negative ? 0xD : 0xF;
        out += static_cast<char>(zone << 4 | (digits[i] - '0'));
    }
    return out;
}

std::string packed_bytes(const FieldDesc& f, std::string_view value) {
    const Scaled s = scaled(value, f.decimals);
    // One half byte is kept for the sign, so 5 bytes hold 9 digits. -123.45 with 2 decimals fills
    // 3 bytes as 12 34 5D.
    const std::size_t halves = f.length * 2u - 1;
    // A length of 0 makes halves wrap to a huge count, so it must be refused before the padding
    // string is built.
    if (f.length == 0 || s.digits.size() > halves) throw std::invalid_argument(too_long(f, value));
    std::string digits = std::string(halves - s.digits.size(), '0') + s.digits;
    // Stored as an offset from '0' because the loop subtracts '0' from both halves. It also makes
    // the number of halves even, so i + 1 stays in range.
    digits += static_cast<char>('0' + (s.negative ? 0xD : 0xF));  // the sign, as a half byte
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out += static_cast<char>((digits[i] - '0') << 4 | (digits[i + 1] - '0'));
    return out;
}

// The varying bit is masked off, so fixed and varying graphic fields both count.
bool double_byte(const FieldDesc& f) { return (f.type & ~kVarying) == kGraphic; }
bool utf16(const FieldDesc& f) { return f.ccsid == 1200 || f.ccsid == 13488; }

std::string padded(const FieldDesc& f, std::string_view value) {
    if (value.size() > f.length) throw std::invalid_argument(too_long_text(f, value));
    // The UTF-16 blank needs its explicit size of 2, since its first byte is zero and would end a
    // C string. The CCSID matters only for graphic fields; a character field gets 40h whatever its
    // CCSID.
    const std::string pad = !double_byte(f) ? std::string("\x40") : utf16(f) ? std::string("\x00\x20", 2) : "\x40\x40";
    // With an odd value or field length, the loop below would add a whole pair and run past the
    // field.
    if (value.size() % pad.size() != 0 || f.length % pad.size() != 0)
        throw std::invalid_argument("a graphic value is a whole number of pairs");
    std::string out(value);
    while (out.size() < f.length) out += pad;
    return out;
}

std::string varying_bytes(const FieldDesc& f, std::string_view value) {
    // The field length includes the 2-byte count, so a field of 12 bytes takes at most 10 bytes of
    // value. Testing f.length first keeps the subtraction from wrapping.
    if (f.length < 2 || value.size() > f.length - 2u) throw std::invalid_argument(too_long_text(f, value));
    if (double_byte(f) && value.size() % 2 != 0) throw std::invalid_argument("a graphic value is a whole number of pairs");
    // Graphic lengths count characters: 6 bytes of value are stored with the count 3.
    const std::size_t length = double_byte(f) ? value.size() / 2 : value.size();
    std::string out;
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
    out += value;
    out.resize(f.length, '\0');
    return out;
}

}  // namespace

// The match is on the whole type, varying bit included, so a varying date falls to the default and
// is filled with zeros instead of blanks.
std::string field_bytes(const FieldDesc& f, std::string_view value) {
    switch (f.type) {
        case kBinary: return binary_bytes(f, value);
        case kFloat: return float_bytes(f, value);
        case kZoned: return zoned_bytes(f, value);
        case kPacked: return packed_bytes(f, value);
        case kCharacter:
        case kOpen:
        case kGraphic:
        case kDate:
        case kTime:
        case kTimestamp: return padded(f, value);
        case kVarying | kCharacter:
        case kVarying | kGraphic:
        case kVarying | kOpen: return varying_bytes(f, value);
        default: {
            if (value.size() > f.length) throw std::invalid_argument(too_long_text(f, value));
            std::string out(value);
            out.resize(f.length, '\0');
            return out;
        }
    }
}

std::string to_utf16(std::string_view utf8) {
    std::string out;
    auto unit = [&](std::uint32_t u) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The leading bits give the sequence length; a stray continuation byte gives 0. The size
        // test must come before the loop that reads the following bytes.
        const int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + static_cast<std::size_t>(n) > utf8.size()) throw std::invalid_argument("bad UTF-8");
        // The mask keeps the payload bits of the first byte: 1Fh for two bytes, 0Fh for three, 07h
        // for four.
        std::uint32_t code = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) throw std::invalid_argument("bad UTF-8");
            code = code << 6 | (b & 0x3F);
        }
        i += static_cast<std::size_t>(n);
        // Codes above FFFFh need a surrogate pair: 1F600h less 10000h is F600h, whose upper bits
        // give D83Dh and whose low ten bits give DE00h.
        if (code >= 0x10000) {
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        } else {
            unit(code);
        }
    }
    return out;
}

}  // namespace veld::savgen
