// The operating-system services on Linux: DOS paths, handles and error numbers over POSIX.
//
// How the DOS services are obtained here:
//
// - Command tail: the program's arguments joined by single blanks behind a
//   leading blank (no arguments: length 0), converted from UTF-8 to code page
//   865 with iconv and cut to 126 characters; CR follows the last one. A
//   character without a CP865 form, and every byte that is not valid UTF-8,
//   becomes one "?". The length counts CP865 bytes.
// - Standard output and standard error: CP865 text converted to UTF-8 with
//   iconv and written straight to fd 1 and fd 2 (nothing is buffered, so
//   nothing is lost at the end of the process); a line end is CR LF.
// - End of process: stdio flushed, then exit with the status.
// - Environment: exact, case-sensitive name; the value converted from UTF-8
//   to CP865 ("?" as above); unset, or a name that cannot be one (empty,
//   holding "=" or NUL), gives an empty value.
// - Paths: one mapping (map_path) used by every service that takes a path. A
//   drive letter and ":" are dropped: the host file system is the only drive,
//   so "C:\DATA" is /DATA and "C:NAME" is NAME in the current directory. "\"
//   separates directories; a leading "\" starts at the host root. Each
//   component is matched against the host names of its directory without
//   regard to case: both sides in CP865 (host names converted from UTF-8; a
//   host name without a CP865 form never matches) and upper-cased by the rule
//   of CHARCONV "U". Of several matching host names the one that sorts first
//   byte-wise is taken, whatever the case of the request. A name that matches
//   nothing (a file being created or a rename target) is used as given,
//   converted to UTF-8. "." and ".." are allowed. A component that is not a
//   valid DOS name (empty; name over 8 or extension over 3 characters; a
//   second dot; a blank, a control character or one of / : ; , = + " [ ] < >
//   | * ?) is not found by any service: error 2 as the last component, 3 as a
//   directory part. A directory part that does not exist or is not a
//   directory gives 3. A trailing dot is no extension ("NAME." is "NAME").
//   The upper-case rule drops accents as CHARCONV "U" does, so CAFE.SAV
//   also answers for a host file café.sav. A directory that cannot be read
//   gives the DOS error of its errno (4 when descriptors run out), never 2.
// - Attributes: 10h a directory; 01h a file whose owner has no write
//   permission; 20h any other file. A read-only file is read-only for every
//   user, root included: deleting it, opening it read_write and creating over
//   it fail with 5, checked on the mode bits here because root bypasses them.
//   A directory cannot be deleted, opened or created over (5). Only regular
//   files open; anything else (a FIFO, a device) gives 5.
// - Rename never replaces: a new name that a host name already matches gives
//   5 (renameat2 with RENAME_NOREPLACE closes the race); a missing old name 2.
//   Renaming a read-only file or a directory is allowed, as on DOS.
// - Sharing: flock on every open, which conflicts between two opens even in
//   one process, as DOS sharing does. read takes a shared lock, read_write and
//   create an exclusive one; a conflict gives 32 and leaves nothing open.
//   create locks before it empties an existing file, so a refused create
//   never empties one. On a file system without flock the open goes on
//   without the lock (DOS without sharing support).
// - Handles are host descriptors opened with O_CLOEXEC; only handles opened
//   here and not yet closed are accepted (anything else gives 6), so a stale
//   handle can never reach a descriptor that someone else owns. Open files
//   are closed when the platform is destroyed.
// - Read loops over EINTR and short reads: N bytes come back unless the end
//   is reached. Write stores everything, or on a full disk (ENOSPC, EFBIG,
//   EDQUOT) succeeds with the count stored. Offsets are 64-bit. A write of 0
//   bytes stores nothing (it does not truncate, as DOS function 40h would).
// - Errors: dos_error_from_errno below is the only errno table. ENOENT 2,
//   ENOTDIR/ENAMETOOLONG/ELOOP 3, EMFILE/ENFILE 4, EACCES/EPERM/EISDIR/
//   EEXIST/ENOTEMPTY/ETXTBSY 5, ENOSPC/EDQUOT 5 on a path (a full directory)
//   and 29 elsewhere where they are not a short write, EFBIG 29, EROFS 19
//   (write protect), ENOMEM 8, EBADF 6, EIO 30 on a read and 29 on a write or
//   close, EWOULDBLOCK on a lock and EBUSY 32, EINVAL/EOVERFLOW on a seek 25
//   (a position before the start), EXDEV 17 (not same device); anything else
//   31 (general failure).
// - Date and time: the local clock (clock_gettime, localtime_r) unless a test
//   set another; "YYMMDD" with the year modulo 100, "HHMMSShh".
// - Memory: malloc and free; a request for 0 bytes gets a valid pointer.
// - Dynamic call: the program NAME (trailing blanks dropped, upper-cased, at
//   most 8 characters) is the shared object NAME.so, matched like a path
//   component, looked for in the current directory and then in each directory
//   of the host PATH (":" separated; empty entries are skipped, the current
//   directory having been searched first). Its entry point is
//   extern "C" int NAME(char* block); the value returned is the return code.
//   Loaded once (RTLD_NOW | RTLD_LOCAL) and kept for the run. Failures: 2 not
//   found, 5 already active, 8 no memory, 11 not a loadable shared object,
//   no entry point of that name, or a file that group or others may write
//   or that another user than this one or root owns (such code is never
//   loaded). Nothing is displayed.
#include "platform/host_platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_errno.h"
#include "base/cp865.h"

