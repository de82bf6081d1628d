// Save-file generator: EBCDIC translation, the record stream, entries and the big-file plans.
#include "tools/savefile_builder.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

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

constexpr std::string_view kObjectDescriptor = "L/D OBJECT DESCRIPTOR";
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

void put_be32(char* at, std::uint32_t value) {
    at[0] = static_cast<char>(value >> 24);
    at[1] = static_cast<char>(value >> 16);
    at[2] = static_cast<char>(value >> 8);
    at[3] = static_cast<char>(value);
}

std::uint64_t blocks_for(std::uint64_t bytes) { return (bytes + kPayloadLength - 1) / kPayloadLength; }

std::uint64_t next_random(std::uint64_t& state) {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void fill_random(char* at, std::size_t size, std::uint64_t& state) {
    while (size > 0) {
        std::uint64_t r = next_random(state);
        std::size_t k = std::min<std::size_t>(size, 8);
        std::memcpy(at, &r, k);
        at += k;
        size -= k;
    }
}

std::string padded_ebcdic(std::string_view bytes, std::size_t width, const char* what) {
    if (bytes.size() > width) {
        throw std::invalid_argument(std::string(what) + " longer than " + std::to_string(width) +
                                    " bytes: " + std::string(bytes));
    }
    std::string out(bytes);
    out.resize(width, '\x40');
    return out;
}

[[noreturn]] void os_failure(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::string to_ebcdic(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xC3 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            for (auto [utf8, pc] : kNordicUtf8) {
                if (utf8 == next) {
                    c = pc;
                    ++i;
                    break;
                }
            }
        }
        unsigned char e = kToEbcdic[c];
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

void Sink::skip(std::uint64_t size) {
    static const char zeros[4096] = {};
    while (size > 0) {
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof zeros));
        write(zeros, k);
        size -= k;
    }
}

FileSink::FileSink(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd_ < 0) os_failure("cannot create", path);
}

FileSink::~FileSink() {
    if (fd_ >= 0) ::close(fd_);
}

void FileSink::write(const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) os_failure("cannot write", path_);
        data += n;
        size -= static_cast<std::size_t>(n);
        position_ += static_cast<std::uint64_t>(n);
    }
}

void FileSink::skip(std::uint64_t size) {
    if (::lseek(fd_, static_cast<off_t>(size), SEEK_CUR) < 0) os_failure("cannot seek in", path_);
    position_ += size;
}

