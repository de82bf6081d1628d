// The one table from Win32 error codes to DOS error numbers, open to its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/dos_error.h"

namespace veld::win32 {

// What the failing call was doing; a few codes mean different DOS errors for different
// operations (a CRC error is a read fault on a read and a write fault on a write).
enum class Op : std::uint8_t {
    path,  // attribute query, delete, rename, open, create
    read,
    write,
    seek,
    close,
};

struct ErrorRow {
    std::uint32_t code;
    std::optional<Op> op;  // none: every operation
    DosError dos;
};

// The first row whose code and operation fit; anything else is a general failure (31).
DosError dos_error_from_win32(std::uint32_t code, Op op);

// The rows, in the order they are tried.
std::span<const ErrorRow> error_table();

}  // namespace veld::win32
