// The programs called by name in a run: found, checked and loaded once, and kept for the run;
// private to platform/.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/dos_error.h"
#include "platform/dos/common.h"
#include "platform/native.h"

namespace veld::dos {

struct Program {
    std::string name;  // upper case
    native::Module module;
    ProgramEntry entry = nullptr;
    bool active = false;

    Program() = default;
    ~Program() { native::unload(module); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
};

// The folders searched for a program, in order: the installation's module folder unless
// VELD_NO_INSTALLED_MODULE is set (and not empty), then the absolute folders of PATH.
std::vector<native::Path> program_folders();

class Programs {
public:
    // The program `name` (trailing blanks dropped and cut to 8 characters already), loaded by
    // an earlier call or now: 2 when it is not found, 11 when it may not or cannot be loaded.
    DosError load(const native::Charset& charset, std::string_view name, Program*& program);

private:
    std::vector<std::unique_ptr<Program>> loaded_;
};

}  // namespace veld::dos
