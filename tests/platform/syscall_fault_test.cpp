// Tests of the host platform's error paths, reached by failing one system call by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>

#include "platform/host_platform.h"
#include "platform/posix/syscalls.h"
#include "tests/support/test_platform.h"

namespace veld {
namespace {

using test::TempDir;

// Drives the platform services into their error paths by swapping one entry of the system call
// table for a function that fails, then checks the DOS code that comes back. A row of kFaultCases
// gives the call, the errno, the operation and the expected code. run_with_fault prepares files
// and handles with the real calls, installs the fault through fail_call, runs the one operation
// and restores the table before its closing checks. The replacements are plain functions that
// capture nothing, so this global carries the errno to them.
int g_errno = 0;  // what a failed call leaves in errno

// A call that fails the way its kind of call fails: -1 or a null pointer, errno set.
template <class F>
struct Failing;
// Splitting the function type into R and A... gives call exactly the signature of the function it
// stands in for, so replace_syscall can match it against the table's entry.
template <class R, class... A>
struct Failing<R(A...)> {
    static R call(A...) {
        errno = g_errno;
        // The branches are chosen at compile time because one return statement could not serve
        // them all: -1 does not convert to a pointer, and a void function returns no value.
        if constexpr (std::is_void_v<R>) return;
        else if constexpr (std::is_pointer_v<R>) return nullptr;
        else return static_cast<R>(-1);
    }
};

// A close that fails after it closed, as a close on Linux does.
int failing_close(int fd) {
    reinterpret_cast<int (*)(int)>(posix::syscalls[static_cast<std::size_t>(posix::Call::close)].original)(fd);
    errno = g_errno;
    return -1;
}

// Makes the call `name` fail with `err` until restore_syscalls().
bool fail_call(std::string_view name, int err) {
    g_errno = err;
    if (name == "close") return posix::replace_syscall("close", &failing_close);
#define VELD_FAIL_BY_NAME(fn, result, params) \
    if (name == #fn) return posix::replace_syscall(#fn, &Failing<result params>::call);
    VELD_POSIX_SYSCALLS(VELD_FAIL_BY_NAME)
#undef VELD_FAIL_BY_NAME
    return false;
}

// The descriptors this process holds.
int open_descriptors() {
    int n = 0;
    // The iterator's own descriptor is counted too. It is there on every call, so only differences
    // between two counts mean anything.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

char* no_args[] = {const_cast<char*>("veld"), nullptr};

// create_existing works on the a.txt that run_with_fault writes, create_new on a name the
// directory does not hold yet.
enum class Op { open_read, open_read_write, create_new, create_existing, read, write, seek, close,
                attributes, remove, rename, call_program, allocate };

struct FaultCase {
    const char* name;
    const char* call;  // the system call that fails
    // Zero for dlopen and dlsym, which report failure by a null pointer and not through errno.
    int err;
    Op op;
    DosError dos;  // what the service reports; 0 when it succeeds all the same
};

// The code depends on the service as well as on errno: EIO is a read fault from read, a write
// fault from write and close, and a general failure from flock, fstat and ftruncate.
const FaultCase kFaultCases[] = {
    {"a seek past what the offset type holds", "lseek", EOVERFLOW, Op::seek, dos::kSeekError},
    {"a seek the file refuses", "lseek", EINVAL, Op::seek, dos::kSeekError},
    {"a seek on a pipe", "lseek", ESPIPE, Op::seek, dos::kGeneralFailure},
    {"a close that lost written data", "close", EIO, Op::close, dos::kWriteFault},
    {"a close on a full disk", "close", ENOSPC, Op::close, dos::kWriteFault},
    {"a close interrupted: the descriptor is gone all the same", "close", EINTR, Op::close, dos::kOk},
    {"a lock held elsewhere (read)", "flock", EWOULDBLOCK, Op::open_read, dos::kSharingViolation},
    {"a lock held elsewhere (read_write)", "flock", EWOULDBLOCK, Op::open_read_write, dos::kSharingViolation},
    {"a lock held elsewhere (create)", "flock", EWOULDBLOCK, Op::create_existing, dos::kSharingViolation},
    {"a lock that fails otherwise", "flock", EIO, Op::open_read, dos::kGeneralFailure},
    {"no locks on this file system (ENOLCK)", "flock", ENOLCK, Op::open_read_write, dos::kOk},
    {"no locks on this file system (EOPNOTSUPP)", "flock", EOPNOTSUPP, Op::create_new, dos::kOk},
    {"what the open file is cannot be told", "fstat", EIO, Op::open_read, dos::kGeneralFailure},
    {"what the file being emptied is cannot be told", "fstat", EOVERFLOW, Op::create_existing,
     dos::kGeneralFailure},
    {"an existing file cannot be emptied", "ftruncate", EIO, Op::create_existing, dos::kGeneralFailure},
    {"an existing file on a read-only disk", "ftruncate", EROFS, Op::create_existing, dos::kWriteProtect},
    {"descriptors run out for the directory", "opendir", EMFILE, Op::open_read, dos::kTooManyOpenFiles},
    {"the directory may not be read", "opendir", EACCES, Op::attributes, dos::kAccessDenied},
    {"the directory may not be read (create)", "opendir", EACCES, Op::create_new, dos::kAccessDenied},
    {"the directory is gone", "opendir", ENOENT, Op::open_read, dos::kFileNotFound},
    {"the object does not load", "dlopen", 0, Op::call_program, dos::kBadFormat},
    {"the entry point is not found", "dlsym", 0, Op::call_program, dos::kBadFormat},
    {"the program file cannot be opened", "open", EACCES, Op::call_program, dos::kFileNotFound},
    {"the program file cannot be examined", "fstat", EACCES, Op::call_program, dos::kFileNotFound},
    {"the executable's own folder is not known: PATH still serves (the program returns 1)", "readlink", ENOENT,
     Op::call_program, 1},
    {"the file's attributes cannot be had", "stat", ELOOP, Op::attributes, dos::kPathNotFound},
    {"a read of a bad sector", "read", EIO, Op::read, dos::kReadFault},
    {"a write that fails", "write", EIO, Op::write, dos::kWriteFault},
    {"an open refused by the host", "open", ENFILE, Op::open_read, dos::kTooManyOpenFiles},
    {"a create on a read-only disk", "open", EROFS, Op::create_new, dos::kWriteProtect},
    {"a create that another create overtakes, then the file is not to be had", "open", EEXIST, Op::create_new,
     dos::kAccessDenied},
    {"a delete of a busy file", "unlink", EBUSY, Op::remove, dos::kSharingViolation},
    {"a rename across devices", "renameat2", EXDEV, Op::rename, 17},
    {"a rename without RENAME_NOREPLACE links and unlinks", "renameat2", ENOSYS, Op::rename, dos::kOk},
    {"no memory", "malloc", ENOMEM, Op::allocate, dos::kNotEnoughMemory},
};

struct SyscallFault : ::testing::Test {
    void TearDown() override { posix::restore_syscalls(); }
};

// Runs `op` in a fresh directory with the call failing; what the service reported.
DosError run_with_fault(const FaultCase& c) {
    TempDir::write_file("a.txt", "abc");
    test::ProgramFolder programs;
    programs.put(TSTPROG_MODULE, "tstprog.so");
    HostPlatform os{1, no_args};
    FileHandle h = -1;
    if (c.op == Op::read || c.op == Op::write || c.op == Op::seek || c.op == Op::close) {
        EXPECT_TRUE(os.open_file("A.TXT", c.op == Op::read ? FileAccess::read : FileAccess::read_write, h));
    }
    int before = open_descriptors();
    EXPECT_TRUE(fail_call(c.call, c.err));
    char buffer[4];
    std::size_t n = 0;
    std::int64_t position = 0;
    bool ok = false;
    FileHandle opened = -1;
    switch (c.op) {
        case Op::open_read: ok = os.open_file("A.TXT", FileAccess::read, opened); break;
        case Op::open_read_write: ok = os.open_file("A.TXT", FileAccess::read_write, opened); break;
        case Op::create_new: ok = os.create_file("NEW.TXT", opened); break;
        case Op::create_existing: ok = os.create_file("A.TXT", opened); break;
        case Op::read: ok = os.read_file(h, buffer, n); break;
        case Op::write: ok = os.write_file(h, std::string_view("xyz"), n); break;
        case Op::seek: ok = os.seek_file(h, 1, SeekFrom::start, position); break;
        case Op::close: ok = os.close_file(h); break;
        case Op::attributes: {
            std::uint16_t attributes = 0;
            ok = os.get_attributes("A.TXT", attributes);
            break;
        }
        case Op::remove: ok = os.delete_file("A.TXT"); break;
        case Op::rename: ok = os.rename_file("A.TXT", "B.TXT"); break;
        case Op::call_program: {
            char block[80] = {'V'};
            ok = os.call_program("TSTPROG", block);
            EXPECT_EQ(block[1], ok ? 'R' : '\0');  // the program ran only when the call succeeded
            break;
        }
        case Op::allocate: {
            void* p = os.allocate(16);
            ok = p != nullptr;
            break;
        }
    }
    posix::restore_syscalls();
    DosError reported = os.return_code;
    // A program that ran leaves what it returned (TSTPROG: 1 on its first run).
    EXPECT_EQ(ok, reported == (c.op == Op::call_program ? 1 : dos::kOk));
    if (!ok) {
        // A failed service leaves nothing open and no handle behind.
        EXPECT_EQ(opened, -1);
        if (c.op != Op::close) {
            EXPECT_EQ(open_descriptors(), before);
        }
    } else if (opened >= 0) {
        EXPECT_TRUE(os.close_file(opened));
    }
    if (c.op == Op::close) {
        // Closed whatever close said: the handle is no longer accepted.
        EXPECT_FALSE(os.close_file(h));
        EXPECT_EQ(os.return_code, dos::kInvalidHandle);
        EXPECT_EQ(open_descriptors(), before - 1);
    }
    // A refused create or a failed emptying never empties the file.
    if (c.op == Op::create_existing && !ok) {
        EXPECT_EQ(TempDir::read_file("a.txt"), "abc");
    }
    return reported;
}

TEST_F(SyscallFault, EachFailedCallGivesItsDosError) {
    for (const FaultCase& c : kFaultCases) {
        SCOPED_TRACE(std::string(c.name) + " (" + c.call + ")");
        // A new directory for each row, as rows that succeed leave files behind: a NEW.TXT from
        // one create_new would turn the next into a create over an existing file.
        TempDir scratch;
        EXPECT_EQ(run_with_fault(c), c.dos);
    }
}

// The table's row for ENOSYS checks only the code; here the old name must be gone and the contents
// must stand under the new one.
TEST_F(SyscallFault, ARenameWithoutNoReplaceStillMovesTheFile) {
    TempDir scratch;
    TempDir::write_file("a.txt", "abc");
    HostPlatform os{1, no_args};
    ASSERT_TRUE(fail_call("renameat2", ENOSYS));
    ASSERT_TRUE(os.rename_file("A.TXT", "B.TXT"));
    EXPECT_FALSE(TempDir::exists("a.txt"));
    EXPECT_EQ(TempDir::read_file("B.TXT"), "abc");
}

// The commit of a host file, each of its calls failed: a file system without RENAME_NOREPLACE
// still never has a name replaced, and a failing close or rename leaves nothing under either
// name.
TEST_F(SyscallFault, ACommitThatCannotFinishLeavesNothingAndNeverReplaces) {
    struct Case {
        const char* call;
        int err;
        const char* name;
        HostError error;  // none: committed
    } cases[] = {
        {"renameat2", ENOSYS, "mine", HostError::exists},  // the hard link refuses the name taken
        {"renameat2", EINVAL, "new", HostError::none},
        {"close", EIO, "new", HostError::io_error},
        {"renameat2", EACCES, "new", HostError::access_denied},
        {"linkat", EPERM, "new", HostError::none},  // not needed where renameat2 works
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::strerror(c.err));
        TempDir scratch;
        TempDir::write_file("mine", "mine");
        HostPlatform os{1, no_args};
        HostFolder here = -1;
        bool created = false;
        ASSERT_TRUE(os.open_host_folder(".", here, created));
        HostFile file = -1;
        ASSERT_TRUE(os.create_host_file(here, file));
        const std::uint8_t bytes[] = {'n', 'e', 'w'};
        ASSERT_TRUE(os.write_host_file(file, bytes));
        ASSERT_TRUE(fail_call(c.call, c.err));
        HostStatus status = os.commit_host_file(file, c.name, false);
        posix::restore_syscalls();
        EXPECT_EQ(status.error, c.error) << status.message;
        EXPECT_EQ(TempDir::read_file("mine"), "mine");
        EXPECT_EQ(TempDir::exists("new"), c.error == HostError::none && std::string(c.name) == "new");
        std::vector<std::string> names = TempDir::names(".");
        EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("."); }), 0);
        EXPECT_TRUE(os.close_host_folder(here));
    }
}

