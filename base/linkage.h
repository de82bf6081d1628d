// The call linkage: a module entered while it is still active ends the run.
//
// Every module holds an ActiveFlag and opens each call with a CallGuard over the
// platform of its run. A second entry before the first has returned writes a message to
// standard error and ends the process with exit status 99 through that platform, so that
// whatever the run handed to its end-of-run hook (the record files) is still closed.
#pragma once

#include <string_view>

namespace veld {

class Platform;

[[noreturn]] void fatal_linkage_error(Platform& os, std::string_view module_name);

struct ActiveFlag {
    bool active = false;
};

class CallGuard {
public:
    CallGuard(Platform& os, ActiveFlag& flag, std::string_view module_name) : flag_(flag) {
        if (flag_.active) fatal_linkage_error(os, module_name);
        flag_.active = true;
    }
    ~CallGuard() { flag_.active = false; }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

private:
    ActiveFlag& flag_;
};

}  // namespace veld
