// The test process's own environment, set in the same way on every system.
#pragma once

#include <string>

namespace veld::test {

// Sets the variable to a UTF-8 value (on Windows both for the C runtime and for the Win32
// environment block that the platform reads).
void set_host_env(const std::string& name, const std::string& value);
void unset_host_env(const std::string& name);
// The variable's value in UTF-8, or "" when it is unset.
std::string host_env(const std::string& name);

// Whether a symbolic link made in the current folder really is one (a probe link is made and
// removed again): Wine 8 answers CreateSymbolicLinkW with success and makes nothing.
bool symbolic_links_work();

// Makes a FIFO at the path; false where the file system has none (Windows).
bool make_fifo(const std::string& path);

}  // namespace veld::test
