// ERRLOGD: the error-log program that veld loads by name and calls with one
// 80-character block; it keeps the entries in a text file.
//
// The block: position 1 the function code, 2-5 filler, 6-80 the 75-character
// entry (module name 8, century 2, date 6, time 8, text 51), in code page 865.
//
// - "P" appends the entry to the log as one line: the entry without its
//   trailing blanks, converted to UTF-8, then "\n". The file is opened,
//   appended to and closed on every call, so an entry is on disk before the
//   call returns even if the tool dies right after.
// - "G" puts the latest entry of the log (its last line, converted back to
//   code page 865 and blank-padded to 75) into the entry part of the block.
//   With no log, or an empty one, the block is left as it is.
// - Any other code changes nothing.
//
// The log is the file named by the environment variable VELD_ERRLOG, or
// veld-errors.log in the current directory when that is unset or empty. It
// must be a regular file of its own: it is opened without following a final
// symbolic link and without waiting, so a link, a FIFO or a device is never
// written to (nor waited for), and a "P" takes an exclusive lock (flock,
// without waiting) for its append, so a log that is a file the tool holds
// open (its save file, its listing) is not written either. Such a log is
// refused with 5; a "G" leaves the block as it is.
//
// The returned value becomes the tool's return code: 0, or for a "P" that
// could not store its line a DOS error number (3 path not found, 5 access
// denied: a link, FIFO, device or directory, a locked log, no permission;
// 29 write fault, 31 general failure).
//
// This program is built on its own and uses nothing of the tool.
#ifdef _WIN32
#include <windows.h>

#include <cwctype>
#include <string>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kBlockLength = 80;
constexpr std::size_t kEntryOffset = 5;
constexpr std::size_t kEntryLength = 75;
constexpr const char* kDefaultLog = "veld-errors.log";

constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kWriteFault = 29;
constexpr int kGeneralFailure = 31;

