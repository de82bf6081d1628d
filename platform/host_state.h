// The working state of the host platform and the helpers its files share; private to platform/.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <iconv.h>

#include "base/dos_name.h"
#include "platform/host_errno.h"
#include "platform/host_named_files.h"
#include "platform/host_platform.h"
#include "platform/host_readahead.h"

namespace veld::host {

// One direction of conversion between UTF-8 and CP865.
class Converter {
public:
    Converter(const char* to, const char* from, bool utf8_input);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `in`; what has no form on the other side becomes one "?".
    // Returns whether everything converted exactly.
    bool convert(std::string_view in, std::string& out) const;

private:
    iconv_t cd_;
    bool utf8_input_;
};

using dos_name::dos_component;

// `name` in directory `dir` ("" the current one).
std::string join(const std::string& dir, std::string_view name);


LocalTime local_clock();

// The one write loop of the platform: writes `bytes` over EINTR and short writes; `count` is
// what was stored. The result is 0 or an errno. A full disk (ENOSPC, EDQUOT, EFBIG, or a write
// that stores nothing) ends the loop with 0 and a short count when `full_disk_is_short`, and is
// ENOSPC or its own errno otherwise (host_files.cpp).
int write_loop(int fd, std::span<const char> bytes, std::size_t& count, bool full_disk_is_short);

}  // namespace veld::host

namespace veld {

struct HostPlatform::State {
    std::string tail;  // CP865, at most 126 characters
    std::function<LocalTime()> clock = host::local_clock;
    host::Converter to_cp865{"CP865", "UTF-8", true};
    host::Converter to_utf8{"UTF-8", "CP865", false};
    // The handles opened here and not yet closed, with their identities and the buffers of
    // those opened for reading only: the one record of them (closed with the platform).
    host::ReadAhead readahead;
    host::NamedFiles named;  // the descriptors of the host-file services (host_named_files.cpp)

    struct Program {
        std::string name;  // upper case
        void* library = nullptr;
        int fd = -1;  // the file loaded, open while it is loaded
        int (*entry)(char*) = nullptr;
        bool active = false;
    };
    std::vector<std::unique_ptr<Program>> programs;

    // The path as the host names it: found tells whether it names an existing
    // host file or directory; when not, `path` is the name to create.
    struct HostPath {
        std::string path;
        bool found = false;
    };

    // --- The DOS path mapping (host_paths.cpp) ---

    // The host name in directory `dir` ("" the current one) matching the DOS
    // name `name` without regard to case; the byte-wise first of several.
    // A directory that cannot be read leaves its error in `error` (a missing
    // one is not found, which the callers report as they must).
    std::optional<std::string> match(const std::string& dir, std::string_view name,
                                     DosError* error = nullptr) const;
    DosError map_path(std::string_view dos, HostPath& out) const;
    // An existing file or directory, or the error a service reports for it.
    DosError existing(std::string_view dos, HostPath& out, struct stat& st) const;

    // --- Files and handles (host_files.cpp) ---

    bool known(int fd) const { return readahead.known(fd); }
    // Takes the sharing lock of a freshly opened descriptor; closes it on a conflict.
    DosError lock(int fd, bool exclusive) const;
    // Checks what a freshly opened descriptor is, leaving its fstat in `st`; closes it when it
    // may not be used.
    DosError check_open(int fd, bool writing, struct stat& st) const;
    // Clears O_NONBLOCK, which only kept the open of a FIFO from hanging.
    static void blocking(int fd);
    // Records a descriptor as a handle of this platform, with its identity (`st`; nullptr:
    // unknown) and a read-ahead buffer when `buffered`.
    DosError keep(int fd, FileHandle& handle, const struct stat* st, bool buffered = false);

    // --- The dynamic program call (host_program.cpp) ---

    // The folders searched for a program, in order: the installation's module folder (from
    // the executable's own folder) unless VELD_NO_INSTALLED_MODULE is set, then the absolute
    // folders of PATH.
    std::vector<std::string> program_folders() const;
    // The shared object of the program `name` (upper case), open and checked, or the error.
    DosError find_program(const std::string& name, int& fd) const;
    DosError load(std::string_view name, Program*& program);
};

}  // namespace veld
