// The POSIX host beneath the DOS rules of platform/dos/: its types and primitives (descriptors,
// UTF-8 names, errno), each a small call or two of the table in syscalls.h; private to
// platform/. platform/native.h names this host `native` in the Linux build.
#pragma once

#include <dirent.h>
#include <iconv.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/dos_error.h"
#include "base/platform.h"
#include "platform/dos/common.h"
#include "platform/posix/errors.h"
#include "platform/posix/syscalls.h"

namespace veld::posix {

using Path = std::string;  // UTF-8, "/" between directories
using PathView = std::string_view;
using File = int;   // a descriptor
using Error = int;  // an errno value; 0 is none

// What tells one file from another, whatever its name: a handle's file, a file being renamed.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// What the DOS services ask of an existing file or directory.
struct Stat {
    bool directory = false;
    bool read_only = false;  // its owner has no write permission
    std::optional<FileId> id;
};

// A loaded program: the shared object, and the descriptor of the very file it was loaded from.
struct Module {
    void* library = nullptr;
    int fd = -1;
};

// --- Where this host differs from the other ---

inline constexpr bool kReservedDevicesAreNoFiles = false;  // Linux names no DOS devices
inline constexpr std::string_view kProgramSuffix = ".SO";
inline constexpr char kPathListSeparator = ':';
// Any name without "/" and NUL is a file name here; savf's own names follow Linux's rules.
inline constexpr bool kWindowsNames = false;
inline bool component_name_ok(std::string_view) { return true; }

// --- Text ---

// One direction of conversion with iconv.
class Converter {
public:
    Converter(const char* to, const char* from, bool utf8_input);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `in`; what has no form on the other side, and every byte that starts no valid
    // sequence, becomes one "?". Returns whether everything converted exactly.
    bool convert(std::string_view in, std::string& out) const;

private:
    iconv_t cd_;
    bool utf8_input_;
};

// The conversions between host text (UTF-8) and CP865, opened once for a platform.
class Charset {
public:
    // Host text to CP865; whether everything converted exactly.
    bool to_cp865(PathView utf8, std::string& cp865) const { return to_cp865_.convert(utf8, cp865); }
    Path to_host(std::string_view cp865) const;
    // UTF-8 (a program's arguments) as host text: as it is.
    Path from_utf8(std::string_view utf8) const { return Path(utf8); }

private:
    Converter to_cp865_{"CP865", "UTF-8", true};
    Converter to_utf8_{"UTF-8", "CP865", false};
};

// --- Paths (paths.cpp) ---

// Where a DOS path starts: the current directory, or the host root when `from_root`. The drive
// letter is dropped: the host file system is the only drive.
Path start_path(const Charset& charset, std::string_view drive, bool from_root);
// `name` in directory `dir` ("" the current one).
Path join(const Path& dir, PathView name);
bool is_directory(const Path& path);

// The names of one directory, one at a time.
class Directory {
public:
    Directory() = default;
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // Opens `dir` ("" the current one). False when it cannot be read: `unreadable` is then
    // kOk for one that is missing or not a directory, else the DOS error of the failure.
    bool open(const Path& dir, DosError& unreadable);
    // The next name ("." and ".." among them); false at the end.
    bool next(PathView& name);

private:
    DIR* dir_ = nullptr;
};

DosError stat(const Path& path, Stat& st);
DosError remove(const Path& path);
// Renames an existing file or directory to a name that nothing holds, never replacing a file
// that takes the name meanwhile.
DosError rename(const Path& from, const Path& to, const Stat& from_stat);

// --- Files (files.cpp) ---

// Opens an existing regular file: for reading through a final symbolic link, under a shared
// lock; or for reading and writing, never through a link, not a read-only one, under an
// exclusive lock. Nothing stays open on a failure.
DosError open_existing(const Path& path, bool writing, File& file, std::optional<FileId>& id);
// Creates the file, or empties the one that `existed` there (after taking its exclusive lock),
// for reading and writing; never through a link.
DosError create(const Path& path, bool existed, File& file, std::optional<FileId>& id);
// The DOS handle of a file: its descriptor.
inline std::optional<FileHandle> handle_of(File file) { return file; }
// Reads over EINTR and short reads until `buffer` holds at least `wanted` bytes (at most its
// size) or the end is reached; `count` is what was read. The errno of a read that failed after
// those bytes, or 0.
Error read_at_least(File file, std::span<char> buffer, std::size_t wanted, std::size_t& count);
// Moves the position by `delta` bytes from where it stands; 0 or the errno.
Error move_by(File file, std::int64_t delta);
// One write, over EINTR; `stored` is what it stored. 0 or the errno.
Error write_once(File file, const char* bytes, std::size_t size, std::size_t& stored);
// Whether the error of a write means a full disk; kFullDisk is the error of a write that
// stored nothing where a full disk is an error.
inline bool is_full_disk(Error e) { return e == ENOSPC || e == EFBIG || e == EDQUOT; }
inline constexpr Error kFullDisk = ENOSPC;
DosError seek(File file, std::int64_t offset, SeekFrom from, std::int64_t& position);
// Closes the descriptor, which is gone whatever close says.
DosError close(File file);
// Clears O_NONBLOCK, which only kept the open of a FIFO from hanging.
void set_blocking(int fd);

// --- The process (process.cpp) ---

// The command line as typed, where the host keeps one: Linux has only the arguments.
inline std::optional<Path> typed_tail(int, char**) { return std::nullopt; }
// CP865 text to standard output or error, as UTF-8.
void write_stream(const Charset& charset, dos::Stream stream, std::string_view cp865);
// The value of the variable `name`, matched exactly, in CP865; nothing when it is unset.
std::optional<std::string> environment(const Charset& charset, std::string_view name);
// A variable of the environment as the host has it (PATH); empty when unset.
Path host_variable(std::string_view name);
LocalTime local_clock();

// --- Programs (program.cpp) ---

// The installation's module folder, from the executable's own; nothing when the host does not
// tell where the executable is.
std::optional<Path> installed_module_folder();
// The folder an entry of PATH names: only an absolute one (an empty entry is the current
// directory, and a relative one is found from it).
std::optional<PathView> search_folder(PathView entry);
// Opens the program file once, checks it on that descriptor and loads that very file, entered
// at `entry_name`. Nothing: no program here, the search goes on; kOk: loaded into `module`
// and `entry`; else the error that ends the search.
std::optional<DosError> load_program(const Path& file, const std::string& entry_name, Module& module,
                                     dos::ProgramEntry& entry);
void unload(Module& module);

// --- Host files (named_files.cpp): paths as the user types them, folders held by descriptor ---
//
// The primitives beneath the host-file services (platform/dos/host_files.h keeps the handles and
// the rules); each returns the HostStatus of its errno. A `name` is one component, checked
// before it comes here.

// An existing regular file for reading, through a final link; anything else is refused.
HostStatus open_reading(std::string_view path, File& file);
HostStatus read_host(File file, std::span<std::uint8_t> buffer, std::size_t& count);
HostStatus write_host(File file, std::string_view bytes);
HostStatus close_host(File file);
HostStatus file_id(File file, FileId& id);
// Standard input, a handle of its own for reading; a terminal is refused.
HostStatus open_stdin(File& file);
// Sets the last-changed and last-accessed time of a file being written to a local time.
HostStatus set_file_time(File file, const LocalTime& time);
// The folder at a path (a link to one followed), made when nothing stands there.
HostStatus open_folder(std::string_view path, File& folder, bool& created);
// The folder `name` in `parent` (mkdirat, then openat with O_NOFOLLOW | O_DIRECTORY).
HostStatus make_folder_in(File parent, std::string_view name, File& folder, bool& created);
// What stands at `name` in the folder (fstatat without following), and its identity.
HostStatus look_in(File folder, std::string_view name, HostEntry& entry, std::optional<FileId>& id);
// A new file `name` in the folder (openat O_CREAT | O_EXCL | O_NOFOLLOW).
HostStatus create_in(File folder, std::string_view name, File& file);
// Closes `file` and renames `temporary` to `name` in the folder: replacing the entry there
// (renameat), or only where nothing stands (renameat2 RENAME_NOREPLACE, or a hard link where
// the file system lacks it). On failure `temporary` is removed.
HostStatus commit_in(File folder, File file, std::string_view temporary, std::string_view name, bool replace);
// Closes `file` and removes `temporary` from the folder.
HostStatus discard_in(File folder, File file, std::string_view temporary);
// The argument itself: the shell expands wildcards on Linux.
HostStatus expand_wildcards(std::string_view argument, std::vector<std::string>& paths);
// UTF-8 bytes to standard output or error, all of them or a failure (`carry` is Windows's: the
// bytes are written as they are here).
HostStatus write_standard(dos::Stream stream, std::string_view utf8, std::string& carry);
// Standard output or error as a terminal, with its width.
HostTerminal terminal(dos::Stream stream);
// The size of a file open for reading.
HostStatus file_size(File file, std::uint64_t& size);
// A steady clock in milliseconds.
std::uint64_t steady_milliseconds();
unsigned long process_id();

}  // namespace veld::posix
