// The walk over the entries of one save (a file, or the save inside a saved save file): its
// block 0, its entries from block 8, its descriptors and what they expect, and the checks of
// `savf check`.
//
// Internal to savfile/. Contract, stated once:
// - A Walk reads its cursor once, front to back. The save file itself is walked at depth 0;
//   the save inside a saved save file at the depth of the saved save files it lies in. A Run
//   is what every walk of one read shares: the decode budget and the descriptor memory.
// - Entry sizes: an uncompressed entry takes 1 + its +48h blocks (the body's blocks after the
//   header). In saves whose target release code is 40h or more, +CCh (the size as if
//   uncompressed) says the same for an uncompressed entry, and two sizes that differ are
//   damage; below 40h (saves of 2003-2007) +CCh is another number (16 for every entry of the
//   one such save seen) and is not read. A compressed entry takes its header and the bytes
//   +174h gives, and decodes to (+CCh - 1) x 512 bytes.
// - The save's closing check value (the last 16 bytes of the file's stream, non-zero in every
//   save file seen; what it checks is not known) is never entry data: at depth 0 a compressed
//   body is decoded up to it, the zero check after the walk leaves it out, and a body it
//   covers is reported for what is known of it (Walk::report_decode).
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "savfile/descriptor_private.h"
#include "savfile/savfile.h"
#include "savfile/stream_private.h"

namespace veld::savfile {

inline constexpr std::uint64_t kHeaderBlocks = 8;
inline constexpr std::size_t kClosingValue = 16;  // bytes at the end of a save file's stream

struct Run {
    Run(const RecordStream& records, const ReadOptions& options)
        : budget(records.bytes_read(), options.expansion, options.decode_floor),
          room{0, options.descriptor_memory} {}
    DecodeBudget budget;
    DescriptorRoom room;
};

struct EntryHeader {
    std::array<std::uint8_t, kBlock> bytes;
    std::uint64_t position = 0;    // in the stream
    std::uint16_t code = 0;
    std::uint64_t size = 0;        // blocks, header included, as if uncompressed
    std::uint32_t compressed = 0;  // bytes after the header; 0 when not compressed
    std::uint64_t block() const { return position / kBlock; }
    std::uint64_t expected_output() const { return (size - 1) * kBlock; }
    std::span<const std::uint8_t, kBlock> span() const { return std::span<const std::uint8_t, kBlock>(bytes); }
};

class Walk {
public:
    Walk(Cursor& in, SaveFile& out, Findings& findings, const ReadOptions& options, Run& run, int depth,
         std::vector<Nesting> nesting = {})
        : in_(in), out_(out), findings_(findings), options_(options), run_(run), depth_(depth),
          nesting_(std::move(nesting)) {}

    void run();

private:
    bool checking() const { return options_.mode == Mode::check; }
    // Damage, not understood, a note; none are kept once the decode budget is spent (what is
    // met then is the end of what was decoded, not the file).
    void problem(std::uint64_t block, std::string message, Findings::Kind kind = Findings::Kind::entry);
    void not_understood(std::uint64_t block, std::string message);
    void read_block0();
    bool entry(bool first);  // false: the walk ends
    void body(const EntryHeader& h, Part& part);
    void descriptor(const EntryHeader& h, Part& part);
    void nested(const EntryHeader& h, Stream& body, std::uint64_t body_length);
    void member(const EntryHeader& h, Part& part);
    void tick(const EntryHeader& h);
    // The last *FILE object described so far whose name is the entry name's first 10 bytes.
    std::optional<std::size_t> file_object(const EntryHeader& h) const;
    void close_segment();
    void check_rest_zero(std::uint64_t walk_end);
    // What became of a compressed body that did not decode whole, said as check says it; the
    // words for a member's failure, none when the body is as sound as the file allows.
    std::optional<std::string> report_decode(const EntryHeader& h, const Decoded& decoded);

    Cursor& in_;
    SaveFile& out_;
    Findings& findings_;
    const ReadOptions& options_;
    Run& run_;
    int depth_;
    std::vector<Nesting> nesting_;

    bool older_ = false;  // the save's target release code is below 40h
    int descriptors_ = 0;
    std::array<std::uint8_t, 30> first_library_{};
    std::uint64_t first_saved_at_ = 0;
    std::uint8_t first_release_ = 0;
    std::uint8_t first_target_ = 0;
    // The entries the current descriptor expects, ticked off as they come.
    std::uint64_t segment_block_ = 0;
    ExpectedEntries expected_;
    std::set<FileName> unchecked_files_;
    bool unchecked_ = false;
    bool cut_ = false;  // the walk ended at the end of the data, inside an entry
};

}  // namespace veld::savfile
