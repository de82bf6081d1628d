// The save file's structures as bytes: timestamps, release codes, text by CCSID, the descriptor's
// library section with object entries, field lists and file records, and member-data entries.
#include "tools/save_structures.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>

#include "tools/savefile_builder.h"
#include "tools/savefile_stream.h"

namespace veld::savgen {

namespace {

// EBCDIC byte to its character (all three code pages hold Latin-1 only).
constexpr unsigned char kCcsid37[256] = {
    0x00, 0x01, 0x02, 0x03, 0x9C, 0x09, 0x86, 0x7F, 0x97, 0x8D, 0x8E, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,  // 00
    0x10, 0x11, 0x12, 0x13, 0x9D, 0x85, 0x08, 0x87, 0x18, 0x19, 0x92, 0x8F, 0x1C, 0x1D, 0x1E, 0x1F,  // 10
    0x80, 0x81, 0x82, 0x83, 0x84, 0x0A, 0x17, 0x1B, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x05, 0x06, 0x07,  // 20
    0x90, 0x91, 0x16, 0x93, 0x94, 0x95, 0x96, 0x04, 0x98, 0x99, 0x9A, 0x9B, 0x14, 0x15, 0x9E, 0x1A,  // 30
    0x20, 0xA0, 0xE2, 0xE4, 0xE0, 0xE1, 0xE3, 0xE5, 0xE7, 0xF1, 0xA2, 0x2E, 0x3C, 0x28, 0x2B, 0x7C,  // 40
    0x26, 0xE9, 0xEA, 0xEB, 0xE8, 0xED, 0xEE, 0xEF, 0xEC, 0xDF, 0x21, 0x24, 0x2A, 0x29, 0x3B, 0xAC,  // 50
    0x2D, 0x2F, 0xC2, 0xC4, 0xC0, 0xC1, 0xC3, 0xC5, 0xC7, 0xD1, 0xA6, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,  // 60
    0xF8, 0xC9, 0xCA, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,  // 70
    0xD8, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xAB, 0xBB, 0xF0, 0xFD, 0xFE, 0xB1,  // 80
    0xB0, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0xAA, 0xBA, 0xE6, 0xB8, 0xC6, 0xA4,  // 90
    0xB5, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xA1, 0xBF, 0xD0, 0xDD, 0xDE, 0xAE,  // A0
    0x5E, 0xA3, 0xA5, 0xB7, 0xA9, 0xA7, 0xB6, 0xBC, 0xBD, 0xBE, 0x5B, 0x5D, 0xAF, 0xA8, 0xB4, 0xD7,  // B0
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xAD, 0xF4, 0xF6, 0xF2, 0xF3, 0xF5,  // C0
    0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0xB9, 0xFB, 0xFC, 0xF9, 0xFA, 0xFF,  // D0
    0x5C, 0xF7, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xB2, 0xD4, 0xD6, 0xD2, 0xD3, 0xD5,  // E0
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xB3, 0xDB, 0xDC, 0xD9, 0xDA, 0x9F,  // F0
};

// Indexed by the EBCDIC byte, like the table above, so to_ccsid inverts it to encode. Keep 256
// distinct entries: if a value appeared twice, the higher byte would win in that inversion.
constexpr unsigned char kCcsid277[256] = {
    0x00, 0x01, 0x02, 0x03, 0x9C, 0x09, 0x86, 0x7F, 0x97, 0x8D, 0x8E, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,  // 00
    0x10, 0x11, 0x12, 0x13, 0x9D, 0x85, 0x08, 0x87, 0x18, 0x19, 0x92, 0x8F, 0x1C, 0x1D, 0x1E, 0x1F,  // 10
    0x80, 0x81, 0x82, 0x83, 0x84, 0x0A, 0x17, 0x1B, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x05, 0x06, 0x07,  // 20
    0x90, 0x91, 0x16, 0x93, 0x94, 0x95, 0x96, 0x04, 0x98, 0x99, 0x9A, 0x9B, 0x14, 0x15, 0x9E, 0x1A,  // 30
    0x20, 0xA0, 0xE2, 0xE4, 0xE0, 0xE1, 0xE3, 0x7D, 0xE7, 0xF1, 0x23, 0x2E, 0x3C, 0x28, 0x2B, 0x21,  // 40
    0x26, 0xE9, 0xEA, 0xEB, 0xE8, 0xED, 0xEE, 0xEF, 0xEC, 0xDF, 0xA4, 0xC5, 0x2A, 0x29, 0x3B, 0x5E,  // 50
    0x2D, 0x2F, 0xC2, 0xC4, 0xC0, 0xC1, 0xC3, 0x24, 0xC7, 0xD1, 0xF8, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,  // 60
    0xA6, 0xC9, 0xCA, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0x60, 0x3A, 0xC6, 0xD8, 0x27, 0x3D, 0x22,  // 70
    0x40, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xAB, 0xBB, 0xF0, 0xFD, 0xFE, 0xB1,  // 80
    0xB0, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0xAA, 0xBA, 0x7B, 0xB8, 0x5B, 0x5D,  // 90
    0xB5, 0xFC, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xA1, 0xBF, 0xD0, 0xDD, 0xDE, 0xAE,  // A0
    0xA2, 0xA3, 0xA5, 0xB7, 0xA9, 0xA7, 0xB6, 0xBC, 0xBD, 0xBE, 0xAC, 0x7C, 0xAF, 0xA8, 0xB4, 0xD7,  // B0
    0xE6, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xAD, 0xF4, 0xF6, 0xF2, 0xF3, 0xF5,  // C0
    0xE5, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0xB9, 0xFB, 0x7E, 0xF9, 0xFA, 0xFF,  // D0
    0x5C, 0xF7, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xB2, 0xD4, 0xD6, 0xD2, 0xD3, 0xD5,  // E0
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xB3, 0xDB, 0xDC, 0xD9, 0xDA, 0x9F,  // F0
};

constexpr unsigned char kCcsid500[256] = {
    0x00, 0x01, 0x02, 0x03, 0x9C, 0x09, 0x86, 0x7F, 0x97, 0x8D, 0x8E, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,  // 00
    0x10, 0x11, 0x12, 0x13, 0x9D, 0x85, 0x08, 0x87, 0x18, 0x19, 0x92, 0x8F, 0x1C, 0x1D, 0x1E, 0x1F,  // 10
    0x80, 0x81, 0x82, 0x83, 0x84, 0x0A, 0x17, 0x1B, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x05, 0x06, 0x07,  // 20
    0x90, 0x91, 0x16, 0x93, 0x94, 0x95, 0x96, 0x04, 0x98, 0x99, 0x9A, 0x9B, 0x14, 0x15, 0x9E, 0x1A,  // 30
    0x20, 0xA0, 0xE2, 0xE4, 0xE0, 0xE1, 0xE3, 0xE5, 0xE7, 0xF1, 0x5B, 0x2E, 0x3C, 0x28, 0x2B, 0x21,  // 40
    0x26, 0xE9, 0xEA, 0xEB, 0xE8, 0xED, 0xEE, 0xEF, 0xEC, 0xDF, 0x5D, 0x24, 0x2A, 0x29, 0x3B, 0x5E,  // 50
    0x2D, 0x2F, 0xC2, 0xC4, 0xC0, 0xC1, 0xC3, 0xC5, 0xC7, 0xD1, 0xA6, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,  // 60
    0xF8, 0xC9, 0xCA, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,  // 70
    0xD8, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xAB, 0xBB, 0xF0, 0xFD, 0xFE, 0xB1,  // 80
    0xB0, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0xAA, 0xBA, 0xE6, 0xB8, 0xC6, 0xA4,  // 90
    0xB5, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xA1, 0xBF, 0xD0, 0xDD, 0xDE, 0xAE,  // A0
    0xA2, 0xA3, 0xA5, 0xB7, 0xA9, 0xA7, 0xB6, 0xBC, 0xBD, 0xBE, 0xAC, 0x7C, 0xAF, 0xA8, 0xB4, 0xD7,  // B0
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xAD, 0xF4, 0xF6, 0xF2, 0xF3, 0xF5,  // C0
    0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0xB9, 0xFB, 0xFC, 0xF9, 0xFA, 0xFF,  // D0
    0x5C, 0xF7, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xB2, 0xD4, 0xD6, 0xD2, 0xD3, 0xD5,  // E0
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xB3, 0xDB, 0xDC, 0xD9, 0xDA, 0x9F,  // F0
};

// 1928-08-23 12:03:06.314752 is 8000000000000000h / 4096 microseconds before 2000-01-01.
constexpr std::uint64_t kTimeOf2000 = 0x8000000000000000ull;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
    return std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}}
        .time_since_epoch()
        .count();
}

