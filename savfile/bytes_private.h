// Big-endian reads, and an entry's bytes fed to a decoder, shared by the parts of the save-file
// library.
//
// Internal to savfile/. be16/be32/be64 read at a pointer the caller
// knows to be in range (a fixed-size header or block); Bytes checks every read against its
// range and gives nothing for a read past the end, for offsets and counts taken from the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "savfile/savfile.h"

namespace veld::savfile {

inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

inline std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline std::uint64_t be64(const std::uint8_t* p) { return std::uint64_t{be32(p)} << 32 | be32(p + 4); }

// Bounds-checked big-endian reads of a byte range; a read past the end gives nothing.
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
    std::size_t size() const { return b_.size(); }
    bool has(std::uint64_t at, std::uint64_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    // An unsigned number of 1 to 4 bytes.
    std::optional<std::uint32_t> u(std::uint64_t at, int width) const {
        if (!has(at, static_cast<std::uint64_t>(width))) return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < width; ++i) v = v << 8 | b_[static_cast<std::size_t>(at) + static_cast<std::size_t>(i)];
        return v;
    }
    std::optional<std::uint64_t> u64(std::uint64_t at) const {
        if (!has(at, 8)) return std::nullopt;
        return be64(b_.data() + at);
    }
    std::span<const std::uint8_t> span(std::uint64_t at, std::uint64_t n) const {
        return has(at, n) ? b_.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(n))
                          : std::span<const std::uint8_t>{};
    }
    std::optional<Text> text(std::uint64_t at, std::uint64_t n) const {
        if (!has(at, n)) return std::nullopt;
        std::span<const std::uint8_t> s = span(at, n);
        return Text{{s.begin(), s.end()}, std::nullopt};
    }

private:
    std::span<const std::uint8_t> b_;
};

// Feeds an entry's header block and then its body, in pieces, to a decoder (a MemberDecoder or a
// TableDecoder) until the body ends or the decoder refuses; whether it took every byte.
template <class Decoder>
bool feed_entry(const MemberEntry& entry, EntryBody& body, Decoder& decoder) {
    bool ok = decoder.feed(entry.header);
    std::uint8_t piece[16 * 1024];
    while (ok) {
        const std::size_t got = body.read(piece);
        if (got == 0) break;
        ok = decoder.feed({piece, got});
    }
    return ok;
}

}  // namespace veld::savfile
