// What a save file holds, as `savf list` and `savf check` tell it, and the one reader that
// builds it from a byte source.
//
// Contract, stated once:
// - read_save_file() reads the source once, front to back, in large blocks, in memory that
//   does not depend on the size of the file (a bounded buffer for a descriptor, none for
//   the bodies of other entries). Any bytes give a result in bounded time; every count and
//   offset taken from the file is checked before it is used.
// - Every field the file may not give is a std::optional, empty when the file does not give
//   it (or gives it in a form that cannot be read): never an invented value. A code whose
//   meaning is not settled keeps its code and has no name.
// - Names and texts keep their EBCDIC bytes as the file holds them (blank padding included)
//   with the CCSID the file gives for them, if any, so the command converts them with a
//   TextDecoder and its own CCSID choice.
// - `not_a_save_file` says why a file is not a save file at all ("size is not a multiple of
//   528", "no entry header at block 8", ...); then nothing else is listed. `read_error` holds
//   the source's error when a read failed. `problems` are the findings of the checks, each
//   with the record or block it concerns: in Mode::check every check runs (compressed
//   bodies decoded); in Mode::list only the findings met on the way are kept. Each kind of
//   finding is kept up to 20 times; one more line then counts the rest, so the list stays
//   small however damaged the file is.
// - Records count from 1 (as the trailers number them), blocks from 0 (block b is stream
//   bytes b x 512 ...); a nested save's blocks count in its own stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "savfile/decompress.h"
#include "savfile/source.h"
#include "savfile/text.h"

namespace veld::savfile {

// EBCDIC bytes of a name or a text, as stored, with the CCSID the file gives for them (most
// fields give none: the command then uses its default).
struct Text {
    std::vector<std::uint8_t> bytes;
    std::optional<Ccsid> ccsid;
    bool operator==(const Text&) const = default;
};

// A point in the saving system's local time (no zone). `microsecond` is set only for the
// 8-byte time-of-day values; times given as CYYMMDDHHMMSS text have none.
struct DateTime {
    int year = 0;
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::optional<int> microsecond;
    bool operator==(const DateTime&) const = default;
};

// "2024-05-01T13:04:59.123456" (the fraction only with microseconds).
std::string iso8601(const DateTime& time);
// An 8-byte time-of-day value: value / 4096 microseconds since 1928-08-23 12:03:06.314752
// (8000000000000000h is 2000-01-01 00:00:00). Every value has a time (up to 2071); the reader
// takes a value of 0 for a time the file does not give.
DateTime time_of_day(std::uint64_t value);
// CYYMMDDHHMMSS as EBCDIC digits (C: 0 for 19xx, 1 for 20xx); none unless every byte is a
// digit and the date and time are valid.
std::optional<DateTime> cyymmdd_time(std::span<const std::uint8_t> digits);

// A release code: 44h V7R2M0 .. 47h V7R5M0. Other codes have no name (show the code).
struct Release {
    std::uint8_t code = 0;
    std::optional<std::string_view> name() const;
    bool operator==(const Release&) const = default;
};
std::optional<std::string_view> release_name(std::uint8_t code);
// The code of a release name as written ("V7R3M0", any case); none for a name the table lacks.
std::optional<std::uint8_t> release_code(std::string_view name);

// The save command of the library section: 01h SAVOBJ, 02h SAVLIB; other codes have no name.
struct SaveCommand {
    std::uint8_t code = 0;
    std::optional<std::string_view> name() const;
    bool operator==(const SaveCommand&) const = default;
};

// An object type code (MI type, subtype). type_name() is the one table of names: the empty
// view for a code whose name is not settled (show the code in hex).
std::string_view type_name(std::uint16_t code);

struct Member {
    Text name;                                  // 10 bytes
    std::optional<Text> source_type;            // 10 bytes ("RPGLE", "PF", ...)
    std::optional<Text> text;                   // as long as the row gives, with its CCSID
                                                // (none when the row gives 0)
    std::optional<DateTime> created;
    std::optional<DateTime> changed;
    std::optional<std::uint32_t> records_current;
    std::optional<std::uint32_t> records_deleted;
    bool operator==(const Member&) const = default;
};

// A field of a database file's record format, from the file's field list.
struct Field {
    Text name;                                  // 10 bytes
    std::uint16_t type = 0;                     // 0002h zoned, 0003h packed, 0004h character,
                                                // 0006h open (DBCS-capable), 000Dh timestamp
    std::uint16_t offset = 0;                   // in the record
    std::uint16_t length = 0;                   // bytes in the record
    std::uint16_t digits = 0;
    std::uint16_t decimals = 0;
    std::optional<Ccsid> ccsid;                 // none when the field gives 0
    bool operator==(const Field&) const = default;
};
// "zoned", "packed", "character", "open", "timestamp"; the empty view for another code.
std::string_view field_type_name(std::uint16_t type);

// Flags of a *FILE object's file record.
struct FileKind {
    bool logical = false;
    bool source = false;
    bool keyed = false;
    bool operator==(const FileKind&) const = default;
};

struct Object {
    Text library;                               // the descriptor's library (30 bytes)
    Text name;                                  // 30 bytes; object names use the first 10
    std::uint16_t type = 0;                     // type_name(type) for its name
    std::optional<Text> attribute;              // 10 bytes: RPGLE, CLLE, PF, SAVF, PROD ...
    std::optional<Text> owner;                  // 30 bytes
    std::optional<std::uint32_t> size;          // bytes; none for *FILE (another unit there)
    std::optional<Text> text;                   // the description
    std::optional<DateTime> created;
    std::optional<Text> created_release;        // "V7R4M0" as the creation data writes it
    std::optional<Text> creator;                // user profile (10)
    std::optional<Text> created_on_system;      // system name (8)
    std::optional<FileKind> file_kind;          // *FILE objects with a readable file record
    std::vector<Member> members;                // *FILE objects: the member rows
    std::optional<Text> record_format;          // *FILE objects: the record format's name (10)
    std::vector<Field> fields;                  // *FILE objects: its field list
    std::optional<std::uint16_t> record_length; // *FILE objects: the external record length
    int descriptor = 0;                         // 0 the first descriptor entry, 1 the second
    bool operator==(const Object&) const = default;
};

struct Problem {
    enum class At : std::uint8_t { file, record, block };
    At at = At::file;
    std::uint64_t number = 0;                   // the record (from 1) or the block (from 0)
    std::string message;                        // English, without the file name
    bool operator==(const Problem&) const = default;
};

struct NestedSave;

struct SaveFile {
    std::string file_name;                      // as the caller gave it
    std::uint64_t size = 0;                     // bytes read
    std::uint64_t records = 0;                  // size / 528 (whole records)
    std::optional<std::string> not_a_save_file; // why it is not one
    std::optional<std::string> read_error;      // the source failed

