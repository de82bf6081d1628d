// The contents of a saved save file (a 1390h entry): where the whole save inside it starts,
// and that save as a stream of its own, which the reader walks as it walks a file.
//
// Internal to savfile/. Contract, stated once:
// - find_inner_save() reads the entry's body front to back, a block at a time, until the
//   inner save shows itself: its block 0 is the block 8 blocks before the first entry header
//   of a save descriptor (seen 24 blocks after the entry header). The entry's block 9 (body
//   block 8) gives the inner save's records; 0 there is an empty save file, which holds no
//   save. Memory is the 9 blocks it keeps, whatever the size of the body.
// - The inner save's length is the records the entry gives when they fit the body, else the
//   rest of the body.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "savfile/stream_private.h"

namespace veld::savfile {

struct InnerSave {
    bool found = false;
    bool empty = false;                    // the entry gives 0 records: an empty save file
    std::vector<std::uint8_t> first_blocks;  // found: the inner blocks 0 to 8, already read
    std::uint64_t blocks = 0;              // found: the inner save's blocks, the first 9 included
};

InnerSave find_inner_save(Stream& body, std::uint64_t body_length);

// Bytes held, then the rest of another stream up to a length: an inner save whose first
// blocks were read while it was looked for.
class Prefixed final : public Stream {
public:
    Prefixed(std::vector<std::uint8_t> prefix, Stream& rest, std::uint64_t rest_length)
        : prefix_(std::move(prefix)), rest_(rest), left_(rest_length) {}
    std::size_t read(std::span<std::uint8_t> out) override;

private:
    std::vector<std::uint8_t> prefix_;
    std::size_t at_ = 0;
    Stream& rest_;
    std::uint64_t left_;
};

}  // namespace veld::savfile
