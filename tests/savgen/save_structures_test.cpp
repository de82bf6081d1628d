// Tests of the generated structures: where each field lands, the encoders' bytes and round trips, determinism.
#include "tools/save_structures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "tools/bench_plans.h"
#include "tools/body_encoders.h"
#include "tools/presets.h"
#include "tools/savefile_builder.h"
#include "tools/savefile_description.h"

namespace veld::savgen {
namespace {

// Reads width bytes as a big-endian number: 00h 5Dh gives 93. Widths up to 8 fit; the cast keeps
// bytes from 80h up from being sign-extended. at() throws past the end, so a wrong offset ends the
// test instead of giving a random number.
std::uint64_t be_at(const std::string& bytes, std::size_t offset, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = v << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    return v;
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        // Where char is signed, a byte from 80h up is negative, and without the cast it would
        // index in front of the digits.
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// Each record of the file is its payload followed by a trailer. Only the payloads are joined,
// because an entry's structures run across records as if the trailers were not there. The offsets
// used in the tests below are offsets into this stream and not into the file.
std::string payload_stream(const std::string& file) {
    std::string out;
    for (std::size_t r = 0; r * kRecordLength < file.size(); ++r) out += file.substr(r * kRecordLength, kPayloadLength);
    return out;
}

// Reference decoders, written from the layout alone, for the round trips.
std::optional<std::string> decode_runs(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size();) {
        const auto c = static_cast<unsigned char>(body[i++]);
        // A control byte holds the kind in its top two bits and a count of up to 63 in the other
        // six. 02h 78h 79h is two literal bytes, 85h is five blanks, and C4h 41h is 41h four
        // times.
        const std::size_t n = c & 63;
        switch (c >> 6) {
            case 0:
                // substr would quietly shorten a run that passes the end, so the missing bytes
                // have to be noticed before it is called. The same goes for a repeat whose byte is
                // missing.
                if (i + n > body.size()) return std::nullopt;
                out.append(body.substr(i, n));
                i += n;
                break;
            case 2: out.append(n, '\x40'); break;
            case 3:
                if (i >= body.size()) return std::nullopt;
                out.append(n, body[i++]);
                break;
            default: return std::nullopt;
        }
    }
    return out;
}

// The body is a row of chunks, each decoded on its own, so copies cannot reach back into an
// earlier chunk. Returns nothing for any departure from the layout, which is what the fault tests
// count on; an empty body gives an empty result.
std::optional<std::string> decode_lz(std::string_view body) {
    std::string out;
    std::size_t at = 0;
    while (at < body.size()) {
        if (body.size() - at < 26 || body.substr(at, 6) != "\xD3\xC4\x6D\xD3\xE9\xF1") return std::nullopt;
        const std::string b(body.substr(at, 26));
        // u is the chunk's size when expanded. l counts the bytes that follow offset 14, which are
        // the last 12 bytes of the 26-byte header and then the coded bits. Hence the bits take l -
        // 12 bytes and the next chunk starts 14 + l further on.
        const std::uint64_t u = be_at(b, 6, 4), l = be_at(b, 10, 4);
        // Both numbers stand in the header a second time in the opposite order, l before u, and
        // the copies must agree with the first pair.
        if (b.substr(14, 4) != std::string("\x03\x00\x00\x80", 4) || be_at(b, 18, 4) != l || be_at(b, 22, 4) != u) return std::nullopt;
        if (at + 14 + l > body.size()) return std::nullopt;
        const std::string_view bits = body.substr(at + 26, l - 12);
        std::size_t pos = 0;
        // Takes bits from the most significant end of each byte. Running out of them throws, which
        // leaves the nested loops in one step; the catch below turns it into a failed decode.
        auto bit = [&]() -> int {
            if (pos / 8 >= bits.size()) throw std::out_of_range("bits");
            int v = (static_cast<unsigned char>(bits[pos / 8]) >> (7 - pos % 8)) & 1;
            ++pos;
            return v;
        };
        auto read = [&](int n) {
            unsigned v = 0;
            while (n-- > 0) v = v << 1 | static_cast<unsigned>(bit());
            return v;
        };
        std::string chunk;
        try {
            while (true) {
                if (bit() == 0) {
                    chunk.push_back(static_cast<char>(read(8)));
                    continue;
                }
                // After the leading 1, k zeros and a 1 say how wide the length is: k + 1 more bits
                // under a leading one. With k = 0 and the bit 1 the length is 3; with k = 1 and
                // the bits 00 it is 4.
                int k = 0;
                while (bit() == 0) ++k;
                const std::size_t length = (std::size_t{1} << (k + 1)) | read(k + 1);
                // The longest form, six zeros and then seven ones, gives 255 and marks the end of
                // the chunk, so a copy can never have that length.
                if (length == 255) break;
                // One bit chooses the width of the distance: 1 means 7 bits, up to 127, and 0
                // means 11 bits, up to 2047.
                const std::size_t distance = bit() ? read(7) : read(11);
                if (distance == 0 || distance > chunk.size()) return std::nullopt;
                // Copies byte by byte from the growing chunk, because the source may overlap what
                // is being written: a distance of 1 with length 4 turns a single C1h into five.
                for (std::size_t i = 0; i < length; ++i) chunk.push_back(chunk[chunk.size() - distance]);
            }
        } catch (const std::out_of_range&) {
            return std::nullopt;
        }
        // The expanded size must be the announced one, and the bits used, rounded up to whole
        // bytes, must be all there are. Bytes left over after the end marker are therefore an
        // error too.
        if (chunk.size() != u || (pos + 7) / 8 != bits.size()) return std::nullopt;
        out += chunk;
        at += 14 + l;
    }
    return out;
}

// An entry of the stream: where it starts and its header fields.
struct Found {
    std::size_t offset;
    std::string name;
    // The size counts 512-byte blocks, the header block among them, and describes the expanded
    // entry. The compressed length counts bytes of the body alone and is zero for an entry stored
    // as it is.
    std::uint64_t code, size, compressed;
};

std::vector<Found> walk(const std::string& stream) {
    std::vector<Found> found;
    // The save's own eight leading blocks come before the first entry, which therefore starts at
    // 4096.
    std::size_t pos = 8 * kPayloadLength;
    // Stops at the first place that does not begin with the four FFh bytes of an entry header, so
    // damage in the middle shows as too few entries. Entries of a nested save are not listed,
    // because the walk steps over the whole body that holds them.
    while (pos + kPayloadLength <= stream.size() && stream.compare(pos, 4, "\xFF\xFF\xFF\xFF") == 0) {
        found.push_back({pos, stream.substr(pos + 4, 30), be_at(stream, pos + 0x22, 2), be_at(stream, pos + 0xCC, 4),
                         be_at(stream, pos + 0x174, 4)});
        if (found.back().compressed == 0) {
            pos += found.back().size * kPayloadLength;
        } else {
            const std::size_t end = pos + kPayloadLength + found.back().compressed;
            // After a compressed body the next entry either follows at once or starts at the next
            // block. With a header at 4096 and 300 compressed bytes the body ends at 4908, and the
            // walk goes on at 5120 unless an entry already begins at 4908.
            pos = stream.compare(end, 4, "\xFF\xFF\xFF\xFF") == 0 ? end : (end + 511) / 512 * 512;
        }
    }
    return found;
}

// The entry as if uncompressed: its header and its body, decoded when compressed.
std::string expanded(const std::string& stream, const Found& e) {
    if (e.compressed == 0) return stream.substr(e.offset, e.size * kPayloadLength);
    const std::string body = stream.substr(e.offset + kPayloadLength, e.compressed);
    std::optional<std::string> out = body.starts_with("\xD3\xC4\x6D\xD3\xE9\xF1") ? decode_lz(body) : decode_runs(body);
    EXPECT_TRUE(out.has_value());
    return stream.substr(e.offset, kPayloadLength) + out.value_or("");
}

// One description that touches every structure the checks look at. The first library section
// counts two objects, MYLIB itself and HELLO. NOENTRY is listed among the members but has no entry
// in the stream. HELLO and the source member are compressed in different ways, so both reference
// decoders are used as well. The raw string puts the backslashes and quotes through untouched.
const char kLibrary[] = R"D(format realistic
save time=2024-05-01T10:20:30 model=42A type=8286 target=V7R3M0
library MYLIB command=SAVOBJ system=MYSYS serial=10C4DAT
object MYLIB type=*LIB attribute=PROD text="My library"
object HELLO type=*PGM owner=QPGMR attribute=RPGLE text="Hello program" size=57344 created=2023-02-03T04:05:06 release=V7R2M0 records=12 compress=lz saved=V7R5M0 sublevel=5
library MYLIB system=MYSYS serial=10C4DAT
object QRPGLESRC type=*FILE attribute=PF source ccsid=277 text="RPG sources"
object CUST type=*FILE attribute=PF keyed
field CUSTNO type=zoned length=6 digits=6
field NAME type=char length=20
member QRPGLESRC HELLO srctype=RPGLE text="Hej æøå" ccsid=277 changed=2024-04-30T23:59:58 compress=runs
line "     H DFTACTGRP(*NO)"
line "     C* Æble"
line deleted "gone"
line seq=10.50 date=240131 "     C                   RETURN"
member QRPGLESRC NOENTRY entry=no
member CUST CUST capacity=10
record "000001Hansen"
unused
record "000002Jensen" deleted
nested SAVF1 stream
  save time=2023-01-01T00:00:00 target=V7R2M0
  library INNER
  object P1 type=*PGM
end
)D";

TEST(SavgenStructures, FieldsLandWhereTheLayoutPutsThem) {
    const std::string file = parse_description(kLibrary).build();
    ASSERT_EQ(file.size() % kRecordLength, 0u);
    const std::string stream = payload_stream(file);
    const std::vector<Found> entries = walk(stream);
    // Two descriptors, the program, two members and the nested save. The later indexes depend on
    // this order, so the count is an ASSERT.
    ASSERT_EQ(entries.size(), 6u);  // the inner save's entries lie inside the nested one
    const std::uint64_t records = file.size() / kRecordLength;
    const std::uint64_t time = parse_timestamp("2024-05-01T10:20:30");
    const std::string first = expanded(stream, entries[0]), program = expanded(stream, entries[1]);
    const std::string second = expanded(stream, entries[2]), member = expanded(stream, entries[3]);
    const std::string data = expanded(stream, entries[4]), nested = expanded(stream, entries[5]);
    // The space header at 1000h gives a data offset of 1000h, as one of the checks confirms, so
    // the descriptor's data starts at 2000h of the expanded entry.
    const std::string section1 = first.substr(0x2000), section2 = second.substr(0x2000);
    // The second section's objects: QRPGLESRC (a source file), then CUST.
    const std::size_t src_record = be_at(section2, 0x70 + 0x47, 4), src_fields = be_at(section2, 0x70 + 0x4B, 4);
    // The offsets inside a file record count from that record and not from the section, so they
    // are added to src_record. The member rows begin 10h after the place their offset names.
    const std::size_t src_format = src_record + be_at(section2, src_record + 0x10, 4);
    const std::size_t src_rows = src_record + be_at(section2, src_record + 0x14, 4) + 0x10;
    const std::size_t cust_record = be_at(section2, 0x70 + 151 + 0x47, 4);
    const std::size_t cust_format = cust_record + be_at(section2, cust_record + 0x10, 4);
    // The record area lies 8 blocks past 1000h. Its first slot is at 20h, and the slots follow one
    // another without gaps: 93 bytes for the source member, a state byte and 92 bytes of record;
    // 27 for CUST, a state byte and 6 + 20 bytes.
    const std::size_t area = 0x1000 + 8 * 512;

    struct Check {
        const char* what;
        // A reference, so the expanded strings above must stay alive until the loop has run; a
        // temporary in this place would be bound only as long as the table itself.
        const std::string& bytes;
        std::size_t offset;
        // The length of this text also says how many bytes are compared, two digits for each, so a
        // check covers exactly what it spells out. The offset 24 * 512 in the nested checks is
        // where the inner save begins; its descriptor is eight leading blocks later, at block 32.
        std::string expected;  // hex
    } checks[] = {
        {"block 0 time", stream, 0x00, hex(std::string(8, '\0').replace(0, 8, be32(time >> 32) + be32(time & 0xFFFFFFFF)))},
        {"block 0 count", stream, 0x08, hex(be32(records))},
        {"block 0 count again", stream, 0x3C, hex(be32(records))},
        {"model", stream, 0x10, "F4F2C140"},
        {"type", stream, 0x14, "F8F2F8F6"},
        {"target", stream, 0x32, "45"},
        {"descriptor code", first, 0x22, "19DB"},
        {"header saved release", first, 0x52, "4500"},
        {"header target", first, 0x54, "45"},
        {"header time", first, 0xC0, hex(stream.substr(0, 8))},
        {"program saved release and sub-level", program, 0x52, "4705"},
        {"space header data offset", first, 0x1000 + 0x1D, "001000"},
        {"save command", section1, 0x00, "01"},
        {"format code", section1, 0x01, "48"},
        {"library", section1, 0x02, hex(to_ebcdic("MYLIB") + std::string(25, '\x40'))},
        {"0401", section1, 0x20, "0401"},
        {"save time", section1, 0x22, hex(stream.substr(0, 8))},
        {"object count", section1, 0x2A, "00000002"},
        {"serial", section1, 0x33, hex(to_ebcdic("10C4DAT  "))},
        {"ASP", section1, 0x50, hex(to_ebcdic("*SYSBAS   "))},
        {"system", section1, 0x65, hex(to_ebcdic("MYSYS   "))},
        {"object name", section1, 0x70 + 151, hex(to_ebcdic("HELLO") + std::string(25, '\x40'))},
        {"object type", section1, 0x70 + 151 + 0x1E, "0201"},
        {"owner", section1, 0x70 + 151 + 0x20, hex(to_ebcdic("QPGMR") + std::string(25, '\x40'))},
        {"size", section1, 0x70 + 151 + 0x43, "0000E000"},
        {"no file record", section1, 0x70 + 151 + 0x47, "00000000"},
        {"text length", section1, be_at(section1, 0x70 + 151 + 0x4B, 4), "00000032"},
        {"text", section1, be_at(section1, 0x70 + 151 + 0x4B, 4) + 4, hex(to_ebcdic("Hello program"))},
        {"creation data length", section1, be_at(section1, 0x70 + 151 + 0x4B, 4) + 54, "000000A8"},
        {"created on", section1, be_at(section1, 0x70 + 151 + 0x4B, 4) + 58 + 43, hex(to_ebcdic("V7R2M01230203040506"))},
        {"creator and system", section1, be_at(section1, 0x70 + 151 + 0x4B, 4) + 58 + 168,
         "00000012" + hex(to_ebcdic("QPGMR     MYSYS   "))},
        {"references, attribute", section1, be_at(section1, 0x70 + 151 + 0x4B, 4) + 58 + 168 + 22,
         "00000000" "0000000A" + hex(to_ebcdic("RPGLE     "))},
        {"member-list rows (NOENTRY is listed)", section2, src_record, "00000002"},
        {"source flags", section2, src_record + 0x40, "C800"},
        {"record length", section2, src_record + 0x180, "005C"},
        {"keyed flags", section2, cust_record + 0x40, "C200"},
        {"format name", section2, src_format + 0x64, hex(to_ebcdic("QRPGLESRC "))},
        {"field count", section2, src_format + 0xAD, "0003"},
        {"text field", section2, src_format + 0xAF + 2 * 150,
         "0096" + hex(to_ebcdic("SRCDTA    SRCDTA    ")) + "0004"},
        {"text field offset and length", section2, src_format + 0xAF + 2 * 150 + 0x19, "000C000C0050"},
        {"text field CCSID", section2, src_format + 0xAF + 2 * 150 + 0x4F, "0115"},
        {"sequence digits and decimals", section2, src_format + 0xAF + 0x1F, "00060002"},
        {"data field", section2, cust_format + 0xAF + 150 + 0x16, "0004"},
        {"data field offset, length", section2, cust_format + 0xAF + 150 + 0x19, "000600060014"},
        {"data field CCSID", section2, cust_format + 0xAF + 150 + 0x4F, "0025"},
        {"member row", section2, src_rows, "000000CA" + hex(to_ebcdic("HELLO     "))},
        {"member text", section2, src_rows + 0x2E, "32" "C8859140C06AD0"},
        {"member text CCSID, created", section2, src_rows + 0x61, "0115" + hex(to_ebcdic("1240501102030"))},
        {"member counts", section2, src_rows + 0x91, "0000000300000001"},
        {"source type, changed", section2, src_rows + 0xA1,
         hex(to_ebcdic("RPGLE     ")) + std::string(20, '0') + hex(to_ebcdic("1240430235958"))},
        {"second member row", section2, src_rows + 0xD0 + 4, hex(to_ebcdic("NOENTRY   "))},
        {"member list ends at the field list", section2, src_fields - 32,
         hex(to_ebcdic("QRPGLESRC NOENTRY") + std::string(13, '\x40')) + "0B90"},
        {"member code", member, 0x22, "0B90"},
        {"member name", member, 0x04, hex(to_ebcdic("QRPGLESRC HELLO     "))},
        {"H", member, 0x1002, "0008"},
        {"slots used", member, 0x1128, "0000000000000004"},
        {"deleted", member, 0x1138, "0000000000000001"},
        {"capacity", member, 0x1140, "0000000000000004"},
        {"area header", member, area, "0003"},
        {"slot length", member, area + 0x1A, "005D"},
        {"slot 0", member, area + 0x20, "00404040"},
        {"slot 1", member, area + 0x20 + 93, "80" "F0F0F0F1F0F0" "F0F0F0F0F0F0" "4040404040C8"},
        {"national letter in 277", member, area + 0x20 + 2 * 93 + 13 + 8, "7B829385"},
        {"deleted slot", member, area + 0x20 + 3 * 93, "C0F0F0F0F3F0F0"},
        {"explicit sequence and date", member, area + 0x20 + 4 * 93, "80F0F0F1F0F5F0F2F4F0F1F3F1"},
        {"data capacity", data, 0x1140, "000000000000000A"},
        {"data slot length", data, area + 0x1A, "001B"},
        {"data slots", data, area + 0x20 + 27, "80" + hex(to_ebcdic("000001Hansen"))},
        {"unused slot", data, area + 0x20 + 2 * 27, "00000000"},
        {"deleted data slot", data, area + 0x20 + 3 * 27, "C0" + hex(to_ebcdic("000002Jensen"))},
        {"nested code", nested, 0x22, "1390"},
        {"nested entry block 9: records, records, entry size", nested, 9 * 512,
         hex(be32(entries[5].size - 24) + be32(entries[5].size - 24) + be32(entries[5].size))},
        {"nested block 0 at block 24, its count zero", nested, 24 * 512 + 8, "00000000"},
        {"nested block 0 target zero", nested, 24 * 512 + 0x32, "00"},
        {"nested descriptor's target", nested, 32 * 512 + 0x54, "44"},
        {"nested descriptor at its block 8", nested, 32 * 512, "FFFFFFFF" + hex(to_ebcdic("QSRDSSPC.1"))},
    };
    // An offset past the end makes substr throw, and one close to the end gives fewer bytes than
    // expected; either way the check cannot pass by accident.
    for (const Check& c : checks) {
        EXPECT_EQ(hex(c.bytes.substr(c.offset, c.expected.size() / 2)), c.expected) << c.what;
    }
    // File and member name take ten characters each, filled with blanks, and ten more blanks
    // complete the 30 bytes of an entry name.
    EXPECT_EQ(entries[4].name, to_ebcdic("CUST      CUST") + std::string(16, '\x40'));
}

// The generator's own encoders of field values, byte by byte as the IBM i forms store them.
TEST(SavgenStructures, FieldValuesInTheirStoredForms) {
    auto f = [](std::uint16_t type, std::uint16_t length, std::uint16_t decimals = 0, std::uint16_t ccsid = 0) {
        FieldDesc d;
        d.type = type;
        d.length = length;
        d.decimals = decimals;
        d.ccsid = ccsid;
        return d;
    };
    struct Case {
        const char* name;
        FieldDesc field;
        std::string value;
        const char* expected;  // hex, or the error's start
    };
    // Decimals scale the value before it is stored: 12.3 with two decimals is 1230, or 4CEh. Three
    // packed bytes hold five digits, so -1234 gets a zero in front. The padding follows the type:
    // 40h for characters, 0020h for UTF-16, 4040h for other graphics. Varying values begin with a
    // two-byte count, in characters for graphics, which uses up part of the field's length; so two
    // bytes do not fit a varying field of 3.
    const Case cases[] = {
        {"binary 2", f(kBinary, 2), "-2", "FFFE"},
        {"binary scaled", f(kBinary, 4, 2), "12.3", "000004CE"},
        {"binary 8 least", f(kBinary, 8), "-9223372036854775808", "8000000000000000"},
        {"binary 2 too large", f(kBinary, 2), "32768", "the value 32768 does not fit a field of 2 bytes"},
        {"binary of 3 bytes", f(kBinary, 3), "1", "a binary field has 2, 4 or 8 bytes"},
        {"float 4", f(kFloat, 4), "0.1", "3DCCCCCD"},
        {"float 8", f(kFloat, 8), "-3.5", "C00C000000000000"},
        {"zoned", f(kZoned, 5, 1), "-12.5", "F0F0F1F2D5"},
        {"zoned zero is positive", f(kZoned, 2), "-0", "F0F0"},
        {"packed", f(kPacked, 4, 2), "12345.67", "1234567F"},
        {"packed negative, even digits", f(kPacked, 3), "-1234", "01234D"},
        {"too many decimals", f(kPacked, 3, 1), "1.25", "1.25 has more than 1 decimals"},
        {"not a number", f(kZoned, 3), "1e2", "not a number: 1e2"},
        {"character padded", f(kCharacter, 4), "\xC1\xC2", "C1C24040"},
        {"graphic UTF-16 padded", f(kGraphic, 6, 0, 1200), std::string("\x00\x41", 2), "004100200020"},
        {"graphic double-byte padded", f(kGraphic, 4, 0, 300), "\x47\x54", "47544040"},
        {"graphic half a pair", f(kGraphic, 4, 0, 300), "\x47", "a graphic value is a whole number of pairs"},
        {"varchar", f(kVarying | kCharacter, 6), "\xC1\xC2", "0002C1C20000"},
        {"vargraphic counts characters", f(kVarying | kGraphic, 6, 0, 1200), std::string("\x00\x41", 2), "000100410000"},
        {"varchar too long", f(kVarying | kCharacter, 3), "\xC1\xC2", "a value of 2 bytes does not fit a field of 3 bytes"},
        {"another type", f(0x0007, 3), "\x0A", "0A0000"},
    };
    for (const Case& c : cases) {
        // The same field of the case holds either the bytes or the error. If an expected error
        // does not come, the hex differs from the message; if an unexpected one comes, its text
        // differs from the hex. Both fail the case.
        try {
            EXPECT_EQ(hex(field_bytes(c.field, c.value)), c.expected) << c.name;
        } catch (const std::invalid_argument& e) {
            // Compares only as much of the message as the case gives, so the wording after that
            // part may change.
            EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.expected)), c.expected) << c.name;
        }
    }
    // A character outside the basic plane becomes two units, D83Dh and DE00h, stored high byte
    // first like the others.
    EXPECT_EQ(hex(to_utf16("Aæ😀")), "004100E6D83DDE00");
}

