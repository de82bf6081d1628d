// Prints the 120-character parameter area GETPARM makes of this program's
// arguments, one byte as two hexadecimal digits.
#include <cstdio>

#include "lister/getparm.h"
#include "platform/host_platform.h"

int main(int argc, char** argv) {
    veld::HostPlatform os{argc, argv};
    veld::LineEdit lineedit{os};
    veld::GetParm getparm{os, lineedit};
    veld::Text<120> area;
    area.fill('#');
    getparm.call(area);
    for (std::size_t i = 0; i < area.size(); ++i) std::printf("%02X", area.byte(i));
    std::printf("\n");
    return 0;
}
