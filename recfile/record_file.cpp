// The record-file layer: path and suffix, open, read, write, rewrite, close.
#include "recfile/record_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/cp865.h"
#include "base/dos_name.h"

namespace veld {

namespace {

using Status = Text<2>;

constexpr Status kOk{"00"};
constexpr Status kEndOfFile{"10"};
constexpr Status kNotFound{"92"};
constexpr Status kBadFormat{"94"};
constexpr Status kWrongState{"95"};
constexpr Status kProtected{"9I"};

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kFf = '\f';
constexpr char kTab = '\t';
constexpr char kEof = '\x1A';

constexpr std::uint32_t kKilobyte = 1024;
constexpr std::uint32_t kMaxBufferKb = 63;
constexpr std::size_t kMaxDirectory = 63;
constexpr std::size_t kMaxName = 8;
constexpr std::size_t kMaxExtension = 3;

// What went wrong with a platform call.
enum class Fault : std::uint8_t {
    call,       // the call failed with an error number
    disk_full,  // a write stored fewer bytes than it was given
    no_buffer,  // the memory for the file's buffer cannot be had
};

// Every failure of the platform becomes a file status here, and only here.
// "96" is the buffer alone: an open, write or close that fails for want of
// memory is one more failure of the operating system ("97").
Status status_of_failure(DosError error, Fault fault = Fault::call) {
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

bool ok(const Status& status) { return status[0] == '0'; }

// What ends a name or an extension; a directory name may hold dots.
bool ends_name(unsigned char c) { return dos_name::is(c, dos_name::kEndsFieldName); }
bool ends_directory_name(unsigned char c) {
    return dos_name::is(c, dos_name::kEndsFieldName & ~dos_name::kDot);
}

bool is_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return static_cast<char>(cp865::to_upper(static_cast<unsigned char>(c))); }
char lower(char c) { return static_cast<char>(cp865::to_lower(static_cast<unsigned char>(c))); }

// The protected-file signature in the first bytes of a file: an upper-case "A" to "Z", then 1Ah.
bool is_protected(std::span<const char> first_bytes) {
    return first_bytes.size() >= 2 && first_bytes[0] >= 'A' && first_bytes[0] <= 'Z' && first_bytes[1] == kEof;
}

// An error the platform gives for a file or path that does not exist.
bool is_not_found(DosError error) { return status_of_failure(error) == kNotFound; }

// What the path field says: the name for the platform and the suffix.
struct ParsedPath {
    std::array<char, 80> host{};
    std::size_t host_length = 0;
    char letter = 0;                  // upper case; 0 when none is given
    std::uint32_t record_length = 0;  // 0 when none is given
    std::uint32_t buffer_bytes = 0;   // 0 when none is given

