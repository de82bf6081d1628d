// Replacing and restoring the entries of a host's table of system calls.
#include "platform/dos/syscall_table.h"

namespace veld::dos {

bool replace_syscall(std::span<Syscall> table, std::string_view name, SyscallPtr replacement,
                     const std::type_info& type) {
    for (Syscall& s : table) {
        if (name != s.name) continue;
        if (replacement != nullptr && type != s.type) return false;
        s.current = replacement != nullptr ? replacement : s.original;
        return true;
    }
    return false;
}

void restore_syscalls(std::span<Syscall> table) {
    for (Syscall& s : table) s.current = s.original;
}

}  // namespace veld::dos
