// The payload stream of a save file and the views the reader takes of it: the record layer
// with its trailer checks, a cursor with look-ahead, a length-limited part, a decoded body;
// the findings of one read and the budget of what a run may decode.
//
// Internal to savfile/. Contract, stated once:
// - A Stream gives bytes front to back; read() returns fewer than asked only at its end.
// - RecordStream reads a ByteSource in blocks of 128 records and checks each record's trailer
//   as it passes: the record number (1..N in order) and, for a record whose payload is all
//   zero, the check data (block 0's timestamp, then record number x 2000h modulo 2^32).
//   A short last record is not payload; it is reported by finish().
// - A Part may hold back the last bytes of its cursor's stream: the save's closing check value
//   (the last 16 bytes of a save file's stream) is never entry data, so a body that reaches
//   into it gives only what lies before it, and covered() says how many of its bytes lie
//   under it.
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
// Structures not understood and notes are kept the same way, up to kProblemsKept of each.
class Findings {
public:
    using Kind = Problem::Kind;
    explicit Findings(SaveFile& out) : out_(out) {}
    // Damage.
    void add(Kind kind, Problem::At at, std::uint64_t number, std::string message);
    // A structure this version does not read, or a limit that stopped the reading.
    void not_understood(Kind kind, Problem::At at, std::uint64_t number, std::string message);
    // A fact of a sound file that a reader should know.
    void note(Problem::At at, std::uint64_t number, std::string message);
    void close();  // the lines for the findings over the limits

private:
    SaveFile& out_;
    std::uint64_t not_understood_ = 0;
    std::uint64_t notes_ = 0;
};

// What a run may decode, over every level of saved save files: `ratio` times the bytes read
// from the file so far, and at least `floor`, so that a small file of nested compressed saves
// cannot make the work grow without limit. Once over, every decoder of the run stops until
// resume() (the next entry of the file itself).
class DecodeBudget {
public:
    DecodeBudget(const std::uint64_t& bytes_read, std::uint64_t ratio, std::uint64_t floor)
        : bytes_read_(bytes_read), ratio_(ratio), floor_(floor) {}
    // Takes `bytes` more decoded bytes; false (and over from then on) when they pass the budget.
    bool spend(std::uint64_t bytes);
    bool over() const { return over_; }
    void resume() { over_ = false; }
    std::uint64_t ratio() const { return ratio_; }
    std::uint64_t spent() const { return spent_; }

private:
    const std::uint64_t& bytes_read_;
    std::uint64_t ratio_;
    std::uint64_t floor_;
    std::uint64_t spent_ = 0;
    bool over_ = false;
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
    const std::uint64_t& bytes_read() const { return bytes_; }  // as it grows, for the decode budget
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

// The next `length` bytes of a cursor; read() gives none of the last `hold` bytes of the
// cursor's stream (skip() passes over them).
class Part final : public Stream {
public:
    Part(Cursor& in, std::uint64_t length, std::size_t hold = 0) : in_(in), left_(length), hold_(hold) {}
    std::size_t read(std::span<std::uint8_t> out) override;
    std::uint64_t skip(std::uint64_t count) override;
    std::uint64_t left() const { return left_; }
    bool cut() const { return cut_; }  // the cursor ended first
    // Bytes of the part that lie in the held-back end of the stream, once read() met them.
    std::uint64_t covered() const { return covered_; }
    // Those bytes, as they stand (still in the cursor's look-ahead).
    std::span<const std::uint8_t> held() { return covered_ > 0 ? in_.peek(static_cast<std::size_t>(covered_)) : std::span<const std::uint8_t>{}; }

private:
    Cursor& in_;
    std::uint64_t left_;
    std::size_t hold_;
    std::uint64_t covered_ = 0;
    bool cut_ = false;
};

// A compressed body decoded as it is read, in pieces of the decoder's making, its bytes taken
// from the run's budget: once that is spent, the decoding stops (over_budget()). A body whose
// last bytes its part holds back (the save's closing check value) is decoded up to them; when
// it is not whole there, the decoder is tried on a copy with them as well: a body they
// complete exactly is whole (a file without the closing value), else what came before them is
// all it gives, and covered() says how many of its bytes lie under them.
class Decoded final : public Stream, private BodySink {
public:
    Decoded(Part& body, std::uint64_t expected, DecodeBudget& budget);
    std::size_t read(std::span<std::uint8_t> out) override;
    // Decodes what is left; true when the body gave exactly the expected bytes.
    bool finish();
    const BodyDecoder& decoder() const { return decoder_; }
    bool over_budget() const { return over_budget_; }
    std::uint64_t covered() const { return whole_ ? 0 : body_.covered(); }

private:
    void write(std::span<const std::uint8_t> bytes) override;
    bool step();  // feeds the next piece; false at the end
    bool whole_with_held();  // whether the held-back bytes complete the body (then handed on)

    Part& body_;
    DecodeBudget& budget_;
    bool over_budget_ = false;
    bool whole_ = false;
    BodyDecoder decoder_;
    std::vector<std::uint8_t> out_;
    std::size_t out_begin_ = 0;
    bool done_ = false;
    bool ok_ = true;
    bool dropping_ = false;  // finish(): what is decoded is counted, not kept
};

}  // namespace veld::savfile