TEST(SavgenStructures, TrailersCarryCheckDataOfAllZeroRecords) {
    const std::string file = parse_description("format realistic\nsave time=2000-01-01T00:00:01\nentry A\nraw 1 01 record=3\n"
                                               "entry B fill=pattern\ntrailer 20 number=99\ntrailer 21 flip=16\nflip 0 0F\n")
                                 .build();
    // Written out by hand instead of taken from parse_timestamp, so a mistake there cannot hide
    // itself in this test.
    const std::string time = std::string("\x80\x00\x00\x00\xF4\x24\x00\x00", 8);  // 2000-01-01 + 1 s
    for (std::size_t r = 1; r * kRecordLength <= file.size(); ++r) {
        const std::string record = file.substr((r - 1) * kRecordLength, kRecordLength);
        const std::string payload = record.substr(0, kPayloadLength), trailer = record.substr(kPayloadLength);
        const bool zero = payload.find_first_not_of('\0') == std::string::npos;
        // Numbers start at 1, and the description replaces only the number of record 20. Should
        // that record be zero, its check data still follow from its real place and not from 99.
        std::string expected = be32(r == 20 ? 99 : static_cast<std::int64_t>(r));
        // A record of nothing but zeros carries the save time and its number times 2000h, so for
        // record 9 the last four bytes would be 00012000h. Any other record has twelve zero bytes
        // there.
        expected += zero ? time + be32(static_cast<std::int64_t>(r * 0x2000)) : std::string(12, '\0');
        // The option counts trailer bytes from 1, so flip=16 is the last one, index 15, and every
        // bit of it is inverted.
        if (r == 21) expected[15] = static_cast<char>(expected[15] ^ 0xFF);
        EXPECT_EQ(hex(trailer), hex(expected)) << "record " << r;
        // Record 11 (the entry's third record) is not zero through its raw byte.
        if (r == 11) {
            EXPECT_FALSE(zero);
        }
    }
    // Flips work on bytes of the finished file. The time's first byte 80h becomes 8Fh, while its
    // copies in the trailers keep the true value, as the loop has just checked.
    EXPECT_EQ(hex(file.substr(0, 8)), "8F000000F4240000");  // the first byte flipped with 0F
}

