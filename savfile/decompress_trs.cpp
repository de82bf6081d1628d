// Streaming decoder of compressed entry bodies in chunked 12-bit dictionary codes ("LD_TRS").
#include "savfile/decompress_trs_private.h"

#include <algorithm>

#include "savfile/bytes_private.h"

namespace veld::savfile {

namespace {

// A chunk header: "LD_TRS", u32 U, u32 L, then the first 12 of the L bytes: 0200h, 0080h,
// u32 L, u32 U. The codes are the other L - 12 bytes.
constexpr std::size_t kChunkHeader = 26;
constexpr std::uint32_t kChunkInner = 12;
constexpr std::uint16_t kChunkMethod = 0x0200;
constexpr std::uint16_t kChunkFlags = 0x0080;

constexpr unsigned kCodeBits = 12;
constexpr std::uint32_t kCodeMask = (1u << kCodeBits) - 1;
constexpr std::uint16_t kEndCode = 0;
constexpr std::uint16_t kLastByteCode = 256;  // codes 1-256 are the bytes 0-255
constexpr std::uint16_t kUnusedCode = 257;
constexpr std::uint16_t kFirstNode = 258;
constexpr std::size_t kCodes = 4096;
constexpr std::uint8_t kBlank = 0x40;

// The use list is circular through slot 0, which is never a node (code 0 ends a chunk): the
// slot's `newer` is the least recently used node, its `older` the most recently used one.
constexpr std::uint16_t kListEnd = 0;
constexpr std::uint16_t kNoNode = 0;

// A node's string is at most one byte longer than the number of nodes (its path holds each
// node once), so one code never gives more than this.
constexpr std::size_t kLongestString = kCodes - kFirstNode + 1;
constexpr std::size_t kBuffer = 64 * 1024;
static_assert(kBuffer >= kLongestString);

enum class Step : std::uint8_t { header, codes };

}  // namespace

struct TrsDecoder::State {
    State(BodySink& s, std::uint64_t e) : sink(&s), expected(e) {}

    BodySink* sink;
    const std::uint64_t expected;
    DecodeError error = DecodeError::none;
    std::uint64_t error_offset = 0;
    std::uint64_t consumed = 0;  // body bytes taken in
    std::uint64_t produced = 0;  // bytes decoded, buffered or handed on
    std::uint64_t handed = 0;    // bytes handed to the sink

    // Decoded bytes not yet handed on. No history is kept: strings come from the dictionary.
    std::array<std::uint8_t, kBuffer> out;
    std::size_t out_end = 0;

    // The chunk: its header as it comes, then its codes.
    Step step = Step::header;
    std::array<std::uint8_t, kChunkHeader> header{};
    std::size_t header_size = 0;
    bool first_chunk = true;
    std::uint64_t chunk_at = 0;     // body offset of the chunk's header
    std::uint32_t chunk_size = 0;   // U: the bytes the chunk gives
    std::uint32_t chunk_made = 0;   // the bytes its codes gave so far
    std::uint32_t codes_length = 0;  // L - 12: the bytes of codes
    std::uint32_t codes_left = 0;   // code bytes not yet taken
    std::uint64_t codes_at = 0;     // body offset of the first code byte
    std::uint64_t bits_taken = 0;   // bits of the codes decoded
    std::uint32_t acc = 0;          // code bits taken in and not yet decoded, the low acc_bits
    unsigned acc_bits = 0;

    // The dictionary: for each node its parent code, its neighbours on the use list, the
    // length, last and first byte of its string (kept together: one code touches every node of
    // its path, and one line of the cache then holds all a node's fields); the node made by
    // the previous code, whose last byte is the first byte of the next code's string.
    struct Node {
        std::uint16_t parent;
        std::uint16_t older;  // towards the least recently used
        std::uint16_t newer;  // towards the most recently used
        std::uint16_t length;
        std::uint8_t last;
        std::uint8_t first;
    };
    std::array<Node, kCodes> nodes;
    std::uint16_t waiting = kNoNode;

    bool fail(DecodeError e, std::uint64_t at) {
        error = e;
        error_offset = at;
        return false;
    }

    void flush() {
        if (out_end == 0) return;
        sink->write(std::span<const std::uint8_t>(out.data(), out_end));
        handed += out_end;
        out_end = 0;
    }

    // --- the dictionary ---

