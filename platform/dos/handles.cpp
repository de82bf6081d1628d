// The handles of the DOS file services, the read-ahead buffers of the files opened for reading
// only, and the unbuffered read.
#include "platform/dos/handles.h"

#include <algorithm>
#include <new>
#include <utility>

namespace veld::dos {

DosError read_through(native::File file, std::span<char> buffer, std::size_t& count) {
    native::Error err = native::read_at_least(file, buffer, buffer.size(), count);
    // What was read is delivered; the failure comes back on the next read.
    if (err != 0 && count == 0) return native::dos_error(err, Op::read);
    return dos::kOk;
}

ReadAhead::ReadAhead(bool buffered) {
    if (buffered) buffer_ = static_cast<char*>(native::sys::malloc(kBufferSize));
}

ReadAhead::~ReadAhead() { native::sys::free(buffer_); }

ReadAhead::ReadAhead(ReadAhead&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)), begin_(other.begin_), end_(other.end_), fresh_(other.fresh_) {}

ReadAhead& ReadAhead::operator=(ReadAhead&& other) noexcept {
    if (this != &other) {
        native::sys::free(buffer_);
        buffer_ = std::exchange(other.buffer_, nullptr);
        begin_ = other.begin_;
        end_ = other.end_;
        fresh_ = other.fresh_;
    }
    return *this;
}

native::Error ReadAhead::drop(native::File file) {
    if (begin_ < end_)
        if (native::Error err = native::move_by(file, -static_cast<std::int64_t>(end_ - begin_))) return err;
    begin_ = end_ = 0;
    fresh_ = true;
    return 0;
}

DosError ReadAhead::read_more(native::File file, std::span<char> buffer, std::size_t& count) {
    count = 0;
    if (buffer_ == nullptr) return read_through(file, buffer, count);
    if (fresh_) {
        fresh_ = false;
        return read_through(file, buffer, count);
    }

    std::size_t taken = std::min(buffer.size(), end_ - begin_);
    std::memcpy(buffer.data(), buffer_ + begin_, taken);
    begin_ += taken;
    count = taken;
    if (taken == buffer.size()) return dos::kOk;

    // The buffer is empty; the rest of the request starts at the host's position.
    begin_ = end_ = 0;
    std::span<char> rest = buffer.subspan(taken);
    auto unbuffered = [&] {
        std::size_t n = 0;
        DosError e = read_through(file, rest, n);
        count += n;
        return count > 0 ? dos::kOk : e;
    };
    if (rest.size() >= kBufferSize) return unbuffered();

    // An end met here is the end for now: not kept, the next read asks again.
    std::size_t got = 0;
    if (native::read_at_least(file, {buffer_, kBufferSize}, rest.size(), got) != 0) {
        // Back to where the request stood, and the request as it is made unbuffered.
        if (got == 0 || native::move_by(file, -static_cast<std::int64_t>(got)) == 0) return unbuffered();
        // got < rest.size(): what an unbuffered read stopping at the error delivers.
        std::memcpy(rest.data(), buffer_, got);
        count += got;
        return dos::kOk;
    }
    std::size_t given = std::min(got, rest.size());
    std::memcpy(rest.data(), buffer_, given);
    begin_ = given;
    end_ = got;
    count += given;
    return dos::kOk;
}

DosError ReadAhead::read_more_in_place(native::File file, std::span<char> buffer, std::span<const char>& bytes) {
    std::size_t count = 0;
    DosError error = read_more(file, buffer, count);
    bytes = std::span<const char>(buffer.data(), error == dos::kOk ? count : 0);
    return error;
}

DosError ReadAhead::seeking(native::File file) {
    if (buffer_ == nullptr) return dos::kOk;
    if (native::Error err = drop(file)) return native::dos_error(err, Op::seek);
    return dos::kOk;
}

Handles::~Handles() {
    for (Open& open : opens_) native::close(open.file);
}

DosError Handles::keep(native::File file, bool writable, std::optional<native::FileId> identity,
                       FileHandle& handle) {
    FileHandle id = 0;
    if (std::optional<FileHandle> own = native::handle_of(file)) {
        id = *own;
    } else {
        id = kFirstHandle;
        while (find(id) != nullptr) ++id;
    }
    try {
        opens_.push_back(Open{id, file, writable, identity, ReadAhead(!writable)});
    } catch (const std::bad_alloc&) {
        native::close(file);
        return dos::kNotEnoughMemory;
    }
    handle = id;
    return dos::kOk;
}

std::optional<native::File> Handles::remove(FileHandle id) {
    auto it = std::find_if(opens_.begin(), opens_.end(), [id](const Open& o) { return o.id == id; });
    if (it == opens_.end()) return std::nullopt;
    native::File file = it->file;
    opens_.erase(it);
    return file;
}

void Handles::changed(const native::FileId& identity) {
    for (Open& open : opens_)
        if (open.ahead.buffered() && open.identity == identity) open.ahead.drop(open.file);
}

}  // namespace veld::dos
