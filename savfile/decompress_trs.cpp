// Streaming decoder of compressed entry bodies in chunked 12-bit dictionary codes ("LD_TRS").
//
// Two ways to find a code's string and keep the use list, with the same results:
// - The fast path, for a chunk of at most kTrsWindow bytes (every known body): the chunk's
//   whole output stays in the buffer, and a node's string is where it was first written (its
//   parent's string and the byte after it), or in the blank area for the nodes of the first
//   dictionary; so a code's string is one copy. The use list is never kept: only the node it
//   would give up next is needed, and that is found without moving a code's path. A code at
//   time t (its number in the chunk) makes a node, V(t), which is older on the list than the
//   path moved before it, and newer than everything before t. The node given up is always a
//   leaf; the leaves made by codes and not used since stand on the list in the order they
//   were made. A node that loses its last child is next at once: it stood on the list right
//   after that child (on whose path it is; had it been used since, it would have a newer
//   child), while a node with another child left is newer than that child. So the next node
//   to reuse is the parent just left without children, if it is still a leaf; otherwise the
//   first V(t) not yet given up that is still a leaf and was made at t. A code is one copy of
//   its string and a few counts, whatever its length.
// - The general path follows each string's parents and keeps the use list as a linked list,
//   in a buffer handed on when full: any chunk size in fixed memory.
#include "savfile/decompress_trs_private.h"

#include <algorithm>
#include <cstring>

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
constexpr std::size_t kNodes = kCodes - kFirstNode;
constexpr std::size_t kLongestString = kNodes + 1;

// The output buffer: the strings of the first dictionary (blanks), then the chunk area. On the
// fast path the chunk area holds the chunk's whole output; on the general path it is a buffer
// handed on when full. A copy of a string may write up to kCopySlack bytes past its end, over
// bytes the next strings write again.
constexpr std::size_t kBlankArea = kLongestString + 1;
constexpr std::size_t kChunkArea = kTrsWindow;
constexpr std::size_t kCopySlack = 16;
static_assert(kChunkArea >= kLongestString);
static_assert(kBlankArea + kChunkArea <= 0xFFFF, "string offsets are 16 bits");

// The times of a chunk's codes on the fast path: 0 for the first dictionary, then one for each
// code (each gives at least a byte); kNever is no time.
constexpr std::size_t kTimes = kTrsWindow + 1;
constexpr std::uint16_t kNever = 0xFFFF;
static_assert(kTimes <= kNever, "times are 16 bits");

// A node on the fast path: where its string is in the output buffer and its length, its parent
// and how many children it has (a code of 256 or less counts its children too, and is never
// reused).
struct Leafed {
    std::uint16_t from;
    std::uint16_t length;
    std::uint16_t parent;
    std::uint16_t children;
};

// The fast path's first dictionary: node n is n - 256 blanks, at the start of the blank area,
// child of n - 1 (258 of the blank's code); 4095, the only leaf, made at time 0 and the first
// reused, then each node in turn as it loses its child.
struct FirstDictionary {
    std::array<Leafed, kCodes> nodes{};
    std::array<std::uint16_t, kCodes> made{};
};

constexpr FirstDictionary first_dictionary() {
    FirstDictionary d;
    for (auto& m : d.made) m = kNever;
    d.nodes[kBlank + 1].children = 1;
    for (std::size_t n = kFirstNode; n < kCodes; ++n)
        d.nodes[n] = {0, static_cast<std::uint16_t>(n - kLastByteCode),
                      static_cast<std::uint16_t>(n == kFirstNode ? kBlank + 1 : n - 1),
                      static_cast<std::uint16_t>(n + 1 < kCodes ? 1 : 0)};
    d.made[kCodes - 1] = 0;
    return d;
}

constexpr FirstDictionary kFirstDictionary = first_dictionary();

enum class Step : std::uint8_t { header, codes };

// n bytes from `from` to `to`, where the n bytes at `from` end at or before `to`; may write up
// to kCopySlack - 1 bytes more, and read as many past `from` + n.
inline void copy_string(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    for (std::size_t k = 0; k < n; k += kCopySlack) {
        std::uint8_t piece[kCopySlack];  // the pieces read and written may overlap
        std::memcpy(piece, from + k, kCopySlack);
        std::memcpy(to + k, piece, kCopySlack);
    }
}

}  // namespace