namespace veld {

namespace host {

namespace {

constexpr DosError kNotSameDevice = 17;

struct ErrnoRow {
    int err;
    std::optional<HostOp> op;  // none: every operation
    DosError dos;
};

// First row whose errno and operation fit; anything else is a general failure.
const ErrnoRow kErrnoTable[] = {
    {ENOENT, std::nullopt, dos::kFileNotFound},
    {ENOTDIR, std::nullopt, dos::kPathNotFound},
    {ENAMETOOLONG, std::nullopt, dos::kPathNotFound},
    {ELOOP, std::nullopt, dos::kPathNotFound},
    {EMFILE, std::nullopt, dos::kTooManyOpenFiles},
    {ENFILE, std::nullopt, dos::kTooManyOpenFiles},
    {EACCES, std::nullopt, dos::kAccessDenied},
    {EPERM, std::nullopt, dos::kAccessDenied},
    {EISDIR, std::nullopt, dos::kAccessDenied},
    {EEXIST, std::nullopt, dos::kAccessDenied},
    {ENOTEMPTY, std::nullopt, dos::kAccessDenied},
    {ETXTBSY, std::nullopt, dos::kAccessDenied},
    {ENOSPC, HostOp::path, dos::kAccessDenied},  // a full directory
    {EDQUOT, HostOp::path, dos::kAccessDenied},
    {ENOSPC, std::nullopt, dos::kWriteFault},  // where it is not a short write
    {EDQUOT, std::nullopt, dos::kWriteFault},
    {EFBIG, std::nullopt, dos::kWriteFault},
    {EROFS, std::nullopt, dos::kWriteProtect},
    {ENOMEM, std::nullopt, dos::kNotEnoughMemory},
    {EBADF, std::nullopt, dos::kInvalidHandle},
    {EIO, HostOp::read, dos::kReadFault},
    {EIO, HostOp::write, dos::kWriteFault},
    {EIO, HostOp::close, dos::kWriteFault},
    {EWOULDBLOCK, HostOp::lock, dos::kSharingViolation},
    {EBUSY, std::nullopt, dos::kSharingViolation},
    {EINVAL, HostOp::seek, dos::kSeekError},
    {EOVERFLOW, HostOp::seek, dos::kSeekError},
    {EXDEV, std::nullopt, kNotSameDevice},
};

}  // namespace

DosError dos_error_from_errno(int err, HostOp op) {
    for (const ErrnoRow& row : kErrnoTable)
        if (row.err == err && (!row.op || *row.op == op)) return row.dos;
    return dos::kGeneralFailure;
}

}  // namespace host

using host::HostOp;
using host::dos_error_from_errno;

namespace {

// The characters that no DOS name may hold, besides blanks and control characters.
constexpr std::string_view kForbidden = "/:;,=+\"[]<>|*?";

using cp865::upper;

// The length of the valid UTF-8 sequence at p, or 1 for a byte that starts none.
std::size_t utf8_sequence_length(const unsigned char* p, std::size_t n) {
    unsigned char b = p[0];
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    if (n < len || p[1] < lo || p[1] > hi) return 1;
    for (std::size_t i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 1;
    return len;
}

// One direction of conversion between UTF-8 and CP865.
class Converter {
public:
    Converter(const char* to, const char* from, bool utf8_input)
        : cd_(iconv_open(to, from)), utf8_input_(utf8_input) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `in`; what has no form on the other side becomes one "?".
    // Returns whether everything converted exactly.
    bool convert(std::string_view in, std::string& out) const {
        out.clear();
        bool exact = true;
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            // No converter (no gconv modules): ASCII passes, the rest cannot.
            for (char c : in) {
                bool ascii = static_cast<unsigned char>(c) < 0x80;
                exact = exact && ascii;
                out.push_back(ascii ? c : '?');
            }
            return exact;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* ip = const_cast<char*>(in.data());
        std::size_t il = in.size();
        char buffer[512];
        while (il > 0) {
            char* op = buffer;
            std::size_t ol = sizeof buffer;
            std::size_t r = iconv(cd_, &ip, &il, &op, &ol);
            out.append(buffer, static_cast<std::size_t>(op - buffer));
            if (r == static_cast<std::size_t>(-1)) {
                if (errno == E2BIG) continue;
                // EILSEQ or EINVAL: an unconvertible character or a bad byte.
                exact = false;
                out.push_back('?');
                std::size_t skip =
                    utf8_input_ ? utf8_sequence_length(reinterpret_cast<unsigned char*>(ip), il) : 1;
                ip += skip;
                il -= skip;
            } else if (r > 0) {
                exact = false;  // an irreversible conversion was made
            }
        }
        return exact;
    }

private:
    iconv_t cd_;
    bool utf8_input_;
};

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere to report it
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

LocalTime local_clock() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                     t.tm_min,         t.tm_sec,     static_cast<int>(ts.tv_nsec / 10'000'000)};
}

void two_digits(int value, char* out) {
    value %= 100;
    if (value < 0) value += 100;
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// The component as a DOS name with a trailing dot dropped, or nothing when it
// is not a valid DOS name.
std::optional<std::string_view> dos_name(std::string_view c) {
    for (char ch : c) {
        auto u = static_cast<unsigned char>(ch);
        if (u <= 0x20 || u == 0x7F || kForbidden.find(ch) != std::string_view::npos) return std::nullopt;
    }
    std::size_t dot = c.find('.');
    std::string_view name = c.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : c.substr(dot + 1);
    if (name.empty() || name.size() > 8 || ext.size() > 3) return std::nullopt;
    if (ext.find('.') != std::string_view::npos) return std::nullopt;
    return ext.empty() ? name : c;
}

std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string path = dir;
    if (path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

struct HostPlatform::State {
    std::string tail;  // CP865, at most 126 characters
    std::function<LocalTime()> clock = local_clock;
    Converter to_cp865{"CP865", "UTF-8", true};
    Converter to_utf8{"UTF-8", "CP865", false};
    std::vector<int> handles;  // descriptors opened here and not yet closed

    struct Program {
        std::string name;  // upper case
        void* library = nullptr;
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

    // The host name in directory `dir` ("" the current one) matching the DOS
    // name `name` without regard to case; the byte-wise first of several.
    // A directory that cannot be read leaves its error in `error` (a missing
    // one is not found, which the callers report as they must).
    std::optional<std::string> match(const std::string& dir, std::string_view name,
                                     DosError* error = nullptr) const {
        std::string wanted = upper(name);
        DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
        if (d == nullptr) {
            if (error != nullptr && errno != ENOENT && errno != ENOTDIR)
                *error = dos_error_from_errno(errno, HostOp::path);
            return std::nullopt;
        }
        std::optional<std::string> best;
        std::string cp865;
        while (dirent* e = ::readdir(d)) {
            std::string_view host_name = e->d_name;
            if (host_name == "." || host_name == "..") continue;
            if (!to_cp865.convert(host_name, cp865)) continue;
            if (cp865.size() != wanted.size() || upper(cp865) != wanted) continue;
            if (!best || host_name < *best) best = std::string(host_name);
        }
        ::closedir(d);
        return best;
    }

    DosError map_path(std::string_view dos, HostPath& out) const {
        out = HostPath{};
        if (dos.size() >= 2 && dos[1] == ':' &&
            ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z')))
            dos.remove_prefix(2);
        std::string path;
        if (!dos.empty() && dos[0] == '\\') {
            path = "/";
            dos.remove_prefix(1);
        }
        for (;;) {
            std::size_t sep = dos.find('\\');
            std::string_view component = dos.substr(0, sep);
            bool last = sep == std::string_view::npos;
            DosError missing = last ? dos::kFileNotFound : dos::kPathNotFound;
            if (component == "." || component == "..") {
                path = join(path, component);
                out.found = true;
            } else {
                std::optional<std::string_view> name = dos_name(component);
                if (!name) return missing;
                DosError unreadable = dos::kOk;
                std::optional<std::string> host_name = match(path, *name, &unreadable);
                if (unreadable != dos::kOk) return unreadable;
                out.found = host_name.has_value();
                if (host_name) {
                    path = join(path, *host_name);
                } else if (last) {
                    std::string utf8;
                    to_utf8.convert(*name, utf8);
                    path = join(path, utf8);
                } else {
                    return dos::kPathNotFound;
                }
            }
            if (last) break;
            if (!is_directory(path)) return dos::kPathNotFound;
            dos.remove_prefix(sep + 1);
        }
        out.path = std::move(path);
        return dos::kOk;
    }

    // An existing file or directory, or the error a service reports for it.
    DosError existing(std::string_view dos, HostPath& out, struct stat& st) const {
        if (DosError e = map_path(dos, out)) return e;
        if (!out.found) return dos::kFileNotFound;
        if (::stat(out.path.c_str(), &st) != 0) return dos_error_from_errno(errno, HostOp::path);
        return dos::kOk;
    }

    bool known(int fd) const { return std::find(handles.begin(), handles.end(), fd) != handles.end(); }

    // Takes the sharing lock of a freshly opened descriptor; closes it on a conflict.
    DosError lock(int fd, bool exclusive) const {
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return dos::kOk;
        int err = errno;
        if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) return dos::kOk;  // no locks here
        ::close(fd);
        return dos_error_from_errno(err, HostOp::lock);
    }

    // Checks what a freshly opened descriptor is; closes it when it may not be used.
    DosError check_open(int fd, bool writing) const {
        struct stat st {};
        DosError e = dos::kOk;
        if (::fstat(fd, &st) != 0) e = dos_error_from_errno(errno, HostOp::path);
        else if (!S_ISREG(st.st_mode)) e = dos::kAccessDenied;
        else if (writing && (st.st_mode & S_IWUSR) == 0) e = dos::kAccessDenied;
        if (e != dos::kOk) ::close(fd);
        return e;
    }

    // Clears O_NONBLOCK, which only kept the open of a FIFO from hanging.
    static void blocking(int fd) {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }

    DosError keep(int fd, FileHandle& handle) {
        try {
            handles.push_back(fd);
        } catch (const std::bad_alloc&) {
            ::close(fd);
            return dos::kNotEnoughMemory;
        }
        handle = fd;
        return dos::kOk;
    }

    // The shared object of the program `name` (upper case), or the error.
    DosError find_program(const std::string& name, std::string& file) const {
        std::string wanted = name + ".SO";
        std::vector<std::string> dirs{"."};
        if (const char* path = std::getenv("PATH")) {
            std::string_view rest = path;
            for (;;) {
                std::size_t colon = rest.find(':');
                std::string_view dir = rest.substr(0, colon);
                if (!dir.empty()) dirs.emplace_back(dir);
                if (colon == std::string_view::npos) break;
                rest.remove_prefix(colon + 1);
            }
        }
        for (const std::string& dir : dirs) {
            std::optional<std::string> host_name = match(dir, wanted);
            if (!host_name) continue;
            std::string candidate = join(dir, *host_name);
            struct stat st {};
            if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            // Code that anyone but this user (or root) could have changed
            // is never loaded: a file another user owns, or one that group
            // or others may write.
            if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return dos::kBadFormat;
            if (st.st_uid != ::geteuid() && st.st_uid != 0) return dos::kBadFormat;
            file = std::move(candidate);
            return dos::kOk;
        }
        return dos::kFileNotFound;
    }

    DosError load(std::string_view name, Program*& program) {
        std::string upper_name = upper(name);
        for (auto& p : programs)
            if (p->name == upper_name) {
                program = p.get();
                return dos::kOk;
            }
        // A name that cannot be a DOS file name cannot be a program either.
        if (!dos_name(upper_name) || upper_name.find('.') != std::string::npos) return dos::kFileNotFound;
        std::string file;
        if (DosError e = find_program(upper_name, file)) return e;
        void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            ::dlerror();
            return dos::kBadFormat;
        }
        void* entry = ::dlsym(library, upper_name.c_str());
        if (entry == nullptr) {
            ::dlerror();
            ::dlclose(library);
            return dos::kBadFormat;
        }
        auto loaded = std::make_unique<Program>();
        loaded->name = upper_name;
        loaded->library = library;
        loaded->entry = reinterpret_cast<int (*)(char*)>(entry);
        program = loaded.get();
        programs.push_back(std::move(loaded));
        return dos::kOk;
    }
};

HostPlatform::HostPlatform(int argc, char** argv) : state_(new State) {
    if (argc > 1 && argv != nullptr) {
        std::string joined;
        for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
            joined.push_back(' ');
            joined.append(argv[i]);
        }
        state_->to_cp865.convert(joined, state_->tail);
        if (state_->tail.size() > 126) state_->tail.resize(126);
    }
}

HostPlatform::~HostPlatform() {
    for (int fd : state_->handles) ::close(fd);
    for (auto& p : state_->programs) ::dlclose(p->library);
    delete state_;
}

void HostPlatform::set_clock(std::function<LocalTime()> clock) {
    state_->clock = clock ? std::move(clock) : std::function<LocalTime()>(local_clock);
}

void HostPlatform::do_command_tail(CommandTail& tail) {
    const std::string& t = state_->tail;
    tail.chars.fill(0);
    tail.length_high = 0;
    tail.length_low = static_cast<std::uint8_t>(t.size());
    std::copy(t.begin(), t.end(), tail.chars.begin());
    tail.chars[t.size()] = '\r';
}

void HostPlatform::do_write_stdout(std::string_view text, bool line_end) {
    std::string utf8;
    state_->to_utf8.convert(text, utf8);
    if (line_end) utf8.append("\r\n");
    write_all(1, utf8);
}

void HostPlatform::do_write_stderr(std::string_view text) {
    std::string utf8;
    state_->to_utf8.convert(text, utf8);
    write_all(2, utf8);
}

void HostPlatform::do_end_process(std::uint8_t status) {
    std::fflush(nullptr);
    std::exit(status);
}

std::size_t HostPlatform::do_environment(std::string_view name, std::span<char> value) {
    if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return 0;
    const char* raw = std::getenv(std::string(name).c_str());
    if (raw == nullptr) return 0;
    std::string cp865;
    state_->to_cp865.convert(raw, cp865);
    std::copy_n(cp865.begin(), std::min(cp865.size(), value.size()), value.begin());
    return cp865.size();
}

DosError HostPlatform::do_get_attributes(std::string_view path, std::uint16_t& attributes) {
    State::HostPath host;
    struct stat st {};
    if (DosError e = state_->existing(path, host, st)) return e;
    if (S_ISDIR(st.st_mode)) attributes = dos::kAttrDirectory;
    else if ((st.st_mode & S_IWUSR) == 0) attributes = dos::kAttrReadOnly;
    else attributes = dos::kAttrArchive;
    return dos::kOk;
}

DosError HostPlatform::do_delete_file(std::string_view path) {
    State::HostPath host;
    struct stat st {};
    if (DosError e = state_->existing(path, host, st)) return e;
    if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return dos::kAccessDenied;
    if (::unlink(host.path.c_str()) != 0) return dos_error_from_errno(errno, HostOp::path);
    return dos::kOk;
}

DosError HostPlatform::do_rename_file(std::string_view old_path, std::string_view new_path) {
    State::HostPath from;
    State::HostPath to;
    struct stat st {};
    if (DosError e = state_->existing(old_path, from, st)) return e;
    if (DosError e = state_->map_path(new_path, to)) return e;
    if (to.found) return dos::kAccessDenied;
    if (::renameat2(AT_FDCWD, from.path.c_str(), AT_FDCWD, to.path.c_str(), RENAME_NOREPLACE) == 0)
        return dos::kOk;
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return dos_error_from_errno(err, HostOp::path);
    // A file system without RENAME_NOREPLACE: a hard link never replaces either.
    if (S_ISDIR(st.st_mode)) {
        if (::rename(from.path.c_str(), to.path.c_str()) != 0) return dos_error_from_errno(errno, HostOp::path);
        return dos::kOk;
    }
    if (::link(from.path.c_str(), to.path.c_str()) != 0) return dos_error_from_errno(errno, HostOp::path);
    ::unlink(from.path.c_str());
    return dos::kOk;
}

void HostPlatform::do_system_date(std::array<char, 6>& yymmdd) {
    LocalTime t = state_->clock();
    two_digits(t.year, &yymmdd[0]);
    two_digits(t.month, &yymmdd[2]);
    two_digits(t.day, &yymmdd[4]);
}

void HostPlatform::do_system_time(std::array<char, 8>& hhmmsshh) {
    LocalTime t = state_->clock();
    two_digits(t.hour, &hhmmsshh[0]);
    two_digits(t.minute, &hhmmsshh[2]);
    two_digits(t.second, &hhmmsshh[4]);
    two_digits(t.hundredths, &hhmmsshh[6]);
}

DosError HostPlatform::do_open_file(std::string_view path, FileAccess access, FileHandle& handle) {
    State::HostPath host;
    if (DosError e = state_->map_path(path, host)) return e;
    if (!host.found) return dos::kFileNotFound;
    bool writing = access == FileAccess::read_write;
    int fd = ::open(host.path.c_str(), (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return dos_error_from_errno(errno, HostOp::path);
    if (DosError e = state_->check_open(fd, writing)) return e;
    if (DosError e = state_->lock(fd, writing)) return e;
    State::blocking(fd);
    return state_->keep(fd, handle);
}

DosError HostPlatform::do_create_file(std::string_view path, FileHandle& handle) {
    State::HostPath host;
    if (DosError e = state_->map_path(path, host)) return e;
    int fd = -1;
    bool existed = host.found;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        if (existed) {
            fd = ::open(host.path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) return dos_error_from_errno(errno, HostOp::path);
        } else {
            fd = ::open(host.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd < 0 && errno != EEXIST) return dos_error_from_errno(errno, HostOp::path);
            existed = fd < 0;  // made by someone else meanwhile: empty that one
        }
    }
    if (fd < 0) return dos::kAccessDenied;
    if (existed) {
        if (DosError e = state_->check_open(fd, true)) return e;
    }
    if (DosError e = state_->lock(fd, true)) return e;
    State::blocking(fd);
    if (existed && ::ftruncate(fd, 0) != 0) {
        int err = errno;
        ::close(fd);
        return dos_error_from_errno(err, HostOp::path);
    }
    return state_->keep(fd, handle);
}

DosError HostPlatform::do_read_file(FileHandle handle, std::span<char> buffer, std::size_t& count) {
    count = 0;
    if (!state_->known(handle)) return dos::kInvalidHandle;
    while (count < buffer.size()) {
        ssize_t n = ::read(handle, buffer.data() + count, buffer.size() - count);
        if (n < 0) {
            if (errno == EINTR) continue;
            // What was read is delivered; the failure comes back on the next read.
            if (count > 0) break;
            return dos_error_from_errno(errno, HostOp::read);
        }
        if (n == 0) break;
        count += static_cast<std::size_t>(n);
    }
    return dos::kOk;
}

DosError HostPlatform::do_write_file(FileHandle handle, std::span<const char> bytes, std::size_t& count) {
    count = 0;
    if (!state_->known(handle)) return dos::kInvalidHandle;
    while (count < bytes.size()) {
        ssize_t n = ::write(handle, bytes.data() + count, bytes.size() - count);
        if (n < 0) {
            int err = errno;
            if (err == EINTR) continue;
            if (err == ENOSPC || err == EFBIG || err == EDQUOT) break;  // a full disk: the count tells
            return dos_error_from_errno(err, HostOp::write);
        }
        if (n == 0) break;
        count += static_cast<std::size_t>(n);
    }
    return dos::kOk;
}

DosError HostPlatform::do_seek_file(FileHandle handle, std::int64_t offset, SeekFrom from,
                                    std::int64_t& position) {
    if (!state_->known(handle)) return dos::kInvalidHandle;
    int whence = from == SeekFrom::start ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(handle, static_cast<off_t>(offset), whence);
    if (r < 0) return dos_error_from_errno(errno, HostOp::seek);
    position = static_cast<std::int64_t>(r);
    return dos::kOk;
}

DosError HostPlatform::do_close_file(FileHandle handle) {
    auto& handles = state_->handles;
    auto it = std::find(handles.begin(), handles.end(), handle);
    if (it == handles.end()) return dos::kInvalidHandle;
    handles.erase(it);
    // The descriptor is gone whatever close says; EINTR must not be retried.
    if (::close(handle) != 0 && errno != EINTR) return dos_error_from_errno(errno, HostOp::close);
    return dos::kOk;
}

DosError HostPlatform::do_allocate(std::size_t bytes, void*& p) {
    p = std::malloc(bytes == 0 ? 1 : bytes);
    return p == nullptr ? dos::kNotEnoughMemory : dos::kOk;
}

void HostPlatform::do_release(void* p) { std::free(p); }

bool HostPlatform::do_call_program(std::string_view name, char* block, std::uint16_t& code) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.size() > 8) name = name.substr(0, 8);
    State::Program* program = nullptr;
    DosError e;
    try {
        e = state_->load(name, program);
    } catch (const std::bad_alloc&) {
        e = dos::kNotEnoughMemory;
    }
    if (e != dos::kOk) {
        code = e;
        return false;
    }
    if (program->active) {
        code = dos::kAccessDenied;
        return false;
    }
    struct Active {
        bool& flag;
        ~Active() { flag = false; }
    } active{program->active};
    program->active = true;
    code = static_cast<std::uint16_t>(program->entry(block));
    return true;
}

}  // namespace veld
