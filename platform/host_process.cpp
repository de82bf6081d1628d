// Process services: command tail, standard output and error, environment, clock, memory, end of process.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/host_state.h"
#include "platform/host_syscalls.h"

namespace veld {

namespace sys = host::sys;

namespace host {

LocalTime local_clock() {
    timespec ts{};
    sys::clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    sys::localtime_r(&ts.tv_sec, &t);
    // tm_year counts from 1900 and tm_mon from 0. Nanoseconds become hundredths from 0 to 99:
    // 987,654,321 gives 98.
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                     t.tm_min,         t.tm_sec,     static_cast<int>(ts.tv_nsec / 10'000'000)};
}

}  // namespace host

namespace {

// write may take only part of the bytes, so the loop goes on with the rest. An interrupted call is
// repeated; any other error drops what remains.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = sys::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere to report it
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Keeps the last two digits, with a leading zero: 2005 gives "05". A negative remainder is brought
// back into range, so both characters are digits whatever a replaced clock returns.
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
    // The constructor cut the tail to 126 bytes, so its length fits one byte and the CR lands at
    // index 126 at the latest. The CR is not counted in the length.
    tail.chars[t.size()] = '\r';
}

void HostPlatform::do_write_stdout(std::string_view text, bool line_end) {
    std::string utf8;
    state_->to_utf8.convert(text, utf8);
    if (line_end) utf8.append("\r\n");
    write_all(1, utf8);
}

void HostPlatform::do_write_stderr(std::string_view text) {
    std::string utf8;
    state_->to_utf8.convert(text, utf8);
    write_all(2, utf8);
}

void HostPlatform::do_end_process(std::uint8_t status) {
    std::fflush(nullptr);
    // exit does not unwind the stack, so destructors of local objects in the callers do not run.
    std::exit(status);
}

std::size_t HostPlatform::do_environment(std::string_view name, std::span<char> value) {
    if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return 0;
    // The copy supplies the terminating NUL that getenv needs and a string_view does not promise.
    const char* raw = sys::getenv(std::string(name).c_str());
    if (raw == nullptr) return 0;
    std::string cp865;
    state_->to_cp865.convert(raw, cp865);
    std::copy_n(cp865.begin(), std::min(cp865.size(), value.size()), value.begin());
    // The full converted length, even when less was copied: a 10-byte value with room for 4 copies
    // 4 and returns 10, so the caller can see the cut.
    return cp865.size();
}

void HostPlatform::do_system_date(std::array<char, 6>& yymmdd) {
    LocalTime t = state_->clock();
    two_digits(t.year, &yymmdd[0]);
    two_digits(t.month, &yymmdd[2]);
    two_digits(t.day, &yymmdd[4]);
}

void HostPlatform::do_system_time(std::array<char, 8>& hhmmsshh) {
    // The clock is read once, so the four fields belong to the same instant.
    LocalTime t = state_->clock();
    two_digits(t.hour, &hhmmsshh[0]);
    two_digits(t.minute, &hhmmsshh[2]);
    two_digits(t.second, &hhmmsshh[4]);
    two_digits(t.hundredths, &hhmmsshh[6]);
}

DosError HostPlatform::do_allocate(std::size_t bytes, void*& p) {
    // malloc(0) may return null, which the next line would report as a lack of memory.
    p = sys::malloc(bytes == 0 ? 1 : bytes);
    return p == nullptr ? dos::kNotEnoughMemory : dos::kOk;
}

void HostPlatform::do_release(void* p) { sys::free(p); }

}  // namespace veld
