// The table of POSIX system calls: each entry starts as the host's own function.
#include "platform/posix/syscalls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace veld::posix {

namespace {

// The host's functions with the table's signatures (open and fcntl take a variable list, and
// some are macros or overloaded in C++).
constexpr int (*original_open)(const char*, int, mode_t) = +[](const char* path, int flags, mode_t mode) {
    // The mode is passed even without O_CREAT, when open() ignores it; callers that only read give
    // 0. The leading :: picks the host's function over anything of that name in veld::posix.
    return ::open(path, flags, mode);
};
// May return fewer bytes than asked, and 0 at the end of the file; looping is left to the callers.
constexpr ssize_t (*original_read)(int, void*, std::size_t) = +[](int fd, void* buffer, std::size_t n) { return ::read(fd, buffer, n); };
// May store only part of the bytes, so callers go through the write loop instead of trusting one
// call.
constexpr ssize_t (*original_write)(int, const void*, std::size_t) = +[](int fd, const void* bytes, std::size_t n) { return ::write(fd, bytes, n); };
constexpr off_t (*original_lseek)(int, off_t, int) = +[](int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); };
constexpr int (*original_close)(int) = +[](int fd) { return ::close(fd); };
constexpr int (*original_fstat)(int, struct stat*) = +[](int fd, struct stat* st) { return ::fstat(fd, st); };
constexpr int (*original_stat)(const char*, struct stat*) = +[](const char* path, struct stat* st) { return ::stat(path, st); };
constexpr int (*original_mkdir)(const char*, mode_t) = +[](const char* path, mode_t mode) { return ::mkdir(path, mode); };
constexpr int (*original_openat)(int, const char*, int, mode_t) = +[](int dir, const char* path, int flags, mode_t mode) {
    // With AT_FDCWD as dir a relative path starts at the current directory, as open() has it; an
    // absolute path ignores dir.
    return ::openat(dir, path, flags, mode);
};
constexpr int (*original_mkdirat)(int, const char*, mode_t) = +[](int dir, const char* path, mode_t mode) { return ::mkdirat(dir, path, mode); };
constexpr int (*original_fstatat)(int, const char*, struct stat*, int) = +[](int dir, const char* path, struct stat* st, int flags) {
    // AT_SYMLINK_NOFOLLOW in flags describes a link itself, as lstat() does; 0 follows it.
    return ::fstatat(dir, path, st, flags);
};
constexpr int (*original_renameat)(int, const char*, int, const char*) = +[](int from_dir, const char* from, int to_dir, const char* to) {
    return ::renameat(from_dir, from, to_dir, to);
};
constexpr int (*original_linkat)(int, const char*, int, const char*, int) = +[](int from_dir, const char* from, int to_dir, const char* to, int flags) {
    // With flags 0 a link given as from is itself linked, not followed. An existing target fails
    // with EEXIST, which commit_in relies on when it must not replace.
    return ::linkat(from_dir, from, to_dir, to, flags);
};
// Flags 0 removes a file or a link; a folder needs AT_REMOVEDIR.
constexpr int (*original_unlinkat)(int, const char*, int) = +[](int dir, const char* path, int flags) { return ::unlinkat(dir, path, flags); };
constexpr pid_t (*original_getpid)() = +[] { return ::getpid(); };
constexpr int (*original_isatty)(int) = +[](int fd) { return ::isatty(fd); };
// The variable argument is fixed as a pointer, which fits requests such as TIOCGWINSZ that fill a
// structure.
constexpr int (*original_ioctl)(int, unsigned long, void*) = +[](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); };
constexpr int (*original_lstat)(const char*, struct stat*) = +[](const char* path, struct stat* st) { return ::lstat(path, st); };
constexpr ssize_t (*original_readlink)(const char*, char*, std::size_t) = +[](const char* path, char* buffer, std::size_t n) {
    // The result is not ended by a NUL and is cut without an error when the buffer is too small.
    // executable_folder therefore uses the returned length and refuses one that fills its 4096
    // bytes.
    return ::readlink(path, buffer, n);
};
// The lock belongs to the open file description, so a duplicated descriptor shares it.
constexpr int (*original_flock)(int, int) = +[](int fd, int how) { return ::flock(fd, how); };
// The third argument is an int here, enough for F_DUPFD_CLOEXEC; commands that take a pointer,
// such as F_SETLK, do not fit this signature.
constexpr int (*original_fcntl)(int, int, int) = +[](int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); };
constexpr int (*original_ftruncate)(int, off_t) = +[](int fd, off_t length) { return ::ftruncate(fd, length); };
constexpr int (*original_unlink)(const char*) = +[](const char* path) { return ::unlink(path); };
constexpr int (*original_renameat2)(int, const char*, int, const char*, unsigned) = +[](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    // Linux's own call, with flags such as RENAME_NOREPLACE. A file system that lacks a flag
    // answers EINVAL, a kernel without the call ENOSYS, and callers fall back on both.
    return ::renameat2(from_dir, from, to_dir, to, flags);
};
constexpr int (*original_link)(const char*, const char*) = +[](const char* from, const char* to) { return ::link(from, to); };
constexpr int (*original_rename)(const char*, const char*) = +[](const char* from, const char* to) { return ::rename(from, to); };
constexpr DIR* (*original_opendir)(const char*) = +[](const char* path) { return ::opendir(path); };
// Null means the end or an error; only errno tells them apart.
constexpr dirent* (*original_readdir)(DIR*) = +[](DIR* d) { return ::readdir(d); };
constexpr int (*original_closedir)(DIR*) = +[](DIR* d) { return ::closedir(d); };
constexpr void* (*original_dlopen)(const char*, int) = +[](const char* file, int mode) { return ::dlopen(file, mode); };
constexpr void* (*original_dlsym)(void*, const char*) = +[](void* library, const char* symbol) { return ::dlsym(library, symbol); };
constexpr int (*original_dlclose)(void*) = +[](void* library) { return ::dlclose(library); };
// Returns the last loader message and clears it; load_program calls it just for the clearing.
constexpr char* (*original_dlerror)() = +[] { return ::dlerror(); };
constexpr void* (*original_malloc)(std::size_t) = +[](std::size_t bytes) { return std::malloc(bytes); };
constexpr void (*original_free)(void*) = +[](void* p) { std::free(p); };
// Runs the atexit handlers and the destructors of static objects before the process ends.
constexpr void (*original_exit)(int) = +[](int status) { std::exit(status); };
// The string belongs to the environment: callers copy it and must not free it.
constexpr char* (*original_getenv)(const char*) = +[](const char* name) { return std::getenv(name); };
constexpr uid_t (*original_geteuid)() = +[] { return ::geteuid(); };
constexpr int (*original_clock_gettime)(clockid_t, struct timespec*) = +[](clockid_t clock, struct timespec* ts) { return ::clock_gettime(clock, ts); };
constexpr struct tm* (*original_localtime_r)(const time_t*, struct tm*) = +[](const time_t* t, struct tm* out) { return ::localtime_r(t, out); };
// Normalises the fields of *t in place and reads the zone, so set_file_time hands it a local copy
// under a lock. -1 is also a real time, one second before 1970 in UTC.
constexpr time_t (*original_mktime)(struct tm*) = +[](struct tm* t) { return ::mktime(t); };
// Takes two times, last access first and last modification second.
constexpr int (*original_futimens)(int, const struct timespec*) = +[](int fd, const struct timespec* times) { return ::futimens(fd, times); };
// Failure is (iconv_t)-1, not null.
constexpr iconv_t (*original_iconv_open)(const char*, const char*) = +[](const char* to, const char* from) { return ::iconv_open(to, from); };
constexpr std::size_t (*original_iconv)(iconv_t, char**, std::size_t*, char**, std::size_t*) = +[](iconv_t cd, char** in, std::size_t* in_left, char** out, std::size_t* out_left) {
    // Moves both pointers and lowers both counts as it goes, so after a stop they show where to
    // resume; failure is (size_t)-1 with the reason in errno.
    return ::iconv(cd, in, in_left, out, out_left);
};
constexpr int (*original_iconv_close)(iconv_t) = +[](iconv_t cd) { return ::iconv_close(cd); };

}  // namespace

// Glues original_ to the row's name, so the row for open takes original_open. A row without such a
// constant above does not compile.
#define VELD_POSIX_ENTRY(name, result, params) VELD_SYSCALL_ENTRY(name, result, params, original_##name)
// Expands the same list as the header, so the entries stand in the order of its rows. Callers
// reach the host through this table, which is not const so that entries can be changed at run
// time.
dos::Syscall syscalls[static_cast<std::size_t>(Call::count)] = {VELD_POSIX_SYSCALLS(VELD_POSIX_ENTRY)};
#undef VELD_POSIX_ENTRY

}  // namespace veld::posix
