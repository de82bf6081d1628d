// Formats N and T: text lines ended by CR, the file by 1Ah, an optional 4-byte header; T
// also expands and compresses tabs.
#include "base/cp865.h"
#include "recfile/record_file_private.h"

namespace veld {

using namespace recfile;

namespace {

constexpr char kCrByte = kCr;
constexpr char kTabByte = kTab;
constexpr char kEofByte = kEof;

// How the bytes of a window ended for a line.
enum class LineEnd : std::uint8_t {
    more,  // the window ran out first: the line goes on in the next
    cr,    // a CR, consumed: a LF or FF right after it is consumed too
    eof,   // a 1Ah, not consumed
};

// The record being filled by read_line.
struct LineRecord {
    char* bytes;
    std::size_t limit;   // the format record length: bytes beyond it are skipped
    bool expand_tabs;    // format T
    std::size_t stored = 0;
};

// Takes the bytes of `window` into the record up to the end of the line;
// `consumed` is how many bytes of the window that took.
LineEnd take_line(std::span<const char> window, LineRecord& line, std::size_t& consumed) {
    const char* p = window.data();
    const char* end = p + window.size();
    LineEnd how = LineEnd::more;
    for (; p < end; ++p) {
        char c = *p;
        if (c == kCr) {
            ++p;
            how = LineEnd::cr;
            break;
        }
        if (c == kEof) {
            how = LineEnd::eof;
            break;
        }
        if (c == kTab && line.expand_tabs) {
            std::size_t stop = std::min(line.limit, (line.stored / 8 + 1) * 8);
            if (line.stored < stop) {
                std::fill(line.bytes + line.stored, line.bytes + stop, ' ');
                line.stored = stop;
            }
        } else if (line.stored < line.limit) {
            line.bytes[line.stored++] = c;
        }
    }
    consumed = static_cast<std::size_t>(p - window.data());
    return how;
}

}  // namespace

// ---------------------------------------------------------------------------
// Open

// The header, when the file has one: letter, 1Ah, record length low byte first.
RecordFiles::Status RecordFiles::check_text_header(RecordFile& file, OpenMode mode, bool letter_given) {
    RecordFile::Open& f = file.open_;
    std::array<char, 4> head{};
    std::size_t count = 0;
    Status status = read_start(file, head, count);
    if (!ok(status)) return status;
    if (count == 4 && head[1] == kEof) {
        char letter = static_cast<char>(head[0] | 0x60);
        char format_letter = static_cast<char>(cp865::to_lower(static_cast<unsigned char>(f.format)));
        if (letter_given ? letter != format_letter : letter != 'n' && letter != 't') return kBadFormat;
        f.format = static_cast<char>(cp865::to_upper(static_cast<unsigned char>(letter)));
        std::uint16_t length = static_cast<std::uint16_t>(static_cast<unsigned char>(head[2]) |
                                                          static_cast<unsigned char>(head[3]) << 8);
        if (length != f.format_length) return kBadFormat;
        if (mode != OpenMode::input && head[0] != letter) return kProtected;
        f.records_start = 4;
    }
    return kOk;
}

RecordFiles::Status RecordFiles::examine_end(RecordFile& file) {
    RecordFile::Open& f = file.open_;
    std::int64_t size = 0;
    Status status = seek_end(file, size);
    if (!ok(status)) return status;
    std::int64_t from = std::max(f.records_start, size - 2);
    std::array<char, 2> tail{};
    std::size_t count = 0;
    if (from < size) {
        status = read_at(file, from, std::span<char>(tail.data(), static_cast<std::size_t>(size - from)), count);
        if (!ok(status)) return status;
    }
    std::int64_t end = from + static_cast<std::int64_t>(count);
    f.pending = 0;
    if (count > 0 && tail[count - 1] == kEof) {
        --count;
        --end;  // overwritten by what comes next
    }
    if (count > 0) {
        char last = tail[count - 1];
        if (last == kLf || last == kFf) {
            f.pending = last;  // written again in front of the next line
            --end;
        } else if (last == kCr) {
            f.pending = kCr;
        }
    }
    f.position = end;
    return kOk;
}

// ---------------------------------------------------------------------------
// Reading

RecordFiles::Status RecordFiles::read_line(RecordFile& file) {
    RecordFile::Open& f = file.open_;
    LineRecord line{file.record_buffer.data(), f.format_length, f.format == 'T'};
    std::int64_t start = f.position;
    bool first = true;
    bool after_cr = false;
    for (;;) {
        std::span<const char> window;
        Status status = window_at_position(file, window);
        if (!ok(status)) {
            // Nothing is consumed: the next read starts the line again.
            f.position = start;
            drop_window(file);
            return status;
        }
        if (window.empty()) {  // the physical end counts as a 1Ah
            if (first) return kEndOfFile;
            break;
        }
        if (after_cr) {
            if (window[0] == kLf || window[0] == kFf) ++f.position;
            break;
        }
        if (first) {
            if (window[0] == kEof) return kEndOfFile;  // not consumed: every further read ends here too
            first = false;
        }
        std::size_t consumed = 0;
        LineEnd how = take_line(window, line, consumed);
        f.position += static_cast<std::int64_t>(consumed);
        if (how == LineEnd::eof) break;
        after_cr = how == LineEnd::cr;
    }
    f.last_record_start = start;
    std::fill(line.bytes + line.stored, line.bytes + declared_length(file), ' ');
    return kOk;
}

// ---------------------------------------------------------------------------
// Writing

// The record without its trailing blanks, after the terminator owed to the
// previous line; the line owes CR LF to the next.
RecordFiles::Status RecordFiles::write_line(RecordFile& file, const char* record, std::size_t length) {
    // The trailing blanks, eight at a time while there are as many.
    constexpr char kEightBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (length >= 8 && std::memcmp(record + length - 8, kEightBlanks, 8) == 0) length -= 8;
    while (length > 0 && record[length - 1] == ' ') --length;
    RecordFile::Open& f = file.open_;
    if (f.format == 'N' && f.pending == kCr && f.buffer_dirty && length + 2 < f.buffer_size - f.buffer_fill) {
        // A line after a line, whole in the buffer being collected ahead of its end: the LF owed
        // after the CR before it, the text, its CR, as the steps below put them.
        char* at = f.buffer + f.buffer_fill;
        at[0] = kLf;
        std::memcpy(at + 1, record, length);
        at[1 + length] = kCr;
        f.buffer_fill += static_cast<std::uint32_t>(length + 2);
        f.position += static_cast<std::int64_t>(length + 2);
        return kOk;
    }
    Status status = write_line_advance(file);
    if (!ok(status)) return status;
    status = write_line_text(file, record, length);
    if (!ok(status)) return status;
    if (!ok(status = put(file, &kCrByte, 1))) return status;
    file.open_.pending = kCr;
    return kOk;
}

// The line advance: the terminator owed to the previous line.
RecordFiles::Status RecordFiles::write_line_advance(RecordFile& file) {
    char& pending = file.open_.pending;
    Status status;
    if (pending == kCr) {
        pending = kLf;
    } else if (pending == kLf || pending == kFf) {
        if (!ok(status = put(file, &pending, 1))) return status;
        if (!ok(status = put(file, &kCrByte, 1))) return status;  // an empty line
        pending = kLf;
    }
    if (pending == kLf || pending == kFf) {
        if (!ok(status = put(file, &pending, 1))) return status;
        pending = 0;
    }
    return kOk;
}

// The text of the line; in format T, groups of 8 that are followed by more and
// end in two blanks lose their blanks to one TAB (not in a line holding a quote
// or an apostrophe).
RecordFiles::Status RecordFiles::write_line_text(RecordFile& file, const char* record, std::size_t length) {
    std::string_view text(record, length);
    bool compress = file.open_.format == 'T' && text.find_first_of("'\"") == std::string_view::npos;
    if (!compress) return put(file, record, length);
    Status status;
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
    return kOk;
}

// The line at the end of the file and a 1Ah after it, as extend, write and
// close would put them (append_record flushes them and restores the reader).
RecordFiles::Status RecordFiles::append_line(RecordFile& file, std::uint16_t length, std::int64_t reader,
                                             bool& reader_behind_cr) {
    RecordFile::Open& f = file.open_;
    Status status = examine_end(file);
    // A reader standing right behind the file's last CR would, reading the
    // file afresh, take the LF now put after that CR as part of the line end,
    // not as data of the next line.
    reader_behind_cr = ok(status) && f.pending == kCr && reader == f.position;
    if (ok(status)) status = write_line(file, file.record_buffer.data(), std::min<std::size_t>(length, f.format_length));
    if (ok(status)) status = put(file, &kEofByte, 1);
    f.pending = 0;
    return status;
}

// What closing a file written in a text format adds: the owed LF or FF and one 1Ah.
RecordFiles::Status RecordFiles::end_text(RecordFile& file) {
    Status status = kOk;
    if (file.open_.pending == kLf || file.open_.pending == kFf) status = put(file, &file.open_.pending, 1);
    if (ok(status)) status = put(file, &kEofByte, 1);
    return status;
}

}  // namespace veld
