// A platform for tests: the host's services, seen and steered by the test.
//
// Every call is forwarded to a real HostPlatform (so files live in the
// current directory, normally a TempDir), and recorded in `log`. A test can
// make the nth call of any service fail with any DOS error, make a write
// store fewer bytes than asked (a full disk), answer attribute queries from a
// script, set environment variables and the clock, give the command tail,
// stand in for called programs, and read what went to standard output. It
// also keeps count of what the run holds (open files, memory blocks), so a
// test can see that nothing is left behind.
// The host-file services are forwarded and logged the same way; a test fails
// any of them with a HostError (and the words the user would see), reads what
// went to the host's standard output and error, and says whether standard
// output is a terminal and how wide.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "base/platform.h"

namespace veld::test {

enum class Service {
    command_tail, write_stdout, write_stderr, environment, get_attributes, delete_file,
    rename_file, system_date, system_time, open_file, create_file, read_file, write_file,
    seek_file, close_file, allocate, call_program,
    open_host_file, read_host_file, write_host_file, close_host_file, open_host_folder,
    make_host_folder, look_in_host_folder, close_host_folder, create_host_file, open_host_stdin,
    set_host_file_time, commit_host_file, discard_host_file, expand_host_wildcards, write_host_stdout, write_host_stderr, host_terminal,
    host_file_size,
};

// The service's name as the log writes it: "open_file", ...
const char* service_name(Service service);

// end_process throws this instead of ending the test program.
struct ProcessEnded {
    int status;
};

class TestPlatform final : public Platform {
public:
    TestPlatform();
    ~TestPlatform() override;

    // One line per call, for instance "get_attributes PAYROLL.SAV",
    // "delete_file PAYROLL.BAK", "rename_file A B", "open_file X read",
    // "create_file X", "read_file 528" (a read in place too), "write_file 40", "close_file",
    // "allocate 1024", "call_program ERRLOGD", "environment BACKUP".
    std::vector<std::string> log;
    // The lines of `log` for one service, without the service name.
    std::vector<std::string> calls(Service service) const;
    int count(Service service) const;
    void clear_log();

    // The nth call from now (1 = the next one) of the service fails with
    // `error` without reaching the host; with `and_later` every call from
    // then on fails too. A failing close still closes the host file.
    void fail(Service service, int nth, DosError error, bool and_later = false);
    // The nth write from now stores only `stored` bytes (a full disk).
    void store_only(int nth, std::size_t stored, bool and_later = false);
    // The nth call from now of a host-file service fails with `error`; the
    // message defaults to the host's words for the kind. A failing close still
    // closes the host file; a failing write to standard output stores nothing.
    void fail_host(Service service, int nth, HostError error, std::string message = "",
                   bool and_later = false);
    void clear_faults();
    // How many calls a fault has failed so far.
    int faults_struck() const { return struck_count_; }

    // Runs `action` just before the nth host-file call from now (any service but the
    // standard streams and the terminal) reaches the host: what someone else does to the
    // files meanwhile.
    void before_host_call(int nth, std::function<void()> action);

    // Files and host folders opened or created through this platform and not closed (or
    // committed, or discarded) yet, and memory blocks allocated and not released yet.
    int open_files() const { return static_cast<int>(open_handles_.size()); }
    int held_blocks() const { return static_cast<int>(held_blocks_.size()); }

    // Attribute queries of exactly this path answer from the script.
    void script_attributes(const std::string& path, std::uint16_t attributes);
    void script_missing(const std::string& path, DosError error = dos::kFileNotFound);

    // Environment seen by the modules; other names come from the process.
    void set_env(const std::string& name, const std::string& value);
    void unset_env(const std::string& name);

    void set_clock(LocalTime time);
    void set_command_tail(const std::string& tail);

    // A program that call_program runs in place of a loaded one.
    void set_program(const std::string& name, std::function<std::uint16_t(char*)> program);

    std::string out;  // standard output, CP865 bytes, CR LF line ends
    std::string err;  // standard error
    std::string host_out;  // standard output through the host-file services, UTF-8
    std::string host_err;  // standard error through them

    // What host_terminal answers: no terminal by default.
    void set_terminal(bool is_terminal, int columns = 80) { terminal_ = {is_terminal, columns}; }
    // What host_error_terminal answers (standard error): no terminal by default; not logged.
    void set_error_terminal(bool is_terminal, int columns = 80) { error_terminal_ = {is_terminal, columns}; }
    // What steady_milliseconds reads (not logged): the host's clock by default; a test gives one
    // of its own, for instance one that moves on by a fixed step at each reading.
    void set_steady_clock(std::function<std::uint64_t()> clock) { steady_clock_ = std::move(clock); }
    // What host_names_are_windows answers: the host's own answer by default.
    void set_windows_names(bool windows) { windows_names_ = windows; }
    // What host_cores answers (not logged): 1 by default, so that a run reads and writes on one
    // thread. This platform keeps its log and faults for one thread: more cores only for a run
    // that must stay on one thread all the same.
    void set_host_cores(unsigned cores) { cores_ = cores; }