// This is 10957. parse_timestamp subtracts it and century_time adds it back, so both count days
// from 2000-01-01 and days before that are negative.
const std::int64_t kDays2000 = days_from_civil(2000, 1, 1);

// The result has exactly width bytes: longer input is cut without an error, shorter input is
// filled with the EBCDIC blank 40h, and empty input becomes all blanks. Fixed offsets after a text
// field rely on this.
std::string padded(std::string_view ebcdic, std::size_t width) {
    std::string out(ebcdic.substr(0, width));
    out.resize(width, '\x40');
    return out;
}

// A buffer written at offsets, growing as needed.
class Bytes {
public:
    // Writes may come in any order and may overwrite earlier bytes. Growth fills with zeros, so a
    // gap that no write touches reads as zero in the finished structure.
    void put(std::size_t at, std::string_view bytes) {
        if (out_.size() < at + bytes.size()) out_.resize(at + bytes.size(), '\0');
        std::copy(bytes.begin(), bytes.end(), out_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    void text(std::size_t at, std::string_view ebcdic, std::size_t width) { put(at, padded(ebcdic, width)); }
    void u8(std::size_t at, std::uint8_t v) { put(at, std::string(1, static_cast<char>(v))); }
    void u16(std::size_t at, std::uint16_t v) {
        char b[2];
        put_be16(b, v);
        // The explicit length is needed because b has no terminator and may hold zero bytes.
        put(at, std::string_view(b, 2));
    }
    void u32(std::size_t at, std::uint32_t v) {
        char b[4];
        put_be32(b, v);
        put(at, std::string_view(b, 4));
    }
    void u64(std::size_t at, std::uint64_t v) {
        char b[8];
        put_be64(b, v);
        put(at, std::string_view(b, 8));
    }
    // Unlike a container's reserve, this changes the size: the buffer is extended with zeros to at
    // least this length and is never shortened.
    void reserve_to(std::size_t size) {
        if (out_.size() < size) out_.resize(size, '\0');
    }
    std::size_t size() const { return out_.size(); }
    // Moves the buffer out, so call it last; the object's contents must not be relied on
    // afterwards.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Rounds up to a multiple of 16 and leaves a multiple as it is: 71h gives 80h, and 80h stays 80h.
std::size_t align16(std::size_t at) { return (at + 15) / 16 * 16; }

constexpr std::size_t kObjectEntryLength = 151;
constexpr std::size_t kSectionObjects = 0x70;
constexpr std::size_t kFieldEntryLength = 150;
constexpr std::size_t kMemberRowLength = 0xCA;
// The row length CAh rounded up to 16; the six bytes between rows stay zero.
constexpr std::size_t kMemberRowStride = 0xD0;
constexpr std::size_t kMemberListRow = 32;
constexpr std::size_t kCreationDataLength = 168;

// The object's field list: text, creation data, creator and system, references, attribute.
std::string field_list(const ObjectDesc& o, const LibraryDesc& library, const SaveHeader& save, std::uint8_t target) {
    // Starts as zeros with its full length, so the two replacements below only overwrite. A
    // six-character release fills bytes 43 to 48 and the time starts right behind it at 49.
    std::string creation(kCreationDataLength, '\0');
    // A target code without a release text gives an empty string here, and bytes 43 to 48 then
    // stay zero.
    const std::string release = to_ebcdic(o.created_release.empty() ? release_text(target) : o.created_release);
    creation.replace(43, release.size(), release);
    creation.replace(49, 13, century_time(o.created ? o.created : save.time));
    // The order is fixed, since the parts are told apart only by position. The references value is
    // a count of zero bytes; with 0 that part is empty but still gets its length word.
    const std::string parts[] = {
        padded(o.text, 50),
        creation,
        padded(o.creator.empty() ? o.owner : o.creator, 10) +
            padded(o.created_system.empty() ? library.system : o.created_system, 8),
        std::string(o.references, '\0'),
        padded(o.attribute, 10),
    };
    std::string out;
    // With no references the list takes 266 bytes: five length words (20) plus 50, 168, 18, 0 and
    // 10.
    for (const std::string& part : parts) out += be32(static_cast<std::int64_t>(part.size())) + part;
    return out;
}

// A file record at `at` of the section; returns where its member list ends (the field list
// follows there).
std::size_t file_record(Bytes& s, std::size_t at, const ObjectDesc& o, const SaveHeader& save) {
    // The parts are laid out before anything is written, because the record's head stores their
    // offsets. With at = 0, one field and one member, format is 200h, rows is 350h (837 rounded up
    // to 848) and list is 430h. The caller passes an aligned at, so offsets from R are multiples
    // of 16 as well.
    const std::size_t format = at + 0x200;
    const std::size_t rows = align16(format + 0xAF + kFieldEntryLength * o.fields.size());
    const std::size_t list = align16(rows + 0x10 + kMemberRowStride * o.members.size());
    // This total has to match the rows that the two loops at the end write: one per saved library
    // and one per member with listed set.
    std::size_t listed = o.saved_contents.size();
    for (const MemberDesc& m : o.members) listed += m.listed;

    s.u32(at, static_cast<std::uint32_t>(listed));
    // Stored relative to the record, unlike the offsets in the object entry, which are relative to
    // the section.
    s.u32(at + 0x04, static_cast<std::uint32_t>(list - at));
    s.u32(at + 0x10, static_cast<std::uint32_t>(format - at));
    s.u32(at + 0x14, static_cast<std::uint32_t>(rows - at));
    s.u16(at + 0x40, o.file_flags);
    s.u16(at + 0x180, o.record_length());

    s.text(format + 0x64, o.format_name.empty() ? o.name : o.format_name, 10);
    s.text(format + 0x6E, to_ebcdic("0000000000000"), 13);
    s.text(format + 0x7B, o.text, 50);
    s.u16(format + 0xAD, static_cast<std::uint16_t>(o.fields.size()));
    for (std::size_t i = 0; i < o.fields.size(); ++i) {
        const FieldDesc& f = o.fields[i];
        const std::size_t e = format + 0xAF + i * kFieldEntryLength;
        // Each entry begins with its own length, and entries follow each other without alignment.
        s.u16(e, kFieldEntryLength);
        s.text(e + 0x02, f.name, 10);
        s.text(e + 0x0C, f.name, 10);
        s.u16(e + 0x16, f.type);
        s.u16(e + 0x19, f.offset);
        s.u16(e + 0x1B, f.offset);
        s.u16(e + 0x1D, f.length);
        s.u16(e + 0x1F, f.digits);
        s.u16(e + 0x21, f.decimals);
        s.u16(e + 0x4F, f.ccsid);
    }
    for (std::size_t i = 0; i < o.members.size(); ++i) {
        const MemberDesc& m = o.members[i];
        const std::size_t r = rows + 0x10 + i * kMemberRowStride;
        // Counts are taken from the slots. A never-used slot adds to neither, and counts given in
        // the description replace these below, which lets a member be described without its slots.
        std::uint32_t current = 0, deleted = 0;
        for (const Slot& slot : m.slots) {
            current += slot.status == kSlotUsed;
            deleted += slot.status == kSlotDeleted;
        }
        s.u32(r, kMemberRowLength);
        s.text(r + 0x04, m.name, 10);
        s.u8(r + 0x2E, 50);
        s.text(r + 0x2F, m.text, 50);
        s.u16(r + 0x61, m.text_ccsid);
        s.put(r + 0x63, century_time(m.created ? m.created : save.time));
        s.u32(r + 0x91, m.current_records.value_or(current));
        s.u32(r + 0x95, m.deleted_records.value_or(deleted));
        s.text(r + 0xA1, m.source_type, 10);
        s.put(r + 0xB5, century_time(m.changed ? m.changed : save.time));
        // The last field ends at C2h, so the row is extended with zeros to its stated length of
        // CAh.
        s.reserve_to(r + kMemberRowLength);
    }
    // The first 16 bytes of the list area are left zero.
    std::size_t row = list + 16;
    for (const MemberDesc& m : o.members) {
        // An unlisted member keeps its member row above but takes no place here; row does not
        // advance, so the list has no gaps.
        if (!m.listed) continue;
        s.text(row, o.name, 10);
        s.text(row + 10, m.name, 10);
        s.text(row + 20, "", 10);
        s.put(row + 30, "\x0B\x90");
        row += kMemberListRow;
    }
    for (const std::string& library : o.saved_contents) {
        s.text(row, o.name, 10);
        s.text(row + 10, library, 10);
        s.text(row + 20, "", 10);
        s.put(row + 30, "\x13\x90");
        row += kMemberListRow;
    }
    // With no rows at all this still creates the 16-byte head of the list area. The returned end
    // is a multiple of 16, so the field list that follows is aligned without further rounding.
    s.reserve_to(row);
    return row;
}

}  // namespace

std::uint64_t parse_timestamp(std::string_view text) {
    auto bad = [&]() { return std::invalid_argument("not a time YYYY-MM-DDTHH:MM:SS[.ffffff]: " + std::string(text)); };
    // Accepts 19 characters, or 21 to 26 with a point at index 19, which means one to six fraction
    // digits; a trailing point alone is refused. The fixed indexes used below depend on this
    // length check.
    if (text.size() != 19 && !(text.size() > 20 && text.size() <= 26 && text[19] == '.')) throw bad();
    auto digits = [&](std::size_t at, std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9') throw bad();
            v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
        }
        return v;
    };
    // A blank is accepted in place of the T.
    if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':') {
        throw bad();
    }
    const std::uint64_t year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const std::uint64_t hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    // The clock starts in August 1928, so 1929 is the first year it covers whole. Earlier years
    // would need values below zero.
    if (year < 1929 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        throw bad();
    }
    std::uint64_t micro = 0;
    if (text.size() > 19) {
        const std::size_t n = text.size() - 20;
        micro = digits(20, n);
        // Scales the fraction to microseconds by its digit count: ".5" is read as 5 and becomes
        // 500000.
        for (std::size_t i = n; i < 6; ++i) micro *= 10;
    }
    // Negative for dates before 2000, which is why the arithmetic from here on is signed. For
    // 1999-12-31T23:59:59 days is -1 and us comes out as -1000000.
    const std::int64_t days =
        days_from_civil(static_cast<int>(year), static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDays2000;
    const std::int64_t us = ((days * 24 + static_cast<std::int64_t>(hour)) * 60 + static_cast<std::int64_t>(minute)) *
                                60'000'000 +
                            static_cast<std::int64_t>(second) * 1'000'000 + static_cast<std::int64_t>(micro);
    // Converting a negative us to unsigned wraps modulo 2^64, so the addition then moves back from
    // 2000. The factor 4096 leaves the low 12 bits zero.
    return kTimeOf2000 + static_cast<std::uint64_t>(us) * 4096;
}

std::string century_time(std::uint64_t timestamp) {
    // The unsigned difference is read as signed to get times before 2000 as negative microseconds.
    // The division drops the low 12 bits.
    const std::int64_t us = static_cast<std::int64_t>(timestamp - kTimeOf2000) / 4096;
    // C++ division truncates toward zero, so a negative remainder takes one more off to round
    // down. One microsecond before 2000 gives seconds -1, days -1 and in_day 86399, which is
    // 23:59:59 on 1999-12-31; without the correction it would show as 2000-01-01.
    std::int64_t seconds = us / 1'000'000 - (us % 1'000'000 < 0 ? 1 : 0);
    std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    std::int64_t in_day = seconds - days * 86400;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days + kDays2000}}};
    const int y = static_cast<int>(date.year());
    const unsigned m = static_cast<unsigned>(date.month());
    const unsigned d = static_cast<unsigned>(date.day());
    const unsigned parts[] = {static_cast<unsigned>(y % 100), m, d, static_cast<unsigned>(in_day / 3600),
                              static_cast<unsigned>(in_day / 60 % 60), static_cast<unsigned>(in_day % 60)};
    // One century digit and six two-digit parts always make 13 characters, the length the callers
    // reserve. 2024-05-01T10:20:30 gives 1240501102030.
    std::string out(1, y >= 2000 ? '1' : '0');
    for (unsigned part : parts) {
        out.push_back(static_cast<char>('0' + part / 10 % 10));
        out.push_back(static_cast<char>('0' + part % 10));
    }
    return to_ebcdic(out);
}

