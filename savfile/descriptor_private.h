// The save descriptor ("QSRDSSPC.1" entries): its library section, object entries, field
// lists, and the file records of *FILE objects with their member lists and member rows.
//
// Internal to savfile/. Contract, stated once:
// - parse_descriptor() reads one descriptor entry held whole in memory (its 512-byte header
//   first, as if uncompressed). Every offset and count it takes from the bytes is checked
//   against the entry's size; what does not fit is left out (a field stays empty) and, when
//   it breaks the structure, reported with the entry's block.
// - The expected entries are what the stream after the descriptor should hold: an entry of
//   its own for each described object but a *LIB and a *FILE (key: name (30) + type), and an
//   entry for each row of each file record's member list (key: file (10) + member (10) +
//   entry code). The reader ticks them off.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "savfile/savfile.h"
#include "savfile/stream_private.h"

namespace veld::savfile {

struct ExpectedEntry {
    std::string key;         // the name bytes, then the two code bytes
    std::string what;        // for messages: "object PGM1 type 0201", "member QRPGLESRC/X 0B90"
    bool seen = false;
};

struct Descriptor {
    std::optional<SaveCommand> save_command;
    std::optional<Text> library;
    std::optional<std::uint64_t> saved_at_raw;
    std::optional<DateTime> saved_at;
    std::optional<std::uint32_t> object_count;
    std::optional<Text> serial_number;
    std::optional<Text> asp_device;
    std::optional<Text> system_name;
    std::vector<Object> objects;
    std::vector<ExpectedEntry> expected;
};

// `block`: the entry's first block in its stream, for the findings.
Descriptor parse_descriptor(std::span<const std::uint8_t> entry, std::uint64_t block, Findings& findings);

// The key of an entry header: name bytes +4 (30, or the first 20 for member data, access
// paths and saved save files) and its code (+22h, as the caller read it).
std::string entry_key(std::span<const std::uint8_t, kBlock> header, std::uint16_t code);

}  // namespace veld::savfile
