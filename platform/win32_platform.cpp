// The Windows host platform's life: the command tail taken at construction, open files and
// loaded programs released at destruction.
#include "platform/win32_state.h"
#include "platform/win32_syscalls.h"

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

}  // namespace

HostPlatform::HostPlatform(int, char**) : state_(std::make_unique<State>()) {
    const wchar_t* line = sys::GetCommandLineW();
    std::wstring_view rest = after_program_name(line != nullptr ? line : L"");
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