std::uint8_t parse_release(std::string_view text) {
    // Letters may be in either case, but only version 7, releases 2 to 9 and modification 0 match.
    // V7R4M0 gives 44h + 2 = 46h.
    if (text.size() == 6 && (text[0] == 'V' || text[0] == 'v') && text[1] == '7' && (text[2] == 'R' || text[2] == 'r') &&
        text[3] >= '2' && text[3] <= '9' && (text[4] == 'M' || text[4] == 'm') && text[5] == '0') {
        return static_cast<std::uint8_t>(0x44 + (text[3] - '2'));
    }
    if (text.starts_with("0x") || text.starts_with("0X")) {
        std::uint64_t v = 0;
        for (char c : text.substr(2)) {
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            // 100h marks a bad value and sticks: a further digit multiplies it to at least 1000h,
            // which is again over FFh and resets it to 100h. A bad character therefore can't be
            // hidden by later digits, and long input can't overflow v.
            if (digit < 0 || (v = v * 16 + static_cast<std::uint64_t>(digit)) > 0xFF) v = 0x100;
        }
        // The size test refuses "0x" without digits, which would otherwise pass as 0. Leading
        // zeros are fine: "0x0046" is 46h.
        if (text.size() > 2 && v <= 0xFF) return static_cast<std::uint8_t>(v);
    }
    throw std::invalid_argument("a release is V7R2M0 to V7R9M0 or a code 0xNN: " + std::string(text));
}

