// Save-file generator: EBCDIC translation, the sinks, entries and the in-memory builder.
#include "tools/savefile_builder.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "tools/savefile_stream.h"

namespace veld::savgen {

namespace {

// Code page 865 to EBCDIC; 00 marks a character without a code here.
constexpr unsigned char kToEbcdic[256] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 00
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 10
    0x40, 0x4F, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,  // 20
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,  // 30
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,  // 40
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x00, 0x00, 0x00, 0x00, 0x6D,  // 50
    0x00, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,  // 60
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0x00, 0x00, 0x00, 0x00, 0x00,  // 70
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5B,  // 80
    0x00, 0xC0, 0x7B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6A, 0x00, 0x7C, 0x00, 0x00,  // 90
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // A0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // B0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // C0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // D0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // E0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // F0
};

// The second byte of the UTF-8 forms C3 xx of the six Nordic letters, and their code page 865 codes.
constexpr std::pair<unsigned char, unsigned char> kNordicUtf8[] = {
    {0x85, 0x8F}, {0x86, 0x92}, {0x98, 0x9D}, {0xA5, 0x86}, {0xA6, 0x91}, {0xB8, 0x9B},
};

// Builds a fixed-width field from bytes that are already EBCDIC. Too long a value throws instead
// of being cut, so a name can't silently turn into another one. `what` only labels the error.
std::string padded_ebcdic(std::string_view bytes, std::size_t width, const char* what) {
    if (bytes.size() > width) {
        throw std::invalid_argument(std::string(what) + " longer than " + std::to_string(width) +
                                    " bytes: " + std::string(bytes));
    }
    std::string out(bytes);
    // 40h is the EBCDIC blank, so a 4-byte name in a 30-byte field gets 26 of them.
    out.resize(width, '\x40');
    return out;
}

// Reads errno, so call it straight after the failing call, before anything else can change it.
[[noreturn]] void os_failure(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

// Translates byte by byte through kToEbcdic, after folding the two-byte UTF-8 Nordic letters into
// their code page 865 codes. UTF-8 ø (C3 B8) becomes 9B, which the table turns into 6A.
std::string to_ebcdic(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // A C3 that is last, or followed by a byte not in the list, stays C3. The table has no
        // code for it, so it throws below.
        if (c == 0xC3 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            for (auto [utf8, pc] : kNordicUtf8) {
                if (utf8 == next) {
                    c = pc;
                    // Steps over the second UTF-8 byte. Otherwise Æ (C3 86) would give 7B and then
                    // a stray D0, because 86 is itself å in code page 865.
                    ++i;
                    break;
                }
            }
        }
        unsigned char e = kToEbcdic[c];
        // Zero doubles as the "no code" mark, so a NUL or control character can't pass through
        // here; the _ebcdic setters take such bytes as they are.
        if (e == 0) {
            throw std::invalid_argument("no EBCDIC code for the character " + std::to_string(c) +
                                        " in \"" + std::string(text) + "\"");
        }
        out.push_back(static_cast<char>(e));
    }
    return out;
}

std::string be32(std::int64_t value) {
    std::string out(4, '\0');
    put_be32(out.data(), static_cast<std::uint32_t>(value));
    return out;
}

// The default for sinks that can't leave holes: the zeros go through the virtual write(), so a
// StringSink really stores them.
void Sink::skip(std::uint64_t size) {
    write_zeros(size, [this](const char* zeros, std::size_t n) { write(zeros, n); });
}

#ifndef O_BINARY
#define O_BINARY 0  // no text mode to turn off
#endif

FileSink::FileSink(const std::string& path) : path_(path) {
    // Binary: a text mode (Windows's C library) would write LF as CR LF.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0644);
    if (fd_ < 0) os_failure("cannot create", path);
}

// Closes the file only when finish() did not run, for example while an exception unwinds. A hole
// at the end is then not given its length.
FileSink::~FileSink() {
    if (fd_ >= 0) ::close(fd_);
}

// write(2) may take only part of the data, so this loops until all of it is gone. position_ grows
// by what was really written, because finish() sizes the file from it.
void FileSink::write(const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        // A signal that interrupts the call before any byte is written is no failure; the same
        // bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) os_failure("cannot write", path_);
        data += n;
        size -= static_cast<std::size_t>(n);
        position_ += static_cast<std::uint64_t>(n);
    }
}

