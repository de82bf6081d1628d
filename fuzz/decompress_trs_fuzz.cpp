// Fuzz target: the decoder of chunked 12-bit dictionary codes ("LD_TRS" bodies), on arbitrary
// bodies fed in arbitrary pieces.
//
// Input: u32 expected output (high byte first), a byte n, n % 8 + 1 piece sizes (a byte each,
// the size one more than the byte), then the body. The body is decoded in those pieces,
// cycling through them, each piece a copy of exactly its size (so a read past it is caught),
// and decoded again whole. Checks: the output never exceeds the expected size; the sink got
// exactly output_size() bytes; after a refusal, feeding refuses again; a body that finishes
// gave exactly the expected bytes; an error lies inside the body; and both decodings agree
// byte for byte, in their error and in its offset. The whole body is decoded a third time
// with every string followed through its parents, which must agree with the other two.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "savfile/decompress_trs_private.h"

using veld::fuzz::check;
using veld::savfile::DecodeError;
using veld::savfile::TrsDecoder;
using veld::savfile::TrsStrings;

namespace {

class Fingerprint final : public veld::savfile::BodySink {
public:
    void write(std::span<const std::uint8_t> bytes) override {
        for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3;
        size += bytes.size();
    }
    std::uint64_t hash = 0xCBF29CE484222325;
    std::uint64_t size = 0;
};

struct Outcome {
    std::uint64_t hash;
    std::uint64_t size;
    DecodeError error;
    std::uint64_t offset;
};

Outcome decode(std::span<const std::uint8_t> body, std::uint64_t expected, std::span<const std::uint8_t> pieces,
               TrsStrings strings = TrsStrings::written_where_possible) {
    Fingerprint sink;
    TrsDecoder decoder(sink, expected, strings);
    std::size_t at = 0;
    bool fed = true;
    for (std::size_t k = 0; at < body.size() && fed; ++k) {
        std::size_t n = pieces.empty() ? body.size() : std::size_t{pieces[k % pieces.size()]} + 1;
        n = std::min(n, body.size() - at);
        std::vector<std::uint8_t> piece(body.begin() + static_cast<std::ptrdiff_t>(at),
                                        body.begin() + static_cast<std::ptrdiff_t>(at + n));
        fed = decoder.feed(piece);
        at += n;
        check(decoder.output_size() <= expected, "more output than expected");
        check(decoder.output_size() == sink.size, "output_size is not what the sink got");
    }
    bool finished = false;
    if (fed) {
        finished = decoder.finish();
    } else {
        check(decoder.error() != DecodeError::none, "a refusal without an error");
        const std::uint8_t more = 0;
        check(!decoder.feed(std::span<const std::uint8_t>(&more, 1)), "feeding after a refusal was taken");
    }
    check(decoder.output_size() <= expected, "more output than expected");
    check(decoder.output_size() == sink.size, "output_size is not what the sink got");
    check(finished == (decoder.error() == DecodeError::none), "finish and error disagree");
    if (finished) check(sink.size == expected, "a finished body gave another size than expected");
    if (!finished) check(decoder.offset() <= body.size(), "an error past the end of the body");
    return {sink.hash, sink.size, decoder.error(), decoder.offset()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::uint64_t expected = std::uint64_t{data[0]} << 24 | std::uint64_t{data[1]} << 16 |
                                   std::uint64_t{data[2]} << 8 | data[3];
    const std::size_t count = data[4] % 8 + 1;
    if (size < 5 + count) return 0;
    std::span<const std::uint8_t> pieces(data + 5, count);
    std::span<const std::uint8_t> body(data + 5 + count, size - 5 - count);

    Outcome cut = decode(body, expected, pieces);
    Outcome whole = decode(body, expected, {});
    check(cut.hash == whole.hash && cut.size == whole.size, "the pieces gave other bytes than the whole body");
    check(cut.error == whole.error && cut.offset == whole.offset, "the pieces gave another error than the whole body");
    Outcome parents = decode(body, expected, {}, TrsStrings::parents_only);
    check(parents.hash == whole.hash && parents.size == whole.size,
          "strings followed through their parents gave other bytes than strings copied");
    check(parents.error == whole.error && parents.offset == whole.offset,
          "strings followed through their parents gave another error than strings copied");
    return 0;
}
