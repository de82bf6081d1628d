// Files on Windows: open, create, read, write, seek and close, the share modes and the handles.
#include <algorithm>
#include <limits>
#include <new>

#include "platform/win32_state.h"
#include "platform/win32_syscalls.h"

namespace veld {

namespace sys = win32::sys;

using win32::dos_error_from_win32;
using win32::Op;

namespace {

constexpr FileHandle kFirstHandle = 5;  // after the five DOS standard handles

// Closes a freshly opened handle that may not be used; returns the error.
DosError refuse(HANDLE h, DosError e) {
    sys::CloseHandle(h);
    return e;
}

// What a freshly opened handle is: only a disk file that is no folder may be used; for writing
// not one with the read-only attribute, nor a reparse point (a symbolic link or a junction,
// opened as itself: what is written is always a file of its own). Closes the handle when it
// may not be used.
DosError check_open(HANDLE h, bool writing) {
    if (sys::GetFileType(h) != FILE_TYPE_DISK) return refuse(h, dos::kAccessDenied);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!sys::GetFileInformationByHandle(h, &info)) return refuse(h, dos_error_from_win32(GetLastError(), Op::path));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return refuse(h, dos::kAccessDenied);
    if (writing && (info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return refuse(h, dos::kAccessDenied);
    return dos::kOk;
}

// Opens for writing never follow a reparse point; reading may.
DWORD open_flags(bool writing) { return FILE_ATTRIBUTE_NORMAL | (writing ? FILE_FLAG_OPEN_REPARSE_POINT : 0); }

DWORD chunk(std::size_t left) {
    return static_cast<DWORD>(std::min<std::size_t>(left, std::numeric_limits<DWORD>::max() / 2 + 1));
}

}  // namespace

HostPlatform::State::Open* HostPlatform::State::find(FileHandle id) {
    for (Open& open : handles)
        if (open.id == id) return &open;
    return nullptr;
}

DosError HostPlatform::State::keep(HANDLE h, bool writable, FileHandle& id) {
    FileHandle next = kFirstHandle;
    while (find(next) != nullptr) ++next;
    try {
        // A file opened for reading only is read ahead (a buffer that cannot be had: unbuffered).
        handles.push_back({next, h, writable, win32::ReadAhead(!writable)});
    } catch (const std::bad_alloc&) {
        sys::CloseHandle(h);
        return dos::kNotEnoughMemory;
    }
    id = next;
    return dos::kOk;
}

DosError HostPlatform::do_open_file(std::string_view path, FileAccess access, FileHandle& handle) {
    State::HostPath host;
    if (DosError e = state_->map_path(path, host)) return e;
    if (!host.found) return dos::kFileNotFound;
    bool writing = access == FileAccess::read_write;
    HANDLE h = sys::CreateFileW(host.path.c_str(), writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                writing ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING, open_flags(writing), nullptr);
    if (h == INVALID_HANDLE_VALUE) return dos_error_from_win32(GetLastError(), Op::path);
    if (DosError e = check_open(h, writing)) return e;
    return state_->keep(h, writing, handle);
}

DosError HostPlatform::do_create_file(std::string_view path, FileHandle& handle) {
    State::HostPath host;
    if (DosError e = state_->map_path(path, host)) return e;
    bool existed = host.found;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!existed) {
        h = sys::CreateFileW(host.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             open_flags(true), nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return dos_error_from_win32(code, Op::path);
            existed = true;  // made by someone else meanwhile: empty that one
        }
    }
    if (existed) {
        // Opened shared with nobody before it is emptied, so a refused create never empties one.
        h = sys::CreateFileW(host.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             open_flags(true), nullptr);
        if (h == INVALID_HANDLE_VALUE) return dos_error_from_win32(GetLastError(), Op::path);
        if (DosError e = check_open(h, true)) return e;
        if (!sys::SetEndOfFile(h)) return refuse(h, dos_error_from_win32(GetLastError(), Op::path));
    }
    return state_->keep(h, true, handle);
}

DosError HostPlatform::do_read_file(FileHandle handle, std::span<char> buffer, std::size_t& count) {
    count = 0;
    State::Open* open = state_->find(handle);
    if (open == nullptr) return dos::kInvalidHandle;
    return open->readahead.read(open->handle, buffer, count);
}

DosError HostPlatform::do_write_file(FileHandle handle, std::span<const char> bytes, std::size_t& count) {
    count = 0;
    State::Open* open = state_->find(handle);
    // A handle opened for reading is no handle to write to, as on Linux (EBADF).
    if (open == nullptr || !open->writable) return dos::kInvalidHandle;
    HANDLE h = open->handle;
    while (count < bytes.size()) {
        DWORD n = 0;
        if (!sys::WriteFile(h, bytes.data() + count, chunk(bytes.size() - count), &n, nullptr)) {
            DWORD code = GetLastError();
            if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) break;  // a full disk: the count tells
            return dos_error_from_win32(code, Op::write);
        }
        if (n == 0) break;
        count += n;
    }
    return dos::kOk;
}

DosError HostPlatform::do_seek_file(FileHandle handle, std::int64_t offset, SeekFrom from,
                                    std::int64_t& position) {
    State::Open* open = state_->find(handle);
    if (open == nullptr) return dos::kInvalidHandle;
    HANDLE h = open->handle;
    if (DosError e = open->readahead.seeking(h)) return e;
    DWORD method = from == SeekFrom::start ? FILE_BEGIN : from == SeekFrom::current ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER result{};
    if (!sys::SetFilePointerEx(h, distance, &result, method)) return dos_error_from_win32(GetLastError(), Op::seek);
    position = result.QuadPart;
    return dos::kOk;
}

DosError HostPlatform::do_close_file(FileHandle handle) {
    auto& handles = state_->handles;
    auto it = std::find_if(handles.begin(), handles.end(), [&](const State::Open& o) { return o.id == handle; });
    if (it == handles.end()) return dos::kInvalidHandle;
    HANDLE h = it->handle;
    handles.erase(it);
    // The handle is gone whatever CloseHandle says.
    if (!sys::CloseHandle(h)) return dos_error_from_win32(GetLastError(), Op::close);
    return dos::kOk;
}

}  // namespace veld
