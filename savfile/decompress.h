// Decoding of compressed entry bodies: the chunked LZ format (bodies that start with EBCDIC
// "LD_LZ1"), chunked 12-bit dictionary codes (bodies that start with "LD_TRS") and
// control-byte runs (every other compressed body).
//
// Contract, stated once:
// - A BodyDecoder decodes one compressed body, fed in pieces of any size (one byte at a time
//   gives the same result as the whole body at once), and hands what it decodes to its sink
//   in pieces, in order. The format is told by the body's first bytes.
// - The decoder never reads or writes outside the bytes it was given and its own fixed
//   window; memory does not depend on the size of the body.
// - The first problem met ends the decoding: feed() and finish() then return false and
//   error() says what it was and at which byte of the body (offset()). The sink has received
//   everything decoded before it. A body that decodes to more than `expected_output` bytes
//   stops there with `too_long`; finish() on a body that ended early, or that gave fewer
//   bytes than expected, reports `truncated` or `too_short`.
// - A body is chunked LZ when it starts with "LD_LZ1", dictionary codes when it starts with
//   "LD_TRS", a format of its own when it starts with "LD_" otherwise or its first chunk names
//   another method (0300h 0080h for LZ, 0200h 0080h for dictionary codes), and control runs
//   in every other case (a control-run body cannot start with "LD_").
// - Each chunk must give exactly its U bytes, copies reach back only into its own output,
//   and bytes after its end-of-chunk marker are padding (LZ) or are not there at all
//   (dictionary codes). A truncated body still gives every whole token, code and run before
//   the cut. The dictionary codes' own rules are those of their decoder (decompress_trs_private.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace veld::savfile {

enum class BodyFormat : std::uint8_t {
    chunked_lz,    // "LD_LZ1" chunks
    control_runs,  // control byte 00nnnnnn literals, 10nnnnnn blanks, 11nnnnnn a repeated byte
    chunked_trs,   // "LD_TRS" chunks of 12-bit dictionary codes
    unknown,       // not yet told (what came so far begins "LD_LZ1" or "LD_TRS"), or a format none of these is
};

enum class DecodeError : std::uint8_t {
    none,
    truncated,       // the body ended inside a chunk, a run or a copy
    corrupt,         // a malformed chunk header, a 01xxxxxx control byte, a copy before the start
    too_long,        // more output than expected
    too_short,       // the body ended cleanly but gave fewer bytes than expected
    unknown_format,  // a body in a format of its own: reported, never guessed at
};

// The bytes body_format() looks at.
inline constexpr std::size_t kFormatPrefix = 6;

// The format of a compressed body told by its first kFormatPrefix bytes, or by the whole body
// when it is shorter: chunked_lz for "LD_LZ1", chunked_trs for "LD_TRS"; unknown (a format of
// its own, or a chunk header cut off) for "LD_" followed by anything else or by nothing;
// control_runs otherwise, an empty body and one of one or two bytes "LD" included. The one
// rule of the reader and the decoder; the decoder may still find another format in the first
// chunk's method.
BodyFormat body_format(std::span<const std::uint8_t> prefix);

// A short English text for the error ("truncated compressed data", ...).
std::string_view describe(DecodeError error);

class BodySink {
public:
    virtual void write(std::span<const std::uint8_t> bytes) = 0;

protected:
    ~BodySink() = default;
};

class BodyDecoder {
public:
    // `expected_output`: the bytes the body must give, (entry size - 1) x 512.
    BodyDecoder(BodySink& sink, std::uint64_t expected_output);
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // A decoder in this one's state (between feeds: nothing is waiting to be handed on) that
    // hands what it decodes from now on to `sink`: the reader tries the last bytes of a body
    // both ways.
    std::unique_ptr<BodyDecoder> fork(BodySink& sink) const;

    // The next bytes of the body; false once a problem was found.
    bool feed(std::span<const std::uint8_t> bytes);
    // The body is complete; false when it ended early or gave another length than expected.
    bool finish();

    BodyFormat format() const;
    DecodeError error() const;
    // The body byte at which the error was found: where the token, run or chunk header at
    // fault starts (0 for a third format); the body's length for truncated and too_short.
    std::uint64_t offset() const;
    std::uint64_t output_size() const;  // bytes handed to the sink so far

private:
    struct State;
    explicit BodyDecoder(State* state) : state_(state) {}
    State* state_;  // owned (the window and the chunk state; the dictionary codes' decoder once told)
};

}  // namespace veld::savfile
