// Encoders of compressed entry bodies, in the formats the save-file layout knows (the third,
// chunked dictionary codes, in tools/trs_encoder.h), and the deliberate faults that test a
// decoder.
//
// - Control-byte runs: 00nnnnnn and n literal bytes, 10nnnnnn for n blanks (40h), 11nnnnnn and
//   one byte repeated n times (n 1-63; 01xxxxxx and n = 0 are never written).
// - Chunked LZ: chunks of "LD_LZ1" (EBCDIC), u32 U (output length), u32 L, then L bytes:
//   0300h, 0080h, u32 L, u32 U and the bit stream (from the high bit of each byte; the last
//   byte padded with zero bits). Literal: bit 0 + 8 bits. Copy: bit 1, the length (k zero bits,
//   a one, k + 1 bits v: length (1 << (k + 1)) | v, 2-254), the distance back from the end of
//   the output so far (bit 1 + 7 bits for 1-127, else bit 0 + 11 bits up to 2047). The length
//   255 ends the chunk. Each chunk starts with an empty history. The first chunk ends at the
//   entry's first 32 KiB boundary counted from the first byte of the entry header, so it gives
//   32768 - 512 bytes of the body; every later chunk 8000h bytes, the last the rest.
//
// The output is a function of the input alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veld::savgen {

// The encodings written. (The reader has a type of its own for the formats it recognises.)
enum class BodyEncoding : std::uint8_t { runs, chunked_lz, chunked_trs };

// Faults a decoder must report: the body cut to half its length (a chunk or run promises more
// than is left), a first copy reaching before the start of the output (chunked LZ only), and
// more output than the entry announces (made by the entry: its size field one block short; the
// body itself is sound).
enum class BodyFault : std::uint8_t { none, truncated, copy_before_start, too_long };

inline constexpr std::size_t kChunkLength = 0x8000;
inline constexpr std::size_t kFirstChunkLength = kChunkLength - 512;

std::string encode_runs(std::string_view body);
// One chunk's bit stream, end marker included (no chunk header).
std::string encode_lz_bits(std::string_view chunk);
std::string encode_chunked_lz(std::string_view body);

// The body encoded so, with the fault applied. Throws std::invalid_argument for a fault the
// encoding cannot show.
std::string encode_body(std::string_view body, BodyEncoding encoding, BodyFault fault = BodyFault::none);

}  // namespace veld::savgen
