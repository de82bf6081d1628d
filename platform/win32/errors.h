// The tables from Win32 error codes to DOS error numbers and to the host-file error kinds, open
// to their tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/dos_error.h"
#include "base/platform.h"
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

// The host-file services' kind of a Win32 error code, with the system's words for it
// (FormatMessageW, in UTF-8, without the period and line end); anything the table lacks is
// `other`.
HostStatus host_status(std::uint32_t code);

struct HostErrorRow {
    std::uint32_t code;
    HostError kind;
};
std::span<const HostErrorRow> host_error_table();

}  // namespace veld::win32
