// The operating-system services of the machine the tool runs on: the platform interface over
// POSIX on Linux and over Win32 on Windows. The contract, the same for both and with what
// differs between them, is at the top of base/platform.h.
//
// The implementation: the DOS rules once, in platform/dos/ (the path mapping, the file services
// with their handles and read-ahead, the dynamic call, the process services), over the small
// primitives of one host, platform/posix/ or platform/win32/ (platform/native.h names the one
// the build selected). Every call to the operating system goes through the host's table of
// system calls (platform/dos/syscall_table.h), where a test can fail any of them by name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/platform.h"

namespace veld {

class HostPlatform final : public Platform {
public:
    // The program's arguments make the command tail (on Windows main's own arguments stand for
    // the real command line).
    HostPlatform(int argc, char** argv);
    ~HostPlatform() override;
    HostPlatform(const HostPlatform&) = delete;
    HostPlatform& operator=(const HostPlatform&) = delete;

    // The clock that date and time read; the local clock by default.
    void set_clock(std::function<LocalTime()> clock);

    // The arguments after the program's name, in UTF-8, from a wide-character entry point (wmain
    // on Windows: UTF-16, where a file name's lone surrogate is kept as WTF-8 so the name comes
    // back whole).
    static std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);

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
    HostStatus do_host_file_size(HostFile file, std::uint64_t& size) override;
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
    HostTerminal do_host_error_terminal() override;
    std::uint64_t do_steady_milliseconds() override;
    unsigned do_host_cores() override;

private:
    struct State;
    std::unique_ptr<State> state_;  // keeps the host's own headers out of this one
};

}  // namespace veld
