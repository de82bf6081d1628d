// The operating-system services the tool takes as given, behind one interface, and the contract
// that every host platform keeps: HostPlatform (platform/host_platform.h) over POSIX on Linux and
// over Win32 on Windows, both built from the one set of DOS rules in platform/dos/.
//
// The interface, stated once:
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
// How the host platform gives each DOS service, on Linux and on Windows alike unless a point
// says where they differ:
//
// - Command tail: the characters typed after the program name, converted to CP865 (a character
//   without a CP865 form becomes one "?") and cut to 126 characters (CommandTail::kMaxLength);
//   CR follows the last one, and the length counts CP865 bytes. On Linux they are the program's
//   arguments joined by single blanks behind a leading blank (no arguments: length 0), from
//   UTF-8, where every byte that is not valid UTF-8 becomes one "?" too. On Windows they are the
//   real command line (GetCommandLineW) with the program name cut off as DOS does (a quoted name
//   up to its closing quote, else up to the first blank or tab) and the rest kept as typed; that
//   is when the platform is given main's own arguments: arguments a caller made up (a test) are
//   joined as on Linux.
// - Standard output and standard error: CP865 text written at once, nothing buffered (nothing is
//   lost at the end of the process); a line end is CR LF. Linux converts the text to UTF-8.
//   Windows writes the CP865 bytes as they are to a file or a pipe, and UTF-16 (WriteConsoleW)
//   to a console, so that it shows right whatever the console's code page.
// - End of process: the end-of-run hook, then stdio flushed, then exit with the status.
// - Environment: the value of the entry whose name matches exactly, case included (Windows's own
//   lookup ignores case), converted to CP865 ("?" as above); unset, or a name that cannot be one
//   (empty, holding "=" or NUL), gives an empty value.
// - Paths: one mapping used by every service that takes a path, the program call included. Each
//   component is matched against the host names of its directory without regard to case: both
//   sides in CP865 (a host name without a CP865 form never matches) and upper-cased by the rule
//   of CHARCONV "U", which drops accents as that rule does (CAFE.SAV also answers for a host
//   file café.sav). Of several matching host names the first in the host's order (byte-wise
//   UTF-8 on Linux, UTF-16 on Windows) is taken, whatever the case of the request. A name that
//   matches nothing (a file being created or a rename target) is used as given. "." and ".."
//   are allowed, and a trailing dot is no extension ("NAME." is "NAME"). A component that is not
//   a valid DOS name (empty; a name over 8 or an extension over 3 characters; a second dot; a
//   blank, a control character or one of / : ; , = + " [ ] < > | * ?: base/dos_name.h
//   kNeverInName) is found by no service: error 2 as the last component, 3 as a directory part.
//   A directory part that does not exist or is not a directory gives 3. A directory that cannot
//   be read gives the DOS error of the host's (4 when descriptors run out), never 2.
//   Drives: Linux has one, the host file system: a drive letter and ":" are dropped, so
//   "C:\DATA" is /DATA and "C:NAME" is NAME in the current directory, and a leading "\" starts
//   at the host root. On Windows drive letters and "\" are Windows's own ("C:NAME" is NAME in the
//   current directory of drive C), and a reserved device name (base/dos_name.h
//   kReservedDevices: CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$, CLOCK$, with
//   any extension) is no file: 5 as the last component, 3 as a directory part.
// - Attributes: 10h a directory; 01h a read-only file (Linux: one whose owner has no write
//   permission; Windows: the read-only attribute); 20h any other file. A read-only file is
//   read-only for every user (root, an administrator, Wine, which ignores the attribute):
//   deleting it, opening it read_write and creating over it fail with 5, checked by the
//   platform itself. Renaming it is allowed, as on DOS. A directory cannot be deleted, opened or
//   created over (5). Only regular files open (Windows: disk files); anything else (a FIFO, a
//   device) gives 5.
// - Links: an open for reading follows a final symbolic link (what is only read may be one, a
//   save file for instance); an open read_write and a create never go through one (on Windows
//   through no reparse point, a junction neither): one there gives 5, as a read-only file does,
//   and neither it nor its target changes, so a file written is always a file of its own.
// - Rename never replaces: a new name that a host name already matches gives 5, and so does a
//   name taken meanwhile (Linux: renameat2 with RENAME_NOREPLACE, or a hard link where the file
//   system lacks it; Windows: MoveFileExW without replacing); a missing old name gives 2.
// - Sharing: read shares with other reads only; read_write and create share with nobody; a
//   conflict gives 32 and leaves nothing open. create takes its exclusive open before it empties
//   an existing file, so a refused create never empties one. Linux takes flock on every open,
//   which conflicts between two opens even in one process, as DOS sharing does (on a file
//   system without flock the open goes on without the lock: DOS without sharing support);
//   Windows uses the share modes of CreateFileW, which hold against every other program too.
// - Handles: only handles opened here and not yet closed are accepted (anything else gives 6,
//   and so does a write to a handle opened for reading), so a stale handle can never reach a
//   file that someone else owns. Open files are closed when the platform is destroyed. Linux
//   hands out its descriptors (opened with O_CLOEXEC), Windows small numbers from 5 up.
// - Read and write: a read gives N bytes unless the end is reached first (the host's short
//   reads and interruptions are read past); a write stores everything unless the disk is full,
//   which shows as a short count, not a failure. Offsets are 64-bit.
// - Read-ahead (platform/dos/handles.h). The platform keeps its own disk buffer, as an operating
//   system does, so that a caller reading record by record costs one system call per 128 KiB
//   instead of one per record. Every read gives exactly the bytes, counts, end of file, errors
//   and positions of the unbuffered read:
//   - A read in place (read_file_in_place) of a request the buffer holds whole hands the
//     bytes over in the buffer, without copying them; any other read in place is the read.
//   - Only opens for reading only (FileAccess::read, sharing with no writer) are buffered: one
//     buffer of 128 KiB allocated at the open (none to be had: the file is read unbuffered) and
//     freed at the close. Opens for reading and writing and creates never have one.
//   - The first read after an open, a seek or a dropped buffer goes to the host unchanged (a
//     two-byte probe stays a two-byte read); so does what a request of 128 KiB or more needs
//     beyond the bytes the buffer still holds.
//   - Other reads are served from the buffer; when it runs dry, reads of the host at the file's
//     position refill it until it holds the rest of the request (or the end is met). A refill
//     that fails, or comes back short with an error (a bad block), is dropped: the position goes
//     back to where the request stood and the request is redone unbuffered, so it gets the
//     short count or the error it gets unbuffered, and the next request the error. Should going
//     back fail, the request gets what the refill read, as an unbuffered read stopping at the
//     error does.
//   - An end of file met by a refill is never kept: the next read asks the host again, so a
//     growing file is read as it is read unbuffered.
//   - A seek first puts the host's position back where the caller stands (behind the bytes
//     delivered), drops the buffer, then seeks as asked.
//   - On Linux the device and inode of every handle are recorded at its open; a write, a create
//     over the file (which empties it) or a rename of it through this process drops the buffers
//     of every handle on that file. Another program writing the file without the sharing lock is
//     outside these rules: its bytes are read as they stood when their block was read. On
//     Windows the share modes keep everyone, this process included, from writing, emptying or
//     renaming a file while it is open for reading only, so no buffer is dropped for a change.
// - Errors: one table for each host from its own error codes to DOS error numbers, the only
//   one: platform/posix/errors.cpp from errno, where a few values mean different DOS errors for
//   different operations (platform/dos/common.h: Op), and platform/win32/errors.cpp from Win32
//   codes, whose numbers below 89 are DOS's own; anything else is 31. The README lists the errno
//   table, and a test checks that list against it.
// - Date and time: the local clock unless a test set another; "YYMMDD" with the year modulo
//   100, "HHMMSShh" (Windows: the hundredths from the milliseconds).
// - Memory: malloc and free; a request for 0 bytes gets a valid pointer.
// - Dynamic call: the program NAME (trailing blanks dropped, cut to 8 characters, upper-cased),
//   which must be a DOS name without extension (on Windows no device either), is the loadable
//   module NAME.so (NAME.DLL on Windows), matched like a path component in each folder of the
//   search, in this order:
//     1. the module folder of the installation, found from the executable's own folder: on
//        Linux <that folder>/VELD_MODULE_RELDIR (the build's relative path from the install
//        bindir to <libdir>/veld, so a moved install, an unpacked archive and a package all
//        work), the executable read from /proc/self/exe; on Windows that folder itself. It is
//        left out when the executable's folder is not known, or when the environment variable
//        VELD_NO_INSTALLED_MODULE is set and not empty (the tests set it, so they never load an
//        installed module);
//     2. each absolute folder of the host PATH, in order (on Windows ";" separated, quotes
//        around an entry dropped, the variable found without regard to case as Windows names it
//        "Path").
//   The current directory is never searched, nor a relative or empty PATH entry (both would
//   mean it): a program that arrived beside the data is never run. The first folder holding a
//   regular file of the name decides (a directory or a FIFO of that name is passed over). That
//   file is opened once and checked on that open, and that very file is loaded, so nobody can
//   swap it between the check and the load: Linux opens it O_NOFOLLOW | O_NONBLOCK, checks its
//   type, owner and mode on the descriptor and loads it through the descriptor's /proc/self/fd
//   name (RTLD_NOW | RTLD_LOCAL), the descriptor open while the program is loaded; Windows opens
//   it sharing reading only, so nobody can change, replace or delete it while it is checked and
//   loaded, and loads it with LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32,
//   so the libraries it needs are not looked for in the current folder either. Code that
//   another user could have changed is never loaded (11): on Linux a symbolic link, a file that
//   group or others may write, or one that another user than this one or root owns; on Windows
//   a file that anyone but this user, the administrators, SYSTEM and TrustedInstaller owns or
//   may change by its ACL (under Wine, which maps ACLs from the Unix modes only roughly, that
//   check is left out). The entry point is extern "C" int NAME(char* block) (on Windows the
//   exported NAME); the value it returns is the return code. A program is loaded once and kept
//   for the run. Failures: 2 not found, 5 already active, 8 no memory, 11 not a loadable
//   module, no entry point of that name, or code that is not to be trusted. Nothing is
//   displayed.
//
// Host files, beside the DOS services, for commands that take host paths as users type them
// (savf), stated once; both hosts give them (platform/dos/host_files.cpp holds the rules, over
// the primitives of platform/posix/named_files.cpp and platform/win32/named_files.cpp):
// - A host path is used as given, in UTF-8, relative to the current directory; no DOS mapping,
//   no folding. Linux: "/" between folders, any byte but NUL. Windows: converted to UTF-16 and
//   used as Windows users type paths: "\" or "/" between folders, a drive ("C:\saves\x.savf",
//   "C:x.savf"), a UNC path ("\\server\share\x.savf") or a relative one; one longer than
//   Windows's 259 characters is given its "\\?\" form, so it opens whatever its length.
// - These services never touch `return_code`. Each returns a HostStatus: ok, or one of a few
//   error kinds with the words the user is shown after the file name, never a DOS number. Each
//   host has one table from its own error codes to these kinds (platform/posix/errors.cpp from
//   errno, platform/win32/errors.cpp from Win32 codes).
// - Standard output and error take UTF-8 and report a failed write (a full disk, a closed pipe)
//   so the command can end with its own status; nothing is buffered here and no line end is
//   translated ("\n" stays "\n" on Windows too). Linux writes the bytes as they are; Windows
//   writes UTF-16 to a console (WriteConsoleW, so it shows right whatever the console's code
//   page) and the UTF-8 bytes as they are to a file or a pipe. The terminal is standard output
//   when it is one (a console on Windows), with its width in columns; the error terminal is
//   standard error when it is one, the same way.
// - A file opened for reading tells its size in bytes (Linux: fstat; Windows:
//   GetFileInformationByHandle), as it stands when asked.
// - A steady clock in milliseconds, for how long work takes: it only goes forward and is no
//   time of day (Linux: CLOCK_MONOTONIC; Windows: GetTickCount64).
// - Only a regular file opens for reading: a directory is is_directory, and anything else (a
//   FIFO, a device, a socket; on Windows anything but a disk file, CON or NUL included) is
//   not_regular, refused at once: the open never waits for a FIFO's writer, and no device is
//   read without end. The one exception is a name for this process's own standard input
//   (/dev/stdin, /dev/fd/0) when that is a pipe: it is the pipe already open, whose writer is
//   there, and it is read as open_host_stdin() reads it. Linux follows a link at the last
//   component (what is only read may be one). Windows goes through no symbolic link or junction (link) and into no device, nor the
//   device namespace (\\.\...), and opens sharing reading and writing with others but not
//   deleting, so the file is not renamed or removed while it is read. Reads fill the buffer
//   unless the end comes first.
// - Standard input: open_host_stdin() gives it as a file open for reading, read front to back
//   once (a pipe, or a file redirected to it; nothing ever seeks it), closed like any other; on
//   Windows its handle read with ReadFile, so no byte is translated (binary), and the end of a
//   pipe is its end. A terminal (a console on Windows, NUL too) is refused as not_regular: a
//   save file is never typed, and a read would wait for the keyboard.
// - File times: set_host_file_time() gives a file being written its last-changed and
//   last-accessed time, a local time of this machine (its time zone and daylight saving time
//   at that date: mktime on Linux, TzSpecificLocalTimeToSystemTime on Windows), on the handle,
//   after its last write and before it is committed; a time the host cannot hold fails with
//   other. Linux futimens, Windows SetFileTime.
// - Arguments as users type them: on Windows, where cmd.exe hands a program "*.savf" as it
//   stands, expand_host_wildcards() turns a path whose last component holds * or ? into the
//   names it matches (sorted, without regard to case as Windows matches them), and gives one
//   that matches nothing back as it is; Linux leaves that to the shell and gives every
//   argument back as it is. host_names_are_windows() says whether the file system takes
//   Windows's names (reserved device names, characters it refuses, case ignored as NTFS
//   ignores it).
// - Folders and the files written in them, so that nothing written leaves the folder the user
//   named, whatever anyone else does meanwhile by path:
//   - open_host_folder() takes the folder at a host path, making it when nothing stands there
//     (its parent must be there); a link to a folder is taken, it is the folder the user named.
//     Every other folder and every file is made relative to the held handle of its parent,
//     by one component name, never through a link at that component: on Linux a chain of
//     openat/mkdirat with O_NOFOLLOW | O_DIRECTORY; on Windows NtCreateFile with the parent's
//     handle as its root directory and FILE_OPEN_REPARSE_POINT, each folder held open without
//     FILE_SHARE_DELETE, so that it is neither renamed nor removed while it is held. A folder
//     moved away, or replaced by a link, by its name is never entered by a later step.
//   - A component name is one name: not empty, ".", "..", nor holding "/" or NUL (on Windows
//     "\" or ":" either, and no reserved device name): bad_name.
//   - A file is created under a temporary name of the platform's own, which starts with "."
//     (hidden, and never a name that savf gives out), exclusively, never through a link, and
//     gets its name only when it is complete: commit_host_file() closes it and renames it in
//     its folder. Without `replace` only where nothing stands (exists otherwise, a link
//     included). With `replace` in place of a regular file's directory entry: another link to
//     that file (a hard link, or a symbolic link elsewhere) keeps what it holds, and nothing is
//     ever written through one; anything else there is refused (link, is_directory,
//     not_regular), and so is a file this platform has open (in_use: the save file being
//     read). A commit that fails, and discard_host_file(), remove the temporary file: nothing
//     stays under either name.
// - HostFile and HostFolder handles are this platform's own, each of its own kind: a handle not
//   opened here, already closed or of the other kind (a file opened for reading is not written
//   or committed, a written one not read) fails with bad_handle and reaches nothing else. A
//   folder stays open until the files made in it are committed or discarded (bad_handle
//   otherwise). What is still open when the platform is destroyed is closed, and a file not
//   committed removed.
// - The host-file services and standard output and error may be called from several threads
//   at once (each file by one thread at a time); reads and writes of different files proceed
//   side by side. host_cores() is how many threads the host runs at once (1 for a platform
//   without host files, so that its calls come in one order).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/dos_error.h"