    // The dictionary every chunk starts from: node 258 is a blank after the blank (code 41h),
    // each node above it a blank after the node before it; on the list 258 first, 4095 last.
    void reset_dictionary() {
        for (std::size_t n = kFirstNode; n < kCodes; ++n) {
            nodes[n].parent = static_cast<std::uint16_t>(n == kFirstNode ? kBlank + 1 : n - 1);
            nodes[n].last = kBlank;
            nodes[n].first = kBlank;
            nodes[n].length = static_cast<std::uint16_t>(n - kLastByteCode);
            nodes[n].older = static_cast<std::uint16_t>(n + 1 < kCodes ? n + 1 : kListEnd);
            nodes[n].newer = static_cast<std::uint16_t>(n > kFirstNode ? n - 1 : kListEnd);
        }
        nodes[kListEnd].older = kFirstNode;
        nodes[kListEnd].newer = kCodes - 1;
        waiting = kNoNode;
    }

    void to_front(std::uint16_t n) {
        nodes[nodes[n].newer].older = nodes[n].older;
        nodes[nodes[n].older].newer = nodes[n].newer;
        const std::uint16_t front = nodes[kListEnd].older;
        nodes[n].older = front;
        nodes[n].newer = kListEnd;
        nodes[front].newer = n;
        nodes[kListEnd].older = n;
    }

    // One code other than 0, its first bit at body offset `at`.
    bool take_code(std::uint16_t code, std::uint64_t at) {
        if (code == kUnusedCode) return fail(DecodeError::unknown_format, at);
        const std::uint16_t reused = nodes[kListEnd].newer;
        if (code == reused) return fail(DecodeError::corrupt, at);  // it would become its own parent
        const bool is_byte = code <= kLastByteCode;
        const std::size_t n = is_byte ? 1 : nodes[code].length;
        if (n > chunk_size - chunk_made) return fail(DecodeError::corrupt, at);
        const std::uint8_t head = is_byte ? static_cast<std::uint8_t>(code - 1) : nodes[code].first;
        // Set before the string is written: the string may pass through the waiting node.
        if (waiting != kNoNode) nodes[waiting].last = head;

        if (out_end + n > out.size()) flush();
        std::uint8_t* to = out.data() + out_end;
        // The reused node goes to the front first, so that the path, pushed in front of it
        // from the code up, ends up in order from the root with the code last, then the node.
        to_front(reused);
        if (is_byte) {
            to[0] = head;
        } else {
            std::uint16_t node = code;
            std::size_t i = n;
            // The path has exactly n - 1 nodes; a chain that does not end by then is damage.
            while (node > kLastByteCode) {
                if (i == 1) return fail(DecodeError::corrupt, at);
                to[--i] = nodes[node].last;
                to_front(node);
                node = nodes[node].parent;
            }
            if (i != 1) return fail(DecodeError::corrupt, at);
            to[0] = head;
        }
        chunk_made += static_cast<std::uint32_t>(n);
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(n, expected - produced));
        out_end += kept;
        produced += kept;
        if (kept < n) return fail(DecodeError::too_long, at);

        nodes[reused].parent = code;
        nodes[reused].first = head;
        nodes[reused].length = static_cast<std::uint16_t>(n + 1);
        waiting = reused;
        return true;
    }

    // Code 0 at body offset `at`: the chunk is full, the bits left in its byte are zero and
    // no byte follows.
    bool end_chunk(std::uint64_t at) {
        if (chunk_made != chunk_size) return fail(DecodeError::corrupt, at);
        if ((acc & ((1u << acc_bits) - 1)) != 0) return fail(DecodeError::corrupt, codes_at + bits_taken / 8);
        if (codes_left > 0) return fail(DecodeError::corrupt, codes_at + (codes_length - codes_left));
        acc = 0;
        acc_bits = 0;
        step = Step::header;
        return true;
    }

    bool code(std::uint16_t c) {
        const std::uint64_t at = codes_at + bits_taken / 8;
        bits_taken += kCodeBits;
        return c == kEndCode ? end_chunk(at) : take_code(c, at);
    }

    // --- the chunks ---

