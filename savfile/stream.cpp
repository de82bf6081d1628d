// The record layer with its trailer checks, and the cursor, part and decoded-body views.
#include "savfile/stream_private.h"

#include <algorithm>
#include <cstring>

#include "savfile/bytes_private.h"

namespace veld::savfile {

namespace {

// The buffer holds a whole number of records, so no record straddles two fills and each can be
// checked in place.
constexpr std::size_t kRecordsPerRead = 128;

bool all_zero(const std::uint8_t* p, std::size_t n) {
    // The library's memcmp compares a whole vector at a time; half the records of many a save
    // are zero and are read to their end, so this is the check's hottest loop.
    static constexpr std::uint8_t kZeros[kBlock] = {};
    // The limit on n keeps memcmp inside kZeros; a longer range is answered as not zero.
    return n <= kBlock && std::memcmp(p, kZeros, n) == 0;
}

}  // namespace

void Findings::add(Kind kind, Problem::At at, std::uint64_t number, std::string message) {
    // The count goes up before the comparison and also for findings that are dropped, so close()
    // can work out how many were left out.
    if (++out_.problem_counts[static_cast<std::size_t>(kind)] <= kProblemsKept)
        out_.problems.push_back(Problem{kind, at, number, std::move(message), 0});
}

void Findings::not_understood(Kind kind, Problem::At at, std::uint64_t number, std::string message) {
    if (++not_understood_ <= kProblemsKept) out_.not_understood.push_back(Problem{kind, at, number, std::move(message), 0});
}

void Findings::note(Problem::At at, std::uint64_t number, std::string message) {
    if (++notes_ <= kProblemsKept) out_.notes.push_back(Problem{Kind::other, at, number, std::move(message), 0});
}

// Call it once, after the last finding: each call appends its lines again. With a limit of L and L
// + 3 findings of a kind, the line says "3 more". The lines are pushed directly, because add()
// would drop them at the limit and change the counts.
void Findings::close() {
    // Indexed by the numeric value of Kind, so the order here must follow that enum.
    static constexpr const char* kWhat[kProblemKinds] = {"records with a wrong record number",
                                                         "all-zero records with wrong check data",
                                                         "entries with problems", "other problems"};
    for (std::size_t k = 0; k < kProblemKinds; ++k) {
        const std::uint64_t count = out_.problem_counts[k];
        if (count <= kProblemsKept) continue;
        const std::uint64_t more = count - kProblemsKept;
        out_.problems.push_back(Problem{static_cast<Kind>(k), Problem::At::file, 0,
                                        std::to_string(more) + " more " + kWhat[k], more});
    }
    if (not_understood_ > kProblemsKept) {
        const std::uint64_t more = not_understood_ - kProblemsKept;
        out_.not_understood.push_back(
            Problem{Kind::other, Problem::At::file, 0, std::to_string(more) + " more structures not understood", more});
    }
    if (notes_ > kProblemsKept) {
        const std::uint64_t more = notes_ - kProblemsKept;
        out_.notes.push_back(Problem{Kind::other, Problem::At::file, 0, std::to_string(more) + " more notes", more});
    }
}

// The bytes are counted even when they are refused. With 1000 bytes read, a ratio of 50 and a
// floor of 20000, the run may decode 50000 bytes; with 100 bytes read, the floor applies. The
// bytes read are seen through a reference, so the allowance grows as the file is read.
bool DecodeBudget::spend(std::uint64_t bytes) {
    spent_ += bytes;
    // The product saturates: a ratio raised to any number never wraps round to a small budget.
    const std::uint64_t allowed = ratio_ != 0 && bytes_read_ > UINT64_MAX / ratio_ ? UINT64_MAX : bytes_read_ * ratio_;
    if (spent_ > std::max(allowed, floor_)) over_ = true;
    return !over_;
}

// Fallback for streams without a cheaper way: it reads and discards. Skipping in a Decoded
// therefore still decodes, and still spends budget.
std::uint64_t Stream::skip(std::uint64_t count) {
    std::uint8_t scratch[4096];
    std::uint64_t done = 0;
    while (done < count) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, count - done));
        std::size_t got = read({scratch, want});
        done += got;
        if (got < want) break;
    }
    return done;
}

RecordStream::RecordStream(ByteSource& source, Findings& findings, bool check_zero_records)
    : source_(source), findings_(findings), check_zero_records_(check_zero_records),
      buffer_(kRecordsPerRead * kRecordLength) {}

