// The host this build runs on, under the one name the DOS rules of platform/dos/ use: `native`
// is veld::posix (platform/posix/host.h) on Linux and veld::win32 (platform/win32/host.h) on
// Windows. Each host gives the same names (types, constants, primitives); private to platform/.
#pragma once

#if defined(_WIN32)
#include "platform/win32/host.h"
namespace veld {
namespace native = win32;
}
#else
#include "platform/posix/host.h"
namespace veld {
namespace native = posix;
}
#endif
