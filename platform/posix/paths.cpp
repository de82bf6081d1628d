// Paths on the POSIX host: where a DOS path starts, directories read name by name, and the
// attribute query, delete and rename of a mapped path.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/host.h"

namespace veld::posix {

using dos::Op;

// Carries out DOS path work with POSIX calls on whole path names. A walk begins with start_path,
// "/" or an empty path for the current directory, and join adds one name at a time while Directory
// lists the candidates. Failures come back as DOS error codes made from errno for a path
// operation. The Stat filled by stat() is what rename() later needs to choose its fallback.
Path start_path(const Charset&, std::string_view, bool from_root) { return from_root ? "/" : ""; }

// An empty dir must stay relative: "" and "A" give "A", where an added slash would mean the root.
// "/" and "A" give "/A", "/x" and "A" give "/x/A".
Path join(const Path& dir, PathView name) {
    if (dir.empty()) return Path(name);
    Path path = dir;
    if (path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

// Follows links, so a link to a directory counts. A failed stat() reads as no, and so does an
// empty path, which only Directory::open takes as ".".
bool is_directory(const Path& path) {
    struct stat st {};
    return sys::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Directory::~Directory() {
    if (dir_ != nullptr) sys::closedir(dir_);
}

// False with unreadable at kOk means no such directory; any other failure, such as EACCES, is
// handed back in unreadable so that the caller can tell the two apart.
bool Directory::open(const Path& dir, DosError& unreadable) {
    unreadable = dos::kOk;
    dir_ = sys::opendir(dir.empty() ? "." : dir.c_str());
    if (dir_ != nullptr) return true;
    if (errno != ENOENT && errno != ENOTDIR) unreadable = dos_error(errno, Op::path);
    return false;
}

// The end of the directory and a read error both give false. "." and ".." are passed on like other
// names. The entry lies in the stream's own storage, which the next readdir or closedir may reuse,
// so copy a name that must last longer.
bool Directory::next(PathView& name) {
    dirent* e = sys::readdir(dir_);
    if (e == nullptr) return false;
    name = e->d_name;
    return true;
}

DosError stat(const Path& path, Stat& st) {
    struct stat s {};
    if (sys::stat(path.c_str(), &s) != 0) return dos_error(errno, Op::path);
    st.directory = S_ISDIR(s.st_mode);
    // Only the owner's write bit counts: mode 0444 is read-only, 0644 is not, whoever runs the
    // process.
    st.read_only = (s.st_mode & S_IWUSR) == 0;
    st.id = FileId{s.st_dev, s.st_ino};
    return dos::kOk;
}

// unlink() removes a link itself, not its target, and asks for write permission on the folder, not
// on the file.
DosError remove(const Path& path) {
    if (sys::unlink(path.c_str()) != 0) return dos_error(errno, Op::path);
    return dos::kOk;
}

DosError rename(const Path& from, const Path& to, const Stat& from_stat) {
    // The kernel checks for an existing target and renames in one step, so no file created in
    // between can be overwritten.
    if (sys::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return dos::kOk;
    // Kept at once, since a later call may change errno. Only EINVAL and ENOSYS lead to the
    // fallback; an existing target (EEXIST) is a final answer.
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return dos_error(err, Op::path);
    // A file system without RENAME_NOREPLACE: a hard link never replaces either.
    if (from_stat.directory) {
        // Directories cannot be hard linked, so they take plain rename().
        if (sys::rename(from.c_str(), to.c_str()) != 0) return dos_error(errno, Op::path);
        return dos::kOk;
    }
    // The new name is made before the old one goes, so the file has a name throughout; link()
    // fails with EEXIST when the target stands.
    if (sys::link(from.c_str(), to.c_str()) != 0) return dos_error(errno, Op::path);
    sys::unlink(from.c_str());
    return dos::kOk;
}

}  // namespace veld::posix