// Code page 865 to Unicode. The control codes are given the glyphs the PC
// shows for them, so that every entry stays on one line of the log and reads
// back unchanged; NUL is written as a blank.
constexpr std::uint16_t kUnicode[256] = {
    /* 00 */ 0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
             0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    /* 10 */ 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
             0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    /* 20 */ 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
             0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    /* 30 */ 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
             0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    /* 40 */ 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
             0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    /* 50 */ 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
             0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    /* 60 */ 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
             0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    /* 70 */ 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
             0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    /* 80 */ 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
             0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    /* 90 */ 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
             0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x20A7, 0x0192,
    /* A0 */ 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
             0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00A4,
    /* B0 */ 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
             0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    /* C0 */ 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
             0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    /* D0 */ 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
             0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    /* E0 */ 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
             0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    /* F0 */ 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
             0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

#ifndef _WIN32
const char* log_name() {
    const char* name = std::getenv("VELD_ERRLOG");
    return name != nullptr && name[0] != '\0' ? name : kDefaultLog;
}
#endif

// One code point of the BMP as UTF-8; returns the bytes written (1 to 3).
std::size_t put_utf8(std::uint16_t u, char* out) {
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
}

// The code page 865 byte of a code point; "?" for one the page lacks.
char to_cp865(std::uint32_t u) {
    if (u >= 0x20 && u < 0x7F) return static_cast<char>(u);
    for (int b = 1; b < 256; ++b)  // from 1: a blank reads back as a blank, not NUL
        if (kUnicode[b] == u) return static_cast<char>(b);
    return '?';
}

#ifdef _WIN32


// Windows: the log opened with CreateFileW, never through a reparse point (a symbolic link or a
// junction), never a device, and shared with nobody while a line is appended: a log that is a
// file the tool holds open (its save file, its listing) is a sharing violation and left alone.

// VELD_ERRLOG as Windows keeps it (UTF-16), or veld-errors.log.
std::wstring log_name_wide() {
    DWORD size = GetEnvironmentVariableW(L"VELD_ERRLOG", nullptr, 0);
    if (size > 1) {
        std::wstring name(size, L'\0');
        DWORD n = GetEnvironmentVariableW(L"VELD_ERRLOG", name.data(), size);
        if (n > 0 && n < size) {
            name.resize(n);
            return name;
        }
    }
    return L"veld-errors.log";
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 and the console names, with any extension, in any folder.
bool names_a_device(const std::wstring& path) {
    std::size_t slash = path.find_last_of(L"\\/:");
    std::wstring base = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
    base = base.substr(0, base.find(L'.'));
    while (!base.empty() && (base.back() == L' ')) base.pop_back();
    for (wchar_t& c : base) c = static_cast<wchar_t>(std::towupper(c));
    for (const wchar_t* d : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"})
        if (base == d) return true;
    return base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT")) && base[3] >= L'1' &&
           base[3] <= L'9';
}

int win32_to_dos(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: return kPathNotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:  // a file the tool holds open
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_CANT_ACCESS_FILE: return kAccessDenied;
        default: return kGeneralFailure;
    }
}

// The log opened for `access`, or INVALID_HANDLE_VALUE with the DOS error in `error` unless it
// is a disk file of its own.
HANDLE open_log(DWORD access, DWORD share, DWORD disposition, int& error) {
    std::wstring name = log_name_wide();
    if (names_a_device(name)) {
        error = kAccessDenied;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = CreateFileW(name.c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = win32_to_dos(GetLastError());
        return h;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(h);
        error = kAccessDenied;
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

int append_line(const char* line, std::size_t n) {
    int error = 0;
    // FILE_APPEND_DATA alone: every write goes to the end. Shared with nobody while it is open.
    HANDLE h = open_log(FILE_APPEND_DATA | SYNCHRONIZE, 0, OPEN_ALWAYS, error);
    if (h == INVALID_HANDLE_VALUE) return error;
    std::size_t written = 0;
    while (written < n) {
        DWORD w = 0;
        if (!WriteFile(h, line + written, static_cast<DWORD>(n - written), &w, nullptr) || w == 0) break;
        written += w;
    }
    bool closed = CloseHandle(h) != 0;
    return written == n && closed ? 0 : kWriteFault;
}

// Up to `size` bytes of the end of the log; 0 without a log.
std::size_t read_tail(unsigned char* tail, std::size_t size) {
    int error = 0;
    HANDLE h = open_log(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, error);
    if (h == INVALID_HANDLE_VALUE) return 0;
    std::size_t n = 0;
    LARGE_INTEGER length{};
    if (GetFileSizeEx(h, &length) && length.QuadPart > 0) {
        LARGE_INTEGER from{};
        from.QuadPart = length.QuadPart > static_cast<LONGLONG>(size) ? length.QuadPart - static_cast<LONGLONG>(size) : 0;
        if (SetFilePointerEx(h, from, nullptr, FILE_BEGIN)) {
            while (n < size) {
                DWORD r = 0;
                if (!ReadFile(h, tail + n, static_cast<DWORD>(size - n), &r, nullptr) || r == 0) break;
                n += r;
            }
        }
    }
    CloseHandle(h);
    return n;
}

#else

int errno_to_dos(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ELOOP:   // the log is a symbolic link
        case ENXIO:   // a FIFO nobody reads, a device that is not there
        case EWOULDBLOCK:  // the log is locked: it is a file the tool holds open
            return kAccessDenied;
        default: return kGeneralFailure;
    }
}

// The log, opened without waiting and without following a final symbolic link; -1 with the
// DOS error in `error` unless it is a regular file. A FIFO or a device never holds up the
// caller, and a link never makes the log land in (or create) another file.
int open_log(int flags, int& error) {
    int fd = ::open(log_name(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno_to_dos(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = kAccessDenied;
        ::close(fd);
        return -1;
    }
    return fd;
}

int append_line(const char* line, std::size_t n) {
    int error = 0;
    int fd = open_log(O_WRONLY | O_APPEND | O_CREAT, error);
    if (fd < 0) return error;
    // The tool holds its save file with a shared lock and its listing with an exclusive one: a
    // log that is one of them (a hard link, or VELD_ERRLOG naming it) conflicts and is left
    // alone. A file system without locks goes without.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EINVAL && errno != EOPNOTSUPP) {
        error = errno_to_dos(errno);
        ::close(fd);
        return error;
    }
    std::size_t written = 0;
    while (written < n) {
        ssize_t w = ::write(fd, line + written, n - written);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        written += static_cast<std::size_t>(w);
    }
    bool closed = ::close(fd) == 0;
    return written == n && closed ? 0 : kWriteFault;
}

// Up to `size` bytes of the end of the log; 0 without one.
std::size_t read_tail(unsigned char* tail, std::size_t size) {
    int error = 0;
    int fd = open_log(O_RDONLY, error);
    if (fd < 0) return 0;
    std::size_t n = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        off_t from = st.st_size > static_cast<off_t>(size) ? st.st_size - static_cast<off_t>(size) : 0;
        while (n < size) {
            ssize_t r = ::pread(fd, tail + n, size - n, from + static_cast<off_t>(n));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            n += static_cast<std::size_t>(r);
        }
    }
    ::close(fd);
    return n;
}

#endif

int put_entry(const char* entry) {
    std::size_t length = kEntryLength;
    while (length > 0 && entry[length - 1] == ' ') --length;
    char line[kEntryLength * 3 + 1];
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) n += put_utf8(kUnicode[static_cast<unsigned char>(entry[i])], line + n);
    line[n++] = '\n';

    return append_line(line, n);
}

// Decodes one UTF-8 sequence starting at s (length left n); returns its
// length, at least 1, and the code point (0xFFFD for a malformed one).
std::size_t get_utf8(const unsigned char* s, std::size_t n, std::uint32_t& u) {
    std::size_t need = s[0] < 0x80 ? 1 : (s[0] & 0xE0) == 0xC0 ? 2 : (s[0] & 0xF0) == 0xE0 ? 3
                     : (s[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (need == 0 || need > n) {
        u = 0xFFFD;
        return 1;
    }
    u = need == 1 ? s[0] : s[0] & (0x7F >> need);
    for (std::size_t i = 1; i < need; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            u = 0xFFFD;
            return i;
        }
        u = u << 6 | (s[i] & 0x3F);
    }
    return need;
}

void get_latest_entry(char* entry) {
    // A line the program writes is at most 226 bytes; the tail of the file
    // holds the last one whole.
    unsigned char tail[512];
    std::size_t n = read_tail(tail, sizeof tail);

    if (n > 0 && tail[n - 1] == '\n') --n;
    if (n > 0 && tail[n - 1] == '\r') --n;
    std::size_t start = n;
    while (start > 0 && tail[start - 1] != '\n') --start;
    if (start == 0 && n == 0) return;  // no entry yet

    std::size_t out = 0;
    for (std::size_t i = start; i < n && out < kEntryLength;) {
        std::uint32_t u = 0;
        i += get_utf8(tail + i, n - i, u);
        entry[out++] = to_cp865(u);
    }
    std::memset(entry + out, ' ', kEntryLength - out);
}

}  // namespace

extern "C" int ERRLOGD(char* block) {
    static_assert(kEntryOffset + kEntryLength == kBlockLength);
    char* entry = block + kEntryOffset;
    switch (block[0]) {
        case 'P': return put_entry(entry);
        case 'G': get_latest_entry(entry); return 0;
        default: return 0;
    }
}