    // Block 0
    std::optional<DateTime> written;            // when the save file was written (+0)
    std::optional<std::uint32_t> header_records;// record count (+8); 0 inside a saved save file
    std::optional<Text> machine_type;           // +14h, 4 bytes ("8286")
    std::optional<Text> machine_model;          // +10h, 4 bytes ("42A")
    std::optional<Release> target_release;      // +32h; when 0 (a save inside a saved save
                                                // file), the descriptor entry header's +54h

    // The first descriptor entry: its header and its library section
    std::optional<Release> release_saved_on;    // entry header +52h
    std::optional<std::uint8_t> release_sublevel; // entry header +53h (unsettled meaning)
    std::optional<SaveCommand> save_command;
    std::optional<Text> library;
    std::optional<DateTime> saved_at;           // when the save started
    std::optional<Text> system_name;            // 8 bytes
    std::optional<Text> serial_number;          // 9 bytes, right-aligned (trim both sides)
    std::optional<Text> asp_device;             // 10 bytes
    std::optional<std::uint32_t> object_count;  // the descriptors' counts added up

    std::vector<BodyFormat> compression;        // formats of the compressed entries, each once
    std::vector<Object> objects;                // in the order of the descriptors
    std::vector<NestedSave> nested;             // saved save files' contents (1390h entries)
    std::vector<Problem> problems;

    bool operator==(const SaveFile&) const = default;
};

// The contents of a saved save file (a 1390h entry), listed as a save of its own.
struct NestedSave {
    Text save_file;                             // the saved save file's name (10)
    Text library;                               // its library (10)
    std::uint64_t block = 0;                    // the entry's block in the outer stream
    std::optional<std::size_t> object;          // index of its *FILE object in `objects`
    SaveFile save;                              // records, size: the inner file's
    bool operator==(const NestedSave&) const = default;
};

enum class Mode : std::uint8_t {
    list,   // what the file holds; compressed bodies other than descriptors are skipped
    check,  // every check; every compressed body decoded
};

class MemberVisitor;  // savfile/member.h

struct ReadOptions {
    Mode mode = Mode::list;
    int nesting_limit = 4;  // saved save files inside saved save files, deeper ones not opened
    // When set, each member-data entry (0B90h), in the save and in the saved save files
    // opened, is handed to it with its body decoded as it streams by (in list mode too).
    MemberVisitor* members = nullptr;
};

SaveFile read_save_file(ByteSource& source, std::string file_name, const ReadOptions& options = {});

// Whether a save restores on `release`: its target release not later than the given one.
enum class Restores : std::uint8_t { yes, no, cannot_tell };
Restores restores_on(const SaveFile& save, std::uint8_t release);

}  // namespace veld::savfile
