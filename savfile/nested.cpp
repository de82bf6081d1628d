// Finding the save inside a saved save file's entry, and the stream of that save.
#include "savfile/nested_private.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>

#include "savfile/bytes_private.h"
#include "savfile/codes.h"

namespace veld::savfile {

namespace {

constexpr std::size_t kHeadBlocks = 9;  // block 0, the 7 blocks after it, the first entry header
constexpr std::array<std::uint8_t, 4> kMarker{0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

InnerSave find_inner_save(Stream& body, std::uint64_t body_length) {
    InnerSave inner;
    // Body block j is entry block j + 1.
    std::deque<std::array<std::uint8_t, kBlock>> window;  // the last 9 blocks read
    std::optional<std::uint32_t> records;
    std::uint64_t j = 0;
    for (; (j + 1) * kBlock <= body_length; ++j) {
        std::array<std::uint8_t, kBlock> block;
        if (body.read(block) < kBlock) break;
        if (j == 8) records = be32(block.data());
        window.push_back(block);
        if (window.size() > kHeadBlocks) window.pop_front();
        const bool header = std::equal(kMarker.begin(), kMarker.end(), block.begin());
        if (window.size() == kHeadBlocks && j >= kHeadBlocks && header && be16(block.data() + 0x22) == kDescriptorCode) {
            inner.found = true;
            break;
        }
        if (records && *records == 0) break;
    }
    inner.empty = records && *records == 0;
    if (!inner.found) return inner;
    // The body after the inner save's first entry header (body blocks 0 to j are read).
    const std::uint64_t left = (body_length - (j + 1) * kBlock) / kBlock;
    inner.blocks = kHeadBlocks + left;
    if (records && *records >= kHeadBlocks && *records - kHeadBlocks <= left) inner.blocks = *records;
    for (const auto& b : window) inner.first_blocks.insert(inner.first_blocks.end(), b.begin(), b.end());
    return inner;
}

std::size_t Prefixed::read(std::span<std::uint8_t> out) {
    std::size_t done = std::min(out.size(), prefix_.size() - at_);
    if (done > 0) std::memcpy(out.data(), prefix_.data() + at_, done);
    at_ += done;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, left_));
    const std::size_t got = want > 0 ? rest_.read(out.subspan(done, want)) : 0;
    left_ -= got;
    return done + got;
}

}  // namespace veld::savfile
