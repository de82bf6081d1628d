// savf: the wiring of one run over the host platform and the host's text converters.
#include <string_view>
#include <vector>

#include "platform/host_platform.h"
#include "platform/host_text.h"
#include "savf/savf.h"

int main(int argc, char** argv) {
    veld::HostPlatform os{argc, argv};
    auto decoder = veld::make_host_text_decoder();
    std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return veld::savf::run(os, *decoder, arguments);
}
