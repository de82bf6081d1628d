// The generator's record stream: entries placed into 528-byte records, patched and cut on the way out.
#include "tools/savefile_stream.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace veld::savgen {

namespace {

constexpr std::string_view kObjectDescriptor = "L/D OBJECT DESCRIPTOR";
// The buffer is flushed the moment it holds this many bytes, so it never grows past its reserved 1
// MiB.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

}  // namespace

// The bytes on their way to the sink: buffered, patched, cut at the truncation size.
class SaveFileWriter::Output {
public:
    explicit Output(Sink& sink) : sink_(sink) { buffer_.reserve(kBufferSize); }

    // Patches act when their bytes are flushed, so one must be set before that; of a late patch
    // only the part past flushed_ still applies. Empty patches are refused because skip() would
    // wait on one forever: it covers no byte, so writing zeros up to its end makes no progress.
    void patch(std::uint64_t offset, std::string_view bytes, bool exclusive_or = false) {
        if (bytes.empty()) return;
        patches_.emplace(offset, Patch{next_sequence_++, std::string(bytes), exclusive_or});
    }

    // The smallest of several sizes wins. The cut is made as bytes come in, so it must be set
    // before they are written.
    void truncate(std::uint64_t size) { limit_ = std::min(limit_, size); }

    void write(const char* data, std::size_t size) {
        std::uint64_t at = position();
        if (at >= limit_) return;
        // Bytes past the cut are dropped silently and the caller keeps counting them. With the
        // limit at 1000, a 528-byte record at offset 528 keeps 472 bytes.
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit_ - at));
        while (size > 0) {
            std::size_t k = std::min(size, kBufferSize - buffer_.size());
            buffer_.insert(buffer_.end(), data, data + k);
            data += k;
            size -= k;
            if (buffer_.size() == kBufferSize) flush();
        }
    }

    // Zero bytes left to the sink to skip, except where a patch must stand.
    void skip(std::uint64_t size) {
        // With the buffer empty, flushed_ is the current position, and the sink has received
        // everything before the gap.
        flush();
        size = std::min(size, limit_ > flushed_ ? limit_ - flushed_ : 0);
        while (size > 0) {
            if (patches_.empty() || patches_.begin()->first >= flushed_ + size) {
                sink_.skip(size);
                flushed_ += size;
                return;
            }
            // Patches are ordered by offset, so the first one is the next to reach. Skipping 5280
            // bytes from 0 with a 4-byte patch at 1000 skips 1000, writes 4 and skips 4276.
            const auto& [offset, patch] = *patches_.begin();
            if (offset > flushed_) {
                std::uint64_t gap = offset - flushed_;
                sink_.skip(gap);
                flushed_ += gap;
                size -= gap;
            }
            std::uint64_t k = std::min<std::uint64_t>(offset + patch.bytes.size() - flushed_, size);
            write_zeros(k, [this](const char* zeros, std::size_t n) { write(zeros, n); });
            // Moves flushed_ on and erases the finished patch, which the next round relies on.
            flush();
            size -= k;
        }
    }

    // Patches beyond the last byte written are never applied, so they do not lengthen the file.
    void finish() {
        flush();
        sink_.finish();
    }

