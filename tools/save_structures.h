// The structures of a save file beyond the record stream, as the generator writes them: block
// 0's header fields, the descriptor's library section with its object entries, field lists and
// file records, and member-data entries with their record areas.
//
// Layout written (offsets in hex, from the start of each structure, integers big-endian):
// - Block 0: +0 the save time, +8 and +3C the record count, +10 model (4), +14 type (4), +32
//   the target-release code. A record whose payload is all zero has as trailer check data the
//   save time and u32 (record number x 2000h).
// - Descriptor entry (19DB): entry +1000 (block 8) a space header whose +1D..+1F give 1000h;
//   the library section at entry +2000: +0 save command, +1 target code + 3, +2 library (30),
//   +20 0401h, +22 save time, +2A object count, +33 serial (9), +50 ASP device (10), +65 system
//   name (8), +70 object entries of 151 bytes: +0 name (30), +1E type, +20 owner (30), +43 size,
//   +47 file record offset, +4B field list offset (offsets from the section).
// - After the object entries (each part on a 16-byte boundary): per object, for a database file
//   its file record, then the object's field list: u32 length + bytes, five times: text (50),
//   168 bytes of creation data ("VxRxMx" at +43, CYYMMDDHHMMSS at +49), creator (10) + system
//   (8), references, attribute (10).
// - File record R: +0 u32 member-list rows, +4 u32 offset from R of the member list's area (its
//   rows start 16 bytes in and end where the field list starts), +10 u32 offset from R of the
//   record format area F, +14 u32 offset from R of the member-row area M, +40 u16 flags (C000h,
//   2000h logical, 0800h source, 0200h keyed), +180 u16 record length. F+64 format name (10),
//   F+6E level identifier (13), F+7B text (50), F+AD u16 field count, F+AF fields of 150
//   bytes: +0 u16 150, +2 name (10), +C name (10), +16 u16 type, +19 u16 offset, +1B u16 offset,
//   +1D u16 length, +1F u16 digits, +21 u16 decimals, +4F u16 CCSID. Member rows from M+10, D0h
//   apart: +0 u32 CAh, +4 name (10), +2E text length (50), +2F text (50), +61 u16 text CCSID,
//   +63 created, +91 u32 current records, +95 u32 deleted records, +A1 source type (10), +B5
//   changed. Member-list rows, 32 bytes: file (10), member (10), 10 blanks, entry code 0B90h; for
//   a saved save file's contents: file (10), library (10), 10 blanks, 1390h.
// - Member-data entry (0B90), offsets from the entry start: +1002 u16 H, +1128 u64 slots used,
//   +1138 u64 deleted, +1140 u64 capacity; the record area at +1000 + H x 512: +0 0003h, +2 u16
//   blocks of the area, +1A u16 slot length; slots from +20: a status byte (80h in use, C0h
//   deleted, 00h never used) and the record; slot 0 is the default record (status 00, blanks).
//
// Names are EBCDIC as given (blank padded); texts are given in UTF-8 and converted by CCSID.
// Everything is a function of the description: the same structures give the same bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veld::savgen {

// Time of day, 8 bytes: microseconds since 1928-08-23 12:03:06.314752, times 4096.
// "2024-05-01T10:20:30" or with ".ffffff"; throws std::invalid_argument.
std::uint64_t parse_timestamp(std::string_view text);
// CYYMMDDHHMMSS (C = 1 from 2000 on), in EBCDIC.
std::string century_time(std::uint64_t timestamp);

// "V7R4M0" to its code (44h + n for V7R(2+n)M0), or a code given as 0xNN.
std::uint8_t parse_release(std::string_view text);
// The code as "VxRxMx" (for 42h and above), empty when it has no such form.
std::string release_text(std::uint8_t code);

// UTF-8 text to EBCDIC in CCSID 37, 277 or 500; throws std::invalid_argument for another CCSID,
// bad UTF-8 or a character the code page lacks.
std::string to_ccsid(std::string_view utf8, std::uint16_t ccsid);

struct SaveHeader {
    std::uint64_t time = 0;
    std::string model;  // text, 4 characters at most
    std::string type;
    std::uint8_t target = 0;
};

enum FieldType : std::uint16_t {
    kBinary = 0x0000,
    kFloat = 0x0001,
    kZoned = 0x0002,
    kPacked = 0x0003,
    kCharacter = 0x0004,
    kGraphic = 0x0005,
    kOpen = 0x0006,
    kDate = 0x000B,
    kTime = 0x000C,
    kTimestamp = 0x000D,
    kVarying = 0x8000,  // or'ed with kCharacter, kGraphic or kOpen
};

