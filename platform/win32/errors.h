// The one table from Win32 error codes to DOS error numbers, open to its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/dos_error.h"
#include "platform/dos/common.h"

namespace veld::win32 {

struct ErrorRow {
    std::uint32_t code;
    std::optional<dos::Op> op;  // none: every operation
    DosError dos;
};

// The first row whose code and operation fit; anything else is a general failure (31).
DosError dos_error(std::uint32_t code, dos::Op op);

// The rows, in the order they are tried.
std::span<const ErrorRow> error_table();

}  // namespace veld::win32
