// The host platform's life: the command tail taken at construction, open files and loaded programs
// released at destruction.
#include "platform/host_platform.h"


#include "platform/host_state.h"
#include "platform/host_syscalls.h"

namespace veld {

namespace sys = host::sys;

HostPlatform::HostPlatform(int argc, char** argv) : state_(std::make_unique<State>()) {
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
    // The open handles close with state_->readahead.
    for (auto& p : state_->programs) {
        sys::dlclose(p->library);
        sys::close(p->fd);
    }
}

void HostPlatform::set_clock(std::function<LocalTime()> clock) {
    state_->clock = clock ? std::move(clock) : std::function<LocalTime()>(host::local_clock);
}

}  // namespace veld