private:
    struct Patch {
        // Order of the patch() calls, which the map loses by sorting on offset.
        std::uint64_t sequence;
        std::string bytes;
        bool exclusive_or;  // XORed over the bytes, after every other patch
    };

    std::uint64_t position() const { return flushed_ + buffer_.size(); }

    // Lays the patches over the buffered range from flushed_ to end, hands it to the sink and
    // empties the buffer.
    void flush() {
        std::uint64_t end = position();
        // Points into patches_, so nothing may be erased until the hits have been applied.
        std::vector<std::pair<std::uint64_t, const std::pair<const std::uint64_t, Patch>*>> hits;
        for (auto it = patches_.begin(); it != patches_.end() && it->first < end; ++it) {
            if (it->first + it->second.bytes.size() > flushed_) hits.push_back({it->second.sequence, &*it});
        }
        // Later patches win where they overlap.
        std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
            // false sorts before true, so plain patches come first and XORs last, each group in
            // call order. A byte patched to 0x40 and flipped with 0x01 ends as 0x41, whichever
            // call came first.
            return std::pair(a.second->second.exclusive_or, a.first) < std::pair(b.second->second.exclusive_or, b.first);
        });
        for (const auto& hit : hits) {
            std::uint64_t offset = hit.second->first;
            const Patch& patch = hit.second->second;
            // Clips the patch to the buffered range; a patch across a flush boundary is applied in
            // parts, one per flush.
            std::uint64_t from = std::max(offset, flushed_);
            std::uint64_t to = std::min(offset + patch.bytes.size(), end);
            for (std::uint64_t at = from; at < to; ++at) {
                char& b = buffer_[at - flushed_];
                const char p = patch.bytes[at - offset];
                b = patch.exclusive_or ? static_cast<char>(b ^ p) : p;
            }
        }
        for (auto it = patches_.begin(); it != patches_.end() && it->first < end;) {
            // A patch reaching past end stays for the next flush.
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

// Defined here, where Output is a complete type, as unique_ptr needs. It does not call finish(),
// so bytes still buffered are lost without that call.
SaveFileWriter::~SaveFileWriter() = default;

// The header records go out with the first entry, so patches and the cut set before apply.
void SaveFileWriter::start() {
    if (started_) return;
    started_ = true;
    char block[kPayloadLength] = {};
    for (std::uint64_t r = 0; r < format_.header_records; ++r) {
        std::memset(block, 0, sizeof block);
        if (format_.realistic && r == 0) put_be32(block + 8, static_cast<std::uint32_t>(file_records_));
        if (format_.save && r == 0) {
            const SaveHeader& save = *format_.save;
            put_be64(block, save.time);
            put_be32(block + 0x08, static_cast<std::uint32_t>(file_records_));
            put_be32(block + 0x3C, static_cast<std::uint32_t>(file_records_));
            const std::string model = to_ebcdic(save.model), type = to_ebcdic(save.type);
            if (model.size() > 4 || type.size() > 4) throw std::invalid_argument("machine model and type are 4 characters");
            // 0x40 is the EBCDIC blank: a model or type shorter than 4 characters is padded with
            // it.
            std::memset(block + 0x10, 0x40, 8);
            std::memcpy(block + 0x10, model.data(), model.size());
            std::memcpy(block + 0x14, type.data(), type.size());
            block[0x32] = static_cast<char>(save.target);
        }
        put(block, sizeof block);
    }
}

void SaveFileWriter::patch(std::uint64_t offset, std::string_view bytes) { out_->patch(offset, bytes); }

void SaveFileWriter::flip(std::uint64_t offset, std::uint8_t mask) {
    out_->patch(offset, std::string(1, static_cast<char>(mask)), true);
}

void SaveFileWriter::truncate(std::uint64_t size) { out_->truncate(size); }

// Judges the current payload as it will stand with the entries' raw bytes laid over it, since
// those reach the file only as patches in Output. Bytes given to patch() or flip() do not count.
bool SaveFileWriter::payload_is_zero() {
    const std::uint64_t begin = record_number_ * kRecordLength, end = begin + kPayloadLength;
    // Records only move forward, so raw bytes ending before this one are never needed again.
    std::erase_if(raws_, [&](const auto& raw) { return raw.first + raw.second.size() <= begin; });
    char payload[kPayloadLength];
    std::memcpy(payload, record_, kPayloadLength);
    for (const auto& [offset, bytes] : raws_) {
        for (std::uint64_t at = std::max(offset, begin); at < std::min(offset + bytes.size(), end); ++at) {
            payload[at - begin] = bytes[at - offset];
        }
    }
    return std::all_of(payload, payload + kPayloadLength, [](char c) { return c == 0; });
}

void SaveFileWriter::complete_record() {
    // record_ is reused, so the previous record's trailer must be cleared.
    std::memset(record_ + kPayloadLength, 0, kTrailerLength);
    if (format_.realistic) put_be32(record_ + kPayloadLength, static_cast<std::uint32_t>(record_number_ + 1));
    if (format_.save && payload_is_zero()) {
        // The check data of an all-zero record: the save time, then the record number x 2000h.
        put_be64(record_ + kPayloadLength + 4, format_.save->time);
        // The third record gets 0x6000. The product is cut to 32 bits and wraps to 0 at record
        // 524288.
        put_be32(record_ + kPayloadLength + 12, static_cast<std::uint32_t>((record_number_ + 1) * 0x2000));
    }
    out_->write(record_, kRecordLength);
    ++record_number_;
    used_ = 0;
}

template <typename Fill>
void SaveFileWriter::put_each(std::uint64_t size, Fill fill) {
    // A full record goes out at once, so used_ is below kPayloadLength here and each round makes
    // progress. With used_ at 500, 600 bytes arrive as pieces of 12, 512 and 76.
    while (size > 0) {
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(size, kPayloadLength - used_));
        fill(record_ + used_, k);
        used_ += k;
        size -= k;
        if (used_ == kPayloadLength) complete_record();
    }
}