struct TrsDecoder::State {
    State(BodySink& s, std::uint64_t e, TrsStrings w) : sink(&s), expected(e), strings(w) {
        std::memset(out.data(), kBlank, kBlankArea);
        std::memset(out.data() + kBlankArea, 0, out.size() - kBlankArea);  // what copies read past a string's end
    }

    BodySink* sink;
    const std::uint64_t expected;
    const TrsStrings strings;
    DecodeError error = DecodeError::none;
    std::uint64_t error_offset = 0;
    std::uint64_t consumed = 0;  // body bytes taken in
    std::uint64_t produced = 0;  // bytes decoded, buffered or handed on
    std::uint64_t handed = 0;    // bytes handed to the sink

    // Decoded bytes: out[flushed, out_end) not yet handed on.
    std::array<std::uint8_t, kBlankArea + kChunkArea + kCopySlack> out;
    std::size_t out_end = kBlankArea;
    std::size_t flushed = kBlankArea;

    // The chunk: its header as it comes, then its codes.
    Step step = Step::header;
    std::array<std::uint8_t, kChunkHeader> header{};
    std::size_t header_size = 0;
    bool first_chunk = true;
    bool fast = false;              // this chunk on the fast path
    std::uint64_t chunk_at = 0;     // body offset of the chunk's header
    std::uint32_t chunk_size = 0;   // U: the bytes the chunk gives
    std::uint32_t chunk_made = 0;   // the bytes its codes gave so far
    std::uint32_t codes_length = 0;  // L - 12: the bytes of codes
    std::uint32_t codes_left = 0;   // code bytes not yet taken
    std::uint64_t codes_at = 0;     // body offset of the first code byte
    std::uint64_t bits_taken = 0;   // bits of the codes decoded
    std::uint32_t acc = 0;          // code bits taken in and not yet decoded, the low acc_bits
    unsigned acc_bits = 0;

    // The general path's dictionary: for each node its parent code, its neighbours on the use
    // list, the length, last and first byte of its string (kept together: one code touches
    // every node of its path, and one line of the cache then holds all a node's fields); the
    // node made by the previous code, whose last byte is the first byte of the next code's string.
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

    // The fast path's dictionary: each node's string, parent and children; the node each time
    // made (made_at) and the time each node was made (made, kNever for none this chunk); the
    // time of the last code, the first time whose node may not have been reused yet, and the
    // parent that the node reused last left without children (kNoNode for none).
    std::array<Leafed, kCodes> leafed;
    std::array<std::uint16_t, kCodes> made;
    std::array<std::uint16_t, kTimes> made_at;
    std::uint32_t now = 0;
    std::uint32_t oldest = 0;
    std::uint16_t orphan = kNoNode;

    bool fail(DecodeError e, std::uint64_t at) {
        error = e;
        error_offset = at;
        return false;
    }

    void flush() {
        if (out_end == flushed) return;
        sink->write(std::span<const std::uint8_t>(out.data() + flushed, out_end - flushed));
        handed += out_end - flushed;
        flushed = out_end;
    }

    // Where the code starting at bit `bit` of the chunk's codes starts in the body.
    std::uint64_t code_at(std::uint64_t bit) const { return codes_at + bit / 8; }

    // --- the general path ---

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

