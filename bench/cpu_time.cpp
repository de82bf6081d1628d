// cpu_time COMMAND ARGS...: the processor time of one run of a command, to the microsecond.
//
// Runs COMMAND with standard output and standard error sent to /dev/null, waits for it and
// prints one line: its user plus system time in microseconds and its peak resident set in KiB,
// from the kernel's accounting of the child (wait4). Exits with the command's status (2 when it
// could not be waited for or was ended by a signal, 127 when it could not be run). Time a
// program spends waiting for the processor while other work runs is not counted, which is why
// the benchmarks (run.sh and savf.sh) compare these figures rather than wall time.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: cpu_time COMMAND ARGS...\n");
        return 2;
    }
    pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child) {
        std::perror("wait4");
        return 2;
    }
    auto us = [](const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; };
    std::printf("%lld %ld\n", us(usage.ru_utime) + us(usage.ru_stime), usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
