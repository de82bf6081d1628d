// The operating-system services the tool takes as given, behind one interface.
//
// Contract, stated once:
// - Paths are DOS paths in code page 865: an optional drive letter and ":",
//   directories separated by "\", names of at most 8 characters with an
//   extension of at most 3. Every service that takes a path maps it to the
//   host in the same way, so a name means the same file whichever service asks.
// - Every service that can fail leaves 0 or a DOS error number (dos_error.h)
//   in `return_code`, the one 16-bit return code shared by every module of the
//   run. Services that cannot fail (standard output, standard error,
//   environment, date, time, releasing memory) leave it as it is.
// - The boolean each service returns says whether it succeeded; the error
//   number is then in `return_code`.
// - Nothing here displays anything on its own.
//
// Implementations override the protected do_* members; the public members set
// the return code in one place. Tests replace the whole platform (or wrap the
// host's) to see every call and to fail any of them with any error number.
//
// Host files, beside the DOS services, for commands that take host paths as
// users type them (savf), stated once:
// - A host path is used as given: UTF-8 bytes, "/" separated, any length and
//   any case, relative to the current directory; no DOS mapping, no folding.
// - These services never touch `return_code`. Each returns a HostStatus: ok,
//   or one of a few error kinds with the operating system's own words for it
//   (the text a user is shown after the file name), never a DOS number.
// - Standard output and error take UTF-8 bytes as they are (no conversion,
//   no line-end translation, nothing buffered here) and report a failed write
//   (a full disk, a closed pipe) so the command can end with its own status.
// - Only a regular file opens for reading: a directory is is_directory, and
//   anything else (a FIFO, a device, a socket) is not_regular ("not a regular
//   file"), refused at once: the open never waits for a FIFO's writer, and no
//   device is read without end.
// - Reads fill the buffer unless the end comes first (a short count only at
//   the end); writes store everything or fail.
// - create_host_file never replaces anything and never follows a link at the
//   last component; replace_host_file empties a regular file already there
//   (never a link, never a file this platform has open) or creates it; make_host_directory accepts a directory already there
//   (not a link to one) and says whether it made it.
// - HostFile handles are this platform's own: a handle not opened here, or
//   already closed, fails with bad_handle and reaches no other descriptor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "base/dos_error.h"

namespace veld {

using FileHandle = int;

// The command tail as DOS keeps it: a 16-bit length, high byte first (the high
// byte is always 0), then the characters typed after the program name and the
// CR that ends them.
struct CommandTail {
    std::uint8_t length_high = 0;
    std::uint8_t length_low = 0;
    std::array<char, 127> chars{};

    std::uint16_t length() const { return static_cast<std::uint16_t>(length_high << 8 | length_low); }
    std::string_view text() const { return {chars.data(), length_low}; }
};
static_assert(sizeof(CommandTail) == 129);

// Access and sharing of an existing file being opened.
enum class FileAccess : std::uint8_t {
    read,        // reading; others may read too but not write while it is open
    read_write,  // reading and writing; shared with nobody
};

enum class SeekFrom : std::uint8_t { start, current, end };

// The local date and time, as the clock gives them.
struct LocalTime {
    int year = 1980;  // full year
    int month = 1;    // 1-12
    int day = 1;      // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;
};

using HostFile = int;

// What went wrong in a host-file service.
enum class HostError : std::uint8_t {
    none,
    not_found,       // no such file, or a directory of the path is missing
    exists,          // create or mkdir: something stands there already
    access_denied,   // permissions, a read-only file system
    is_directory,    // a file was wanted
    not_directory,   // a path component is a file
    link,            // a link where none may be followed
    no_space,        // the disk or quota is full
    too_many_files,  // descriptors ran out
    broken_pipe,     // the reader of the output went away
    bad_handle,      // not a handle of this platform
    io_error,        // the device failed
    not_regular,     // open: a FIFO, a device or a socket, not a file
    other,
};

struct HostStatus {
    HostError error = HostError::none;
    std::string message;  // the operating system's words; empty when ok

    bool ok() const { return error == HostError::none; }
    explicit operator bool() const { return ok(); }
};

// Standard output as the host has it.
struct HostTerminal {
    bool is_terminal = false;  // standard output is a terminal
    int columns = 0;           // its width when it is one (80 when it does not say)
};

// Run at the end of the run, whichever way it ends (the record files close).
class EndOfRun {
public:
    virtual void at_end_of_run() = 0;

protected:
    ~EndOfRun() = default;
};

class Platform {
public:
    virtual ~Platform() = default;

    // The return code shared by every module of the run.
    std::uint16_t return_code = 0;

    // Command tail; sets the return code to 0.
    void command_tail(CommandTail& tail) {
        do_command_tail(tail);
        return_code = 0;
    }

    // Writes a piece of CP865 text to standard output, followed by CR LF when
    // line_end is set. Trailing blanks are written.
    void write_stdout(std::string_view text, bool line_end) { do_write_stdout(text, line_end); }
    void write_stderr(std::string_view text) { do_write_stderr(text); }

