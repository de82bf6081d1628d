// The process on Windows: the real command line, standard streams (bytes, or UTF-16 to a
// console), the environment and the clock.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/dos/write_loop.h"
#include "platform/host_platform.h"
#include "platform/win32/host.h"

namespace veld::win32 {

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

std::optional<Path> typed_tail(int argc, char** argv) {
    if (!are_mains_own(argc, argv)) return std::nullopt;
    const wchar_t* line = sys::GetCommandLineW();
    return Path(after_program_name(line != nullptr ? line : L""));
}

void write_stream(const Charset&, dos::Stream stream, std::string_view cp865) {
    HANDLE h = sys::GetStdHandle(stream == dos::Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    // Nowhere to report a failure: what could not be written is lost.
    std::size_t count = 0;
    DWORD mode = 0;
    if (sys::GetConsoleMode(h, &mode)) {
        const std::wstring wide = to_wide(cp865);
        dos::write_all<wchar_t>(wide, count, true, [h](const wchar_t* units, std::size_t size, std::size_t& stored) {
            DWORD n = 0;
            if (!sys::WriteConsoleW(h, units, static_cast<DWORD>(std::min<std::size_t>(size, 16384)), &n, nullptr))
                return last_error();
            stored = n;
            return Error{0};
        });
        return;
    }
    dos::write_all<char>(cp865, count, true, [h](const char* bytes, std::size_t size, std::size_t& stored) {
        return write_once(h, bytes, size, stored);
    });
}

std::optional<std::string> environment(const Charset&, std::string_view name) {
    std::wstring wanted = to_wide(name);
    wanted.push_back(L'=');
    LPWCH block = sys::GetEnvironmentStringsW();
    if (block == nullptr) return std::nullopt;
    std::optional<std::string> value;
    // "NAME=value" entries one after the other, an empty one at the end; Windows's own lookup
    // ignores case, this one does not.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        std::wstring_view e = entry;
        if (e.starts_with(wanted)) {
            value.emplace();
            to_cp865(e.substr(wanted.size()), *value);
            break;
        }
    }
    sys::FreeEnvironmentStringsW(block);
    return value;
}

Path host_variable(std::string_view name) {
    const Path wide_name(name.begin(), name.end());  // ASCII
    DWORD size = sys::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return {};
    Path value(size, L'\0');
    DWORD n = sys::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    if (n == 0 || n >= size) return {};
    value.resize(n);
    return value;
}

LocalTime local_clock() {
    SYSTEMTIME t{};
    sys::GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds / 10};
}

}  // namespace veld::win32

namespace veld {

std::vector<std::string> HostPlatform::utf8_arguments(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) arguments.push_back(win32::to_wtf8(argv[i]));
    return arguments;
}

}  // namespace veld
