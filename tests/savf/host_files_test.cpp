// The host platform's host-file services: paths as given, reads, exclusive creation, directories,
// standard streams and the terminal, with failures reached through the syscall table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "platform/posix/syscalls.h"
#include "tests/support/test_platform.h"

namespace veld {
namespace {

using test::TempDir;

char* no_args[] = {const_cast<char*>("savf"), nullptr};

std::string read_all(HostPlatform& os, HostFile f, std::size_t block) {
    std::string all;
    std::vector<std::uint8_t> buffer(block);
    for (;;) {
        std::size_t n = 0;
        HostStatus s = os.read_host_file(f, buffer, n);
        EXPECT_TRUE(s) << s.message;
        if (!s || n == 0) return all;
        all.append(reinterpret_cast<const char*>(buffer.data()), n);
        if (n < block) {
            // A short read only at the end: the next one gives nothing.
            EXPECT_TRUE(os.read_host_file(f, buffer, n));
            EXPECT_EQ(n, 0u);
            return all;
        }
    }
}

TEST(HostFiles, OpenAPathAsTypedAndReadItInLargeBlocks) {
    TempDir dir;
    std::filesystem::create_directory("Saves From PC");
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7);
    TempDir::write_file("Saves From PC/Release 1.0 (final).savf", bytes);
    HostPlatform os(1, no_args);
    HostFile f = -1;
    ASSERT_TRUE(os.open_host_file("Saves From PC/Release 1.0 (final).savf", f));
    EXPECT_EQ(read_all(os, f, 65536), bytes);
    EXPECT_TRUE(os.close_host_file(f));
    EXPECT_EQ(os.return_code, 0);  // the DOS return code is none of these services' business