void FileSink::finish() {
    // A file that ends in a hole gets its length from the truncate.
    if (::ftruncate(fd_, static_cast<off_t>(position_)) != 0) os_failure("cannot size", path_);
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

Entry& Entry::nested(const SaveFileBuilder& inner) { return data(inner.build()); }

Entry& Entry::fill(Fill fill) {
    fill_ = fill;
    return *this;
}

Entry& Entry::sparse(bool on) {
    sparse_ = on;
    return *this;
}

std::uint64_t Entry::emitted_records() const {
    if (compressed_) return 0;
    if (emit_) return *emit_;
    if (records_) return *records_;
    std::uint64_t needed = data_ ? 1 + blocks_for(data_->size()) : 1;
    return std::max<std::uint64_t>(needed, 9);
}

std::uint32_t Entry::count_field() const {
    if (count_) return static_cast<std::uint32_t>(*count_);
    if (records_) return static_cast<std::uint32_t>(*records_);
    // A compressed entry's count gives its size as if uncompressed, more than it occupies.
    if (compressed_) return static_cast<std::uint32_t>(1 + 2 * blocks_for(*compressed_));
    return static_cast<std::uint32_t>(emitted_records());
}

void Entry::check() const {
    const std::uint64_t emitted = emitted_records();
    if (descriptor_ && (compressed_ || emitted < 9)) {
        throw std::invalid_argument("a descriptor needs an uncompressed entry of at least 9 records");
    }
    if (compressed_ && data_ && data_->size() != *compressed_) {
        throw std::invalid_argument("compressed length differs from the compressed data given");
    }
    if (!compressed_ && data_ && data_->size() > (emitted - 1) * kPayloadLength) {
        throw std::invalid_argument("entry data longer than its records");
    }
}

std::uint32_t Entry::compressed_length() const { return compressed_ ? *compressed_ : 0; }

std::uint32_t Entry::blocks_field() const {
    if (compressed_) return static_cast<std::uint32_t>(blocks_for(*compressed_));
    return static_cast<std::uint32_t>(emitted_records() - 1);
}

std::uint64_t Entry::payload_size() const {
    if (compressed_) return kPayloadLength + *compressed_;
    return emitted_records() * kPayloadLength;
}

// The bytes on their way to the sink: buffered, patched, cut at the truncation size.
class SaveFileWriter::Output {
public:
    explicit Output(Sink& sink) : sink_(sink) { buffer_.reserve(kBufferSize); }

    void patch(std::uint64_t offset, std::string_view bytes) {
        if (bytes.empty()) return;
        patches_.emplace(offset, Patch{next_sequence_++, std::string(bytes)});
    }

    void truncate(std::uint64_t size) { limit_ = std::min(limit_, size); }

    void write(const char* data, std::size_t size) {
        std::uint64_t at = position();
        if (at >= limit_) return;
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit_ - at));
        while (size > 0) {
            std::size_t k = std::min(size, kBufferSize - buffer_.size());
            buffer_.insert(buffer_.end(), data, data + k);
            data += k;
            size -= k;
            if (buffer_.size() == kBufferSize) flush();
        }
    }

    void write_zeros(std::uint64_t size) {
        static const char zeros[4096] = {};
        while (size > 0) {
            std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof zeros));
            write(zeros, k);
            size -= k;
        }
    }

    // Zero bytes left to the sink to skip, except where a patch must stand.
    void skip(std::uint64_t size) {
        flush();
        size = std::min(size, limit_ > flushed_ ? limit_ - flushed_ : 0);
        while (size > 0) {
            if (patches_.empty() || patches_.begin()->first >= flushed_ + size) {
                sink_.skip(size);
                flushed_ += size;
                return;
            }
            const auto& [offset, patch] = *patches_.begin();
            if (offset > flushed_) {
                std::uint64_t gap = offset - flushed_;
                sink_.skip(gap);
                flushed_ += gap;
                size -= gap;
            }
            std::uint64_t k = std::min<std::uint64_t>(offset + patch.bytes.size() - flushed_, size);
            write_zeros(k);
            flush();
            size -= k;
        }
    }

    void finish() {
        flush();
        sink_.finish();
    }

private:
    struct Patch {
        std::uint64_t sequence;
        std::string bytes;
    };

    std::uint64_t position() const { return flushed_ + buffer_.size(); }

    void flush() {
        std::uint64_t end = position();
        std::vector<std::pair<std::uint64_t, const std::pair<const std::uint64_t, Patch>*>> hits;
        for (auto it = patches_.begin(); it != patches_.end() && it->first < end; ++it) {
            if (it->first + it->second.bytes.size() > flushed_) hits.push_back({it->second.sequence, &*it});
        }
        // Later patches win where they overlap.
        std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& hit : hits) {
            std::uint64_t offset = hit.second->first;
            const std::string& bytes = hit.second->second.bytes;
            std::uint64_t from = std::max(offset, flushed_);
            std::uint64_t to = std::min(offset + bytes.size(), end);
            std::memcpy(buffer_.data() + (from - flushed_), bytes.data() + (from - offset), to - from);
        }
        for (auto it = patches_.begin(); it != patches_.end() && it->first < end;) {
            it = it->first + it->second.bytes.size() <= end ? patches_.erase(it) : std::next(it);
        }
        if (!buffer_.empty()) sink_.write(buffer_.data(), buffer_.size());
        flushed_ = end;
        buffer_.clear();
    }

    Sink& sink_;
    std::vector<char> buffer_;
    std::uint64_t flushed_ = 0;  // file offset of buffer_[0]
    std::uint64_t limit_ = UINT64_MAX;
    std::multimap<std::uint64_t, Patch> patches_;
    std::uint64_t next_sequence_ = 0;
};

