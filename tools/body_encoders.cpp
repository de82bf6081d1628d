// Encoders of compressed entry bodies: control-byte runs and chunked LZ with a hash-chain matcher.
#include "tools/body_encoders.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "tools/savefile_stream.h"
#include "tools/trs_encoder.h"

namespace veld::savgen {

namespace {

// The count has to fit in the six bits below the two flag bits of a control byte.
constexpr std::size_t kMaxRun = 63;
constexpr std::size_t kMinCopy = 2;
// One below kEndLength, so a real copy can never be read as the end mark.
constexpr std::size_t kMaxCopy = 254;
constexpr std::size_t kEndLength = 255;
// The largest value the 11-bit distance field holds; kShortDistance is the same for the 7-bit
// field.
constexpr std::size_t kMaxDistance = 2047;
constexpr std::size_t kShortDistance = 127;
constexpr char kChunkMark[] = "\xD3\xC4\x6D\xD3\xE9\xF1";  // "LD_LZ1"

class BitWriter {
public:
    void bit(unsigned value) {
        // Zero means the last byte is full or none exists yet. Bits fill from the high end, so 1,
        // 0, 1 give 0xA0, and unused low bits stay zero.
        if (used_ == 0) out_.push_back('\0');
        if (value) out_.back() = static_cast<char>(out_.back() | (0x80 >> used_));
        used_ = (used_ + 1) % 8;
    }
    void bits(unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1u);
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    int used_ = 0;
};

// Writes k zeros, a one, then k + 1 bits of offset from 2^(k+1). Length 2 is 10, 5 is 0101, and
// 255 takes 14 bits. The length must be at least 2, or the offset would go negative.
void put_length(BitWriter& w, std::size_t length) {
    int k = 0;
    while ((std::size_t{1} << (k + 2)) <= length) ++k;
    for (int i = 0; i < k; ++i) w.bit(0);
    w.bit(1);
    w.bits(static_cast<unsigned>(length - (std::size_t{1} << (k + 1))), k + 1);
}

// A leading 1 marks a copy, a 0 a literal. Length 3 at distance 5 is 1, 11, 1, 0000101: 11 bits
// against 27 for three literals.
void put_copy(BitWriter& w, std::size_t length, std::size_t distance) {
    w.bit(1);
    put_length(w, length);
    if (distance <= kShortDistance) {
        w.bit(1);
        w.bits(static_cast<unsigned>(distance), 7);
    } else {
        w.bit(0);
        w.bits(static_cast<unsigned>(distance), 11);
    }
}

// No distance follows the end length.
void put_end(BitWriter& w) {
    w.bit(1);
    put_length(w, kEndLength);
}

std::string chunk(std::string_view output, const std::string& bits) {
    const auto u = static_cast<std::uint32_t>(output.size());
    // Counts what follows this length field: 12 more header bytes and the bits. For 100 bytes of
    // bits it is 112.
    const auto l = static_cast<std::uint32_t>(12 + bits.size());
    std::string out(kChunkMark, 6);
    char field[4];
    auto be = [&](std::uint32_t v) {
        put_be32(field, v);
        out.append(field, 4);
    };
    be(u);
    be(l);
    // The explicit length is needed because the bytes include zeros.
    out.append("\x03\x00\x00\x80", 4);
    be(l);
    be(u);
    return out + bits;
}

}  // namespace

std::string encode_runs(std::string_view body) {
    std::string out;
    std::size_t literal_start = 0;
    auto flush_literals = [&](std::size_t end) {
        while (literal_start < end) {
            // Long literal stretches are split: 70 bytes become blocks of 63 and 7, each with its
            // own count byte.
            std::size_t n = std::min(end - literal_start, kMaxRun);
            out.push_back(static_cast<char>(n));
            out.append(body.substr(literal_start, n));
            literal_start += n;
        }
    };
    std::size_t i = 0;
    while (i < body.size()) {
        std::size_t run = 1;
        while (i + run < body.size() && run < kMaxRun && body[i + run] == body[i]) ++run;
        const bool blank = body[i] == '\x40';
        // A blank run costs one byte, so two blanks already gain; other runs cost two bytes and
        // need three. A, B and five blanks become 02 A B 85.
        if (run >= 3 || (blank && run >= 2)) {
            flush_literals(i);
            if (blank) {
                out.push_back(static_cast<char>(0x80 | run));
            } else {
                out.push_back(static_cast<char>(0xC0 | run));
                out.push_back(body[i]);
            }
            i += run;
            literal_start = i;
        } else {
            ++i;
        }
    }
    // Writes the literals left after the last run; an empty body gives empty output.
    flush_literals(body.size());
    return out;
}

namespace {

std::string lz_bits(std::string_view data, bool copy_before_start) {
    // Hash chains over pairs of bytes: the most recent position of each pair, and for each
    // position the previous one with the same pair.
    std::vector<std::int32_t> head(1 << 16, -1);
    std::vector<std::int32_t> previous(data.size(), -1);
    auto pair_at = [&](std::size_t i) {
        return static_cast<unsigned char>(data[i]) << 8 | static_cast<unsigned char>(data[i + 1]);
    };
    auto insert = [&](std::size_t i) {
        // The last byte starts no pair, and pair_at would read past the end.
        if (i + 1 >= data.size()) return;
        previous[i] = head[pair_at(i)];
        head[pair_at(i)] = static_cast<std::int32_t>(i);
    };
    BitWriter w;
    // Nothing has been output yet, so this copy deliberately points before the start.
    if (copy_before_start) put_copy(w, kMinCopy, 1);
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t best = 0, best_distance = 0;
        if (i + 1 < data.size()) {
            // Caps the search per position, since repetitive data makes very long chains.
            int steps = 64;
            for (std::int32_t c = head[pair_at(i)]; c >= 0 && steps-- > 0; c = previous[c]) {
                std::size_t distance = i - static_cast<std::size_t>(c);
                // Chains run from newest to oldest, so every later candidate is farther away
                // still.
                if (distance > kMaxDistance) break;
                std::size_t n = 0;
                // Copies may overlap their own output.
                while (i + n < data.size() && n < kMaxCopy && data[c + n] == data[i + n]) ++n;
                // Strictly longer only, so among equal matches the nearest wins, which may allow
                // the short distance form.
                if (n > best) {
                    best = n;
                    best_distance = distance;
                }
            }
        }
        if (best >= kMinCopy) {
            put_copy(w, best, best_distance);
            // Positions inside the copy are entered too, so later matches can start there.
            for (std::size_t k = 0; k < best; ++k) insert(i + k);
            i += best;
        } else {
            w.bit(0);
            w.bits(static_cast<unsigned char>(data[i]), 8);
            insert(i);
            ++i;
        }
    }
    put_end(w);
    return w.take();
}

std::string lz_chunks(std::string_view body, bool copy_before_start) {
    std::string out;
    std::size_t at = 0;
    std::size_t length = kFirstChunkLength;
    // Runs at least once, so an empty body still gives one chunk holding just the end mark. Each
    // piece is matched on its own, so ordinary copies never reach into an earlier chunk.
    do {
        std::string_view piece = body.substr(at, std::min(length, body.size() - at));
        out += chunk(piece, lz_bits(piece, copy_before_start && at == 0));
        at += piece.size();
        length = kChunkLength;
    } while (at < body.size());
    return out;
}

}  // namespace

std::string encode_lz_bits(std::string_view chunk) { return lz_bits(chunk, false); }

std::string encode_chunked_lz(std::string_view body) { return lz_chunks(body, false); }

std::string encode_body(std::string_view body, BodyEncoding encoding, BodyFault fault) {
    if (fault == BodyFault::copy_before_start && encoding != BodyEncoding::chunked_lz) {
        throw std::invalid_argument("only chunked LZ has copies");
    }
    std::string out = encoding == BodyEncoding::runs        ? encode_runs(body)
                      : encoding == BodyEncoding::chunked_trs ? encode_trs(body)
                                                              : lz_chunks(body, fault == BodyFault::copy_before_start);
    // Keeps the first half, rounded down, whatever the encoding.
    if (fault == BodyFault::truncated) out.resize(out.size() / 2);
    return out;
}

}  // namespace veld::savgen