TEST(SavgenStructures, TimesReleasesAndText) {
    EXPECT_EQ(parse_timestamp("2000-01-01T00:00:00"), 0x8000000000000000ull);
    // One second is a million microseconds, F4240h, and the clock counts 4096 steps in each, which
    // gives F4240000h. The base 8000000000000000h is the start of the year 2000.
    EXPECT_EQ(parse_timestamp("2000-01-01T00:00:01"), 0x80000000F4240000ull);
    EXPECT_EQ(parse_timestamp("2000-01-01T00:00:00.5"), 0x8000000000000000ull + 500000ull * 4096);
    // The first digit is the century, 0 for 19xx and 1 for 20xx, before two digits each for year,
    // month, day, hour, minute and second.
    EXPECT_EQ(century_time(parse_timestamp("1999-12-31T23:59:59")), to_ebcdic("0991231235959"));
    EXPECT_EQ(century_time(parse_timestamp("2024-02-29T08:07:06")), to_ebcdic("1240229080706"));
    // A month out of range, a date without a time, a fraction finer than microseconds, and text
    // that is no date at all.
    for (const char* bad : {"2024-13-01T00:00:00", "2024-01-01", "2024-01-01T00:00:00.1234567", "x"}) {
        EXPECT_THROW(parse_timestamp(bad), std::invalid_argument) << bad;
    }
    EXPECT_EQ(parse_release("V7R2M0"), 0x44);
    EXPECT_EQ(parse_release("V7R5M0"), 0x47);
    EXPECT_EQ(parse_release("0x30"), 0x30);
    EXPECT_EQ(release_text(0x46), "V7R4M0");
    // A code may be given as a plain number without standing for a known release. Turning it back
    // into text then gives an empty string and not an error, whereas an unknown release name
    // throws.
    EXPECT_EQ(release_text(0x30), "");
    EXPECT_THROW(parse_release("V6R1M0"), std::invalid_argument);

    struct Case {
        std::uint16_t ccsid;
        const char* utf8;
        std::string ebcdic;
    } cases[] = {
        {37, "A#@$ æøå", "\xC1\x7B\x7C\x5B\x40\x9C\x70\x47"},
        {277, "A#@$ æøåÆØÅ", "\xC1\x4A\x80\x67\x40\xC0\x6A\xD0\x7B\x7C\x5B"},
        {500, "[]!", "\x4A\x5A\x4F"},
    };
    // The same characters need different bytes by CCSID: "#" is 7Bh in 37 but 4Ah in 277, where
    // 7Bh is "Æ". A table used for the wrong CCSID would show at once.
    for (const Case& c : cases) EXPECT_EQ(hex(to_ccsid(c.utf8, c.ccsid)), hex(c.ebcdic)) << c.ccsid;
    // Mixed CCSIDs are refused even for a letter that has a single-byte code. The lines after it
    // cover a character that the CCSID lacks and a UTF-8 sequence that stops after its first byte.
    EXPECT_THROW(to_ccsid("A", 5026), std::invalid_argument);
    EXPECT_THROW(to_ccsid("\xE2\x82\xAC", 37), std::invalid_argument);  // the euro sign
    EXPECT_THROW(to_ccsid("\xC3", 37), std::invalid_argument);
}

