// Save-file generator: writes IBM i save files (528-byte records) from a list of entries.
//
// The layout written:
// - The file is a stream of 512-byte payload blocks; each block becomes one 528-byte record,
//   the payload followed by a 16-byte trailer. Records are counted from 1.
// - Records 1 to header_records (8 by default) are the file header (zeros).
// - Every entry starts with a 512-byte header: positions 5-34 the name (EBCDIC, blank 40h
//   padded), 35-36 the two code bytes, 205-208 the record count, big-endian.
// - An ordinary entry is `emit` whole records; its 9th record carries the descriptor text at
//   positions 259-268 (EBCDIC, blank padded).
// - With realistic(): every trailer holds its record number (big-endian, bytes 1-4 of the
//   trailer, the rest zero); record 1 bytes 9-12 hold the file's record count; every entry
//   header holds FFFFFFFFh at 1-4, the count of 512-byte blocks that follow the header at 73-76,
//   "L/D OBJECT DESCRIPTOR" in EBCDIC at 151-171 and the compressed length at 373-376.
// - A compressed entry is its 512-byte header followed by `length` pseudo-random bytes. The next
//   entry starts right after them when the entry is packed(), else at the next 512-byte
//   boundary of the payload stream (zero padding). So entries can start inside a record.
//
// - With a save header (save_header()): block 0 holds the save's time, model, type, target
//   release and the record count at +3Ch too; every record whose payload is all zero has the
//   check data of its trailer set (tools/save_structures.h); entry headers hold the releases and
//   time at +52h, +54h and +C0h.
// - Structures (library(), object(), member()) make descriptor and member-data entries whose
//   bytes follow from the described library, objects and members (tools/save_structures.h).
// - compress() replaces an entry's body by its real encoding (tools/body_encoders.h); the count
//   stays the size as if uncompressed.
//
// Positions are counted from 1 inside a record, as the lister counts them. Everything written
// is a function of the description and the seed: the same builder gives the same bytes.
// Invalid requests (a name over 30 bytes, a character without an EBCDIC code, a descriptor on
// an entry without a 9th record, ...) throw std::invalid_argument; OS failures throw
// std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/body_encoders.h"
#include "tools/save_structures.h"

namespace veld::savgen {

inline constexpr std::size_t kRecordLength = 528;
inline constexpr std::size_t kPayloadLength = 512;
inline constexpr std::size_t kTrailerLength = 16;
inline constexpr std::uint64_t kHeaderRecords = 8;
inline constexpr std::size_t kNameLength = 30;
inline constexpr std::size_t kDescriptorLength = 10;

// Text in code page 865 to EBCDIC. Letters, digits, blank and . _ / $ # @ - , ( ) + * & % ' = :
// ; ? " < > ! have their common EBCDIC codes. The Danish and Norwegian letters go where EBCDIC
// code page 277 has them: Æ 7Bh, Ø 7Ch, Å 5Bh, æ C0h, ø 6Ah, å D0h. These six are also accepted
// in UTF-8. Any other character throws std::invalid_argument.
std::string to_ebcdic(std::string_view text);

// The four bytes of a value, most significant first (the low 32 bits of a negative value).
std::string be32(std::int64_t value);

// Where the bytes go. skip() leaves zero bytes; a file sink makes them a hole.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const char* data, std::size_t size) = 0;
    virtual void skip(std::uint64_t size);
    virtual void finish() {}
};

class StringSink final : public Sink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    void write(const char* data, std::size_t size) override { out_.append(data, size); }

private:
    std::string& out_;
};

// Creates (or empties) the file; skipped bytes become holes, also at the end of the file.
class FileSink final : public Sink {
public:
    explicit FileSink(const std::string& path);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    void write(const char* data, std::size_t size) override;
    void skip(std::uint64_t size) override;
    void finish() override;

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t position_ = 0;
};

enum class Fill { zero, pattern };

class SaveFileBuilder;

// One object entry. Setters return the entry so calls chain.
class Entry {
public:
    Entry& name(std::string_view text);          // code page 865, translated
    Entry& name_ebcdic(std::string_view bytes);  // as given, blank padded
    Entry& code(std::uint8_t first, std::uint8_t second);
    // An entry of n records: n written and n as the count (n >= 1).
    Entry& records(std::uint64_t n);
    // Only the number of records written (default: 9, or what the data needs).
    Entry& emit(std::uint64_t n);
    // Only the value written at 205-208, low 32 bits (default: the records written).
    Entry& count(std::int64_t value);
    Entry& descriptor(std::string_view text);
    Entry& descriptor_ebcdic(std::string_view bytes);
    // Bytes over the generated ones, at a position (1-528) of the entry's first or nth record.
    // In an entry that starts inside a record, positions count in the payload stream (1-512).
    Entry& raw(std::size_t position, std::string_view bytes);
    Entry& raw(std::size_t record, std::size_t position, std::string_view bytes);
    // Compressed: the header, then `length` pseudo-random bytes (or the given bytes).
    Entry& compressed(std::uint32_t length);
    Entry& compressed_data(std::string bytes);
    // The next entry starts right after this compressed entry's bytes.
    Entry& packed(bool on = true);
    // The bytes after the header of an ordinary entry (the rest of its records zero or filler).
    Entry& data(std::string bytes);
    // A whole save file as the entry's data (give it code 13h 90h).
    Entry& nested(const SaveFileBuilder& inner);
    // What the records after the header hold where no data is given.
    Entry& fill(Fill fill);
    // Records from the 10th on are left as a hole (zero bytes, no trailers).
    Entry& sparse(bool on = true);
    // A whole save file as the entry's data the way a saved save file holds it: its payload
    // stream (no trailers) from block 24 of the entry, its block 0's record count (+8, +3Ch) and
    // target release zero; entry block 9 holds u32 the inner records, again, and 24 + them.
    Entry& nested_stream(const SaveFileBuilder& inner);
    // Header fields: the saving system's release (+52h) and its sub-level (+53h), the target
    // release (+54h), the time (+C0h). With a save header they default to its target and time.
    Entry& saved_release(std::uint8_t code);
    Entry& sublevel(std::uint8_t value);
    Entry& target_release(std::uint8_t code);
    Entry& time(std::uint64_t timestamp);
    // The body (what follows the header, as many blocks as the entry has) stored compressed.
    Entry& compress(BodyEncoding encoding, BodyFault fault = BodyFault::none);

