// The save-file library's contract: what a save file holds and whether it is whole, read from a
// byte source; the member-data decoder and the reader's hook that hands member entries over.
// It knows the bytes and nothing of terminals, files or browsers. Its other public headers are
// parts of this contract: codes.h (the codes and their names), text.h (EBCDIC text by CCSID),
// decompress.h (compressed bodies) and record.h (the fields of database records). Every other
// header of the folder is internal.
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
//   with the CCSID the file gives for them, if any, so a front end converts them with a
//   TextDecoder and its own CCSID choice.
// - `not_a_save_file` says why a file is not a save file at all ("size is not a multiple of
//   528", "no entry header at block 8", ...); then nothing else is listed. `read_error` holds
//   the source's error when a read failed, with its kind. `problems` are the findings of the
//   checks, each with its kind and the record or block it concerns: in Mode::check every
//   check runs (compressed bodies and member data decoded); in Mode::list only the findings
//   met on the way are kept. Each kind of finding is kept up to kProblemsKept times; one more
//   line then counts the rest, so the list stays small however damaged the file is, and
//   `problem_counts` has every finding of each kind counted.
// - A problem is damage: something that proves the file is not what its writer wrote (a
//   record number out of order, a file cut short, a trailer, header or body that cannot be
//   what it claims). A structure this version does not read, or a limit of the reader that
//   stopped it (a budget, the nesting limit), is in `not_understood` instead; a fact of a
//   sound file that a reader should know (bytes a body lacks under the save's closing check
//   value) is in `notes`. Both are kept up to kProblemsKept times, with one more line counting
//   the rest.
// - Memory: what a run keeps of descriptors (their objects, and the index of the entries the
//   current one describes) is bounded by kDescriptorMemory; objects past it are counted, not
//   kept. What it decodes, over every level of saved save files, is bounded by
//   ReadOptions::expansion times the bytes read so far, and at least kDecodeFloor.
// - Records count from 1 (as the trailers number them), blocks from 0 (block b is stream
//   bytes b x 512 ...); a nested save's blocks count in its own stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "savfile/codes.h"
#include "savfile/decompress.h"
#include "savfile/text.h"

namespace veld::savfile {

inline constexpr std::size_t kRecordLength = 528;  // a record: 512 bytes of payload, a 16-byte trailer
inline constexpr std::size_t kBlock = 512;         // a block of the payload stream

// ---------------------------------------------------------------------------------------------
// The byte source

// The source a save file is read from: sequential reads of large blocks.
// - read() fills the start of `buffer` with the next bytes of the file and returns how many it
//   gave: any count from 1 to buffer.size() while bytes remain, 0 at the end of the file.
//   A failed read returns its error; the reader then stops and reports it, and does not read
//   again.
// - The reader calls read() with buffers of at least 64 KiB, front to back, once over the
//   file; it never seeks. The command implements a source over the platform, tests over
//   memory.
struct ReadError {
    enum class Kind : std::uint8_t {
        not_found,      // no such file
        access_denied,  // the file may not be read
        not_a_file,     // a folder, a device or another thing that is not a file
        failed,         // the reading itself failed (the device, the connection)
    };
    Kind kind = Kind::failed;
    std::string message;  // the source's words, without the file name
    bool operator==(const ReadError&) const = default;
};

struct ReadResult {
    std::size_t count = 0;            // bytes placed at the start of the buffer; 0 at the end
    std::optional<ReadError> error;   // set when the read failed
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual ReadResult read(std::span<std::uint8_t> buffer) = 0;
};

// A source over bytes held by the caller (tests, the fuzz targets). `chunk` limits each read,
// so a test can show that the reader copes with short reads.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes, std::size_t chunk = SIZE_MAX)
        : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk) {}

    ReadResult read(std::span<std::uint8_t> buffer) override {
        std::size_t n = bytes_.size() - position_;
        if (n > buffer.size()) n = buffer.size();
        if (n > chunk_) n = chunk_;
        if (n > 0) std::memcpy(buffer.data(), bytes_.data() + position_, n);
        position_ += n;
        return {n, std::nullopt};
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t chunk_;
    std::size_t position_ = 0;
};