    // One code other than 0 or 257, its first bit at bit `bit` of the codes.
    bool take_code(std::uint16_t code, std::uint64_t bit) {
        const std::uint16_t reused = nodes[kListEnd].newer;
        if (code == reused) return fail(DecodeError::corrupt, code_at(bit));  // it would become its own parent
        const bool is_byte = code <= kLastByteCode;
        const std::size_t n = is_byte ? 1 : nodes[code].length;
        if (n > chunk_size - chunk_made) return fail(DecodeError::corrupt, code_at(bit));
        const std::uint8_t head = is_byte ? static_cast<std::uint8_t>(code - 1) : nodes[code].first;
        // Set before the string is written: the string may pass through the waiting node.
        if (waiting != kNoNode) nodes[waiting].last = head;

        if (out_end + n > kBlankArea + kChunkArea) {
            flush();
            out_end = flushed = kBlankArea;
        }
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
                if (i == 1) return fail(DecodeError::corrupt, code_at(bit));
                to[--i] = nodes[node].last;
                to_front(node);
                node = nodes[node].parent;
            }
            if (i != 1) return fail(DecodeError::corrupt, code_at(bit));
            to[0] = head;
        }
        if (!keep(n, bit)) return false;

        nodes[reused].parent = code;
        nodes[reused].first = head;
        nodes[reused].length = static_cast<std::uint16_t>(n + 1);
        waiting = reused;
        return true;
    }

    // The n bytes just written at out_end count, as far as the entry holds them.
    bool keep(std::size_t n, std::uint64_t bit) {
        chunk_made += static_cast<std::uint32_t>(n);
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(n, expected - produced));
        out_end += kept;
        produced += kept;
        return kept == n || fail(DecodeError::too_long, code_at(bit));
    }

    // --- the fast path ---

    void reset_leafed() {
        leafed = kFirstDictionary.nodes;
        made = kFirstDictionary.made;
        made_at[0] = kCodes - 1;
        now = 0;
        oldest = 0;
        orphan = kNoNode;
    }

    // The least recently used node: the parent the last reused node left without children,
    // unless it has one again; else the first node made that is still a leaf and was not
    // given up and made again since. The node the last code made is one, so the search ends
    // there at the latest.
    std::uint16_t least_recent() {
        const std::uint16_t o = orphan;
        if (o != kNoNode && leafed[o].children == 0) return o;
        for (; oldest < now; ++oldest) {
            const std::uint16_t n = made_at[oldest];
            if (made[n] == oldest && leafed[n].children == 0) return n;
        }
        return made_at[now];
    }

    // The code's string at out[to]: every string but the node that waits for its last byte
    // (made by the code before) ends before this one starts; that one ends with the first byte
    // of this string.
    void write_string(std::size_t to, std::uint16_t code, std::size_t n) {
        std::uint8_t* const o = out.data();
        if (code <= kLastByteCode) {
            o[to] = static_cast<std::uint8_t>(code - 1);
            return;
        }
        const std::size_t from = leafed[code].from;
        if (to - from >= n) {
            copy_string(o + to, o + from, n);
        } else {
            for (std::size_t k = 0; k < n; ++k) o[to + k] = o[from + k];
        }
    }

    // One code other than 0 or 257 on the fast path: the same checks in the same order as
    // take_code().
    bool take_code_fast(std::uint16_t code, std::uint64_t bit) {
        const std::uint16_t reused = least_recent();
        if (code == reused) return fail(DecodeError::corrupt, code_at(bit));
        const std::size_t n = code <= kLastByteCode ? 1 : leafed[code].length;
        if (n > chunk_size - chunk_made) return fail(DecodeError::corrupt, code_at(bit));
        const std::size_t to = kBlankArea + chunk_made;
        write_string(to, code, n);
        // The reused node leaves its parent, and becomes the code's child made now.
        Leafed& r = leafed[reused];
        const std::uint16_t parent = r.parent;
        orphan = --leafed[parent].children == 0 && parent > kLastByteCode ? parent : kNoNode;
        ++leafed[code].children;
        r = {static_cast<std::uint16_t>(to), static_cast<std::uint16_t>(n + 1), code, 0};
        ++now;
        made[reused] = static_cast<std::uint16_t>(now);
        made_at[now] = reused;
        return keep(n, bit);
    }

    // --- the codes ---

    // Code 0, its first bit at bit `bit`: the chunk is full, the bits left in its byte are
    // zero and no byte follows.
    bool end_chunk(std::uint64_t bit) {
        if (chunk_made != chunk_size) return fail(DecodeError::corrupt, code_at(bit));
        if ((acc & ((1u << acc_bits) - 1)) != 0) return fail(DecodeError::corrupt, code_at(bits_taken));
        if (codes_left > 0) return fail(DecodeError::corrupt, codes_at + (codes_length - codes_left));
        acc = 0;
        acc_bits = 0;
        step = Step::header;
        return true;
    }

    bool code(std::uint16_t c) {
        const std::uint64_t bit = bits_taken;
        bits_taken += kCodeBits;
        if (c == kEndCode) return end_chunk(bit);
        if (c == kUnusedCode) return fail(DecodeError::unknown_format, code_at(bit));
        return fast ? take_code_fast(c, bit) : take_code(c, bit);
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
        // Each chunk's output from the start of the chunk area.
        flush();
        out_end = flushed = kBlankArea;
        fast = strings == TrsStrings::written_where_possible && size <= kTrsWindow;
        if (fast) {
            reset_leafed();
        } else {
            reset_dictionary();
        }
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
                if (codes_left == 0) return fail(DecodeError::corrupt, code_at(bits_taken));  // no code 0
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

TrsDecoder::TrsDecoder(BodySink& sink, std::uint64_t expected_output, TrsStrings strings)
    : state_(new State(sink, expected_output, strings)) {}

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