int g_writes = 0;
ssize_t stores_nothing(int, const void*, std::size_t) {
    ++g_writes;
    return 0;
}

// A write that stores nothing (and reports no error) ends each writer's loop by its own rule:
// a short count for a file, the end of a standard stream's text (nothing hangs), a full disk
// for a host file.
TEST_F(SyscallFault, AWriteThatStoresNothingEndsTheWrite) {
    TempDir scratch;
    HostPlatform os{1, no_args};
    FileHandle h = -1;
    ASSERT_TRUE(os.create_file("A.TXT", h));
    HostFolder here = -1;
    bool created = false;
    ASSERT_TRUE(os.open_host_folder(".", here, created));
    HostFile file = -1;
    ASSERT_TRUE(os.create_host_file(here, file));
    ASSERT_TRUE(posix::replace_syscall("write", &stores_nothing));
    g_writes = 0;
    std::size_t n = 99;
    EXPECT_TRUE(os.write_file(h, std::string_view("abc"), n));
    EXPECT_EQ(n, 0u);
    os.write_stdout("text", true);
    os.write_stderr("text");
    const std::uint8_t bytes[] = {1, 2, 3};
    HostStatus status = os.write_host_file(file, bytes);
    posix::restore_syscalls();
    EXPECT_EQ(status.error, HostError::no_space);
    EXPECT_EQ(g_writes, 4);  // one call each
    EXPECT_TRUE(os.close_file(h));
    EXPECT_TRUE(os.discard_host_file(file).ok());
    EXPECT_TRUE(os.close_host_folder(here).ok());
}

TEST_F(SyscallFault, OnlyAKnownNameWithItsOwnSignatureIsReplaced) {
    EXPECT_FALSE(posix::replace_syscall("no_such_call", &Failing<int(int)>::call));
    EXPECT_FALSE(posix::replace_syscall("lseek", &Failing<int(int)>::call));  // close's signature
    EXPECT_FALSE(posix::restore_syscall("no_such_call"));
    // Replaced, then restored by name: the service works again.
    TempDir scratch;
    TempDir::write_file("a.txt", "abc");
    HostPlatform os{1, no_args};
    FileHandle h = -1;
    ASSERT_TRUE(fail_call("open", EACCES));
    EXPECT_FALSE(os.open_file("A.TXT", FileAccess::read, h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_TRUE(posix::restore_syscall("open"));
    ASSERT_TRUE(os.open_file("A.TXT", FileAccess::read, h));
    EXPECT_TRUE(os.close_file(h));
}

}  // namespace
}  // namespace veld