    HostPlatform& host() { return host_; }

protected:
    void do_command_tail(CommandTail& tail) override;
    void do_write_stdout(std::string_view text, bool line_end) override;
    void do_write_stderr(std::string_view text) override;
    [[noreturn]] void do_end_process(std::uint8_t status) override;
    std::size_t do_environment(std::string_view name, std::span<char> value) override;
    DosError do_get_attributes(std::string_view path, std::uint16_t& attributes) override;
    DosError do_delete_file(std::string_view path) override;
    DosError do_rename_file(std::string_view old_path, std::string_view new_path) override;
    void do_system_date(std::array<char, 6>& yymmdd) override;
    void do_system_time(std::array<char, 8>& hhmmsshh) override;
    DosError do_open_file(std::string_view path, FileAccess access, FileHandle& handle) override;
    DosError do_create_file(std::string_view path, FileHandle& handle) override;
    DosError do_read_file(FileHandle handle, std::span<char> buffer, std::size_t& count) override;
    DosError do_read_file_in_place(FileHandle handle, std::span<char> buffer,
                                   std::span<const char>& bytes) override;
    DosError do_write_file(FileHandle handle, std::span<const char> bytes, std::size_t& count) override;
    DosError do_seek_file(FileHandle handle, std::int64_t offset, SeekFrom from,
                          std::int64_t& position) override;
    DosError do_close_file(FileHandle handle) override;
    DosError do_allocate(std::size_t bytes, void*& p) override;
    void do_release(void* p) override;
    bool do_call_program(std::string_view name, char* block, std::uint16_t& code) override;
    HostStatus do_open_host_file(std::string_view path, HostFile& file) override;
    HostStatus do_read_host_file(HostFile file, std::span<std::uint8_t> buffer, std::size_t& count) override;
    HostStatus do_write_host_file(HostFile file, std::span<const std::uint8_t> bytes) override;
    HostStatus do_close_host_file(HostFile file) override;
    HostStatus do_open_host_stdin(HostFile& file) override;
    HostStatus do_set_host_file_time(HostFile file, const LocalTime& time) override;
    HostStatus do_open_host_folder(std::string_view path, HostFolder& folder, bool& created) override;
    HostStatus do_make_host_folder(HostFolder parent, std::string_view name, HostFolder& folder,
                                   bool& created) override;
    HostStatus do_look_in_host_folder(HostFolder folder, std::string_view name, HostEntry& entry) override;
    HostStatus do_close_host_folder(HostFolder folder) override;
    HostStatus do_create_host_file(HostFolder folder, HostFile& file) override;
    HostStatus do_commit_host_file(HostFile file, std::string_view name, bool replace) override;
    HostStatus do_discard_host_file(HostFile file) override;
    HostStatus do_expand_host_wildcards(std::string_view argument, std::vector<std::string>& paths) override;
    bool do_host_names_are_windows() override;
    HostStatus do_write_host_stdout(std::string_view utf8) override;
    HostStatus do_write_host_stderr(std::string_view utf8) override;
    HostTerminal do_host_terminal() override;
    HostStatus do_host_file_size(HostFile file, std::uint64_t& size) override;
    HostTerminal do_host_error_terminal() override;
    std::uint64_t do_steady_milliseconds() override;
    unsigned do_host_cores() override { return cores_; }

private:
    struct Fault {
        Service service;
        int countdown;  // calls left before it strikes
        bool and_later;
        DosError error;
        std::optional<std::size_t> stored;  // write faults: bytes stored
        HostStatus host{};                  // host-file faults
    };
    void record(Service service, std::string line);
    // The fault that strikes this call of the service, if any.
    const Fault* strike(Service service);

    HostPlatform host_;
    std::vector<Fault> faults_;
    std::map<std::string, std::pair<std::uint16_t, DosError>> scripted_attributes_;
    std::map<std::string, std::optional<std::string>> env_;
    std::optional<std::string> command_tail_;
    std::map<std::string, std::function<std::uint16_t(char*)>> programs_;
    Fault struck_{};
    int struck_count_ = 0;
    std::set<FileHandle> open_handles_;
    std::set<void*> held_blocks_;
    HostTerminal terminal_{};
    HostTerminal error_terminal_{};
    std::function<std::uint64_t()> steady_clock_;
    std::optional<bool> windows_names_;
    unsigned cores_ = 1;
    int host_calls_ = 0;
    std::map<int, std::function<void()>> before_host_call_;  // by the number of the call
};

// A fresh temporary directory, made the current directory for its lifetime.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

    // Whole-file helpers for fixtures and byte-exact checks.
    static void write_file(const std::string& name, const std::string& bytes);
    static std::string read_file(const std::string& name);
    // Whether a file of that name exists, in the file system's own sense of case.
    static bool exists(const std::string& name);
    // The names in a folder as the file system keeps them (UTF-8), sorted: where a test must
    // see the case a file was created in, which exists() cannot tell on Windows.
    static std::vector<std::string> names(const std::string& folder = ".");
    // Takes away (or gives back) the owner's write permission: the read-only attribute on Windows.
    static void set_read_only(const std::string& name, bool read_only = true);
    // Bytes at a 64-bit offset of an existing file (fixtures beyond 4 GiB); the file is opened
    // for each call only, so that it is not open while the platform shares it with nobody.
    static void write_at(const std::string& name, std::int64_t offset, const std::string& bytes);
    static std::string read_at(const std::string& name, std::int64_t offset, std::size_t n);

private:
    std::string path_;
    std::string previous_;
};

// A folder for called programs, <current directory>/programs, made the whole of PATH by its
// absolute path for its lifetime: the dynamic call never looks in the current directory.
class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::string& path() const { return path_; }
    // "PATH=<folder>", for the environment of a child process.
    std::string path_setting() const { return "PATH=" + path_; }
    // Copies the file `from` in as `name`, with the mode.
    void put(const std::string& from, const std::string& name, unsigned mode = 0755) const;

private:
    std::string path_;
    std::optional<std::string> previous_;
};

}  // namespace veld::test
