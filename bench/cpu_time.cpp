// cpu_time COMMAND ARGS...: the processor time of one run of a command, to the microsecond.
//
// Runs COMMAND with standard output and standard error sent to /dev/null, waits for it and
// prints one line: its user time, its system time and their sum in microseconds, and its peak
// resident set in KiB, from the kernel's accounting of the child (wait4). Exits 1 when the
// command cannot be run or does not end with status 0. The time a program spends waiting for
// the processor while other work runs on the machine is not counted, which is why the benchmark
// compares these figures rather than wall time.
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
        return 1;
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
        return 1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "cpu_time: %s did not end with status 0\n", argv[1]);
        return 1;
    }
    auto us = [](const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; };
    long long user = us(usage.ru_utime);
    long long system = us(usage.ru_stime);
    std::printf("%lld %lld %lld %ld\n", user, system, user + system, usage.ru_maxrss);
    return 0;
}