    bool start_chunk() {
        const std::uint8_t* h = header.data();
        const std::uint32_t size = be32(h + 6);
        const std::uint32_t length_after = be32(h + 10);
        // Another method or flags in the first chunk is a body of another kind, not damage.
        if (be16(h + 14) != kChunkMethod || be16(h + 16) != kChunkFlags)
            return fail(first_chunk ? DecodeError::unknown_format : DecodeError::corrupt, chunk_at);
        // At least two bytes of codes: code 0 takes twelve bits.
        if (length_after < kChunkInner + 2 || be32(h + 18) != length_after || be32(h + 22) != size)
            return fail(DecodeError::corrupt, chunk_at);
        first_chunk = false;
        chunk_size = size;
        chunk_made = 0;
        codes_length = codes_left = length_after - kChunkInner;
        codes_at = chunk_at + kChunkHeader;
        bits_taken = 0;
        acc = 0;
        acc_bits = 0;
        header_size = 0;
        reset_dictionary();
        step = Step::codes;
        return true;
    }

    bool take_header_byte(std::uint8_t byte) {
        if (header_size == 0) chunk_at = consumed;
        if (header_size < kTrsMagic.size() && byte != kTrsMagic[header_size])
            return fail(first_chunk ? DecodeError::unknown_format : DecodeError::corrupt, chunk_at);
        header[header_size++] = byte;
        return header_size < kChunkHeader || start_chunk();
    }

    // Codes from p[i, n) while the chunk lasts. Whole codes are decoded as soon as their bits
    // are in, so where the pieces of the body are cut never changes what is decoded.
    bool take_codes(const std::uint8_t* p, std::size_t n, std::size_t& i) {
        while (step == Step::codes) {
            // Two codes in three bytes, when the codes start on a byte and neither ends the chunk.
            while (acc_bits == 0 && codes_left >= 3 && n - i >= 3) {
                const auto a = static_cast<std::uint16_t>(p[i] << 4 | p[i + 1] >> 4);
                const auto b = static_cast<std::uint16_t>((p[i + 1] & 0x0F) << 8 | p[i + 2]);
                if (a == kEndCode || b == kEndCode) break;
                i += 3;
                codes_left -= 3;
                consumed += 3;
                if (!code(a) || !code(b)) return false;
            }
            if (acc_bits < kCodeBits) {
                if (codes_left == 0) return fail(DecodeError::corrupt, codes_at + bits_taken / 8);  // no code 0
                if (i == n) return true;  // more input first
                acc = (acc << 8 | p[i++]) & 0xFFFFF;
                acc_bits += 8;
                --codes_left;
                ++consumed;
                continue;
            }
            acc_bits -= kCodeBits;
            const auto c = static_cast<std::uint16_t>(acc >> acc_bits & kCodeMask);
            acc &= (1u << acc_bits) - 1;
            if (!code(c)) return false;
        }
        return true;
    }

    bool decode(std::span<const std::uint8_t> bytes) {
        const std::uint8_t* p = bytes.data();
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        while (i < n) {
            if (step == Step::header) {
                const std::uint8_t byte = p[i++];
                if (!take_header_byte(byte)) {
                    ++consumed;
                    return false;
                }
                ++consumed;
            } else if (!take_codes(p, n, i)) {
                return false;
            }
        }
        return true;
    }

    bool finish() {
        flush();
        if (step == Step::codes || header_size > 0) return fail(DecodeError::truncated, consumed);
        if (produced < expected) return fail(DecodeError::too_short, consumed);
        return true;
    }
};

TrsDecoder::TrsDecoder(BodySink& sink, std::uint64_t expected_output) : state_(new State(sink, expected_output)) {}

TrsDecoder::~TrsDecoder() { delete state_; }

std::unique_ptr<TrsDecoder> TrsDecoder::fork(BodySink& sink) const {
    std::unique_ptr<TrsDecoder> copy(new TrsDecoder(new State(*state_)));
    copy->state_->sink = &sink;
    return copy;
}

bool TrsDecoder::feed(std::span<const std::uint8_t> bytes) {
    State& s = *state_;
    if (s.error != DecodeError::none) return false;
    s.decode(bytes);
    s.flush();
    return s.error == DecodeError::none;
}

bool TrsDecoder::finish() {
    State& s = *state_;
    if (s.error != DecodeError::none) return false;
    return s.finish();
}

DecodeError TrsDecoder::error() const { return state_->error; }
std::uint64_t TrsDecoder::offset() const { return state_->error_offset; }
std::uint64_t TrsDecoder::output_size() const { return state_->handed; }

}  // namespace veld::savfile