SaveFileWriter::SaveFileWriter(Sink& sink, const Format& format, std::uint64_t file_records)
    : format_(format), file_records_(file_records), out_(std::make_unique<Output>(sink)) {}

SaveFileWriter::~SaveFileWriter() = default;

// The header records go out with the first entry, so patches and the cut set before apply.
void SaveFileWriter::start() {
    if (started_) return;
    started_ = true;
    char block[kPayloadLength] = {};
    for (std::uint64_t r = 0; r < format_.header_records; ++r) {
        std::memset(block, 0, sizeof block);
        if (format_.realistic && r == 0) put_be32(block + 8, static_cast<std::uint32_t>(file_records_));
        put(block, sizeof block);
    }
}

void SaveFileWriter::patch(std::uint64_t offset, std::string_view bytes) { out_->patch(offset, bytes); }

void SaveFileWriter::truncate(std::uint64_t size) { out_->truncate(size); }

void SaveFileWriter::complete_record() {
    std::memset(record_ + kPayloadLength, 0, kTrailerLength);
    if (format_.realistic) put_be32(record_ + kPayloadLength, static_cast<std::uint32_t>(record_number_ + 1));
    out_->write(record_, kRecordLength);
    ++record_number_;
    used_ = 0;
}

void SaveFileWriter::put(const char* data, std::size_t size) {
    while (size > 0) {
        std::size_t k = std::min(size, kPayloadLength - used_);
        std::memcpy(record_ + used_, data, k);
        used_ += k;
        data += k;
        size -= k;
        if (used_ == kPayloadLength) complete_record();
    }
}

void SaveFileWriter::put_zeros(std::uint64_t size) {
    while (size > 0) {
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(size, kPayloadLength - used_));
        std::memset(record_ + used_, 0, k);
        used_ += k;
        size -= k;
        if (used_ == kPayloadLength) complete_record();
    }
}

void SaveFileWriter::put_random(std::uint64_t size, std::uint64_t& state) {
    while (size > 0) {
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(size, kPayloadLength - used_));
        fill_random(record_ + used_, k, state);
        used_ += k;
        size -= k;
        if (used_ == kPayloadLength) complete_record();
    }
}

void SaveFileWriter::pad_to_block() {
    if (used_ != 0) put_zeros(kPayloadLength - used_);
}

void SaveFileWriter::add_raw(const Entry& entry, std::uint64_t start, bool aligned) {
    for (const Entry::Raw& raw : entry.raws_) {
        if (aligned) {
            std::uint64_t record = start / kPayloadLength + raw.record - 1;
            out_->patch(record * kRecordLength + raw.position - 1, raw.bytes);
            continue;
        }
        if (raw.position + raw.bytes.size() - 1 > kPayloadLength) {
            throw std::invalid_argument("raw bytes of an entry inside a record must lie within positions 1-512");
        }
        // Payload positions, mapped around the trailers they straddle.
        std::uint64_t at = start + (raw.record - 1) * kPayloadLength + raw.position - 1;
        std::string_view rest = raw.bytes;
        while (!rest.empty()) {
            std::uint64_t within = at % kPayloadLength;
            std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), kPayloadLength - within));
            out_->patch(at / kPayloadLength * kRecordLength + within, rest.substr(0, k));
            rest.remove_prefix(k);
            at += k;
        }
    }
}

