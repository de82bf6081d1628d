// The handles of the DOS file services and the read-ahead of the files opened for reading
// only, over the host's reads and seeks; private to platform/.
//
// The rules the read-ahead keeps (every read gives exactly what the unbuffered read gives; what
// is buffered; when the host is asked unchanged; how a failed refill and a change of the file
// are handled) are those of base/platform.h, "Read-ahead".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "base/dos_error.h"
#include "base/platform.h"
#include "platform/native.h"

namespace veld::dos {

// The unbuffered read: the host's reads until `buffer` is full or the end is reached; what was
// read is delivered, and a failure comes back on the next read.
DosError read_through(native::File file, std::span<char> buffer, std::size_t& count);

// The read-ahead buffer of one open file; without a buffer every read goes through unchanged.
class ReadAhead {
public:
    // The size of cat's reads: a listing of a 1 GiB save file measured 7 % slower with 64 KiB,
    // and only 2 % faster with 256 KiB, which outgrows the second-level cache of many processors.
    static constexpr std::size_t kBufferSize = 128 * 1024;

    ReadAhead() = default;
    // A buffer of kBufferSize bytes when `buffered`, or none when it cannot be had (the file is
    // then read unbuffered).
    explicit ReadAhead(bool buffered);
    ~ReadAhead();
    ReadAhead(ReadAhead&& other) noexcept;
    ReadAhead& operator=(ReadAhead&& other) noexcept;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    bool buffered() const { return buffer_ != nullptr; }

    // A request the buffer holds whole is served here, inline in the platform's read.
    DosError read(native::File file, std::span<char> buffer, std::size_t& count) {
        if (!buffer.empty() && end_ - begin_ >= buffer.size()) {
            std::memcpy(buffer.data(), buffer_ + begin_, buffer.size());
            begin_ += buffer.size();
            count = buffer.size();
            return dos::kOk;
        }
        return read_more(file, buffer, count);
    }
    // The same read; a request the buffer holds whole is handed over where it is, in the buffer,
    // which keeps it as it is until the next read of the file or its close.
    DosError read_in_place(native::File file, std::span<char> buffer, std::span<const char>& bytes) {
        if (!buffer.empty() && end_ - begin_ >= buffer.size()) {
            bytes = std::span<const char>(buffer_ + begin_, buffer.size());
            begin_ += buffer.size();
            return dos::kOk;
        }
        return read_more_in_place(file, buffer, bytes);
    }
    // Before a seek: the host's position back where the caller stands, the buffer dropped. An
    // error (that seek failed) leaves the buffer as it was.
    DosError seeking(native::File file);
    // Puts the host's position back behind the bytes delivered and empties the buffer, so that
    // the next read goes to the host unchanged; the host's error (the buffer kept) when that
    // seek fails.
    native::Error drop(native::File file);

private:
    // The read of a request the buffer does not hold whole.
    DosError read_more(native::File file, std::span<char> buffer, std::size_t& count);
    // The same for a read in place: the bytes are in `buffer`.
    DosError read_more_in_place(native::File file, std::span<char> buffer, std::span<const char>& bytes);

    char* buffer_ = nullptr;  // kBufferSize bytes; nullptr: unbuffered
    std::size_t begin_ = 0;   // the bytes not yet delivered: buffer_[begin_, end_)
    std::size_t end_ = 0;
    bool fresh_ = true;  // the next read goes to the host unchanged
};

// The files opened here and not yet closed: the one record of them, closed with the platform.
class Handles {
public:
    struct Open {
        FileHandle id;
        native::File file;
        bool writable;
        std::optional<native::FileId> identity;  // what file it is, where the host tells
        ReadAhead ahead;                         // a buffer for a file opened for reading only
    };

    // The first handle number given out where the host has no numbers of its own: after the
    // five DOS standard handles.
    static constexpr FileHandle kFirstHandle = 5;

    Handles() = default;
    ~Handles();
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;

    // Records a freshly opened file under a handle (read ahead when it is not writable); closes
    // it and gives 8 when the record cannot be had.
    DosError keep(native::File file, bool writable, std::optional<native::FileId> identity, FileHandle& handle);
    Open* find(FileHandle id) {
        for (Open& open : opens_)
            if (open.id == id) return &open;
        return nullptr;
    }
    // The platform's read of a handle; 6 for a number that is not one.
    DosError read(FileHandle id, std::span<char> buffer, std::size_t& count) {
        Open* open = find(id);
        if (open == nullptr) return dos::kInvalidHandle;
        return open->ahead.read(open->file, buffer, count);
    }
    DosError read_in_place(FileHandle id, std::span<char> buffer, std::span<const char>& bytes) {
        Open* open = find(id);
        if (open == nullptr) {
            bytes = {};
            return dos::kInvalidHandle;
        }
        return open->ahead.read_in_place(open->file, buffer, bytes);
    }
    // Forgets the handle and frees its buffer; the file, for the caller to close. Nothing: not
    // a handle.
    std::optional<native::File> remove(FileHandle id);
    // The file is written, emptied or renamed through this process: drops the buffers of every
    // handle on it.
    void changed(const native::FileId& identity);

private:
    std::vector<Open> opens_;
};

}  // namespace veld::dos
