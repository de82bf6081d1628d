// The process on the POSIX host: standard streams in UTF-8, the environment and the clock.
#include <cstdlib>
#include <ctime>

#include "base/utf8.h"
#include "platform/dos/write_loop.h"
#include "platform/host_platform.h"
#include "platform/posix/host.h"

namespace veld::posix {

void write_stream(const Charset& charset, dos::Stream stream, std::string_view cp865) {
    const int fd = stream == dos::Stream::output ? 1 : 2;
    const Path utf8 = charset.to_host(cp865);
    std::size_t count = 0;
    // Nowhere to report a failure: what could not be written is lost.
    dos::write_all<char>(utf8, count, true, [fd](const char* bytes, std::size_t size, std::size_t& stored) {
        return write_once(fd, bytes, size, stored);
    });
}

std::optional<std::string> environment(const Charset& charset, std::string_view name) {
    const char* raw = sys::getenv(std::string(name).c_str());
    if (raw == nullptr) return std::nullopt;
    std::string cp865;
    charset.to_cp865(raw, cp865);
    return cp865;
}

Path host_variable(std::string_view name) {
    const char* value = sys::getenv(std::string(name).c_str());
    return value != nullptr ? Path(value) : Path();
}

LocalTime local_clock() {
    timespec ts{};
    sys::clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    sys::localtime_r(&ts.tv_sec, &t);
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                     t.tm_min,         t.tm_sec,     static_cast<int>(ts.tv_nsec / 10'000'000)};
}

}  // namespace veld::posix

namespace veld {

// wchar_t holds a whole code point here.
std::vector<std::string> HostPlatform::utf8_arguments(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        std::string utf8;
        for (const wchar_t* p = argv[i]; *p != L'\0'; ++p) {
            auto c = static_cast<std::uint32_t>(*p);
            if (c > 0x10FFFF) c = 0xFFFD;
            append_utf8(utf8, c);
        }
        arguments.push_back(std::move(utf8));
    }
    return arguments;
}

}  // namespace veld