void SaveFileWriter::add(const Entry& entry) {
    if (finished_) throw std::logic_error("entry added after the end of the save file");
    start();
    if (!after_packed_) pad_to_block();
    const bool aligned = used_ == 0;
    const std::uint64_t start = record_number_ * kPayloadLength + used_;
    std::uint64_t state = format_.seed ^ (++ordinal_ * 0xD1B54A32D192ED03ull);

    const std::uint64_t emitted = entry.emitted_records();
    entry.check();
    if (entry.sparse_ && !aligned) throw std::invalid_argument("a sparse entry must start on a record");
    add_raw(entry, start, aligned);

    char block[kPayloadLength] = {};
    if (format_.realistic) {
        std::memset(block, 0xFF, 4);
        put_be32(block + 72, entry.blocks_field());
        std::string marker = to_ebcdic(kObjectDescriptor);
        std::memcpy(block + 150, marker.data(), marker.size());
        put_be32(block + 372, entry.compressed_length());
    }
    std::memcpy(block + 4, entry.name_.data(), kNameLength);
    block[34] = static_cast<char>(entry.code_[0]);
    block[35] = static_cast<char>(entry.code_[1]);
    put_be32(block + 204, entry.count_field());
    put(block, sizeof block);

    if (entry.compressed_) {
        if (entry.data_) {
            put(entry.data_->data(), entry.data_->size());
        } else {
            put_random(*entry.compressed_, state);
        }
        after_packed_ = entry.packed_;
        return;
    }
    after_packed_ = false;

    const std::string_view data = entry.data_ ? std::string_view(*entry.data_) : std::string_view();
    for (std::uint64_t record = 2; record <= emitted; ++record) {
        if (entry.sparse_ && record == 10) {
            out_->skip((emitted - 9) * kRecordLength);
            record_number_ += emitted - 9;
            break;
        }
        std::uint64_t from = (record - 2) * kPayloadLength;
        std::size_t given = from < data.size()
                                ? static_cast<std::size_t>(std::min<std::uint64_t>(data.size() - from, kPayloadLength))
                                : 0;
        if (given > 0) std::memcpy(block, data.data() + from, given);
        if (entry.fill_ == Fill::pattern) {
            fill_random(block + given, kPayloadLength - given, state);
        } else {
            std::memset(block + given, 0, kPayloadLength - given);
        }
        if (record == 9 && entry.descriptor_) std::memcpy(block + 258, entry.descriptor_->data(), kDescriptorLength);
        put(block, sizeof block);
    }
}

void SaveFileWriter::append(std::string_view bytes) {
    start();
    pad_to_block();
    after_packed_ = false;
    out_->write(bytes.data(), bytes.size());
}

void SaveFileWriter::finish() {
    if (finished_) return;
    start();
    pad_to_block();
    out_->finish();
    finished_ = true;
}

RecordCounter::RecordCounter(const Format& format) : payload_(format.header_records * kPayloadLength) {}

void RecordCounter::add(const Entry& entry) {
    if (!after_packed_) payload_ = blocks_for(payload_) * kPayloadLength;
    payload_ += entry.payload_size();
    after_packed_ = entry.is_compressed() && entry.is_packed();
}

std::uint64_t RecordCounter::records() const { return blocks_for(payload_); }

// SaveFileBuilder

Entry& SaveFileBuilder::entry(std::string_view name, std::uint8_t code_first, std::uint8_t code_second) {
    Entry e;
    e.name(name).code(code_first, code_second);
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
    truncate_ = truncate_ ? std::min(*truncate_, size) : size;
    return *this;
}

std::uint64_t SaveFileBuilder::records() const {
    RecordCounter counter(format_);
    for (const Entry& e : entries_) counter.add(e);
    return counter.records();
}

std::uint64_t SaveFileBuilder::size() const {
    std::uint64_t full = records() * kRecordLength + appended_.size();
    return truncate_ ? std::min(full, *truncate_) : full;
}

void SaveFileBuilder::write(Sink& sink) const {
    SaveFileWriter writer(sink, format_, records());
    for (const auto& [offset, bytes] : patches_) writer.patch(offset, bytes);
    if (truncate_) writer.truncate(*truncate_);
    for (const Entry& e : entries_) writer.add(e);
    if (!appended_.empty()) writer.append(appended_);
    writer.finish();
}

std::string SaveFileBuilder::build() const {
    std::string out;
    StringSink sink(out);
    write(sink);
    return out;
}

void SaveFileBuilder::write_to(const std::string& path) const {
    FileSink sink(path);
    write(sink);
}

// Big files

