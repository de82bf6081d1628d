// The table of system calls, one for each host, in which a test may change any call by name.
//
// Every call the host platform makes to the operating system goes through its host's table
// (platform/posix/syscalls.h, platform/win32/syscalls.h): one entry a call, each a name and the
// function in use. A test replaces one by name to fail it with the error it chooses (errno,
// or SetLastError on Windows), and so reaches error paths that no platform above this one can
// (a failing seek, close, lock, load or directory search):
//
//     posix::replace_syscall("lseek", +[](int, off_t, int) -> off_t { errno = EOVERFLOW; return -1; });
//     ... the platform call under test ...
//     posix::restore_syscalls();
//
// The replacement must have the signature the host's list gives; one that does not, or an
// unknown name, is refused (false) and changes nothing. A table is process-wide and not locked:
// change it only while no other thread uses the platform.
//
// A host lists its calls as X(name, result, parameters) and says VELD_SYSCALL_TABLE(LIST) in its
// namespace; that declares `Call` (an enumerator a call, in the order of the list), `syscalls`,
// replace_syscall, restore_syscall, restore_syscalls and, in `sys`, one function a call that
// calls the current entry: sys::lseek(fd, 0, SEEK_SET). Its .cpp defines the table with
// VELD_SYSCALL_ENTRY(name, result, parameters, function), one entry a call in the same order.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <typeinfo>

namespace veld::dos {

using SyscallPtr = void (*)();

struct Syscall {
    const char* name;
    SyscallPtr current;
    SyscallPtr original;
    const std::type_info& type;  // of the function, for replace_syscall
};

template <class F>
SyscallPtr syscall_ptr(F* f) {
    return reinterpret_cast<SyscallPtr>(f);
}

// Replaces the call `name` of the table; nullptr restores the original.
bool replace_syscall(std::span<Syscall> table, std::string_view name, SyscallPtr replacement,
                     const std::type_info& type);
void restore_syscalls(std::span<Syscall> table);

}  // namespace veld::dos

#define VELD_SYSCALL_ID(name, result, params) name,

#define VELD_SYSCALL_CALL_THROUGH(name, result, params)                                          \
    template <class... Args>                                                                     \
    inline result name(Args... args) {                                                           \
        return reinterpret_cast<result(*) params>(syscalls[static_cast<std::size_t>(Call::name)] \
                                                      .current)(args...);                        \
    }

#define VELD_SYSCALL_TABLE(LIST)                                                                       \
    enum class Call : std::size_t { LIST(VELD_SYSCALL_ID) count };                                     \
    extern ::veld::dos::Syscall syscalls[static_cast<std::size_t>(Call::count)];                      \
    /* Replaces the call `name` (a name of the list); nullptr restores the original. */               \
    inline bool replace_syscall(std::string_view name, ::veld::dos::SyscallPtr replacement,           \
                                const std::type_info& type) {                                         \
        return ::veld::dos::replace_syscall(syscalls, name, replacement, type);                       \
    }                                                                                                  \
    template <class F>                                                                                 \
    bool replace_syscall(std::string_view name, F* replacement) {                                     \
        return replace_syscall(name, ::veld::dos::syscall_ptr(replacement), typeid(F));               \
    }                                                                                                  \
    inline bool restore_syscall(std::string_view name) { return replace_syscall(name, nullptr, typeid(void)); } \
    inline void restore_syscalls() { ::veld::dos::restore_syscalls(syscalls); }                        \
    namespace sys {                                                                                    \
    LIST(VELD_SYSCALL_CALL_THROUGH)                                                                    \
    }

// One entry of a table: the call's name, and `function` taken as the listed type, which checks
// its signature against the list.
#define VELD_SYSCALL_ENTRY(name, result, params, function)                                  \
    {#name, ::veld::dos::syscall_ptr<result params>(function),                              \
     ::veld::dos::syscall_ptr<result params>(function), typeid(result params)},
