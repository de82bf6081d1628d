// The dynamic program call: NAME.so found like a path component, loaded once, entered at NAME.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <new>

#include "base/cp865.h"
#include "platform/host_state.h"
#include "platform/host_syscalls.h"

namespace veld {

namespace sys = host::sys;

using cp865::upper;
using host::dos_component;
using host::join;

DosError HostPlatform::State::find_program(const std::string& name, std::string& file) const {
    std::string wanted = name + ".SO";
    std::vector<std::string> dirs{"."};
    if (const char* path = sys::getenv("PATH")) {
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
        if (sys::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Code that anyone but this user (or root) could have changed
        // is never loaded: a file another user owns, or one that group
        // or others may write.
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return dos::kBadFormat;
        if (st.st_uid != sys::geteuid() && st.st_uid != 0) return dos::kBadFormat;
        file = std::move(candidate);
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
    std::string file;
    if (DosError e = find_program(upper_name, file)) return e;
    void* library = sys::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        sys::dlerror();
        return dos::kBadFormat;
    }
    void* entry = sys::dlsym(library, upper_name.c_str());
    if (entry == nullptr) {
        sys::dlerror();
        sys::dlclose(library);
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
