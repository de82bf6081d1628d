// Shared pieces of the fuzz targets: the scratch directory, whole-file helpers, the checks, and
// a platform that keeps every path inside the scratch directory.
//
// These are the harness's own fixtures (like tests/support): they use the standard library's
// file system calls directly to set up and inspect the files that the modules under test see
// only through veld::Platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "platform/host_platform.h"
#include "base/platform.h"

namespace veld::fuzz {

// A failed invariant: the message, then abort, which libFuzzer reports as a crash with the input.
[[noreturn]] inline void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void check(bool condition, std::string_view what) {
    if (!condition) fail(what);
}

// A fresh directory under the system's temporary directory, made the current directory for the
// life of the process and emptied before every input. Removed at exit.
class ScratchDir {
public:
    explicit ScratchDir(std::string_view target) {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = std::filesystem::temp_directory_path() /
                    ("veld-fuzz-" + std::string(target) + "-" + std::to_string(random()));
            std::error_code ec;
            if (std::filesystem::create_directory(path_, ec)) break;
        }
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    void clear() const {
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            std::error_code ec;
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
            std::filesystem::remove_all(entry.path(), ec);
        }
    }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

inline void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(out.good(), "cannot write a fixture file");
}

inline bool exists(const std::string& name) { return std::filesystem::exists(name); }

inline std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    check(in.good(), "cannot read " + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A HostPlatform made from a command line, as main makes it.
class CommandLine {
public:
    explicit CommandLine(std::string_view argument) : argument_(argument) {
        argv_[0] = program_.data();
        if (!argument_.empty()) argv_[1] = argument_.data();
    }
    int argc() const { return argument_.empty() ? 1 : 2; }
    char** argv() { return argv_; }

private:
    std::string program_ = "veld";
    std::string argument_;
    char* argv_[3] = {nullptr, nullptr, nullptr};
};

// The host's services, except that a path that could leave the current directory (one that
// starts at a root, after an optional drive, or that holds a ".." component) is refused with
// "access denied" before the host sees it. Arbitrary paths can then be opened for output
// without any risk to files outside the scratch directory.
class JailPlatform final : public Platform {
public:
    JailPlatform() : host_(commands_.argc(), commands_.argv()) {}

    static bool inside(std::string_view path) {
        if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
        if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return false;
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t end = path.find_first_of("\\/", start);
            if (end == std::string_view::npos) end = path.size();
            std::string_view component = path.substr(start, end - start);
            while (!component.empty() && component.back() == ' ') component.remove_suffix(1);
            if (component.find("..") != std::string_view::npos) return false;
            start = end + 1;
        }
        return true;
    }

protected:
    void do_command_tail(CommandTail& tail) override { host_.command_tail(tail); }
    void do_write_stdout(std::string_view text, bool line_end) override { host_.write_stdout(text, line_end); }
    void do_write_stderr(std::string_view text) override { host_.write_stderr(text); }
    [[noreturn]] void do_end_process(std::uint8_t status) override { host_.end_process(status); }
    std::size_t do_environment(std::string_view name, std::span<char> value) override {
        return host_.environment(name, value);
    }
    DosError do_get_attributes(std::string_view path, std::uint16_t& attributes) override {
        if (!inside(path)) return dos::kAccessDenied;
        host_.get_attributes(path, attributes);
        return host_.return_code;
    }
    DosError do_delete_file(std::string_view path) override {
        if (!inside(path)) return dos::kAccessDenied;
        host_.delete_file(path);
        return host_.return_code;
    }
    DosError do_rename_file(std::string_view old_path, std::string_view new_path) override {
        if (!inside(old_path) || !inside(new_path)) return dos::kAccessDenied;
        host_.rename_file(old_path, new_path);
        return host_.return_code;
    }
    void do_system_date(std::array<char, 6>& yymmdd) override { host_.system_date(yymmdd); }
    void do_system_time(std::array<char, 8>& hhmmsshh) override { host_.system_time(hhmmsshh); }
    DosError do_open_file(std::string_view path, FileAccess access, FileHandle& handle) override {
        if (!inside(path)) return dos::kAccessDenied;
        host_.open_file(path, access, handle);
        return host_.return_code;
    }
    DosError do_create_file(std::string_view path, FileHandle& handle) override {
        if (!inside(path)) return dos::kAccessDenied;
        host_.create_file(path, handle);
        return host_.return_code;
    }
    DosError do_read_file(FileHandle handle, std::span<char> buffer, std::size_t& count) override {
        host_.read_file(handle, buffer, count);
        return host_.return_code;
    }
    // The host's own read in place, so the walk fuzzes the read-ahead's view as veld reads it.
    DosError do_read_file_in_place(FileHandle handle, std::span<char> buffer, std::span<const char>& bytes) override {
        host_.read_file_in_place(handle, buffer, bytes);
        return host_.return_code;
    }
    DosError do_write_file(FileHandle handle, std::span<const char> bytes, std::size_t& count) override {
        host_.write_file(handle, bytes, count);
        return host_.return_code;
    }
    DosError do_seek_file(FileHandle handle, std::int64_t offset, SeekFrom from,
                          std::int64_t& position) override {
        host_.seek_file(handle, offset, from, position);
        return host_.return_code;
    }
    DosError do_close_file(FileHandle handle) override {
        host_.close_file(handle);
        return host_.return_code;
    }
    DosError do_allocate(std::size_t bytes, void*& p) override {
        p = host_.allocate(bytes);
        return host_.return_code;
    }
    void do_release(void* p) override { host_.release(p); }
    bool do_call_program(std::string_view name, char* block, std::uint16_t& code) override {
        bool called = host_.call_program(name, block);
        code = host_.return_code;
        return called;
    }

private:
    CommandLine commands_{""};
    HostPlatform host_;
};

}  // namespace veld::fuzz
