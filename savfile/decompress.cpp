// Streaming decoders of compressed entry bodies: chunked LZ and control-byte runs, and the
// dispatch to the decoder of dictionary codes.
#include "savfile/decompress.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "savfile/bytes_private.h"
#include "savfile/decompress_trs_private.h"

namespace veld::savfile {

namespace {

// "LD_LZ1" in EBCDIC. A body that starts with "LD_" cannot be control runs: D3h repeats C4h,
// then 6Dh is a 01xxxxxx control byte. So "LD_" followed by anything but "LZ1" or "TRS" is a
// format of its own.
constexpr std::array<std::uint8_t, kFormatPrefix> kLzMagic = {0xD3, 0xC4, 0x6D, 0xD3, 0xE9, 0xF1};
constexpr std::size_t kOwnFormatPrefix = 3;

// A chunk header: "LD_LZ1", u32 U, u32 L, then the first 12 of the L bytes: 0300h, 0080h,
// u32 L, u32 U. The bit stream is the other L - 12 bytes.
constexpr std::size_t kChunkHeader = 26;
constexpr std::uint32_t kChunkInner = 12;
constexpr std::uint16_t kChunkMethod = 0x0300;
constexpr std::uint16_t kChunkFlags = 0x0080;

// The longest token of the bit stream: the copy flag, six zero bits and a one bit, seven bits
// of length, the distance flag and eleven bits of distance.
constexpr unsigned kMaxTokenBits = 27;
constexpr std::uint32_t kTokenMask = (1u << kMaxTokenBits) - 1;
constexpr unsigned kEndOfChunk = 255;
constexpr unsigned kLengthPrefixLimit = 7;  // seven zero bits give a length above 255

// Decoded bytes wait in one buffer; the last kHistory bytes stay in it as the LZ window
// (distances reach at most 2047 back). kMaxPiece is the most one token or run adds; a copy
// may write up to kCopySlack - 1 bytes past its end, which later bytes write again.
constexpr std::size_t kHistory = 2048;
constexpr std::size_t kMaxPiece = 254;
constexpr std::size_t kBuffer = 64 * 1024;
constexpr std::size_t kCopySlack = 16;

constexpr std::uint8_t kBlank = 0x40;

// What a whole run is made as: 64 bytes, more than any control byte stands for (63), of which
// the run's own count is kept.
constexpr std::size_t kLongestRun = 64;
static_assert(kLongestRun <= kMaxPiece);

enum class RunStep : std::uint8_t { control, literals, repeat };
enum class LzStep : std::uint8_t { header, bits, padding };

// The dictionary codes' decoder of a body, owned. A copy of a body's state holds none: the
// fork makes its own.
struct OwnedTrs {
    std::unique_ptr<TrsDecoder> decoder;
    OwnedTrs() = default;
    OwnedTrs(const OwnedTrs&) {}
    OwnedTrs& operator=(const OwnedTrs&) = delete;
};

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

struct BodyDecoder::State {
    State(BodySink& s, std::uint64_t e) : sink(&s), expected(e) {}
    // A copy with the same window and chunk state, its own dictionary-codes decoder, handing on
    // to `s`.
    State(const State& other, BodySink& s) : State(other) {
        sink = &s;
        if (other.trs.decoder) trs.decoder = other.trs.decoder->fork(s);
    }

    BodySink* sink;
    const std::uint64_t expected;
    BodyFormat format = BodyFormat::unknown;
    DecodeError error = DecodeError::none;
    std::uint64_t error_offset = 0;
    std::uint64_t consumed = 0;  // body bytes taken in
    std::uint64_t produced = 0;  // bytes decoded, buffered or handed on
    std::uint64_t handed = 0;    // bytes handed to the sink

    // The first bytes, held until they tell the format.
    std::array<std::uint8_t, kLzMagic.size()> prefix{};
    std::size_t prefix_size = 0;

    // Dictionary codes: a decoder of their own, made once the format is told. Its error and
    // counts are the body's.
    OwnedTrs trs;

    // Decoded bytes: out[flushed, end) still to be handed on, the bytes before them history.
    std::array<std::uint8_t, kBuffer + kCopySlack> out;
    std::size_t out_end = 0;
    std::size_t out_flushed = 0;

    // Control-byte runs: the step, the bytes the run still needs, where its control byte stood.
    RunStep run_step = RunStep::control;
    unsigned run_left = 0;
    std::uint64_t run_at = 0;

    // Chunked LZ.
    LzStep lz_step = LzStep::header;
    std::array<std::uint8_t, kChunkHeader> header{};
    std::size_t header_size = 0;
    bool first_chunk = true;
    std::uint64_t chunk_at = 0;     // body offset of the chunk's header
    std::uint32_t chunk_size = 0;   // U: the bytes the chunk gives
    std::uint32_t chunk_made = 0;   // the bytes it gave so far
    std::uint32_t stream_left = 0;  // bit-stream (or padding) bytes not yet taken
    std::uint64_t stream_at = 0;    // body offset of the bit stream
    std::uint32_t stream_size = 0;  // its bytes, padding included
    std::uint64_t acc = 0;          // bits taken from the stream, the next one at acc_bits - 1
    unsigned acc_bits = 0;