std::string release_text(std::uint8_t code) {
    // The inverse of the named form in parse_release, covering 44h (V7R2M0) to 4Bh (V7R9M0). Codes
    // outside that range are not an error here; callers get an empty string.
    if (code < 0x44 || code > 0x4B) return {};
    return std::string("V7R") + static_cast<char>('2' + (code - 0x44)) + "M0";
}

std::string to_ccsid(std::string_view utf8, std::uint16_t ccsid) {
    const unsigned char* table = ccsid == 37 ? kCcsid37 : ccsid == 277 ? kCcsid277 : ccsid == 500 ? kCcsid500 : nullptr;
    if (!table) throw std::invalid_argument("text in CCSID " + std::to_string(ccsid) + ": only 37, 277 and 500 are known");
    // Inverts the table for this call: index is the Latin-1 character, value the EBCDIC byte, and
    // -1 marks a character the page lacks.
    std::array<int, 256> to_byte;
    to_byte.fill(-1);
    for (int b = 0; b < 256; ++b) to_byte[table[b]] = b;
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned code;
        // Only one- and two-byte UTF-8 sequences are decoded, which is enough for Latin-1. Longer
        // sequences, stray continuation bytes and a lead byte cut off at the end of the text all
        // reach the throw.
        if (c < 0x80) {
            code = c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            // Five bits of the lead byte and six of the next: C3h A9h gives 3 x 64 + 29h = E9h.
            code = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            i += 2;
        } else {
            throw std::invalid_argument("text for CCSID " + std::to_string(ccsid) + " holds a character outside Latin-1 "
                                        "or bad UTF-8: " + std::string(utf8));
        }
        // Two bytes can encode up to 7FFh, so the range test must stand before the lookup in the
        // 256-entry array. Control characters below 20h are refused except for the tab, even where
        // the table has a code for them.
        if (code > 0xFF || to_byte[code] < 0 || (code < 0x20 && c != '\t')) {
            throw std::invalid_argument("no code in CCSID " + std::to_string(ccsid) + " for a character of " + std::string(utf8));
        }
        out.push_back(static_cast<char>(to_byte[code]));
    }
    return out;
}