TEST(SavgenEncoders, SmallCasesByHand) {
    // A repeat takes two bytes, so "AA" gains nothing and stays literal, while two blanks fit in
    // one control byte and become a run. Sixty-four zeros pass the limit of 63: FF00 covers 63 of
    // them, and the last is the literal 0100. In the overlapping LZ case, one literal C1h is
    // followed by a copy of length 4 at distance 1.
    struct Case {
        const char* label;
        std::string body;
        BodyEncoding format;
        std::string bits;  // the encoding in hex
    } cases[] = {
        {"literals", "xy", BodyEncoding::runs, "027879"},
        {"blanks", std::string(5, '\x40'), BodyEncoding::runs, "85"},
        {"repeat", "AAAA", BodyEncoding::runs, "C441"},
        {"two bytes stay literal", "AAB", BodyEncoding::runs, "03414142"},
        {"runs of 63 at most", std::string(64, '\0'), BodyEncoding::runs, "FF000100"},
        {"two blanks are a run", "\x81\x40\x40\x82", BodyEncoding::runs, "0181820182"},
        {"LZ literals and end", "\xC1\xC2", BodyEncoding::chunked_lz, "60B0A07F80"},
        {"LZ overlapping copy", "\xC1\xC1\xC1\xC1\xC1", BodyEncoding::chunked_lz, "60D20607F8"},
    };
    for (const Case& c : cases) {
        // encode_lz_bits gives the coded bits alone, without the 26-byte chunk header, so the
        // expected hex holds literals, copies, the end marker and the zero bits that fill the last
        // byte.
        const std::string got = c.format == BodyEncoding::runs ? encode_runs(c.body) : encode_lz_bits(c.body);
        EXPECT_EQ(hex(got), c.bits) << c.label;
    }
    // A long distance takes the 11-bit form: 200 literals, then a copy of the first 3 from 200 back.
    std::string far;
    // Two hundred different bytes offer nothing to copy, so each must come out as a literal and
    // the copy starts at bit 1800.
    for (int i = 0; i < 200; ++i) far.push_back(static_cast<char>(i));
    far += far.substr(0, 3);
    const std::string bits = encode_lz_bits(far);
    // 200 literals of 9 bits, then 1, length 3 (k = 0: 1 1), 0, 200 in 11 bits, the end marker.
    std::string expected_tail = "1" "11" "0" "00011001000" "1" "0000001" "1111111";
    std::string tail;
    // Compares bit by bit, because the copy's parts do not end on byte boundaries, and looks only
    // at the 30 bits from the copy to the end marker.
    for (std::size_t i = 200 * 9; i < 200 * 9 + expected_tail.size(); ++i) {
        tail.push_back(((static_cast<unsigned char>(bits[i / 8]) >> (7 - i % 8)) & 1) ? '1' : '0');
    }
    EXPECT_EQ(tail, expected_tail);
}