// Moves the file offset without writing. The file itself grows only at the next write or in
// finish(), so position_ must count the skipped bytes too.
void FileSink::skip(std::uint64_t size) {
    if (::lseek(fd_, static_cast<off_t>(size), SEEK_CUR) < 0) os_failure("cannot seek in", path_);
    position_ += size;
}

void FileSink::finish() {
    // A file that ends in a hole gets its length from the truncate.
    if (::ftruncate(fd_, static_cast<off_t>(position_)) != 0) os_failure("cannot size", path_);
    // fd_ is cleared before the close, so that if close fails and this throws, the destructor
    // won't close the same descriptor number a second time.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) os_failure("cannot close", path_);
}

// Entry

Entry& Entry::name(std::string_view text) { return name_ebcdic(to_ebcdic(text)); }

Entry& Entry::name_ebcdic(std::string_view bytes) {
    name_ = padded_ebcdic(bytes, kNameLength, "entry name");
    return *this;
}

Entry& Entry::code(std::uint8_t first, std::uint8_t second) {
    code_[0] = first;
    code_[1] = second;
    return *this;
}

// Sets both the records written and the count field, but emit() and count() each override their
// half in whatever order they are called. records(20) with emit(12) writes 12 records and states
// 20.
Entry& Entry::records(std::uint64_t n) {
    if (n == 0) throw std::invalid_argument("an entry has at least 1 record; use count(0) for a count of 0");
    records_ = n;
    return *this;
}

Entry& Entry::emit(std::uint64_t n) {
    if (n == 0) throw std::invalid_argument("an entry writes at least its first record");
    emit_ = n;
    return *this;
}

// Kept in 64 bits and cut to the low 32 in count_field(), so -1 is written as FFFFFFFF.
Entry& Entry::count(std::int64_t value) {
    count_ = value;
    return *this;
}

Entry& Entry::descriptor(std::string_view text) { return descriptor_ebcdic(to_ebcdic(text)); }

Entry& Entry::descriptor_ebcdic(std::string_view bytes) {
    descriptor_ = padded_ebcdic(bytes, kDescriptorLength, "descriptor");
    return *this;
}

Entry& Entry::raw(std::size_t position, std::string_view bytes) { return raw(1, position, bytes); }

Entry& Entry::raw(std::size_t record, std::size_t position, std::string_view bytes) {
    // The last byte may be at 528 at most: 2 bytes at 527 fit, 3 do not. Positions 513-528 are the
    // trailer, so it can be overwritten too. Whether the entry has that many records is not
    // checked here.
    if (record == 0 || position == 0 || position + bytes.size() - 1 > kRecordLength) {
        throw std::invalid_argument("raw bytes must lie within positions 1-528 of a record (from 1)");
    }
    raws_.push_back({record, position, std::string(bytes)});
    return *this;
}

Entry& Entry::compressed(std::uint32_t length) {
    compressed_ = length;
    return *this;
}

Entry& Entry::compressed_data(std::string bytes) {
    if (bytes.size() > UINT32_MAX) throw std::invalid_argument("compressed data over 4 GiB");
    // The size must be read before the move on the next line empties `bytes`.
    compressed_ = static_cast<std::uint32_t>(bytes.size());
    data_ = std::move(bytes);
    return *this;
}

Entry& Entry::packed(bool on) {
    packed_ = on;
    return *this;
}

Entry& Entry::data(std::string bytes) {
    data_ = std::move(bytes);
    return *this;
}

// The inner file is built now, so later changes to `inner` don't reach this entry.
Entry& Entry::nested(const SaveFileBuilder& inner) { return data(inner.build()); }

Entry& Entry::fill(Fill fill) {
    fill_ = fill;
    return *this;
}

Entry& Entry::sparse(bool on) {
    sparse_ = on;
    return *this;
}

