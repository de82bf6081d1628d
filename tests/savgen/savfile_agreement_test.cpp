// The generator's output through the savfile library: bodies through its decoder, whole saves through its reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "savfile/decompress.h"
#include "savfile/savfile.h"
#include "tools/body_encoders.h"
#include "tools/presets.h"
#include "tools/savefile_builder.h"
#include "tools/savefile_description.h"

namespace veld::savgen {
namespace {

// Sends encoded bodies and whole generated saves through the savfile library and compares the
// results with what went in. Single bodies go from sample_bodies through encode_body to decode,
// which gathers the decoder's output and verdict. Whole saves are built from preset descriptions:
// one test cuts the compressed entries out of the bytes itself and decodes them, the other hands
// the file to the reader in check mode. Faulted bodies and damaged descriptions must give the
// expected error or problem, so accepting everything fails too.
class Collect final : public savfile::BodySink {
public:
    void write(std::span<const std::uint8_t> bytes) override { out.append(bytes.begin(), bytes.end()); }
    std::string out;
};

struct Decoded {
    bool ok;
    savfile::DecodeError error;
    savfile::BodyFormat format;
    std::string out;
};

// Fed in pieces of 1000 bytes, as a reader of the stream would.
Decoded decode(const std::string& body, std::uint64_t expected) {
    Collect sink;
    savfile::BodyDecoder decoder(sink, expected);
    bool ok = true;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
    // The last piece is whatever is left: 2500 bytes go in as 1000, 1000 and 500. A refused piece
    // ends the loop.
    for (std::size_t at = 0; ok && at < body.size(); at += 1000) {
        ok = decoder.feed(std::span(bytes + at, std::min<std::size_t>(1000, body.size() - at)));
    }
    // finish is called only when no piece was refused, so the error of a failed feed is the one
    // reported.
    ok = ok && decoder.finish();
    return {ok, decoder.error(), decoder.format(), sink.out};
}

std::string sample_bodies(int which) {
    std::string out;
    switch (which) {
        case 0: return std::string(11776, '\0');
        case 1:
            for (int i = 0; i < 3000; ++i) out += "     C   EVAL X = " + std::to_string(i * 7919 % 1000) + std::string(i % 40, '\x40');
            return out;
        default: {
            std::uint64_t state = 11;
            out.resize(100000);
            // Keeping the top 7 of 64 bits gives values from 0 to 127. The unsigned arithmetic
            // wraps by definition, and the fixed start value gives the same bytes on each run.
            for (char& c : out) c = static_cast<char>((state = state * 6364136223846793005ull + 1442695040888963407ull) >> 57);
            return out;
        }
    }
}

TEST(SavgenDecoderRoundTrip, SoundBodiesComeBack) {
    for (int which = 0; which < 3; ++which) {
        const std::string body = sample_bodies(which);
        for (BodyEncoding format : {BodyEncoding::runs, BodyEncoding::chunked_lz}) {
            const Decoded d = decode(encode_body(body, format), body.size());
            EXPECT_TRUE(d.ok) << which << " " << static_cast<int>(format) << ": " << savfile::describe(d.error);
            EXPECT_EQ(d.format, format == BodyEncoding::runs ? savfile::BodyFormat::control_runs : savfile::BodyFormat::chunked_lz);
            EXPECT_TRUE(d.out == body) << which << " " << static_cast<int>(format);
        }
    }
}

TEST(SavgenDecoderRoundTrip, FaultsAreReported) {
    const std::string body = sample_bodies(1);
    struct Case {
        BodyEncoding format;
        BodyFault fault;
        std::uint64_t expected;
        savfile::DecodeError error;
    } cases[] = {
        {BodyEncoding::runs, BodyFault::truncated, body.size(), savfile::DecodeError::truncated},
        {BodyEncoding::chunked_lz, BodyFault::truncated, body.size(), savfile::DecodeError::truncated},
        {BodyEncoding::chunked_lz, BodyFault::copy_before_start, body.size(), savfile::DecodeError::corrupt},
        // Too long: the body is sound, the entry announces a block less.
        {BodyEncoding::runs, BodyFault::too_long, body.size() - 512, savfile::DecodeError::too_long},
        {BodyEncoding::chunked_lz, BodyFault::too_long, body.size() - 512, savfile::DecodeError::too_long},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(encode_body(body, c.format, c.fault), c.expected);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error, c.error) << static_cast<int>(c.format) << " " << static_cast<int>(c.fault) << ": "
                                    << savfile::describe(d.error);
    }
}

// Every compressed entry of the compressed presets decodes to (size - 1) x 512 bytes.
TEST(SavgenDecoderRoundTrip, PresetEntriesDecode) {
    for (const char* name : {"library-runs", "library-lz", "library-trs"}) {
        const std::string file = parse_description(*preset_description(name)).build();
        std::string stream;
        // Keeps the first kPayloadLength bytes of each record and drops the rest, so that offsets
        // in stream count payload only and an entry can run across records.
        for (std::size_t r = 0; r * kRecordLength < file.size(); ++r) stream += file.substr(r * kRecordLength, kPayloadLength);
        // Big-endian; the casts to unsigned char keep bytes from 0x80 up from being sign-extended.
        // 00 00 01 02 gives 258.
        auto be32_at = [&](std::size_t at) {
            return std::uint32_t{static_cast<unsigned char>(stream[at])} << 24 | std::uint32_t{static_cast<unsigned char>(stream[at + 1])} << 16 |
                   std::uint32_t{static_cast<unsigned char>(stream[at + 2])} << 8 | static_cast<unsigned char>(stream[at + 3]);
        };
        int compressed = 0;
        // The walk starts at the ninth block and ends at the first position that lacks the FF
        // marker or has less than a block left.
        for (std::size_t pos = 8 * 512; pos + 512 <= stream.size() && stream.compare(pos, 4, "\xFF\xFF\xFF\xFF") == 0;) {
            const std::uint32_t size = be32_at(pos + 0xCC), length = be32_at(pos + 0x174);
            // A length of 0 means an entry stored uncompressed: size counts its blocks including
            // the header, so it leads straight to the next entry.
            if (length == 0) {
                pos += std::size_t{size} * 512;
                continue;
            }
            ++compressed;
            // The packed bytes follow the 512-byte header, and size - 1 leaves that header out: a
            // size of 24 means a body of 23 x 512 = 11776 bytes.
            const Decoded d = decode(stream.substr(pos + 512, length), (size - 1) * 512ull);
            EXPECT_TRUE(d.ok) << name << " at " << pos << ": " << savfile::describe(d.error);
            const std::size_t end = pos + 512 + length;
            // The next entry either follows the packed bytes directly or starts at a block
            // boundary: an end of 5000 rounds up to 5120, while 5120 stays.
            pos = stream.compare(end, 4, "\xFF\xFF\xFF\xFF") == 0 ? end : (end + 511) / 512 * 512;
        }
        // Without this count a walk that stopped early, or found no entry, would pass.
        EXPECT_EQ(compressed, 5) << name;
    }
}

savfile::SaveFile read_checked(const std::string& file) {
    // The span only views file's bytes, so file must outlive the read; the temporaries passed
    // below last until the call has returned.
    savfile::MemorySource source(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), 4000);
    savfile::ReadOptions options;
    options.mode = savfile::Mode::check;
    return savfile::read_save_file(source, "GEN.SAV", options);
}