namespace veld {

using FileHandle = int;

// The command tail as DOS keeps it: a 16-bit length, high byte first (the high
// byte is always 0), then the characters typed after the program name and the
// CR that ends them.
struct CommandTail {
    static constexpr std::size_t kMaxLength = 126;  // the characters kept; the CR follows them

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
using HostFolder = int;

// What went wrong in a host-file service.
enum class HostError : std::uint8_t {
    none,
    not_found,       // no such file, or a directory of the path is missing
    exists,          // something stands there already
    access_denied,   // permissions, a read-only file system
    is_directory,    // a file was wanted
    not_directory,   // a path component is a file
    link,            // a link where none may be followed
    no_space,        // the disk or quota is full
    too_many_files,  // descriptors ran out
    broken_pipe,     // the reader of the output went away
    bad_handle,      // not a handle of this platform
    io_error,        // the device failed
    not_regular,     // a FIFO, a device or a socket, not a file
    in_use,          // a file this platform has open (the save file being read)
    bad_name,        // not one component name
    other,
};

struct HostStatus {
    HostError error = HostError::none;
    std::string message;  // the operating system's words; empty when ok

    bool ok() const { return error == HostError::none; }
    explicit operator bool() const { return ok(); }
};

// What stands at a name in a folder, a link not followed.
enum class HostEntry : std::uint8_t { none, file, folder, link, other };

// Standard output as the host has it.
struct HostTerminal {
    bool is_terminal = false;  // the stream is a terminal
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
    // The same read, the same bytes, count, errors and position, handed over where they are:
    // `bytes` (empty at the end and on a failure) views them either in `buffer` or in memory of
    // the platform's own, the read-ahead's, which keeps them as they are until the next read,
    // seek or close of the handle. A caller that copies the bytes on so saves a copy; `buffer`
    // may then be left as it was.
    bool read_file_in_place(FileHandle handle, std::span<char> buffer, std::span<const char>& bytes) {
        return set(do_read_file_in_place(handle, buffer, bytes));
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
    // Writes all the bytes, or fails (no_space on a full disk).
    HostStatus write_host_file(HostFile file, std::span<const std::uint8_t> bytes) {
        return checked(do_write_host_file(file, bytes));
    }
    // Closes a file opened for reading.
    HostStatus close_host_file(HostFile file) { return checked(do_close_host_file(file)); }
    // Standard input as a file open for reading; a terminal gives not_regular.
    HostStatus open_host_stdin(HostFile& file) { return checked(do_open_host_stdin(file)); }
    // The last-changed (and last-accessed) time of a file being written, as local time here.
    HostStatus set_host_file_time(HostFile file, const LocalTime& time) {
        return checked(do_set_host_file_time(file, time));
    }
    // The size of a file opened for reading, as it stands now.
    HostStatus host_file_size(HostFile file, std::uint64_t& size) {
        size = 0;
        return checked(do_host_file_size(file, size));
    }

    // The folder at a host path, made when nothing stands there (`created`); a folder or a link
    // to one. Everything below it is made through its handle.
    HostStatus open_host_folder(std::string_view path, HostFolder& folder, bool& created) {
        created = false;
        return checked(do_open_host_folder(path, folder, created));
    }
    // The folder `name` in `parent`: made when nothing stands there, or the folder there; a link
    // there is `link`, anything else `exists`.
    HostStatus make_host_folder(HostFolder parent, std::string_view name, HostFolder& folder, bool& created) {
        created = false;
        return checked(do_make_host_folder(parent, name, folder, created));
    }
    // What stands at `name` in the folder.
    HostStatus look_in_host_folder(HostFolder folder, std::string_view name, HostEntry& entry) {
        entry = HostEntry::none;
        return checked(do_look_in_host_folder(folder, name, entry));
    }
    HostStatus close_host_folder(HostFolder folder) { return checked(do_close_host_folder(folder)); }
    // A new file in the folder, for writing, under a temporary name until it is committed.
    HostStatus create_host_file(HostFolder folder, HostFile& file) {
        return checked(do_create_host_file(folder, file));
    }
    // Closes the file and gives it `name` in its folder: where nothing stands, or with `replace`
    // in place of a regular file that this platform does not have open. On failure the file is
    // removed.
    HostStatus commit_host_file(HostFile file, std::string_view name, bool replace) {
        return checked(do_commit_host_file(file, name, replace));
    }
    // Closes the file and removes it.
    HostStatus discard_host_file(HostFile file) { return checked(do_discard_host_file(file)); }

    // The paths an argument stands for (on Windows, where no shell expands them, its wildcards
    // expanded; elsewhere the argument itself).
    HostStatus expand_host_wildcards(std::string_view argument, std::vector<std::string>& paths) {
        paths.clear();
        return checked(do_expand_host_wildcards(argument, paths));
    }
    bool host_names_are_windows() { return do_host_names_are_windows(); }

    // UTF-8 bytes to standard output and standard error, all of them or a failure.
    HostStatus write_host_stdout(std::string_view utf8) { return checked(do_write_host_stdout(utf8)); }
    HostStatus write_host_stderr(std::string_view utf8) { return checked(do_write_host_stderr(utf8)); }
    HostTerminal host_terminal() { return do_host_terminal(); }
    // Standard error as a terminal, as host_terminal() tells of standard output.
    HostTerminal host_error_terminal() { return do_host_error_terminal(); }
    // Milliseconds of a steady clock: only differences between two readings mean anything.
    std::uint64_t steady_milliseconds() { return do_steady_milliseconds(); }
    unsigned host_cores() { return do_host_cores(); }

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
    // A platform without a buffer of its own reads into `buffer`.
    virtual DosError do_read_file_in_place(FileHandle handle, std::span<char> buffer,
                                           std::span<const char>& bytes) {
        std::size_t count = 0;
        DosError error = do_read_file(handle, buffer, count);
        bytes = std::span<const char>(buffer.data(), error == 0 ? count : 0);
        return error;
    }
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
    virtual HostStatus do_write_host_file(HostFile file, std::span<const std::uint8_t> bytes);
    virtual HostStatus do_close_host_file(HostFile file);
    virtual HostStatus do_open_host_stdin(HostFile& file);
    virtual HostStatus do_set_host_file_time(HostFile file, const LocalTime& time);
    virtual HostStatus do_host_file_size(HostFile file, std::uint64_t& size);
    virtual HostStatus do_open_host_folder(std::string_view path, HostFolder& folder, bool& created);
    virtual HostStatus do_make_host_folder(HostFolder parent, std::string_view name, HostFolder& folder,
                                           bool& created);
    virtual HostStatus do_look_in_host_folder(HostFolder folder, std::string_view name, HostEntry& entry);
    virtual HostStatus do_close_host_folder(HostFolder folder);
    virtual HostStatus do_create_host_file(HostFolder folder, HostFile& file);
    virtual HostStatus do_commit_host_file(HostFile file, std::string_view name, bool replace);
    virtual HostStatus do_discard_host_file(HostFile file);
    virtual HostStatus do_expand_host_wildcards(std::string_view argument, std::vector<std::string>& paths);
    virtual bool do_host_names_are_windows();
    virtual HostStatus do_write_host_stdout(std::string_view utf8);
    virtual HostStatus do_write_host_stderr(std::string_view utf8);
    virtual HostTerminal do_host_terminal();
    virtual HostTerminal do_host_error_terminal();
    virtual std::uint64_t do_steady_milliseconds();
    virtual unsigned do_host_cores();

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
inline HostStatus Platform::do_write_host_file(HostFile, std::span<const std::uint8_t>) {
    return {HostError::bad_handle, "not an open file"};
}
inline HostStatus Platform::do_close_host_file(HostFile) { return {HostError::bad_handle, "not an open file"}; }
inline HostStatus Platform::do_open_host_stdin(HostFile&) { return detail::no_host_files(); }
inline HostStatus Platform::do_set_host_file_time(HostFile, const LocalTime&) {
    return {HostError::bad_handle, "not an open file"};
}
inline HostStatus Platform::do_host_file_size(HostFile, std::uint64_t&) {
    return {HostError::bad_handle, "not an open file"};
}
inline HostStatus Platform::do_open_host_folder(std::string_view, HostFolder&, bool&) { return detail::no_host_files(); }
inline HostStatus Platform::do_make_host_folder(HostFolder, std::string_view, HostFolder&, bool&) {
    return {HostError::bad_handle, "not an open folder"};
}
inline HostStatus Platform::do_look_in_host_folder(HostFolder, std::string_view, HostEntry&) {
    return {HostError::bad_handle, "not an open folder"};
}
inline HostStatus Platform::do_close_host_folder(HostFolder) { return {HostError::bad_handle, "not an open folder"}; }
inline HostStatus Platform::do_create_host_file(HostFolder, HostFile&) { return {HostError::bad_handle, "not an open folder"}; }
inline HostStatus Platform::do_commit_host_file(HostFile, std::string_view, bool) {
    return {HostError::bad_handle, "not an open file"};
}
inline HostStatus Platform::do_discard_host_file(HostFile) { return {HostError::bad_handle, "not an open file"}; }
inline HostStatus Platform::do_expand_host_wildcards(std::string_view argument, std::vector<std::string>& paths) {
    paths.emplace_back(argument);
    return {};
}
inline bool Platform::do_host_names_are_windows() { return false; }
inline HostStatus Platform::do_write_host_stdout(std::string_view) { return detail::no_host_files(); }
inline HostStatus Platform::do_write_host_stderr(std::string_view) { return detail::no_host_files(); }
inline HostTerminal Platform::do_host_terminal() { return {}; }
inline HostTerminal Platform::do_host_error_terminal() { return {}; }
inline std::uint64_t Platform::do_steady_milliseconds() { return 0; }
inline unsigned Platform::do_host_cores() { return 1; }

}  // namespace veld
