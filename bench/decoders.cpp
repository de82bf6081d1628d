// decoders: the body decoders of savfile/ on their own, for the benchmark bench/decoders.sh.
//
//   decoders bodies SAVE OUT         the compressed bodies of SAVE's entries into OUT, each as
//                                    u64 expected output, u64 length (high byte first), bytes
//   decoders expand BODIES OUT       each body of BODIES decoded, the bytes written to OUT
//   decoders decode BODIES [PIECE]   each body decoded and the bytes thrown away (what is timed)
//
// `bodies` walks the payload stream as the save-file layout gives it (from block 8: an
// uncompressed entry takes its size in blocks, a compressed one its header and body, then up
// to the next block unless an entry header follows) and prints how many bodies of each format
// it wrote and what they expand to. `decode` reads BODIES in blocks of 1 MiB and feeds each body
// to a BodyDecoder in pieces of PIECE bytes (default 512, the reader's pieces) straight from the
// block, to a sink that only counts; it prints the bytes decoded (on standard error, as
// `expand` does), and exits 1 when a body does
// not decode to its expected size. Memory is the block and the decoder, whatever the size of
// the file.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "savfile/decompress.h"

namespace {

using veld::savfile::BodyDecoder;
using veld::savfile::BodyFormat;
using veld::savfile::BodySink;

constexpr std::size_t kRecord = 528;
constexpr std::size_t kPayload = 512;
constexpr std::size_t kFrame = 16;
constexpr std::size_t kBlock = 1 << 20;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "decoders: %s\n", what.c_str());
    std::exit(2);
}

std::FILE* open(const char* path, const char* mode) {
    if (std::string_view(path) == "-") return *mode == 'r' ? stdin : stdout;
    std::FILE* f = std::fopen(path, mode);
    if (f == nullptr) die(std::string(path) + ": " + std::strerror(errno));
    return f;
}

std::uint64_t be(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

void put_be64(std::FILE* out, std::uint64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
    if (std::fwrite(b, 1, 8, out) != 8) die("write failed");
}

// --- decoders bodies SAVE OUT ---

int bodies(const char* save, const char* to) {
    std::FILE* in = open(save, "rb");
    std::vector<std::uint8_t> stream;
    std::uint8_t record[kRecord];
    while (std::fread(record, 1, kRecord, in) == kRecord) stream.insert(stream.end(), record, record + kPayload);
    std::FILE* out = open(to, "wb");
    auto header_at = [&](std::size_t at) { return at + kPayload <= stream.size() && be(&stream[at], 4) == 0xFFFFFFFF; };
    std::uint64_t count[3] = {}, compressed = 0, expanded = 0;
    std::size_t at = 8 * kPayload;
    while (header_at(at)) {
        const std::uint64_t size = be(&stream[at + 0xCC], 4);
        const std::uint64_t length = be(&stream[at + 0x174], 4);
        if (length == 0) {
            at += size * kPayload;
            continue;
        }
        if (size == 0 || at + kPayload + length > stream.size()) die("an entry's body runs past the end of the file");
        const std::span<const std::uint8_t> body(&stream[at + kPayload], length);
        const std::uint64_t expected = (size - 1) * kPayload;
        put_be64(out, expected);
        put_be64(out, length);
        if (std::fwrite(body.data(), 1, body.size(), out) != body.size()) die("write failed");
        const BodyFormat format = veld::savfile::body_format(body.first(std::min<std::size_t>(body.size(), 6)));
        ++count[format == BodyFormat::chunked_lz ? 0 : format == BodyFormat::chunked_trs ? 2 : 1];
        compressed += length;
        expanded += expected;
        at += kPayload + length;
        if (!header_at(at)) at = (at + kPayload - 1) / kPayload * kPayload;
    }
    if (std::fclose(out) != 0) die("write failed");
    std::printf("%llu chunked LZ, %llu control runs, %llu dictionary codes; %llu bytes expanding to %llu\n",
                static_cast<unsigned long long>(count[0]), static_cast<unsigned long long>(count[1]),
                static_cast<unsigned long long>(count[2]), static_cast<unsigned long long>(compressed),
                static_cast<unsigned long long>(expanded));
    return 0;
}

// --- decoders expand / decode ---

class Counting final : public BodySink {
public:
    void write(std::span<const std::uint8_t> bytes) override { total += bytes.size(); }
    std::uint64_t total = 0;
};

class Writing final : public BodySink {
public:
    explicit Writing(std::FILE* out) : out_(out) {}
    void write(std::span<const std::uint8_t> bytes) override {
        if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) die("write failed");
    }

private:
    std::FILE* out_;
};

