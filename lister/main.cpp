// veld NAME: lists the objects of the save file NAME.SAV into NAME.INF.
#include "lister/options.h"
#include "lister/run.h"
#include "platform/host_platform.h"

int main(int argc, char** argv) {
    veld::HostPlatform os{argc, argv};  // the only door to the operating system
    if (veld::answer_option(os, argc, argv)) os.end_process(0);  // --help, --version
    veld::VeldRun run{os};
    os.end_process(static_cast<std::uint8_t>(run.run()));
}
