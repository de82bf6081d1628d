// Decoding of compressed bodies: hand-made bodies of both formats fed whole, byte by byte and
// cut in two at every place, and every compressed entry of the real save files.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "savfile/decompress.h"

namespace veld::savfile {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps what the decoder hands out, piece after piece, so that a test compares the joined output
// and never sees how it was divided into calls. The bytes are copied into the string, so nothing
// here relies on the span after write returns.
class Collect final : public BodySink {
public:
    void write(std::span<const std::uint8_t> bytes) override { out.append(bytes.begin(), bytes.end()); }
    std::string out;
};

// Everything a test can observe of one decoding. The defaulted comparison takes in all five
// fields, so two ways of feeding a body agree only when the error, its offset, the byte count and
// the format match along with the output.
struct Outcome {
    std::string output;
    DecodeError error;
    std::uint64_t offset;
    std::uint64_t output_size;
    BodyFormat format;
    bool operator==(const Outcome&) const = default;
};

// gtest finds this by argument-dependent lookup when a comparison fails. Only the first 60 bytes
// of the output are printed, since some cases give more than 70,000; two outcomes that print alike
// may still differ further on.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << describe(o.error) << " at " << o.offset << ", " << o.output_size << " bytes out: \""
        << (o.output.size() > 60 ? o.output.substr(0, 60) + "..." : o.output) << "\"";
}

// Decodes `body` handed over in pieces of the sizes given, cycling through them.
Outcome decode(const Bytes& body, std::uint64_t expected, const std::vector<std::size_t>& pieces) {
    // The sink is declared before the decoder that is given it, so it is also destroyed after it.
    Collect sink;
    BodyDecoder decoder(sink, expected);
    std::size_t at = 0;
    bool fed = true;
    // A refused piece ends the feeding. An empty body skips the loop altogether and goes straight
    // to finish. `pieces` must not be empty, because of the modulo, and needs a size above zero,
    // or `at` would stand still.
    for (std::size_t k = 0; at < body.size() && fed; ++k) {
        // The last piece shrinks to what is left, so a size larger than the body means all the
        // rest of it.
        std::size_t n = std::min(pieces[k % pieces.size()], body.size() - at);
        fed = decoder.feed(std::span<const std::uint8_t>(body.data() + at, n));
        at += n;
    }
    // Called only when every piece was accepted; after a refusal the error and offset reported are
    // those that feed left behind.
    if (fed) decoder.finish();
    // The format is read at the end because some bodies can be told apart only late: 0xD3 0xC4
    // alone is a run of 19 bytes, yet also the start of a chunk's identifier.
    return {sink.out, decoder.error(), decoder.offset(), decoder.output_size(), decoder.format()};
}

// --- bodies in the chunked LZ format, built token by token ---

struct Body {
    Bytes bytes;
    std::uint64_t mark = 0;  // where the token of interest starts
};

// What the chunk's header says besides its size. The defaults make a chunk the cases expect to
// decode; the deltas are added to the second copies of the length and the size, so a nonzero one
// makes the header contradict itself.
struct ChunkHeader {
    std::uint16_t method = 0x0300;
    std::uint16_t flags = 0x0080;
    int inner_length_delta = 0;
    int inner_size_delta = 0;
};

