// The record-file layer: the requests, the state table, the open, and the classification of
// platform failures into file statuses.
#include "recfile/record_file.h"

#include <string>

#include "recfile/record_file_private.h"

namespace veld {

using namespace recfile;

// "96" is the buffer alone: an open, write or close that fails for want of memory is one more
// failure of the operating system ("97").
Status recfile::status_of_failure(DosError error, Fault fault) {
    if (fault == Fault::disk_full) return Status{"34"};
    if (fault == Fault::no_buffer) return Status{"96"};
    switch (error) {
        case dos::kFileNotFound:
        case dos::kPathNotFound: return kNotFound;
        case dos::kTooManyOpenFiles:
        case dos::kAccessDenied: return Status{"91"};
        default: return Status{"97"};  // sharing and lock violations, not ready, write protect...
    }
}

namespace {

void finish(RecordFile& file, const Status& status) {
    file.file_status = status;
    file.exception = status[0] != '0';
}

}  // namespace

// ---------------------------------------------------------------------------
// Declarations

RecordFile::RecordFile(RecordFiles& layer, std::span<char> buffer, bool is_optional)
    : record_buffer(buffer),
      record_length(static_cast<std::uint16_t>(std::min<std::size_t>(buffer.size(), 65535))),
      optional(is_optional),
      layer_(layer) {
    layer_.declare(*this);
}

RecordFile::~RecordFile() {
    if (state_ == State::open) layer_.close(*this);
    layer_.forget(*this);
}

RecordFiles::RecordFiles(Platform& os) : os_(os) {}

RecordFiles::~RecordFiles() { close_all(); }

void RecordFiles::declare(RecordFile& file) {
    file.next_ = files_;
    files_ = &file;
}

void RecordFiles::forget(RecordFile& file) {
    for (RecordFile** link = &files_; *link != nullptr; link = &(*link)->next_) {
        if (*link == &file) {
            *link = file.next_;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Requests

void RecordFiles::open(RecordFile& file, OpenMode mode) {
    file.last_read_ = false;
    finish(file, open_file(file, mode));
}

void RecordFiles::read_next(RecordFile& file) {
    std::span<const char> record;
    Status status = read_record(file, record);
    if (status == kOk) {
        if (record.data() != file.record_buffer.data()) copy_record(file.record_buffer.data(), record.data(), record.size());
        file.last_read_ = true;
    }
    finish(file, status);
}

void RecordFiles::read_next_other(RecordFile& file, char* into) {
    std::span<const char> record;
    Status status = read_record(file, record);
    if (status == kOk) {
        copy_record(into, record.data(), record.size());
        file.last_read_ = true;
    }
    finish(file, status);
}

void RecordFiles::took_in_place(RecordFile& file, char* into, bool read, std::span<const char> got) {
    RecordFile::Open& f = file.open_;
    std::int64_t start = f.position;
    std::span<const char> record;
    Status status = kOk;
    if (!read) {
        status = failed_call(file);
    } else {
        f.os_position = start + static_cast<std::int64_t>(got.size());
        f.position = f.os_position;
        status = binary_record(file, start, got, record);
    }
    if (status == kOk) {
        copy_record(into, record.data(), record.size());
        file.last_read_ = true;
    }
    finish(file, status);
}

void RecordFiles::write(RecordFile& file, std::uint16_t length) {
    if (length > declared_length(file)) fatal(file, "write", length);
    file.last_read_ = false;
    if (file.state_ != RecordFile::State::open || file.open_.mode == OpenMode::input) {
        finish(file, kWrongState);
        return;
    }
    finish(file, file.open_.mode == OpenMode::input_output ? append_record(file, length)
                                                           : write_record(file, length));
}

void RecordFiles::rewrite(RecordFile& file, std::uint16_t length) {
    if (length != declared_length(file)) fatal(file, "rewrite", length);
    bool after_read = file.last_read_;
    file.last_read_ = false;
    if (file.state_ != RecordFile::State::open || file.open_.mode != OpenMode::input_output || !after_read) {
        finish(file, kWrongState);
        return;
    }
    finish(file, file.open_.format == 'B' ? rewrite_record(file, length) : kBadFormat);
}

void RecordFiles::close(RecordFile& file) {
    file.last_read_ = false;
    switch (file.state_) {
        case RecordFile::State::optional_absent:
            file.state_ = RecordFile::State::closed;
            finish(file, kOk);
            return;
        case RecordFile::State::closed:
            finish(file, kWrongState);
            return;
        case RecordFile::State::open:
            finish(file, close_file(file));
            return;
    }
}

void RecordFiles::close_all() {
    for (RecordFile* f = files_; f != nullptr; f = f->next_)
        if (f->state_ != RecordFile::State::closed) close(*f);
}

void RecordFiles::fatal(const RecordFile& file, std::string_view what, std::size_t length) {
    std::string message = "veld: fatal error: ";
    message.append(what);
    message.append(" of ");
    message.append(std::to_string(length));
    message.append(" bytes on record file ");
    message.append(file.path_field.trimmed());
    message.append(" of record length ");
    message.append(std::to_string(declared_length(file)));
    message.append("\n");
    os_.write_stderr(message);
    os_.end_process(99);
}

// ---------------------------------------------------------------------------
// Open

RecordFiles::Status RecordFiles::open_file(RecordFile& file, OpenMode mode) {
    if (file.state_ == RecordFile::State::open) return kWrongState;
    file.state_ = RecordFile::State::closed;
    ParsedPath path;
    if (!parse_path(file.path_field, path)) return kBadFormat;
    Status status = settle_format(file, mode, path.letter, path.record_length);
    if (!ok(status)) return status;
    status = take_buffer(file, path.buffer_bytes);
    if (ok(status))
        status = mode == OpenMode::output ? open_for_output(file, path.host_path())
                                          : open_existing(file, mode, path.host_path(), path.letter != 0);
    bool absent = file.state_ == RecordFile::State::optional_absent;
    // The other modes compare the record lengths once the file is open, so
    // that a missing, optional-absent or protected file is told as such.
    if (ok(status) && !absent && file.open_.format_length > declared_length(file)) status = kBadFormat;
    if (!ok(status) || absent) {
        release(file);
        return status;
    }
    file.open_.reads_in_place = file.open_.format == 'B' && file.open_.buffer == nullptr &&
                                (mode == OpenMode::input || mode == OpenMode::input_output);
    file.state_ = RecordFile::State::open;
    return kOk;
}

// Refuses what can be refused without the file, before it is touched, so that
// an open for output never empties a file in vain; then starts the open afresh
// with the format and the format record length.
RecordFiles::Status RecordFiles::settle_format(RecordFile& file, OpenMode mode, char letter,
                                               std::uint32_t record_length) {
    if (letter != 0 && letter != 'B' && letter != 'N' && letter != 'T') return kBadFormat;
    std::size_t declared = declared_length(file);
    std::size_t format_length = record_length != 0 ? record_length : declared;
    if (format_length > declared && mode == OpenMode::output) return kBadFormat;
    file.open_ = {.mode = mode,
                  .format = letter != 0 ? letter : 'T',
                  .format_length = static_cast<std::uint16_t>(format_length)};
    return kOk;
}

// Text files get 1 KB unless the suffix gives a size; format B none unless it does.
RecordFiles::Status RecordFiles::take_buffer(RecordFile& file, std::uint32_t suffix_bytes) {
    std::uint32_t bytes = suffix_bytes != 0 ? suffix_bytes : file.open_.format == 'B' ? 0 : kKilobyte;
    if (bytes == 0) return kOk;
    file.open_.buffer = static_cast<char*>(os_.allocate(bytes));
    if (file.open_.buffer == nullptr) return status_of_failure(os_.return_code, Fault::no_buffer);
    file.open_.buffer_size = bytes;
    return kOk;
}

RecordFiles::Status RecordFiles::open_for_output(RecordFile& file, std::string_view path) {
    FileHandle probe = 0;
    if (os_.open_file(path, FileAccess::read, probe)) {
        // An existing file is replaced only when it is known not to be protected.
        std::array<char, 2> signature{};
        std::size_t count = 0;
        bool read = os_.read_file(probe, signature, count);
        DosError error = os_.return_code;
        os_.close_file(probe);
        if (!read) return status_of_failure(error);
        if (is_protected(std::span<const char>(signature.data(), count))) return kProtected;
    } else if (!is_not_found(os_.return_code)) {
        return status_of_failure(os_.return_code);
    }
    if (!os_.create_file(path, file.open_.handle)) return status_of_failure(os_.return_code);
    file.open_.has_handle = true;
    file.open_.os_position = 0;
    return kOk;
}

// Opens the file, checks how it starts for its format, and stands where the
// first request of the mode goes.
RecordFiles::Status RecordFiles::open_existing(RecordFile& file, OpenMode mode, std::string_view path,
                                               bool letter_given) {
    Status status = open_handle(file, mode, path);
    if (!ok(status) || file.state_ == RecordFile::State::optional_absent) return status;
    status = file.open_.format == 'B' ? check_binary_start(file) : check_text_header(file, mode, letter_given);
    if (!ok(status)) return status;
    return stand_at_start(file, mode);
}

// The handle for the mode; an optional file that does not exist is optional-absent for input.
RecordFiles::Status RecordFiles::open_handle(RecordFile& file, OpenMode mode, std::string_view path) {
    FileAccess access = mode == OpenMode::input ? FileAccess::read : FileAccess::read_write;
    if (!os_.open_file(path, access, file.open_.handle)) {
        DosError error = os_.return_code;
        if (mode == OpenMode::input && file.optional && is_not_found(error)) {
            file.state_ = RecordFile::State::optional_absent;
            return kOk;
        }
        return status_of_failure(error);
    }
    file.open_.has_handle = true;
    file.open_.os_position = 0;
    return kOk;
}

// Extend stands at the end; the other modes at the first record.
RecordFiles::Status RecordFiles::stand_at_start(RecordFile& file, OpenMode mode) {
    RecordFile::Open& f = file.open_;
    f.position = f.records_start;
    if (mode == OpenMode::extend) {
        if (f.format != 'B') return examine_end(file);
        std::int64_t size = 0;
        Status status = seek_end(file, size);
        if (ok(status)) f.position = size;
        return status;
    }
    // Unbuffered files stand at the first record, so that no read seeks.
    if (f.buffer == nullptr) return seek_to(file, f.position);
    return kOk;
}

// ---------------------------------------------------------------------------
// Write and close

RecordFiles::Status RecordFiles::write_record(RecordFile& file, std::uint16_t length) {
    const char* record = file.record_buffer.data();
    if (file.open_.format == 'B') return put(file, record, length);
    return write_line(file, record, std::min<std::size_t>(length, file.open_.format_length));
}

// The bytes of an open for extend, this write and a close, at the end, on the
// disk when the write returns; reading goes on where it was.
RecordFiles::Status RecordFiles::append_record(RecordFile& file, std::uint16_t length) {
    std::int64_t read_position = file.open_.position;
    bool reader_behind_cr = false;
    Status status = file.open_.format == 'B' ? append_binary(file, length)
                                             : append_line(file, length, read_position, reader_behind_cr);
    Status flushed = flush(file);
    if (ok(status)) status = flushed;
    if (ok(status) && reader_behind_cr) ++read_position;
    drop_window(file);
    file.open_.position = read_position;
    return status;
}

RecordFiles::Status RecordFiles::close_file(RecordFile& file) {
    Status status = kOk;
    if (file.open_.mode == OpenMode::output || file.open_.mode == OpenMode::extend) {
        if (file.open_.format != 'B') status = end_text(file);
    }
    Status flushed = flush(file);
    if (ok(status)) status = flushed;
    file.open_.has_handle = false;
    if (!os_.close_file(file.open_.handle) && ok(status)) status = status_of_failure(os_.return_code);
    release(file);
    file.state_ = RecordFile::State::closed;
    return status;
}

}  // namespace veld
