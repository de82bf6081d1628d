// The operating-system services on Linux: DOS paths, handles and error numbers over POSIX.
//
// The implementation is split by concern, over a private header (host_state.h): host_errno
// (the errno table), host_convert (UTF-8 and CP865), host_paths (the DOS path mapping and the
// path services), host_files (files, locks, handles), host_program (the dynamic call) and
// host_process (command tail, standard streams, environment, clock, memory, end of process)
// and host_named_files (the host-file services: paths as given, for savf).
// Every system call goes through the one table of host_syscalls.h, where a test can fail any
// of them by name.
//
// How the DOS services are obtained here:
//
// - Command tail: the program's arguments joined by single blanks behind a
//   leading blank (no arguments: length 0), converted from UTF-8 to code page
//   865 with iconv and cut to 126 characters; CR follows the last one. A
//   character without a CP865 form, and every byte that is not valid UTF-8,
//   becomes one "?". The length counts CP865 bytes.
// - Standard output and standard error: CP865 text converted to UTF-8 with
//   iconv and written straight to fd 1 and fd 2 (nothing is buffered, so
//   nothing is lost at the end of the process); a line end is CR LF.
// - End of process: stdio flushed, then exit with the status.
// - Environment: exact, case-sensitive name; the value converted from UTF-8
//   to CP865 ("?" as above); unset, or a name that cannot be one (empty,
//   holding "=" or NUL), gives an empty value.
// - Paths: one mapping (map_path) used by every service that takes a path. A
//   drive letter and ":" are dropped: the host file system is the only drive,
//   so "C:\DATA" is /DATA and "C:NAME" is NAME in the current directory. "\"
//   separates directories; a leading "\" starts at the host root. Each
//   component is matched against the host names of its directory without
//   regard to case: both sides in CP865 (host names converted from UTF-8; a
//   host name without a CP865 form never matches) and upper-cased by the rule
//   of CHARCONV "U". Of several matching host names the one that sorts first
//   byte-wise is taken, whatever the case of the request. A name that matches
//   nothing (a file being created or a rename target) is used as given,
//   converted to UTF-8. "." and ".." are allowed. A component that is not a
//   valid DOS name (empty; name over 8 or extension over 3 characters; a
//   second dot; a blank, a control character or one of / : ; , = + " [ ] < >
//   | * ?, base/dos_name.h kNeverInName) is not found by any service: error 2 as the last component, 3 as a
//   directory part. A directory part that does not exist or is not a
//   directory gives 3. A trailing dot is no extension ("NAME." is "NAME").
//   The upper-case rule drops accents as CHARCONV "U" does, so CAFE.SAV
//   also answers for a host file café.sav. A directory that cannot be read
//   gives the DOS error of its errno (4 when descriptors run out), never 2.
// - Attributes: 10h a directory; 01h a file whose owner has no write
//   permission; 20h any other file. A read-only file is read-only for every
//   user, root included: deleting it, opening it read_write and creating over
//   it fail with 5, checked on the mode bits here because root bypasses them.
//   A directory cannot be deleted, opened or created over (5). Only regular
//   files open; anything else (a FIFO, a device) gives 5.
// - Symbolic links: an open for reading follows a final symbolic link (what
//   is only read may be one, a save file for instance); an open read_write
//   and a create never follow one (O_NOFOLLOW): a link there gives 5, as a
//   read-only file does, and neither the link nor its target changes, so a
//   file written is always a file of its own.
// - Rename never replaces: a new name that a host name already matches gives
//   5 (renameat2 with RENAME_NOREPLACE closes the race); a missing old name 2.
//   Renaming a read-only file or a directory is allowed, as on DOS.
// - Sharing: flock on every open, which conflicts between two opens even in
//   one process, as DOS sharing does. read takes a shared lock, read_write and
//   create an exclusive one; a conflict gives 32 and leaves nothing open.
//   create locks before it empties an existing file, so a refused create
//   never empties one. On a file system without flock the open goes on
//   without the lock (DOS without sharing support).
// - Handles are host descriptors opened with O_CLOEXEC; only handles opened
//   here and not yet closed are accepted (anything else gives 6), so a stale
//   handle can never reach a descriptor that someone else owns. Open files
//   are closed when the platform is destroyed.
// - Read loops over EINTR and short reads: N bytes come back unless the end
//   is reached.
// - Read-ahead (host_readahead.h; these are the rules every platform's read-ahead follows).
//   The platform keeps its own disk buffer, as an operating system does, so that a caller
//   reading record by record costs one system call per 64 KiB instead of one per record. Every
//   read gives exactly the bytes, counts, end of file, errors and positions of the unbuffered
//   read:
//   - Only opens for reading only (FileAccess::read, holding the shared lock, which no writer
//     holds at the same time) are buffered: one buffer of 64 KiB allocated at the open (none to
//     be had: the file is read unbuffered) and freed at the close. Opens for reading and
//     writing and creates never have one.
//   - The first read after an open, a seek or a dropped buffer goes to the kernel unchanged (a
//     two-byte probe stays a two-byte read); so does what a request of 64 KiB or more needs
//     beyond the bytes the buffer still holds.
//   - Other reads are served from the buffer; when it runs dry, reads of the kernel at the
//     file's position refill it until it holds the rest of the request (or the end is met).
//     A refill that fails, or comes back short with an error (a bad block), is dropped: the
//     position goes back to where the request stood and the request is redone unbuffered, so
//     it gets the short count or the error it gets unbuffered, and the next request the error.
//     Should going back fail, the request gets what the refill read, as an unbuffered read
//     stopping at the error does.
//   - An end of file met by a refill is never kept: the next read asks the kernel again, so a
//     growing file is read as it is read unbuffered.
//   - A seek first puts the kernel's position back where the caller stands (behind the bytes
//     delivered), drops the buffer, then seeks as asked.
//   - Device and inode of every handle are recorded at its open; a write, a create over the
//     file (which empties it) or a rename of it through this process drops the buffers of
//     every handle on that file. Another program writing the file without the sharing lock is
//     outside these rules: its bytes are read as they stood when their block was read.
// - Errors: host_errno.cpp holds the only errno tables: dos_error_from_errno for the DOS
//   services, where a few errno values mean different DOS errors for different operations
//   (host_errno.h: HostOp), and host_status_from_errno for the host files, a kind and the
//   system's own words. The README lists the DOS table, and a test checks that list against it.
// - Date and time: the local clock (clock_gettime, localtime_r) unless a test
//   set another; "YYMMDD" with the year modulo 100, "HHMMSShh".
// - Memory: malloc and free; a request for 0 bytes gets a valid pointer.
// - Dynamic call: the program NAME (trailing blanks dropped, upper-cased, at
//   most 8 characters) is the shared object NAME.so, matched like a path
//   component in each folder of the search, in this order:
//     1. the module folder of the installation, <folder of the executable>/
//        VELD_MODULE_RELDIR (the build's relative path from the install
//        bindir to <libdir>/veld, so a moved install, an unpacked archive
//        and a package all work); the executable's folder is read from
//        /proc/self/exe, and this folder is left out when that fails or when
//        the environment variable VELD_NO_INSTALLED_MODULE is set and not
//        empty (the tests set it, so they never load an installed module);
//     2. each absolute folder of the host PATH, in order.
//   The current directory is never searched, nor a relative or empty PATH
//   entry (both would mean it): a program that arrived beside the data is
//   never run. The first folder holding a regular file of the name decides
//   (a directory or FIFO of that name is passed over). That file is opened
//   once (O_NOFOLLOW, O_NONBLOCK); its type, owner and mode are checked on
//   that descriptor, and that very file is loaded through its /proc/self/fd
//   name, so nobody can swap the file between the check and the load. The
//   descriptor stays open while the program is loaded. Its entry point is
//   extern "C" int NAME(char* block); the value returned is the return code.
//   Loaded once (RTLD_NOW | RTLD_LOCAL) and kept for the run. Failures: 2 not
//   found, 5 already active, 8 no memory, 11 not a loadable shared object,
//   no entry point of that name, a symbolic link, or a file that group or
//   others may write or that another user than this one or root owns (such
//   code is never loaded). Nothing is displayed.
#pragma once

