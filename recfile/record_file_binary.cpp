// Format B: records of the format record length one after another, no header.
#include "recfile/record_file_private.h"

namespace veld {

using namespace recfile;

// Reading is read_binary in record_file_private.h.

// A file in format B must not carry the protected-file signature.
RecordFiles::Status RecordFiles::check_binary_start(RecordFile& file) {
    std::array<char, 2> signature{};
    std::size_t count = 0;
    Status status = read_start(file, signature, count);
    if (!ok(status)) return status;
    return is_protected(std::span<const char>(signature.data(), count)) ? kProtected : kOk;
}

// Writes over the record last read.
RecordFiles::Status RecordFiles::rewrite_record(RecordFile& file, std::uint16_t length) {
    RecordFile::Open& f = file.open_;
    const char* record = file.record_buffer.data();
    std::int64_t start = f.last_record_start;
    std::size_t stored = 0;
    Status status = write_at(file, start, record, length, stored);
    // A read window keeps showing the file as it now is.
    if (f.buffer != nullptr && f.buffer_fill > 0) {
        if (!ok(status)) {
            drop_window(file);
        } else {
            std::int64_t lo = std::max(start, f.buffer_offset);
            std::int64_t hi = std::min<std::int64_t>(start + length, f.buffer_offset + f.buffer_fill);
            if (lo < hi)
                std::memcpy(f.buffer + (lo - f.buffer_offset), record + (lo - start), static_cast<std::size_t>(hi - lo));
        }
    }
    // The next read starts behind the record as it now stands, the format
    // record length long (a short last record rewritten at full length is
    // not read again as a new one; bytes written beyond the format record
    // length belong to the records after it and are read as such).
    std::size_t now = std::min<std::size_t>(stored, f.format_length);
    f.position = std::max<std::int64_t>(f.position, start + static_cast<std::int64_t>(now));
    return status;
}

// The record at the end of the file (append_record flushes it and restores the reader).
RecordFiles::Status RecordFiles::append_binary(RecordFile& file, std::uint16_t length) {
    std::int64_t size = 0;
    Status status = seek_end(file, size);
    if (!ok(status)) return status;
    file.open_.position = size;
    return put(file, file.record_buffer.data(), length);
}

}  // namespace veld
