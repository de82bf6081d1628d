// The member-data decoder over a streamed entry, source records and their text's CCSID.
#include "savfile/savfile.h"

#include <algorithm>
#include <cstring>

#include "savfile/bytes_private.h"

namespace veld::savfile {

namespace {

// Decodes a member's data arriving in pieces of any size, passes the records in use to a sink, and
// splits source records into sequence, date and text. feed() moves through the head, the gap
// before the record area, the area's header and the slots; position_ and the partly filled buffers
// carry over between calls, so a piece may end anywhere. finish() belongs after the last piece,
// since only it can tell that the data stopped too early. decode_member() runs this sequence over
// an entry's body.
constexpr std::uint8_t kInUse = 0x80;
constexpr std::uint8_t kDeleted = 0xC0;
constexpr std::uint8_t kNeverUsed = 0x00;
constexpr std::size_t kSourceTextAt = 12;

}  // namespace

MemberDecoder::MemberDecoder(RecordSink& sink) : sink_(sink) {}

std::optional<std::uint64_t> MemberDecoder::slots_in_use() const {
    // The counts are known once the head is read. A failure with area_at_ still 0 happened before
    // that point or on the head itself; a later failure leaves them valid.
    if (state_ == State::head || (state_ == State::failed && area_at_ == 0)) return std::nullopt;
    return slots_;
}

std::optional<std::uint64_t> MemberDecoder::deleted_given() const {
    if (!slots_in_use()) return std::nullopt;
    return deleted_given_;
}

std::optional<std::uint16_t> MemberDecoder::record_length() const {
    if (slot_length_ == 0) return std::nullopt;
    // A slot is one status byte and then the record, so a slot length of 93 means records of 92
    // bytes.
    return static_cast<std::uint16_t>(slot_length_ - 1);
}

// Returns false so that feed() and finish() can fail in one statement. The failed state is final:
// later calls to either return false and the problem text stays.
bool MemberDecoder::fail(std::string why) {
    state_ = State::failed;
    problem_ = std::move(why);
    return false;
}

void MemberDecoder::slot(std::span<const std::uint8_t> bytes) {
    const std::uint64_t number = next_slot_++;
    // Slot 0 is not part of slots_: with slots_ at 3 the area is read through slots 0 to 3, and
    // the records are numbered from 1.
    if (number == 0) return;  // the default record
    switch (bytes[0]) {
        case kInUse:
            ++records_;
            // The sink gets a view into either the caller's piece or pending_, which is cleared
            // after the call, so the bytes must be used or copied before record() returns.
            sink_.record(number, bytes.subspan(1));
            break;
        case kDeleted: ++deleted_; break;
        case kNeverUsed: ++unused_; break;
        default:
            fail("slot " + std::to_string(number) + " has the status " + hex(bytes[0], 2) +
                 "h, which is neither in use, deleted nor never used");
            // Leaves before the check below, which on the last slot would turn the failure into
            // done.
            return;
    }
    if (number == slots_) state_ = State::done;
}

bool MemberDecoder::feed(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        switch (state_) {
            case State::failed: return false;
            case State::done:
                // Whatever follows the last slot is skipped but still counted in position_.
                position_ += bytes.size();
                return true;
            case State::head: {
                if (position_ < kHeadAt) {
                    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), kHeadAt - position_));
                    position_ += n;
                    bytes = bytes.subspan(n);
                    continue;
                }
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), kHeadEnd - position_));
                // The head may come in several pieces; position_ - kHeadAt is how much of it is
                // already stored.
                std::memcpy(head_ + (position_ - kHeadAt), bytes.data(), n);
                position_ += n;
                bytes = bytes.subspan(n);
                if (position_ < kHeadEnd) continue;
                const std::uint64_t h = be16(head_ + 2);
                slots_ = be64(head_ + 0x128);
                deleted_given_ = be64(head_ + 0x138);
                // Tested before area_at_ is set, so slots_in_use() gives nothing after this
                // failure.
                if (h == 0) return fail("the record area is given at block 0 of the member's data, over its counts");
                area_at_ = kHeadAt + h * kBlock;
                // With no slots the area is never read, so its header is not checked and no slot
                // length is taken from it.
                state_ = slots_ == 0 ? State::done : State::to_area;
                continue;
            }
            case State::to_area: {
                if (position_ < area_at_) {
                    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), area_at_ - position_));
                    position_ += n;
                    bytes = bytes.subspan(n);
                    continue;
                }
                state_ = State::area_header;
                continue;
            }
            case State::area_header: {
                const std::uint64_t into = position_ - area_at_;
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), sizeof area_ - into));
                std::memcpy(area_ + into, bytes.data(), n);
                position_ += n;
                bytes = bytes.subspan(n);
                if (position_ - area_at_ < sizeof area_) continue;
                if (be16(area_) != 0x0003)
                    return fail("the record area starts with " + hex(area_[0], 2) + hex(area_[1], 2) + "h, not 0003h");
                slot_length_ = be16(area_ + 0x1A);
                // The smallest slot is a status byte and one record byte. A length of 0 would also
                // keep the slot loop from ever consuming input.
                if (slot_length_ < 2) return fail("the record area gives a slot length of " + std::to_string(slot_length_));
                pending_.reserve(slot_length_);
                state_ = State::slots;
                continue;
            }
            case State::slots: {
                // Gathers a slot that is split between pieces. With slots of 100 bytes and pieces
                // of 250, the first piece gives two whole slots and leaves 50 bytes in pending_;
                // the next piece first supplies the missing 50, then two more whole slots.
                if (!pending_.empty() || bytes.size() < slot_length_) {
                    const std::size_t n = std::min(bytes.size(), slot_length_ - pending_.size());
                    pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
                    position_ += n;
                    bytes = bytes.subspan(n);
                    if (pending_.size() == slot_length_) {
                        slot(pending_);
                        pending_.clear();
                    }
                    continue;
                }
                // Whole slots straight from the piece.
                while (state_ == State::slots && bytes.size() >= slot_length_) {
                    // slot() can change state_ to done or failed, which ends this loop; the outer
                    // loop then deals with the bytes left over.
                    slot(bytes.first(slot_length_));
                    position_ += slot_length_;
                    bytes = bytes.subspan(slot_length_);
                }
                continue;
            }
        }
    }
    // Needed when the bad slot was the last thing in the piece: the loop ends without reaching the
    // failed case.
    return state_ != State::failed;
}

