// The read-ahead buffers of the files opened for reading only, and the unbuffered read.
#include "platform/host_readahead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/host_errno.h"
#include "platform/host_syscalls.h"

namespace veld::host {

int read_loop(int fd, std::span<char> buffer, std::size_t wanted, std::size_t& count) {
    count = 0;
    while (count < wanted) {
        ssize_t n = sys::read(fd, buffer.data() + count, buffer.size() - count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        count += static_cast<std::size_t>(n);
    }
    return 0;
}

DosError read_through(int fd, std::span<char> buffer, std::size_t& count) {
    int err = read_loop(fd, buffer, buffer.size(), count);
    // What was read is delivered; the failure comes back on the next read.
    if (err != 0 && count == 0) return dos_error_from_errno(err, HostOp::read);
    return dos::kOk;
}

ReadAhead::~ReadAhead() {
    for (Open& open : opens_) {
        sys::free(open.buffer);
        sys::close(open.fd);
    }
}

bool ReadAhead::opened(int fd, bool buffered, const struct stat* st) {
    Open open;
    open.fd = fd;
    if (st != nullptr) {
        open.identified = true;
        open.device = st->st_dev;
        open.inode = st->st_ino;
    }
    if (buffered) open.buffer = static_cast<char*>(sys::malloc(kBufferSize));
    try {
        opens_.push_back(open);
    } catch (const std::bad_alloc&) {
        sys::free(open.buffer);
        return false;
    }
    return true;
}

bool ReadAhead::closed(int fd) {
    auto it = std::find_if(opens_.begin(), opens_.end(), [fd](const Open& o) { return o.fd == fd; });
    if (it == opens_.end()) return false;
    sys::free(it->buffer);
    opens_.erase(it);
    return true;
}

bool ReadAhead::drop(Open& open) {
    if (open.begin < open.end &&
        sys::lseek(open.fd, -static_cast<off_t>(open.end - open.begin), SEEK_CUR) < 0)
        return false;
    open.begin = open.end = 0;
    open.fresh = true;
    return true;
}

DosError ReadAhead::read_more(Open& open, std::span<char> buffer, std::size_t& count) {
    count = 0;
    const int fd = open.fd;
    if (open.buffer == nullptr) return read_through(fd, buffer, count);
    if (open.fresh) {
        open.fresh = false;
        return read_through(fd, buffer, count);
    }

    std::size_t taken = std::min(buffer.size(), open.end - open.begin);
    std::memcpy(buffer.data(), open.buffer + open.begin, taken);
    open.begin += taken;
    count = taken;
    if (taken == buffer.size()) return dos::kOk;

    // The buffer is empty; the rest of the request starts at the kernel's position.
    open.begin = open.end = 0;
    std::span<char> rest = buffer.subspan(taken);
    auto unbuffered = [&] {
        std::size_t n = 0;
        DosError e = read_through(fd, rest, n);
        count += n;
        return count > 0 ? dos::kOk : e;
    };
    if (rest.size() >= kBufferSize) return unbuffered();

    // An end met here is the end for now: not kept, the next read asks again.
    std::size_t got = 0;
    if (read_loop(fd, {open.buffer, kBufferSize}, rest.size(), got) != 0) {
        // Back to where the request stood, and the request as it is made unbuffered.
        if (got == 0 || sys::lseek(fd, -static_cast<off_t>(got), SEEK_CUR) >= 0) return unbuffered();
        // got < rest.size(): what an unbuffered read stopping at the error delivers.
        std::memcpy(rest.data(), open.buffer, got);
        count += got;
        return dos::kOk;
    }
    std::size_t given = std::min(got, rest.size());
    std::memcpy(rest.data(), open.buffer, given);
    open.begin = given;
    open.end = got;
    count += given;
    return dos::kOk;
}

DosError ReadAhead::seeking(int fd) {
    Open* open = find(fd);
    if (open == nullptr) return dos::kInvalidHandle;
    if (open->buffer == nullptr) return dos::kOk;
    if (!drop(*open)) return dos_error_from_errno(errno, HostOp::seek);
    return dos::kOk;
}

void ReadAhead::changed(int fd) {
    const Open* open = find(fd);
    if (open != nullptr && open->identified) changed(open->device, open->inode);
}

void ReadAhead::changed(dev_t device, ino_t inode) {
    for (Open& open : opens_)
        if (open.buffer != nullptr && open.identified && open.device == device && open.inode == inode)
            drop(open);
}

}  // namespace veld::host