void SaveFileWriter::put(const char* data, std::size_t size) {
    put_each(size, [&data](char* at, std::size_t k) {
        std::memcpy(at, data, k);
        data += k;
    });
}

void SaveFileWriter::pad_to_block() {
    // On a record boundary nothing is added, so no empty record appears.
    if (used_ != 0) put_each(kPayloadLength - used_, [](char* at, std::size_t k) { std::memset(at, 0, k); });
}

// Turns the entry's raw bytes into patches at file offsets. Records and positions count from 1.
void SaveFileWriter::add_raw(const Entry& entry, std::uint64_t start, bool aligned) {
    for (const Entry::Raw& raw : entry.raws_) {
        if (aligned) {
            // An aligned entry addresses whole records, trailers included: with start 5120, record
            // 2 position 513 gives offset 11 x 528 + 512 = 6320, the first trailer byte.
            std::uint64_t record = start / kPayloadLength + raw.record - 1;
            raw_piece(record * kRecordLength + raw.position - 1, raw.bytes);
            continue;
        }
        if (raw.position + raw.bytes.size() - 1 > kPayloadLength) {
            throw std::invalid_argument("raw bytes of an entry inside a record must lie within positions 1-512");
        }
        // Payload positions, mapped around the trailers they straddle.
        std::uint64_t at = start + (raw.record - 1) * kPayloadLength + raw.position - 1;
        std::string_view rest = raw.bytes;
        while (!rest.empty()) {
            // Eight bytes at payload position 1019 split 5 and 3: the first go to offset 1035, the
            // rest to 1056, past the trailer between.
            std::uint64_t within = at % kPayloadLength;
            std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), kPayloadLength - within));
            raw_piece(at / kPayloadLength * kRecordLength + within, rest.substr(0, k));
            rest.remove_prefix(k);
            at += k;
        }
    }
}

void SaveFileWriter::raw_piece(std::uint64_t offset, std::string_view bytes) {
    out_->patch(offset, bytes);
    // The copy is kept only for payload_is_zero(), which runs only with a save header.
    if (format_.save) raws_.emplace_back(offset, std::string(bytes));
}

