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
// On Windows the arguments follow the program's name on its command line as
// they are, each after one blank (not quoted), so that the command tail is the
// same on both systems; a program that reads its argv sees them as the C
// runtime splits that line.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
// The same, with `input` fed to the program's standard input through a pipe (written while
// its outputs are read, so neither side waits for the other), closed after the last byte.
ProcessResult run_process_with_input(const std::vector<std::string>& argv, const std::string& input,
                                     const std::vector<std::string>& env = {});

// What a program's CP865 text, given here in UTF-8, is on its redirected standard output or
// error: UTF-8 on POSIX, the CP865 bytes themselves on Windows.
std::string stream_text(const std::string& utf8);

// Path of a program built in this build tree: the build folder compiled in, or VELD_BUILD_DIR
// when that is set; without its suffix ("lister/veld" is lister/veld.exe on Windows).
std::string built_program(const std::string& relative);
// Path of a loadable module built in this build tree, without its suffix ("errlogd/errlogd" is
// errlogd/errlogd.so on Linux, errlogd/errlogd.dll on Windows).
std::string built_module(const std::string& relative);
// The file name of a module as the dynamic call looks for it: "errlogd" gives errlogd.so or errlogd.dll.
std::string module_file(const std::string& name);

}  // namespace veld::test
