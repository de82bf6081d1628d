// Decoding of bodies in chunked 12-bit dictionary codes ("LD_TRS"): round trips through the
// encoder of tools/, damaged bodies (one for each check of the format), each fed whole, byte
// by byte and cut in two; and every such body of the real save files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "savfile/decompress_trs_private.h"
#include "tools/trs_encoder.h"

namespace veld::savfile {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Codes = std::vector<std::uint16_t>;

class Collect final : public BodySink {
public:
    void write(std::span<const std::uint8_t> bytes) override { out.append(bytes.begin(), bytes.end()); }
    std::string out;
};

struct Outcome {
    std::string output;
    DecodeError error;
    std::uint64_t offset;
    std::uint64_t output_size;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << describe(o.error) << " at " << o.offset << ", " << o.output_size << " bytes out: \""
        << (o.output.size() > 60 ? o.output.substr(0, 60) + "..." : o.output) << "\"";
}

// Decodes `body` handed over in pieces of the sizes given, cycling through them.
Outcome decode(const std::string& body, std::uint64_t expected, const std::vector<std::size_t>& pieces,
               TrsStrings strings = TrsStrings::written_where_possible) {
    Collect sink;
    TrsDecoder decoder(sink, expected, strings);
    const auto* data = reinterpret_cast<const std::uint8_t*>(body.data());
    std::size_t at = 0;
    bool fed = true;
    for (std::size_t k = 0; at < body.size() && fed; ++k) {
        std::size_t n = std::min(pieces[k % pieces.size()], body.size() - at);
        fed = decoder.feed(std::span<const std::uint8_t>(data + at, n));
        at += n;
    }
    if (fed) decoder.finish();
    return {sink.out, decoder.error(), decoder.offset(), decoder.output_size()};
}

// The same outcome whole, byte by byte and cut in two at every place (every 37th for a large
// body), with the strings copied from where they were written and followed through their
// parents alike.
void expect_however_cut(const std::string& body, std::uint64_t expected, const Outcome& want) {
    for (TrsStrings strings : {TrsStrings::written_where_possible, TrsStrings::parents_only}) {
        SCOPED_TRACE(strings == TrsStrings::parents_only ? "parents only" : "written where possible");
        EXPECT_EQ(decode(body, expected, {body.size() + 1}, strings), want) << "whole";
        EXPECT_EQ(decode(body, expected, {1}, strings), want) << "byte by byte";
        const std::size_t step = body.size() > 600 ? 37 : 1;
        for (std::size_t cut = 1; cut < body.size(); cut += step)
            EXPECT_EQ(decode(body, expected, {cut, body.size()}, strings), want) << "cut at " << cut;
    }
}

// --- round trips ---

std::string repeat(std::string_view unit, std::size_t n) {
    std::string s;
    while (s.size() < n) s += unit;
    s.resize(n);
    return s;
}

// Bytes with no pattern (a linear congruential sequence): nearly every code is one or two
// bytes, so the nodes made by earlier codes are reused many times over.
std::string scattered(std::size_t n) {
    std::string s;
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245 + 12345;
        s.push_back(static_cast<char>(x >> 16));
    }
    return s;
}

// Source lines as a source member holds them: sequence number, date, 80 characters of text
// with trailing blanks (EBCDIC digits F0-F9, letters C1-E9).
std::string source_lines(std::size_t lines) {
    std::string s;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line = "\xF0\xF0\xF0" + std::string(1, static_cast<char>(0xF0 + i % 10)) + "\xF0\xF0" +
                           "\xF2\xF2\xF1\xF0\xF1\xF7" + std::string(4 + i % 9, '\x40') + "\xC4\xC3\xD3\x40\x40\xE5\xC1\xD9";
        line.resize(92, '\x40');
        s += line;
    }
    return s;
}

// Words of a small vocabulary in an order with no pattern: long strings share their first
// bytes, so nodes get several children and are reused once the last of them is.
std::string words(std::size_t n) {
    static const char* const kWords[] = {"\xC1\xC4\xC4", "\xC4\xC3\xD3\x40", "\xC5\xD5\xC4\xC4\xD6",
                                         "\xC9\xC6\x40\x4D", "\xD4\xD6\xE5\xC5\x40", "\xE6\xD9\xC9\xE3\xC5",
                                         "\x40\x40\x40\x40", "\xC3\xC1\xD3\xD3\x40\xD7\xC7\xD4"};
    std::string s;
    std::uint32_t x = 99;
    while (s.size() < n) {
        x = x * 1103515245 + 12345;
        s += kWords[x >> 16 & 7];
    }
    s.resize(n);
    return s;
}

std::string every_byte(std::size_t rounds) {
    std::string s;
    for (std::size_t r = 0; r < rounds; ++r)
        for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s;
}