// ---------------------------------------------------------------------------------------------
// What a save file holds

// EBCDIC bytes of a name or a text, as stored, with the CCSID the file gives for them (most
// fields give none: the front end then uses its default).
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

// A release code (codes.h: release_name). Other codes have no name (show the code).
struct Release {
    std::uint8_t code = 0;
    std::optional<std::string_view> name() const { return release_name(code); }
    bool operator==(const Release&) const = default;
};

// The save command of the library section (codes.h: save_command_name).
struct SaveCommand {
    std::uint8_t code = 0;
    std::optional<std::string_view> name() const { return save_command_name(code); }
    bool operator==(const SaveCommand&) const = default;
};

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
    std::uint16_t type = 0;                     // codes.h: kZonedField ..., field_type_name()
    std::uint16_t offset = 0;                   // in the record
    std::uint16_t length = 0;                   // bytes in the record
    std::uint16_t digits = 0;
    std::uint16_t decimals = 0;
    std::optional<Ccsid> ccsid;                 // none when the field gives 0
    bool operator==(const Field&) const = default;
};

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
    // A stream file of a save of integrated-file-system objects: its path, decoded from UTF-16
    // (a unit that is no character kept as its bytes); its library is then empty, and `name`
    // keeps the entry's name: the file's ID.
    std::optional<DecodedText> path;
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
    // What a finding concerns. Each kind is kept up to kProblemsKept times.
    enum class Kind : std::uint8_t {
        record_number,  // a trailer's record number is not the record's
        check_data,     // an all-zero record's check data is not what it should be
        entry,          // an entry: its header, its body, whether the descriptor lists it
        other,          // the file as a whole, the descriptor's layout, the bytes after the walk
    };
    enum class At : std::uint8_t { file, record, block };
    Kind kind = Kind::other;
    At at = At::file;
    std::uint64_t number = 0;                   // the record (from 1) or the block (from 0)
    std::string message;                        // English, without the file name
    // 0; on the line that counts the findings of its kind past the limit ("35 more records
    // with a wrong record number", at the file), how many they are.
    std::uint64_t more = 0;
    bool operator==(const Problem&) const = default;
};
inline constexpr std::size_t kProblemKinds = 4;
inline constexpr std::uint64_t kProblemsKept = 20;  // of each kind, in `problems`

struct NestedSave;

struct SaveFile {
    std::string file_name;                      // as the caller gave it
    std::uint64_t size = 0;                     // bytes read
    std::uint64_t records = 0;                  // size / 528 (whole records)
    std::optional<std::string> not_a_save_file; // why it is not one
    std::optional<ReadError> read_error;        // the source failed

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
    std::vector<Problem> problems;              // damage
    // Every finding of each kind (by Problem::Kind), those past the limit included.
    std::array<std::uint64_t, kProblemKinds> problem_counts{};
    std::vector<Problem> not_understood;        // structures not read, limits that stopped the reading
    std::vector<Problem> notes;                 // facts of a sound file

