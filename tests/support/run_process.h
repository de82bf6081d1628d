// Runs a program as a child process and collects what it wrote.
#pragma once

#include <string>
#include <vector>

namespace veld::test {

struct ProcessResult {
    int exit_status = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs argv[0] (a path) with the arguments in the current directory; `env`
// entries ("NAME=value") are added to the environment, and "NAME" alone
// removes a variable. VELD_NO_INSTALLED_MODULE=1 is always added first, so
// the child never loads an installed error-log module unless `env` removes it.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// Path of a program built in this build tree: the build folder compiled in, or VELD_BUILD_DIR
// when that is set; without its suffix ("lister/veld" is lister/veld.exe on Windows).
std::string built_program(const std::string& relative);

}  // namespace veld::test
