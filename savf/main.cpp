// savf: the wiring of one run over the host platform and the built-in tables of EBCDIC text.
#include <string_view>
#include <vector>

#include "codepages/converter.h"
#include "platform/host_platform.h"
#include "savf/savf.h"
#include "savfile/text.h"

int main(int argc, char** argv) {
    veld::HostPlatform os{argc, argv};
    veld::codepages::TableConverter converter;
    veld::savfile::TextDecoder decoder{converter};
    std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return veld::savf::run(os, decoder, arguments);
}