    std::uint64_t count(Problem::Kind kind) const { return problem_counts[static_cast<std::size_t>(kind)]; }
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

// The CCSID to read the texts of a save that give none but hold double-byte runs (SO/SI) with:
// the mixed CCSID most of the save's member texts give (over every level of saved save files;
// of equally many the one met first), failing that the mixed CCSID most of its source files'
// text fields give; none when the save gives neither.
struct MixedCcsid {
    Ccsid ccsid = 0;
    bool from_member_texts = true;  // false: from the source files' text fields
    bool operator==(const MixedCcsid&) const = default;
};
std::optional<MixedCcsid> mixed_text_ccsid(const SaveFile& save);

// Whether a save restores on `release`: its target release not later than the given one
// (version, then release, then modification); cannot_tell only when the save's target release
// is not known.
enum class Restores : std::uint8_t { yes, no, cannot_tell };
Restores restores_on(const SaveFile& save, ReleaseLevel release);

// ---------------------------------------------------------------------------------------------
// Member data (0B90h entries)

// - A MemberDecoder takes the bytes of one member-data entry as if uncompressed, its 512-byte
//   header first, in pieces of any size (one byte at a time gives the same result), and hands
//   each record of a slot in use to its sink, in slot order. Deleted slots (C0h) and slots
//   never used (00h) are counted and skipped; slot 0 is the default record, never data.
// - Offsets count from the entry's start: +1002h u16 H, the record area at +1000h + H x 512
//   (H from 1; 0 would put it over the counts); +1128h u64 the slots in use N, +1138h u64
//   deleted, +1140h u64 capacity; the area's 32-byte header starts 0003h and gives the slot
//   length at +1Ah (a status byte, then the record). Slots after N are not read.
// - Memory is one slot (at most 64 KiB) and the counts, whatever the size of the member; time
//   is linear in the bytes fed. The first problem ends the decoding: feed() and finish() then
//   return false, and problem() says what it was in English. The sink has received every
//   record before it.
// - A source record is the zoned (6,2) sequence number, the zoned (6,0) change date YYMMDD
//   and the text to the end of the record. Its text converts with source_text_ccsid().

class RecordSink {
public:
    // One record of a slot in use (`slot` from 1), the status byte left off.
    virtual void record(std::uint64_t slot, std::span<const std::uint8_t> bytes) = 0;

protected:
    ~RecordSink() = default;
};

class MemberDecoder {
public:
    explicit MemberDecoder(RecordSink& sink);

    bool feed(std::span<const std::uint8_t> bytes);
    // The entry's bytes are all given: false when they ended before slot N.
    bool finish();

    const std::optional<std::string>& problem() const { return problem_; }
    std::optional<std::uint64_t> slots_in_use() const;      // N, once read
    std::optional<std::uint64_t> deleted_given() const;     // +1138h, once read
    std::optional<std::uint16_t> record_length() const;     // slot length - 1, once read
    std::uint64_t records() const { return records_; }      // handed to the sink
    std::uint64_t deleted() const { return deleted_; }      // C0h slots met
    std::uint64_t never_used() const { return unused_; }    // 00h slots met among 1..N

private:
    enum class State : std::uint8_t { head, to_area, area_header, slots, done, failed };
    bool fail(std::string why);
    void slot(std::span<const std::uint8_t> bytes);  // a whole slot: status byte, record

    static constexpr std::uint64_t kHeadAt = 0x1000;
    static constexpr std::uint64_t kHeadEnd = 0x1148;