// Replaces the buffer, so whatever payload was left in it is given up. It returns true for the
// last whole records even when the end was met while reading them; the call after that returns
// false.
bool RecordStream::fill() {
    record_ = 0;
    offset_ = 0;
    filled_ = 0;
    if (ended_) return false;
    std::size_t got = 0;
    // Sources may give short reads, so it asks again until the buffer is full. A partial record
    // can then occur only at the end of the input.
    while (got < buffer_.size()) {
        ReadResult r = source_.read(std::span<std::uint8_t>(buffer_).subspan(got));
        if (r.error) {
            read_error_ = std::move(r.error);
            ended_ = true;
            break;
        }
        // A count larger than the room offered is treated as the end, and none of it is added to
        // got, so later offsets stay inside the buffer.
        if (r.count == 0 || r.count > buffer_.size() - got) {
            ended_ = true;
            break;
        }
        got += r.count;
    }
    bytes_ += got;
    filled_ = got - got % kRecordLength;
    if (ended_) leftover_ = got % kRecordLength;
    // Checking here, before any payload is handed out, means skipped records are checked too, each
    // once and in file order.
    for (std::size_t at = 0; at < filled_; at += kRecordLength) check_record(buffer_.data() + at);
    return filled_ > 0;
}

void RecordStream::check_record(const std::uint8_t* record) {
    const std::uint64_t number = ++records_;
    const std::uint8_t* trailer = record + kBlock;
    const std::uint32_t given = be32(trailer);
    if (given != static_cast<std::uint32_t>(number))
        findings_.add(Findings::Kind::record_number, Problem::At::record, number,
                      "the trailer gives record number " + std::to_string(given));
    if (!check_zero_records_) return;
    // Must come before the zero test returns: later all-zero records are compared with this copy
    // of the first record's first 8 bytes.
    if (number == 1) std::memcpy(timestamp_, record, 8);
    if (!all_zero(record, kBlock)) return;
    std::uint8_t expected[12];
    std::memcpy(expected, timestamp_, 8);
    // Record 3 gives 6000h, stored big-endian as 00 00 60 00; record 80000h wraps round to 0.
    const std::uint32_t product = static_cast<std::uint32_t>(number * 0x2000);
    for (int i = 0; i < 4; ++i) expected[8 + i] = static_cast<std::uint8_t>(product >> (24 - 8 * i));
    if (std::memcmp(trailer + 4, expected, 12) != 0)
        findings_.add(Findings::Kind::check_data, Problem::At::record, number,
                      "the check data of this all-zero record is not block 0's timestamp and record number x 2000h");
}

std::size_t RecordStream::read(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (record_ * kRecordLength >= filled_ && !fill()) break;
        // Each copy stops at the end of a record's payload. The next one starts from the following
        // record's offset, which steps over the trailer.
        const std::size_t n = std::min(kBlock - offset_, out.size() - done);
        std::memcpy(out.data() + done, buffer_.data() + record_ * kRecordLength + offset_, n);
        done += n;
        offset_ += n;
        if (offset_ == kBlock) {
            ++record_;
            offset_ = 0;
        }
    }
    return done;
}

std::uint64_t RecordStream::skip(std::uint64_t count) {
    std::uint64_t done = 0;
    while (done < count) {
        if (record_ * kRecordLength >= filled_ && !fill()) break;
        const std::uint64_t n = std::min<std::uint64_t>(kBlock - offset_, count - done);
        done += n;
        offset_ += static_cast<std::size_t>(n);
        if (offset_ == kBlock) {
            ++record_;
            offset_ = 0;
        }
    }
    return done;
}

// Records still in the buffer were checked when it was filled, so dropping them loses no finding.
void RecordStream::finish() {
    while (fill()) {
    }
}

// Does not move position(). The view points into the buffer and lasts until a later call moves or
// refills it. Requests above kCapacity are cut to it.
std::span<const std::uint8_t> Cursor::peek(std::size_t count) {
    count = std::min(count, kCapacity);
    if (end_ - begin_ < count) {
        // Moves the unread bytes to the front, so that there is room for count bytes behind
        // begin_.
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        while (end_ < count) {
            std::size_t got = in_.read(std::span<std::uint8_t>(buffer_).subspan(end_));
            end_ += got;
            if (got == 0) break;
        }
    }
    return std::span<const std::uint8_t>(buffer_).subspan(begin_, std::min(count, end_ - begin_));
}

// May give less than asked before the end: with 10 bytes buffered, take(100) returns those 10 and
// the next call refills.
std::span<const std::uint8_t> Cursor::take(std::size_t most) {
    if (begin_ == end_) {
        begin_ = 0;
        end_ = in_.read(buffer_);
    }
    const std::size_t n = std::min(most, end_ - begin_);
    std::span<const std::uint8_t> view = std::span<const std::uint8_t>(buffer_).subspan(begin_, n);
    begin_ += n;
    position_ += n;
    return view;
}

