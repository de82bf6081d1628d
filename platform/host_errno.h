// The errno tables: host errno values to DOS error numbers, and to the kinds of the host-file
// services; open to their tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/dos_error.h"
#include "base/platform.h"

namespace veld::host {

// What the failing host call was doing; a few errno values mean different
// DOS errors for different operations (EIO is a read fault on a read and a
// write fault on a write; ENOSPC on a create is a full directory).
enum class HostOp : std::uint8_t {
    path,   // attribute query, delete, rename, open, create
    lock,   // taking the sharing lock of an open
    read,
    write,
    seek,
    close,
};

struct ErrnoRow {
    int err;
    std::optional<HostOp> op;  // none: every operation
    DosError dos;
};

// The first row whose errno and operation fit; anything else is a general failure (31).
DosError dos_error_from_errno(int err, HostOp op);

// The rows, in the order they are tried (for the test that checks the README against them).
std::span<const ErrnoRow> errno_table();

// The host-file services' kind of an errno value, with the operating system's words for it;
// anything the table lacks is `other`.
HostStatus host_status_from_errno(int err);

}  // namespace veld::host