std::uint16_t ObjectDesc::record_length() const {
    std::uint16_t length = 0;
    // The furthest field end, not the sum of the lengths, so fields may overlap or come in any
    // order. Without fields the result is 0, which member_body refuses.
    for (const FieldDesc& f : fields) length = std::max<std::uint16_t>(length, static_cast<std::uint16_t>(f.offset + f.length));
    return length;
}

std::vector<FieldDesc> source_fields(std::uint16_t record_length, std::uint16_t ccsid) {
    // Sequence and date take 6 bytes each, so at least one byte must remain for the text; 92 gives
    // a text field of 80. The check also keeps the subtraction below from going negative.
    if (record_length <= 12) throw std::invalid_argument("a source record is longer than 12 bytes");
    return {
        {to_ebcdic("SRCSEQ"), kZoned, 0, 6, 6, 2, 0},
        {to_ebcdic("SRCDAT"), kZoned, 6, 6, 6, 0, 0},
        {to_ebcdic("SRCDTA"), kCharacter, 12, static_cast<std::uint16_t>(record_length - 12), 0, 0, ccsid},
    };
}

std::string source_record(std::uint32_t sequence, std::string_view date, std::string_view text_ebcdic,
                          std::uint16_t record_length) {
    // The value is in hundredths, so 100 stands for 1.00 and 999999 for 9999.99. The limit also
    // keeps the padding count below from underflowing.
    if (sequence > 999999) throw std::invalid_argument("a sequence number has 4 digits and 2 decimals");
    // Only the length and the digits are checked, not whether the date exists.
    if (date.size() != 6 || date.find_first_not_of("0123456789") != std::string_view::npos) {
        throw std::invalid_argument("a change date is YYMMDD: " + std::string(date));
    }
    // Adding 12 on the text side avoids an underflow for record lengths under 12, which are
    // refused here too.
    if (text_ebcdic.size() + 12 > record_length) throw std::invalid_argument("source text longer than the record");
    std::string digits = std::to_string(sequence);
    digits.insert(0, 6 - digits.size(), '0');
    // EBCDIC digit characters are also valid positive zoned digits, so converting the decimal text
    // is all the encoding the two numeric fields need.
    std::string out = to_ebcdic(digits) + to_ebcdic(date) + std::string(text_ebcdic);
    out.resize(record_length, '\x40');
    return out;
}

