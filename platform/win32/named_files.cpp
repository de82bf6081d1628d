// The host-file primitives of the Windows host: paths as Windows users type them, large reads,
// folders held open without FILE_SHARE_DELETE and everything below them made with NtCreateFile
// relative to the parent's handle, never through a reparse point; files renamed into place by
// handle (NtSetInformationFile, the name relative to the folder's handle); UTF-8 to the console as UTF-16; wildcards expanded; the console's width.
#include <algorithm>
#include <cwctype>
#include <vector>

#include "base/dos_name.h"
#include "platform/dos/write_loop.h"
#include "platform/win32/host.h"

namespace veld::win32 {

namespace {

// NTSTATUS values of NtCreateFile that tell what stands at a name.
constexpr NTSTATUS kObjectNameCollision = static_cast<NTSTATUS>(0xC0000035L);
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103L);
constexpr NTSTATUS kFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr NTSTATUS kObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS kObjectPathNotFound = static_cast<NTSTATUS>(0xC000003AL);
// The CreateOptions and dispositions of NtCreateFile (winternl.h leaves some out).
constexpr ULONG kFileCreate = 0x00000002;
constexpr ULONG kFileOpen = 0x00000001;
constexpr ULONG kFileOpenIf = 0x00000003;
constexpr ULONG kFileCreated = 0x00000002;
constexpr ULONG kDirectoryFile = 0x00000001;
constexpr ULONG kNonDirectoryFile = 0x00000040;
constexpr ULONG kSynchronousIoNonalert = 0x00000020;
constexpr ULONG kOpenReparsePoint = 0x00200000;
constexpr ULONG kCaseInsensitive = 0x00000040;  // OBJ_CASE_INSENSITIVE

HostStatus from_last_error() { return host_status(last_error()); }
HostStatus from_nt(NTSTATUS status) { return host_status(sys::RtlNtStatusToDosError(status)); }

// A host path as Windows takes it: UTF-16 from UTF-8, and past Windows's 259 characters the
// full path in its "\\?\" form (GetFullPathNameW makes "/" into "\" first, which that form does
// not), so that any length opens.
std::optional<std::wstring> host_path(std::string_view utf8) {
    if (utf8.empty() || utf8.find('\0') != std::string_view::npos) return std::nullopt;
    std::optional<std::wstring> wide = from_wtf8(utf8);
    if (!wide || wide->size() < MAX_PATH) return wide;
    if (wide->starts_with(L"\\\\?\\")) return wide;
    DWORD n = sys::GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    n = sys::GetFullPathNameW(wide->c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return wide;
    full.resize(n);
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

HostStatus not_found() { return host_status(ERROR_FILE_NOT_FOUND); }

// The last component of a path as typed ("\" or "/" between folders, a drive before ":").
std::wstring_view last_component(std::wstring_view path) {
    const std::size_t cut = path.find_last_of(L"\\/:");
    return cut == std::wstring_view::npos ? path : path.substr(cut + 1);
}

// A reserved device name (with any extension): no file, whatever folder it is named in.
bool names_a_device(std::wstring_view name) {
    std::wstring_view base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
    for (std::string_view device : dos_name::kReservedDevices) {
        if (device.size() != base.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < base.size() && same; ++i)
            same = std::towupper(base[i]) == static_cast<wchar_t>(device[i]);
        if (same) return true;
    }
    return false;
}

// What a handle opened as itself is: a link is a reparse point that stands for another name (a
// symbolic link, a junction); other reparse points (a cloud placeholder, a deduplicated file)
// are the file or folder they hold.
HostEntry entry_of(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (sys::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag))
        return HostEntry::link;
    if (sys::GetFileType(h) != FILE_TYPE_DISK) return HostEntry::other;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!sys::GetFileInformationByHandle(h, &info)) return HostEntry::other;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? HostEntry::folder : HostEntry::file;
}

// NtCreateFile of `name` relative to the folder's handle.
NTSTATUS create_relative(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                         ULONG options, HANDLE& h, ULONG_PTR* information = nullptr) {
    std::optional<std::wstring> wide = from_wtf8(name);
    if (!wide || wide->size() > 32767) return kObjectNameNotFound;
    UNICODE_STRING object_name{};
    object_name.Buffer = wide->data();
    object_name.Length = static_cast<USHORT>(wide->size() * sizeof(wchar_t));
    object_name.MaximumLength = object_name.Length;
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = folder;
    attributes.ObjectName = &object_name;
    attributes.Attributes = kCaseInsensitive;
    IO_STATUS_BLOCK io{};
    NTSTATUS status = sys::NtCreateFile(&h, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                                        options | kSynchronousIoNonalert, nullptr, 0);
    if (information != nullptr) *information = io.Information;
    return status;
}

// What a folder handle may do: list, make files and folders in it, and be waited on.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The words for what stands in the way of a folder.
HostStatus not_a_folder(HANDLE parent, std::string_view name) {
    HostEntry there = HostEntry::none;
    std::optional<FileId> id;
    if (look_in(parent, name, there, id) && there == HostEntry::link) return {HostError::link, "a symbolic link stands there"};
    return {HostError::exists, "something that is not a folder stands there"};
}

// Deletes the open file when its handle closes.
NTSTATUS set_disposition(HANDLE h) {
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    IO_STATUS_BLOCK io{};
    return sys::NtSetInformationFile(h, &io, &dispose, sizeof dispose, FileDispositionInformation);
}

// Writes every byte, or fails: a full disk is an error here.
HostStatus write_all(HANDLE h, std::string_view bytes) {
    std::size_t count = 0;
    Error err = dos::write_all<char>(bytes, count, false, [h](const char* p, std::size_t n, std::size_t& stored) {
        return write_once(h, p, n, stored);
    });
    if (err != 0) return host_status(err);
    return {};
}

// The length of the UTF-8 bytes at the end of `bytes` that start a character whose last bytes
// are still to come.
std::size_t cut_character(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

// Whether a name matches a pattern of * (any run) and ? (one character) without regard to case:
// FindFirstFileExW also matches the short 8.3 names of a volume that keeps them ("*.sav" would
// find "x.savf"), so each name it gives is matched again by its own name.
bool matches(std::wstring_view pattern, std::wstring_view name) {
    auto same = [](wchar_t a, wchar_t b) { return std::towupper(a) == std::towupper(b); };
    std::size_t p = 0, n = 0, star = std::wstring_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            mark = n;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

}  // namespace

bool component_name_ok(std::string_view utf8) {
    std::optional<std::wstring> wide = from_wtf8(utf8);
    if (!wide || wide->empty()) return false;
    for (wchar_t c : *wide)
        if (c < 0x20 || std::wstring_view(L"\\:*?\"<>|").find(c) != std::wstring_view::npos) return false;
    if (wide->back() == L' ' || wide->back() == L'.') return false;
    return !names_a_device(*wide);
}

HostStatus open_reading(std::string_view path, File& file) {
    std::optional<std::wstring> p = host_path(path);
    if (!p) return not_found();
    // The device namespace (\\.\) and the device names are no files, whatever folder they are
    // named in: a volume or a port would be read without end.
    if (p->starts_with(L"\\\\.\\") || p->starts_with(L"//./") || names_a_device(last_component(*p)))
        return {HostError::not_regular, "a device, not a file"};
    // Opened as itself first: a symbolic link or a junction is not gone through. Another reparse
    // point (a cloud file not yet on the disk, a deduplicated one) is the file it holds, opened
    // again through its filter, and only if it is still the same file.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
    HANDLE h = sys::CreateFileW(p->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const Error code = last_error();
        // A folder opens only for backup semantics: the plain open of one is refused.
        const DWORD attributes = sys::GetFileAttributesW(p->c_str());
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return {HostError::is_directory, "Is a folder"};
        return host_status(code);
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (sys::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !IsReparseTagNameSurrogate(tag.ReparseTag)) {
        FileId held{}, reopened{};
        const bool known = file_id(h, held).ok();
        sys::CloseHandle(h);
        h = sys::CreateFileW(p->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags,
                             nullptr);
        if (h == INVALID_HANDLE_VALUE) return from_last_error();
        if (!known || !file_id(h, reopened).ok() || !(held == reopened)) {
            sys::CloseHandle(h);
            return {HostError::link, "the file changed while it was opened"};
        }
    }
    const HostEntry entry = entry_of(h);
    if (entry != HostEntry::file) {
        sys::CloseHandle(h);
        if (entry == HostEntry::folder) return {HostError::is_directory, "Is a folder"};
        if (entry == HostEntry::link) return {HostError::link, "a symbolic link or junction, which savf does not go through"};
        return {HostError::not_regular, "not a regular file"};
    }
    file = h;
    return {};
}

HostStatus read_host(File file, std::span<std::uint8_t> buffer, std::size_t& count) {
    std::span<char> bytes(reinterpret_cast<char*>(buffer.data()), buffer.size());
    if (Error err = read_at_least(file, bytes, bytes.size(), count)) return host_status(err);
    return {};
}

HostStatus write_host(File file, std::string_view bytes) { return write_all(file, bytes); }

HostStatus close_host(File file) {
    if (!sys::CloseHandle(file)) return from_last_error();
    return {};
}

HostStatus open_stdin(File& file) {
    HANDLE in = sys::GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return {HostError::not_found, "there is no standard input"};
    // A console, NUL or a port: nothing a save file comes through.
    if (sys::GetFileType(in) == FILE_TYPE_CHAR) return {HostError::not_regular, "standard input is a terminal"};
    // A handle of its own, closed as every other; standard input itself stays open. ReadFile
    // translates nothing: the bytes come as they were sent.
    HANDLE own = INVALID_HANDLE_VALUE;
    if (!sys::DuplicateHandle(sys::GetCurrentProcess(), in, sys::GetCurrentProcess(), &own, 0, FALSE,
                              DUPLICATE_SAME_ACCESS))
        return from_last_error();
    file = own;
    return {};
}

HostStatus set_file_time(File file, const LocalTime& time) {
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(time.year);
    local.wMonth = static_cast<WORD>(time.month);
    local.wDay = static_cast<WORD>(time.day);
    local.wHour = static_cast<WORD>(time.hour);
    local.wMinute = static_cast<WORD>(time.minute);
    local.wSecond = static_cast<WORD>(time.second);
    local.wMilliseconds = static_cast<WORD>(time.hundredths * 10);
    SYSTEMTIME utc{};
    FILETIME stamp{};
    // The zone's rules for that date, daylight saving time included.
    if (!sys::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !sys::SystemTimeToFileTime(&utc, &stamp))
        return {HostError::other, "not a time this machine can hold"};
    if (!sys::SetFileTime(file, nullptr, &stamp, &stamp)) return from_last_error();
    return {};
}

HostStatus file_id(File file, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!sys::GetFileInformationByHandle(file, &info)) return from_last_error();
    id = {info.dwVolumeSerialNumber, static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    return {};
}

HostStatus open_folder(std::string_view path, File& folder, bool& created) {
    std::optional<std::wstring> p = host_path(path);
    if (!p) return not_found();
    if (sys::CreateDirectoryW(p->c_str(), nullptr)) created = true;
    else if (GetLastError() != ERROR_ALREADY_EXISTS) return from_last_error();
    // The folder the user names: a reparse point to one is followed. Held without
    // FILE_SHARE_DELETE: nobody renames or removes it while it is written in.
    HANDLE h = sys::CreateFileW(p->c_str(), kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return from_last_error();
    if (entry_of(h) != HostEntry::folder) {
        sys::CloseHandle(h);
        return {HostError::exists, "something that is not a folder stands there"};
    }
    folder = h;
    return {};
}

HostStatus make_folder_in(File parent, std::string_view name, File& folder, bool& created) {
    HANDLE h = INVALID_HANDLE_VALUE;
    ULONG_PTR information = 0;
    NTSTATUS status = create_relative(parent, name, kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, kFileOpenIf,
                                      kDirectoryFile | kOpenReparsePoint, h, &information);
    if (status == kNotADirectory || status == kObjectNameCollision) return not_a_folder(parent, name);
    if (status < 0) return from_nt(status);
    // Opened as itself: a junction or a link to a folder is not entered.
    if (entry_of(h) != HostEntry::folder) {
        sys::CloseHandle(h);
        return not_a_folder(parent, name);
    }
    created = information == kFileCreated;
    folder = h;
    return {};
}

HostStatus look_in(File folder, std::string_view name, HostEntry& entry, std::optional<FileId>& id) {
    HANDLE h = INVALID_HANDLE_VALUE;
    NTSTATUS status = create_relative(folder, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kFileOpen, kOpenReparsePoint, h);
    if (status == kObjectNameNotFound || status == kObjectPathNotFound) {
        entry = HostEntry::none;
        return {};
    }
    if (status < 0) return from_nt(status);
    entry = entry_of(h);
    FileId found{};
    if (file_id(h, found)) id = found;
    sys::CloseHandle(h);
    return {};
}

HostStatus create_in(File folder, std::string_view name, File& file) {
    HANDLE h = INVALID_HANDLE_VALUE;
    // DELETE: the handle renames the file into place, or deletes it.
    NTSTATUS status = create_relative(folder, name, GENERIC_WRITE | DELETE | SYNCHRONIZE, 0, kFileCreate,
                                      kNonDirectoryFile | kOpenReparsePoint, h);
    if (status == kObjectNameCollision || status == kFileIsADirectory) return host_status(ERROR_FILE_EXISTS);
    if (status < 0) return from_nt(status);
    file = h;
    return {};
}

HostStatus commit_in(File folder, File file, std::string_view, std::string_view name, bool replace) {
    std::optional<std::wstring> wide = from_wtf8(name);
    HostStatus status;
    if (!wide) {
        status = not_found();
    } else {
        // FILE_RENAME_INFORMATION (the layout of FILE_RENAME_INFO) ends in the name, of any
        // length, relative to the folder's handle. NtSetInformationFile takes the name as it
        // stands; SetFileInformationByHandle would make it a full path first under Wine.
        std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + wide->size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = replace ? TRUE : FALSE;
        rename->RootDirectory = folder;
        rename->FileNameLength = static_cast<DWORD>(wide->size() * sizeof(wchar_t));
        std::copy(wide->begin(), wide->end(), rename->FileName);
        IO_STATUS_BLOCK io{};
        NTSTATUS result = sys::NtSetInformationFile(file, &io, rename, static_cast<ULONG>(buffer.size()),
                                                    FileRenameInformation);
        if (result < 0) status = result == kObjectNameCollision ? host_status(ERROR_FILE_EXISTS) : from_nt(result);
    }
    if (!status.ok()) set_disposition(file);
    HostStatus closed = close_host(file);
    return status.ok() ? closed : status;
}

HostStatus discard_in(File, File file, std::string_view) {
    HostStatus status;
    if (NTSTATUS result = set_disposition(file); result < 0) status = from_nt(result);
    HostStatus closed = close_host(file);
    return status.ok() ? closed : status;
}

HostStatus expand_wildcards(std::string_view argument, std::vector<std::string>& paths) {
    std::optional<std::wstring> wide = from_wtf8(argument);
    const std::wstring_view last = wide ? last_component(*wide) : std::wstring_view{};
    if (!wide || last.find_first_of(L"*?") == std::wstring_view::npos) {
        paths.emplace_back(argument);
        return {};
    }
    const std::wstring folder = wide->substr(0, wide->size() - last.size());
    WIN32_FIND_DATAW data{};
    HANDLE search = sys::FindFirstFileExW(wide->c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        // Nothing matches: the argument as it stands, which then is not found, as a shell
        // without a match hands it on.
        paths.emplace_back(argument);
        return {};
    }
    std::vector<std::wstring> names;
    do {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L".." && matches(last, name)) names.emplace_back(name);
    } while (sys::FindNextFileW(search, &data));
    sys::FindClose(search);
    // In the order Windows users see in a folder: without regard to case.
    auto folded = [](const std::wstring& s) {
        std::wstring f = s;
        for (wchar_t& c : f) c = static_cast<wchar_t>(std::towupper(c));
        return f;
    };
    std::sort(names.begin(), names.end(), [&](const std::wstring& a, const std::wstring& b) {
        const std::wstring fa = folded(a), fb = folded(b);
        return fa != fb ? fa < fb : a < b;
    });
    if (names.empty()) paths.emplace_back(argument);
    for (const std::wstring& name : names) paths.push_back(to_wtf8(folder + name));
    return {};
}

HostStatus write_standard(dos::Stream stream, std::string_view utf8, std::string& carry) {
    HANDLE h = sys::GetStdHandle(stream == dos::Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return host_status(ERROR_INVALID_HANDLE);
    DWORD mode = 0;
    if (!sys::GetConsoleMode(h, &mode)) return write_all(h, utf8);
    // A console takes characters: the bytes of one cut between two writes wait for the rest.
    std::string bytes = std::move(carry);
    bytes.append(utf8);
    const std::size_t cut = cut_character(bytes);
    carry = bytes.substr(bytes.size() - cut);
    bytes.resize(bytes.size() - cut);
    std::optional<std::wstring> wide = from_wtf8(bytes);
    if (!wide) {
        // Not UTF-8 (a byte of a name that is none): each such byte shows as U+FFFD.
        wide.emplace();
        for (std::size_t i = 0; i < bytes.size();) {
            std::size_t n = 1;
            while (n <= 4 && i + n <= bytes.size() && !from_wtf8(bytes.substr(i, n))) ++n;
            if (n > 4 || i + n > bytes.size()) {
                wide->push_back(L'\xFFFD');
                ++i;
            } else {
                wide->append(*from_wtf8(bytes.substr(i, n)));
                i += n;
            }
        }
    }
    std::size_t count = 0;
    Error err = dos::write_all<wchar_t>(*wide, count, false, [h](const wchar_t* units, std::size_t size, std::size_t& stored) {
        DWORD n = 0;
        if (!sys::WriteConsoleW(h, units, static_cast<DWORD>(std::min<std::size_t>(size, 16384)), &n, nullptr))
            return last_error();
        stored = n;
        return Error{0};
    });
    if (err != 0) return host_status(err);
    return {};
}

HostTerminal terminal(dos::Stream stream) {
    HostTerminal t;
    HANDLE h = sys::GetStdHandle(stream == dos::Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !sys::GetConsoleMode(h, &mode)) return t;
    t.is_terminal = true;
    t.columns = 80;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (sys::GetConsoleScreenBufferInfo(h, &info) && info.srWindow.Right > info.srWindow.Left)
        t.columns = info.srWindow.Right - info.srWindow.Left + 1;
    return t;
}

HostStatus file_size(File file, std::uint64_t& size) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!sys::GetFileInformationByHandle(file, &info)) return from_last_error();
    size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return {};
}

std::uint64_t steady_milliseconds() { return sys::GetTickCount64(); }

unsigned long process_id() { return sys::GetCurrentProcessId(); }

}  // namespace veld::win32
