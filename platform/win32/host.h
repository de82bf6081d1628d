// The Windows host beneath the DOS rules of platform/dos/: its types and primitives (Win32
// handles, UTF-16 names, Win32 error codes), each a small call or two of the table in
// syscalls.h; private to platform/. platform/native.h names this host `native` in the Windows
// build.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/dos_error.h"
#include "base/platform.h"
#include "platform/dos/common.h"
#include "platform/win32/errors.h"
#include "platform/win32/syscalls.h"

namespace veld::win32 {

using Path = std::wstring;  // UTF-16, "\" between folders
using PathView = std::wstring_view;
using File = HANDLE;
using Error = DWORD;  // a Win32 error code; 0 (ERROR_SUCCESS) is none

// Which file a handle is: its volume and its file index. Windows's share modes keep a file opened
// for reading only from changing while it is open, so the DOS read-ahead never needs to know
// (its handles have no identity here); the host-file services use it to know the save file.
struct FileId {
    DWORD volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};

// What the DOS services ask of an existing file or folder.
struct Stat {
    bool directory = false;
    bool read_only = false;  // the read-only attribute
    std::optional<FileId> id;
};

struct Module {
    HMODULE library = nullptr;
};

// --- Where this host differs from the other ---

inline constexpr bool kReservedDevicesAreNoFiles = true;
inline constexpr std::string_view kProgramSuffix = ".DLL";
inline constexpr wchar_t kPathListSeparator = L';';
// Names follow Windows's rules: no reserved device name, none of the characters it refuses, no
// blank or dot at the end; case ignored as NTFS ignores it.
inline constexpr bool kWindowsNames = true;
bool component_name_ok(std::string_view utf8);

// At most this much in one ReadFile or WriteFile (a DWORD counts the bytes).
inline DWORD chunk(std::size_t left) {
    return static_cast<DWORD>(std::min<std::size_t>(left, std::numeric_limits<DWORD>::max() / 2 + 1));
}

// The last error of a failed call, never "success": a call that failed without saying why is
// a general failure.
inline Error last_error() {
    DWORD code = GetLastError();
    return code != ERROR_SUCCESS ? code : ERROR_GEN_FAILURE;
}

// --- Text (charset.cpp): the system's code page 865, no best-fit guesses ---

// CP865 to UTF-16; every byte has a form.
std::wstring to_wide(std::string_view cp865);
// UTF-8 to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::wstring from_utf8(std::string_view utf8);
// UTF-16 to CP865; what has no CP865 form becomes "?". Returns whether everything converted.
bool to_cp865(std::wstring_view wide, std::string& out);
// UTF-16 as Windows has it (file names may hold a lone surrogate) to WTF-8: UTF-8 in which a lone
// surrogate is written as its own three bytes, so that every name comes back unchanged.
std::string to_wtf8(std::wstring_view wide);
// WTF-8 (and so UTF-8) back to UTF-16; nothing when the bytes are not WTF-8.
std::optional<std::wstring> from_wtf8(std::string_view bytes);

class Charset {
public:
    bool to_cp865(PathView wide, std::string& cp865) const { return win32::to_cp865(wide, cp865); }
    Path to_host(std::string_view cp865) const { return to_wide(cp865); }
    Path from_utf8(std::string_view utf8) const { return win32::from_utf8(utf8); }
};

// --- Paths (paths.cpp) ---

// Where a DOS path starts: the drive ("C:" or none) and its root when `from_root`, both
// Windows's own.
Path start_path(const Charset& charset, std::string_view drive, bool from_root);
// `name` in folder `dir` ("" the current one, "C:" the current one of drive C).
Path join(const Path& dir, PathView name);
bool is_directory(const Path& path);

// The names of one folder, one at a time (FindFirstFileExW).
class Directory {
public:
    Directory() = default;
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // Opens `dir`. False when it cannot be searched: `unreadable` is then kOk for one that is
    // missing or no folder, else the DOS error of the failure.
    bool open(const Path& dir, DosError& unreadable);
    // The next name ("." and ".." among them); false at the end.
    bool next(PathView& name);

private:
    HANDLE search_ = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data_{};
    bool pending_ = false;  // data_ holds a name not yet given out
};

DosError stat(const Path& path, Stat& st);
DosError remove(const Path& path);
// Renames without replacing: a name taken meanwhile is refused.
DosError rename(const Path& from, const Path& to, const Stat& from_stat);

// --- Files (files.cpp) ---

// Opens an existing disk file: for reading sharing reading, through a reparse point; or for
// reading and writing sharing nothing, never through one and not a read-only file.
DosError open_existing(const Path& path, bool writing, File& file, std::optional<FileId>& id);
// Creates the file, or empties the one that `existed` there (opened sharing nothing first),
// for reading and writing; never through a reparse point.
DosError create(const Path& path, bool existed, File& file, std::optional<FileId>& id);
// Handles are numbers of the platform's own.
inline std::optional<FileHandle> handle_of(File) { return std::nullopt; }
// ReadFile until `buffer` holds at least `wanted` bytes (at most its size) or the end is
// reached; `count` is what was read. The error of a read that failed after those bytes, or 0.
Error read_at_least(File file, std::span<char> buffer, std::size_t wanted, std::size_t& count);
Error move_by(File file, std::int64_t delta);
// One WriteFile; `stored` is what it stored. 0 or the error.
Error write_once(File file, const char* bytes, std::size_t size, std::size_t& stored);
inline bool is_full_disk(Error e) { return e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL; }
inline constexpr Error kFullDisk = ERROR_DISK_FULL;
DosError seek(File file, std::int64_t offset, SeekFrom from, std::int64_t& position);
// Closes the handle, which is gone whatever CloseHandle says.
DosError close(File file);

// --- The process (process.cpp) ---

// The real command line after the program name, when these are main's own arguments.
std::optional<Path> typed_tail(int argc, char** argv);
// CP865 text to standard output or error: the bytes to a file or a pipe, UTF-16 to a console.
void write_stream(const Charset& charset, dos::Stream stream, std::string_view cp865);
// The value of the variable `name`, matched exactly, case included, in CP865; nothing when unset.
std::optional<std::string> environment(const Charset& charset, std::string_view name);
// A variable of the environment as Windows finds it, without regard to case (PATH is often
// "Path"); empty when unset.
Path host_variable(std::string_view name);
LocalTime local_clock();

// --- Programs (program.cpp) ---

// The folder of the executable, where its modules are installed.
std::optional<Path> installed_module_folder();
// The folder an entry of PATH names: quotes around it dropped, and only an absolute one.
std::optional<PathView> search_folder(PathView entry);
// Opens the DLL once, sharing reading only, checks it while it is held and loads it, entered at
// `entry_name`. Nothing: no program here, the search goes on; kOk: loaded; else the error that
// ends the search.
std::optional<DosError> load_program(const Path& file, const std::string& entry_name, Module& module,
                                     dos::ProgramEntry& entry);
void unload(Module& module);

// --- Host files (named_files.cpp): paths as Windows users type them, folders held by handle ---
//
// The primitives beneath the host-file services (platform/dos/host_files.h keeps the handles and
// the rules); each returns the HostStatus of its Win32 error (errors.h: host_status). A `name`
// is one component, checked before it comes here; names and paths come in UTF-8 (WTF-8).

// An existing disk file for reading, sharing reading and writing but not deleting; a symbolic
// link or a junction (a reparse point that stands for a name), a folder, a device or anything
// else is refused.
HostStatus open_reading(std::string_view path, File& file);
HostStatus read_host(File file, std::span<std::uint8_t> buffer, std::size_t& count);
HostStatus write_host(File file, std::string_view bytes);
HostStatus close_host(File file);
HostStatus file_id(File file, FileId& id);
// Standard input, a handle of its own for reading; a terminal is refused.
HostStatus open_stdin(File& file);
// Sets the last-changed and last-accessed time of a file being written to a local time.
HostStatus set_file_time(File file, const LocalTime& time);
// The folder at a path (a reparse point to one followed), made when nothing stands there, held
// open without FILE_SHARE_DELETE.
HostStatus open_folder(std::string_view path, File& folder, bool& created);
// The folder `name` in `parent`: NtCreateFile relative to the parent's handle with
// FILE_OPEN_REPARSE_POINT, held open without FILE_SHARE_DELETE; a reparse point there is a link.
HostStatus make_folder_in(File parent, std::string_view name, File& folder, bool& created);
// What stands at `name` in the folder (opened as itself, never through a reparse point).
HostStatus look_in(File folder, std::string_view name, HostEntry& entry, std::optional<FileId>& id);
// A new file `name` in the folder (NtCreateFile FILE_CREATE relative to it, sharing nothing).
HostStatus create_in(File folder, std::string_view name, File& file);
// Renames the open file to `name` in the folder (FileRenameInfo with the folder as its root
// directory, replacing or not), then closes it; on failure it is deleted.
HostStatus commit_in(File folder, File file, std::string_view temporary, std::string_view name, bool replace);
// Deletes the open file (FileDispositionInfo) and closes it.
HostStatus discard_in(File folder, File file, std::string_view temporary);
// The paths a * or ? in the last component of the argument matches (FindFirstFileExW, each name
// matched again by its long name, never by a short 8.3 one), sorted without regard to case; the
// argument itself when it holds none or matches nothing.
HostStatus expand_wildcards(std::string_view argument, std::vector<std::string>& paths);
// UTF-8 to standard output or error: UTF-16 to a console, the bytes to a file or a pipe. `carry`
// keeps the first bytes of a character whose last bytes come with the next write.
HostStatus write_standard(dos::Stream stream, std::string_view utf8, std::string& carry);
// Standard output or error as a terminal, with its width.
HostTerminal terminal(dos::Stream stream);
// The size of a file open for reading.
HostStatus file_size(File file, std::uint64_t& size);
// A steady clock in milliseconds.
std::uint64_t steady_milliseconds();
unsigned long process_id();

}  // namespace veld::win32