std::string descriptor_body(const LibraryDesc& library, const SaveHeader& save) {
    // Resolved once because it is used both for the section's code byte and as the default
    // creation release in the field lists.
    const std::uint8_t target = library.target ? *library.target : save.target;
    // Offsets from the entry start; the body is what follows the 512-byte header.
    constexpr std::size_t kSpace = 0x1000, kSection = 0x2000;
    Bytes e;
    // The length is given because the literal contains zero bytes; without it the string would end
    // at the first one and be empty.
    e.put(kSpace, std::string("\x00\x01\x00\x10", 4));
    e.put(kSpace + 0x1D, std::string("\x00\x10\x00", 3));

    // The section has its own buffer so that its offsets count from its start; it is placed into
    // the entry at kSection once complete.
    Bytes s;
    s.u8(0x00, library.command);
    // The stored byte is the code plus 3: 46h is written as 49h.
    s.u8(0x01, static_cast<std::uint8_t>(target + 3));
    s.text(0x02, library.name, 30);
    s.u16(0x20, 0x0401);
    s.u64(0x22, library.time ? library.time : save.time);
    // A given count is written as it stands, even when it differs from the number of entries that
    // follow.
    s.u32(0x2A, library.object_count ? *library.object_count : static_cast<std::uint32_t>(library.objects.size()));
    s.text(0x33, library.serial, 9);
    s.text(0x50, library.asp.empty() ? to_ebcdic("*SYSBAS") : library.asp, 10);
    s.text(0x65, library.system, 8);
    // The next free place behind the table of fixed-length entries, where the variable parts go.
    // Two objects end at 19Eh, so at starts at 1A0h. The loop fills an entry and its parts
    // together, moving at forward.
    std::size_t at = align16(kSectionObjects + kObjectEntryLength * library.objects.size());
    for (std::size_t i = 0; i < library.objects.size(); ++i) {
        const ObjectDesc& o = library.objects[i];
        const std::size_t entry = kSectionObjects + i * kObjectEntryLength;
        s.text(entry, o.name, 30);
        s.put(entry + 0x1E, std::string{static_cast<char>(o.type[0]), static_cast<char>(o.type[1])});
        s.text(entry + 0x20, o.owner, 30);
        s.u32(entry + 0x43, o.size);
        if (o.file) {
            // Must be written before file_record moves at. For other objects the word stays zero.
            s.u32(entry + 0x47, static_cast<std::uint32_t>(at));
            at = file_record(s, at, o, save);
        }
        // For a file, at is now the end of its member list; for other objects it is still the
        // start of their own parts.
        s.u32(entry + 0x4B, static_cast<std::uint32_t>(at));
        const std::string list = field_list(o, library, save, target);
        s.put(at, list);
        at = align16(at + list.size());
    }
    // Matters for a library without objects, where the section would otherwise end after the
    // system name, short of 70h.
    s.reserve_to(kObjectEntryLength * library.objects.size() + kSectionObjects);
    e.put(kSection, s.take());
    // Zero-fills the entry to whole blocks.
    e.reserve_to(blocks_for(e.size()) * kPayloadLength);
    std::string out = e.take();
    // Drops the header's share, which was never written. Offsets in the code above count from the
    // entry start, so they are this much larger than positions in the returned string.
    return out.substr(kPayloadLength);
}

