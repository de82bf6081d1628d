// Decoding of compressed entry bodies in the third format: chunked 12-bit dictionary codes
// (bodies that start with EBCDIC "LD_TRS").
//
// The format: chunks follow one another with no gap, the last ending where the body ends. A
// chunk is "LD_TRS" (6 bytes), u32 output length U, u32 length L of what follows, then L
// bytes: 0200h, 0080h, u32 L, u32 U, and L - 12 bytes of codes, 12 bits each, high bit first.
// Code 0 ends the chunk; zero bits follow it up to the next byte boundary, and nothing else.
// Codes 1-256 stand for the byte code - 1; 258-4095 are dictionary nodes, each a parent code
// and one byte, standing for the parent's string followed by that byte. Every chunk starts
// from the same full dictionary (node n is n - 256 blanks) and keeps its nodes on a list in
// order of use. Each code other than 0 reuses the least recently used node, V: V becomes a
// node whose parent is the code and whose byte is the first byte of the next code's string.
// The code's path (its nodes from the one nearest the root to the code itself) and then V
// move to the front of the list, so a node is always nearer the front than its children and
// the node reused is always a leaf.
//
// Contract, stated once (the sink and the errors are those of savfile/decompress.h):
// - A TrsDecoder decodes one body, fed in pieces of any size (one byte at a time gives the
//   same result as the whole body at once), and hands what it decodes to its sink in pieces,
//   in order.
// - Memory is fixed: the dictionary of 4096 nodes with its use list (on the fast path the
//   node each code of a chunk made instead), one chunk header and an output buffer of
//   kTrsWindow bytes after the first dictionary's blanks, whatever the size of the body. Nothing is read or
//   written outside the bytes given and these.
// - The first problem met ends the decoding: feed() and finish() then return false and
//   error() says what it was and at which byte of the body (offset()): where the chunk header
//   or the code at fault starts, or the byte after the codes that should not be there; the
//   body's length for truncated and too_short. The sink has received everything decoded
//   before it, and a body cut short still gives every whole code before the cut.
// - Damage (corrupt): a chunk marker, method (0200h 0080h) or repeated length that is not
//   what it should be, a chunk with no room for a code, a code naming the node it would
//   reuse, a parent chain longer than its string, a chunk whose codes give more than its U
//   bytes or end (code 0) before them, codes that end without code 0, padding bits that are
//   not zero, bytes after the padding. More output than `expected_output` is too_long.
// - Not this format (unknown_format): a first chunk that is not "LD_TRS" or names another
//   method, and code 257, which no known body uses; they are reported, never guessed at.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "savfile/decompress.h"

namespace veld::savfile {

// "LD_TRS" in EBCDIC: the first bytes of a body in this format and of each of its chunks.
inline constexpr std::array<std::uint8_t, kFormatPrefix> kTrsMagic = {0xD3, 0xC4, 0x6D, 0xE3, 0xD9, 0xE2};

// The largest chunk decoded on the fast path, which keeps the chunk's whole output (every
// known chunk gives 8000h bytes or fewer); a larger one is decoded on the general path.
inline constexpr std::size_t kTrsWindow = 0x8000;

// How a chunk's strings are found: on the fast path (a string copied from where it was first
// written) when the chunk fits kTrsWindow, else on the general path (a string followed through
// its parents); `parents_only` takes the general path for every chunk, so that tests can hold
// the two to the same results.
enum class TrsStrings : std::uint8_t { written_where_possible, parents_only };

class TrsDecoder {
public:
    // `expected_output`: the bytes the body must give, (entry size - 1) x 512.
    TrsDecoder(BodySink& sink, std::uint64_t expected_output,
               TrsStrings strings = TrsStrings::written_where_possible);
    ~TrsDecoder();
    TrsDecoder(const TrsDecoder&) = delete;
    TrsDecoder& operator=(const TrsDecoder&) = delete;

    // A decoder in this one's state (between feeds: nothing is waiting to be handed on) that
    // hands what it decodes from now on to `sink`.
    std::unique_ptr<TrsDecoder> fork(BodySink& sink) const;

    // The next bytes of the body; false once a problem was found.
    bool feed(std::span<const std::uint8_t> bytes);
    // The body is complete; false when it ended early or gave another length than expected.
    bool finish();

    DecodeError error() const;
    std::uint64_t offset() const;
    std::uint64_t output_size() const;  // bytes handed to the sink so far

private:
    struct State;
    explicit TrsDecoder(State* state) : state_(state) {}
    State* state_;  // owned (the dictionary, the chunk state, the output buffer)
};

}  // namespace veld::savfile
