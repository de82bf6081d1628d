// Streaming decoders of compressed entry bodies: control-byte runs, and the dispatch to chunked
// LZ (decompress_lz.cpp) and to the decoder of dictionary codes.
#include "savfile/decompress.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "savfile/decompress_private.h"

namespace veld::savfile {

namespace {

// How many of the first bytes of `prefix` are those of `magic`.
std::size_t same_start(std::span<const std::uint8_t> prefix, const std::array<std::uint8_t, kFormatPrefix>& magic) {
    const std::size_t n = std::min(prefix.size(), magic.size());
    return static_cast<std::size_t>(
        std::mismatch(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(n), magic.begin()).first -
        prefix.begin());
}

}  // namespace

BodyFormat body_format(std::span<const std::uint8_t> prefix) {
    const std::size_t lz = same_start(prefix, kLzMagic);
    if (lz == kFormatPrefix) return BodyFormat::chunked_lz;
    if (same_start(prefix, kTrsMagic) == kFormatPrefix) return BodyFormat::chunked_trs;
    return lz >= kOwnFormatPrefix ? BodyFormat::unknown : BodyFormat::control_runs;
}

std::string_view describe(DecodeError error) {
    switch (error) {
        case DecodeError::none: return "no error";
        case DecodeError::truncated: return "truncated compressed data";
        case DecodeError::corrupt: return "corrupt compressed data";
        case DecodeError::too_long: return "compressed data gives more bytes than the entry holds";
        case DecodeError::too_short: return "compressed data gives fewer bytes than the entry holds";
        case DecodeError::unknown_format: return "unknown compression format";
    }
    return "unknown error";
}

// --- the format, from the first bytes ---

// Takes prefix bytes until they tell the format (six bytes, or the first that is neither
// "LD_LZ1"'s nor "LD_TRS"'s); returns how many it took.
std::size_t BodyDecoder::State::tell_format(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && format == BodyFormat::unknown) {
        const std::uint8_t byte = bytes[i++];
        const bool differs = byte != kLzMagic[prefix_size] && byte != kTrsMagic[prefix_size];
        prefix[prefix_size++] = byte;
        if (!differs && prefix_size < kFormatPrefix) continue;
        format = body_format(std::span<const std::uint8_t>(prefix.data(), prefix_size));
        if (format == BodyFormat::unknown) {
            fail(DecodeError::unknown_format, 0);
            return i;
        }
        if (format == BodyFormat::chunked_trs) trs.decoder = std::make_unique<TrsDecoder>(*sink, expected);
    }
    return i;
}

// The dictionary codes' decoder refused: its error is the body's; a first chunk of another
// method is a format of its own.
bool BodyDecoder::State::adopt_trs_error() {
    if (trs.decoder->error() == DecodeError::unknown_format) format = BodyFormat::unknown;
    return fail(trs.decoder->error(), trs.decoder->offset());
}

bool BodyDecoder::State::decode(std::span<const std::uint8_t> bytes) {
    switch (format) {
        case BodyFormat::chunked_lz: return decode_lz(bytes);
        case BodyFormat::chunked_trs: return trs.decoder->feed(bytes) || adopt_trs_error();
        default: return decode_runs(bytes);
    }
}

// --- control-byte runs ---

