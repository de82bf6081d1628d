// Called programs on the POSIX host: the installation's module folder, and NAME.so opened once,
// checked on that descriptor and loaded through it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/host.h"

namespace veld::posix {

namespace {

// The folder of this program's own executable, "/" at its end, or "" when the host does not
// tell it.
std::string executable_folder() {
    char buffer[4096];
    ssize_t n = sys::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer || buffer[0] != '/') return {};
    std::string exe(buffer, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

}  // namespace

std::optional<Path> installed_module_folder() {
    std::string exe_dir = executable_folder();
    if (exe_dir.empty()) return std::nullopt;
    return exe_dir + VELD_MODULE_RELDIR;
}

std::optional<PathView> search_folder(PathView entry) {
    if (entry.empty() || entry[0] != '/') return std::nullopt;
    return entry;
}

std::optional<DosError> load_program(const Path& file, const std::string& entry_name, Module& module,
                                     dos::ProgramEntry& entry) {
    // Opened once, the final name not followed: owner, mode and type are checked on this
    // descriptor, and this descriptor is what gets loaded, so nobody can swap the file between
    // the check and the load. O_NONBLOCK: a FIFO of that name must not hang.
    int fd = sys::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) {
        if (errno == ELOOP) return dos::kBadFormat;  // a symbolic link is never loaded
        return std::nullopt;                         // gone since the folder was read
    }
    struct stat st {};
    if (sys::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        sys::close(fd);
        return std::nullopt;  // a directory or a FIFO of that name is no program
    }
    // Code that anyone but this user (or root) could have changed is never loaded: a file another
    // user owns, or one that group or others may write.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != sys::geteuid() && st.st_uid != 0)) {
        sys::close(fd);
        return dos::kBadFormat;
    }
    // The descriptor's own name loads the very file that was checked. It stays open while the
    // program is loaded: the loader knows a library by this name, and no other program may come
    // to share it.
    std::string name = "/proc/self/fd/" + std::to_string(fd);
    void* library = sys::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        sys::dlerror();
        sys::close(fd);
        return dos::kBadFormat;
    }
    void* symbol = sys::dlsym(library, entry_name.c_str());
    if (symbol == nullptr) {
        sys::dlerror();
        sys::dlclose(library);
        sys::close(fd);
        return dos::kBadFormat;
    }
    module = Module{library, fd};
    entry = reinterpret_cast<dos::ProgramEntry>(symbol);
    return dos::kOk;
}

void unload(Module& module) {
    if (module.library != nullptr) sys::dlclose(module.library);
    if (module.fd >= 0) sys::close(module.fd);
    module = Module{};
}

}  // namespace veld::posix