    bool fail(DecodeError e, std::uint64_t at) {
        error = e;
        error_offset = at;
        return false;
    }

    void flush() {
        if (out_end == out_flushed) return;
        sink->write(std::span<const std::uint8_t>(out.data() + out_flushed, out_end - out_flushed));
        handed += out_end - out_flushed;
        out_flushed = out_end;
    }

    // Room for one more piece; the window moves to the front when the buffer is nearly full.
    void make_room() {
        if (out_end + kMaxPiece <= kBuffer) return;
        flush();
        std::size_t keep = std::min(out_end, kHistory);
        std::memmove(out.data(), out.data() + out_end - keep, keep);
        out_end = out_flushed = keep;
    }

    // How many of n more bytes are allowed; fewer than n means the body is too long.
    std::size_t allowed(std::size_t n) const {
        return static_cast<std::size_t>(std::min<std::uint64_t>(n, expected - produced));
    }

    bool put_run(std::uint8_t byte, std::size_t n, std::uint64_t at) {
        make_room();
        std::size_t k = allowed(n);
        std::memset(out.data() + out_end, byte, k);
        out_end += k;
        produced += k;
        return k == n || fail(DecodeError::too_long, at);
    }

    bool put_bytes(const std::uint8_t* bytes, std::size_t n, std::uint64_t at) {
        make_room();
        std::size_t k = allowed(n);
        std::memcpy(out.data() + out_end, bytes, k);
        out_end += k;
        produced += k;
        return k == n || fail(DecodeError::too_long, at);
    }

    // Copies may overlap their own output, so byte by byte unless they cannot.
    bool put_copy(std::size_t distance, std::size_t n, std::uint64_t at) {
        make_room();
        std::size_t k = allowed(n);
        std::uint8_t* to = out.data() + out_end;
        const std::uint8_t* from = to - distance;
        if (distance >= k) {
            std::memcpy(to, from, k);
        } else {
            for (std::size_t i = 0; i < k; ++i) to[i] = from[i];
        }
        out_end += k;
        produced += k;
        return k == n || fail(DecodeError::too_long, at);
    }

    // --- the format, from the first bytes ---

