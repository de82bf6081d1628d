// The Windows host platform's life: the command tail taken at construction, open files and
// loaded programs released at destruction.
#include "platform/win32_state.h"
#include "platform/win32_syscalls.h"

#include <cstdlib>
#include <cstring>

namespace veld {

namespace sys = win32::sys;

namespace {

// The command line after the program name, as DOS hands it on: a quoted name ends at its
// closing quote, any other at the first blank or tab.
std::wstring_view after_program_name(std::wstring_view line) {
    std::size_t i = 0;
    if (!line.empty() && line[0] == L'"') {
        std::size_t close = line.find(L'"', 1);
        i = close == std::wstring_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
    }
    return line.substr(i);
}

// Whether these are main's own arguments (the C runtime hands main a copy of __argv).
bool are_mains_own(int argc, char** argv) {
    if (argv == nullptr || argc != __argc || __argv == nullptr) return false;
    for (int i = 0; i < argc; ++i)
        if (argv[i] == nullptr || __argv[i] == nullptr || std::strcmp(argv[i], __argv[i]) != 0) return false;
    return true;
}

}  // namespace

HostPlatform::HostPlatform(int argc, char** argv) : state_(std::make_unique<State>()) {
    std::wstring rest;
    if (are_mains_own(argc, argv)) {
        // main's own arguments: the tail is what was typed after the program name.
        const wchar_t* line = sys::GetCommandLineW();
        rest = after_program_name(line != nullptr ? line : L"");
    } else {
        // Arguments made by a caller (a test): joined by single blanks behind a blank, as on Linux.
        for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
            rest.push_back(L' ');
            rest.append(win32::from_utf8(argv[i]));
        }
    }
    if (!rest.empty()) {
        win32::to_cp865(rest, state_->tail);
        if (state_->tail.size() > 126) state_->tail.resize(126);
    }
}

HostPlatform::~HostPlatform() {
    for (const State::Open& open : state_->handles) sys::CloseHandle(open.handle);
    for (auto& p : state_->programs) sys::FreeLibrary(p->library);
}

void HostPlatform::set_clock(std::function<LocalTime()> clock) {
    state_->clock = clock ? std::move(clock) : std::function<LocalTime()>(win32::local_clock);
}

}  // namespace veld
