// Fatal errors of the call linkage.
#include "platform/linkage.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace veld {

namespace {
// Not owned here. The platform set must outlive its use or be replaced by null first, because the
// fatal path calls through this pointer.
Platform* run_platform = nullptr;
}

void set_run_platform(Platform* platform) { run_platform = platform; }

void fatal_linkage_error(std::string_view module_name) {
    std::string message = "veld: fatal error: module ";
    message.append(module_name);
    message.append(" entered while still active\n");
    if (run_platform != nullptr) {
        run_platform->write_stderr(message);
        run_platform->end_process(99);
    }
    std::fwrite(message.data(), 1, message.size(), stderr);
    // Ends the process without running destructors or atexit handlers.
    std::_Exit(99);
}

}  // namespace veld