std::string member_body(const ObjectDesc& file, const MemberDesc& member) {
    const std::uint16_t record_length = file.record_length();
    if (record_length == 0) throw std::invalid_argument("member of a file without fields");
    // A status byte comes before each record.
    const std::size_t slot = record_length + 1u;
    const std::size_t area = 0x1000 + std::size_t{member.area_block} * kPayloadLength;
    // With H = 0 the record area would start at 1000h and overwrite the fields set below, which
    // reach up to 1148h. H = 1 gives 1200h, the first block clear of them.
    if (area < 0x1200) throw std::invalid_argument("the record area starts after block 8 (H of 1 and more)");
    // The area head, the default slot and the member's slots: three slots of 80-byte records take
    // 20h + 81 x 4 = 356 bytes.
    const std::size_t area_size = 0x20 + slot * (member.slots.size() + 1);
    std::uint64_t deleted = 0;
    // Counted from the slots alone; the count overrides in the description affect only the member
    // row in the file record.
    for (const Slot& s : member.slots) deleted += s.status == kSlotDeleted;

    Bytes e;
    e.u16(0x1002, member.area_block);
    // Counts the described slots whatever their status, so deleted and never-used ones are
    // included; the default slot is not.
    e.u64(0x1128, member.slots.size());
    e.u64(0x1138, deleted);
    e.u64(0x1140, member.capacity ? *member.capacity : member.slots.size());
    e.u16(area, 0x0003);
    e.u16(area + 0x02, static_cast<std::uint16_t>(blocks_for(area_size)));
    e.u16(area + 0x1A, static_cast<std::uint16_t>(slot));
    // Slot 0, the default record: its status is zero, but its record is blanks, unlike a
    // never-used slot, which is zero throughout.
    e.put(area + 0x20, std::string(1, '\0') + std::string(record_length, '\x40'));
    for (std::size_t i = 0; i < member.slots.size(); ++i) {
        const Slot& s = member.slots[i];
        // Without this check the resize below would silently cut the record.
        if (s.record.size() > record_length) throw std::invalid_argument("record longer than the file's records");
        std::string bytes(1, static_cast<char>(s.status));
        // A never-used slot drops any record given for it. With another status the record is kept
        // and filled with blanks, so a deleted slot still carries its data.
        if (s.status == kSlotUnused) {
            bytes.resize(slot, '\0');
        } else {
            bytes += s.record;
            bytes.resize(slot, '\x40');
        }
        // The + 1 steps over the default record, so the first described slot is slot 1.
        e.put(area + 0x20 + (i + 1) * slot, bytes);
    }
    e.reserve_to(blocks_for(area + area_size) * kPayloadLength);
    std::string out = e.take();
    return out.substr(kPayloadLength);
}

}  // namespace veld::savgen
