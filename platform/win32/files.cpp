// Files on Windows: opens and creates under the share modes, and the reads, writes, seeks and
// closes of a handle.
#include "platform/win32/host.h"

namespace veld::win32 {

using dos::Op;

namespace {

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
    if (!sys::GetFileInformationByHandle(h, &info)) return refuse(h, dos_error(last_error(), Op::path));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return refuse(h, dos::kAccessDenied);
    if (writing && (info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return refuse(h, dos::kAccessDenied);
    return dos::kOk;
}

// Opens for writing never follow a reparse point; reading may.
DWORD open_flags(bool writing) { return FILE_ATTRIBUTE_NORMAL | (writing ? FILE_FLAG_OPEN_REPARSE_POINT : 0); }

}  // namespace

DosError open_existing(const Path& path, bool writing, File& file, std::optional<FileId>& id) {
    HANDLE h = sys::CreateFileW(path.c_str(), writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                writing ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING, open_flags(writing), nullptr);
    if (h == INVALID_HANDLE_VALUE) return dos_error(last_error(), Op::path);
    if (DosError e = check_open(h, writing)) return e;
    file = h;
    id.reset();
    return dos::kOk;
}

DosError create(const Path& path, bool existed, File& file, std::optional<FileId>& id) {
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!existed) {
        h = sys::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, open_flags(true),
                             nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD code = last_error();
            if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return dos_error(code, Op::path);
            existed = true;  // made by someone else meanwhile: empty that one
        }
    }
    if (existed) {
        // Opened shared with nobody before it is emptied, so a refused create never empties one.
        h = sys::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, open_flags(true),
                             nullptr);
        if (h == INVALID_HANDLE_VALUE) return dos_error(last_error(), Op::path);
        if (DosError e = check_open(h, true)) return e;
        if (!sys::SetEndOfFile(h)) return refuse(h, dos_error(last_error(), Op::path));
    }
    file = h;
    id.reset();
    return dos::kOk;
}

Error read_at_least(File file, std::span<char> buffer, std::size_t wanted, std::size_t& count) {
    count = 0;
    while (count < wanted) {
        DWORD n = 0;
        if (!sys::ReadFile(file, buffer.data() + count, chunk(buffer.size() - count), &n, nullptr)) {
            DWORD code = last_error();
            if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) break;  // the end
            return code;
        }
        if (n == 0) break;
        count += n;
    }
    return 0;
}

Error move_by(File file, std::int64_t delta) {
    LARGE_INTEGER distance{};
    distance.QuadPart = delta;
    return sys::SetFilePointerEx(file, distance, nullptr, FILE_CURRENT) ? 0 : last_error();
}

Error write_once(File file, const char* bytes, std::size_t size, std::size_t& stored) {
    DWORD n = 0;
    if (!sys::WriteFile(file, bytes, chunk(size), &n, nullptr)) return last_error();
    stored = n;
    return 0;
}

DosError seek(File file, std::int64_t offset, SeekFrom from, std::int64_t& position) {
    DWORD method = from == SeekFrom::start ? FILE_BEGIN : from == SeekFrom::current ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER result{};
    if (!sys::SetFilePointerEx(file, distance, &result, method)) return dos_error(last_error(), Op::seek);
    position = result.QuadPart;
    return dos::kOk;
}

DosError close(File file) {
    if (!sys::CloseHandle(file)) return dos_error(last_error(), Op::close);
    return dos::kOk;
}

}  // namespace veld::win32
