// The errno tables of the POSIX host: errno values to DOS error numbers, and to the kinds of
// the host-file services; open to their tests.
#pragma once

#include <optional>
#include <span>

#include "base/dos_error.h"
#include "base/platform.h"
#include "platform/dos/common.h"

namespace veld::posix {

struct ErrnoRow {
    int err;
    std::optional<dos::Op> op;  // none: every operation
    DosError dos;
};

// The first row whose errno and operation fit; anything else is a general failure (31).
DosError dos_error(int err, dos::Op op);

// The rows, in the order they are tried (for the test that checks the README against them).
std::span<const ErrnoRow> errno_table();

// The host-file services' kind of an errno value, with the operating system's words for it;
// anything the table lacks is `other`.
HostStatus host_status_from_errno(int err);

}  // namespace veld::posix