Entry& Entry::nested_stream(const SaveFileBuilder& inner) {
    const std::string file = inner.build();
    std::string stream;
    // Takes up to 512 bytes from each 528-byte record and drops the trailer. If the inner file was
    // truncated, the last piece is just shorter.
    for (std::size_t at = 0; at < file.size(); at += kRecordLength) stream += file.substr(at, kPayloadLength);
    // Inside a saved save file, block 0 leaves the record count and the target release zero.
    for (std::size_t at : {std::size_t{0x08}, std::size_t{0x3C}}) {
        // A truncated inner file can end before these fields; the check keeps replace() from
        // throwing or lengthening the stream.
        if (stream.size() >= at + 4) stream.replace(at, 4, 4, '\0');
    }
    if (stream.size() > 0x32) stream[0x32] = '\0';
    const std::uint64_t records = blocks_for(stream.size());
    // With the entry's own header as block 0, these 23 zero blocks put the stream at block 24. An
    // inner file of 17 records then makes an entry of 24 + 17 = 41 blocks, the size stored below.
    std::string out(23 * kPayloadLength, '\0');
    // Entry block 9: the inner save's records, twice, and the entry's size.
    char counts[12];
    put_be32(counts, static_cast<std::uint32_t>(records));
    put_be32(counts + 4, static_cast<std::uint32_t>(records));
    put_be32(counts + 8, static_cast<std::uint32_t>(24 + records));
    // The data starts at entry block 1, so entry block 9 is data block 8, at offset 4096. Equal
    // lengths on both sides keep the stream in its place.
    out.replace(8 * kPayloadLength, sizeof counts, counts, sizeof counts);
    return data(out + stream);
}

Entry& Entry::saved_release(std::uint8_t code) {
    saved_ = code;
    return *this;
}

Entry& Entry::sublevel(std::uint8_t value) {
    sublevel_ = value;
    return *this;
}

Entry& Entry::target_release(std::uint8_t code) {
    target_ = code;
    return *this;
}

Entry& Entry::time(std::uint64_t timestamp) {
    time_ = timestamp;
    return *this;
}

// Only notes the request. SaveFileBuilder::resolved() does the encoding, once the body and record
// count are final.
Entry& Entry::compress(BodyEncoding encoding, BodyFault fault) {
    compress_ = encoding;
    fault_ = fault;
    return *this;
}

// The first setting that applies wins: emit(), then records(), then what the data needs. A
// compressed entry gives 0 because it is measured in bytes, not whole records; use payload_size()
// for it.
std::uint64_t Entry::emitted_records() const {
    if (compressed_) return 0;
    if (emit_) return *emit_;
    if (records_) return *records_;
    std::uint64_t needed = data_ ? 1 + blocks_for(data_->size()) : 1;
    // Without an explicit number there are at least 9 records, so the one that carries the
    // descriptor exists. 5000 data bytes need 10 blocks plus the header, so 11 records.
    return std::max<std::uint64_t>(needed, 9);
}

// An explicit count() wins over records(), and both win over the computed value. A compressed
// length of 1000 takes 2 blocks and so counts as 1 + 2 * 2 = 5, though header and data fill only
// 3.
std::uint32_t Entry::count_field() const {
    if (count_) return static_cast<std::uint32_t>(*count_);
    if (records_) return static_cast<std::uint32_t>(*records_);
    // A compressed entry's count gives its size as if uncompressed, more than it occupies.
    if (compressed_) return static_cast<std::uint32_t>(1 + 2 * blocks_for(*compressed_));
    return static_cast<std::uint32_t>(emitted_records());
}

// Setters can be called in any order, so rules that span several of them are tested here and not
// in the setters.
void Entry::check() const {
    const std::uint64_t emitted = emitted_records();
    if (descriptor_ && (compressed_ || emitted < 9)) {
        throw std::invalid_argument("a descriptor needs an uncompressed entry of at least 9 records");
    }
    if (compress_ && (compressed_ || fill_ == Fill::pattern || sparse_)) {
        throw std::invalid_argument("a compressed body is made from the entry's data, not from pseudo-random bytes");
    }
    if (compress_ && compress_ != BodyEncoding::chunked_lz && fault_ == BodyFault::copy_before_start) {
        throw std::invalid_argument("only chunked LZ has copies");
    }
    // Happens when data() or compressed() is called after compressed_data() with another size.
    if (compressed_ && data_ && data_->size() != *compressed_) {
        throw std::invalid_argument("compressed length differs from the compressed data given");
    }
    // The header takes one record, so emit(3) leaves room for 1024 bytes. For a compressed entry
    // `emitted` is 0 and the subtraction would wrap, hence the first test.
    if (!compressed_ && data_ && data_->size() > (emitted - 1) * kPayloadLength) {
        throw std::invalid_argument("entry data longer than its records");
    }
}

