// The save descriptor ("QSRDSSPC.1" entries): its library section, object entries, field
// lists, and the file records of *FILE objects with their member lists and member rows; the
// descriptor of a save of integrated-file-system objects; and the index of the entries a
// descriptor expects.
//
// Internal to savfile/. Contract, stated once:
// - parse_descriptor() reads one descriptor entry held whole in memory (its 512-byte header
//   first, as if uncompressed). Every offset and count it takes from the bytes is checked
//   against the entry's size; what does not fit is left out (a field stays empty) and, when
//   it breaks the structure, reported with the entry's block. A layout it does not know is
//   reported as not understood, and the entries it would have described are then not checked.
// - Two layouts of the library section, told by the save's target-release code: from 40h on a
//   70h-byte header (ASP device at +50h, system name at +65h) before the object entries; below
//   40h (saves of 2003-2007) a 50h-byte header without those fields. The 151-byte object
//   entries are the same in both.
// - The expected entries are what the stream after the descriptor should hold: an entry of
//   its own for each described object but a *LIB, a *JRN and a *FILE (key: name (30) + type),
//   and an entry for each row of each file record's member list (key: file (10) + member
//   (10) + entry code). The reader ticks them off. They are kept as their keys alone, back to
//   back, about 40 bytes an entry.
// - Objects are kept only while the run's descriptor memory has room for them (`room`):
//   appended to the save's objects as they are read, each counted as what it holds and one
//   more slot of the list it is in (whose growth the room bounds). Those past it are counted
//   in `left_out`, and their entries are still expected.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "savfile/bytes_private.h"
#include "savfile/savfile.h"
#include "savfile/stream_private.h"

namespace veld::savfile {

// The entries a descriptor expects, by key, ticked off as the walk meets them.
class ExpectedEntries {
public:
    void add_object(std::span<const std::uint8_t> name30, std::uint16_t type);
    void add_member(std::span<const std::uint8_t> names20, std::uint16_t code);
    // Done adding: the keys are sorted for tick().
    void seal();
    // Ticks off one expected entry of this header's key; false when none is left.
    bool tick(std::span<const std::uint8_t, kBlock> header, std::uint16_t code);
    // Each expected entry not ticked off, in the descriptor's order: what it is ("object PGM1
    // (0201)", "member QRPGLESRC/X (0B90)") and whether it is a member row.
    template <class F>
    void each_missing(F&& f) const;
    std::uint64_t bytes() const;  // memory held
    bool empty() const { return items_.empty(); }

private:
    struct Item {
        std::uint32_t at;      // in keys_
        std::uint8_t length;   // 20 or 30, then the two code bytes
        bool member;
    };
    std::span<const std::uint8_t> key(std::uint32_t item) const {
        return {keys_.data() + items_[item].at, std::size_t{items_[item].length} + 2};
    }
    // Keys compared byte by byte (std::equal and std::lexicographical_compare over the spans:
    // the web build's standard library has no std::ranges algorithms).
    static bool same_key(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    static bool before(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
    std::string what(std::uint32_t item) const;

    std::vector<std::uint8_t> keys_;
    std::vector<Item> items_;
    std::vector<std::uint32_t> sorted_;  // item numbers by key, equal keys in the descriptor's order
    std::vector<std::uint32_t> ticked_;  // by sorted position: at the first of equal keys, how many were ticked
                                         // (the last ones of them)
};

template <class F>
void ExpectedEntries::each_missing(F&& f) const {
    std::vector<std::uint32_t> missing;
    for (std::size_t i = 0; i < sorted_.size();) {
        std::size_t j = i + 1;
        while (j < sorted_.size() && same_key(key(sorted_[i]), key(sorted_[j]))) ++j;
        for (std::size_t k = i; k < j - ticked_[i]; ++k) missing.push_back(sorted_[k]);
        i = j;
    }
    std::sort(missing.begin(), missing.end());
    for (std::uint32_t item : missing) f(what(item), items_[item].member);
}

using FileName = std::array<std::uint8_t, 10>;

struct Descriptor {
    std::optional<SaveCommand> save_command;
    std::optional<Text> library;
    std::optional<std::uint64_t> saved_at_raw;
    std::optional<DateTime> saved_at;
    std::optional<std::uint32_t> object_count;
    std::optional<Text> serial_number;
    std::optional<Text> asp_device;
    std::optional<Text> system_name;
    std::uint64_t left_out = 0;  // objects described but not kept: no room
    ExpectedEntries expected;
    // Entries that cannot be checked against this descriptor: those of files whose member
    // list is not understood, or every entry when the object entries are not.
    std::set<FileName> unchecked_files;
    bool unchecked = false;
};

// What a run may still keep of descriptors' objects: `held` counts what it keeps (all
// descriptors, every level), `limit` is kDescriptorMemory or the option.
struct DescriptorRoom {
    std::uint64_t held = 0;
    std::uint64_t limit = kDescriptorMemory;
};

// The memory an object holds, estimated from its parts.
std::uint64_t held_bytes(const Object& object);

// The descriptor of a save of integrated-file-system objects (save command 14h): its data area
// (`section`) is a chain of tagged records, not a library section (stream_files.cpp). Sets
// what it gives of `d` and adds a stream file object for each file it names; what it could
// not read, when anything.
std::optional<std::string> read_stream_file_save(const Bytes& section, Descriptor& d, std::vector<Object>& objects);

// `block`: the entry's first block in its stream, for the findings; `older`: the save's target
// release code is below 40h. The objects are appended to `objects`, numbered `index` as the
// save's descriptor they come from.
Descriptor parse_descriptor(std::span<const std::uint8_t> entry, std::uint64_t block, bool older, Findings& findings,
                            DescriptorRoom& room, std::vector<Object>& objects, int index);

}  // namespace veld::savfile
