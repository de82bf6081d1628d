// The call linkage: a module entered while it is still active ends the run.
//
// Every module holds an ActiveFlag and opens each call with a CallGuard. A
// second entry before the first has returned writes a message to standard
// error and ends the process with exit status 99, through the run's platform
// so that the record files are still closed.
#pragma once

#include <string_view>

namespace veld {

class Platform;

// The platform that ends the run on a fatal linkage error; none by default
// (the process then ends directly).
void set_run_platform(Platform* platform);

[[noreturn]] void fatal_linkage_error(std::string_view module_name);

struct ActiveFlag {
    bool active = false;
};

class CallGuard {
public:
    CallGuard(ActiveFlag& flag, std::string_view module_name) : flag_(flag) {
        if (flag_.active) fatal_linkage_error(module_name);
        flag_.active = true;
    }
    ~CallGuard() { flag_.active = false; }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

private:
    ActiveFlag& flag_;
};

}  // namespace veld