bool BodyDecoder::State::decode_runs(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Whole runs, while each has its bytes in the piece and kLongestRun bytes of room in
        // the buffer and the entry: one copy or fill of a fixed length each.
        while (run_step == RunStep::control && n - i > kLongestRun && out_end + kLongestRun <= kBuffer &&
               expected - produced >= kLongestRun) {
            const std::uint8_t control = p[i];
            const unsigned count = control & 0x3F;
            std::uint8_t* to = out.data() + out_end;
            if (control < 0x40) {
                std::memcpy(to, p + i + 1, kLongestRun);
                i += 1 + count;
            } else if (control >= 0xC0) {
                std::memset(to, p[i + 1], kLongestRun);
                i += 2;
            } else if (control >= 0x80) {
                std::memset(to, kBlank, kLongestRun);
                i += 1;
            } else {
                break;  // a 01xxxxxx control byte, reported below
            }
            out_end += count;
            produced += count;
        }
        if (i == n) break;
        switch (run_step) {
            case RunStep::control: {
                std::uint8_t control = p[i];
                run_at = consumed + i;
                ++i;
                unsigned count = control & 0x3F;
                switch (control >> 6) {
                    case 0:
                        run_step = RunStep::literals;
                        run_left = count;
                        break;
                    case 1:
                        consumed += i;
                        return fail(DecodeError::corrupt, run_at);
                    case 2:
                        if (!put_run(kBlank, count, run_at)) {
                            consumed += i;
                            return false;
                        }
                        break;
                    default:
                        run_step = RunStep::repeat;
                        run_left = count;
                        break;
                }
                if (run_step == RunStep::literals && run_left == 0) run_step = RunStep::control;
                break;
            }
            case RunStep::literals: {
                std::size_t take = std::min<std::size_t>(run_left, n - i);
                bool fits = put_bytes(p + i, take, run_at);
                i += take;
                run_left -= static_cast<unsigned>(take);
                if (!fits) {
                    consumed += i;
                    return false;
                }
                if (run_left == 0) run_step = RunStep::control;
                break;
            }
            case RunStep::repeat: {
                std::uint8_t byte = p[i++];
                run_step = RunStep::control;
                if (!put_run(byte, run_left, run_at)) {
                    consumed += i;
                    return false;
                }
                break;
            }
        }
    }
    consumed += n;
    return true;
}

// --- the end of the body ---

bool BodyDecoder::State::finish() {
    if (trs.decoder) return trs.decoder->finish() || adopt_trs_error();
    if (format == BodyFormat::unknown && prefix_size > 0) {
        // The whole body is shorter than "LD_LZ1": one or two bytes of "LD" are control
        // runs after all, "LD_" and more a chunk header cut off.
        format = body_format(std::span<const std::uint8_t>(prefix.data(), prefix_size));
        if (format == BodyFormat::unknown) return fail(DecodeError::truncated, prefix_size);
        if (!decode(std::span<const std::uint8_t>(prefix.data(), prefix_size))) {
            flush();
            return false;
        }
    }
    if (format == BodyFormat::chunked_lz && lz_step == LzStep::bits && stream_left > 0) {
        std::size_t none = 0;
        bool ok = take_bits(nullptr, 0, none, true);
        flush();
        if (!ok) return false;
    }
    flush();
    bool ended_inside = format == BodyFormat::control_runs ? run_step != RunStep::control
                                                           : lz_step != LzStep::header || header_size > 0;
    if (ended_inside) return fail(DecodeError::truncated, consumed);
    if (produced < expected) return fail(DecodeError::too_short, consumed);
    return true;
}

BodyDecoder::BodyDecoder(BodySink& sink, std::uint64_t expected_output) : state_(new State(sink, expected_output)) {}

BodyDecoder::~BodyDecoder() { delete state_; }

std::unique_ptr<BodyDecoder> BodyDecoder::fork(BodySink& sink) const {
    return std::unique_ptr<BodyDecoder>(new BodyDecoder(new State(*state_, sink)));
}

bool BodyDecoder::feed(std::span<const std::uint8_t> bytes) {
    State& s = *state_;
    if (s.error != DecodeError::none) return false;
    if (s.format == BodyFormat::unknown) {
        std::size_t taken = s.tell_format(bytes);
        if (s.error != DecodeError::none) return false;
        bytes = bytes.subspan(taken);
        if (s.format == BodyFormat::unknown) return true;
        // The prefix bytes were only looked at; they are decoded now, as the body's first bytes.
        s.decode(std::span<const std::uint8_t>(s.prefix.data(), s.prefix_size));
    }
    if (s.error == DecodeError::none) s.decode(bytes);
    s.flush();
    return s.error == DecodeError::none;
}

bool BodyDecoder::finish() {
    State& s = *state_;
    if (s.error != DecodeError::none) return false;
    return s.finish();
}

BodyFormat BodyDecoder::format() const { return state_->format; }
DecodeError BodyDecoder::error() const { return state_->error; }
std::uint64_t BodyDecoder::offset() const { return state_->error_offset; }
std::uint64_t BodyDecoder::output_size() const { return state_->trs.decoder ? state_->trs.decoder->output_size() : state_->handed; }

}  // namespace veld::savfile
