// Paths on Windows: where a DOS path starts, folders searched name by name, and the attribute
// query, delete and rename of a mapped path.
#include "platform/win32/host.h"

namespace veld::win32 {

using dos::Op;

Path start_path(const Charset&, std::string_view drive, bool from_root) {
    Path path = to_wide(drive);
    // "C:" alone means the current folder on that drive, while "C:\" is its root, so the backslash
    // goes on only when the root is meant.
    if (from_root) path.push_back(L'\\');
    return path;
}

Path join(const Path& dir, PathView name) {
    Path path = dir;
    // A colon gets no backslash: "C:" and "*" give "C:*", still relative to the drive's current
    // folder, where "C:\*" would search the root.
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/' && path.back() != L':') path.push_back(L'\\');
    path.append(name);
    return path;
}

bool is_directory(const Path& path) {
    DWORD a = sys::GetFileAttributesW(path.c_str());
    // The failure value has every bit set, so without the first test a missing path would pass as
    // a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Directory::~Directory() {
    if (search_ != INVALID_HANDLE_VALUE) sys::FindClose(search_);
}

bool Directory::open(const Path& dir, DosError& unreadable) {
    unreadable = dos::kOk;
    const Path pattern = join(dir, L"*");
    search_ = sys::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data_, FindExSearchNameMatch, nullptr, 0);
    if (search_ != INVALID_HANDLE_VALUE) {
        // The search call has already put the first entry in data_; next() must hand that out
        // before it asks for another.
        pending_ = true;
        return true;
    }
    DWORD code = GetLastError();
    // These codes mean nothing to list, so unreadable stays kOk; others, such as access denied,
    // are reported through it.
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && code != ERROR_DIRECTORY &&
        code != ERROR_NO_MORE_FILES)
        unreadable = dos_error(code, Op::path);
    return false;
}

bool Directory::next(PathView& name) {
    if (!pending_ && !sys::FindNextFileW(search_, &data_)) return false;
    pending_ = false;
    // The view points into data_, so the following call overwrites the name.
    name = data_.cFileName;
    return true;
}

DosError stat(const Path& path, Stat& st) {
    DWORD a = sys::GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return dos_error(last_error(), Op::path);
    st.directory = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    st.read_only = (a & FILE_ATTRIBUTE_READONLY) != 0;
    return dos::kOk;
}

DosError remove(const Path& path) {
    if (!sys::DeleteFileW(path.c_str())) return dos_error(last_error(), Op::path);
    return dos::kOk;
}

// With no flags set, a file is not moved to another volume either.
DosError rename(const Path& from, const Path& to, const Stat&) {
    // Without MOVEFILE_REPLACE_EXISTING a name taken meanwhile is refused, not replaced.
    if (!sys::MoveFileExW(from.c_str(), to.c_str(), 0)) return dos_error(last_error(), Op::path);
    return dos::kOk;
}

}  // namespace veld::win32
