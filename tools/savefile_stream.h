// Internals of the save-file generator: the record stream that places entries, and byte helpers.
//
// Not part of the generator's interface (tools/savefile_builder.h). The stream holds one entry
// at a time and writes through a buffered output that lays patches over the bytes and cuts them
// at the truncation size, so files of any size are written in bounded memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/savefile_builder.h"

namespace veld::savgen {

inline void put_be16(char* at, std::uint16_t value) {
    at[0] = static_cast<char>(value >> 8);
    at[1] = static_cast<char>(value);
}

inline void put_be32(char* at, std::uint32_t value) {
    put_be16(at, static_cast<std::uint16_t>(value >> 16));
    put_be16(at + 2, static_cast<std::uint16_t>(value));
}

inline void put_be64(char* at, std::uint64_t value) {
    put_be32(at, static_cast<std::uint32_t>(value >> 32));
    put_be32(at + 4, static_cast<std::uint32_t>(value));
}

inline std::uint64_t blocks_for(std::uint64_t bytes) { return (bytes + kPayloadLength - 1) / kPayloadLength; }

// The pseudo-random filler: splitmix64, eight bytes a step in host order.
inline std::uint64_t next_random(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

inline void fill_random(char* at, std::size_t size, std::uint64_t& state) {
    while (size > 0) {
        std::uint64_t r = next_random(state);
        std::size_t k = std::min<std::size_t>(size, 8);
        std::memcpy(at, &r, k);
        at += k;
        size -= k;
    }
}

// `size` zero bytes handed to `write(data, n)` in pieces of a fixed buffer.
template <typename Write>
void write_zeros(std::uint64_t size, Write write) {
    static constexpr char zeros[4096] = {};
    while (size > 0) {
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof zeros));
        write(zeros, k);
        size -= k;
    }
}

// Writes a save file entry by entry, holding one entry at a time. Record 1 bytes 9-12
// (realistic) need the file's record count up front: measure it with a RecordCounter over the
// same entries.
class SaveFileWriter {
public:
    SaveFileWriter(Sink& sink, const Format& format, std::uint64_t file_records = 0);
    ~SaveFileWriter();
    SaveFileWriter(const SaveFileWriter&) = delete;
    SaveFileWriter& operator=(const SaveFileWriter&) = delete;

    // Bytes at an absolute file offset, over whatever is written there.
    void patch(std::uint64_t offset, std::string_view bytes);
    // The byte at an absolute file offset XORed with the mask, after every patch.
    void flip(std::uint64_t offset, std::uint8_t mask);
    // Cut the file at this size (no effect when it is longer than the file).
    void truncate(std::uint64_t size);
    void add(const Entry& entry);
    // Raw bytes after the last record (the last record is completed first).
    void append(std::string_view bytes);
    void finish();

    std::uint64_t records_written() const { return record_number_; }

private:
    class Output;
    void start();
    // `size` payload bytes, each record's share made by fill(at, n); full records go out.
    template <typename Fill>
    void put_each(std::uint64_t size, Fill fill);
    void put(const char* data, std::size_t size);
    void complete_record();
    void pad_to_block();
    void add_raw(const Entry& entry, std::uint64_t start, bool aligned);
    void raw_piece(std::uint64_t offset, std::string_view bytes);
    bool payload_is_zero();

    Format format_;
    std::uint64_t file_records_;
    std::unique_ptr<Output> out_;
    char record_[kRecordLength] = {};
    std::size_t used_ = 0;  // payload bytes in record_
    std::uint64_t record_number_ = 0;
    bool after_packed_ = false;
    std::uint64_t ordinal_ = 0;
    // The entries' raw bytes not yet behind the current record: they count for the trailer's
    // all-zero rule.
    std::vector<std::pair<std::uint64_t, std::string>> raws_;
    bool started_ = false;
    bool finished_ = false;
};

// Places entries as the writer does, without writing: the file's record count.
class RecordCounter {
public:
    explicit RecordCounter(const Format& format);
    void add(const Entry& entry);
    std::uint64_t records() const;

private:
    std::uint64_t payload_;
    bool after_packed_ = false;
};

}  // namespace veld::savgen
