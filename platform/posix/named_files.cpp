// The host-file primitives of the POSIX host: paths as given, large reads, folders held by
// descriptor and everything below them made with the *at calls, never through a link; UTF-8
// streams and the terminal.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/dos/write_loop.h"
#include "platform/posix/host.h"

namespace veld::posix {

namespace {

HostStatus from_errno() { return host_status_from_errno(errno); }

// A host path as the C calls take it; none when it holds a NUL (no file has such a name).
std::optional<std::string> c_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(path);
}

// Writes every byte, or fails: a full disk is an error here.
HostStatus write_all(int fd, std::string_view bytes) {
    std::size_t count = 0;
    Error err = dos::write_all<char>(bytes, count, false, [fd](const char* p, std::size_t n, std::size_t& stored) {
        return write_once(fd, p, n, stored);
    });
    if (err != 0) return host_status_from_errno(err);
    return {};
}

HostEntry entry_of(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return HostEntry::file;
    if (S_ISDIR(st.st_mode)) return HostEntry::folder;
    if (S_ISLNK(st.st_mode)) return HostEntry::link;
    return HostEntry::other;
}

// Opens the folder `name` in `dir` (AT_FDCWD: a path from the current one) as a descriptor that
// nothing is read or written through but the *at calls. `follow` only for the folder the user
// names.
int open_folder_at(int dir, const char* name, bool follow) {
    return sys::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW), 0);
}

// The words for what stands in the way of a folder: a link is one, anything else is not a
// folder.
HostStatus not_a_folder(int dir, const char* name) {
    struct stat st {};
    if (sys::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return {HostError::link, "a symbolic link stands there"};
    return {HostError::exists, "something that is not a folder stands there"};
}

// Whether a file opened by name is this process's standard input (a name such as /dev/stdin).
bool is_stdin(const struct stat& opened) {
    struct stat in {};
    return sys::fstat(0, &in) == 0 && in.st_dev == opened.st_dev && in.st_ino == opened.st_ino;
}

}  // namespace

HostStatus open_reading(std::string_view path, File& file) {
    const std::optional<std::string> p = c_path(path);
    if (!p) return host_status_from_errno(ENOENT);
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; only a regular file
    // is kept (a device such as /dev/zero would be read without end).
    int fd = sys::open(p->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) return from_errno();
    struct stat st {};
    HostStatus refused;
    if (sys::fstat(fd, &st) != 0) refused = from_errno();
    else if (S_ISDIR(st.st_mode)) refused = host_status_from_errno(EISDIR);
    else if (S_ISFIFO(st.st_mode) && is_stdin(st)) refused = {};  // /dev/stdin: the pipe already open
    else if (!S_ISREG(st.st_mode)) refused = {HostError::not_regular, "not a regular file"};
    if (!refused.ok()) {
        sys::close(fd);
        return refused;
    }
    set_blocking(fd);
    file = fd;
    return {};
}

HostStatus read_host(File file, std::span<std::uint8_t> buffer, std::size_t& count) {
    // A failure is reported at once, whatever was read before it: a short count means the end.
    std::span<char> bytes(reinterpret_cast<char*>(buffer.data()), buffer.size());
    if (Error err = read_at_least(file, bytes, bytes.size(), count)) return host_status_from_errno(err);
    return {};
}

HostStatus write_host(File file, std::string_view bytes) { return write_all(file, bytes); }

HostStatus close_host(File file) {
    // Not retried on EINTR: the descriptor is gone either way on Linux.
    if (sys::close(file) != 0) return from_errno();
    return {};
}

HostStatus open_stdin(File& file) {
    struct stat st {};
    if (sys::fstat(0, &st) != 0) return from_errno();
    if (S_ISDIR(st.st_mode)) return host_status_from_errno(EISDIR);
    if (sys::isatty(0) == 1) return {HostError::not_regular, "standard input is a terminal"};
    // A descriptor of its own, closed as every other; standard input itself stays open.
    int fd = sys::fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return from_errno();
    file = fd;
    return {};
}

HostStatus set_file_time(File file, const LocalTime& time) {
    struct tm local {};
    local.tm_year = time.year - 1900;
    local.tm_mon = time.month - 1;
    local.tm_mday = time.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    local.tm_isdst = -1;  // whether daylight saving time held then, as the zone's rules say
    // mktime reads the zone (TZ) into glibc's shared state; extract's workers set their files'
    // times at once, so the calls take turns.
    static std::mutex zone;
    time_t seconds = 0;
    {
        std::lock_guard<std::mutex> lock(zone);
        errno = 0;
        seconds = sys::mktime(&local);
    }
    if (seconds == static_cast<time_t>(-1) && errno != 0) return {HostError::other, "not a time this machine can hold"};
    const struct timespec times[2] = {{seconds, time.hundredths * 10'000'000L}, {seconds, time.hundredths * 10'000'000L}};
    if (sys::futimens(file, times) != 0) return from_errno();
    return {};
}

