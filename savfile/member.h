// Member data (0B90h entries): the record area with its slots, decoded as the entry's bytes
// stream by; source records; the CCSID of a source file's text; the reader's hook that hands
// each member-data entry over with its body.
//
// Contract, stated once:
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
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "savfile/model.h"
#include "savfile/stream.h"

namespace veld::savfile {

inline constexpr std::uint16_t kMemberDataCode = 0x0B90;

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
std::string sequence_prefix(const SourceRecord& record);

// The CCSID a source file's text converts with: `forced` (--ccsid) when given; else the CCSID
// of the file's source-text field (the character or open field at offset 12); 37 when it
// gives none or 65535, or the file has no such field.
Ccsid source_text_ccsid(const Object& file, std::optional<Ccsid> forced);

// The names of a saved save file whose contents a member lies in.
struct Nesting {
    Text library;    // 10 bytes
    Text save_file;  // 10 bytes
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

// A member-data entry's body (the bytes after the header, decoded when compressed).
class EntryBody : public Stream {
public:
    // Reads what is left; the problem with the body, if any: cut off by the end of the data,
    // or a compressed body that did not decode (what and where, as `savf check` says it).
    virtual std::optional<std::string> finish() = 0;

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
// one, else the decoder's.
std::optional<std::string> decode_member(const MemberEntry& entry, EntryBody& body, MemberDecoder& decoder);

}  // namespace veld::savfile
