// The POSIX table of system calls under its former name, for the code outside the platform that
// still names it so (the iconv text decoder, host_text.cpp, and its tests): `host` is `posix`.
// New code includes platform/posix/syscalls.h.
#pragma once

#include "platform/posix/syscalls.h"

namespace veld {
namespace host = posix;
}
