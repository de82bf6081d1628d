// The table of Win32 calls: each entry starts as the system's own function.
#include "platform/win32_syscalls.h"

#include <cstdlib>

namespace veld::win32 {

namespace {

template <class F>
SyscallPtr entry(F* f) {
    return reinterpret_cast<SyscallPtr>(f);
}

}  // namespace

// In the order of the list, so that Call::name is the index of its entry. Taking the address as
// the listed type checks each signature against the system's declaration.
#define VELD_ENTRY(name, result, params) \
    {#name, entry<result params>(&::name), entry<result params>(&::name), typeid(result params)},
Syscall syscalls[static_cast<std::size_t>(Call::count)] = {VELD_WIN32_SYSCALLS(VELD_ENTRY)};
#undef VELD_ENTRY

namespace {

Syscall* find(std::string_view name) {
    for (Syscall& s : syscalls)
        if (name == s.name) return &s;
    return nullptr;
}

}  // namespace

bool replace_syscall(std::string_view name, SyscallPtr replacement, const std::type_info& type) {
    Syscall* s = find(name);
    if (s == nullptr || (replacement != nullptr && type != s->type)) return false;
    s->current = replacement != nullptr ? replacement : s->original;
    return true;
}

bool restore_syscall(std::string_view name) { return replace_syscall(name, nullptr, typeid(void)); }

void restore_syscalls() {
    for (Syscall& s : syscalls) s.current = s.original;
}

}  // namespace veld::win32
