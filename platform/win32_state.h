// The working state of the Windows host platform and the helpers its files share; private to platform/.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dos_name.h"
#include "platform/win32_errors.h"
#include "platform/win32_platform.h"
#include "platform/win32_readahead.h"

namespace veld::win32 {

// CP865 to UTF-16; every byte has a form.
std::wstring to_wide(std::string_view cp865);
// UTF-8 to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::wstring from_utf8(std::string_view utf8);
// UTF-16 to CP865; what has no CP865 form becomes "?". Returns whether everything converted.
bool to_cp865(std::wstring_view wide, std::string& out);

using dos_name::dos_component;
// Whether the DOS name (without regard to case and extension) is a reserved device.
bool is_device_name(std::string_view name);

// `name` in folder `dir` ("" the current one, "C:" the current one of drive C).
std::wstring join(const std::wstring& dir, std::wstring_view name);

LocalTime local_clock();

}  // namespace veld::win32

namespace veld {

struct HostPlatform::State {
    std::string tail;  // CP865, at most 126 characters
    std::function<LocalTime()> clock = win32::local_clock;

    struct Open {
        FileHandle id;
        HANDLE handle;
        bool writable;
        win32::ReadAhead readahead;  // a buffer for a file opened for reading only
    };
    std::vector<Open> handles;  // opened here and not yet closed

    struct Program {
        std::string name;  // upper case
        HMODULE library = nullptr;
        int (*entry)(char*) = nullptr;
        bool active = false;
    };
    std::vector<std::unique_ptr<Program>> programs;

    // The path as the host names it: found tells whether it names an existing host file or
    // folder; when not, `path` is the name to create.
    struct HostPath {
        std::wstring path;
        bool found = false;
    };

    // --- The DOS path mapping (win32_paths.cpp) ---

    // The host name in folder `dir` matching the DOS name `name` by the "U" rule; the first of
    // several. A folder that cannot be searched leaves its error in `error` (a missing one is
    // not found, which the callers report as they must).
    std::optional<std::wstring> match(const std::wstring& dir, std::string_view name,
                                      DosError* error = nullptr) const;
    DosError map_path(std::string_view dos, HostPath& out) const;
    // An existing file or folder and its attributes, or the error a service reports for it.
    DosError existing(std::string_view dos, HostPath& out, DWORD& attributes) const;

    // --- Files and handles (win32_files.cpp) ---

    // The open file of a handle, or nullptr.
    Open* find(FileHandle id);
    // Records a handle as a file of this platform.
    DosError keep(HANDLE h, bool writable, FileHandle& id);

    // --- The dynamic program call (win32_program.cpp) ---

    DosError load(std::string_view name, Program*& program);
};

}  // namespace veld
