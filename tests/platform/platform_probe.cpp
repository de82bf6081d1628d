// A program over the host platform for the tests of the process-level services.
//
// platform_probe tail ARGS...   prints the command tail as hex bytes: the two
//                               length bytes, then the characters and the CR
// platform_probe realtail ...   the same for a platform given main's own arguments: on
//                               Windows the tail of the real command line, "realtail" included
// platform_probe out HEX STATUS writes the CP865 bytes to standard output with
//                               a line end, and ends with STATUS
// platform_probe err HEX STATUS the same on standard error, without line end
// platform_probe host-out HEX... writes each piece of bytes to standard output through the
//                               host-file services (UTF-8, no line end added), and ends with 0
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host_platform.h"

namespace {

std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string_view mode = argv[1];
    if (mode == "tail" || mode == "realtail") {
        // The tail of the arguments after "tail": shift them down by one.
        veld::HostPlatform os = mode == "tail" ? veld::HostPlatform{argc - 1, argv + 1} : veld::HostPlatform{argc, argv};
        veld::CommandTail tail;
        os.command_tail(tail);
        std::string hex;
        const char* digits = "0123456789ABCDEF";
        auto put = [&](unsigned char c) {
            if (!hex.empty()) hex.push_back(' ');
            hex.push_back(digits[c >> 4]);
            hex.push_back(digits[c & 15]);
        };
        put(tail.length_high);
        put(tail.length_low);
        for (std::size_t i = 0; i <= tail.length_low; ++i) put(static_cast<unsigned char>(tail.chars[i]));
        os.write_stdout(hex, true);
        os.end_process(0);
    }
    if ((mode == "out" || mode == "err") && argc == 4) {
        veld::HostPlatform os{1, argv};
        std::string text = from_hex(argv[2]);
        if (mode == "out") os.write_stdout(text, true);
        else os.write_stderr(text);
        os.end_process(static_cast<std::uint8_t>(std::atoi(argv[3])));
    }
    if (mode == "host-out") {
        veld::HostPlatform os{1, argv};
        for (int i = 2; i < argc; ++i)
            if (!os.write_host_stdout(from_hex(argv[i]))) return 1;
        return 0;
    }
    return 2;
}
