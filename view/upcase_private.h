// The upper case of a character as a file system that ignores case compares names (NTFS keeps
// one upper-case table of the Basic Multilingual Plane): the generated ranges of upcase_table.cpp;
// private to view/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veld::view {

struct UpcaseRange {
    std::uint16_t first, last;
    std::uint8_t stride;  // 1, or 2 where upper and lower case alternate
    std::int32_t shift;
};

extern const UpcaseRange kUpcaseRanges[];
extern const std::size_t kUpcaseRangeCount;

// The character's upper case, or itself; characters beyond the Basic Multilingual Plane have
// none (NTFS compares them as they are).
inline char32_t upcase(char32_t c) {
    if (c > 0xFFFF) return c;
    std::size_t lo = 0, hi = kUpcaseRangeCount;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (kUpcaseRanges[mid].last < c) lo = mid + 1;
        else hi = mid;
    }
    if (lo == kUpcaseRangeCount) return c;
    const UpcaseRange& r = kUpcaseRanges[lo];
    if (c < r.first || (c - r.first) % r.stride != 0) return c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.shift);
}

}  // namespace veld::view
