// savf on Windows: the wiring of one run, from wmain (linked with -municode), which takes the
// arguments in UTF-16 so that any file name arrives whole, over the host platform and the
// built-in tables of EBCDIC text.
#include <string>
#include <string_view>
#include <vector>

#include "codepages/converter.h"
#include "platform/host_platform.h"
#include "savf/savf.h"
#include "savfile/text.h"

int wmain(int argc, wchar_t** argv) {
    veld::HostPlatform os{0, nullptr};  // savf takes no DOS command tail
    veld::codepages::TableConverter converter;
    veld::savfile::TextDecoder decoder{converter};
    const std::vector<std::string> utf8 = veld::HostPlatform::utf8_arguments(argc, argv);
    const std::vector<std::string_view> arguments(utf8.begin(), utf8.end());
    return veld::savf::run(os, decoder, arguments);
}