    // Takes prefix bytes until they tell the format (six bytes, or the first that is neither
    // "LD_LZ1"'s nor "LD_TRS"'s); returns how many it took.
    std::size_t tell_format(std::span<const std::uint8_t> bytes) {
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
    bool adopt_trs_error() {
        if (trs.decoder->error() == DecodeError::unknown_format) format = BodyFormat::unknown;
        return fail(trs.decoder->error(), trs.decoder->offset());
    }

    bool decode(std::span<const std::uint8_t> bytes) {
        switch (format) {
            case BodyFormat::chunked_lz: return decode_lz(bytes);
            case BodyFormat::chunked_trs: return trs.decoder->feed(bytes) || adopt_trs_error();
            default: return decode_runs(bytes);
        }
    }

    // --- control-byte runs ---

    bool decode_runs(std::span<const std::uint8_t> bytes) {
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

    // --- chunked LZ ---

    bool decode_lz(std::span<const std::uint8_t> bytes) {
        const std::uint8_t* p = bytes.data();
        std::size_t n = bytes.size();
        std::size_t i = 0;
        bool ok = true;
        while (ok && i < n) {
            switch (lz_step) {
                case LzStep::header:
                    if (header_size == 0) chunk_at = consumed + i;
                    if (header_size < kLzMagic.size() && p[i] != kLzMagic[header_size]) {
                        ok = fail(DecodeError::corrupt, chunk_at);
                        break;
                    }
                    header[header_size++] = p[i++];
                    if (header_size == kChunkHeader) ok = start_chunk();
                    break;
                case LzStep::bits:
                    ok = take_bits(p, n, i);
                    break;
                case LzStep::padding: {
                    std::size_t take = std::min<std::size_t>(stream_left, n - i);
                    i += take;
                    stream_left -= static_cast<std::uint32_t>(take);
                    if (stream_left == 0) lz_step = LzStep::header;
                    break;
                }
            }
        }
        consumed += i;
        return ok;
    }

    bool start_chunk() {
        const std::uint8_t* h = header.data();
        std::uint32_t size = be32(h + 6);
        std::uint32_t length = be32(h + 10);
        // Another method or flags in the first chunk is a body of another kind, not damage.
        if (be16(h + 14) != kChunkMethod || be16(h + 16) != kChunkFlags) {
            if (!first_chunk) return fail(DecodeError::corrupt, chunk_at);
            format = BodyFormat::unknown;
            return fail(DecodeError::unknown_format, chunk_at);
        }
        // A bit stream holds at least the end-of-chunk marker.
        if (length <= kChunkInner || be32(h + 18) != length || be32(h + 22) != size)
            return fail(DecodeError::corrupt, chunk_at);
        first_chunk = false;
        chunk_size = size;
        chunk_made = 0;
        stream_left = length - kChunkInner;
        stream_at = chunk_at + kChunkHeader;
        stream_size = stream_left;
        acc = 0;
        acc_bits = 0;
        header_size = 0;
        lz_step = LzStep::bits;
        return true;
    }

    // A copy that fits the buffer and the entry, as put_copy() makes it: in pieces of 16 or 8
    // bytes when the copy reaches back at least that far (each piece reads only bytes written
    // before it), else byte by byte.
    void copy_in_place(std::size_t distance, std::size_t n) {
        std::uint8_t* to = out.data() + out_end;
        const std::uint8_t* from = to - distance;
        if (distance >= 16) {
            for (std::size_t k = 0; k < n; k += 16) std::memcpy(to + k, from + k, 16);
        } else if (distance >= 8) {
            for (std::size_t k = 0; k < n; k += 8) std::memcpy(to + k, from + k, 8);
        } else {
            for (std::size_t k = 0; k < n; ++k) to[k] = from[k];
        }
        out_end += n;
        produced += n;
    }

    // Decodes the tokens of the bit stream in p[i, n). A token is decoded only when all of its
    // bits are at hand: at least kMaxTokenBits, or the rest of the chunk's stream. So where the
    // pieces of the body are cut never changes what is decoded. `draining` (the body ended
    // inside the stream) decodes the tokens that are whole and stops at the first that is not.
    bool take_bits(const std::uint8_t* p, std::size_t n, std::size_t& i, bool draining = false) {
        for (;;) {
            // Four bytes at once when they fit; one at a time, as far as a token needs, at the
            // end of a piece or of the stream.
            if (acc_bits <= 32 && stream_left >= 4 && n - i >= 4) {
                acc = acc << 32 | be32(p + i);
                i += 4;
                acc_bits += 32;
                stream_left -= 4;
            } else {
                while (acc_bits < kMaxTokenBits && stream_left > 0 && i < n) {
                    acc = acc << 8 | p[i++];
                    acc_bits += 8;
                    --stream_left;
                }
            }
            if (acc_bits < kMaxTokenBits && stream_left > 0 && !draining) return true;  // more input first
            // Where the token starts: the stream's bytes taken in, less the bits not yet used.
            auto at = [&] {
                return stream_at + ((std::uint64_t{stream_size} - stream_left) * 8 - acc_bits) / 8;
            };
            // The token's bits, high bit first; bits past the ones at hand read as zeros, and a
            // token that needs them is cut short.
            const std::uint32_t window =
                static_cast<std::uint32_t>(acc_bits >= kMaxTokenBits ? acc >> (acc_bits - kMaxTokenBits)
                                                                     : acc << (kMaxTokenBits - acc_bits)) &
                kTokenMask;
            auto field = [window](unsigned from, unsigned count) {
                return window >> (kMaxTokenBits - from - count) & ((1u << count) - 1);
            };
            // A token cut short: by the end of the chunk's stream, or by the end of the body.
            auto ran_out = [&] {
                return stream_left > 0 ? fail(DecodeError::truncated, consumed) : fail(DecodeError::corrupt, at());
            };
            if (field(0, 1) == 0) {
                if (acc_bits < 9) return ran_out();
                if (chunk_made == chunk_size) return fail(DecodeError::corrupt, at());
                std::uint8_t literal = static_cast<std::uint8_t>(field(1, 8));
                if (out_end < kBuffer && produced < expected) {
                    out[out_end++] = literal;
                    ++produced;
                } else if (const std::uint64_t token_at = at(); !put_bytes(&literal, 1, token_at)) {
                    return false;
                }
                acc_bits -= 9;
                ++chunk_made;
                continue;
            }
            // The zero bits after the copy flag.
            unsigned zeros = static_cast<unsigned>(std::countl_zero(window << (32 - kMaxTokenBits + 1)));
            if (zeros >= kLengthPrefixLimit)
                return acc_bits < 1 + kLengthPrefixLimit ? ran_out() : fail(DecodeError::corrupt, at());
            unsigned used = 2 * zeros + 3;
            if (acc_bits < used) return ran_out();
            unsigned length = (1u << (zeros + 1)) | field(zeros + 2, zeros + 1);
            if (length == kEndOfChunk) {
                if (chunk_made != chunk_size) return fail(DecodeError::corrupt, at());
                // What is left of the chunk after its marker is padding.
                acc_bits = 0;
                lz_step = stream_left > 0 ? LzStep::padding : LzStep::header;
                return true;
            }
            unsigned distance_bits = field(used, 1) ? 7 : 11;
            if (acc_bits < used + 1 + distance_bits) return ran_out();
            unsigned distance = field(used + 1, distance_bits);
            used += 1 + distance_bits;
            if (distance == 0 || distance > chunk_made || length > chunk_size - chunk_made)
                return fail(DecodeError::corrupt, at());
            if (out_end + kMaxPiece <= kBuffer && length <= expected - produced) {
                copy_in_place(distance, length);
            } else if (const std::uint64_t token_at = at(); !put_copy(distance, length, token_at)) {
                return false;
            }
            acc_bits -= used;
            chunk_made += length;
        }
    }

    // --- the end of the body ---

    bool finish() {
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
};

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
