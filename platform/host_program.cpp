// The dynamic program call: NAME.so found in the module folder or along PATH, checked and loaded
// through one descriptor, loaded once, entered at NAME.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "base/cp865.h"
#include "platform/host_state.h"
#include "platform/host_syscalls.h"

namespace veld {

namespace sys = host::sys;

using cp865::upper;
using host::dos_component;
using host::join;

namespace {

// The folder of this program's own executable, or "" when the host does not tell it.
std::string executable_folder() {
    char buffer[4096];
    ssize_t n = sys::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer || buffer[0] != '/') return {};
    std::string exe(buffer, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

bool installed_folder_off() {
    const char* off = sys::getenv("VELD_NO_INSTALLED_MODULE");
    return off != nullptr && off[0] != '\0';
}

}  // namespace

std::vector<std::string> HostPlatform::State::program_folders() const {
    std::vector<std::string> dirs;
    if (!installed_folder_off()) {
        std::string exe_dir = executable_folder();
        if (!exe_dir.empty()) dirs.push_back(exe_dir + VELD_MODULE_RELDIR);
    }
    if (const char* path = sys::getenv("PATH")) {
        std::string_view rest = path;
        for (;;) {
            std::size_t colon = rest.find(':');
            std::string_view dir = rest.substr(0, colon);
            // Only absolute folders: an empty entry is the current directory, and a relative one
            // is found from it.
            if (!dir.empty() && dir[0] == '/') dirs.emplace_back(dir);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return dirs;
}

DosError HostPlatform::State::find_program(const std::string& name, int& fd) const {
    std::string wanted = name + ".SO";
    for (const std::string& dir : program_folders()) {
        std::optional<std::string> host_name = match(dir, wanted);
        if (!host_name) continue;
        std::string candidate = join(dir, *host_name);
        // Opened once, the final name not followed: owner, mode and type are checked on this
        // descriptor, and this descriptor is what gets loaded, so nobody can swap the file
        // between the check and the load. O_NONBLOCK: a FIFO of that name must not hang.
        int opened = sys::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0);
        if (opened < 0) {
            if (errno == ELOOP) return dos::kBadFormat;  // a symbolic link is never loaded
            continue;                                    // gone since the folder was read
        }
        struct stat st {};
        if (sys::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
            sys::close(opened);
            continue;
        }
        // Code that anyone but this user (or root) could have changed is never loaded: a file
        // another user owns, or one that group or others may write.
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != sys::geteuid() && st.st_uid != 0)) {
            sys::close(opened);
            return dos::kBadFormat;
        }
        fd = opened;
        return dos::kOk;
    }
    return dos::kFileNotFound;
}

DosError HostPlatform::State::load(std::string_view name, Program*& program) {
    std::string upper_name = upper(name);
    for (auto& p : programs)
        if (p->name == upper_name) {
            program = p.get();
            return dos::kOk;
        }
    // A name that cannot be a DOS file name cannot be a program either.
    if (!dos_component(upper_name) || upper_name.find('.') != std::string::npos) return dos::kFileNotFound;
    auto loaded = std::make_unique<Program>();
    if (DosError e = find_program(upper_name, loaded->fd)) return e;
    // The descriptor's own name loads the very file that was checked. It stays open while the
    // program is loaded: the loader knows a library by this name, and no other program may
    // come to share it.
    std::string file = "/proc/self/fd/" + std::to_string(loaded->fd);
    void* library = sys::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        sys::dlerror();
        sys::close(loaded->fd);
        return dos::kBadFormat;
    }
    void* entry = sys::dlsym(library, upper_name.c_str());
    if (entry == nullptr) {
        sys::dlerror();
        sys::dlclose(library);
        sys::close(loaded->fd);
        return dos::kBadFormat;
    }
    loaded->name = upper_name;
    loaded->library = library;
    loaded->entry = reinterpret_cast<int (*)(char*)>(entry);
    program = loaded.get();
    programs.push_back(std::move(loaded));
    return dos::kOk;
}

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
