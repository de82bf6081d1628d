// The system calls of the host platform, in one table that a test may change by name.
//
// Every call the platform makes to the operating system goes through `syscalls[]`: one entry a
// call, each a name and the function in use. A test replaces one by name to fail it with the
// errno it chooses, and so reaches error paths that no platform above this one can (a failing
// seek, close, lock, dlopen or readdir):
//
//     host::replace_syscall("lseek", +[](int, off_t, int) -> off_t { errno = EOVERFLOW; return -1; });
//     ... the platform call under test ...
//     host::restore_syscalls();
//
// The replacement must have the signature listed below; one that does not, or an unknown name,
// is refused (false) and changes nothing. The table is process-wide and not locked: change it
// only while no other thread uses the platform.
#pragma once

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string_view>
#include <typeinfo>

namespace veld::host {

// name, result, parameters
#define VELD_HOST_SYSCALLS(X)                                            \
    X(open, int, (const char*, int, mode_t))                             \
    X(read, ssize_t, (int, void*, std::size_t))                          \
    X(write, ssize_t, (int, const void*, std::size_t))                   \
    X(lseek, off_t, (int, off_t, int))                                   \
    X(close, int, (int))                                                 \
    X(fstat, int, (int, struct stat*))                                   \
    X(stat, int, (const char*, struct stat*))                            \
    X(mkdir, int, (const char*, mode_t))                                 \
    X(isatty, int, (int))                                                \
    X(ioctl, int, (int, unsigned long, void*))                           \
    X(lstat, int, (const char*, struct stat*))                           \
    X(readlink, ssize_t, (const char*, char*, std::size_t))              \
    X(flock, int, (int, int))                                            \
    X(fcntl, int, (int, int, int))                                       \
    X(ftruncate, int, (int, off_t))                                      \
    X(unlink, int, (const char*))                                        \
    X(renameat2, int, (int, const char*, int, const char*, unsigned))    \
    X(link, int, (const char*, const char*))                             \
    X(rename, int, (const char*, const char*))                           \
    X(opendir, DIR*, (const char*))                                      \
    X(readdir, dirent*, (DIR*))                                          \
    X(closedir, int, (DIR*))                                             \
    X(dlopen, void*, (const char*, int))                                 \
    X(dlsym, void*, (void*, const char*))                                \
    X(dlclose, int, (void*))                                             \
    X(dlerror, char*, ())                                                \
    X(malloc, void*, (std::size_t))                                      \
    X(free, void, (void*))                                               \
    X(getenv, char*, (const char*))                                      \
    X(geteuid, uid_t, ())                                                \
    X(clock_gettime, int, (clockid_t, struct timespec*))                      \
    X(localtime_r, struct tm*, (const time_t*, struct tm*))                          \
    X(iconv_open, iconv_t, (const char*, const char*))                   \
    X(iconv, std::size_t, (iconv_t, char**, std::size_t*, char**, std::size_t*)) \
    X(iconv_close, int, (iconv_t))

using SyscallPtr = void (*)();

struct Syscall {
    const char* name;
    SyscallPtr current;
    SyscallPtr original;
    const std::type_info& type;  // of the function, for replace_syscall
};

enum class Call : std::size_t {
#define VELD_CALL_ID(name, result, params) name,
    VELD_HOST_SYSCALLS(VELD_CALL_ID)
#undef VELD_CALL_ID
    count
};

extern Syscall syscalls[static_cast<std::size_t>(Call::count)];

// Replaces the call `name` (a name of the list above); nullptr restores the original.
bool replace_syscall(std::string_view name, SyscallPtr replacement, const std::type_info& type);
template <class F>
bool replace_syscall(std::string_view name, F* replacement) {
    return replace_syscall(name, reinterpret_cast<SyscallPtr>(replacement), typeid(F));
}
bool restore_syscall(std::string_view name);
void restore_syscalls();

// The platform's own way to make a call: sys::lseek(fd, 0, SEEK_SET) calls the current entry.
namespace sys {
#define VELD_CALL_THROUGH(name, result, params)                                                \
    template <class... Args>                                                                   \
    inline result name(Args... args) {                                                         \
        return reinterpret_cast<result(*) params>(syscalls[static_cast<std::size_t>(Call::name)] \
                                                      .current)(args...);                      \
    }
VELD_HOST_SYSCALLS(VELD_CALL_THROUGH)
#undef VELD_CALL_THROUGH
}  // namespace sys

}  // namespace veld::host
