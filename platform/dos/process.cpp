// The platform's life and the process services: command tail, standard output and error,
// environment, date and time, memory and the end of the process.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/dos/state.h"

namespace veld {

namespace {

// The arguments after the program's name joined by single blanks behind a blank (none: "").
std::string joined_arguments(int argc, char** argv) {
    std::string joined;
    if (argv == nullptr) return joined;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        joined.push_back(' ');
        joined.append(argv[i]);
    }
    return joined;
}

void two_digits(int value, char* out) {
    value %= 100;
    if (value < 0) value += 100;
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

HostPlatform::HostPlatform(int argc, char** argv) : state_(std::make_unique<State>()) {
    std::optional<native::Path> typed = native::typed_tail(argc, argv);
    const native::Path tail = typed ? std::move(*typed) : state_->charset.from_utf8(joined_arguments(argc, argv));
    if (!tail.empty()) state_->charset.to_cp865(tail, state_->tail);
    if (state_->tail.size() > CommandTail::kMaxLength) state_->tail.resize(CommandTail::kMaxLength);
}

// The open files close with the handles, the loaded programs are unloaded with theirs.
HostPlatform::~HostPlatform() = default;

void HostPlatform::set_clock(std::function<LocalTime()> clock) {
    state_->clock = clock ? std::move(clock) : std::function<LocalTime()>(native::local_clock);
}

void HostPlatform::do_command_tail(CommandTail& tail) {
    const std::string& t = state_->tail;
    tail.chars.fill(0);
    tail.length_high = 0;
    tail.length_low = static_cast<std::uint8_t>(t.size());
    std::copy(t.begin(), t.end(), tail.chars.begin());
    tail.chars[t.size()] = '\r';
}

void HostPlatform::do_write_stdout(std::string_view text, bool line_end) {
    if (!line_end) return native::write_stream(state_->charset, dos::Stream::output, text);
    std::string line(text);
    line.append("\r\n");
    native::write_stream(state_->charset, dos::Stream::output, line);
}

void HostPlatform::do_write_stderr(std::string_view text) {
    native::write_stream(state_->charset, dos::Stream::error, text);
}

void HostPlatform::do_end_process(std::uint8_t status) {
    std::fflush(nullptr);
    native::sys::exit(status);
    std::abort();  // only a test's stand-in for exit returns
}

std::size_t HostPlatform::do_environment(std::string_view name, std::span<char> value) {
    // A name that cannot be one has no value.
    if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return 0;
    std::optional<std::string> cp865 = native::environment(state_->charset, name);
    if (!cp865) return 0;
    std::copy_n(cp865->begin(), std::min(cp865->size(), value.size()), value.begin());
    return cp865->size();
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
    p = native::sys::malloc(bytes == 0 ? 1 : bytes);
    return p == nullptr ? dos::kNotEnoughMemory : dos::kOk;
}

void HostPlatform::do_release(void* p) { native::sys::free(p); }

}  // namespace veld