TEST(SavgenEncoders, ChunksFollowTheEntrysBoundaries) {
    std::string body;
    for (int i = 0; i < 70000; ++i) body.push_back(static_cast<char>("SOURCE LINE "[i % 12] + (i / 997) % 3));
    const std::string lz = encode_chunked_lz(body);
    std::vector<std::uint64_t> lengths;
    for (std::size_t at = 0; at < lz.size(); at += 14 + be_at(lz, at + 10, 4)) lengths.push_back(be_at(lz, at + 6, 4));
    // The first chunk is a block short, 32768 - 512, because the entry's header block counts
    // towards its first 32768 bytes. After it come full chunks and then the remaining 4976 bytes.
    EXPECT_EQ(lengths, (std::vector<std::uint64_t>{32256, 32768, 70000 - 32256 - 32768}));
    EXPECT_EQ(encode_chunked_lz("").size(), 26u + 2);  // one empty chunk: its end marker alone
}

TEST(SavgenEncoders, BodiesRoundTrip) {
    std::string text;
    // Lines that resemble each other, with runs of 0 to 39 spaces. These are ASCII spaces, 20h and
    // not 40h, so the run encoder has to treat them as repeats and not as blanks.
    for (int i = 0; i < 5000; ++i) text += "     C   EVAL X = " + std::to_string(i * 7919 % 1000) + std::string(i % 40, ' ') + ";";
    std::string noise(40000, '\0');
    std::uint64_t state = 5;
    // A generator with a fixed start gives the same noise on each run, so a failure can be
    // repeated. Taking the top byte leaves hardly anything to copy, which exercises long stretches
    // of literals.
    for (char& c : noise) c = static_cast<char>((state = state * 6364136223846793005ull + 1442695040888963407ull) >> 56);
    const std::string bodies[] = {"", "x", std::string(100000, '\0'), std::string(3000, '\x40') + "end", text, noise};
    for (const std::string& body : bodies) {
        // The decoder returns an optional, and an empty one equals no string, so a failed decode
        // fails the check even for the empty body. Several bodies are longer than one LZ chunk and
        // test the passage from one to the next.
        EXPECT_EQ(decode_runs(encode_runs(body)), body) << body.size();
        EXPECT_EQ(decode_lz(encode_chunked_lz(body)), body) << body.size();
    }
}

