// The read-ahead of the host platform: a buffer for each file opened for reading only, and the
// record of every handle; private to platform/.
//
// The rules it keeps (every read gives exactly what the unbuffered read gives, what is buffered,
// when the kernel is asked unchanged, how a failed refill and a change of the file are handled)
// are those of host_platform.h, "Read-ahead", which every platform's read-ahead follows.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

#include "base/dos_error.h"

namespace veld::host {

class ReadAhead {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;  // 16 KiB measured clearly slower, 128-256 KiB about equal

    ReadAhead() = default;
    // Frees the buffers and closes the descriptors still recorded.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Records the descriptor of a handle opened here, with its identity (`st`, from the open's
    // fstat; nullptr: unknown) and a buffer when `buffered`. Fails (false) only when the record
    // itself cannot be had; a buffer that cannot be had leaves the file unbuffered.
    bool opened(int fd, bool buffered, const struct stat* st);
    // Whether `fd` is a handle opened here and not yet closed.
    bool known(int fd) const { return find(fd) != nullptr; }
    // Forgets the descriptor and frees its buffer; the caller closes it. False: not a handle.
    bool closed(int fd);

    // The platform's read of a handle; 6 for a descriptor that is not one. A request the buffer
    // holds whole is served here, inline in the platform's read, after the one lookup.
    DosError read(int fd, std::span<char> buffer, std::size_t& count) {
        Open* open = find(fd);
        if (open == nullptr) return dos::kInvalidHandle;
        if (!buffer.empty() && open->end - open->begin >= buffer.size()) {
            std::memcpy(buffer.data(), open->buffer + open->begin, buffer.size());
            open->begin += buffer.size();
            count = buffer.size();
            return dos::kOk;
        }
        return read_more(*open, buffer, count);
    }
    // Before the platform's seek of a handle: puts the kernel's position back where the caller
    // stands and drops the buffer. An error (that seek failed) leaves the buffer as it was; 6
    // for a descriptor that is not a handle.
    DosError seeking(int fd);

    // The file of the handle `fd` is written or emptied through this process: drops the buffers
    // of every handle on the same file.
    void changed(int fd);
    // The same for the file of that device and inode (one being renamed).
    void changed(dev_t device, ino_t inode);

private:
    struct Open {
        int fd = -1;
        bool identified = false;  // device and inode known
        dev_t device = 0;
        ino_t inode = 0;
        char* buffer = nullptr;  // kBufferSize bytes; nullptr: unbuffered
        std::size_t begin = 0;   // the bytes not yet delivered: buffer[begin, end)
        std::size_t end = 0;
        bool fresh = true;  // the next read goes to the kernel unchanged
    };

    Open* find(int fd) {
        for (Open& open : opens_)
            if (open.fd == fd) return &open;
        return nullptr;
    }
    const Open* find(int fd) const { return const_cast<ReadAhead*>(this)->find(fd); }
    // The read of a request the buffer does not hold whole.
    static DosError read_more(Open& open, std::span<char> buffer, std::size_t& count);
    // Puts the kernel's position back behind the bytes delivered and empties the buffer, so that
    // the next read goes to the kernel unchanged; false (the buffer kept) when that seek fails.
    static bool drop(Open& open);

    std::vector<Open> opens_;
};

// The one read loop of the platform: reads into `buffer` over EINTR and short reads until it
// holds at least `wanted` bytes (at most its size) or the end is reached. `count` is what was
// read; the result is 0, or the errno of the read that failed after those bytes.
int read_loop(int fd, std::span<char> buffer, std::size_t wanted, std::size_t& count);

// The unbuffered read: the loop until `buffer` is full or the end is reached; what was read is
// delivered and a failure comes back on the next read.
DosError read_through(int fd, std::span<char> buffer, std::size_t& count);

}  // namespace veld::host
