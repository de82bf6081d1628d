// The read-ahead buffers of the files opened for reading only, and the unbuffered read, on Windows.
#include "platform/win32_readahead.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/win32_errors.h"
#include "platform/win32_syscalls.h"

namespace veld::win32 {

namespace {

// The cap is 4294967295 / 2 + 1 = 2147483648 bytes, so a 5 GiB request goes out as 2, 2 and 1 GiB.
// A bare cast would turn exactly 4 GiB into 0, and that read would pass for the end of the file.
DWORD chunk(std::size_t left) {
    return static_cast<DWORD>(std::min<std::size_t>(left, std::numeric_limits<DWORD>::max() / 2 + 1));
}

// Moves the file position by `delta` bytes from where it stands.
bool move_by(HANDLE h, std::int64_t delta) {
    LARGE_INTEGER distance{};
    distance.QuadPart = delta;
    return sys::SetFilePointerEx(h, distance, nullptr, FILE_CURRENT) != FALSE;
}

}  // namespace

DosError read_through(HANDLE h, std::span<char> buffer, std::size_t& count) {
    count = 0;
    while (count < buffer.size()) {
        DWORD n = 0;
        if (!sys::ReadFile(h, buffer.data() + count, chunk(buffer.size() - count), &n, nullptr)) {
            DWORD code = GetLastError();
            // A pipe whose writer has closed counts as the end, not as an error.
            if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) break;
            if (count > 0) break;
            return dos_error_from_win32(code, Op::read);
        }
        if (n == 0) break;
        count += n;
    }
    return dos::kOk;
}

ReadAhead::ReadAhead(bool buffered) {
    if (buffered) buffer_ = static_cast<char*>(sys::malloc(kBufferSize));
}

ReadAhead::~ReadAhead() { sys::free(buffer_); }

// The source keeps its old offsets, but they are used only after buffer_ is found non-null, so it
// goes on unbuffered.
ReadAhead::ReadAhead(ReadAhead&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)), begin_(other.begin_), end_(other.end_), fresh_(other.fresh_) {}

ReadAhead& ReadAhead::operator=(ReadAhead&& other) noexcept {
    // A self-move would free the buffer and then keep the freed pointer.
    if (this != &other) {
        sys::free(buffer_);
        buffer_ = std::exchange(other.buffer_, nullptr);
        begin_ = other.begin_;
        end_ = other.end_;
        fresh_ = other.fresh_;
    }
    return *this;
}

DosError ReadAhead::read_more(HANDLE h, std::span<char> buffer, std::size_t& count) {
    count = 0;
    if (buffer_ == nullptr) return read_through(h, buffer, count);
    if (fresh_) {
        fresh_ = false;
        return read_through(h, buffer, count);
    }
    // With 100 bytes held and 300 asked for, 100 are copied here and 200 remain for rest.
    std::size_t taken = std::min(buffer.size(), end_ - begin_);
    std::memcpy(buffer.data(), buffer_ + begin_, taken);
    begin_ += taken;
    count = taken;
    if (taken == buffer.size()) return dos::kOk;

    // The buffer is empty; the rest of the request starts at the file's position.
    begin_ = end_ = 0;
    std::span<char> rest = buffer.subspan(taken);
    auto unbuffered = [&] {
        std::size_t n = 0;
        DosError e = read_through(h, rest, n);
        count += n;
        // An error is reported only if the whole request, held bytes included, delivered nothing.
        return count > 0 ? dos::kOk : e;
    };
    // Past this point rest is smaller than the buffer, so the refill can hold it and never asks
    // ReadFile for zero bytes.
    if (rest.size() >= kBufferSize) return unbuffered();

    std::size_t got = 0;
    bool failed = false;
    while (got < rest.size()) {
        DWORD n = 0;
        if (!sys::ReadFile(h, buffer_ + got, static_cast<DWORD>(kBufferSize - got), &n, nullptr)) {
            DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) break;
            failed = true;
            break;
        }
        if (n == 0) break;  // the end for now: not kept, the next read asks again
        got += n;
    }
    if (failed) {
        // Back to where the request stood, and the request as it is made unbuffered.
        if (got == 0 || move_by(h, -static_cast<std::int64_t>(got))) return unbuffered();
        // The position could not go back, so these bytes are delivered now or they would be
        // skipped. They fit, as the failing read began with got below rest.size().
        std::memcpy(rest.data(), buffer_, got);
        count += got;
        return dos::kOk;
    }
    // With 200 wanted and 65536 read, begin_ becomes 200 and end_ 65536; when the end comes first,
    // got may be below 200 and nothing stays held.
    std::size_t given = std::min(got, rest.size());
    std::memcpy(rest.data(), buffer_, given);
    begin_ = given;
    end_ = got;
    count += given;
    return dos::kOk;
}

DosError ReadAhead::seeking(HANDLE h) {
    if (buffer_ == nullptr) return dos::kOk;
    // The file position is ahead of the caller by the bytes held: with begin_ 200 and end_ 65536
    // it moves back 65336.
    if (begin_ < end_ && !move_by(h, -static_cast<std::int64_t>(end_ - begin_)))
        return dos_error_from_win32(GetLastError(), Op::seek);
    begin_ = end_ = 0;
    fresh_ = true;
    return dos::kOk;
}

}  // namespace veld::win32
