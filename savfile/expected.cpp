// The index of the entries a descriptor expects, and the memory an object holds.
#include "savfile/descriptor_private.h"

#include <algorithm>

#include "savfile/codes.h"
#include "savfile/names_private.h"

namespace veld::savfile {

namespace {

// Keeps the index of entries a descriptor expects and checks entry headers off against it, and
// estimates the memory an object takes. Each add appends a name and a two-byte code to keys_ and
// an item pointing at them. seal() then sorts the item numbers by key, and tick() searches that
// order by halving, so all adding must come before seal() and seal() before the first tick().
std::uint8_t high(std::uint16_t code) { return static_cast<std::uint8_t>(code >> 8); }
std::uint8_t low(std::uint16_t code) { return static_cast<std::uint8_t>(code & 0xFF); }

// What an allocation costs beyond its bytes.
constexpr std::uint64_t kAllocation = 16;

// Capacity is counted, not size, because that is what stays allocated: a capacity of 30 counts as
// 46, and none at all as 0.
std::uint64_t text_bytes(const Text& t) { return t.bytes.capacity() + (t.bytes.capacity() ? kAllocation : 0); }
std::uint64_t text_bytes(const std::optional<Text>& t) { return t ? text_bytes(*t) : 0; }

}  // namespace

void ExpectedEntries::add_object(std::span<const std::uint8_t> name30, std::uint16_t type) {
    // Recorded before the key bytes go in, so keys_.size() is still the offset where this key
    // starts.
    items_.push_back({static_cast<std::uint32_t>(keys_.size()), 30, false});
    keys_.insert(keys_.end(), name30.begin(), name30.begin() + 30);
    keys_.push_back(high(type));
    keys_.push_back(low(type));
}

void ExpectedEntries::add_member(std::span<const std::uint8_t> names20, std::uint16_t code) {
    // Member keys take 22 bytes and object keys 32, and same_key() needs equal lengths, so the two
    // kinds never match each other.
    items_.push_back({static_cast<std::uint32_t>(keys_.size()), 20, true});
    keys_.insert(keys_.end(), names20.begin(), names20.begin() + 20);
    keys_.push_back(high(code));
    keys_.push_back(low(code));
}

void ExpectedEntries::seal() {
    sorted_.resize(items_.size());
    for (std::uint32_t i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
    // Stable, so equal keys keep the order they were added in; each_missing() relies on it to
    // report the earlier ones.
    std::stable_sort(sorted_.begin(), sorted_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return before(key(a), key(b));
    });
    ticked_.assign(sorted_.size(), 0);
}

bool ExpectedEntries::tick(std::span<const std::uint8_t, kBlock> header, std::uint16_t code) {
    // The code decides which key shape to look up: 20 name bytes for these three, 30 for the
    // others.
    const bool by_file = code == kMemberData || code == kAccessPath || code == kSavedSaveFile;
    std::uint8_t wanted[32];
    const std::size_t n = by_file ? 20 : 30;
    std::copy_n(header.begin() + 4, n, wanted);
    wanted[n] = high(code);
    wanted[n + 1] = low(code);
    const std::span<const std::uint8_t> k(wanted, n + 2);
    auto first = std::lower_bound(sorted_.begin(), sorted_.end(), k, [&](std::uint32_t item, std::span<const std::uint8_t> v) {
        return before(key(item), v);
    });
    auto last = std::upper_bound(first, sorted_.end(), k, [&](std::span<const std::uint8_t> v, std::uint32_t item) {
        return before(v, key(item));
    });
    // Equal keys stand together; those ticked off are the last of them.
    const std::size_t at = static_cast<std::size_t>(first - sorted_.begin());
    // The empty range is tested first, as `at` may then lie past the end of ticked_. With three
    // equal keys, three ticks succeed and the fourth returns false.
    if (first == last || ticked_[at] >= static_cast<std::size_t>(last - first)) return false;
    ++ticked_[at];
    return true;
}

std::string ExpectedEntries::what(std::uint32_t item) const {
    const std::span<const std::uint8_t> k = key(item);
    const std::uint16_t code = static_cast<std::uint16_t>(k[k.size() - 2] << 8 | k[k.size() - 1]);
    if (!items_[item].member) return "object " + invariant_name(k.first(30)) + " (" + hex(code, 4) + ")";
    return "member " + invariant_name(k.first(10)) + "/" + invariant_name(k.subspan(10, 10)) + " (" + hex(code, 4) + ")";
}

std::uint64_t ExpectedEntries::bytes() const {
    return keys_.capacity() + items_.capacity() * sizeof(Item) +
           (sorted_.capacity() + ticked_.capacity()) * sizeof(std::uint32_t);
}

std::uint64_t held_bytes(const Object& o) {
    // This sizeof(Object) is the object itself; Keeper::keep() adds another for its list slot.
    std::uint64_t n = sizeof(Object) + text_bytes(o.library) + text_bytes(o.name) + text_bytes(o.attribute) +
                      text_bytes(o.owner) + text_bytes(o.text) + text_bytes(o.created_release) +
                      text_bytes(o.creator) + text_bytes(o.created_on_system) + text_bytes(o.record_format);
    if (o.path) {
        n += kAllocation;
        o.path->visit([&](std::string_view characters) { n += characters.size(); }, [&](std::uint8_t) { n += 3; });
    }
    // The array is counted by capacity, unused slots included; the texts its members own are added
    // separately.
    n += o.members.capacity() * sizeof(Member) + (o.members.capacity() ? kAllocation : 0);
    for (const Member& m : o.members) n += text_bytes(m.name) + text_bytes(m.source_type) + text_bytes(m.text);
    n += o.fields.capacity() * sizeof(Field) + (o.fields.capacity() ? kAllocation : 0);
    for (const Field& f : o.fields) n += text_bytes(f.name);
    return n;
}

}  // namespace veld::savfile