std::uint32_t Entry::compressed_length() const { return compressed_ ? *compressed_ : 0; }

std::uint32_t Entry::blocks_field() const {
    if (compressed_) return static_cast<std::uint32_t>(blocks_for(*compressed_));
    return static_cast<std::uint32_t>(emitted_records() - 1);
}

// Exact bytes, without the padding to the next block that follows an entry that isn't packed: a
// compressed length of 1000 gives 1512.
std::uint64_t Entry::payload_size() const {
    if (compressed_) return kPayloadLength + *compressed_;
    return emitted_records() * kPayloadLength;
}

// SaveFileBuilder

Entry& SaveFileBuilder::entry(std::string_view name, std::uint8_t code_first, std::uint8_t code_second) {
    // The entry is completed before it is added, so a name that throws leaves the list unchanged.
    Entry e;
    e.name(name).code(code_first, code_second);
    // A deque keeps references to its elements valid when more are added at the end, so callers
    // may hold on to the returned entry.
    return entries_.emplace_back(std::move(e));
}

Entry& SaveFileBuilder::entry_ebcdic(std::string_view name, std::uint8_t code_first, std::uint8_t code_second) {
    Entry e;
    e.name_ebcdic(name).code(code_first, code_second);
    return entries_.emplace_back(std::move(e));
}

SaveFileBuilder& SaveFileBuilder::header_records(std::uint64_t n) {
    format_.header_records = n;
    return *this;
}

SaveFileBuilder& SaveFileBuilder::realistic(bool on) {
    format_.realistic = on;
    return *this;
}

SaveFileBuilder& SaveFileBuilder::seed(std::uint64_t seed) {
    format_.seed = seed;
    return *this;
}

SaveFileBuilder& SaveFileBuilder::patch(std::uint64_t offset, std::string_view bytes) {
    patches_.emplace_back(offset, std::string(bytes));
    return *this;
}

SaveFileBuilder& SaveFileBuilder::append(std::string_view bytes) {
    appended_.append(bytes);
    return *this;
}

SaveFileBuilder& SaveFileBuilder::truncate(std::uint64_t size) {
    // Repeated calls keep the smallest size: truncate(1000) then truncate(2000) still cuts at
    // 1000.
    truncate_ = truncate_ ? std::min(*truncate_, size) : size;
    return *this;
}

SaveFileBuilder& SaveFileBuilder::flip(std::uint64_t offset, std::uint8_t mask) {
    flips_.emplace_back(offset, mask);
    return *this;
}

SaveFileBuilder& SaveFileBuilder::save_header(const SaveHeader& header) {
    format_.save = header;
    return *this;
}

LibraryDesc& SaveFileBuilder::library(LibraryDesc library) {
    libraries_.push_back(std::move(library));
    entry("QSRDSSPC.1", 0x19, 0xDB);
    // Stores indexes, with object and member empty to mean the library's own descriptor. Removing
    // or reordering items through entries() or libraries() would make links point at the wrong
    // ones.
    links_.push_back({entries_.size() - 1, Link{libraries_.size() - 1, {}, {}}});
    return libraries_.back();
}

ObjectDesc& SaveFileBuilder::object(ObjectDesc object, bool with_entry, std::uint64_t records) {
    if (libraries_.empty()) throw std::invalid_argument("an object before any library");
    LibraryDesc& library = libraries_.back();
    library.objects.push_back(std::move(object));
    ObjectDesc& o = library.objects.back();
    // This entry gets no link, so its body is not made from the description; `records` must be at
    // least 1.
    if (with_entry) entry_ebcdic(o.name, o.type[0], o.type[1]).records(records);
    return o;
}