// BODIES read front to back in blocks; a body's bytes are handed out as spans of the block.
class Blocks {
public:
    explicit Blocks(std::FILE* in) : in_(in), block_(kBlock) {}
    // Up to `n` of the next bytes, at least one unless the file has ended.
    std::span<const std::uint8_t> next(std::size_t n) {
        if (at_ == end_) {
            at_ = 0;
            end_ = std::fread(block_.data(), 1, block_.size(), in_);
        }
        const std::size_t k = std::min(n, end_ - at_);
        const std::span<const std::uint8_t> s(block_.data() + at_, k);
        at_ += k;
        return s;
    }
    bool exact(std::uint8_t* to, std::size_t n) {
        while (n > 0) {
            const std::span<const std::uint8_t> s = next(n);
            if (s.empty()) return false;
            std::memcpy(to, s.data(), s.size());
            to += s.size();
            n -= s.size();
        }
        return true;
    }

private:
    std::FILE* in_;
    std::vector<std::uint8_t> block_;
    std::size_t at_ = 0, end_ = 0;
};

int decode(const char* from, BodySink& sink, std::size_t piece) {
    std::FILE* in = open(from, "rb");
    Blocks blocks(in);
    std::uint8_t frame[kFrame];
    std::uint64_t bodies = 0, failed = 0, total = 0;
    while (blocks.exact(frame, kFrame)) {
        const std::uint64_t expected = be(frame, 8);
        std::uint64_t left = be(frame + 8, 8);
        BodyDecoder decoder(sink, expected);
        bool ok = true;
        while (left > 0) {
            const std::span<const std::uint8_t> s = blocks.next(static_cast<std::size_t>(std::min<std::uint64_t>(piece, left)));
            if (s.empty()) die("the bodies file ends inside a body");
            left -= s.size();
            if (ok) ok = decoder.feed(s);
        }
        ok = ok && decoder.finish();
        ++bodies;
        total += decoder.output_size();
        if (!ok) {
            ++failed;
            std::fprintf(stderr, "body %llu: %s at %llu\n", static_cast<unsigned long long>(bodies),
                         std::string(veld::savfile::describe(decoder.error())).c_str(),
                         static_cast<unsigned long long>(decoder.offset()));
        }
    }
    std::fprintf(stderr, "%llu bodies, %llu bytes decoded\n", static_cast<unsigned long long>(bodies),
                static_cast<unsigned long long>(total));
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "bodies" && argc == 4) return bodies(argv[2], argv[3]);
    if (mode == "expand" && argc == 4) {
        std::FILE* out = open(argv[3], "wb");
        Writing sink(out);
        const int status = decode(argv[2], sink, 64 * 1024);
        if (std::fclose(out) != 0) die("write failed");
        return status;
    }
    if (mode == "decode" && (argc == 3 || argc == 4)) {
        const long piece = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 512;
        if (piece <= 0) die("PIECE must be a positive number of bytes");
        Counting sink;
        return decode(argv[2], sink, static_cast<std::size_t>(piece));
    }
    std::fprintf(stderr,
                 "usage: decoders bodies SAVE OUT\n"
                 "       decoders expand BODIES OUT\n"
                 "       decoders decode BODIES [PIECE]\n");
    return 2;
}
