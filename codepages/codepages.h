// EBCDIC code pages by CCSID: what each byte, and each pair of a double-byte run, is in UTF-8.
//
// Contract, stated once:
// - find() gives the code page of a CCSID, or nullptr for a CCSID it lacks; it is a binary
//   search, made once per field or run, never per character. all() lists them by CCSID.
// - A code page is single-byte, or mixed: text of a mixed one holds double-byte runs between
//   shift-out (0Eh) and shift-in (0Fh). Each has a single-byte table (every byte as converted
//   alone from the converter's initial state); a mixed one also has a double-byte table
//   (every pair as converted alone after SO). A lookup is two array indexes at most.
// - An entry is exactly what iconv gave: UTF-8 (usually one character, but it may be empty,
//   several code points or a character beyond the BMP), or none when iconv rejected the byte or
//   the pair. SO and SI stand in the single-byte tables as iconv converts them alone (nothing
//   in a mixed code page, controls in a single-byte one); a pair holding 0Eh or 0Fh is none,
//   since a shift ends a run wherever it stands. What a decoder does with SO/SI in single-byte
//   text, with an empty entry or with none is the decoder's rule, not the table's.
// - The tables are data generated from the build machine's iconv by make_tables.cpp into
//   tables.cpp (`cmake --build build --target codepage-tables` writes it again); no entry is
//   typed by hand. Identical tables and identical pages are stored once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace veld::codepages {

using Ccsid = std::uint16_t;

// An entry: the UTF-8's offset in the pool of every table, shifted left by kSizeBits, or'ed
// with its size in bytes; kNoEntry when there is no character.
using Entry = std::uint32_t;
inline constexpr Entry kNoEntry = 0xFFFFFFFF;
inline constexpr int kSizeBits = 4;
inline constexpr std::uint32_t kMaxSize = (1u << kSizeBits) - 1;
inline constexpr std::uint32_t kMaxPool = 1u << (32 - kSizeBits);  // the pool ends below it: no entry is kNoEntry

// 256 entries: a single-byte table, or the pairs of a double-byte table with one first byte.
using Page = Entry[256];

inline std::optional<std::string_view> utf8_of(Entry entry, const char* pool) {
    if (entry == kNoEntry) return std::nullopt;
    return std::string_view(pool + (entry >> kSizeBits), entry & kMaxSize);
}

class SingleByteTable {
public:
    constexpr SingleByteTable(const Page& page, const char* pool) : page_(&page), pool_(pool) {}
    std::optional<std::string_view> operator[](std::uint8_t byte) const { return utf8_of((*page_)[byte], pool_); }

private:
    const Page* page_;
    const char* pool_;
};

class DoubleByteTable {
public:
    // `page_of` selects each first byte's page in `pages`; page 0 has no characters.
    constexpr DoubleByteTable(const Page* pages, const std::uint16_t (&page_of)[256], const char* pool)
        : pages_(pages), page_of_(&page_of), pool_(pool) {}
    std::optional<std::string_view> operator()(std::uint8_t first, std::uint8_t second) const {
        return utf8_of(pages_[(*page_of_)[first]][second], pool_);
    }

private:
    const Page* pages_;
    const std::uint16_t (*page_of_)[256];
    const char* pool_;
};

struct CodePage {
    Ccsid ccsid;
    bool mixed;                    // SO/SI double-byte runs
    std::string_view converter;    // iconv's name of the code page the tables were made from
    SingleByteTable single_byte;
    DoubleByteTable double_byte;   // of a single-byte code page: no pair has a character
};

const CodePage* find(Ccsid ccsid);
std::span<const CodePage> all();

}  // namespace veld::codepages
