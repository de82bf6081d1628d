// The generated tables (tables.cpp, written by make_tables.cpp), as codepages.cpp reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codepages/codepages.h"

namespace veld::codepages::tables {

extern const char kPool[];                     // the UTF-8 of every entry, each distinct one once
extern const Page kPages[];                    // page 0 has no characters
extern const std::uint16_t kPageOf[][256];     // each double-byte table's page per first byte
extern const CodePage kCodePages[];            // by CCSID
extern const std::size_t kCodePageCount;

}  // namespace veld::codepages::tables
