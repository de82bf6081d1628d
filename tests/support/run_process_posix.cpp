// Child processes for end-to-end tests, on POSIX: fork, exec and poll.
#include "tests/support/run_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>


namespace veld::test {

namespace {

// Starts a child with its output and error on pipes, collects both to their end and then takes its
// exit status. Both public runners go through run, which forks, sets up the child's descriptors
// and environment, and executes the program. In the parent, drain waits on both pipes at once with
// poll, since reading one to its end first could leave the child stuck on the other, full one.
// Input, when given, is written by a separate thread at the same time.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_fds = 2;
    char buffer[65536];
    while (open_fds > 0) {
        // A poll interrupted by a signal is tried again.
        if (poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips entries with a negative descriptor, so the finished pipe no longer
                // wakes the loop.
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
}

}  // namespace

namespace {

ProcessResult run(const std::vector<std::string>& argv, const std::string* input, const std::vector<std::string>& env) {
    int out_pipe[2];
    int err_pipe[2];
    int in_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
    if (input && pipe(in_pipe) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (input) {
            dup2(in_pipe[0], 0);
            close(in_pipe[0]);
            // A child that kept the write end of its own input would never see that input end.
            close(in_pipe[1]);
        }
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        // A test never loads an installed error-log module; a test that wants the installed
        // location passes "VELD_NO_INSTALLED_MODULE" to remove this.
        setenv("VELD_NO_INSTALLED_MODULE", "1", 1);
        for (const std::string& e : env) {
            // Splits at the first "=": "A=b=c" sets A to "b=c", and "A=" sets it to an empty
            // value.
            auto eq = e.find('=');
            if (eq == std::string::npos) unsetenv(e.c_str());
            else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails; _exit leaves without flushing the stdio buffers copied
        // from the parent, whose text could otherwise be written twice.
        _exit(127);
    }
    // Has to come before drain, which sees the end of a pipe only when no write end is left open.
    close(out_pipe[1]);
    close(err_pipe[1]);
    std::thread feeder;
    if (input) {
        close(in_pipe[0]);
        feeder = std::thread([fd = in_pipe[1], input] {
            // A program that stops reading early ends the feeding (EPIPE, SIGPIPE ignored here).
            std::size_t done = 0;
            while (done < input->size()) {
                ssize_t n = write(fd, input->data() + done, input->size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            close(fd);
        });
    }
    ProcessResult result;
    // Comes before waitpid, because a child blocked on a full pipe would never exit.
    drain(out_pipe[0], err_pipe[0], result.out, result.err);
    if (feeder.joinable()) feeder.join();
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal keeps the -1.
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    return result;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    // Without input the child shares this process's standard input.
    return run(argv, nullptr, env);
}

ProcessResult run_process_with_input(const std::vector<std::string>& argv, const std::string& input,
                                     const std::vector<std::string>& env) {
    // A program that closes its input early must not end this one.
    signal(SIGPIPE, SIG_IGN);
    return run(argv, &input, env);
}

std::string stream_text(const std::string& utf8) { return utf8; }

std::string built_module(const std::string& relative) {
    const char* dir = std::getenv("VELD_BUILD_DIR");
    // An empty VELD_BUILD_DIR counts as unset.
    if (dir == nullptr || *dir == '\0') dir = VELD_BUILD_DIR_DEFAULT;
    return std::string(dir) + "/" + relative + VELD_MODULE_SUFFIX;
}

std::string module_file(const std::string& name) { return name + VELD_MODULE_SUFFIX; }

std::string built_program(const std::string& relative) {
    const char* dir = std::getenv("VELD_BUILD_DIR");
    if (dir == nullptr || *dir == '\0') dir = VELD_BUILD_DIR_DEFAULT;
    return std::string(dir) + "/" + relative + VELD_EXECUTABLE_SUFFIX;
}

}  // namespace veld::test
