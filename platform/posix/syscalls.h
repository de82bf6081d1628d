// The system calls of the POSIX host, in the one table that a test may change by name
// (platform/dos/syscall_table.h says how).
#pragma once

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string_view>
#include <typeinfo>

#include "platform/dos/syscall_table.h"

namespace veld::posix {

// name, result, parameters
#define VELD_POSIX_SYSCALLS(X)                                                   \
    X(open, int, (const char*, int, mode_t))                                     \
    X(read, ssize_t, (int, void*, std::size_t))                                  \
    X(write, ssize_t, (int, const void*, std::size_t))                           \
    X(lseek, off_t, (int, off_t, int))                                           \
    X(close, int, (int))                                                         \
    X(fstat, int, (int, struct stat*))                                           \
    X(stat, int, (const char*, struct stat*))                                    \
    X(mkdir, int, (const char*, mode_t))                                         \
    X(openat, int, (int, const char*, int, mode_t))                              \
    X(mkdirat, int, (int, const char*, mode_t))                                  \
    X(fstatat, int, (int, const char*, struct stat*, int))                       \
    X(renameat, int, (int, const char*, int, const char*))                       \
    X(linkat, int, (int, const char*, int, const char*, int))                    \
    X(unlinkat, int, (int, const char*, int))                                    \
    X(getpid, pid_t, ())                                                         \
    X(isatty, int, (int))                                                        \
    X(ioctl, int, (int, unsigned long, void*))                                   \
    X(lstat, int, (const char*, struct stat*))                                   \
    X(readlink, ssize_t, (const char*, char*, std::size_t))                      \
    X(flock, int, (int, int))                                                    \
    X(fcntl, int, (int, int, int))                                               \
    X(ftruncate, int, (int, off_t))                                              \
    X(unlink, int, (const char*))                                                \
    X(renameat2, int, (int, const char*, int, const char*, unsigned))            \
    X(link, int, (const char*, const char*))                                     \
    X(rename, int, (const char*, const char*))                                   \
    X(opendir, DIR*, (const char*))                                              \
    X(readdir, dirent*, (DIR*))                                                  \
    X(closedir, int, (DIR*))                                                     \
    X(dlopen, void*, (const char*, int))                                         \
    X(dlsym, void*, (void*, const char*))                                        \
    X(dlclose, int, (void*))                                                     \
    X(dlerror, char*, ())                                                        \
    X(malloc, void*, (std::size_t))                                              \
    X(free, void, (void*))                                                       \
    X(exit, void, (int))                                                         \
    X(getenv, char*, (const char*))                                              \
    X(geteuid, uid_t, ())                                                        \
    X(clock_gettime, int, (clockid_t, struct timespec*))                         \
    X(localtime_r, struct tm*, (const time_t*, struct tm*))                      \
    X(mktime, time_t, (struct tm*))                                              \
    X(futimens, int, (int, const struct timespec*))                              \
    X(iconv_open, iconv_t, (const char*, const char*))                           \
    X(iconv, std::size_t, (iconv_t, char**, std::size_t*, char**, std::size_t*)) \
    X(iconv_close, int, (iconv_t))

// Turns the list of calls above into the declarations the POSIX host uses, so that a call such as
// sys::open goes through a table entry and not straight to the C library. Each row keeps its
// parameter types in parentheses of their own, which makes them one macro argument despite the
// commas. syscalls.cpp expands the same rows again to fill the table, pairing each name with its
// original_ constant. A new call therefore needs a row here and a constant there with the same
// signature; open and fcntl are listed with fixed parameters, so callers give every argument.
VELD_SYSCALL_TABLE(VELD_POSIX_SYSCALLS)

}  // namespace veld::posix