std::size_t Cursor::read(std::span<std::uint8_t> out) {
    const std::size_t buffered = std::min(out.size(), end_ - begin_);
    if (buffered > 0) std::memcpy(out.data(), buffer_.data() + begin_, buffered);
    begin_ += buffered;
    std::size_t done = buffered;
    // Reached only once the buffer is used up, so reading straight into the caller's memory keeps
    // the bytes in order.
    if (done < out.size()) done += in_.read(out.subspan(done));
    position_ += done;
    return done;
}

std::uint64_t Cursor::skip(std::uint64_t count) {
    const std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - begin_));
    begin_ += buffered;
    std::uint64_t done = buffered;
    if (done < count) done += in_.skip(count - done);
    position_ += done;
    return done;
}

std::size_t Part::read(std::span<std::uint8_t> out) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    if (covered_ > 0) return 0;
    if (hold_ > 0 && want > 0) {
        // Look far enough ahead to see whether the stream ends within this piece and the bytes
        // held back after it. A part that ends in the held-back bytes is covered by them; one
        // that ends past the stream is cut, and the skip over its rest says so.
        want = std::min(want, Cursor::kCapacity - hold_);
        const std::size_t ahead = in_.peek(want + hold_).size();
        if (ahead < want + hold_) {
            // With 16 bytes held back, 100 left in the stream and 90 in the part, 84 are usable
            // and 6 are covered. This read gives at most the 84, and the next returns 0 at the
            // top.
            const std::size_t usable = ahead > hold_ ? ahead - hold_ : 0;
            if (left_ > usable && left_ <= ahead) covered_ = left_ - usable;
            want = std::min(want, usable);
        }
    }
    const std::size_t got = in_.read(out.first(want));
    left_ -= got;
    if (got < want) cut_ = true;
    return got;
}

// Ignores the hold, so the cursor can be brought to the end of the part even through covered
// bytes.
std::uint64_t Part::skip(std::uint64_t count) {
    const std::uint64_t want = std::min(count, left_);
    const std::uint64_t got = in_.skip(want);
    left_ -= got;
    if (got < want) cut_ = true;
    return got;
}

Decoded::Decoded(Part& body, std::uint64_t expected, DecodeBudget& budget)
    : body_(body), budget_(budget), decoder_(*this, expected) {}

// over_budget_ belongs to this body, so it stays stopped even after the shared budget is resumed
// for another entry.
void Decoded::write(std::span<const std::uint8_t> bytes) {
    if (over_budget_ || !budget_.spend(bytes.size())) {
        over_budget_ = true;
        return;
    }
    if (!dropping_) out_.insert(out_.end(), bytes.begin(), bytes.end());
}

bool Decoded::step() {
    if (done_) return false;
    if (over_budget_ || budget_.over()) {
        over_budget_ = true;
        ok_ = false;
        done_ = true;
        return false;
    }
    // Small pieces keep what one piece decodes to (and so the buffer) small.
    std::uint8_t piece[kBlock];
    const std::size_t got = body_.read(piece);
    if (got == 0) {
        done_ = true;
        // The held bytes are tried before decoder_.finish(), and only if nothing failed earlier.
        // If they complete the body, the decoder itself is not asked to finish.
        whole_ = body_.covered() > 0 && ok_ && whole_with_held();
        ok_ = whole_ || (decoder_.finish() && ok_);
        return false;
    }
    if (!decoder_.feed({piece, got})) {
        ok_ = false;
        done_ = true;
        // Passes over the rest of the body, so the cursor stands behind it although decoding
        // failed.
        body_.skip(body_.left());
        return false;
    }
    return true;
}

bool Decoded::whole_with_held() {
    struct Gathered final : BodySink {
        std::vector<std::uint8_t> bytes;
        void write(std::span<const std::uint8_t> b) override { bytes.insert(bytes.end(), b.begin(), b.end()); }
    } gathered;
    // Works on a fork with its own sink: if the held bytes do not complete the body, decoder_ and
    // out_ are untouched.
    std::unique_ptr<BodyDecoder> copy = decoder_.fork(gathered);
    if (!copy->feed(body_.held()) || !copy->finish()) return false;
    write(gathered.bytes);
    return true;
}

std::size_t Decoded::read(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (out_begin_ == out_.size()) {
            out_.clear();
            out_begin_ = 0;
            // A step that returns false may still have produced bytes, from the held-back end for
            // example, so reading stops only when out_ is empty too.
            if (!step() && out_.empty()) break;
            continue;
        }
        const std::size_t n = std::min(out.size() - done, out_.size() - out_begin_);
        std::memcpy(out.data() + done, out_.data() + out_begin_, n);
        out_begin_ += n;
        done += n;
    }
    return done;
}

// Discards decoded bytes not yet read, so take what is needed with read() first. The remaining
// pieces still count against the budget.
bool Decoded::finish() {
    dropping_ = true;
    out_.clear();
    out_begin_ = 0;
    while (step()) {
    }
    return ok_;
}

}  // namespace veld::savfile