    // No case folding, no DOS mapping: another case is another name.
    HostStatus s = os.open_host_file("saves from pc/release 1.0 (final).savf", f);
    EXPECT_EQ(s.error, HostError::not_found);
    EXPECT_EQ(s.message, "No such file or directory");
}

TEST(HostFiles, OpenFailures) {
    TempDir dir;
    std::filesystem::create_directory("folder");
    ASSERT_EQ(mkfifo("pipe", 0600), 0);  // no writer: an open that waited would never return
    TempDir::write_file("plain", "x");
    TempDir::write_file("locked", "x");
    std::filesystem::permissions("locked", std::filesystem::perms::none);
    struct Case {
        const char* name;
        std::string path;
        HostError error;
    } cases[] = {
        {"missing", "nothing.savf", HostError::not_found},
        {"a directory", "folder", HostError::is_directory},
        {"a FIFO", "pipe", HostError::not_regular},
        {"a device read without end", "/dev/zero", HostError::not_regular},
        {"a file as a directory", "plain/inside", HostError::not_directory},
        {"empty", "", HostError::not_found},
        {"a NUL inside", std::string("plain\0x", 7), HostError::not_found},
    };
    HostPlatform os(1, no_args);
    for (const Case& c : cases) {
        HostFile f = -1;
        HostStatus s = os.open_host_file(c.path, f);
        EXPECT_EQ(s.error, c.error) << c.name;
        EXPECT_FALSE(s.message.empty()) << c.name;
    }
    if (geteuid() != 0) {
        HostFile f = -1;
        EXPECT_EQ(os.open_host_file("locked", f).error, HostError::access_denied);
    }
}

TEST(HostFiles, OnlyItsOwnOpenHandlesAreAccepted) {
    TempDir dir;
    TempDir::write_file("a", "abc");
    HostPlatform os(1, no_args);
    std::vector<std::uint8_t> buffer(16);
    std::size_t n = 0;
    EXPECT_EQ(os.read_host_file(0, buffer, n).error, HostError::bad_handle);  // standard input is not one
    HostFile f = -1;
    ASSERT_TRUE(os.open_host_file("a", f));
    EXPECT_TRUE(os.close_host_file(f));
    EXPECT_EQ(os.read_host_file(f, buffer, n).error, HostError::bad_handle);
    EXPECT_EQ(os.close_host_file(f).error, HostError::bad_handle);
    FileHandle dos = -1;
    ASSERT_TRUE(os.open_file("A", FileAccess::read, dos));
    EXPECT_EQ(os.read_host_file(dos, buffer, n).error, HostError::bad_handle);  // a DOS handle is not one
}

TEST(HostFiles, CreateNeverReplacesAndNeverFollowsALink) {
    TempDir dir;
    TempDir::write_file("target", "keep");
    std::filesystem::create_symlink("target", "link");
    std::filesystem::create_symlink("nowhere", "dangling");
    std::filesystem::create_directory("folder");
    HostPlatform os(1, no_args);
    struct Case {
        const char* name;
        const char* path;
        HostError error;
    } cases[] = {
        {"an existing file", "target", HostError::exists},
        {"a link to a file", "link", HostError::exists},
        {"a dangling link", "dangling", HostError::exists},
        {"a directory", "folder", HostError::exists},
        {"in a missing directory", "missing/new", HostError::not_found},
    };
    for (const Case& c : cases) {
        HostFile f = -1;
        EXPECT_EQ(os.create_host_file(c.path, f).error, c.error) << c.name;
    }
    EXPECT_EQ(TempDir::read_file("target"), "keep");
    EXPECT_FALSE(TempDir::exists("nowhere"));

    HostFile f = -1;
    ASSERT_TRUE(os.create_host_file("folder/new.rpgle", f));
    const std::string text = "     H NOMAIN\n";
    EXPECT_TRUE(os.write_host_file(f, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    EXPECT_TRUE(os.close_host_file(f));
    EXPECT_EQ(TempDir::read_file("folder/new.rpgle"), text);
    EXPECT_EQ(os.create_host_file("folder/new.rpgle", f).error, HostError::exists);
}

TEST(HostFiles, ReplaceEmptiesARegularFileButNoLinkAndNoFileBeingRead) {
    TempDir dir;
    TempDir::write_file("old", "old contents");
    TempDir::write_file("target", "keep");
    TempDir::write_file("reading", "the save file");
    std::filesystem::create_symlink("target", "link");
    std::filesystem::create_symlink("nowhere", "dangling");
    std::filesystem::create_directory("folder");
    HostPlatform os(1, no_args);
    HostFile reading = -1;
    ASSERT_TRUE(os.open_host_file("reading", reading));
    struct Case {
        const char* name;
        const char* path;
        HostError error;
    } cases[] = {
        {"a link to a file", "link", HostError::link},
        {"a dangling link", "dangling", HostError::link},
        {"a directory", "folder", HostError::is_directory},
        {"a file open for reading", "reading", HostError::access_denied},
        {"in a missing directory", "missing/new", HostError::not_found},
    };
    for (const Case& c : cases) {
        HostFile f = -1;
        EXPECT_EQ(os.replace_host_file(c.path, f).error, c.error) << c.name;
    }
    EXPECT_EQ(TempDir::read_file("target"), "keep");
    EXPECT_EQ(TempDir::read_file("reading"), "the save file");
    EXPECT_FALSE(TempDir::exists("nowhere"));
    for (const char* path : {"old", "new"}) {
        HostFile f = -1;
        ASSERT_TRUE(os.replace_host_file(path, f)) << path;
        const std::string text = "new";
        EXPECT_TRUE(os.write_host_file(f, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
        EXPECT_TRUE(os.close_host_file(f));
        EXPECT_EQ(TempDir::read_file(path), text) << path;
    }
    EXPECT_TRUE(os.close_host_file(reading));
}

TEST(HostFiles, MakeDirectoryAcceptsADirectoryButNoLinkToOne) {
    TempDir dir;
    std::filesystem::create_directory("there");
    std::filesystem::create_directory_symlink("there", "link");
    TempDir::write_file("file", "x");
    HostPlatform os(1, no_args);
    struct Case {
        const char* name;
        const char* path;
        HostError error;
        bool created;
    } cases[] = {
        {"new", "new", HostError::none, true},
        {"existing directory", "there", HostError::none, false},
        {"link to a directory", "link", HostError::exists, false},
        {"a file", "file", HostError::exists, false},
        {"parent missing", "missing/new", HostError::not_found, false},
    };
    for (const Case& c : cases) {
        bool created = true;
        HostStatus s = os.make_host_directory(c.path, created);
        EXPECT_EQ(s.error, c.error) << c.name << ": " << s.message;
        EXPECT_EQ(created, c.created) << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_directory("new"));
}

int g_errno = 0;
ssize_t failing_write(int, const void*, std::size_t) {
    errno = g_errno;
    return -1;
}
int not_a_terminal(int) {
    errno = ENOTTY;
    return 0;
}
int a_terminal(int) { return 1; }
int window_of_132(int, unsigned long request, void* arg) {
    if (request != TIOCGWINSZ) return -1;
    static_cast<winsize*>(arg)->ws_col = 132;
    return 0;
}
int no_window(int, unsigned long, void*) {
    errno = ENOTTY;
    return -1;
}

TEST(HostFiles, StandardStreamsReportFailedWrites) {
    HostPlatform os(1, no_args);
    struct Case {
        int err;
        HostError error;
        const char* message;
    } cases[] = {
        {ENOSPC, HostError::no_space, "No space left on device"},
        {EDQUOT, HostError::no_space, "Disk quota exceeded"},
        {EPIPE, HostError::broken_pipe, "Broken pipe"},
        {EIO, HostError::io_error, "Input/output error"},
        {EINVAL, HostError::other, "Invalid argument"},
    };
    for (const Case& c : cases) {
        g_errno = c.err;
        ASSERT_TRUE(posix::replace_syscall("write", &failing_write));
        HostStatus out = os.write_host_stdout("x");
        HostStatus err = os.write_host_stderr("x");
        posix::restore_syscalls();
        EXPECT_EQ(out.error, c.error) << c.message;
        EXPECT_EQ(out.message, c.message);
        EXPECT_EQ(err.error, c.error) << c.message;
    }
    EXPECT_TRUE(os.write_host_stdout(""));
}

TEST(HostFiles, TerminalAndItsWidth) {
    HostPlatform os(1, no_args);
    ASSERT_TRUE(posix::replace_syscall("isatty", &not_a_terminal));
    HostTerminal none = os.host_terminal();
    EXPECT_FALSE(none.is_terminal);
    ASSERT_TRUE(posix::replace_syscall("isatty", &a_terminal));
    ASSERT_TRUE(posix::replace_syscall("ioctl", &window_of_132));
    EXPECT_EQ(os.host_terminal().columns, 132);
    ASSERT_TRUE(posix::replace_syscall("ioctl", &no_window));
    HostTerminal unsaid = os.host_terminal();
    EXPECT_TRUE(unsaid.is_terminal);
    EXPECT_EQ(unsaid.columns, 80);
    posix::restore_syscalls();
}

TEST(HostFiles, OpenFilesCloseWithThePlatform) {
    TempDir dir;
    TempDir::write_file("a", "abc");
    auto descriptors = [] {
        int n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    int before = descriptors();
    {
        HostPlatform os(1, no_args);
        HostFile f = -1;
        ASSERT_TRUE(os.open_host_file("a", f));
        ASSERT_TRUE(os.create_host_file("b", f));
        EXPECT_EQ(descriptors(), before + 2);
    }
    EXPECT_EQ(descriptors(), before);
}

}  // namespace
}  // namespace veld
