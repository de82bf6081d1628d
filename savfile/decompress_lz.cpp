// The decoder of chunked LZ bodies: chunks of "LD_LZ1" whose bit stream holds literals and
// copies of up to 255 bytes from at most 2047 bytes back.
#include <bit>
#include <cstring>

#include "savfile/bytes_private.h"
#include "savfile/decompress_private.h"

namespace veld::savfile {

// --- chunked LZ ---

bool BodyDecoder::State::decode_lz(std::span<const std::uint8_t> bytes) {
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

bool BodyDecoder::State::start_chunk() {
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
void BodyDecoder::State::copy_in_place(std::size_t distance, std::size_t n) {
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
bool BodyDecoder::State::take_bits(const std::uint8_t* p, std::size_t n, std::size_t& i, bool draining) {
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

}  // namespace veld::savfile
