// What the parts of the record-file layer share: statuses, the classification of platform
// failures, the parsed path field, and the inline steps of the read path.
//
// The layer is one class (RecordFiles) in five files: record_file.cpp the requests, the
// state table and the open; record_file_path.cpp the path and suffix grammar;
// record_file_binary.cpp format B; record_file_text.cpp formats N and T;
// record_file_transfer.cpp the byte transfer (buffered window, seek, flush). Nothing outside
// recfile/ includes this header.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "recfile/record_file.h"

namespace veld::recfile {

using Status = Text<2>;

inline constexpr Status kOk{"00"};
inline constexpr Status kEndOfFile{"10"};
inline constexpr Status kNotFound{"92"};
inline constexpr Status kBadFormat{"94"};
inline constexpr Status kWrongState{"95"};
inline constexpr Status kProtected{"9I"};

inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';
inline constexpr char kFf = '\f';
inline constexpr char kTab = '\t';
inline constexpr char kEof = '\x1A';

inline constexpr std::uint32_t kKilobyte = 1024;

inline bool ok(const Status& status) { return status[0] == '0'; }

// What went wrong with a platform call.
enum class Fault : std::uint8_t {
    call,       // the call failed with an error number
    disk_full,  // a write stored fewer bytes than it was given
    no_buffer,  // the memory for the file's buffer cannot be had
};

// Every failure of the platform becomes a file status here, and only here (record_file.cpp).
Status status_of_failure(DosError error, Fault fault = Fault::call);

// An error the platform gives for a file or path that does not exist.
inline bool is_not_found(DosError error) { return status_of_failure(error) == kNotFound; }

// The protected-file signature in the first bytes of a file: an upper-case "A" to "Z", then 1Ah.
inline bool is_protected(std::span<const char> first_bytes) {
    return first_bytes.size() >= 2 && first_bytes[0] >= 'A' && first_bytes[0] <= 'Z' && first_bytes[1] == kEof;
}

// What the path field says: the name for the platform and the suffix.
struct ParsedPath {
    std::array<char, 80> host{};
    std::size_t host_length = 0;
    char letter = 0;                  // upper case; 0 when none is given
    std::uint32_t record_length = 0;  // 0 when none is given
    std::uint32_t buffer_bytes = 0;   // 0 when none is given

    std::string_view host_path() const { return {host.data(), host_length}; }
};

// The path field by the grammar of record_file.h; false when it does not fit it ("94").
bool parse_path(const Text<80>& field, ParsedPath& out);

}  // namespace veld::recfile

namespace veld {

// The record length the file was declared with, never beyond its buffer.
inline std::size_t declared_length(const RecordFile& file) {
    return std::min<std::size_t>(file.record_length, file.record_buffer.size());
}

// Reads at `offset`, seeking only when the handle stands elsewhere.
inline RecordFiles::Status RecordFiles::read_at(RecordFile& file, std::int64_t offset, std::span<char> bytes,
                                                std::size_t& count) {
    RecordFile::Open& f = file.open_;
    if (f.os_position != offset) {
        Status status = seek_to(file, offset);
        if (!recfile::ok(status)) return status;
    }
    if (!os_.read_file(f.handle, bytes, count)) return failed_call(file);
    f.os_position = offset + static_cast<std::int64_t>(count);
    return recfile::kOk;
}

// The read window from the file position on, refilled when the position is
// outside it; empty at the physical end.
inline RecordFiles::Status RecordFiles::window_at_position(RecordFile& file, std::span<const char>& window) {
    RecordFile::Open& f = file.open_;
    std::int64_t in_window = f.position - f.buffer_offset;
    if (in_window < 0 || in_window >= f.buffer_fill) {
        Status status = fill_window(file);
        if (!recfile::ok(status)) return status;
        in_window = 0;
    }
    window = {f.buffer + in_window, f.buffer_fill - static_cast<std::size_t>(in_window)};
    return recfile::kOk;
}

// Reads at `offset` as read_at does, the bytes handed over where the platform has them.
inline RecordFiles::Status RecordFiles::read_in_place_at(RecordFile& file, std::int64_t offset,
                                                         std::span<char> bytes, std::span<const char>& read) {
    RecordFile::Open& f = file.open_;
    if (f.os_position != offset) {
        Status status = seek_to(file, offset);
        if (!recfile::ok(status)) return status;
    }
    if (!os_.read_file_in_place(f.handle, bytes, read)) return failed_call(file);
    f.os_position = offset + static_cast<std::int64_t>(read.size());
    return recfile::kOk;
}

// The record of format B a read at `start` gave: the end of the file when it gave no byte,
// else the record, padded with blanks in the record buffer when it is short.
inline RecordFiles::Status RecordFiles::binary_record(RecordFile& file, std::int64_t start,
                                                      std::span<const char> got, std::span<const char>& record) {
    if (got.empty()) return recfile::kEndOfFile;
    file.open_.last_record_start = start;
    char* own = file.record_buffer.data();
    std::size_t declared = declared_length(file);
    if (got.size() < declared) {
        // A short last record (or a format record length below the declared one).
        if (got.data() != own) std::memmove(own, got.data(), got.size());
        std::fill(own + got.size(), own + declared, ' ');
        got = std::span<const char>(own, declared);
    }
    record = got;
    return recfile::kOk;
}

// One record of format B: one platform read of the format record length when unbuffered,
// the record handed over where the platform's read-ahead holds it; else from the read window,
// where a record that lies in it whole is left.
inline RecordFiles::Status RecordFiles::read_binary(RecordFile& file, std::span<const char>& record) {
    using recfile::ok;
    RecordFile::Open& f = file.open_;
    char* own = file.record_buffer.data();
    std::size_t wanted = f.format_length;
    std::int64_t start = f.position;
    std::span<const char> got;
    if (f.buffer == nullptr) {
        Status status = read_in_place_at(file, start, std::span<char>(own, wanted), got);
        if (!ok(status)) return status;
        f.position = f.os_position;
        return binary_record(file, start, got, record);
    }
    std::span<const char> window;
    Status status = window_at_position(file, window);
    if (!ok(status)) return status;
    if (window.size() >= wanted) {
        f.position += static_cast<std::int64_t>(wanted);
        return binary_record(file, start, window.first(wanted), record);
    }
    std::size_t n = 0;
    while (!window.empty()) {
        std::size_t piece = std::min(wanted - n, window.size());
        std::memcpy(own + n, window.data(), piece);
        n += piece;
        f.position += static_cast<std::int64_t>(piece);
        if (n == wanted) break;
        status = window_at_position(file, window);
        if (!ok(status)) {
            f.position = start;
            return status;
        }
    }
    return binary_record(file, start, std::span<const char>(own, n), record);
}

// The state, then the format's read.
inline RecordFiles::Status RecordFiles::read_record(RecordFile& file, std::span<const char>& record) {
    file.last_read_ = false;
    if (file.state_ != RecordFile::State::open)
        return file.state_ == RecordFile::State::optional_absent ? recfile::kEndOfFile : recfile::kWrongState;
    if (file.open_.mode == OpenMode::output || file.open_.mode == OpenMode::extend) return recfile::kWrongState;
    if (file.open_.format == 'B') return read_binary(file, record);
    Status status = read_line(file);
    record = std::span<const char>(file.record_buffer.data(), declared_length(file));
    return status;
}

}  // namespace veld