TEST(SavgenEncoders, FaultsAreWhatADecoderMustReport) {
    const std::string body = std::string(600, '\x40') + std::string(5000, 'A') + "tail";
    EXPECT_FALSE(decode_lz(encode_body(body, BodyEncoding::chunked_lz, BodyFault::truncated)));
    // Run encoding has no size of its own and no end marker. A cut between two runs still decodes,
    // only to fewer bytes, so either a failure or a different length is accepted. The LZ form has
    // to fail outright.
    EXPECT_FALSE(decode_runs(encode_body(body, BodyEncoding::runs, BodyFault::truncated)).has_value() &&
                 decode_runs(encode_body(body, BodyEncoding::runs, BodyFault::truncated))->size() == body.size());
    EXPECT_FALSE(decode_lz(encode_body(body, BodyEncoding::chunked_lz, BodyFault::copy_before_start)));
    // Run encoding has no copies, so this fault cannot be made in it, and the encoder refuses
    // instead of returning an intact body.
    EXPECT_THROW(encode_body(body, BodyEncoding::runs, BodyFault::copy_before_start), std::invalid_argument);

    // Too long: the entry announces a block less than its body gives.
    for (const char* format : {"runs", "lz"}) {
        const std::string file =
            parse_description(std::string("format realistic\nentry P code=0201 records=5 compress=") + format + " fault=too-long\n").build();
        const std::vector<Found> entries = walk(payload_stream(file));
        ASSERT_EQ(entries.size(), 1u) << format;
        // The header says 4 blocks while header and body together expand to 5, so a reader that
        // trusts the size would meet more data than it made room for.
        EXPECT_EQ(entries[0].size, 4u) << format;
        EXPECT_EQ(expanded(payload_stream(file), entries[0]).size(), 5u * 512) << format;
    }
}

