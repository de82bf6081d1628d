// The payload stream of a save file and the views the reader takes of it: the record layer
// with its trailer checks, a cursor with look-ahead, a length-limited part, a decoded body;
// and the findings of one read.
//
// Internal to savfile/. Contract, stated once:
// - A Stream gives bytes front to back; read() returns fewer than asked only at its end.
// - RecordStream reads a ByteSource in blocks of 128 records and checks each record's trailer
//   as it passes: the record number (1..N in order) and, for a record whose payload is all
//   zero, the check data (block 0's timestamp, then record number x 2000h modulo 2^32).
//   A short last record is not payload; it is reported by finish().
// - Memory is the fixed buffers of these classes, whatever the size of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "savfile/decompress.h"
#include "savfile/savfile.h"

namespace veld::savfile {

// The findings of one read into a save's `problems`, each kind kept up to kProblemsKept times
// so that a file damaged everywhere does not make the list grow with its size; every finding
// is counted in `problem_counts`, and close() adds the line that counts the rest of a kind.
class Findings {
public:
    using Kind = Problem::Kind;
    explicit Findings(SaveFile& out) : out_(out) {}
    void add(Kind kind, Problem::At at, std::uint64_t number, std::string message);
    void close();  // the lines for the findings over the limits

private:
    SaveFile& out_;
};

class Stream {
public:
    virtual std::size_t read(std::span<std::uint8_t> out) = 0;
    virtual std::uint64_t skip(std::uint64_t count);  // bytes skipped; fewer only at the end

protected:
    ~Stream() = default;
};

class RecordStream final : public Stream {
public:
    RecordStream(ByteSource& source, Findings& findings, bool check_zero_records);
    std::size_t read(std::span<std::uint8_t> out) override;
    std::uint64_t skip(std::uint64_t count) override;
    // Reads and checks the rest of the file, then reports a short last record.
    void finish();

    std::uint64_t bytes() const { return bytes_; }
    std::uint64_t records() const { return records_; }
    const std::optional<ReadError>& read_error() const { return read_error_; }

private:
    bool fill();  // the next records into the buffer; false at the end
    void check_record(const std::uint8_t* record);

    ByteSource& source_;
    Findings& findings_;
    bool check_zero_records_;
    std::vector<std::uint8_t> buffer_;
    std::size_t filled_ = 0;    // whole records in the buffer, in bytes
    std::size_t record_ = 0;    // the record being read, from the buffer's start
    std::size_t offset_ = 0;    // payload bytes of it already given
    std::size_t leftover_ = 0;  // bytes of a short last record
    std::uint64_t bytes_ = 0;
    std::uint64_t records_ = 0;
    std::uint8_t timestamp_[8] = {};
    bool ended_ = false;
    std::optional<ReadError> read_error_;
};

// Look-ahead over a stream: peek() up to kCapacity bytes, take() views of what is buffered.
class Cursor {
public:
    static constexpr std::size_t kCapacity = 64 * 1024;
    explicit Cursor(Stream& in) : in_(in), buffer_(kCapacity) {}

    std::span<const std::uint8_t> peek(std::size_t count);  // fewer only at the end
    std::span<const std::uint8_t> take(std::size_t most);   // empty only at the end
    std::size_t read(std::span<std::uint8_t> out);
    std::uint64_t skip(std::uint64_t count);
    std::uint64_t position() const { return position_; }

private:
    Stream& in_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t position_ = 0;
};

// The next `length` bytes of a cursor.
class Part final : public Stream {
public:
    Part(Cursor& in, std::uint64_t length) : in_(in), left_(length) {}
    std::size_t read(std::span<std::uint8_t> out) override;
    std::uint64_t skip(std::uint64_t count) override;
    std::uint64_t left() const { return left_; }
    bool cut() const { return cut_; }  // the cursor ended first

private:
    Cursor& in_;
    std::uint64_t left_;
    bool cut_ = false;
};

// A compressed body decoded as it is read, in pieces of the decoder's making.
class Decoded final : public Stream, private BodySink {
public:
    Decoded(Part& body, std::uint64_t expected);
    std::size_t read(std::span<std::uint8_t> out) override;
    // Decodes what is left; true when the body gave exactly the expected bytes.
    bool finish();
    const BodyDecoder& decoder() const { return decoder_; }

private:
    void write(std::span<const std::uint8_t> bytes) override;
    bool step();  // feeds the next piece; false at the end

    Part& body_;
    BodyDecoder decoder_;
    std::vector<std::uint8_t> out_;
    std::size_t out_begin_ = 0;
    bool done_ = false;
    bool ok_ = true;
    bool dropping_ = false;  // finish(): what is decoded is counted, not kept
};

}  // namespace veld::savfile