void SaveFileWriter::add(const Entry& entry) {
    if (finished_) throw std::logic_error("entry added after the end of the save file");
    start();
    // Only an entry after a packed compressed one may start inside a record.
    if (!after_packed_) pad_to_block();
    const bool aligned = used_ == 0;
    const std::uint64_t start = record_number_ * kPayloadLength + used_;
    // The multiplier is odd, so each entry of a file starts from a different state, and the same
    // seed and order repeat the same filler.
    std::uint64_t state = format_.seed ^ (++ordinal_ * 0xD1B54A32D192ED03ull);

    const std::uint64_t emitted = entry.emitted_records();
    entry.check();
    // The skip below covers whole records, so it must begin on a record boundary.
    if (entry.sparse_ && !aligned) throw std::invalid_argument("a sparse entry must start on a record");
    // Must come before the entry's own bytes, which may be flushed as soon as they are put.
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
    const std::optional<SaveHeader>& save = format_.save;
    // The entry's own value wins over the save header's; with neither, the byte stays zero.
    if (entry.saved_ || save) block[0x52] = static_cast<char>(entry.saved_.value_or(save ? save->target : 0));
    if (entry.sublevel_) block[0x53] = static_cast<char>(*entry.sublevel_);
    if (entry.target_ || save) block[0x54] = static_cast<char>(entry.target_.value_or(save ? save->target : 0));
    if (entry.time_ || save) put_be64(block + 0xC0, entry.time_.value_or(save ? save->time : 0));
    put(block, sizeof block);

    if (entry.compressed_) {
        if (entry.data_) {
            put(entry.data_->data(), entry.data_->size());
        } else {
            // Each piece starts on a fresh 8-byte random step, so the filler also depends on where
            // the entry falls within a record.
            put_each(*entry.compressed_, [&state](char* at, std::size_t k) { fill_random(at, k, state); });
        }
        // The last record is left partly filled; the next add() continues in it if this entry is
        // packed, or pads it.
        after_packed_ = entry.packed_;
        return;
    }
    after_packed_ = false;

    const std::string_view data = entry.data_ ? std::string_view(*entry.data_) : std::string_view();
    for (std::uint64_t record = 2; record <= emitted; ++record) {
        if (entry.sparse_ && record == 10) {
            // Records 2 to 9 are written and the rest skipped, trailers included: of 100 records,
            // 91 are skipped. Raw bytes placed there still appear, as Output::skip() writes around
            // patches.
            out_->skip((emitted - 9) * kRecordLength);
            record_number_ += emitted - 9;
            break;
        }
        std::uint64_t from = (record - 2) * kPayloadLength;
        // 700 bytes of data give record 2 its 512 bytes and record 3 the other 188, followed by
        // 324 bytes of filler.
        std::size_t given = from < data.size()
                                ? static_cast<std::size_t>(std::min<std::uint64_t>(data.size() - from, kPayloadLength))
                                : 0;
        if (given > 0) std::memcpy(block, data.data() + from, given);
        if (entry.fill_ == Fill::pattern) {
            fill_random(block + given, kPayloadLength - given, state);
        } else {
            std::memset(block + given, 0, kPayloadLength - given);
        }
        // Laid over data and filler alike, so it must follow both.
        if (record == 9 && entry.descriptor_) std::memcpy(block + 258, entry.descriptor_->data(), kDescriptorLength);
        put(block, sizeof block);
    }
}

void SaveFileWriter::append(std::string_view bytes) {
    start();
    pad_to_block();
    after_packed_ = false;
    // These bytes bypass the records: they get no trailer and record_number_ does not count them.
    // Raw offsets derive from that number, so entries belong before this call.
    out_->write(bytes.data(), bytes.size());
}

void SaveFileWriter::finish() {
    if (finished_) return;
    // A file without entries still gets its header records.
    start();
    pad_to_block();
    out_->finish();
    finished_ = true;
}

RecordCounter::RecordCounter(const Format& format) : payload_(format.header_records * kPayloadLength) {}

void RecordCounter::add(const Entry& entry) {
    // Mirrors pad_to_block() in the writer and must change with it: 700 payload bytes become 1024
    // before the next entry, unless the last one was packed.
    if (!after_packed_) payload_ = blocks_for(payload_) * kPayloadLength;
    payload_ += entry.payload_size();
    after_packed_ = entry.is_compressed() && entry.is_packed();
}

std::uint64_t RecordCounter::records() const { return blocks_for(payload_); }

}  // namespace veld::savgen
