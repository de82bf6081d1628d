// The record-file layer: lays records out on disk and answers every request
// with a two-character file status.
//
// Contract, stated once:
// - A file is declared once for the run (RecordFile) with its record buffer
//   (whose size is the declared record length), its 80-character path field
//   and whether it is optional. RecordFiles serves the requests open,
//   read_next, write, rewrite and close on it, and close_all at the end of the
//   run. Every request sets `file_status` and `exception` (raised with every
//   status not beginning with "0") and returns; none prints anything and no
//   file error ends the run.
// - Statuses: "00" success; "10" end of file; "34" the disk is full (a write
//   stored fewer bytes than asked); "91" too many open files or access denied;
//   "92" file or path not found; "94" bad path or suffix, a format record
//   length above the declared one or unlike the header's, a header of another
//   format, a format letter this layer has no layout for, rewrite of a text
//   file; "95" a request not allowed in the file's state; "96" no memory for
//   the buffer; "97" any other failure of the operating system, a sharing
//   conflict among them; "9I" the file carries the protected-file signature
//   (an upper-case "A" to "Z" then 1Ah) and the open is in format B or for
//   output, or its header letter is not lower case and the open would write.
//   Every failure of the platform, a full disk included, becomes a status in
//   one place (status_of_failure, recfile/record_file.cpp). A failure while reading
//   is classified the same way ("97" for read faults and the like, "91" when
//   access is denied) and consumes nothing: the next read tries again.
// - Path field: [drive letter ":"] [directory part up to the last "\", at most
//   63 characters] name of 1 to 8 characters [ "." extension of at most 3 ]
//   [format suffix]; whatever follows is ignored. The name and the extension
//   end at ".", "[", a blank, a control character or one of : ; , = + / " ] <
//   > |. Wildcards "?" and "*" pass as they are; the platform finds no such
//   file ("92"). Names of character devices are not recognised: every
//   path names a disk file (the host platform refuses to open anything else,
//   "91"). The path goes to the platform with its letters folded to lower
//   case (CHARCONV "L", national letters included) and without the suffix.
// - Format suffix: "[" [letter] [record length] [":" buffer size] "]", letters
//   in either case, no blanks. Letters B, N, T have layouts; C, D, F, R, U, V
//   are accepted by the grammar and refused at open with "94"; any other
//   character in the letter's place ("[]" too) is "94". A digit first starts
//   the buffer size ("[4]" is a 4 KB buffer and no letter). The record length
//   is 1 to 65535 and must not exceed the declared one (for output checked
//   before the file is touched, otherwise once it is open, so that a missing,
//   optional-absent or protected file is told as such). The buffer size is
//   kilobytes up to 63, bytes rounded up to kilobytes above that, at most
//   63 KB; 0 counts as not given. Without a letter the format is T for output
//   and otherwise the file's header decides, T when it has none.
// - Layouts. B: records of the format record length one after another, no
//   header; a short last record is padded with blanks; one platform read or
//   write of exactly the record length per record unless the suffix asks for
//   a buffer. N: text lines: a read takes bytes up to a CR (a LF or FF right
//   after it is consumed too) or up to a 1Ah, which is never consumed, the
//   physical end counting as a 1Ah; a lone LF and every other byte is data;
//   bytes beyond the format record length are skipped. A write removes the
//   trailing blanks, then writes the owed line terminator and the record, and
//   owes CR LF to the next line: output gives r1 CR LF r2 CR LF ... rn CR
//   1Ah. T: as N, with tabs expanded to stops every 8 columns on reading and
//   8-column groups ending in two blanks written as their text and one TAB
//   (not in records holding a quote or an apostrophe). A text file may begin
//   with a 4-byte header: letter, 1Ah, record length low byte first.
// - Buffers: text files 1 KB unless the suffix gives a size; the size changes
//   no byte of any file. Written bytes reach the disk when the buffer is full
//   or at close, so a full disk may show only at a later write or at close.
//   The buffer comes from Platform::allocate at open and goes back at close.
// - Open for output never touches an existing file when the open is refused
//   for a reason known beforehand (path, suffix, suffix record length, format
//   letter, no buffer memory), nor when the file carries the protected-file
//   signature or cannot be read to look for it (its failure's status).
// - Extend positions at the end of the file: a final 1Ah is dropped, a LF or
//   FF before it is owed again to the next line, a CR makes the next line
//   start with LF, any other byte lets the next line continue the last one.
//   Closing a file opened for output or extend in a text format writes the
//   owed LF or FF and one 1Ah.
// - Input-output: read_next as for input; write appends at the end the bytes
//   that open for extend, this write and close would add, and reading goes on
//   where it was (a reader right behind the last CR goes on behind the LF now
//   put after it, as a fresh read would); those bytes are on the disk when
//   the write returns.
//   rewrite (format B only, directly after a successful read_next) writes
//   over the record last read; the next read starts behind it.
// - State: closed, open in a mode, or optional-absent (an optional file that
//   did not exist at open for input: reads give "10", close gives "00").
//   Requests out of order give "95" and change nothing but the last-read
//   flag, which every request other than a successful read clears.
// - A rewrite or write whose length exceeds the record buffer, or a rewrite
//   whose length differs from the declared record length, is a programming
//   error: a message on standard error and the end of the run with status 99.
// - The shared return code holds what the layer's last platform call left
//   there (the layer does not set it otherwise).
// - Offsets are 64-bit. Nothing is allocated per request. close_all runs at
//   every end of the run once the run has handed the layer to the platform as
//   its end-of-run hook (VeldRun does), so a text file the program did not
//   close still gets its final 1Ah.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "base/fixed.h"
#include "base/platform.h"

