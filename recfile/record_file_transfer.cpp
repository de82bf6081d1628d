// The byte transfer of a record file: the buffered window, seek, write and flush, and the
// release of the handle and the buffer.
#include "recfile/record_file_private.h"

#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define VELD_WIDE_COPY 1
#include <immintrin.h>
#endif

namespace veld {

using namespace recfile;

// 32-byte registers (AVX2) where the processor has them. Not on Windows, whose compilers may
// keep such registers on a stack aligned to 16 bytes only.
#ifdef VELD_WIDE_COPY
bool RecordFiles::wide_copy_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

namespace {
[[gnu::target("avx2"), gnu::always_inline]] inline void move32(char* to, const char* from) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
}
}  // namespace

[[gnu::target("avx2")]] void RecordFiles::copy_wide(char* to, const char* from, std::size_t n) {
    // Pieces of 128 bytes, then of 32 while 32 are left, then the last 32 bytes, which may
    // overlap the piece before them.
    std::size_t at = 0;
    for (; at + 128 <= n; at += 128) {
        move32(to + at, from + at);
        move32(to + at + 32, from + at + 32);
        move32(to + at + 64, from + at + 64);
        move32(to + at + 96, from + at + 96);
    }
    for (; at + 32 <= n; at += 32) move32(to + at, from + at);
    if (at < n) move32(to + n - 32, from + n - 32);
}
#else
bool RecordFiles::wide_copy_available() { return false; }

void RecordFiles::copy_wide(char* to, const char* from, std::size_t n) { std::memcpy(to, from, n); }
#endif

// Moves bytes between a record file's handle and its one buffer, which holds either a read window
// or collected writes; buffer_dirty tells which. f.position is where the next byte belongs and
// os_position is where the handle stands, so the handle is moved only when it is not already at
// the offset wanted. A failed call sets os_position to -1, which equals no valid offset, so the
// next access seeks afresh. put gathers bytes and flush writes them out; collected bytes must be
// flushed before a read, since fill_window reuses the same memory.
RecordFiles::Status RecordFiles::failed_call(RecordFile& file) {
    file.open_.os_position = -1;
    return status_of_failure(os_.return_code);
}

RecordFiles::Status RecordFiles::read_start(RecordFile& file, std::span<char> bytes, std::size_t& count) {
    RecordFile::Open& f = file.open_;
    count = 0;
    // Without a buffer f.position stays as it was; with one it moves to 0, because fill_window
    // loads from there.
    if (f.buffer == nullptr) return read_at(file, 0, bytes, count);
    f.position = 0;
    Status status = fill_window(file);
    if (!ok(status)) return status;
    count = std::min<std::size_t>(bytes.size(), f.buffer_fill);
    std::memcpy(bytes.data(), f.buffer, count);
    return kOk;
}

RecordFiles::Status RecordFiles::seek_to(RecordFile& file, std::int64_t offset) {
    if (file.open_.os_position == offset) return kOk;
    std::int64_t position = 0;
    if (!os_.seek_file(file.open_.handle, offset, SeekFrom::start, position)) return failed_call(file);
    file.open_.os_position = position;
    return kOk;
}

// The handle at the end of the file, the read window dropped.
RecordFiles::Status RecordFiles::seek_end(RecordFile& file, std::int64_t& size) {
    drop_window(file);
    if (!os_.seek_file(file.open_.handle, 0, SeekFrom::end, size)) return failed_call(file);
    file.open_.os_position = size;
    return kOk;
}

RecordFiles::Status RecordFiles::fill_window(RecordFile& file) {
    RecordFile::Open& f = file.open_;
    // Emptied before the read, so a failed read leaves no old bytes that would pass for data at
    // the new offset.
    f.buffer_fill = 0;
    f.buffer_offset = f.position;
    std::size_t count = 0;
    Status status = read_at(file, f.position, std::span<char>(f.buffer, f.buffer_size), count);
    if (!ok(status)) return status;
    f.buffer_fill = static_cast<std::uint32_t>(count);
    return kOk;
}

void RecordFiles::drop_window(RecordFile& file) {
    // Collected writes stay, since the file does not hold them yet.
    if (!file.open_.buffer_dirty) file.open_.buffer_fill = 0;
}

RecordFiles::Status RecordFiles::put(RecordFile& file, const char* bytes, std::size_t count) {
    RecordFile::Open& f = file.open_;
    // Bytes that go into the buffer being collected, ahead of its end (a line, a line end).
    if (f.buffer_dirty && count < f.buffer_size - f.buffer_fill) {
        if (count == 1) f.buffer[f.buffer_fill] = *bytes;
        else std::memcpy(f.buffer + f.buffer_fill, bytes, count);
        f.buffer_fill += static_cast<std::uint32_t>(count);
        f.position += static_cast<std::int64_t>(count);
        return kOk;
    }
    if (f.buffer == nullptr) {
        std::size_t stored = 0;
        Status status = write_at(file, f.position, bytes, count, stored);
        f.position += static_cast<std::int64_t>(stored);
        return status;
    }
    while (count > 0) {
        if (!f.buffer_dirty) {  // a read window, or nothing: start collecting here
            f.buffer_fill = 0;
            f.buffer_offset = f.position;
            f.buffer_dirty = true;
        }
        std::size_t n = std::min<std::size_t>(count, f.buffer_size - f.buffer_fill);
        std::memcpy(f.buffer + f.buffer_fill, bytes, n);
        f.buffer_fill += static_cast<std::uint32_t>(n);
        f.position += static_cast<std::int64_t>(n);
        bytes += n;
        count -= n;
        if (f.buffer_fill == f.buffer_size) {
            Status status = flush(file);
            if (!ok(status)) return status;
        }
    }
    return kOk;
}

RecordFiles::Status RecordFiles::write_at(RecordFile& file, std::int64_t offset, const char* bytes,
                                          std::size_t count, std::size_t& stored) {
    stored = 0;
    if (count == 0) return kOk;
    Status status = seek_to(file, offset);
    if (!ok(status)) return status;
    if (!os_.write_file(file.open_.handle, std::span<const char>(bytes, count), stored)) {
        stored = 0;
        return failed_call(file);
    }
    file.open_.os_position = offset + static_cast<std::int64_t>(stored);
    // A short write is a successful call without an error number, so it is reported as disk_full
    // instead.
    return stored < count ? status_of_failure(dos::kOk, Fault::disk_full) : kOk;
}

RecordFiles::Status RecordFiles::flush(RecordFile& file) {
    RecordFile::Open& f = file.open_;
    if (!f.buffer_dirty) return kOk;
    std::size_t stored = 0;
    Status status = write_at(file, f.buffer_offset, f.buffer, f.buffer_fill, stored);
    // After a failure the next bytes go where the stored ones end.
    if (!ok(status)) f.position = f.buffer_offset + static_cast<std::int64_t>(stored);
    // Cleared after a failure too, so a later flush does not write these bytes again.
    f.buffer_dirty = false;
    f.buffer_fill = 0;
    return status;
}

// Frees without flushing: collected bytes are lost unless flush ran before.
void RecordFiles::release(RecordFile& file) {
    RecordFile::Open& f = file.open_;
    if (f.has_handle) {
        f.has_handle = false;
        os_.close_file(f.handle);
    }
    if (f.buffer != nullptr) {
        os_.release(f.buffer);
        f.buffer = nullptr;
    }
    f.buffer_size = 0;
    f.buffer_fill = 0;
    f.buffer_dirty = false;
}

}  // namespace veld
