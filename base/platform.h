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
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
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

    // Opens an existing file.
    bool open_file(std::string_view path, FileAccess access, FileHandle& handle) {
        return set(do_open_file(path, access, handle));
    }
    // Creates a file, or empties an existing one, for reading and writing,
    // shared with nobody.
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
    // 11 (not a loadable program).
    bool call_program(std::string_view name, char* block) {
        std::uint16_t code = 0;
        bool called = do_call_program(name, block, code);
        return_code = code;
        return called;
    }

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

private:
    bool set(DosError error) {
        return_code = error;
        return error == 0;
    }

    EndOfRun* end_of_run_ = nullptr;
};

}  // namespace veld