// Each preset is a whole save: the walk reaches the end with only zeros after it, every
// compressed entry expands to its announced size, and each descriptor counts its objects.
TEST(SavgenPresets, AreWholeSaves) {
    for (const char* name : {"library", "library-runs", "library-lz"}) {
        const std::optional<std::string> text = preset_description(name);
        ASSERT_TRUE(text) << name;
        const std::string file = parse_description(*text).build();
        EXPECT_EQ(file, parse_description(*text).build()) << name;
        const std::string stream = payload_stream(file);
        const std::vector<Found> entries = walk(stream);
        ASSERT_EQ(entries.size(), 7u) << name;
        const Found& last = entries.back();
        // The end is worked out from the last entry's own header: the compressed bytes after the
        // header block, or else the remaining size - 1 blocks. Whatever follows may only be fill.
        const std::size_t end = last.offset + kPayloadLength + (last.compressed ? last.compressed : (last.size - 1) * kPayloadLength);
        EXPECT_EQ(stream.find_first_not_of('\0', end), std::string::npos) << name;
        std::vector<std::uint64_t> codes, counts;
        for (const Found& e : entries) {
            codes.push_back(e.code);
            const std::string whole = expanded(stream, e);
            EXPECT_EQ(whole.size(), e.size * kPayloadLength) << name << " " << e.offset;
            // The object count stands at 2Ah of the section that starts at 2000h. It is collected
            // from descriptors alone, since other entries hold something else at that place.
            if (e.code == 0x19DB) counts.push_back(be_at(whole, 0x2000 + 0x2A, 4));
        }
        // The order matters as well as the codes: a descriptor comes before the entries of its
        // section, so the second 19DBh separates the first section's objects from the three
        // members.
        EXPECT_EQ(codes, (std::vector<std::uint64_t>{0x19DB, 0x0201, 0x1390, 0x19DB, 0x0B90, 0x0B90, 0x0B90})) << name;
        EXPECT_EQ(counts, (std::vector<std::uint64_t>{3, 2})) << name;
        // The presets differ in how the bodies are packed, and only the plain one leaves the
        // program uncompressed. The first descriptor is stored as it is in all three.
        EXPECT_EQ(entries[1].compressed != 0, std::string(name) != "library") << name;
        EXPECT_EQ(entries[0].compressed, 0u) << name;
    }
    EXPECT_FALSE(preset_description("nothing"));
}