struct RoundTrip {
    const char* name;
    std::string body;
    friend void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }
};

class RoundTrips : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTrips, GiveBackTheBodyHoweverItIsCut) {
    const std::string& body = GetParam().body;
    const std::string encoded = savgen::encode_trs(body);
    expect_however_cut(encoded, body.size(), {body, DecodeError::none, 0, body.size()});
}

INSTANTIATE_TEST_SUITE_P(
    Encoder, RoundTrips,
    ::testing::Values(
        RoundTrip{"EmptyBody", ""},                      // one empty chunk
        RoundTrip{"OneByte", "\xC1"},
        RoundTrip{"RepeatedText", repeat("the rain in spain stays mainly in the plain ", 2000)},
        // A run of one byte: each code names the node the code before it made, which is
        // still waiting for its last byte.
        RoundTrip{"RunOfOneByte", std::string(3000, '\x5C')},
        // Blanks match the nodes of the first dictionary; the first 3838 of them would be
        // node 4095, the very node the code reuses, so the encoder takes one blank less.
        RoundTrip{"BlankRuns", std::string(5000, '\x40') + "\xC1" + std::string(80, '\x40') + "\xC2"},
        RoundTrip{"EveryByteValue", every_byte(6)},
        RoundTrip{"NodesReusedOverAndOver", scattered(20000)},
        RoundTrip{"SourceLines", source_lines(300)},
        RoundTrip{"WordsOfASmallVocabulary", words(0x7E00 + 4000)},
        // Chunks of 7E00h, 8000h and the rest.
        RoundTrip{"ThreeChunks", source_lines(300) + scattered(0x7E00 + 0x8000 + 123 - 300 * 92)},
        RoundTrip{"FirstChunkExactlyFull", scattered(0x7E00)}),
    [](const auto& info) { return std::string(info.param.name); });

// --- hand-made bodies, sound and damaged ---

constexpr std::uint16_t byte_code(char c) { return static_cast<std::uint16_t>(static_cast<unsigned char>(c) + 1); }
constexpr std::uint16_t kBlanks4 = 260;  // node n of the first dictionary stands for n - 256 blanks

std::string chunk(std::uint32_t size, const Codes& codes) { return savgen::trs_chunk(size, codes); }

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The chunk with bytes put at an offset of it (header fields, code bytes).
std::string patched(std::string c, std::size_t at, std::string_view bytes) {
    c.replace(at, bytes.size(), bytes);
    return c;
}

// The chunk with more code bytes after its codes, both lengths counting them.
std::string with_extra(std::string c, std::string_view bytes) {
    const auto inner = static_cast<std::uint32_t>(c.size() - 14 + bytes.size());
    c += bytes;
    c.replace(10, 4, be32(inner));
    c.replace(18, 4, be32(inner));
    return c;
}

std::string cut(std::string body, std::size_t n) {
    body.resize(body.size() - n);
    return body;
}

// Body offsets: the codes of a chunk start 26 bytes after its header, code k at bit 12k.
constexpr std::uint64_t code_at(std::size_t k, std::uint64_t chunk_at = 0) { return chunk_at + 26 + 12 * k / 8; }

constexpr std::uint64_t kAtEnd = ~std::uint64_t{0};

