// The read-ahead of the Windows host platform: a buffer for each file opened for reading only; private to platform/.
//
// The same rules as the POSIX platform's (host_readahead.h): every read gives exactly the bytes,
// counts, end of file, errors and positions that the unbuffered read gives. The first read after
// an open, a seek or a dropped buffer, and what a request of 64 KiB or more needs beyond the
// bytes held, go to ReadFile unchanged; other reads are served from the buffer, refilled at the
// file's position until it holds the rest of the request; a refill that fails is dropped (the
// position goes back and the request is redone unbuffered); an end of file met by a refill is
// not kept; a seek first puts the position back behind the bytes delivered.
//
// What the POSIX platform must watch for itself, Windows enforces: a file opened for reading
// only shares reading only, so no one (this process included) can write it, empty it, rename or
// delete it while the buffer exists. No buffer is ever dropped for a change of the file.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <span>

#include "base/dos_error.h"

namespace veld::win32 {

// The unbuffered read: ReadFile until `buffer` is full or the end is reached; what was read is
// delivered and a failure comes back on the next read.
DosError read_through(HANDLE h, std::span<char> buffer, std::size_t& count);

class ReadAhead {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    // No buffer: every read goes through unchanged.
    ReadAhead() = default;
    // A buffer of kBufferSize bytes, or none when it cannot be had (the file is read unbuffered).
    explicit ReadAhead(bool buffered);
    ~ReadAhead();
    ReadAhead(ReadAhead&& other) noexcept;
    ReadAhead& operator=(ReadAhead&& other) noexcept;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    DosError read(HANDLE h, std::span<char> buffer, std::size_t& count) {
        if (buffer_ != nullptr && !buffer.empty() && end_ - begin_ >= buffer.size()) {
            std::memcpy(buffer.data(), buffer_ + begin_, buffer.size());
            begin_ += buffer.size();
            count = buffer.size();
            return dos::kOk;
        }
        return read_more(h, buffer, count);
    }
    // Before a seek: the position back where the caller stands, the buffer dropped. An error
    // (that seek failed) leaves the buffer as it was.
    DosError seeking(HANDLE h);

private:
    DosError read_more(HANDLE h, std::span<char> buffer, std::size_t& count);

    char* buffer_ = nullptr;
    std::size_t begin_ = 0;  // the bytes not yet delivered: buffer_[begin_, end_)
    std::size_t end_ = 0;
    bool fresh_ = true;  // the next read goes to ReadFile unchanged
};

}  // namespace veld::win32