bool MemberDecoder::finish() {
    switch (state_) {
        case State::failed: return false;
        case State::done: return true;
        case State::head:
        case State::to_area:
        case State::area_header:
            return fail("the member's data ends at byte " + std::to_string(position_) + ", before its record area");
        case State::slots: {
            // next_slot_ also counts the default record, so after slots 0 to 4 it is 5 and 4 slots
            // are reported.
            const std::uint64_t whole = next_slot_ == 0 ? 0 : next_slot_ - 1;
            return fail("the member's data ends after " + std::to_string(whole) + " of its " + std::to_string(slots_) +
                        " slots in use");
        }
    }
    return false;
}

std::optional<SourceRecord> source_record(std::span<const std::uint8_t> record) {
    // Exactly 12 bytes is enough and gives an empty text. The parts are views into `record` and
    // last only as long as its bytes.
    if (record.size() < kSourceTextAt) return std::nullopt;
    return SourceRecord{record.first(6), record.subspan(6, 6), record.subspan(kSourceTextAt)};
}

std::array<char, kSequencePrefix> sequence_prefix_of(const SourceRecord& record) {
    // Only the low four bits count: F7h gives 7, and a value above 9 there gives a question mark.
    // Sequence digits 000100 come out as 0001.00.
    auto digit = [](std::uint8_t b) { return (b & 15) <= 9 ? static_cast<char>('0' + (b & 15)) : '?'; };
    const std::span<const std::uint8_t> s = record.sequence, d = record.date;
    return {digit(s[0]), digit(s[1]), digit(s[2]), digit(s[3]), '.', digit(s[4]), digit(s[5]), ' ',
            digit(d[0]), digit(d[1]), digit(d[2]), digit(d[3]), digit(d[4]), digit(d[5]), ' '};
}

std::string sequence_prefix(const SourceRecord& record) {
    const std::array<char, kSequencePrefix> prefix = sequence_prefix_of(record);
    return {prefix.data(), prefix.size()};
}

Ccsid source_text_ccsid(const Object& file, std::optional<Ccsid> forced) {
    if (forced) return *forced;
    // The first character or open field at offset 12, where source text starts, decides; one
    // without a CCSID passes 0 to text_ccsid().
    for (const Field& f : file.fields)
        if (f.offset == kSourceTextAt && (f.type == kCharacterField || f.type == kOpenField)) return text_ccsid(f.ccsid.value_or(0));
    return kDefaultCcsid;
}

std::optional<std::string> decode_member(const MemberEntry& entry, EntryBody& body, MemberDecoder& decoder) {
    const bool ok = feed_entry(entry, body, decoder);
    // A damaged body says more than the slots it left out.
    if (std::optional<std::string> damaged = body.finish()) return damaged;
    // The result can be ignored because a failure is kept in the decoder and read through
    // problem() below.
    if (ok) decoder.finish();
    if (decoder.problem() && body.shortfall()) return *decoder.problem() + " (" + *body.shortfall() + ")";
    return decoder.problem();
}

}  // namespace veld::savfile
