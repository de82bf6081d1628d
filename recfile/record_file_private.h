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

// One record of format B: one platform read of the format record length when unbuffered
// (the inner loop of a listing run), else from the read window.
inline RecordFiles::Status RecordFiles::read_binary(RecordFile& file) {
    using recfile::ok;
    RecordFile::Open& f = file.open_;
    char* record = file.record_buffer.data();
    std::size_t wanted = f.format_length;
    std::size_t got = 0;
    std::int64_t start = f.position;
    if (f.buffer == nullptr) {
        Status status = read_at(file, start, std::span<char>(record, wanted), got);
        if (!ok(status)) return status;
        f.position = f.os_position;
    } else {
        while (got < wanted) {
            std::span<const char> window;
            Status status = window_at_position(file, window);
            if (!ok(status)) {
                f.position = start;
                return status;
            }
            if (window.empty()) break;
            std::size_t n = std::min(wanted - got, window.size());
            std::memcpy(record + got, window.data(), n);
            got += n;
            f.position += static_cast<std::int64_t>(n);
        }
    }
    if (got == 0) return recfile::kEndOfFile;
    f.last_record_start = start;
    if (got < declared_length(file)) std::fill(record + got, record + declared_length(file), ' ');
    return recfile::kOk;
}

}  // namespace veld
