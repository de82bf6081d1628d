// Benchmark plans: big save files written in bounded memory, for bench/run.sh and its tests.
//
// Sizes are targets in bytes; the file ends at the last whole entry that fits (at least the
// header and the first entry). Every plan is in the realistic format and walks exactly by its
// record counts.
#pragma once

#include <cstdint>
#include <optional>

#include "tools/savefile_builder.h"

namespace veld::savgen {

// A descriptor entry, many small entries (9 to 40 records) and four large ones of size/8 each.
void write_bench_realistic(Sink& sink, std::uint64_t size);
// Entries of 9 records only.
void write_bench_small(Sink& sink, std::uint64_t size);
// Four small entries, a sparse entry reaching to size - 5 records, then four entries written
// past it; with size above 4 GiB they lie past 4 GiB. size must leave room for the big entry.
void write_sparse(Sink& sink, std::uint64_t size);
// A library save of source members, at most `size` bytes: a descriptor with a program, a second
// descriptor with one source file (CCSID 37, 112-byte records) and its members of 2,000
// records each (eight different texts in turn), the members compressed in the format when one
// is given (each packed after the one before). Memory holds the eight member bodies and the
// second descriptor, not the file.
void write_bench_members(Sink& sink, std::uint64_t size, std::optional<BodyEncoding> compression);

}  // namespace veld::savgen
