// The table of Win32 calls: each entry starts as the system's own function.
#include "platform/win32/syscalls.h"

#include <cstdlib>

namespace veld::win32 {

// Taking the address as the listed type checks each signature against the system's declaration.
#define VELD_WIN32_ENTRY(name, result, params) VELD_SYSCALL_ENTRY(name, result, params, &::name)
dos::Syscall syscalls[static_cast<std::size_t>(Call::count)] = {VELD_WIN32_SYSCALLS(VELD_WIN32_ENTRY)};
#undef VELD_WIN32_ENTRY

}  // namespace veld::win32
