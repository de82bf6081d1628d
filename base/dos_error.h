// DOS error numbers and attribute bits, as the services report them.
#pragma once

#include <cstdint>

namespace veld {

using DosError = std::uint16_t;

namespace dos {
inline constexpr DosError kOk = 0;
inline constexpr DosError kFileNotFound = 2;
inline constexpr DosError kPathNotFound = 3;
inline constexpr DosError kTooManyOpenFiles = 4;
inline constexpr DosError kAccessDenied = 5;
inline constexpr DosError kInvalidHandle = 6;
inline constexpr DosError kNotEnoughMemory = 8;
inline constexpr DosError kBadFormat = 11;  // not a loadable program
inline constexpr DosError kNotSameDevice = 17;  // a rename to another drive
inline constexpr DosError kWriteProtect = 19;
inline constexpr DosError kSeekError = 25;
inline constexpr DosError kWriteFault = 29;
inline constexpr DosError kReadFault = 30;
inline constexpr DosError kGeneralFailure = 31;
inline constexpr DosError kSharingViolation = 32;

// Attribute word of a file-attribute query.
inline constexpr std::uint16_t kAttrReadOnly = 0x01;
inline constexpr std::uint16_t kAttrDirectory = 0x10;
inline constexpr std::uint16_t kAttrArchive = 0x20;
}  // namespace dos

}  // namespace veld
