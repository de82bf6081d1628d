// Child processes for end-to-end tests, on Windows: CreateProcessW with two pipes drained by threads.
#include "tests/support/run_process.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

namespace veld::test {

namespace {

constexpr int kStartAttempts = 5;

std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// One argument as the C runtime's command-line parser reads it back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

// This process's environment with the changes; names compared as Windows does, without case.
std::wstring environment_block(const std::vector<std::string>& changes) {
    struct NoCase {
        bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
    };
    std::map<std::wstring, std::wstring, NoCase> vars;
    LPWCH block = GetEnvironmentStringsW();
    for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
        std::wstring entry = e;
        std::size_t eq = entry.find(L'=', 1);  // "=C:=C:\..." entries start with "="
        if (eq == std::wstring::npos) continue;
        vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
    for (const std::string& change : changes) {
        std::wstring c = wide(change);
        std::size_t eq = c.find(L'=');
        if (eq == std::wstring::npos) {
            vars.erase(c);
        } else {
            std::wstring name = c.substr(0, eq);
            vars.erase(name);  // a new spelling of the name replaces the old one
            vars[name] = c.substr(eq + 1);
        }
    }
    std::wstring out;
    for (const auto& [name, value] : vars) {
        out += name;
        out.push_back(L'=');
        out += value;
        out.push_back(L'\0');
    }
    out.push_back(L'\0');
    return out;
}

void drain(HANDLE h, std::string& into) {
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
    CloseHandle(h);
}

}  // namespace

namespace {

ProcessResult run(const std::vector<std::string>& argv, const std::string* input, const std::vector<std::string>& env) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0) || !CreatePipe(&err_read, &err_write, &inherit, 0))
        throw std::runtime_error("CreatePipe");
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = INVALID_HANDLE_VALUE, in_write = nullptr;
    if (input) {
        if (!CreatePipe(&null_in, &in_write, &inherit, 0)) throw std::runtime_error("CreatePipe");
        SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    } else {
        null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    }

    // The program quoted as the C runtime reads it, the arguments behind it as they are, each
    // after one blank: the command tail a program reads is then the one the POSIX runner gives.
    std::wstring line;
    append_quoted(line, wide(argv.at(0)));
    for (std::size_t i = 1; i < argv.size(); ++i) {
        line.push_back(L' ');
        line += wide(argv[i]);
    }
    // A test never loads an installed error-log module; a test that wants the installed location
    // passes "VELD_NO_INSTALLED_MODULE" to remove this.
    std::vector<std::string> changes{"VELD_NO_INSTALLED_MODULE=1"};
    changes.insert(changes.end(), env.begin(), env.end());
    std::wstring block = environment_block(changes);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = null_in;
    start.hStdOutput = out_write;
    start.hStdError = err_write;
    PROCESS_INFORMATION process{};
    std::wstring program = wide(argv.at(0));
    // Under load Wine now and then fails to start a process with ERROR_INTERNAL_ERROR: the new
    // process ended before it ran a line of its program. That is no outcome of the program, which
    // is started again (a few times, then the failure stands).
    BOOL started = FALSE;
    for (int attempt = 0; attempt < kStartAttempts && !started; ++attempt) {
        if (attempt > 0) Sleep(50);
        started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr, &start, &process);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
    ProcessResult result;
    if (!started) {
        CloseHandle(out_read);
        CloseHandle(err_read);
        if (in_write) CloseHandle(in_write);
        result.exit_status = 127;  // as a failed exec in the POSIX runner
        return result;
    }
    std::thread feeder;
    if (in_write)
        feeder = std::thread([in_write, input] {
            std::size_t done = 0;
            while (done < input->size()) {
                DWORD n = 0;
                const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(input->size() - done, 1 << 20));
                if (!WriteFile(in_write, input->data() + done, piece, &n, nullptr) || n == 0) break;
                done += n;
            }
            CloseHandle(in_write);
        });
    std::thread err_thread(drain, err_read, std::ref(result.err));
    drain(out_read, result.out);
    err_thread.join();
    if (feeder.joinable()) feeder.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) result.exit_status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    return run(argv, nullptr, env);
}

ProcessResult run_process_with_input(const std::vector<std::string>& argv, const std::string& input,
                                     const std::vector<std::string>& env) {
    return run(argv, &input, env);
}

std::string stream_text(const std::string& utf8) {
    std::wstring w = wide(utf8);
    if (w.empty()) return {};
    std::string out(w.size(), '\0');
    int n = WideCharToMultiByte(865, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), out.data(),
                                static_cast<int>(out.size()), "?", nullptr);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::string built_module(const std::string& relative) {
    const char* dir = std::getenv("VELD_BUILD_DIR");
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
