// The state of a body being decoded, shared by the decoders of control-byte runs
// (decompress.cpp) and of chunked LZ (decompress_lz.cpp): internal to savfile/.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "savfile/decompress.h"
#include "savfile/decompress_trs_private.h"

namespace veld::savfile {

namespace body {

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

}  // namespace body

using namespace body;  // the constants and steps above, for the state and its decoders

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

    // The format from the first bytes, and the dispatch to its decoder (decompress.cpp).
    std::size_t tell_format(std::span<const std::uint8_t> bytes);
    bool adopt_trs_error();
    bool decode(std::span<const std::uint8_t> bytes);
    // Control-byte runs (decompress.cpp).
    bool decode_runs(std::span<const std::uint8_t> bytes);
    // Chunked LZ (decompress_lz.cpp).
    bool decode_lz(std::span<const std::uint8_t> bytes);
    bool start_chunk();
    void copy_in_place(std::size_t distance, std::size_t n);
    bool take_bits(const std::uint8_t* p, std::size_t n, std::size_t& i, bool draining = false);
    // The end of the body (decompress.cpp).
    bool finish();
};

}  // namespace veld::savfile