#include <functional>
#include <memory>

#include "base/platform.h"

namespace veld {

class HostPlatform final : public Platform {
public:
    // The program's arguments make the command tail.
    HostPlatform(int argc, char** argv);
    ~HostPlatform() override;
    HostPlatform(const HostPlatform&) = delete;
    HostPlatform& operator=(const HostPlatform&) = delete;

    // The clock that date and time read; the local clock by default.
    void set_clock(std::function<LocalTime()> clock);

protected:
    void do_command_tail(CommandTail& tail) override;
    void do_write_stdout(std::string_view text, bool line_end) override;
    void do_write_stderr(std::string_view text) override;
    [[noreturn]] void do_end_process(std::uint8_t status) override;
    std::size_t do_environment(std::string_view name, std::span<char> value) override;
    DosError do_get_attributes(std::string_view path, std::uint16_t& attributes) override;
    DosError do_delete_file(std::string_view path) override;
    DosError do_rename_file(std::string_view old_path, std::string_view new_path) override;
    void do_system_date(std::array<char, 6>& yymmdd) override;
    void do_system_time(std::array<char, 8>& hhmmsshh) override;
    DosError do_open_file(std::string_view path, FileAccess access, FileHandle& handle) override;
    DosError do_create_file(std::string_view path, FileHandle& handle) override;
    DosError do_read_file(FileHandle handle, std::span<char> buffer, std::size_t& count) override;
    DosError do_write_file(FileHandle handle, std::span<const char> bytes, std::size_t& count) override;
    DosError do_seek_file(FileHandle handle, std::int64_t offset, SeekFrom from,
                          std::int64_t& position) override;
    DosError do_close_file(FileHandle handle) override;
    DosError do_allocate(std::size_t bytes, void*& p) override;
    void do_release(void* p) override;
    bool do_call_program(std::string_view name, char* block, std::uint16_t& code) override;
    HostStatus do_open_host_file(std::string_view path, HostFile& file) override;
    HostStatus do_read_host_file(HostFile file, std::span<std::uint8_t> buffer, std::size_t& count) override;
    HostStatus do_create_host_file(std::string_view path, HostFile& file) override;
    HostStatus do_replace_host_file(std::string_view path, HostFile& file) override;
    HostStatus do_write_host_file(HostFile file, std::span<const std::uint8_t> bytes) override;
    HostStatus do_close_host_file(HostFile file) override;
    HostStatus do_make_host_directory(std::string_view path, bool& created) override;
    HostStatus do_write_host_stdout(std::string_view utf8) override;
    HostStatus do_write_host_stderr(std::string_view utf8) override;
    HostTerminal do_host_terminal() override;

private:
    struct State;
    std::unique_ptr<State> state_;  // keeps <unistd.h> and friends out of this header
};

}  // namespace veld