// The members benchmark file: at most its size, whole, every member as the descriptor lists it.
TEST(SavgenBench, MembersFileIsWholeInEachFormat) {
    const std::optional<BodyEncoding> formats[] = {std::nullopt, BodyEncoding::runs, BodyEncoding::chunked_lz};
    for (const std::optional<BodyEncoding>& format : formats) {
        std::string file;
        StringSink sink(file);
        write_bench_members(sink, 3 << 20, format);
        const int label = format ? static_cast<int>(*format) : -1;
        // The limit holds for the whole file, trailers included, and not just for the payloads.
        EXPECT_LE(file.size(), 3u << 20) << label;
        const std::string stream = payload_stream(file);
        const std::vector<Found> entries = walk(stream);
        ASSERT_GT(entries.size(), 5u) << label;
        // Members start at index 3, behind this descriptor. Its first object's file record begins
        // with the number of members listed, which must equal the entries left after the first
        // three; one left out to stay within the size must not remain in the list.
        const std::string descriptor = expanded(stream, entries[2]);
        const std::size_t record = 0x2000 + be_at(descriptor, 0x2000 + 0x70 + 0x47, 4);
        EXPECT_EQ(be_at(descriptor, record, 4), entries.size() - 3) << label;
        for (std::size_t i = 3; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].code, 0x0B90u);
            const std::string member = expanded(stream, entries[i]);
            ASSERT_EQ(member.size(), entries[i].size * kPayloadLength) << label << " " << i;
            // Every member has the same 2000 records, so the size limit has to be met by the
            // number of members and never by cutting one short.
            EXPECT_EQ(be_at(member, 0x1128, 8), 2000u);
        }
        const Found& last = entries.back();
        const std::size_t end = last.offset + kPayloadLength + (last.compressed ? last.compressed : (last.size - 1) * kPayloadLength);
        EXPECT_EQ(stream.find_first_not_of('\0', end), std::string::npos) << label;
    }
}

TEST(SavgenStructures, DescriptionsAreDeterministicAndOldOnesUnchanged) {
    EXPECT_EQ(parse_description(kLibrary).build(), parse_description(kLibrary).build());
    // Bytes of a description that uses every older line and option, as the generator gave them
    // before structures and compression were added (FNV-1a 64 of the file).
    const char* old = R"(format realistic
seed 7
entry QSRDSSPC.1 code=19DB descriptor=MYLIB records=12
entry "BLÅBÆR" code=0A0B records=12 fill=pattern
entry SHORT code=0201 count=3
entry LIAR code=0201 count=0x7FFFFFFF
raw 35 "\x13\x90"
raw 528 FF record=3
entry C1 code=0201 compressed=1200 packed
raw 400 100*77
entry C2 code=0201 compressed=300
entry C3 code=0201 compressed=10 records=40
entry SP code=1901 records=100 sparse fill=pattern
raw 1 ABCD record=50
nested SAVF records=60
  entry IN1
  header 2
  entry IN2 fill=pattern compressed=77 packed
end
raw 40 AA
entry AFTER emit=10 count=20
patch 10 4*EE
patch 9000 "XYZ"
append 3*00
)";
    const std::string bytes = parse_description(old).build();
    std::uint64_t h = 0xcbf29ce484222325ull;
    // The cast matters: a negative char would be sign-extended into the high bits of the hash and
    // give another value on platforms where char is signed.
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    // The size is compared before the hash, since it tells a change in length from a change in
    // content. If either number moves, descriptions written earlier no longer build the same file.
    EXPECT_EQ(bytes.size(), 119859u);
    EXPECT_EQ(h, 0x077bdcc0a9941f41ull);
}

}  // namespace
}  // namespace veld::savgen
