// Files: open, create, read, write, seek and close, the sharing locks and the handles (the
// read-ahead of the files opened for reading only is host_readahead's).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_state.h"
#include "platform/host_syscalls.h"

namespace veld {

namespace sys = host::sys;

using host::dos_error_from_errno;
using host::HostOp;

int host::write_loop(int fd, std::span<const char> bytes, std::size_t& count, bool full_disk_is_short) {
    count = 0;
    while (count < bytes.size()) {
        ssize_t n = sys::write(fd, bytes.data() + count, bytes.size() - count);
        if (n < 0) {
            int err = errno;
            if (err == EINTR) continue;
            if (full_disk_is_short && (err == ENOSPC || err == EFBIG || err == EDQUOT)) break;
            return err;
        }
        if (n == 0) {
            if (full_disk_is_short) break;
            return ENOSPC;
        }
        count += static_cast<std::size_t>(n);
    }
    return 0;
}

DosError HostPlatform::State::lock(int fd, bool exclusive) const {
    if (sys::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return dos::kOk;
    int err = errno;
    if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) return dos::kOk;  // no locks here
    sys::close(fd);
    return dos_error_from_errno(err, HostOp::lock);
}

DosError HostPlatform::State::check_open(int fd, bool writing, struct stat& st) const {
    DosError e = dos::kOk;
    if (sys::fstat(fd, &st) != 0) e = dos_error_from_errno(errno, HostOp::path);
    else if (!S_ISREG(st.st_mode)) e = dos::kAccessDenied;
    else if (writing && (st.st_mode & S_IWUSR) == 0) e = dos::kAccessDenied;
    if (e != dos::kOk) sys::close(fd);
    return e;
}

void HostPlatform::State::blocking(int fd) {
    int flags = sys::fcntl(fd, F_GETFL, 0);
    if (flags >= 0) sys::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

DosError HostPlatform::State::keep(int fd, FileHandle& handle, const struct stat* st, bool buffered) {
    if (!readahead.opened(fd, buffered, st)) {
        sys::close(fd);
        return dos::kNotEnoughMemory;
    }
    handle = fd;
    return dos::kOk;
}

namespace {

// The error of an open that does not follow a final symbolic link: such a link is refused (5)
// like a read-only file, and neither it nor its target changes.
DosError not_followed(const std::string& path, int err) {
    struct stat st {};
    if (err == ELOOP && sys::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return dos::kAccessDenied;
    return dos_error_from_errno(err, HostOp::path);
}

}  // namespace

DosError HostPlatform::do_open_file(std::string_view path, FileAccess access, FileHandle& handle) {
    State::HostPath host;
    if (DosError e = state_->map_path(path, host)) return e;
    if (!host.found) return dos::kFileNotFound;
    bool writing = access == FileAccess::read_write;
    // Only reading follows a final symbolic link: what is written is a file of its own.
    int fd = sys::open(host.path.c_str(),
                       (writing ? O_RDWR | O_NOFOLLOW : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) return not_followed(host.path, errno);
    struct stat st {};
    if (DosError e = state_->check_open(fd, writing, st)) return e;
    if (DosError e = state_->lock(fd, writing)) return e;
    State::blocking(fd);
    return state_->keep(fd, handle, &st, !writing);
}

DosError HostPlatform::do_create_file(std::string_view path, FileHandle& handle) {
    State::HostPath host;
    if (DosError e = state_->map_path(path, host)) return e;
    bool existed = host.found;
    int fd = -1;
    struct stat st {};
    bool identified = true;
    if (!existed) {
        // O_EXCL creates no file through a symbolic link, a dangling one included (EEXIST).
        fd = sys::open(host.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) return dos_error_from_errno(errno, HostOp::path);
        existed = fd < 0;  // made by someone else meanwhile: empty that one
        if (!existed) identified = sys::fstat(fd, &st) == 0;
    }
    if (existed) {
        fd = sys::open(host.path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0);
        if (fd < 0) return not_followed(host.path, errno);
        if (DosError e = state_->check_open(fd, true, st)) return e;
    }
    if (DosError e = state_->lock(fd, true)) return e;
    State::blocking(fd);
    if (existed && sys::ftruncate(fd, 0) != 0) {
        int err = errno;
        sys::close(fd);
        return dos_error_from_errno(err, HostOp::path);
    }
    if (DosError e = state_->keep(fd, handle, identified ? &st : nullptr)) return e;
    state_->readahead.changed(fd);  // emptied: no buffer of it may hold the old bytes
    return dos::kOk;
}

DosError HostPlatform::do_read_file(FileHandle handle, std::span<char> buffer, std::size_t& count) {
    count = 0;
    return state_->readahead.read(handle, buffer, count);  // one lookup: 6 for no handle of ours
}

DosError HostPlatform::do_write_file(FileHandle handle, std::span<const char> bytes, std::size_t& count) {
    count = 0;
    if (!state_->known(handle)) return dos::kInvalidHandle;
    if (!bytes.empty()) state_->readahead.changed(handle);
    // A full disk is no failure here: the count tells.
    if (int err = host::write_loop(handle, bytes, count, true)) return dos_error_from_errno(err, HostOp::write);
    return dos::kOk;
}

DosError HostPlatform::do_seek_file(FileHandle handle, std::int64_t offset, SeekFrom from,
                                    std::int64_t& position) {
    if (DosError e = state_->readahead.seeking(handle)) return e;  // 6 for no handle of ours
    int whence = from == SeekFrom::start ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
    off_t r = sys::lseek(handle, static_cast<off_t>(offset), whence);
    if (r < 0) return dos_error_from_errno(errno, HostOp::seek);
    position = static_cast<std::int64_t>(r);
    return dos::kOk;
}

DosError HostPlatform::do_close_file(FileHandle handle) {
    if (!state_->readahead.closed(handle)) return dos::kInvalidHandle;
    // The descriptor is gone whatever close says; EINTR must not be retried.
    if (sys::close(handle) != 0 && errno != EINTR) return dos_error_from_errno(errno, HostOp::close);
    return dos::kOk;
}

}  // namespace veld