    std::string_view host_path() const { return {host.data(), host_length}; }
};

// Decimal digits from `at`, saturating far above any valid value.
std::uint32_t digits(const Text<80>& field, std::size_t& at, bool& any) {
    std::uint32_t value = 0;
    any = false;
    while (at < field.size() && is_digit(field.byte(at))) {
        value = std::min<std::uint32_t>(value * 10 + (field.byte(at) - '0'), 10'000'000);
        any = true;
        ++at;
    }
    return value;
}

// "[" [letter] [record length] [":" buffer size] "]" from `at`, which holds "[".
bool parse_suffix(const Text<80>& field, std::size_t at, ParsedPath& out) {
    constexpr std::size_t n = Text<80>::size();
    auto byte = [&](std::size_t i) -> unsigned char { return i < n ? field.byte(i) : ' '; };
    ++at;
    bool any = false;
    std::uint32_t buffer = 0;
    unsigned char c = byte(at);
    if (is_ascii_letter(c)) {
        out.letter = upper(static_cast<char>(c));
        if (std::string_view("BCDFNRTUV").find(out.letter) == std::string_view::npos) return false;
        ++at;
        std::uint32_t length = digits(field, at, any);
        if (any) {
            if (length == 0 || length > 65535) return false;
            out.record_length = length;
        }
        if (byte(at) == ':') {
            ++at;
            buffer = digits(field, at, any);
        }
    } else if (is_digit(c)) {
        buffer = digits(field, at, any);  // a digit first is the buffer size
    } else if (c == ':') {
        ++at;
        buffer = digits(field, at, any);
    } else {
        return false;  // "[]" and every other character
    }
    if (byte(at) != ']') return false;
    if (buffer > 0) {
        std::uint32_t kb = buffer <= kMaxBufferKb ? buffer : (buffer + kKilobyte - 1) / kKilobyte;
        out.buffer_bytes = std::min(kb, kMaxBufferKb) * kKilobyte;
    }
    return true;
}

// [drive ":"] [directory "\"] name ["." extension] [suffix], then anything.
bool parse_path(const Text<80>& field, ParsedPath& out) {
    constexpr std::size_t n = Text<80>::size();
    auto byte = [&](std::size_t i) -> unsigned char { return i < n ? field.byte(i) : ' '; };
    std::size_t start = is_ascii_letter(byte(0)) && byte(1) == ':' ? 2 : 0;
    // The directory part runs to the last "\" before the end of the name;
    // dots may appear in directory names.
    std::size_t name_start = start;
    for (std::size_t i = start; i < n && !ends_directory_name(byte(i)); ++i)
        if (byte(i) == '\\') name_start = i + 1;
    if (name_start - start > kMaxDirectory) return false;
    std::size_t at = name_start;
    while (at < n && !ends_name(byte(at))) ++at;
    if (at == name_start || at - name_start > kMaxName) return false;
    if (byte(at) == '.') {
        std::size_t extension = ++at;
        while (at < n && !ends_name(byte(at))) ++at;
        if (at - extension > kMaxExtension) return false;
    }
    std::copy_n(field.view().data(), at, out.host.data());
    cp865::fold(cp865::kLowerCase, std::span<char>(out.host.data(), at));
    out.host_length = at;
    if (byte(at) == '[') return parse_suffix(field, at, out);
    return true;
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

namespace {

// The record length the file was declared with, never beyond its buffer.
std::size_t declared_length(const RecordFile& file) {
    return std::min<std::size_t>(file.record_length, file.record_buffer.size());
}

void finish(RecordFile& file, const Status& status) {
    file.file_status = status;
    file.exception = status[0] != '0';
}

}  // namespace

// ---------------------------------------------------------------------------
// Requests

void RecordFiles::open(RecordFile& file, OpenMode mode) {
    file.last_read_ = false;
    finish(file, open_file(file, mode));
}

RecordFiles::Status RecordFiles::read_binary(RecordFile& file) {
    char* record = file.record_buffer.data();
    std::size_t wanted = file.format_length_;
    std::size_t got = 0;
    std::int64_t start = file.position_;
    if (file.buffer_ == nullptr) {
        if (file.os_position_ != start) {
            Status status = seek_to(file, start);
            if (!ok(status)) return status;
        }
        if (!os_.read_file(file.handle_, std::span<char>(record, wanted), got)) {
            return failed_call(file);
        }
        file.os_position_ = start + static_cast<std::int64_t>(got);
        file.position_ = file.os_position_;
    } else {
        while (got < wanted) {
            std::int64_t in_window = file.position_ - file.buffer_offset_;
            if (in_window < 0 || in_window >= file.buffer_fill_) {
                Status status = fill_window(file);
                if (!ok(status)) {
                    file.position_ = start;
                    return status;
                }
                if (file.buffer_fill_ == 0) break;
                in_window = 0;
            }
            std::size_t n = std::min<std::size_t>(wanted - got, file.buffer_fill_ - static_cast<std::size_t>(in_window));
            std::memcpy(record + got, file.buffer_ + in_window, n);
            got += n;
            file.position_ += static_cast<std::int64_t>(n);
        }
    }
    if (got == 0) return kEndOfFile;
    file.last_record_start_ = start;
    if (got < declared_length(file)) std::fill(record + got, record + declared_length(file), ' ');
    return kOk;
}

void RecordFiles::read_next(RecordFile& file) {
    file.last_read_ = false;
    if (file.state_ != RecordFile::State::open) {
        finish(file, file.state_ == RecordFile::State::optional_absent ? kEndOfFile : kWrongState);
        return;
    }
    if (file.mode_ == OpenMode::output || file.mode_ == OpenMode::extend) {
        finish(file, kWrongState);
        return;
    }
    Status status = file.format_ == 'B' ? read_binary(file) : read_line(file);
    file.last_read_ = status == kOk;
    finish(file, status);
}

void RecordFiles::write(RecordFile& file, std::uint16_t length) {
    if (length > declared_length(file)) fatal(file, "write", length);
    file.last_read_ = false;
    if (file.state_ != RecordFile::State::open || file.mode_ == OpenMode::input) {
        finish(file, kWrongState);
        return;
    }
    finish(file, file.mode_ == OpenMode::input_output ? append_record(file, length)
                                                      : write_record(file, length));
}

void RecordFiles::rewrite(RecordFile& file, std::uint16_t length) {
    if (length != declared_length(file)) fatal(file, "rewrite", length);
    bool after_read = file.last_read_;
    file.last_read_ = false;
    if (file.state_ != RecordFile::State::open || file.mode_ != OpenMode::input_output || !after_read) {
        finish(file, kWrongState);
        return;
    }
    if (file.format_ != 'B') {
        finish(file, kBadFormat);
        return;
    }
    const char* record = file.record_buffer.data();
    std::int64_t start = file.last_record_start_;
    std::size_t stored = 0;
    Status status = write_at(file, start, record, length, stored);
    // A read window keeps showing the file as it now is.
    if (file.buffer_ != nullptr && file.buffer_fill_ > 0) {
        if (!ok(status)) {
            drop_window(file);
        } else {
            std::int64_t lo = std::max(start, file.buffer_offset_);
            std::int64_t hi = std::min<std::int64_t>(start + length, file.buffer_offset_ + file.buffer_fill_);
            if (lo < hi)
                std::memcpy(file.buffer_ + (lo - file.buffer_offset_), record + (lo - start),
                            static_cast<std::size_t>(hi - lo));
        }
    }
    // The next read starts behind the record as it now stands, the format
    // record length long (a short last record rewritten at full length is
    // not read again as a new one; bytes written beyond the format record
    // length belong to the records after it and are read as such).
    std::size_t now = std::min<std::size_t>(stored, file.format_length_);
    file.position_ = std::max<std::int64_t>(file.position_, start + static_cast<std::int64_t>(now));
    finish(file, status);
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
    // Everything that can be refused without the file is refused before it
    // is touched, so that an open for output never empties a file in vain.
    // The other modes compare the record lengths once the file is open, so
    // that a missing, optional-absent or protected file is told as such.
    char letter = path.letter;
    if (letter != 0 && letter != 'B' && letter != 'N' && letter != 'T') return kBadFormat;
    std::size_t declared = declared_length(file);
    std::size_t format_length = path.record_length != 0 ? path.record_length : declared;
    if (format_length > declared && mode == OpenMode::output) return kBadFormat;
    if (letter == 0 && mode == OpenMode::output) letter = 'T';

    file.mode_ = mode;
    file.format_ = letter != 0 ? letter : 'T';
    file.format_length_ = static_cast<std::uint16_t>(format_length);
    file.position_ = 0;
    file.os_position_ = -1;
    file.records_start_ = 0;
    file.last_record_start_ = 0;
    file.pending_ = 0;
    file.buffer_fill_ = 0;
    file.buffer_offset_ = 0;
    file.buffer_dirty_ = false;

    std::uint32_t buffer_bytes = path.buffer_bytes != 0 ? path.buffer_bytes : letter == 'B' ? 0 : kKilobyte;
    if (buffer_bytes > 0) {
        file.buffer_ = static_cast<char*>(os_.allocate(buffer_bytes));
        if (file.buffer_ == nullptr) return status_of_failure(os_.return_code, Fault::no_buffer);
        file.buffer_size_ = buffer_bytes;
    }

    Status status = mode == OpenMode::output ? open_for_output(file, path.host_path())
                                             : open_existing(file, mode, path.host_path(), letter != 0);
    if (ok(status) && file.state_ != RecordFile::State::optional_absent && format_length > declared)
        status = kBadFormat;
    if (!ok(status) || file.state_ == RecordFile::State::optional_absent) {
        release(file);
        return status;
    }
    file.state_ = RecordFile::State::open;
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
    if (!os_.create_file(path, file.handle_)) return status_of_failure(os_.return_code);
    file.has_handle_ = true;
    file.os_position_ = 0;
    return kOk;
}

RecordFiles::Status RecordFiles::open_existing(RecordFile& file, OpenMode mode, std::string_view path,
                                               bool letter_given) {
    FileAccess access = mode == OpenMode::input ? FileAccess::read : FileAccess::read_write;
    if (!os_.open_file(path, access, file.handle_)) {
        DosError error = os_.return_code;
        if (mode == OpenMode::input && file.optional && is_not_found(error)) {
            file.state_ = RecordFile::State::optional_absent;
            return kOk;
        }
        return status_of_failure(error);
    }
    file.has_handle_ = true;
    file.os_position_ = 0;

    Status status;
    if (file.format_ == 'B') {
        std::array<char, 2> signature{};
        std::size_t count = 0;
        if (!ok(status = read_start(file, signature.data(), signature.size(), count))) return status;
        if (is_protected(std::span<const char>(signature.data(), count))) return kProtected;
    } else {
        std::array<char, 4> head{};
        std::size_t count = 0;
        if (!ok(status = read_start(file, head.data(), head.size(), count))) return status;
        if (count == 4 && head[1] == kEof) {
            char letter = static_cast<char>(head[0] | 0x60);
            if (letter_given ? letter != lower(file.format_) : letter != 'n' && letter != 't')
                return kBadFormat;
            file.format_ = upper(letter);
            std::uint16_t length = static_cast<std::uint16_t>(static_cast<unsigned char>(head[2]) |
                                                              static_cast<unsigned char>(head[3]) << 8);
            if (length != file.format_length_) return kBadFormat;
            if (mode != OpenMode::input && head[0] != letter) return kProtected;
            file.records_start_ = 4;
        }
    }
    file.position_ = file.records_start_;

    if (mode == OpenMode::extend) {
        if (file.format_ != 'B') return examine_end(file);
        drop_window(file);
        std::int64_t size = 0;
        if (!os_.seek_file(file.handle_, 0, SeekFrom::end, size)) return failed_call(file);
        file.os_position_ = size;
        file.position_ = size;
        return kOk;
    }
    // Unbuffered files stand at the first record, so that no read seeks.
    if (file.buffer_ == nullptr) return seek_to(file, file.position_);
    return kOk;
}

RecordFiles::Status RecordFiles::read_start(RecordFile& file, char* bytes, std::size_t wanted,
                                            std::size_t& count) {
    count = 0;
    if (file.buffer_ != nullptr) {
        file.position_ = 0;
        Status status = fill_window(file);
        if (!ok(status)) return status;
        count = std::min<std::size_t>(wanted, file.buffer_fill_);
        std::memcpy(bytes, file.buffer_, count);
        return kOk;
    }
    if (!os_.read_file(file.handle_, std::span<char>(bytes, wanted), count)) {
        return failed_call(file);
    }
    file.os_position_ = static_cast<std::int64_t>(count);
    return kOk;
}

RecordFiles::Status RecordFiles::examine_end(RecordFile& file) {
    drop_window(file);
    std::int64_t size = 0;
    if (!os_.seek_file(file.handle_, 0, SeekFrom::end, size)) {
        return failed_call(file);
    }
    file.os_position_ = size;
    std::int64_t from = std::max(file.records_start_, size - 2);
    std::array<char, 2> tail{};
    std::size_t count = 0;
    if (from < size) {
        Status status = seek_to(file, from);
        if (!ok(status)) return status;
        if (!os_.read_file(file.handle_, std::span<char>(tail.data(), static_cast<std::size_t>(size - from)),
                           count)) {
            return failed_call(file);
        }
        file.os_position_ = from + static_cast<std::int64_t>(count);
    }
    std::int64_t end = from + static_cast<std::int64_t>(count);
    file.pending_ = 0;
    if (count > 0 && tail[count - 1] == kEof) {
        --count;
        --end;  // overwritten by what comes next
    }
    if (count > 0) {
        char last = tail[count - 1];
        if (last == kLf || last == kFf) {
            file.pending_ = last;  // written again in front of the next line
            --end;
        } else if (last == kCr) {
            file.pending_ = kCr;
        }
    }
    file.position_ = end;
    return kOk;
}

// ---------------------------------------------------------------------------
// Reading


RecordFiles::Status RecordFiles::read_line(RecordFile& file) {
    char* record = file.record_buffer.data();
    std::size_t limit = file.format_length_;
    std::size_t stored = 0;
    bool expand_tabs = file.format_ == 'T';
    std::int64_t start = file.position_;
    bool first = true;
    bool after_cr = false;
    for (;;) {
        std::int64_t in_window = file.position_ - file.buffer_offset_;
        if (in_window < 0 || in_window >= file.buffer_fill_) {
            Status status = fill_window(file);
            if (!ok(status)) {
                // Nothing is consumed: the next read starts the line again.
                file.position_ = start;
                drop_window(file);
                return status;
            }
            if (file.buffer_fill_ == 0) {  // the physical end counts as a 1Ah
                if (first) return kEndOfFile;
                break;
            }
            in_window = 0;
        }
        const char* p = file.buffer_ + in_window;
        const char* end = file.buffer_ + file.buffer_fill_;
        if (after_cr) {
            if (*p == kLf || *p == kFf) ++file.position_;
            break;
        }
        if (first) {
            if (*p == kEof) return kEndOfFile;  // not consumed: every further read ends here too
            first = false;
        }
        bool line_ended = false;
        for (; p < end; ++p) {
            char c = *p;
            if (c == kCr) {
                ++p;
                after_cr = true;
                break;
            }
            if (c == kEof) {
                line_ended = true;
                break;
            }
            if (c == kTab && expand_tabs) {
                std::size_t stop = std::min(limit, (stored / 8 + 1) * 8);
                if (stored < stop) {
                    std::fill(record + stored, record + stop, ' ');
                    stored = stop;
                }
            } else if (stored < limit) {
                record[stored++] = c;
            }
        }
        file.position_ = file.buffer_offset_ + (p - file.buffer_);
        if (line_ended) break;
    }
    file.last_record_start_ = start;
    std::fill(record + stored, record + declared_length(file), ' ');
    return kOk;
}

// ---------------------------------------------------------------------------
// Writing

RecordFiles::Status RecordFiles::write_record(RecordFile& file, std::uint16_t length) {
    const char* record = file.record_buffer.data();
    if (file.format_ == 'B') return put(file, record, length);
    return write_line(file, record, std::min<std::size_t>(length, file.format_length_));
}

RecordFiles::Status RecordFiles::write_line(RecordFile& file, const char* record, std::size_t length) {
    while (length > 0 && record[length - 1] == ' ') --length;
    static constexpr char kCrByte = kCr;
    static constexpr char kTabByte = kTab;
    Status status;
    // The line advance: the terminator owed to the previous line.
    if (file.pending_ == kCr) {
        file.pending_ = kLf;
    } else if (file.pending_ == kLf || file.pending_ == kFf) {
        if (!ok(status = put(file, &file.pending_, 1))) return status;
        if (!ok(status = put(file, &kCrByte, 1))) return status;  // an empty line
        file.pending_ = kLf;
    }
    if (file.pending_ == kLf || file.pending_ == kFf) {
        if (!ok(status = put(file, &file.pending_, 1))) return status;
        file.pending_ = 0;
    }
    std::string_view text(record, length);
    bool compress = file.format_ == 'T' && text.find_first_of("'\"") == std::string_view::npos;
    if (!compress) {
        if (!ok(status = put(file, record, length))) return status;
    } else {
        // Groups of 8 that are followed by more and end in two blanks lose
        // their blanks to one TAB.
        for (std::size_t at = 0; at < length; at += 8) {
            std::size_t group = std::min<std::size_t>(8, length - at);
            if (group == 8 && at + 8 < length && record[at + 6] == ' ' && record[at + 7] == ' ') {
                std::size_t kept = 8;
                while (kept > 0 && record[at + kept - 1] == ' ') --kept;
                if (!ok(status = put(file, record + at, kept))) return status;
                if (!ok(status = put(file, &kTabByte, 1))) return status;
            } else {
                if (!ok(status = put(file, record + at, group))) return status;
            }
        }
    }
    if (!ok(status = put(file, &kCrByte, 1))) return status;
    file.pending_ = kCr;
    return kOk;
}

RecordFiles::Status RecordFiles::append_record(RecordFile& file, std::uint16_t length) {
    // The bytes of an open for extend, this write and a close, at the end;
    // reading goes on where it was.
    std::int64_t read_position = file.position_;
    bool reader_behind_cr = false;
    Status status;
    if (file.format_ == 'B') {
        drop_window(file);
        std::int64_t size = 0;
        if (!os_.seek_file(file.handle_, 0, SeekFrom::end, size)) {
            status = failed_call(file);
        } else {
            file.os_position_ = size;
            file.position_ = size;
            status = put(file, file.record_buffer.data(), length);
        }
    } else {
        static constexpr char kEofByte = kEof;
        status = examine_end(file);
        // A reader standing right behind the file's last CR would, reading
        // the file afresh, take the LF now put after that CR as part of the
        // line end, not as data of the next line.
        reader_behind_cr = ok(status) && file.pending_ == kCr && read_position == file.position_;
        if (ok(status))
            status = write_line(file, file.record_buffer.data(), std::min<std::size_t>(length, file.format_length_));
        if (ok(status)) status = put(file, &kEofByte, 1);
        file.pending_ = 0;
    }
    Status flushed = flush(file);
    if (ok(status)) status = flushed;
    if (ok(status) && reader_behind_cr) ++read_position;
    drop_window(file);
    file.position_ = read_position;
    return status;
}

// ---------------------------------------------------------------------------
// Close

RecordFiles::Status RecordFiles::close_file(RecordFile& file) {
    Status status = kOk;
    if (file.mode_ == OpenMode::output || file.mode_ == OpenMode::extend) {
        if (file.format_ != 'B') {
            static constexpr char kEofByte = kEof;
            if (file.pending_ == kLf || file.pending_ == kFf) status = put(file, &file.pending_, 1);
            if (ok(status)) status = put(file, &kEofByte, 1);
        }
    }
    Status flushed = flush(file);
    if (ok(status)) status = flushed;
    file.has_handle_ = false;
    if (!os_.close_file(file.handle_) && ok(status)) status = status_of_failure(os_.return_code);
    release(file);
    file.state_ = RecordFile::State::closed;
    return status;
}

void RecordFiles::release(RecordFile& file) {
    if (file.has_handle_) {
        file.has_handle_ = false;
        os_.close_file(file.handle_);
    }
    if (file.buffer_ != nullptr) {
        os_.release(file.buffer_);
        file.buffer_ = nullptr;
    }
    file.buffer_size_ = 0;
    file.buffer_fill_ = 0;
    file.buffer_dirty_ = false;
}

// ---------------------------------------------------------------------------
// Byte transfer

RecordFiles::Status RecordFiles::failed_call(RecordFile& file) {
    file.os_position_ = -1;
    return status_of_failure(os_.return_code);
}

RecordFiles::Status RecordFiles::seek_to(RecordFile& file, std::int64_t offset) {
    if (file.os_position_ == offset) return kOk;
    std::int64_t position = 0;
    if (!os_.seek_file(file.handle_, offset, SeekFrom::start, position)) {
        return failed_call(file);
    }
    file.os_position_ = position;
    return kOk;
}

RecordFiles::Status RecordFiles::fill_window(RecordFile& file) {
    file.buffer_fill_ = 0;
    file.buffer_offset_ = file.position_;
    Status status = seek_to(file, file.position_);
    if (!ok(status)) return status;
    std::size_t count = 0;
    if (!os_.read_file(file.handle_, std::span<char>(file.buffer_, file.buffer_size_), count)) {
        return failed_call(file);
    }
    file.buffer_fill_ = static_cast<std::uint32_t>(count);
    file.os_position_ = file.position_ + static_cast<std::int64_t>(count);
    return kOk;
}

void RecordFiles::drop_window(RecordFile& file) {
    if (!file.buffer_dirty_) file.buffer_fill_ = 0;
}

RecordFiles::Status RecordFiles::put(RecordFile& file, const char* bytes, std::size_t count) {
    if (file.buffer_ == nullptr) {
        std::size_t stored = 0;
        Status status = write_at(file, file.position_, bytes, count, stored);
        file.position_ += static_cast<std::int64_t>(stored);
        return status;
    }
    while (count > 0) {
        if (!file.buffer_dirty_) {  // a read window, or nothing: start collecting here
            file.buffer_fill_ = 0;
            file.buffer_offset_ = file.position_;
            file.buffer_dirty_ = true;
        }
        std::size_t n = std::min<std::size_t>(count, file.buffer_size_ - file.buffer_fill_);
        std::memcpy(file.buffer_ + file.buffer_fill_, bytes, n);
        file.buffer_fill_ += static_cast<std::uint32_t>(n);
        file.position_ += static_cast<std::int64_t>(n);
        bytes += n;
        count -= n;
        if (file.buffer_fill_ == file.buffer_size_) {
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
    if (!os_.write_file(file.handle_, std::span<const char>(bytes, count), stored)) {
        stored = 0;
        return failed_call(file);
    }
    file.os_position_ = offset + static_cast<std::int64_t>(stored);
    return stored < count ? status_of_failure(dos::kOk, Fault::disk_full) : kOk;
}

RecordFiles::Status RecordFiles::flush(RecordFile& file) {
    if (!file.buffer_dirty_) return kOk;
    std::size_t stored = 0;
    Status status = write_at(file, file.buffer_offset_, file.buffer_, file.buffer_fill_, stored);
    // After a failure the next bytes go where the stored ones end.
    if (!ok(status)) file.position_ = file.buffer_offset_ + static_cast<std::int64_t>(stored);
    file.buffer_dirty_ = false;
    file.buffer_fill_ = 0;
    return status;
}

}  // namespace veld