// Writes chunks as the tests need them, broken ones included: nothing checks that the tokens add
// up to the size announced or that an end marker was put. Tokens gather in `bits_`, and the chunk
// reaches `body_` only when close runs, because its header holds the length of the bit stream. The
// calls chain, and chunk must come before the tokens that belong to it.
class Lz {
public:
    Lz& chunk(std::uint32_t size, ChunkHeader header = {}) {
        // The previous chunk has to be written out first: close still uses its size, header and
        // bits, which the next lines replace, and `start_` is right only once those bytes are in
        // the body.
        close();
        size_ = size;
        header_ = header;
        start_ = body_.bytes.size();
        open_ = true;
        bits_.clear();
        bit_count_ = 0;
        return *this;
    }
    // A literal is a zero bit and the eight bits of the byte, so 9 bits each: "abc" takes 27 bits
    // and leaves 5 zero bits in its fourth byte.
    Lz& literals(std::string_view text) {
        for (char c : text) {
            put(0, 1);
            put(static_cast<std::uint8_t>(c), 8);
        }
        return *this;
    }
    // A copy is a one bit, the length, then a one bit with 7 bits of distance or a zero bit with
    // 11. `long_distance` forces the wide form on a distance that would fit the short one.
    // Distances above 2047 lose their upper bits, and a distance of 0 is written as it stands, for
    // the case that expects it to be refused.
    Lz& copy(unsigned length, unsigned distance, bool long_distance = false) {
        put(1, 1);
        put_length(length);
        if (distance < 128 && !long_distance) {
            put(1, 1);
            put(distance, 7);
        } else {
            put(0, 1);
            put(distance, 11);
        }
        return *this;
    }
    // The end marker is a copy token of length 255 with no distance after it, 15 bits in all. That
    // leaves 254 as the longest real copy.
    Lz& end() {
        put(1, 1);
        put_length(255);
        return *this;
    }
    // Puts bits that need not form a valid token. One bit, seven zeros and a 1 in nine bits give a
    // length with 15 leading zeros, where 255, the greatest length, has 6.
    Lz& bits(unsigned value, unsigned count) {
        put(value, count);
        return *this;
    }
    // Zero bytes to add behind the bit stream of the open chunk. They are only noted here, added
    // when the chunk is closed and counted in its length; the count then falls back to 0 for the
    // next chunk.
    Lz& padding(std::size_t bytes) {
        pad_ = bytes;
        return *this;
    }
    // The next token is the one an error names.
    Lz& mark() {
        // 26 is the header: 6 identifier bytes, size and length of 4 each, method and flags of 2
        // each, then length and size again. An offset names the byte in which a token begins, so
        // after the 9 bits of one literal the mark is `start_` + 27. It must be set right before
        // the token and after chunk.
        body_.mark = start_ + 26 + bit_count_ / 8;
        return *this;
    }
    // Closes the open chunk first, so the bytes land behind it and outside its length, as garbage
    // or the beginning of another header.
    Lz& raw(const Bytes& bytes) {
        close();
        body_.bytes.insert(body_.bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Body done() {
        close();
        return body_;
    }

private:
    // Appends the low `count` bits of `value`, highest first, filling each byte from its top bit.
    // A count of 0 writes nothing.
    void put(unsigned value, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            // A byte is added as zero when its first bit is due, so the unused bits of the last
            // one stay zero without a flush.
            if (bit_count_ % 8 == 0) bits_.push_back(0);
            if (value >> i & 1) bits_.back() |= static_cast<std::uint8_t>(0x80 >> (bit_count_ % 8));
            ++bit_count_;
        }
    }
    // k zero bits, a one bit, then the k+1 bits below the length's top bit.
    void put_length(unsigned length) {
        // The length must be 2 or more: for 1 the subtraction would wrap to a huge k. Length 2 has
        // k = 0 and gives 10, length 3 gives 11, length 7 has k = 1 and gives 0111, and 255 has k
        // = 6, which makes 14 bits. The top bit itself is not stored, as k already tells where it
        // stands.
        unsigned k = static_cast<unsigned>(std::bit_width(length)) - 2;
        put(0, k);
        put(1, 1);
        put(length, k + 1);
    }
    static void be32(Bytes& b, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    // Does nothing when no chunk is open, which lets chunk, raw and done all call it without
    // asking.
    void close() {
        if (!open_) return;
        open_ = false;
        bits_.insert(bits_.end(), pad_, 0);
        pad_ = 0;
        // The length counts the 12 header bytes that follow it, from the method on, and the bit
        // stream with its padding. The 14 bytes before them are left out.
        auto length = static_cast<std::uint32_t>(12 + bits_.size());
        Bytes& b = body_.bytes;
        b.insert(b.end(), {0xD3, 0xC4, 0x6D, 0xD3, 0xE9, 0xF1});
        be32(b, size_);
        be32(b, length);
        b.insert(b.end(), {static_cast<std::uint8_t>(header_.method >> 8), static_cast<std::uint8_t>(header_.method),
                           static_cast<std::uint8_t>(header_.flags >> 8), static_cast<std::uint8_t>(header_.flags)});
        // A negative delta works through unsigned wrap-around: a size of 1 with a delta of -1 is
        // written as 0.
        be32(b, length + header_.inner_length_delta);
        be32(b, size_ + header_.inner_size_delta);
        b.insert(b.end(), bits_.begin(), bits_.end());
    }

    Body body_;
    Bytes bits_;
    std::size_t bit_count_ = 0;
    std::size_t start_ = 0;
    std::size_t pad_ = 0;
    std::uint32_t size_ = 0;
    ChunkHeader header_;
    bool open_ = false;
};

constexpr std::uint64_t kAtMark = ~std::uint64_t{0};
constexpr std::uint64_t kAtEnd = kAtMark - 1;

// One body and what decoding it must give. `expected` is the size announced to the decoder, while
// `output` is what must really come out; the two part ways in the damaged bodies. The defaults
// describe a chunked body that decodes without error, so a good case needs only four values.
struct Case {
    const char* name;
    Body body;
    std::uint64_t expected;
    std::string output;
    DecodeError error = DecodeError::none;
    std::uint64_t offset = 0;
    BodyFormat format = BodyFormat::chunked_lz;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// Turns a case into the outcome to compare with. The offset counts only with an error and is 0
// otherwise, and the output size is that of the bytes delivered, even when the entry was to hold
// more.
Outcome wanted(const Case& c) {
    std::uint64_t offset = c.offset == kAtMark ? c.body.mark : c.offset == kAtEnd ? c.body.bytes.size() : c.offset;
    return {c.output, c.error, c.error == DecodeError::none ? 0 : offset, c.output.size(), c.format};
}

class Decoding : public ::testing::TestWithParam<Case> {};

TEST_P(Decoding, SameResultHoweverTheBodyIsCut) {
    const Case& c = GetParam();
    const Outcome want = wanted(c);
    // One more than the body's size is enough to take it in a single piece, and keeps the piece
    // size above zero for the empty body.
    EXPECT_EQ(decode(c.body.bytes, c.expected, {c.body.bytes.size() + 1}), want) << "whole";
    EXPECT_EQ(decode(c.body.bytes, c.expected, {1}), want) << "byte by byte";
    // Every cut of a small body, of a large one every 37th.
    const std::size_t step = c.body.bytes.size() > 600 ? 37 : 1;
    // The second piece size is that of the whole body, so it takes all that is left and each round
    // feeds exactly two pieces. Bodies of one byte or none have no place to cut and skip the loop.
    for (std::size_t cut = 1; cut < c.body.bytes.size(); cut += step)
        EXPECT_EQ(decode(c.body.bytes, c.expected, {cut, c.body.bytes.size()}), want) << "cut at " << cut;
}

// Wraps bytes written out by hand. The mark stays 0, so these cases give their offsets as plain
// numbers.
Body runs(Bytes bytes) { return {std::move(bytes)}; }

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Adds whole units until there is enough, then trims: ten digits cycled to 63 grow to 70 and end
// in '2'. The unit must not be empty, or the loop would not end.
std::string cycle(std::string_view unit, std::size_t n) {
    std::string s;
    while (s.size() < n) s += unit;
    s.resize(n);
    return s;
}

Bytes as_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The body without its last `n` bytes.
Body cut(Body body, std::size_t n) {
    // `n` must not exceed the body's size, since the subtraction is unsigned. The mark is left
    // alone, and the cases that use this expect their error at the new end.
    body.bytes.resize(body.bytes.size() - n);
    return body;
}

// Output 2047 different-enough bytes, then copies from 2047 back until `total`: the window
// is moved in the decoder's buffer several times on the way.
Case far_copies() {
    std::string pattern;
    // Gives the 94 printable characters from '!' to '~'. As 7 and 94 share no factor, each full
    // stretch of 94 holds every character once, and i / 94 shifts the next stretch by one, so
    // neighbouring stretches differ and a copy from a slightly wrong distance shows.
    for (unsigned i = 0; i < 2047; ++i) pattern.push_back(static_cast<char>('!' + (i * 7 + i / 94) % 94));
    Lz lz;
    const std::size_t total = 70'000;
    lz.chunk(static_cast<std::uint32_t>(total)).literals(pattern);
    std::string want = pattern;
    while (want.size() < total) {
        // 254 is the longest copy, 255 being the end marker. 70,000 less the 2047 literals leaves
        // 67,953 bytes: 267 full copies and a last one of 135.
        unsigned n = static_cast<unsigned>(std::min<std::size_t>(254, total - want.size()));
        if (n < 2) n = 2;
        lz.copy(n, 2047);
        // The expected text is made by the plain definition of a copy, one byte from a fixed
        // distance back each time, independent of how the decoder does it.
        for (unsigned i = 0; i < n; ++i) want.push_back(want[want.size() - 2047]);
    }
    want.resize(total);
    return {"CopiesFromTheFarEndOfTheWindow", lz.end().done(), total, want};
}

// Copies at every distance from 1 to 40 (shorter than, as long as and longer than the pieces
// a copy is made in), each of lengths around those pieces, after 40 different bytes.
Case copies_of_every_distance() {
    std::string want;
    for (unsigned i = 0; i < 40; ++i) want.push_back(static_cast<char>('A' + i));
    Lz lz;
    std::vector<std::pair<unsigned, unsigned>> copies;
    for (unsigned distance = 1; distance <= 40; ++distance)
        for (unsigned length : {2u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 254u}) copies.emplace_back(length, distance);
    // The size goes into the chunk call ahead of the tokens, so the lengths are summed beforehand:
    // the nine lengths make 361, times 40 distances is 14,440, plus the 40 literals 14,480.
    std::size_t total = want.size();
    for (const auto& [length, distance] : copies) total += length;
    lz.chunk(static_cast<std::uint32_t>(total)).literals(want);
    for (const auto& [length, distance] : copies) {
        lz.copy(length, distance);
        // Adding one byte at a time matters when the length exceeds the distance: the later bytes
        // are read from those this same copy has just added.
        for (unsigned i = 0; i < length; ++i) want.push_back(want[want.size() - distance]);
    }
    return {"CopiesOfEveryDistance", lz.end().done(), total, want};
}

// Runs of every kind and count, over and over until they give more than the decoder's buffer
// holds (64 KiB), then `last` (a run, or a byte that is none); `expected` cuts the output short
// when it is less. `mark` is where `last` starts.
Case many_runs(const char* name, std::size_t expected, Bytes last = {}, DecodeError error = DecodeError::none) {
    Body body;
    std::string out;
    // One round gives 3 x (0 + 1 + ... + 63) = 6048 bytes from 2272 bytes of body, so the loop
    // ends after 12 rounds with 72,576 bytes. Counts of 0 are included: they give nothing, but
    // still take their control byte.
    for (unsigned round = 0; out.size() < 70'000; ++round) {
        for (unsigned count = 0; count < 64; ++count) {
            const auto count_byte = static_cast<std::uint8_t>(count);
            body.bytes.push_back(count_byte);
            for (unsigned k = 0; k < count; ++k) body.bytes.push_back(static_cast<std::uint8_t>('a' + (k + round) % 26));
            for (unsigned k = 0; k < count; ++k) out.push_back(static_cast<char>('a' + (k + round) % 26));
            body.bytes.push_back(static_cast<std::uint8_t>(0x80 | count_byte));
            out.append(count, '\x40');
            // The repeated byte follows even when the count is 0, so this kind of run takes two
            // bytes of body for every count.
            body.bytes.push_back(static_cast<std::uint8_t>(0xC0 | count_byte));
            body.bytes.push_back(static_cast<std::uint8_t>(round + count));
            out.append(count, static_cast<char>(round + count));
        }
    }
    body.mark = body.bytes.size();
    body.bytes.insert(body.bytes.end(), last.begin(), last.end());
    if (error == DecodeError::none) {
        // Replaces the caller's value, which is why the good case can pass 0. A corrupt `last`
        // needs an `expected` above the 72,576 bytes made before it, or the decoder would stop for
        // length first; hence 80,000.
        expected = out.size();
    } else if (error == DecodeError::too_long) {
        // The first run that goes past the entry: where its control byte stands.
        std::size_t made = 0;
        // Walks the runs as a decoder would, without a check for the end of the body, so
        // `expected` must be less than the runs give.
        for (std::size_t at = 0;;) {
            const std::uint8_t control = body.bytes[at];
            const std::size_t count = control & 0x3F;
            // A run that fills the entry exactly is still allowed. With 50,001 this decides the
            // mark: the 33 literals of the ninth round end exactly there, and the error belongs to
            // the 33 blanks after them, whose control byte is at 18,870.
            if (made + count > expected) {
                body.mark = at;
                break;
            }
            made += count;
            // Below 0x40 the literals follow their control byte, from 0xC0 on a single repeated
            // byte does, and a run of blanks is its control byte alone.
            at += control < 0x40 ? 1 + count : control >= 0xC0 ? 2 : 1;
        }
        out.resize(expected);
    }
    return {name, std::move(body), expected, out, error, error == DecodeError::none ? 0 : kAtMark,
            BodyFormat::control_runs};
}

// The offset 29 that appears as a number is one chunk holding a single literal: 26 header bytes,
// then 9 + 15 bits, exactly 3 bytes. A strange method in the first chunk means an unknown format,
// while in a later one it is corruption, as the format is settled by then. Names must be unique
// within the suite and fit for a gtest name.
INSTANTIATE_TEST_SUITE_P(
    ChunkedLz, Decoding,
    ::testing::Values(
        Case{"Literals", Lz().chunk(3).literals("abc").end().done(), 3, "abc"},
        Case{"CopyOverlappingItsOwnOutput", Lz().chunk(8).literals("ab").copy(6, 2).end().done(), 8, "abababab"},
        Case{"RunOfOneByte", Lz().chunk(255).literals("z").copy(254, 1).end().done(), 255, repeat('z', 255)},
        Case{"ShortestCopy", Lz().chunk(6).literals("xyzw").copy(2, 3).end().done(), 6, "xyzwyz"},
        Case{"ShortDistanceInElevenBits", Lz().chunk(5).literals("ab").copy(3, 2, true).end().done(), 5, "ababa"},
        Case{"LengthsOfEveryPrefix",
             Lz().chunk(1 + 3 + 7 + 15 + 31 + 63 + 127)
                 .literals("q")
                 .copy(3, 1).copy(7, 1).copy(15, 1).copy(31, 1).copy(63, 1).copy(127, 1)
                 .end().done(),
             1 + 3 + 7 + 15 + 31 + 63 + 127, repeat('q', 1 + 3 + 7 + 15 + 31 + 63 + 127)},
        Case{"TwoChunks", Lz().chunk(3).literals("abc").end().chunk(4).literals("de").copy(2, 2).end().done(), 7,
             "abcdede"},
        Case{"PaddingAfterTheEndMarker", Lz().chunk(2).literals("hi").end().padding(3).done(), 2, "hi"},
        Case{"EmptyChunk", Lz().chunk(0).end().chunk(1).literals("x").end().done(), 1, "x"},
        far_copies(), copies_of_every_distance(),
        // Damage.
        Case{"CopyBeforeTheStart", Lz().chunk(3).literals("a").mark().copy(2, 2).end().done(), 3, "a",
             DecodeError::corrupt, kAtMark},
        Case{"CopyIntoThePreviousChunk", Lz().chunk(3).literals("abc").end().chunk(2).mark().copy(2, 1).end().done(),
             5, "abc", DecodeError::corrupt, kAtMark},
        Case{"DistanceZero", Lz().chunk(3).literals("a").mark().copy(2, 0).end().done(), 3, "a",
             DecodeError::corrupt, kAtMark},
        Case{"LengthAbove255", Lz().chunk(3).literals("a").mark().bits(1, 1).bits(0, 7).bits(1, 9).done(), 3, "a",
             DecodeError::corrupt, kAtMark},
        Case{"EndMarkerBeforeTheChunkIsFull", Lz().chunk(4).literals("abc").mark().end().done(), 4, "abc",
             DecodeError::corrupt, kAtMark},
        Case{"LiteralBeyondTheChunk", Lz().chunk(2).literals("ab").mark().literals("c").end().done(), 3, "ab",
             DecodeError::corrupt, kAtMark},
        Case{"CopyBeyondTheChunk", Lz().chunk(4).literals("ab").mark().copy(3, 1).end().done(), 5, "ab",
             DecodeError::corrupt, kAtMark},
        Case{"BitStreamEndsWithoutMarker", Lz().chunk(3).literals("abc").mark().done(), 3, "abc",
             DecodeError::corrupt, kAtMark},
        Case{"ChunkWithoutBitStream", Lz().chunk(0).done(), 0, "", DecodeError::corrupt, 0},
        Case{"InnerLengthDisagrees", Lz().chunk(1, {.inner_length_delta = 1}).literals("a").end().done(), 1, "",
             DecodeError::corrupt, 0},
        Case{"InnerSizeDisagrees", Lz().chunk(1, {.inner_size_delta = -1}).literals("a").end().done(), 1, "",
             DecodeError::corrupt, 0},
        Case{"SecondChunkOfAnotherMethod",
             Lz().chunk(1).literals("a").end().chunk(1, {.method = 0x0301}).literals("b").end().done(), 2, "a",
             DecodeError::corrupt, 29},
        Case{"GarbageAfterTheLastChunk", Lz().chunk(1).literals("a").end().raw({0xD3, 0x00}).done(), 1, "a",
             DecodeError::corrupt, 29},
        Case{"CutInsideTheHeader", cut(Lz().chunk(1).literals("a").end().done(), 10), 1, "", DecodeError::truncated,
             kAtEnd},
        // The tokens that are whole still come out.
        Case{"CutInsideTheBitStream", cut(Lz().chunk(259).literals("abc").copy(254, 3).literals("de").end().done(), 1),
             259, "abc" + cycle("abc", 254) + "de", DecodeError::truncated, kAtEnd},
        Case{"CutInsideAToken", cut(Lz().chunk(3).literals("abc").end().padding(1).done(), 4), 3, "ab",
             DecodeError::truncated, kAtEnd},
        Case{"CutInsideTheSecondHeader", Lz().chunk(1).literals("a").end().raw({0xD3, 0xC4, 0x6D, 0xD3}).done(), 2,
             "a", DecodeError::truncated, kAtEnd},
        Case{"CutInsideThePadding", cut(Lz().chunk(1).literals("a").end().padding(4).done(), 2), 1, "a",
             DecodeError::truncated, kAtEnd},
        Case{"MoreThanTheEntryHolds", Lz().chunk(6).literals("ab").mark().copy(4, 1).end().done(), 4, "abbb",
             DecodeError::too_long, kAtMark},
        Case{"FewerThanTheEntryHolds", Lz().chunk(2).literals("ab").end().done(), 5, "ab", DecodeError::too_short,
             kAtEnd},
        // Another format.
        Case{"FirstChunkOfAnotherMethod", Lz().chunk(1, {.method = 0x0400}).literals("a").end().done(), 1, "",
             DecodeError::unknown_format, 0, BodyFormat::unknown},
        Case{"AnotherVersion", runs({0xD3, 0xC4, 0x6D, 0xD3, 0xE9, 0xF2, 0x00}), 1, "", DecodeError::unknown_format,
             0, BodyFormat::unknown},
        Case{"AnotherLdPrefix", runs({0xD3, 0xC4, 0x6D, 0xC1}), 1, "", DecodeError::unknown_format, 0,
             BodyFormat::unknown}),
    [](const auto& info) { return std::string(info.param.name); });

// The upper two bits of a control byte choose the run and the lower six count: 00 literals, 10
// blanks (0x40, as in EBCDIC), 11 a repeated byte, and 01 is no run. 0xD3, the first byte of a
// chunk's identifier, is therefore also 19 times the next byte. Errors in a run are expected at
// its control byte, truncation at the end of the body.
INSTANTIATE_TEST_SUITE_P(
    ControlRuns, Decoding,
    ::testing::Values(
        Case{"Literals", runs({0x03, 'a', 'b', 'c'}), 3, "abc", DecodeError::none, 0, BodyFormat::control_runs},
        Case{"Blanks", runs({0x84}), 4, repeat('\x40', 4), DecodeError::none, 0, BodyFormat::control_runs},
        Case{"RepeatedByte", runs({0xC5, 'x'}), 5, "xxxxx", DecodeError::none, 0, BodyFormat::control_runs},
        Case{"LongestRuns", runs(join({{0xBF, 0xFF, 0x00, 0x3F}, as_bytes(cycle("0123456789", 63))})), 63 * 3,
             repeat('\x40', 63) + repeat('\0', 63) + cycle("0123456789", 63), DecodeError::none, 0,
             BodyFormat::control_runs},
        Case{"EmptyRuns", runs({0x00, 0x80, 0xC0, 'z', 0x01, 'q'}), 1, "q", DecodeError::none, 0,
             BodyFormat::control_runs},
        many_runs("ManyRunsOfEveryKind", 0),
        many_runs("ControlByte01AfterManyRuns", 80'000, {0x41, 'x'}, DecodeError::corrupt),
        many_runs("ManyRunsBeyondTheEntry", 50'001, {}, DecodeError::too_long),
        // Bodies that start as "LD_LZ1" does and turn out to be runs.
        Case{"StartsWithL", runs({0xD3, 0x40, 0x01, 'k'}), 20, repeat('\x40', 19) + "k", DecodeError::none, 0,
             BodyFormat::control_runs},
        Case{"StartsWithLD", runs({0xD3, 0xC4, 0x02, 'o', 'k'}), 21, repeat('\xC4', 19) + "ok", DecodeError::none,
             0, BodyFormat::control_runs},
        Case{"OnlyLD", runs({0xD3, 0xC4}), 19, repeat('\xC4', 19), DecodeError::none, 0, BodyFormat::control_runs},
        // Damage.
        Case{"ControlByte01", runs({0x02, 'a', 'b', 0x41, 'c'}), 3, "ab", DecodeError::corrupt, 3,
             BodyFormat::control_runs},
        Case{"ControlByte01First", runs({0x7F}), 1, "", DecodeError::corrupt, 0, BodyFormat::control_runs},
        Case{"CutInsideLiterals", runs({0x05, 'a', 'b'}), 5, "ab", DecodeError::truncated, 3,
             BodyFormat::control_runs},
        Case{"CutBeforeTheRepeatedByte", runs({0x81, 0xC3}), 4, "\x40", DecodeError::truncated, 2,
             BodyFormat::control_runs},
        Case{"MoreThanTheEntryHolds", runs({0x01, 'a', 0x85}), 3, "a\x40\x40", DecodeError::too_long, 2,
             BodyFormat::control_runs},
        Case{"LiteralsBeyondTheEntry", runs({0x04, 'a', 'b', 'c', 'd'}), 2, "ab", DecodeError::too_long, 0,
             BodyFormat::control_runs},
        Case{"FewerThanTheEntryHolds", runs({0x82}), 3, "\x40\x40", DecodeError::too_short, 1,
             BodyFormat::control_runs},
        Case{"CutAfterLD_", runs({0xD3, 0xC4, 0x6D}), 3, "", DecodeError::truncated, 3, BodyFormat::unknown},
        Case{"EmptyBody", runs({}), 0, "", DecodeError::none, 0, BodyFormat::unknown},
        Case{"EmptyBodyOfAnEntryWithData", runs({}), 512, "", DecodeError::too_short, 0, BodyFormat::unknown}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the real save files ---

std::filesystem::path real_dir() { return std::filesystem::path(VELD_SOURCE_DIR) / ".." / "shared" / "real-savf"; }

// The payloads of a save file's records joined.
Bytes stream_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bytes stream;
    // A record is 528 bytes, of which the first 512 are payload and the other 16 are dropped. An
    // incomplete record at the end of the file is left out.
    for (std::size_t at = 0; at + 528 <= file.size(); at += 528)
        stream.insert(stream.end(), file.begin() + at, file.begin() + at + 512);
    return stream;
}

// Does not check the range: the caller must know that four bytes are there. Each byte is widened
// before its shift so that a high bit moved up by 24 stays within an unsigned value.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// A header is recognised by four 0xFF bytes and must have its full 512 bytes in the stream. That
// check also covers the fields which compressed_entries reads at 0xCC and 0x174.
bool header_at(const Bytes& s, std::size_t at) { return at + 512 <= s.size() && be32(s, at) == 0xFFFFFFFF; }

// Where a compressed body lies in the joined payloads. The size in blocks counts the entry's
// header too, which is why the data is one block less.
struct Entry {
    std::size_t body_at;
    std::uint32_t body_length;
    std::uint32_t size_blocks;
};

// The compressed entries, walked from block 8: an uncompressed entry takes its size in blocks,
// a compressed one its header and body, then up to the next block unless a header follows.
std::vector<Entry> compressed_entries(const Bytes& s) {
    std::vector<Entry> found;
    std::size_t at = 8 * 512;
    // The walk ends quietly at the first place without a header, so damage in the middle would
    // only show as fewer entries; the test compares their number for that reason.
    while (header_at(s, at)) {
        std::uint32_t size = be32(s, at + 0xCC);
        std::uint32_t length = be32(s, at + 0x174);
        if (length == 0) {
            at += std::size_t{size} * 512;
            continue;
        }
        found.push_back({at + 512, length, size});
        at += 512 + length;
        // A header may stand right behind a body, off any block boundary, so that place is tried
        // first. Otherwise the position is rounded up: 5608 becomes 11 x 512 = 5632, and a
        // multiple of 512 stays as it is.
        if (!header_at(s, at)) at = (at + 511) / 512 * 512;
    }
    return found;
}

// Reduces the output to 64 bits, as FNV-1a does, instead of storing it. The hash goes byte by byte
// and depends on their order, not on how they were split into calls, so two decodings fed
// differently can be compared.
class Fingerprint final : public BodySink {
public:
    void write(std::span<const std::uint8_t> bytes) override {
        for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3;
    }
    std::uint64_t hash = 0xCBF29CE484222325;
};

// A save file by its name without the extension, with the number of compressed entries the walk
// must find and the format each of them must have.
struct RealCase {
    const char* file;
    std::size_t entries;
    BodyFormat format;
    friend void PrintTo(const RealCase& c, std::ostream* os) { *os << c.file; }
};

class RealEntries : public ::testing::TestWithParam<RealCase> {};

// Every compressed entry gives exactly (size - 1) x 512 bytes, the same when its body comes
// in uneven pieces.
TEST_P(RealEntries, DecodeToTheirEntrySize) {
    std::filesystem::path path = real_dir() / (std::string(GetParam().file) + ".SAV");
    // The files lie outside the source directory, so a checkout without them skips the test and
    // does not fail.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
    Bytes s = stream_of(path);
    std::vector<Entry> entries = compressed_entries(s);
    ASSERT_EQ(entries.size(), GetParam().entries);
    for (const Entry& e : entries) {
        // Guards the span made next: a length read wrongly from a header must stop the test before
        // it reaches past the stream.
        ASSERT_LE(e.body_at + e.body_length, s.size());
        std::span<const std::uint8_t> body(s.data() + e.body_at, e.body_length);
        const std::uint64_t expected = (std::uint64_t{e.size_blocks} - 1) * 512;
        Fingerprint whole_sink;
        BodyDecoder whole(whole_sink, expected);
        // finish runs only if feed succeeded, so the message shows the first error.
        EXPECT_TRUE(whole.feed(body) && whole.finish())
            << "entry body at " << e.body_at << ": " << describe(whole.error()) << " at " << whole.offset();
        EXPECT_EQ(whole.output_size(), expected);
        EXPECT_EQ(whole.format(), GetParam().format);

        Fingerprint pieces_sink;
        BodyDecoder pieces(pieces_sink, expected);
        std::size_t at = 0;
        // The pieces grow from 1 to 97 bytes and start again at 1, so the cuts fall at ever
        // different places within tokens and runs.
        for (std::size_t n = 1; at < body.size(); n = n % 97 + 1) {
            std::size_t take = std::min(n, body.size() - at);
            ASSERT_TRUE(pieces.feed(body.subspan(at, take)));
            at += take;
        }
        EXPECT_TRUE(pieces.finish());
        EXPECT_EQ(pieces_sink.hash, whole_sink.hash) << "entry body at " << e.body_at;
    }
}

// The file names double as test names, so they are given without their extension: gtest does not
// accept a dot there.
INSTANTIATE_TEST_SUITE_P(Shared, RealEntries,
                         ::testing::Values(RealCase{"NOXDB", 11, BodyFormat::chunked_lz},
                                           RealCase{"QSI70931", 3, BodyFormat::chunked_lz},
                                           RealCase{"QSI70544", 3, BodyFormat::control_runs}),
                         [](const auto& info) { return std::string(info.param.file); });

}  // namespace
}  // namespace veld::savfile