namespace {

// Object kinds for generated names: a name prefix and the two code bytes.
struct Kind {
    const char* prefix;
    std::uint8_t code[2];
};
constexpr Kind kKinds[] = {
    {"PGM", {0x02, 0x01}}, {"FILE", {0x19, 0x01}}, {"DTAARA", {0x19, 0x02}}, {"SRVPGM", {0x02, 0x03}},
    {"MODULE", {0x02, 0x02}}, {"USRSPC", {0x19, 0x34}}, {"BLÅBÆR", {0x0A, 0x0B}}, {"SØK", {0x19, 0x0C}},
};

std::string numbered(const char* prefix, std::uint64_t n) {
    std::string digits = std::to_string(n);
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    return prefix + digits;
}

Entry descriptor_entry(const char* library) {
    Entry e;
    e.name("QSRDSSPC.1").code(0x19, 0xDB).records(9).descriptor(library).fill(Fill::pattern);
    return e;
}

Entry small_entry(std::uint64_t i, std::uint64_t records) {
    const Kind& kind = kKinds[i % std::size(kKinds)];
    Entry e;
    e.name(numbered(kind.prefix, i)).code(kind.code[0], kind.code[1]).records(records).fill(Fill::pattern);
    return e;
}

// Runs a plan twice: once to count the file's records, once to write.
template <typename Plan>
void write_plan(Sink& sink, const Format& format, Plan plan) {
    RecordCounter counter(format);
    plan([&](const Entry& e) { counter.add(e); });
    SaveFileWriter writer(sink, format, counter.records());
    plan([&](const Entry& e) { writer.add(e); });
    writer.finish();
}

}  // namespace

void write_bench_realistic(Sink& sink, std::uint64_t size) {
    Format format;
    format.realistic = true;
    const std::uint64_t total = std::max<std::uint64_t>(size / kRecordLength, kHeaderRecords + 9);
    const std::uint64_t large = std::max<std::uint64_t>(total / 8, 10);
    write_plan(sink, format, [&](auto add) {
        std::uint64_t used = kHeaderRecords;
        add(descriptor_entry("BENCHLIB"));
        used += 9;
        int large_done = 0;
        for (std::uint64_t i = 1;; ++i) {
            // The large entries start near 1/10, 3/10, 5/10 and 7/10 of the file.
            if (large_done < 4 && used >= total * (2 * large_done + 1) / 10 && used + large <= total) {
                Entry e = small_entry(i, large);
                e.name(numbered("BIGFILE", i)).code(0x19, 0x01);
                add(e);
                used += large;
                ++large_done;
                continue;
            }
            std::uint64_t records = 9 + (i * 7919) % 32;
            if (used + records > total) records = total - used;
            if (records < 9) break;
            add(small_entry(i, records));
            used += records;
        }
    });
}

void write_bench_small(Sink& sink, std::uint64_t size) {
    Format format;
    format.realistic = true;
    const std::uint64_t total = std::max<std::uint64_t>(size / kRecordLength, kHeaderRecords + 9);
    write_plan(sink, format, [&](auto add) {
        add(descriptor_entry("BENCHLIB"));
        for (std::uint64_t i = 1, used = kHeaderRecords + 9; used + 9 <= total; ++i, used += 9) {
            add(small_entry(i, 9));
        }
    });
}

void write_sparse(Sink& sink, std::uint64_t size) {
    Format format;
    format.realistic = true;
    const std::uint64_t total = size / kRecordLength;
    const std::uint64_t others = kHeaderRecords + 8 * 9;
    if (total < others + 10) throw std::invalid_argument("sparse file too small for its big entry");
    write_plan(sink, format, [&](auto add) {
        add(descriptor_entry("SPARSELIB"));
        for (std::uint64_t i = 1; i <= 3; ++i) add(small_entry(i, 9).name(numbered("BEFORE", i)));
        Entry huge;
        huge.name("HUGE").code(0x19, 0x01).records(total - others).sparse().fill(Fill::pattern);
        add(huge);
        for (std::uint64_t i = 1; i <= 3; ++i) add(small_entry(i, 9).name(numbered("AFTER", i)));
        add(small_entry(4, 9).name("LAST"));
    });
}

}  // namespace veld::savgen