    // Ends the process with the exit status, after the end-of-run hook ran.
    [[noreturn]] void end_process(std::uint8_t status) {
        if (EndOfRun* hook = end_of_run_) {
            end_of_run_ = nullptr;
            hook->at_end_of_run();
        }
        do_end_process(status);
        std::abort();  // not reached: the compiler does not carry [[noreturn]] through a virtual call
    }
    void set_end_of_run(EndOfRun* hook) { end_of_run_ = hook; }

    // The value of the environment variable `name` (exact, case-sensitive),
    // in CP865; an unset variable gives an empty value. Copies as much as fits
    // into `value` and returns the whole value's length.
    std::size_t environment(std::string_view name, std::span<char> value) {
        return do_environment(name, value);
    }

    // The attribute word of a file or directory (dos_error.h: kAttr*).
    bool get_attributes(std::string_view path, std::uint16_t& attributes) {
        return set(do_get_attributes(path, attributes));
    }
    bool delete_file(std::string_view path) { return set(do_delete_file(path)); }
    // Never replaces an existing file: a taken new name fails with 5.
    bool rename_file(std::string_view old_path, std::string_view new_path) {
        return set(do_rename_file(old_path, new_path));
    }

    // "YYMMDD", the year modulo 100, and "HHMMSShh", hundredths last.
    void system_date(std::array<char, 6>& yymmdd) { do_system_date(yymmdd); }
    void system_time(std::array<char, 8>& hhmmsshh) { do_system_time(hhmmsshh); }

    // Opens an existing file. Reading may go through a symbolic link; reading and writing never
    // does (error 5, the link and its target unchanged).
    bool open_file(std::string_view path, FileAccess access, FileHandle& handle) {
        return set(do_open_file(path, access, handle));
    }
    // Creates a file, or empties an existing one, for reading and writing,
    // shared with nobody. Never through a symbolic link (error 5, the link and
    // its target unchanged): what is written is always a file of its own.
    bool create_file(std::string_view path, FileHandle& handle) {
        return set(do_create_file(path, handle));
    }
    // Reads up to buffer.size() bytes; `count` is what was read (0 at the end).
    bool read_file(FileHandle handle, std::span<char> buffer, std::size_t& count) {
        return set(do_read_file(handle, buffer, count));
    }
    // Writes the bytes; `count` is how many were stored. A full disk is not a
    // failure: it shows as a count below the size asked for.
    bool write_file(FileHandle handle, std::span<const char> bytes, std::size_t& count) {
        return set(do_write_file(handle, bytes, count));
    }
    bool seek_file(FileHandle handle, std::int64_t offset, SeekFrom from, std::int64_t& position) {
        return set(do_seek_file(handle, offset, from, position));
    }
    bool close_file(FileHandle handle) { return set(do_close_file(handle)); }

    // Memory for a buffer; nullptr with error 8 when it cannot be had.
    void* allocate(std::size_t bytes) {
        void* p = nullptr;
        set(do_allocate(bytes, p));
        return p;
    }
    void release(void* p) { do_release(p); }

    // Calls the separately built program `name` (at most 8 characters) with
    // one parameter block. True when the program ran: the return code is then
    // the value it returned. False when it could not be called: the return
    // code is 2 (not found), 5 (already active), 8 (no memory) or
    // 11 (not a loadable program). The program is looked for in the module
    // folder of the installation (found from the executable's own folder),
    // then in the absolute folders of PATH, never in the current directory;
    // code that another user could have changed, or a link, is never loaded
    // (11), and what is checked is what is loaded.
    bool call_program(std::string_view name, char* block) {
        std::uint16_t code = 0;
        bool called = do_call_program(name, block, code);
        return_code = code;
        return called;
    }

    // --- Host files (paths as typed; see the top of this file) ---