namespace veld {

enum class OpenMode : std::uint8_t { input, output, input_output, extend };

class RecordFiles;

// The declaration of one record file, made once for the whole run.
class RecordFile {
public:
    // Declares the file to the layer (close_all reaches it). The record
    // length is the size of the record buffer.
    RecordFile(RecordFiles& layer, std::span<char> record_buffer, bool optional);
    ~RecordFile();  // a file still open is closed
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    std::span<char> record_buffer;
    std::uint16_t record_length;
    Text<80> path_field;
    Text<2> file_status{"00"};
    bool optional;
    bool exception = false;  // raised with every status not beginning with "0"

private:
    friend class RecordFiles;

    enum class State : std::uint8_t { closed, open, optional_absent };

    // What one open sets up: reset as a whole by the next open.
    struct Open {
        OpenMode mode = OpenMode::input;
        char format = 'B';                 // 'B', 'N' or 'T'
        std::uint16_t format_length = 0;   // format record length
        FileHandle handle = 0;
        bool has_handle = false;
        std::int64_t position = 0;         // offset of the next read or write
        std::int64_t os_position = -1;     // where the handle stands; -1 unknown
        std::int64_t records_start = 0;    // after the header, when there is one
        std::int64_t last_record_start = 0;
        char pending = 0;                  // owed line terminator: 0 none, CR, LF or FF
        // Format B without a buffer of its own, open for reading: each record is one platform
        // read of the format record length, read in place (RecordFiles::read_next).
        bool reads_in_place = false;

        // Transfer buffer: the bytes of the file from buffer_offset on (a read
        // window), or bytes written there that have not reached the disk (dirty).
        char* buffer = nullptr;
        std::uint32_t buffer_size = 0;
        std::uint32_t buffer_fill = 0;
        std::int64_t buffer_offset = 0;
        bool buffer_dirty = false;
    };

    RecordFiles& layer_;
    RecordFile* next_ = nullptr;  // the next declared file of the layer

    State state_ = State::closed;
    bool last_read_ = false;
    Open open_;  // its handle and buffer are released whenever the state is not open
};

class RecordFiles final : public EndOfRun {
public:
    explicit RecordFiles(Platform& os);
    ~RecordFiles();                      // closes what is still open
    RecordFiles(const RecordFiles&) = delete;
    RecordFiles& operator=(const RecordFiles&) = delete;

    void open(RecordFile& file, OpenMode mode);
    void read_next(RecordFile& file);
    // The same read, its record delivered into `into` (the declared record length, padded as
    // in the record buffer) when it gives "00", `into` left as it was otherwise. The record
    // comes straight from where the read found it (the platform's read-ahead, the file's own
    // buffer), not through the record buffer, which holds nothing to rely on afterwards.
    // A record read in order from a file in format B without a buffer is read here, inline in
    // the caller: the read of nearly every record of a listing run.
    void read_next(RecordFile& file, char* into);
    void write(RecordFile& file, std::uint16_t length);
    void rewrite(RecordFile& file, std::uint16_t length);
    void close(RecordFile& file);
    void close_all();

    void at_end_of_run() override { close_all(); }

private:
    friend class RecordFile;
    using Status = Text<2>;

    // Requests and state (record_file.cpp).
    void declare(RecordFile& file);
    void forget(RecordFile& file);
    Status open_file(RecordFile& file, OpenMode mode);
    Status settle_format(RecordFile& file, OpenMode mode, char letter, std::uint32_t record_length);
    Status take_buffer(RecordFile& file, std::uint32_t suffix_bytes);
    Status open_for_output(RecordFile& file, std::string_view path);
    Status open_existing(RecordFile& file, OpenMode mode, std::string_view path, bool letter_given);
    Status open_handle(RecordFile& file, OpenMode mode, std::string_view path);
    Status stand_at_start(RecordFile& file, OpenMode mode);
    Status write_record(RecordFile& file, std::uint16_t length);
    Status append_record(RecordFile& file, std::uint16_t length);
    Status close_file(RecordFile& file);
    [[noreturn]] void fatal(const RecordFile& file, std::string_view what, std::size_t length);