struct FieldDesc {
    std::string name;  // EBCDIC
    std::uint16_t type = kCharacter;
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    std::uint16_t digits = 0;
    std::uint16_t decimals = 0;
    std::uint16_t ccsid = 0;
};

inline constexpr std::uint8_t kSlotUsed = 0x80;
inline constexpr std::uint8_t kSlotDeleted = 0xC0;
inline constexpr std::uint8_t kSlotUnused = 0x00;

struct Slot {
    std::uint8_t status = kSlotUsed;
    std::string record;  // EBCDIC; padded with blanks to the record length
};

struct MemberDesc {
    std::string name;         // EBCDIC
    std::string text;         // EBCDIC, in text_ccsid
    std::uint16_t text_ccsid = 37;
    std::uint64_t created = 0;  // 0: the save time
    std::uint64_t changed = 0;
    std::string source_type;  // EBCDIC
    std::vector<Slot> slots;  // slots 1..N
    std::optional<std::uint64_t> capacity;
    std::uint16_t area_block = 8;  // H
    bool listed = true;            // a row in the file's member list
    bool has_entry = true;         // a member-data entry in the stream
    // The member row's record counts for a member described without its slots.
    std::optional<std::uint32_t> current_records, deleted_records;
};

struct ObjectDesc {
    std::string name;  // EBCDIC
    std::uint8_t type[2] = {0, 0};
    std::string owner;      // EBCDIC
    std::string attribute;  // EBCDIC
    std::string text;       // EBCDIC
    std::uint32_t size = 0;
    std::uint64_t created = 0;    // 0: the save time
    std::string created_release;  // "VxRxMx"; empty: the target release
    std::string creator;          // EBCDIC; empty: the owner
    std::string created_system;   // EBCDIC; empty: the library's system
    std::uint32_t references = 0;

    // A database file (type 1901h) when `file`.
    bool file = false;
    std::uint16_t file_flags = 0xC000;
    std::string format_name;  // EBCDIC; empty: the object name
    std::vector<FieldDesc> fields;
    std::deque<MemberDesc> members;
    // Saved save file: the libraries (EBCDIC, 10) of its 1390h entries, rows of its member list.
    std::vector<std::string> saved_contents;
    // The record length the fields give.
    std::uint16_t record_length() const;
};

struct LibraryDesc {
    std::uint8_t command = 0x02;  // SAVLIB
    std::string name;             // EBCDIC
    std::uint64_t time = 0;       // 0: the save time
    std::string serial;           // EBCDIC
    std::string asp;              // EBCDIC
    std::string system;           // EBCDIC
    std::optional<std::uint8_t> target;  // the save header's when not given
    std::optional<std::uint32_t> object_count;  // the entries written when not given
    std::deque<ObjectDesc> objects;
};

// The bytes of a field of a data record from a value, by the field's type:
// - binary, float, zoned, packed: a decimal number ("-12.50", "1e-3" for a float), scaled by
//   the field's decimals: binary a two's complement integer of 2, 4 or 8 bytes, float IEEE 754
//   binary32 or binary64, zoned a digit a byte with the sign (F or D) in the last byte's high
//   half, packed two digits a byte with the sign in the last half byte;
// - the text types (character, open, graphic, date, time, timestamp): the value is the text
//   already in its encoding (EBCDIC bytes, or UTF-16 for a graphic field), padded to the
//   field's length with blanks (40h; 4040h in a double-byte graphic field, 0020h in UTF-16);
// - varying character, graphic and open: a u16 length (in characters for graphic) and the
//   value, zeros after it;
// - any other type: the value's bytes, zeros after them.
// Throws std::invalid_argument when the value does not fit the field.
std::string field_bytes(const FieldDesc& field, std::string_view value);
// UTF-8 to UTF-16, big-endian; throws std::invalid_argument for bad UTF-8.
std::string to_utf16(std::string_view utf8);

// The source file's fields: sequence (zoned 6,2), date (zoned 6,0), text in the CCSID.
std::vector<FieldDesc> source_fields(std::uint16_t record_length, std::uint16_t ccsid);
// One source record: the zoned sequence (hundredths) and date digits, then the text padded.
std::string source_record(std::uint32_t sequence, std::string_view date, std::string_view text_ebcdic,
                          std::uint16_t record_length);

// The bytes of a descriptor entry after its 512-byte header, with the save header's values
// where the library leaves them open.
std::string descriptor_body(const LibraryDesc& library, const SaveHeader& save);
// The bytes of a member-data entry after its header.
std::string member_body(const ObjectDesc& file, const MemberDesc& member);

}  // namespace veld::savgen