    // Throws std::invalid_argument when the settings contradict each other (a descriptor on a
    // compressed entry or on one of fewer than 9 records, data longer than the records).
    void check() const;

    // The layout the entry resolves to.
    bool is_compressed() const { return compressed_.has_value(); }
    bool is_packed() const { return packed_; }
    std::optional<BodyEncoding> body_encoding() const { return compress_; }
    BodyFault body_fault() const { return fault_; }
    std::uint64_t emitted_records() const;
    std::uint32_t count_field() const;
    std::uint32_t compressed_length() const;
    std::uint32_t blocks_field() const;
    // Payload bytes the entry occupies, header included.
    std::uint64_t payload_size() const;

private:
    friend class SaveFileWriter;  // tools/savefile_stream.h
    friend class SaveFileBuilder;
    struct Raw {
        std::size_t record;
        std::size_t position;
        std::string bytes;
    };

    std::string name_ = std::string(kNameLength, '\x40');
    std::uint8_t code_[2] = {0, 0};
    std::optional<std::uint64_t> records_;
    std::optional<std::uint64_t> emit_;
    std::optional<std::int64_t> count_;
    std::optional<std::string> descriptor_;
    std::vector<Raw> raws_;
    std::optional<std::uint32_t> compressed_;
    std::optional<std::string> data_;
    bool packed_ = false;
    bool sparse_ = false;
    Fill fill_ = Fill::zero;
    std::optional<std::uint8_t> saved_, sublevel_, target_;
    std::optional<std::uint64_t> time_;
    std::optional<BodyEncoding> compress_;
    BodyFault fault_ = BodyFault::none;
};

struct Format {
    bool realistic = false;
    std::uint64_t header_records = kHeaderRecords;
    std::uint64_t seed = 1;
    std::optional<SaveHeader> save;
};

// A whole save file described in memory.
class SaveFileBuilder {
public:
    Entry& entry(std::string_view name, std::uint8_t code_first = 0, std::uint8_t code_second = 0);
    Entry& entry_ebcdic(std::string_view name, std::uint8_t code_first = 0,
                        std::uint8_t code_second = 0);
    SaveFileBuilder& header_records(std::uint64_t n);
    SaveFileBuilder& realistic(bool on = true);
    SaveFileBuilder& seed(std::uint64_t seed);
    SaveFileBuilder& patch(std::uint64_t offset, std::string_view bytes);
    SaveFileBuilder& append(std::string_view bytes);
    SaveFileBuilder& truncate(std::uint64_t size);
    // The byte at a file offset XORed with the mask, after everything else.
    SaveFileBuilder& flip(std::uint64_t offset, std::uint8_t mask = 0xFF);
    SaveFileBuilder& save_header(const SaveHeader& header);

    // A descriptor entry (QSRDSSPC.1, 19DBh) for the library; the objects added after it
    // belong to it. Its bytes are made when the file is written.
    LibraryDesc& library(LibraryDesc library);
    // An object of the last library; with an entry of its own (its type as the code, `records`
    // records) unless `entry` is false.
    ObjectDesc& object(ObjectDesc object, bool entry = true, std::uint64_t records = 9);
    // A member of the last library's database file `file` (EBCDIC), with its member-data entry
    // (0B90h, named file + member) when the member has_entry.
    MemberDesc& member(std::string_view file, MemberDesc member);
    std::deque<LibraryDesc>& libraries() { return libraries_; }
    const std::deque<LibraryDesc>& libraries() const { return libraries_; }

    const Format& format() const { return format_; }
    std::deque<Entry>& entries() { return entries_; }
    const std::deque<Entry>& entries() const { return entries_; }
    // The file's records, before appending and cutting.
    std::uint64_t records() const;
    // The file's size in bytes.
    std::uint64_t size() const;

    std::string build() const;
    void write(Sink& sink) const;
    void write_to(const std::string& path) const;

private:
    Format format_;
    std::deque<Entry> entries_;
    std::vector<std::pair<std::uint64_t, std::string>> patches_;
    std::string appended_;
    std::optional<std::uint64_t> truncate_;
    std::vector<std::pair<std::uint64_t, std::uint8_t>> flips_;
    // Entries whose bytes come from a structure: entry index to library, object, member.
    struct Link {
        std::size_t library;
        std::optional<std::size_t> object, member;
    };
    std::vector<std::pair<std::size_t, Link>> links_;
    std::deque<LibraryDesc> libraries_;

    Entry resolved(std::size_t index) const;
};

}  // namespace veld::savgen