    // Opens an existing regular file for reading; a directory gives is_directory,
    // anything else not_regular.
    HostStatus open_host_file(std::string_view path, HostFile& file) {
        return checked(do_open_host_file(path, file));
    }
    // Reads up to buffer.size() bytes: fewer only at the end (count 0 there).
    HostStatus read_host_file(HostFile file, std::span<std::uint8_t> buffer, std::size_t& count) {
        count = 0;
        return checked(do_read_host_file(file, buffer, count));
    }
    // Creates a new file for writing: `exists` when anything stands at the path
    // (a link included, which is never followed).
    HostStatus create_host_file(std::string_view path, HostFile& file) {
        return checked(do_create_host_file(path, file));
    }
    // Writes all the bytes, or fails (no_space on a full disk).
    // Opens a regular file for writing, emptied, or creates it: a link at the
    // last component gives `link`, anything but a regular file `exists`, a file
    // that this platform has open `access_denied` (a save file being read is
    // never replaced by what is written from it).
    HostStatus replace_host_file(std::string_view path, HostFile& file) {
        return checked(do_replace_host_file(path, file));
    }
    HostStatus write_host_file(HostFile file, std::span<const std::uint8_t> bytes) {
        return checked(do_write_host_file(file, bytes));
    }
    HostStatus close_host_file(HostFile file) { return checked(do_close_host_file(file)); }
    // Makes a directory; a directory already there (not a link) is ok with
    // `created` false, anything else there is `exists`.
    HostStatus make_host_directory(std::string_view path, bool& created) {
        created = false;
        return checked(do_make_host_directory(path, created));
    }
    // UTF-8 bytes to standard output and standard error, all of them or a failure.
    HostStatus write_host_stdout(std::string_view utf8) { return checked(do_write_host_stdout(utf8)); }
    HostStatus write_host_stderr(std::string_view utf8) { return checked(do_write_host_stderr(utf8)); }
    HostTerminal host_terminal() { return do_host_terminal(); }

protected:
    virtual void do_command_tail(CommandTail& tail) = 0;
    virtual void do_write_stdout(std::string_view text, bool line_end) = 0;
    virtual void do_write_stderr(std::string_view text) = 0;
    [[noreturn]] virtual void do_end_process(std::uint8_t status) = 0;
    virtual std::size_t do_environment(std::string_view name, std::span<char> value) = 0;
    virtual DosError do_get_attributes(std::string_view path, std::uint16_t& attributes) = 0;
    virtual DosError do_delete_file(std::string_view path) = 0;
    virtual DosError do_rename_file(std::string_view old_path, std::string_view new_path) = 0;
    virtual void do_system_date(std::array<char, 6>& yymmdd) = 0;
    virtual void do_system_time(std::array<char, 8>& hhmmsshh) = 0;
    virtual DosError do_open_file(std::string_view path, FileAccess access, FileHandle& handle) = 0;
    virtual DosError do_create_file(std::string_view path, FileHandle& handle) = 0;
    virtual DosError do_read_file(FileHandle handle, std::span<char> buffer, std::size_t& count) = 0;
    virtual DosError do_write_file(FileHandle handle, std::span<const char> bytes, std::size_t& count) = 0;
    virtual DosError do_seek_file(FileHandle handle, std::int64_t offset, SeekFrom from,
                                  std::int64_t& position) = 0;
    virtual DosError do_close_file(FileHandle handle) = 0;
    virtual DosError do_allocate(std::size_t bytes, void*& p) = 0;
    virtual void do_release(void* p) = 0;
    virtual bool do_call_program(std::string_view name, char* block, std::uint16_t& code) = 0;

    // A platform without host files (veld's own runs need none) keeps these:
    // every host-file service is refused and standard output is no terminal.
    virtual HostStatus do_open_host_file(std::string_view path, HostFile& file);
    virtual HostStatus do_read_host_file(HostFile file, std::span<std::uint8_t> buffer,
                                         std::size_t& count);
    virtual HostStatus do_create_host_file(std::string_view path, HostFile& file);
    virtual HostStatus do_replace_host_file(std::string_view path, HostFile& file);
    virtual HostStatus do_write_host_file(HostFile file, std::span<const std::uint8_t> bytes);
    virtual HostStatus do_close_host_file(HostFile file);
    virtual HostStatus do_make_host_directory(std::string_view path, bool& created);
    virtual HostStatus do_write_host_stdout(std::string_view utf8);
    virtual HostStatus do_write_host_stderr(std::string_view utf8);
    virtual HostTerminal do_host_terminal();

private:
    // A failure always carries words to show.
    static HostStatus checked(HostStatus status) {
        if (!status.ok() && status.message.empty()) status.message = "unknown error";
        return status;
    }

    bool set(DosError error) {
        return_code = error;
        return error == 0;
    }

    EndOfRun* end_of_run_ = nullptr;
};

namespace detail {
inline HostStatus no_host_files() { return {HostError::access_denied, "host files are not available here"}; }
}  // namespace detail

inline HostStatus Platform::do_open_host_file(std::string_view, HostFile&) { return detail::no_host_files(); }
inline HostStatus Platform::do_read_host_file(HostFile, std::span<std::uint8_t>, std::size_t&) {
    return {HostError::bad_handle, "not an open file"};
}
inline HostStatus Platform::do_create_host_file(std::string_view, HostFile&) { return detail::no_host_files(); }
inline HostStatus Platform::do_replace_host_file(std::string_view, HostFile&) { return detail::no_host_files(); }
inline HostStatus Platform::do_write_host_file(HostFile, std::span<const std::uint8_t>) {
    return {HostError::bad_handle, "not an open file"};
}
inline HostStatus Platform::do_close_host_file(HostFile) { return {HostError::bad_handle, "not an open file"}; }
inline HostStatus Platform::do_make_host_directory(std::string_view, bool&) { return detail::no_host_files(); }
inline HostStatus Platform::do_write_host_stdout(std::string_view) { return detail::no_host_files(); }
inline HostStatus Platform::do_write_host_stderr(std::string_view) { return detail::no_host_files(); }
inline HostTerminal Platform::do_host_terminal() { return {}; }

}  // namespace veld
