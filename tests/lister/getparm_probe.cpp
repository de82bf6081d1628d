// Prints the 120-character parameter area GETPARM makes of this program's
// arguments, one byte as two hexadecimal digits.
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "lister/getparm.h"
#include "platform/host_platform.h"

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // "\n" as it is, as the test expects on every system
#endif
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
