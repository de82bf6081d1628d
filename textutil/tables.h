// The seven translation tables of CHARCONV, indexed by character code.
#pragma once

#include <array>

namespace veld::tables {

using Table = std::array<unsigned char, 256>;

extern const Table kEbcdicToPc;          // "X"
extern const Table kPcToEbcdic;          // "A"
extern const Table kUpperCase;           // "U"
extern const Table kLowerCase;           // "L"
extern const Table kSearchKey;           // "R"
extern const Table kCollatingCode;       // "C"
extern const Table kCanonicalCharacter;  // "N", indexed by a collating code

}  // namespace veld::tables