    // read_next into an area, but for the record of a file read in place (read_next).
    void read_next_other(RecordFile& file, char* into);
    // The record of a file read in place, from the platform's read at its position: delivered
    // into `into` when the read gave one, else its end of the file, error or short record.
    void took_in_place(RecordFile& file, char* into, bool read, std::span<const char> got);
    // Copies a record: where the processor has 32-byte registers (wide_copy_) through those,
    // which costs a record of a few hundred bytes less than the library's copy, else by that.
    void copy_record(char* to, const char* from, std::size_t n);
    // The copy of at least 64 bytes in 32-byte registers (record_file_transfer.cpp).
    static void copy_wide(char* to, const char* from, std::size_t n);
    // Whether copy_wide can run on this processor.
    static bool wide_copy_available();

    // The read of read_next: the state, then the format's read; `record` views the record
    // read, the declared record length, in the record buffer or where the read found it.
    [[gnu::always_inline]] inline Status read_record(RecordFile& file, std::span<const char>& record);

    // Format B (record_file_binary.cpp). read_binary is the hot path of a
    // listing run: defined in record_file_private.h, inlined into read_next.
    [[gnu::always_inline]] inline Status read_binary(RecordFile& file, std::span<const char>& record);
    Status binary_record(RecordFile& file, std::int64_t start, std::span<const char> got,
                         std::span<const char>& record);
    Status check_binary_start(RecordFile& file);
    Status rewrite_record(RecordFile& file, std::uint16_t length);
    Status append_binary(RecordFile& file, std::uint16_t length);

    // Formats N and T (record_file_text.cpp).
    Status check_text_header(RecordFile& file, OpenMode mode, bool letter_given);
    Status read_line(RecordFile& file);
    Status write_line(RecordFile& file, const char* record, std::size_t length);
    Status write_line_advance(RecordFile& file);
    Status write_line_text(RecordFile& file, const char* record, std::size_t length);
    Status append_line(RecordFile& file, std::uint16_t length, std::int64_t reader, bool& reader_behind_cr);
    Status end_text(RecordFile& file);
    // Finds the end of a text file: where the next line goes and what it owes.
    Status examine_end(RecordFile& file);

    // Byte transfer at the file position, through the buffer when there is one
    // (record_file_transfer.cpp; read_at and window_at_position in
    // record_file_private.h, inline for the readers).
    [[gnu::always_inline]] inline Status read_at(RecordFile& file, std::int64_t offset, std::span<char> bytes,
                                                 std::size_t& count);
    // The same read, the bytes handed over where the platform has them (in `bytes` or in its
    // read-ahead): `read` views them.
    [[gnu::always_inline]] inline Status read_in_place_at(RecordFile& file, std::int64_t offset,
                                                          std::span<char> bytes, std::span<const char>& read);
    [[gnu::always_inline]] inline Status window_at_position(RecordFile& file, std::span<const char>& window);
    // The first bytes of the file (a read window when buffered).
    Status read_start(RecordFile& file, std::span<char> bytes, std::size_t& count);
    Status seek_to(RecordFile& file, std::int64_t offset);
    Status seek_end(RecordFile& file, std::int64_t& size);
    Status fill_window(RecordFile& file);
    Status put(RecordFile& file, const char* bytes, std::size_t count);
    Status write_at(RecordFile& file, std::int64_t offset, const char* bytes, std::size_t count,
                    std::size_t& stored);
    Status flush(RecordFile& file);
    void drop_window(RecordFile& file);
    void release(RecordFile& file);
    // A platform call on the file failed: where the handle stands is unknown.
    Status failed_call(RecordFile& file);

    Platform& os_;
    RecordFile* files_ = nullptr;  // every declared file
    const bool wide_copy_ = wide_copy_available();
};

[[gnu::always_inline]] inline void RecordFiles::copy_record(char* to, const char* from, std::size_t n) {
    if (wide_copy_ && n >= 64) copy_wide(to, from, n);
    else std::memcpy(to, from, n);
}

[[gnu::always_inline]] inline void RecordFiles::read_next(RecordFile& file, char* into) {
    RecordFile::Open& f = file.open_;
    if (file.state_ != RecordFile::State::open || !f.reads_in_place || f.os_position != f.position) {
        read_next_other(file, into);
        return;
    }
    file.last_read_ = false;
    std::span<const char> got;
    bool read = os_.read_file_in_place(f.handle, file.record_buffer.first(f.format_length), got);
    if (read && got.size() == file.record_buffer.size()) {
        // A whole record where the platform has it, into the area.
        f.last_record_start = f.position;
        f.position += static_cast<std::int64_t>(got.size());
        f.os_position = f.position;
        copy_record(into, got.data(), got.size());
        file.last_read_ = true;
        file.file_status = Text<2>{"00"};
        file.exception = false;
        return;
    }
    took_in_place(file, into, read, got);
}

}  // namespace veld