// The presets are whole saves to the reader; each damage line gives the one problem it should,
// at its record or block.
TEST(SavgenSavfileAgreement, PresetsAreSoundAndDamageIsFound) {
    for (const char* name : {"library", "library-runs", "library-lz", "library-trs"}) {
        const savfile::SaveFile save = read_checked(parse_description(*preset_description(name)).build());
        EXPECT_TRUE(save.problems.empty()) << name << ": " << (save.problems.empty() ? "" : save.problems[0].message);
        EXPECT_EQ(save.objects.size(), 5u) << name;
        // An ASSERT, because nested[0] is read next; a failure ends the whole test, so later
        // presets are not tried.
        ASSERT_EQ(save.nested.size(), 1u) << name;
        EXPECT_EQ(save.nested[0].save.objects.size(), 1u) << name;
        EXPECT_TRUE(save.nested[0].save.problems.empty()) << name;
    }
    using At = savfile::Problem::At;
    struct Case {
        const char* damage;
        At at;
        std::uint64_t number;
    } cases[] = {
        {"trailer 20 number=99", At::record, 20},
        {"trailer 150 flip=9", At::record, 150},  // an all-zero record's check data
        {"object BROKEN type=*PGM compress=lz fault=truncated", At::block, 189},
        {"object BROKEN type=*PGM compress=lz fault=copy-before-start", At::block, 189},
        {"object BROKEN type=*PGM compress=runs fault=too-long", At::block, 189},
        {"object BROKEN type=*PGM compress=trs fault=truncated", At::block, 189},
        {"object BROKEN type=*PGM compress=trs fault=too-long", At::block, 189},
        {"member CUSTOMER GHOST entry=no", At::block, 112},  // listed, without its entry
    };
    for (const Case& c : cases) {
        const savfile::SaveFile save = read_checked(parse_description(*preset_description("library") + c.damage + "\n").build());
        // Exactly one: a single damage must not set off further reports, and problems[0] has to
        // exist for the lines below.
        ASSERT_EQ(save.problems.size(), 1u) << c.damage;
        EXPECT_EQ(save.problems[0].at, c.at) << c.damage;
        EXPECT_EQ(save.problems[0].number, c.number) << c.damage << ": " << save.problems[0].message;
    }
}

}  // namespace
}  // namespace veld::savgen
