// The codes of the save-file format in one place: entry codes, object types, release codes,
// save commands and field types, each with its name where the name is settled.
//
// Contract, stated once:
// - A code whose meaning is not settled has no name here (an empty view or none): it is shown
//   by its hex value, never by a guess. A confirmed code is one line in its table (codes.cpp).
// - Release codes are the ones real files establish: 42h V6R1M0 and 43h V7R1M0 (from the
//   releases the files write as text beside them), 44h V7R2M0 to 47h V7R5M0. The codes count
//   target releases, not every release (V6R1M1 has none), so no rule reaches past them: other
//   codes (38h is seen in a save of 2005) stay unknown.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veld::savfile {

// Entry codes (+22h of an entry header). Every other code is a saved object's, and is its
// object type.
inline constexpr std::uint16_t kDescriptorCode = 0x19DB;  // the save descriptor ("QSRDSSPC.1")
inline constexpr std::uint16_t kMemberData = 0x0B90;      // the data of one database-file member
inline constexpr std::uint16_t kAccessPath = 0x0C90;      // a member's access path
inline constexpr std::uint16_t kSavedSaveFile = 0x1390;   // the contents of a saved save file

// Object types (MI type, subtype) that the reader treats apart.
inline constexpr std::uint16_t kLibType = 0x0401;      // *LIB: only described, no entry of its own
inline constexpr std::uint16_t kJournalType = 0x0901;  // *JRN: saved by its description alone
inline constexpr std::uint16_t kFileType = 0x1901;     // *FILE: present through its members' entries
inline constexpr std::uint16_t kStreamFileType = 0x1E01;  // *STMF, in a save of integrated-file-system objects

// The save command of a save of integrated-file-system objects (its descriptor is laid out
// otherwise: tagged records, not a library section).
inline constexpr std::uint8_t kSaveOfStreamFiles = 0x14;

// Field types of a database file's field list. 8000h marks the varying-length form of a text
// type (8004h beside 0004h, 8005h beside 0005h); 4000h marks another form of the text types
// whose layout is not settled (4004h, 4005h seen).
inline constexpr std::uint16_t kBinaryField = 0x0000;
inline constexpr std::uint16_t kFloatField = 0x0001;
inline constexpr std::uint16_t kZonedField = 0x0002;
inline constexpr std::uint16_t kPackedField = 0x0003;
inline constexpr std::uint16_t kCharacterField = 0x0004;
inline constexpr std::uint16_t kGraphicField = 0x0005;  // graphic: double-byte characters only
inline constexpr std::uint16_t kOpenField = 0x0006;  // open: character data that may hold DBCS
inline constexpr std::uint16_t kDateField = 0x000B;
inline constexpr std::uint16_t kTimeField = 0x000C;
inline constexpr std::uint16_t kTimestampField = 0x000D;
inline constexpr std::uint16_t kVaryingField = 0x8000;

// "*PGM", "*FILE", ...; the empty view for a code whose name is not settled.
std::string_view type_name(std::uint16_t code);
// "V7R3M0" for 45h; none for a code real files do not establish.
std::optional<std::string_view> release_name(std::uint8_t code);
// The code of a release name as written ("V7R3M0", any case); none for a name the table lacks.
std::optional<std::uint8_t> release_code(std::string_view name);

// A release as VxRyMz: version, release, modification, compared in that order.
struct ReleaseLevel {
    int version = 0;
    int release = 0;
    int modification = 0;
    auto operator<=>(const ReleaseLevel&) const = default;
};
// "V7R3M0" in any case, one digit each; none for anything else.
std::optional<ReleaseLevel> release_level(std::string_view name);
// The release of a code the table names; none for another code.
std::optional<ReleaseLevel> release_level(std::uint8_t code);
// The save command of a descriptor's library section: 01h SAVOBJ, 02h SAVLIB, 14h SAV (a save
// of integrated-file-system objects); none for others.
std::optional<std::string_view> save_command_name(std::uint8_t code);
// "binary", "zoned", "varying character", ...; the empty view for a code whose name is not settled.
std::string_view field_type_name(std::uint16_t type);

// A code in upper-case hex, `digits` digits at least: hex(0x0C01, 4) is "0C01".
std::string hex(std::uint32_t value, int digits);

}  // namespace veld::savfile
