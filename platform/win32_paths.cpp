// The DOS path mapping on Windows: drive, folders and names matched to host names by the "U" rule.
#include <algorithm>
#include <array>

#include "base/cp865.h"
#include "base/dos_name.h"
#include "platform/win32_state.h"
#include "platform/win32_syscalls.h"

namespace veld {

namespace sys = win32::sys;

namespace win32 {

// Only the part before the first dot counts, in either case: "com1.txt" is cut to "COM1" and is a
// device, while "COM0" and "COM10" are ordinary names.
bool is_device_name(std::string_view name) {
    std::string base = cp865::upper(name.substr(0, name.find('.')));
    static constexpr std::array<std::string_view, 7> kNamed = {"CON", "PRN", "AUX", "NUL",
                                                               "CONIN$", "CONOUT$", "CLOCK$"};
    if (std::find(kNamed.begin(), kNamed.end(), base) != kNamed.end()) return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
           base[3] <= '9';
}

// An empty dir gives the bare name, relative to the current folder. Nothing is added after a
// colon, since "C:" joined with "NAME" must stay "C:NAME"; a backslash there would move it to the
// root of the drive.
std::wstring join(const std::wstring& dir, std::wstring_view name) {
    std::wstring path = dir;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/' && path.back() != L':') path.push_back(L'\\');
    path.append(name);
    return path;
}

}  // namespace win32

namespace {

bool is_folder(const std::wstring& path) {
    DWORD a = sys::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

using cp865::upper;
using win32::dos_component;
using win32::dos_error_from_win32;
using win32::join;
using win32::Op;

// Lists the whole folder and compares the names here, because a search for the name itself would
// follow Windows's own case rule. Returns the host's spelling, or nothing when no name fits; error
// is written only when the folder could not be listed.
std::optional<std::wstring> HostPlatform::State::match(const std::wstring& dir, std::string_view name,
                                                       DosError* error) const {
    std::string wanted = upper(name);
    std::wstring pattern = join(dir, L"*");
    WIN32_FIND_DATAW data{};
    HANDLE search = sys::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        // These codes mean that there is nothing to find, as in an empty root folder, so they
        // count as no match. Others, such as access denied, must not pass for a missing file.
        if (error != nullptr && code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND &&
            code != ERROR_DIRECTORY && code != ERROR_NO_MORE_FILES)
            *error = dos_error_from_win32(code, Op::path);
        return std::nullopt;
    }
    std::optional<std::wstring> best;
    std::string cp865;
    do {
        std::wstring_view host_name = data.cFileName;
        if (host_name == L"." || host_name == L"..") continue;
        if (!win32::to_cp865(host_name, cp865)) continue;
        if (cp865.size() != wanted.size() || upper(cp865) != wanted) continue;
        // Two host names can fold to one DOS name where a folder is case-sensitive. The lowest
        // wins, "DATA" before "Data", so the choice does not hang on the listing order and the
        // scan cannot stop at the first match.
        if (!best || host_name < *best) best = std::wstring(host_name);
    } while (sys::FindNextFileW(search, &data));
    sys::FindClose(search);
    return best;
}

// Walks the path one component at a time, swapping each name for the host's spelling. Success with
// found false means that only the last component is missing, and path then says where it would be
// created. After an error out must not be used: path is empty, but found may already be true.
DosError HostPlatform::State::map_path(std::string_view dos, HostPath& out) const {
    out = HostPath{};
    std::wstring path;
    if (dos.size() >= 2 && dos[1] == ':' &&
        ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z'))) {
        path = win32::to_wide(dos.substr(0, 2));
        dos.remove_prefix(2);
    }
    if (!dos.empty() && dos[0] == '\\') {
        path.push_back(L'\\');
        dos.remove_prefix(1);
    }
    for (;;) {
        std::size_t sep = dos.find('\\');
        std::string_view component = dos.substr(0, sep);
        bool last = sep == std::string_view::npos;
        // The same fault has two numbers: in "A\B" a bad "A" is a missing path, a bad "B" a
        // missing file.
        DosError missing = last ? dos::kFileNotFound : dos::kPathNotFound;
        if (component == "." || component == "..") {
            // match skips the dot entries, so these go to Windows unresolved and count as found.
            path = join(path, win32::to_wide(component));
            out.found = true;
        } else {
            std::optional<std::string_view> name = dos_component(component);
            if (!name) return missing;
            // A device is never a file, whatever folder it is named in.
            if (win32::is_device_name(*name)) return last ? dos::kAccessDenied : dos::kPathNotFound;
            DosError unreadable = dos::kOk;
            std::optional<std::wstring> host_name = match(path, *name, &unreadable);
            if (unreadable != dos::kOk) return unreadable;
            out.found = host_name.has_value();
            // The last name may be new and keeps the caller's spelling; a folder on the way must
            // exist.
            if (host_name) path = join(path, *host_name);
            else if (last) path = join(path, win32::to_wide(*name));
            else return dos::kPathNotFound;
        }
        if (last) break;
        // Catches a plain file used as a folder before anything is looked up beneath it.
        if (!is_folder(path)) return dos::kPathNotFound;
        dos.remove_prefix(sep + 1);
    }
    out.path = std::move(path);
    return dos::kOk;
}

DosError HostPlatform::State::existing(std::string_view dos, HostPath& out, DWORD& attributes) const {
    if (DosError e = map_path(dos, out)) return e;
    if (!out.found) return dos::kFileNotFound;
    // The file can vanish between the listing and this query, so the result is checked although
    // the name was found.
    attributes = sys::GetFileAttributesW(out.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return dos_error_from_win32(GetLastError(), Op::path);
    return dos::kOk;
}

DosError HostPlatform::do_get_attributes(std::string_view path, std::uint16_t& attributes) {
    State::HostPath host;
    DWORD a = 0;
    if (DosError e = state_->existing(path, host, a)) return e;
    // Gives one value, not a combination: a folder that is also read-only reports as a directory.
    if (a & FILE_ATTRIBUTE_DIRECTORY) attributes = dos::kAttrDirectory;
    else if (a & FILE_ATTRIBUTE_READONLY) attributes = dos::kAttrReadOnly;
    else attributes = dos::kAttrArchive;
    return dos::kOk;
}

DosError HostPlatform::do_delete_file(std::string_view path) {
    State::HostPath host;
    DWORD a = 0;
    if (DosError e = state_->existing(path, host, a)) return e;
    if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return dos::kAccessDenied;
    if (!sys::DeleteFileW(host.path.c_str())) return dos_error_from_win32(GetLastError(), Op::path);
    return dos::kOk;
}

DosError HostPlatform::do_rename_file(std::string_view old_path, std::string_view new_path) {
    State::HostPath from;
    State::HostPath to;
    DWORD a = 0;
    // The old name is checked first, so a missing source is reported ahead of a bad or taken new
    // name. Folders pass too.
    if (DosError e = state_->existing(old_path, from, a)) return e;
    if (DosError e = state_->map_path(new_path, to)) return e;
    // The new name is matched without regard to case, so renaming "a.txt" to "A.TXT" finds the
    // file itself and is refused.
    if (to.found) return dos::kAccessDenied;
    // Without MOVEFILE_REPLACE_EXISTING a name taken meanwhile is refused, not replaced.
    if (!sys::MoveFileExW(from.path.c_str(), to.path.c_str(), 0)) return dos_error_from_win32(GetLastError(), Op::path);
    return dos::kOk;
}

}  // namespace veld
