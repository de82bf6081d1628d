// Files on the POSIX host: opens and creates under the sharing locks, and the reads, writes,
// seeks and closes of a descriptor.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/host.h"

namespace veld::posix {

using dos::Op;

namespace {

// Takes the sharing lock of a freshly opened descriptor; closes it on a conflict.
DosError lock(int fd, bool exclusive) {
    if (sys::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return dos::kOk;
    int err = errno;
    if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) return dos::kOk;  // no locks here
    sys::close(fd);
    return dos_error(err, Op::lock);
}

// Checks what a freshly opened descriptor is, leaving its fstat in `st`; closes it when it may
// not be used: anything but a regular file, or a read-only one for writing.
DosError check_open(int fd, bool writing, struct stat& st) {
    DosError e = dos::kOk;
    if (sys::fstat(fd, &st) != 0) e = dos_error(errno, Op::path);
    else if (!S_ISREG(st.st_mode)) e = dos::kAccessDenied;
    else if (writing && (st.st_mode & S_IWUSR) == 0) e = dos::kAccessDenied;
    if (e != dos::kOk) sys::close(fd);
    return e;
}

// The error of an open that does not follow a final symbolic link: such a link is refused (5)
// like a read-only file, and neither it nor its target changes.
DosError not_followed(const Path& path, int err) {
    struct stat st {};
    if (err == ELOOP && sys::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return dos::kAccessDenied;
    return dos_error(err, Op::path);
}

FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

}  // namespace

void set_blocking(int fd) {
    int flags = sys::fcntl(fd, F_GETFL, 0);
    if (flags >= 0) sys::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

DosError open_existing(const Path& path, bool writing, File& file, std::optional<FileId>& id) {
    // Only reading follows a final symbolic link: what is written is a file of its own.
    int fd = sys::open(path.c_str(), (writing ? O_RDWR | O_NOFOLLOW : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) return not_followed(path, errno);
    struct stat st {};
    if (DosError e = check_open(fd, writing, st)) return e;
    if (DosError e = lock(fd, writing)) return e;
    set_blocking(fd);
    file = fd;
    id = id_of(st);
    return dos::kOk;
}

DosError create(const Path& path, bool existed, File& file, std::optional<FileId>& id) {
    int fd = -1;
    struct stat st {};
    bool identified = true;
    if (!existed) {
        // O_EXCL creates no file through a symbolic link, a dangling one included (EEXIST).
        fd = sys::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) return dos_error(errno, Op::path);
        existed = fd < 0;  // made by someone else meanwhile: empty that one
        if (!existed) identified = sys::fstat(fd, &st) == 0;
    }
    if (existed) {
        fd = sys::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0);
        if (fd < 0) return not_followed(path, errno);
        if (DosError e = check_open(fd, true, st)) return e;
    }
    // Locked before it is emptied, so a refused create never empties a file.
    if (DosError e = lock(fd, true)) return e;
    set_blocking(fd);
    if (existed && sys::ftruncate(fd, 0) != 0) {
        int err = errno;
        sys::close(fd);
        return dos_error(err, Op::path);
    }
    file = fd;
    id = identified ? std::optional<FileId>(id_of(st)) : std::nullopt;
    return dos::kOk;
}

Error read_at_least(File file, std::span<char> buffer, std::size_t wanted, std::size_t& count) {
    count = 0;
    while (count < wanted) {
        ssize_t n = sys::read(file, buffer.data() + count, buffer.size() - count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        count += static_cast<std::size_t>(n);
    }
    return 0;
}

Error move_by(File file, std::int64_t delta) {
    return sys::lseek(file, static_cast<off_t>(delta), SEEK_CUR) < 0 ? errno : 0;
}

Error write_once(File file, const char* bytes, std::size_t size, std::size_t& stored) {
    for (;;) {
        ssize_t n = sys::write(file, bytes, size);
        if (n >= 0) {
            stored = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

DosError seek(File file, std::int64_t offset, SeekFrom from, std::int64_t& position) {
    int whence = from == SeekFrom::start ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
    off_t r = sys::lseek(file, static_cast<off_t>(offset), whence);
    if (r < 0) return dos_error(errno, Op::seek);
    position = static_cast<std::int64_t>(r);
    return dos::kOk;
}

DosError close(File file) {
    // EINTR must not be retried: the descriptor is gone all the same.
    if (sys::close(file) != 0 && errno != EINTR) return dos_error(errno, Op::close);
    return dos::kOk;
}

}  // namespace veld::posix