HostStatus file_id(File file, FileId& id) {
    struct stat st {};
    if (sys::fstat(file, &st) != 0) return from_errno();
    id = {st.st_dev, st.st_ino};
    return {};
}

HostStatus open_folder(std::string_view path, File& folder, bool& created) {
    const std::optional<std::string> p = c_path(path);
    if (!p) return host_status_from_errno(ENOENT);
    if (sys::mkdir(p->c_str(), 0777) == 0) created = true;
    else if (errno != EEXIST) return from_errno();
    // The folder the user names: a link to one is followed.
    int fd = open_folder_at(AT_FDCWD, p->c_str(), true);
    if (fd < 0) {
        if (errno == ENOTDIR) return {HostError::exists, "something that is not a folder stands there"};
        return from_errno();
    }
    folder = fd;
    return {};
}

HostStatus make_folder_in(File parent, std::string_view name, File& folder, bool& created) {
    const std::string n(name);
    if (sys::mkdirat(parent, n.c_str(), 0777) == 0) created = true;
    else if (errno != EEXIST) return from_errno();
    int fd = open_folder_at(parent, n.c_str(), false);
    if (fd < 0) {
        // ELOOP: a link (O_NOFOLLOW); ENOTDIR: a file or anything else.
        if (errno == ELOOP || errno == ENOTDIR) return not_a_folder(parent, n.c_str());
        return from_errno();
    }
    folder = fd;
    return {};
}

HostStatus look_in(File folder, std::string_view name, HostEntry& entry, std::optional<FileId>& id) {
    const std::string n(name);
    struct stat st {};
    if (sys::fstatat(folder, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            entry = HostEntry::none;
            return {};
        }
        return from_errno();
    }
    entry = entry_of(st);
    id = FileId{st.st_dev, st.st_ino};
    return {};
}

HostStatus create_in(File folder, std::string_view name, File& file) {
    const std::string n(name);
    // O_EXCL refuses anything that stands there, a link too (dangling or not); O_NOFOLLOW
    // says the same again for a system that would treat a link otherwise.
    int fd = sys::openat(folder, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return from_errno();
    file = fd;
    return {};
}

HostStatus commit_in(File folder, File file, std::string_view temporary, std::string_view name, bool replace) {
    const std::string from(temporary), to(name);
    // Closed first: a file system that reports a failed write only at the close (NFS, a quota)
    // must not leave a short file under the name.
    HostStatus status = close_host(file);
    if (status.ok()) {
        int result = 0;
        if (replace) {
            // The directory entry is replaced; what another link to the old file holds stays.
            result = sys::renameat(folder, from.c_str(), folder, to.c_str());
        } else {
            result = sys::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE);
            if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // A file system without RENAME_NOREPLACE: a hard link never replaces either.
                result = sys::linkat(folder, from.c_str(), folder, to.c_str(), 0);
                if (result == 0) sys::unlinkat(folder, from.c_str(), 0);
            }
        }
        if (result != 0) status = from_errno();
    }
    if (!status.ok()) sys::unlinkat(folder, from.c_str(), 0);
    return status;
}

HostStatus discard_in(File folder, File file, std::string_view temporary) {
    const std::string from(temporary);
    HostStatus closed = close_host(file);
    if (sys::unlinkat(folder, from.c_str(), 0) != 0 && errno != ENOENT) return from_errno();
    return closed;
}

HostStatus expand_wildcards(std::string_view argument, std::vector<std::string>& paths) {
    // The shell has expanded what it was to expand: a "*" still in an argument is a name's own.
    paths.emplace_back(argument);
    return {};
}

HostStatus write_standard(dos::Stream stream, std::string_view utf8, std::string&) {
    return write_all(stream == dos::Stream::output ? 1 : 2, utf8);
}

HostTerminal terminal(dos::Stream stream) {
    const int fd = stream == dos::Stream::output ? 1 : 2;
    HostTerminal t;
    if (sys::isatty(fd) != 1) return t;
    t.is_terminal = true;
    t.columns = 80;
    winsize ws{};
    if (sys::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) t.columns = ws.ws_col;
    return t;
}

HostStatus file_size(File file, std::uint64_t& size) {
    struct stat st {};
    if (sys::fstat(file, &st) != 0) return from_errno();
    // A pipe or a device has no size to tell.
    if (!S_ISREG(st.st_mode)) return {HostError::not_regular, "not a regular file"};
    size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return {};
}

std::uint64_t steady_milliseconds() {
    timespec ts{};
    if (sys::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

unsigned long process_id() { return static_cast<unsigned long>(sys::getpid()); }

}  // namespace veld::posix
