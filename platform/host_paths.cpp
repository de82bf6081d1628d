// The DOS path mapping: drive, directories and names matched to host names without regard to case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/cp865.h"
#include "base/dos_name.h"
#include "platform/host_state.h"
#include "platform/host_syscalls.h"

namespace veld {

namespace sys = host::sys;

namespace host {

// An empty dir stands for the current directory, so the name is returned bare and stays relative.
// A dir already ending in a slash gets no second one: "/" and "DATA" give "/DATA".
std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string path = dir;
    if (path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

}  // namespace host

namespace {

bool is_directory(const std::string& path) {
    struct stat st {};
    return sys::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

using cp865::upper;
using host::dos_component;
using host::dos_error_from_errno;
using host::HostOp;
using host::join;

// Returns the host's own spelling of the name, or nullopt. A missing directory counts as no match;
// any other failure to open it goes to *error, which is otherwise left untouched, so the caller
// must set it beforehand.
std::optional<std::string> HostPlatform::State::match(const std::string& dir, std::string_view name,
                                                      DosError* error) const {
    std::string wanted = upper(name);
    DIR* d = sys::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) {
        if (error != nullptr && errno != ENOENT && errno != ENOTDIR)
            *error = dos_error_from_errno(errno, HostOp::path);
        return std::nullopt;
    }
    std::optional<std::string> best;
    std::string cp865;
    while (dirent* e = sys::readdir(d)) {
        std::string_view host_name = e->d_name;
        if (host_name == "." || host_name == "..") continue;
        if (!to_cp865.convert(host_name, cp865)) continue;
        if (cp865.size() != wanted.size() || upper(cp865) != wanted) continue;
        // Directory order is arbitrary, so the smallest name byte-wise is kept: with both "data"
        // and "DATA" present, "DATA" is the answer on every call.
        if (!best || host_name < *best) best = std::string(host_name);
    }
    sys::closedir(d);
    return best;
}

// Success with out.found false means that only the last component is missing, and out.path is then
// the name to create. With a host directory /Data, "C:\data\NEW.TXT" loses its drive, starts at
// "/", becomes "/Data", then "/Data/NEW.TXT" with found false. On an error out.path stays empty.
DosError HostPlatform::State::map_path(std::string_view dos, HostPath& out) const {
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
        // The same failure has two codes: file not found for the last component, path not found
        // for one that has a separator behind it.
        DosError missing = last ? dos::kFileNotFound : dos::kPathNotFound;
        if (component == "." || component == "..") {
            // Dots are kept in the path for the kernel to resolve, so ".." follows the real parent
            // of the directory reached.
            path = join(path, component);
            out.found = true;
        } else {
            std::optional<std::string_view> name = dos_component(component);
            if (!name) return missing;
            DosError unreadable = dos::kOk;
            std::optional<std::string> host_name = match(path, *name, &unreadable);
            // Must come before host_name is looked at: match returns nullopt both for an
            // unreadable directory and for no match, and only this code tells them apart.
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
        // match proves only that a name exists, so "A.TXT\B" with a regular file A.TXT stops here.
        if (!is_directory(path)) return dos::kPathNotFound;
        dos.remove_prefix(sep + 1);
    }
    out.path = std::move(path);
    return dos::kOk;
}

// For services that need the file to be there: an unmatched last component, which map_path
// accepts, becomes an error here, and st is filled for the caller's own checks.
DosError HostPlatform::State::existing(std::string_view dos, HostPath& out, struct stat& st) const {
    if (DosError e = map_path(dos, out)) return e;
    if (!out.found) return dos::kFileNotFound;
    if (sys::stat(out.path.c_str(), &st) != 0) return dos_error_from_errno(errno, HostOp::path);
    return dos::kOk;
}

DosError HostPlatform::do_get_attributes(std::string_view path, std::uint16_t& attributes) {
    State::HostPath host;
    struct stat st {};
    if (DosError e = state_->existing(path, host, st)) return e;
    // The directory test comes first, so a directory without owner write permission still reports
    // as a directory.
    if (S_ISDIR(st.st_mode)) attributes = dos::kAttrDirectory;
    else if ((st.st_mode & S_IWUSR) == 0) attributes = dos::kAttrReadOnly;
    else attributes = dos::kAttrArchive;
    return dos::kOk;
}

DosError HostPlatform::do_delete_file(std::string_view path) {
    State::HostPath host;
    struct stat st {};
    if (DosError e = state_->existing(path, host, st)) return e;
    // unlink looks at the permissions of the containing directory, not at those of the file, so
    // the read-only rule has to be applied here.
    if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return dos::kAccessDenied;
    if (sys::unlink(host.path.c_str()) != 0) return dos_error_from_errno(errno, HostOp::path);
    return dos::kOk;
}

DosError HostPlatform::do_rename_file(std::string_view old_path, std::string_view new_path) {
    State::HostPath from;
    State::HostPath to;
    struct stat st {};
    if (DosError e = state_->existing(old_path, from, st)) return e;
    if (DosError e = state_->map_path(new_path, to)) return e;
    // Matching ignores case, so a new name differing from the old one only in case finds the old
    // file itself and is refused too.
    if (to.found) return dos::kAccessDenied;
    state_->readahead.changed(st.st_dev, st.st_ino);
    if (sys::renameat2(AT_FDCWD, from.path.c_str(), AT_FDCWD, to.path.c_str(), RENAME_NOREPLACE) == 0)
        return dos::kOk;
    // Saved at once, before another call can overwrite errno. Only the two values that mean the
    // flag is not supported go on to the fallback.
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return dos_error_from_errno(err, HostOp::path);
    // A file system without RENAME_NOREPLACE: a hard link never replaces either.
    if (S_ISDIR(st.st_mode)) {
        // Directories cannot be hard-linked, so they take the plain rename.
        if (sys::rename(from.path.c_str(), to.path.c_str()) != 0) return dos_error_from_errno(errno, HostOp::path);
        return dos::kOk;
    }
    // link fails when the new name exists. Linking before unlinking means the file has a name at
    // every moment.
    if (sys::link(from.path.c_str(), to.path.c_str()) != 0) return dos_error_from_errno(errno, HostOp::path);
    sys::unlink(from.path.c_str());
    return dos::kOk;
}

}  // namespace veld