MemberDesc& SaveFileBuilder::member(std::string_view file, MemberDesc member) {
    if (libraries_.empty()) throw std::invalid_argument("a member before any library");
    LibraryDesc& library = libraries_.back();
    const std::string name(file);
    // Matches the name byte for byte and skips objects of the same name that are not database
    // files.
    auto o = std::find_if(library.objects.begin(), library.objects.end(), [&](const ObjectDesc& d) {
        return d.name == name && d.file;
    });
    if (o == library.objects.end()) throw std::invalid_argument("no database file of that name in the last library");
    o->members.push_back(std::move(member));
    MemberDesc& m = o->members.back();
    if (m.has_entry) {
        std::string entry_name = name;
        // The file name fills exactly 10 bytes, so the member name starts at the 11th byte of the
        // entry name.
        entry_name.resize(10, '\x40');
        entry_name += m.name;
        entry_ebcdic(entry_name, 0x0B, 0x90);
        links_.push_back({entries_.size() - 1, Link{libraries_.size() - 1,
                                                    static_cast<std::size_t>(o - library.objects.begin()),
                                                    o->members.size() - 1}});
    }
    return m;
}

// Works on a copy, so the stored entry keeps its settings and the file can be written repeatedly.
// Linked bodies are made here from the current descriptions, replacing any data set on the entry,
// so objects added after library() are included.
Entry SaveFileBuilder::resolved(std::size_t index) const {
    Entry e = entries_[index];
    for (const auto& [at, link] : links_) {
        if (at != index) continue;
        const LibraryDesc& library = libraries_[link.library];
        if (!link.object) {
            e.data(descriptor_body(library, format_.save.value_or(SaveHeader{})));
        } else {
            const ObjectDesc& file = library.objects[*link.object];
            e.data(member_body(file, file.members[*link.member]));
        }
    }
    if (e.compress_) {
        // Must run before the encoding: afterwards compress_ is empty and its conflicts could no
        // longer be seen.
        e.check();
        // Taken now because emitted_records() returns 0 once compressed_data() has been called.
        const std::uint64_t records = e.emitted_records();
        std::string body = e.data_ ? *e.data_ : std::string();
        // The encoder gets the whole body, zeros included: 600 data bytes in a default entry of 9
        // records become 8 * 512 = 4096.
        body.resize((records - 1) * kPayloadLength, '\0');
        const BodyEncoding encoding = *e.compress_;
        const BodyFault fault = e.fault_;
        // check() rejects an entry with both a requested encoding and compressed data, so the
        // request is dropped once its values are copied.
        e.compress_.reset();
        e.compressed_data(encode_body(body, encoding, fault));
        // Keeps the uncompressed size as the count. With too_long it is one less, so a 9-record
        // entry states 8 and its body holds one block more than the count allows.
        if (!e.count_) e.count(static_cast<std::int64_t>(records - (fault == BodyFault::too_long ? 1 : 0)));
    }
    return e;
}

// A dry run over the resolved entries, including their encoding, since packed and compressed
// entries can share records and can't simply be summed.
std::uint64_t SaveFileBuilder::records() const {
    RecordCounter counter(format_);
    for (std::size_t i = 0; i < entries_.size(); ++i) counter.add(resolved(i));
    return counter.records();
}

std::uint64_t SaveFileBuilder::size() const {
    std::uint64_t full = records() * kRecordLength + appended_.size();
    // A truncate size beyond the end doesn't lengthen the file.
    return truncate_ ? std::min(full, *truncate_) : full;
}

void SaveFileBuilder::write(Sink& sink) const {
    // The total is worked out first because record 1 can hold it and a sink only moves forward.
    // Patches, the cut and flips are handed over before the first entry for the same reason.
    SaveFileWriter writer(sink, format_, records());
    for (const auto& [offset, bytes] : patches_) writer.patch(offset, bytes);
    if (truncate_) writer.truncate(*truncate_);
    for (const auto& [offset, mask] : flips_) writer.flip(offset, mask);
    for (std::size_t i = 0; i < entries_.size(); ++i) writer.add(resolved(i));
    if (!appended_.empty()) writer.append(appended_);
    writer.finish();
}

std::string SaveFileBuilder::build() const {
    std::string out;
    StringSink sink(out);
    write(sink);
    return out;
}

// The file is created or emptied before the entries are resolved, so an invalid entry throws with
// the old content already gone.
void SaveFileBuilder::write_to(const std::string& path) const {
    FileSink sink(path);
    write(sink);
}

}  // namespace veld::savgen
