// bare_read FILE: the floor for veld's reading of a save file, one read of 528 bytes per record.
//
// Reads FILE with read(fd, buf, 528) until it returns 0 and prints one line: the number of
// reads that delivered bytes and the number of bytes. Nothing else happens, so the time this
// takes is what veld's one operating-system read per record costs on its own.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_read FILE\n");
        return 2;
    }
    int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    static char buffer[528];
    unsigned long long reads = 0;
    unsigned long long bytes = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            std::perror("read");
            return 1;
        }
        if (n == 0) break;
        ++reads;
        bytes += static_cast<unsigned long long>(n);
    }
    ::close(fd);
    std::printf("%llu reads, %llu bytes\n", reads, bytes);
    return 0;
}