    RecordSink& sink_;
    State state_ = State::head;
    std::uint64_t position_ = 0;      // entry bytes fed so far
    std::uint8_t head_[kHeadEnd - kHeadAt] = {};
    std::uint8_t area_[32] = {};
    std::uint64_t area_at_ = 0;
    std::uint64_t slots_ = 0;         // N
    std::uint64_t deleted_given_ = 0;
    std::uint16_t slot_length_ = 0;
    std::vector<std::uint8_t> pending_;  // a slot split over pieces
    std::uint64_t next_slot_ = 0;
    std::uint64_t records_ = 0;
    std::uint64_t deleted_ = 0;
    std::uint64_t unused_ = 0;
    std::optional<std::string> problem_;
};

// A source record's parts; none when the record is shorter than the 12 bytes of the
// sequence number and the date.
struct SourceRecord {
    std::span<const std::uint8_t> sequence;  // 6 zoned digits, 2 of them decimals
    std::span<const std::uint8_t> date;      // 6 zoned digits, YYMMDD
    std::span<const std::uint8_t> text;
};
std::optional<SourceRecord> source_record(std::span<const std::uint8_t> record);
// "SSSS.SS YYMMDD ": the digits of the zoned fields (the low half of each byte; '?' where it
// is not a digit).
inline constexpr std::size_t kSequencePrefix = 15;
std::string sequence_prefix(const SourceRecord& record);
std::array<char, kSequencePrefix> sequence_prefix_of(const SourceRecord& record);  // the same, without a string

// The CCSID a source file's text converts with: `forced` (--ccsid) when given; else the CCSID
// of the file's source-text field (the character or open field at offset 12); 37 when it
// gives none or 65535, or the file has no such field.
Ccsid source_text_ccsid(const Object& file, std::optional<Ccsid> forced);

// The names of a saved save file whose contents a member lies in.
struct Nesting {
    Text library;    // 10 bytes
    Text save_file;  // 10 bytes
    std::uint64_t block = 0;  // the saved save file's entry in its save's stream (NestedSave::block)
};

// One member-data entry as the reader meets it.
struct MemberEntry {
    const SaveFile& save;                      // the save it belongs to, as read so far
    std::span<const Nesting> nesting;          // the saved save files it lies in, outermost first
    std::span<const std::uint8_t, kBlock> header;
    std::uint64_t block = 0;                   // the header's block in its save's stream
    Text file;                                 // the entry name's first 10 bytes
    Text member;                               // its next 10
    const Object* object = nullptr;            // the *FILE object of that name in `save`, if any
    const Member* row = nullptr;               // the object's member row, if any
    std::uint64_t size = 0;                    // the entry's bytes as if uncompressed, header included
    bool compressed = false;
};

// A member-data entry's body: the bytes after the header, decoded when compressed.
class EntryBody {
public:
    // Fills the start of `out`; fewer bytes than asked only at the body's end.
    virtual std::size_t read(std::span<std::uint8_t> out) = 0;
    // Reads what is left; the problem with the body, if any: cut off by the end of the data,
    // or a compressed body that did not decode (what and where, as `savf check` says it).
    virtual std::optional<std::string> finish() = 0;
    // Once finished: why the body gave fewer bytes than the entry holds although the file is
    // sound (its last bytes lie under the save's closing check value); none otherwise.
    virtual std::optional<std::string> shortfall() const { return std::nullopt; }

protected:
    ~EntryBody() = default;
};

class MemberVisitor {
public:
    // The body may be read to its end, in part, or not at all; the reader skips what is left.
    virtual void member(const MemberEntry& entry, EntryBody& body) = 0;

protected:
    ~MemberVisitor() = default;
};

// Feeds a whole entry (header, then its body) to a decoder; the body's problem when it has
// one, else the decoder's (with the body's shortfall, when it has one, in parentheses).
std::optional<std::string> decode_member(const MemberEntry& entry, EntryBody& body, MemberDecoder& decoder);

// ---------------------------------------------------------------------------------------------
// The reader

enum class Mode : std::uint8_t {
    list,   // what the file holds; compressed bodies other than descriptors are skipped
    check,  // every check; every compressed body decoded
};

// Saved save files inside saved save files are opened this deep; a deeper one is not read.
inline constexpr int kNestingLimit = 4;
// What a run may decode: this many times the bytes read so far, and at least kDecodeFloor.
inline constexpr std::uint64_t kExpansionLimit = 4096;
inline constexpr std::uint64_t kDecodeFloor = std::uint64_t{1} << 30;
// What a run keeps of descriptors (bytes, estimated from what is held).
inline constexpr std::uint64_t kDescriptorMemory = std::uint64_t{256} << 20;

struct ReadOptions {
    Mode mode = Mode::list;
    int nesting_limit = kNestingLimit;  // saved save files inside saved save files, deeper ones not opened
    // When set, each member-data entry (0B90h), in the save and in the saved save files
    // opened, is handed to it with its body decoded as it streams by (in list mode too).
    // Without it, check decodes every member itself.
    MemberVisitor* members = nullptr;
    std::uint64_t expansion = kExpansionLimit;
    std::uint64_t decode_floor = kDecodeFloor;
    std::uint64_t descriptor_memory = kDescriptorMemory;
};

SaveFile read_save_file(ByteSource& source, std::string file_name, const ReadOptions& options = {});

}  // namespace veld::savfile
