// Process services on Windows: command tail, standard output and error, environment, clock,
// memory, end of process.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform/win32_state.h"
#include "platform/win32_syscalls.h"

namespace veld {

namespace sys = win32::sys;

namespace win32 {

LocalTime local_clock() {
    SYSTEMTIME t{};
    sys::GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds / 10};
}

}  // namespace win32

namespace {

// CP865 text to a standard stream: the bytes as they are to a file or a pipe, UTF-16 to a
// console. Nothing is buffered, so nothing is lost at the end of the process.
void write_stream(DWORD which, std::string_view text) {
    HANDLE h = sys::GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (sys::GetConsoleMode(h, &mode)) {
        std::wstring wide = win32::to_wide(text);
        std::wstring_view rest = wide;
        while (!rest.empty()) {
            DWORD n = 0;
            if (!sys::WriteConsoleW(h, rest.data(), static_cast<DWORD>(std::min<std::size_t>(rest.size(), 16384)), &n,
                                    nullptr) ||
                n == 0)
                return;  // nowhere to report it
            rest.remove_prefix(n);
        }
        return;
    }
    while (!text.empty()) {
        DWORD n = 0;
        if (!sys::WriteFile(h, text.data(), static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20)), &n,
                            nullptr) ||
            n == 0)
            return;
        text.remove_prefix(n);
    }
}

void two_digits(int value, char* out) {
    value %= 100;
    if (value < 0) value += 100;
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

void HostPlatform::do_command_tail(CommandTail& tail) {
    const std::string& t = state_->tail;
    tail.chars.fill(0);
    tail.length_high = 0;
    tail.length_low = static_cast<std::uint8_t>(t.size());
    std::copy(t.begin(), t.end(), tail.chars.begin());
    tail.chars[t.size()] = '\r';
}

void HostPlatform::do_write_stdout(std::string_view text, bool line_end) {
    if (!line_end) return write_stream(STD_OUTPUT_HANDLE, text);
    std::string line(text);
    line.append("\r\n");
    write_stream(STD_OUTPUT_HANDLE, line);
}

void HostPlatform::do_write_stderr(std::string_view text) { write_stream(STD_ERROR_HANDLE, text); }

void HostPlatform::do_end_process(std::uint8_t status) {
    std::fflush(nullptr);
    std::exit(status);
}

std::size_t HostPlatform::do_environment(std::string_view name, std::span<char> value) {
    if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return 0;
    std::wstring wanted = win32::to_wide(name);
    wanted.push_back(L'=');
    LPWCH block = sys::GetEnvironmentStringsW();
    if (block == nullptr) return 0;
    std::string cp865;
    bool found = false;
    // "NAME=value" entries one after the other, an empty one at the end; Windows's own lookup
    // ignores case, this one does not.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        std::wstring_view e = entry;
        if (e.starts_with(wanted)) {
            win32::to_cp865(e.substr(wanted.size()), cp865);
            found = true;
            break;
        }
    }
    sys::FreeEnvironmentStringsW(block);
    if (!found) return 0;
    std::copy_n(cp865.begin(), std::min(cp865.size(), value.size()), value.begin());
    return cp865.size();
}

void HostPlatform::do_system_date(std::array<char, 6>& yymmdd) {
    LocalTime t = state_->clock();
    two_digits(t.year, &yymmdd[0]);
    two_digits(t.month, &yymmdd[2]);
    two_digits(t.day, &yymmdd[4]);
}

void HostPlatform::do_system_time(std::array<char, 8>& hhmmsshh) {
    LocalTime t = state_->clock();
    two_digits(t.hour, &hhmmsshh[0]);
    two_digits(t.minute, &hhmmsshh[2]);
    two_digits(t.second, &hhmmsshh[4]);
    two_digits(t.hundredths, &hhmmsshh[6]);
}

DosError HostPlatform::do_allocate(std::size_t bytes, void*& p) {
    p = sys::malloc(bytes == 0 ? 1 : bytes);
    return p == nullptr ? dos::kNotEnoughMemory : dos::kOk;
}

void HostPlatform::do_release(void* p) { sys::free(p); }

}  // namespace veld
