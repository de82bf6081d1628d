// An encoder of compressed entry bodies in chunked 12-bit dictionary codes ("LD_TRS" chunks),
// for tests and generated save files.
//
// - A chunk: "LD_TRS" (EBCDIC), u32 U (its output length), u32 L, then L bytes: 0200h, 0080h,
//   u32 L, u32 U and the codes, 12 bits each from the high bit of each byte, code 0 last, the
//   last byte padded with zero bits. The first chunk gives 7E00h bytes (it ends at the entry's
//   first 32 KiB boundary counted from the entry header), every later one 8000h, the last the
//   rest; an empty body is one empty chunk.
// - The codes come from the dictionary as the format keeps it: every chunk starts with nodes
//   258-4095 standing for 2 to 3839 blanks; each code reuses the least recently used node,
//   which becomes the code's string followed by the first byte of the next string. Each code
//   is the longest string of the dictionary that the input continues with (the node waiting
//   for its last byte included), never the node the code itself reuses.
//
// The output is a function of the input alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veld::savgen {

inline constexpr std::size_t kTrsChunkLength = 0x8000;
inline constexpr std::size_t kTrsFirstChunkLength = kTrsChunkLength - 512;

// The codes of one chunk's output, code 0 last.
std::vector<std::uint16_t> trs_codes(std::string_view chunk);

// One chunk of `output_length` bytes holding exactly these codes (no check that they give it).
std::string trs_chunk(std::uint32_t output_length, std::span<const std::uint16_t> codes);

// A whole body.
std::string encode_trs(std::string_view body);

}  // namespace veld::savgen
