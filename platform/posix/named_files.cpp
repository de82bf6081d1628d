// Host-file services on the POSIX host: paths as given, large reads, exclusive creation,
// directories, UTF-8 streams.
#include "platform/posix/named_files.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "platform/dos/state.h"
#include "platform/dos/write_loop.h"

namespace veld {

namespace sys = posix::sys;

namespace posix {

NamedFiles::~NamedFiles() {
    for (int fd : fds_) sys::close(fd);
}

bool NamedFiles::known(int fd) const { return std::find(fds_.begin(), fds_.end(), fd) != fds_.end(); }

HostStatus NamedFiles::keep(int fd, HostFile& file) {
    try {
        fds_.push_back(fd);
    } catch (const std::bad_alloc&) {
        sys::close(fd);
        return {HostError::other, "Cannot allocate memory"};
    }
    file = fd;
    return {};
}

bool NamedFiles::holds_file_of(int fd) const {
    struct stat st {};
    if (sys::fstat(fd, &st) != 0) return false;
    for (int other : fds_) {
        struct stat o {};
        if (other != fd && sys::fstat(other, &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino) return true;
    }
    return false;
}

void NamedFiles::drop(int fd) { fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end()); }

}  // namespace posix

namespace {

using posix::host_status_from_errno;

HostStatus from_errno() { return host_status_from_errno(errno); }

HostStatus bad_handle() { return host_status_from_errno(EBADF); }

// Writes every byte, or fails: a full disk is an error here.
HostStatus write_all(int fd, std::string_view bytes) {
    std::size_t count = 0;
    posix::Error err = dos::write_all<char>(bytes, count, false, [fd](const char* p, std::size_t n, std::size_t& stored) {
        return posix::write_once(fd, p, n, stored);
    });
    if (err != 0) return host_status_from_errno(err);
    return {};
}

}  // namespace

HostStatus HostPlatform::do_open_host_file(std::string_view path, HostFile& file) {
    std::string p(path);
    if (p.find('\0') != std::string::npos) return host_status_from_errno(ENOENT);
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; only a regular file
    // is kept (a device such as /dev/zero would be read without end).
    int fd = sys::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) return from_errno();
    struct stat st {};
    HostStatus refused;
    if (sys::fstat(fd, &st) != 0) refused = from_errno();
    else if (S_ISDIR(st.st_mode)) refused = host_status_from_errno(EISDIR);
    else if (!S_ISREG(st.st_mode)) refused = {HostError::not_regular, "not a regular file"};
    if (!refused.ok()) {
        sys::close(fd);
        return refused;
    }
    posix::set_blocking(fd);
    return state_->named.keep(fd, file);
}

HostStatus HostPlatform::do_read_host_file(HostFile file, std::span<std::uint8_t> buffer, std::size_t& count) {
    if (!state_->named.known(file)) return bad_handle();
    // A failure is reported at once, whatever was read before it: a short count means the end.
    std::span<char> bytes(reinterpret_cast<char*>(buffer.data()), buffer.size());
    if (int err = posix::read_at_least(file, bytes, bytes.size(), count)) return host_status_from_errno(err);
    return {};
}

HostStatus HostPlatform::do_create_host_file(std::string_view path, HostFile& file) {
    std::string p(path);
    if (p.find('\0') != std::string::npos) return host_status_from_errno(ENOENT);
    // O_EXCL refuses anything that stands there, a link too (dangling or not); O_NOFOLLOW
    // says the same again for a system that would treat a link otherwise.
    int fd = sys::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return from_errno();
    return state_->named.keep(fd, file);
}

HostStatus HostPlatform::do_replace_host_file(std::string_view path, HostFile& file) {
    std::string p(path);
    if (p.find('\0') != std::string::npos) return host_status_from_errno(ENOENT);
    // Opened without O_TRUNC: nothing is emptied before the file is known to be a regular
    // file that nothing here has open.
    int fd = sys::open(p.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return from_errno();
    struct stat st {};
    HostStatus refused;
    if (sys::fstat(fd, &st) != 0) refused = from_errno();
    else if (!S_ISREG(st.st_mode)) refused = host_status_from_errno(EEXIST);
    else if (state_->named.holds_file_of(fd)) refused = {HostError::access_denied, "the file is open for reading"};
    else if (sys::ftruncate(fd, 0) != 0) refused = from_errno();
    if (!refused.ok()) {
        sys::close(fd);
        return refused;
    }
    posix::set_blocking(fd);
    return state_->named.keep(fd, file);
}

HostStatus HostPlatform::do_write_host_file(HostFile file, std::span<const std::uint8_t> bytes) {
    if (!state_->named.known(file)) return bad_handle();
    return write_all(file, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

HostStatus HostPlatform::do_close_host_file(HostFile file) {
    if (!state_->named.known(file)) return bad_handle();
    state_->named.drop(file);
    // Not retried on EINTR: the descriptor is gone either way on Linux.
    if (sys::close(file) != 0) return from_errno();
    return {};
}

HostStatus HostPlatform::do_make_host_directory(std::string_view path, bool& created) {
    std::string p(path);
    if (p.find('\0') != std::string::npos) return host_status_from_errno(ENOENT);
    if (sys::mkdir(p.c_str(), 0777) == 0) {
        created = true;
        return {};
    }
    if (errno != EEXIST) return from_errno();
    // Something stands there: a directory is accepted, a link to one is not (it is opened
    // without following, so a link fails here).
    int fd = sys::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return host_status_from_errno(EEXIST);
    sys::close(fd);
    return {};
}

HostStatus HostPlatform::do_write_host_stdout(std::string_view utf8) { return write_all(1, utf8); }

HostStatus HostPlatform::do_write_host_stderr(std::string_view utf8) { return write_all(2, utf8); }

HostTerminal HostPlatform::do_host_terminal() {
    HostTerminal t;
    if (sys::isatty(1) != 1) return t;
    t.is_terminal = true;
    t.columns = 80;
    winsize ws{};
    if (sys::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) t.columns = ws.ws_col;
    return t;
}

}  // namespace veld
