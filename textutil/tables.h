// The seven translation tables of CHARCONV, indexed by character code.
#pragma once

#include <array>

#include "base/cp865.h"

namespace veld::tables {

using Table = std::array<unsigned char, 256>;

extern const Table kEbcdicToPc;          // "X"
extern const Table kPcToEbcdic;          // "A"
inline constexpr const Table& kUpperCase = cp865::kUpperCase;  // "U"
inline constexpr const Table& kLowerCase = cp865::kLowerCase;  // "L"
extern const Table kSearchKey;           // "R"
extern const Table kCollatingCode;       // "C"
extern const Table kCanonicalCharacter;  // "N", indexed by a collating code

}  // namespace veld::tables
