// The test process's environment: setenv on POSIX, the wide-character calls on Windows.
#include "tests/support/host_environment.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace veld::test {

#ifdef _WIN32

namespace {

// Changes and reads this process's environment and tries out two file system features, with
// separate code for each system where they differ. On Windows names and values are converted
// between UTF-8 and UTF-16, and each change goes both to the C runtime's copy and to the Win32
// block, while host_env reads only the latter. The POSIX versions are thin calls of the C library.
std::wstring wide(const std::string& s) {
    // MultiByteToWideChar treats a length of 0 as an error.
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

}  // namespace

void set_host_env(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
    _wputenv_s(wide(name).c_str(), wide(value).c_str());
    // Has to come last: the call above has just taken the variable out of both places, and this
    // puts it back, empty, in the Win32 block.
    if (value.empty()) SetEnvironmentVariableW(wide(name).c_str(), L"");  // _wputenv_s removes an empty one
}

void unset_host_env(const std::string& name) {
    _wputenv_s(wide(name).c_str(), L"");
    SetEnvironmentVariableW(wide(name).c_str(), nullptr);
}

std::string host_env(const std::string& name) {
    DWORD size = GetEnvironmentVariableW(wide(name).c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    // The first call's size counts the terminator, the second's result does not: "abc" gives 4,
    // then 3.
    value.resize(GetEnvironmentVariableW(wide(name).c_str(), value.data(), size));
    int n = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), out.data(), n, nullptr, nullptr);
    return out;
}

#else

void set_host_env(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void unset_host_env(const std::string& name) { ::unsetenv(name.c_str()); }

std::string host_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : "";
}

#endif

#ifdef _WIN32
bool make_fifo(const std::string&) { return false; }
#else
// Also false when something already exists at the path.
bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }
#endif

bool symbolic_links_work() {
    const std::filesystem::path link = "veld-link-probe";
    std::error_code ec;
    std::filesystem::create_symlink("veld-link-probe-target", link, ec);
    if (ec) return false;
#ifdef _WIN32
    // The C++ library's symlink_status does not see reparse points here; the attributes do.
    DWORD attributes = GetFileAttributesW(link.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so the reparse bit alone would take a missing link
    // for a made one.
    bool made = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    bool made = std::filesystem::is_symlink(link, ec);
#endif
    std::filesystem::remove(link, ec);
    return made;
}

}  // namespace veld::test