struct Case {
    const char* name;
    std::string body;
    std::uint64_t expected;
    std::string output;
    DecodeError error = DecodeError::none;
    std::uint64_t offset = 0;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class Bodies : public ::testing::TestWithParam<Case> {};

TEST_P(Bodies, SameResultHoweverTheBodyIsCut) {
    const Case& c = GetParam();
    const std::uint64_t offset = c.error == DecodeError::none ? 0 : c.offset == kAtEnd ? c.body.size() : c.offset;
    expect_however_cut(c.body, c.expected, {c.output, c.error, offset, c.output.size()});
}

constexpr std::uint32_t kLargeChunk = kTrsWindow + 0x1000;
const std::string kLarge = source_lines(200) + scattered(kLargeChunk - 200 * 92);

const std::string kAb = chunk(2, {byte_code('a'), byte_code('b'), 0});  // three codes: four bits of padding

INSTANTIATE_TEST_SUITE_P(
    Sound, Bodies,
    ::testing::Values(
        Case{"Bytes", chunk(3, {byte_code('a'), byte_code('b'), byte_code('c'), 0}), 3, "abc"},
        // The second code names the node the first one made: "a" followed by its own first byte.
        Case{"NodeStillWaitingForItsByte", chunk(3, {byte_code('a'), 4095, 0}), 3, "aaa"},
        Case{"LongestStringOfTheFirstDictionary", chunk(3838, {4094, 0}), 3838, std::string(3838, '\x40')},
        // After code 258, 4094 is the node reused; 4093 is 3837 blanks through 259 and 258.
        Case{"BlankNodesAfterAnother", chunk(2 + 3837, {258, 4093, 0}), 2 + 3837, std::string(2 + 3837, '\x40')},
        Case{"EmptyChunk", chunk(0, {0}) + chunk(1, {byte_code('x'), 0}), 1, "x"},
        Case{"EachChunkItsOwnDictionary", chunk(1, {byte_code('q'), 0}) + chunk(3, {byte_code('r'), 4095, 0}), 4,
             "qrrr"},
        // No known body has a chunk this large: its strings are followed through their parents
        // even when copying them is asked for, and a chunk of the usual size after it copies again.
        Case{"ChunkLargerThanTheWindow",
             chunk(kLargeChunk, savgen::trs_codes(kLarge)) + chunk(3, {byte_code('r'), 4095, 0}),
             kLargeChunk + 3, kLarge + "rrr"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Damaged, Bodies,
    ::testing::Values(
        // The first code is 'a', so the node reused by the second is 4094.
        Case{"CodeNamingTheNodeItReuses", chunk(3839, {byte_code('a'), 4094, 0}), 3839, "a", DecodeError::corrupt,
             code_at(1)},
        Case{"FirstCodeNamingTheNodeItReuses", chunk(3839, {4095, 0}), 3839, "", DecodeError::corrupt, code_at(0)},
        Case{"StringLongerThanTheChunk", chunk(4, {byte_code('x'), kBlanks4, 0}), 5, "x", DecodeError::corrupt,
             code_at(1)},
        Case{"ByteBeyondTheChunk", chunk(2, {byte_code('a'), byte_code('b'), byte_code('c'), 0}), 3, "ab",
             DecodeError::corrupt, code_at(2)},
        Case{"EndBeforeTheChunkIsFull", chunk(3, {byte_code('a'), byte_code('b'), 0}), 3, "ab", DecodeError::corrupt,
             code_at(2)},
        Case{"PaddingBitsNotZero", patched(kAb, 30, "\x01"), 2, "ab", DecodeError::corrupt, 30},
        Case{"ByteAfterThePadding", with_extra(chunk(1, {byte_code('a'), 0}), std::string(1, '\0')), 1, "a",
             DecodeError::corrupt, 29},
        Case{"CodesEndWithoutCodeZero", chunk(2, {byte_code('a'), byte_code('b')}), 2, "ab", DecodeError::corrupt,
             29},
        // One code in two bytes: the four bits after it are too few for another.
        Case{"CodesEndInsideACode", chunk(1, {byte_code('a')}), 1, "a", DecodeError::corrupt, 27},
        Case{"ChunkWithoutCodes", chunk(0, {}), 0, "", DecodeError::corrupt, 0},
        Case{"InnerLengthDisagrees", patched(kAb, 18, be32(18)), 2, "", DecodeError::corrupt, 0},
        Case{"InnerSizeDisagrees", patched(kAb, 22, be32(3)), 2, "", DecodeError::corrupt, 0},
        Case{"SecondChunkMarker", kAb + patched(kAb, 3, "\xD3"), 4, "ab", DecodeError::corrupt, kAb.size()},
        Case{"SecondChunkOfAnotherMethod", kAb + patched(kAb, 14, std::string("\x03\x00", 2)), 4, "ab",
             DecodeError::corrupt, kAb.size()},
        Case{"GarbageAfterTheLastChunk", kAb + std::string("\xD3\x00", 2), 2, "ab", DecodeError::corrupt, kAb.size()},
        Case{"CutInsideTheHeader", cut(kAb, 10), 2, "", DecodeError::truncated, kAtEnd},
        // The whole codes before the cut still come out.
        Case{"CutInsideTheCodes", cut(chunk(4, {byte_code('a'), byte_code('b'), byte_code('c'), byte_code('d'), 0}), 4),
             4, "ab", DecodeError::truncated, kAtEnd},
        Case{"CutInsideTheSecondHeader", kAb + kAb.substr(0, 5), 4, "ab", DecodeError::truncated, kAtEnd},
        Case{"MoreThanTheEntryHolds", chunk(5, {byte_code('x'), kBlanks4, 0}), 2, "x\x40", DecodeError::too_long,
             code_at(1)},
        Case{"FewerThanTheEntryHolds", kAb, 5, "ab", DecodeError::too_short, kAtEnd},
        Case{"EmptyBodyOfAnEntryWithData", "", 512, "", DecodeError::too_short, 0},
        // Not this format.
        Case{"ChunkedLz", patched(kAb, 3, "\xD3\xE9\xF1"), 2, "", DecodeError::unknown_format, 0},
        Case{"FirstChunkOfAnotherMethod", patched(kAb, 14, std::string("\x02\x01", 2)), 2, "",
             DecodeError::unknown_format, 0},
        Case{"Code257", chunk(2, {byte_code('a'), 257, byte_code('b'), 0}), 2, "a", DecodeError::unknown_format,
             code_at(1)}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the real save files ---

std::filesystem::path real_dir() { return std::filesystem::path(VELD_SOURCE_DIR) / ".." / "shared" / "real-savf"; }

// The payloads of a save file's records joined.
Bytes stream_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bytes stream;
    for (std::size_t at = 0; at + 528 <= file.size(); at += 528)
        stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                      file.begin() + static_cast<std::ptrdiff_t>(at + 512));
    return stream;
}

std::uint32_t be32_at(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

bool header_at(const Bytes& s, std::size_t at) { return at + 512 <= s.size() && be32_at(s, at) == 0xFFFFFFFF; }

struct Entry {
    std::string name;  // EBCDIC, as in the header
    std::size_t body_at;
    std::uint32_t body_length;
    std::uint32_t size_blocks;
};

// The compressed entries, walked from block 8: an uncompressed entry takes its size in blocks,
// a compressed one its header and body, then up to the next block unless a header follows.
std::vector<Entry> compressed_entries(const Bytes& s) {
    std::vector<Entry> found;
    std::size_t at = 8 * 512;
    while (header_at(s, at)) {
        std::uint32_t size = be32_at(s, at + 0xCC);
        std::uint32_t length = be32_at(s, at + 0x174);
        if (length == 0) {
            at += std::size_t{size} * 512;
            continue;
        }
        found.push_back({std::string(s.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                     s.begin() + static_cast<std::ptrdiff_t>(at + 34)),
                         at + 512, length, size});
        at += 512 + length;
        if (!header_at(s, at)) at = (at + 511) / 512 * 512;
    }
    return found;
}

// Invariant EBCDIC for the capitals, the blank and parentheses.
std::string ebcdic(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= 'A' && c <= 'I') out.push_back(static_cast<char>(0xC1 + (c - 'A')));
        else if (c >= 'J' && c <= 'R') out.push_back(static_cast<char>(0xD1 + (c - 'J')));
        else if (c >= 'S' && c <= 'Z') out.push_back(static_cast<char>(0xE2 + (c - 'S')));
        else if (c == '(') out.push_back('\x4D');
        else if (c == ')') out.push_back('\x5D');
        else out.push_back('\x40');
    }
    return out;
}

// OADEMO.SAV (a library's source file saved with the highest data compression): each of its
// ten member-data entries decodes to exactly (size - 1) x 512 bytes, the same in uneven
// pieces; member JMAPC holds its fourth line.
TEST(RealTrsBodies, DecodeToTheirEntrySize) {
    std::filesystem::path path = real_dir() / "new" / "OADEMO.SAV";
    if (!std::filesystem::exists(path)) path = real_dir() / "OADEMO.SAV";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no OADEMO.SAV in " << real_dir();
    const Bytes s = stream_of(path);
    const std::vector<Entry> entries = compressed_entries(s);
    ASSERT_EQ(entries.size(), 10u);
    bool jmapc = false;
    for (const Entry& e : entries) {
        ASSERT_LE(e.body_at + e.body_length, s.size());
        std::span<const std::uint8_t> body(s.data() + e.body_at, e.body_length);
        const std::uint64_t expected = (std::uint64_t{e.size_blocks} - 1) * 512;
        Collect whole_sink;
        TrsDecoder whole(whole_sink, expected);
        EXPECT_TRUE(whole.feed(body) && whole.finish())
            << "entry body at " << e.body_at << ": " << describe(whole.error()) << " at " << whole.offset();
        EXPECT_EQ(whole.output_size(), expected);

        Collect pieces_sink;
        TrsDecoder pieces(pieces_sink, expected);
        std::size_t at = 0;
        for (std::size_t n = 1; at < body.size(); n = n % 97 + 1) {
            std::size_t take = std::min(n, body.size() - at);
            ASSERT_TRUE(pieces.feed(body.subspan(at, take)));
            at += take;
        }
        EXPECT_TRUE(pieces.finish());
        EXPECT_EQ(pieces_sink.out, whole_sink.out) << "entry body at " << e.body_at;

        if (e.name.substr(10, 10) == ebcdic("JMAPC     ")) {
            jmapc = true;
            EXPECT_NE(whole_sink.out.find(ebcdic("DCLF       FILE(JMAP)")), std::string::npos);
        }
    }
    EXPECT_TRUE(jmapc);
}

}  // namespace
}  // namespace veld::savfile
