// Tests of what the POSIX platform alone promises: case-sensitive host names, the errno table, modes,
// owners, FIFOs, rlimits, the command tail from arguments, UTF-8 streams and the dynamic call of NAME.so.
#include "platform/host_platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/common.h"
#include "platform/posix/errors.h"
#include "platform/posix/syscalls.h"
#include "base/linkage.h"
#include "tests/support/run_process.h"
#include "tests/support/test_platform.h"
#include "tests/platform/platform_fixture.h"

namespace veld {
namespace {

using platform_tests::Expect;
using platform_tests::HostTest;
using platform_tests::no_args;
using platform_tests::PathCase;
using platform_tests::PathMapping;
using platform_tests::StderrHook;
using platform_tests::tail_from;
using platform_tests::TailCase;
using platform_tests::kTailCases;
using test::TempDir;

void chmod_or_fail(const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); }

// Every drive letter names the one drive, the host's root.
const PathCase kPosixPathCases[] = {
    {"z:payroll.sav", Expect::file, 0, "payroll"},
    {"A:README", Expect::file, 0, "readme"},
    {"\\TMP", Expect::directory, 0, nullptr},  // the host root, drive or not
    {"C:\\TMP", Expect::directory, 0, nullptr},
};

TEST_F(PathMapping, EveryDriveLetterNamesTheHostRoot) { check(kPosixPathCases); }

TEST_F(HostTest, OfTwoHostNamesOfOneDosNameTheByteWiseFirstAnswers) {
    TempDir::write_file("\xc3\xa6" "ble.sav", "apple");  // æble.sav
    // Two host names of one DOS name: the byte-wise first answers both cases.
    TempDir::write_file("\xc3\x86" "BLE.SAV", "APPLE");  // ÆBLE.SAV sorts before æble.sav
    EXPECT_EQ(read_all("\x91" "ble.sav"), "APPLE");
    EXPECT_EQ(read_all("\x92" "BLE.SAV"), "APPLE");
}

TEST_F(HostTest, OfSeveralMatchingHostNamesTheByteWiseFirstAnswersEveryCase) {
    TempDir::write_file("dup.sav", "lower");
    TempDir::write_file("Dup.sav", "mixed");
    TempDir::write_file("DUP.SAV", "upper");
    for (const char* request : {"dup.sav", "DUP.SAV", "Dup.Sav", "dUP.sAV"}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(read_all(request), "upper");
    }
    ASSERT_TRUE(os.delete_file("dup.sav"));
    EXPECT_FALSE(TempDir::exists("DUP.SAV"));
    EXPECT_EQ(read_all("DUP.SAV"), "mixed");
    FileHandle h = -1;
    ASSERT_TRUE(os.create_file("DUP.SAV", h));  // empties the one that answers, makes no new one
    ASSERT_TRUE(os.close_file(h));
    EXPECT_EQ(TempDir::read_file("Dup.sav"), "");
    EXPECT_EQ(TempDir::read_file("dup.sav"), "lower");
    EXPECT_FALSE(TempDir::exists("DUP.SAV"));
}

// --- Errors ---

TEST(ErrnoTable, HostErrorsMapOntoDosNumbers) {
    using dos::Op;
    struct Case {
        int err;
        Op op;
        DosError dos;
    };
    const Case cases[] = {
        {ENOENT, Op::path, dos::kFileNotFound},
        {ENOTDIR, Op::path, dos::kPathNotFound},
        {ENAMETOOLONG, Op::path, dos::kPathNotFound},
        {ELOOP, Op::path, dos::kPathNotFound},
        {EMFILE, Op::path, dos::kTooManyOpenFiles},
        {ENFILE, Op::path, dos::kTooManyOpenFiles},
        {EACCES, Op::path, dos::kAccessDenied},
        {EPERM, Op::path, dos::kAccessDenied},
        {EISDIR, Op::path, dos::kAccessDenied},
        {EEXIST, Op::path, dos::kAccessDenied},
        {ETXTBSY, Op::path, dos::kAccessDenied},
        {ENOSPC, Op::path, dos::kAccessDenied},  // full directory
        {ENOSPC, Op::close, dos::kWriteFault},
        {EDQUOT, Op::write, dos::kWriteFault},
        {EFBIG, Op::write, dos::kWriteFault},
        {EROFS, Op::path, dos::kWriteProtect},
        {ENOMEM, Op::path, dos::kNotEnoughMemory},
        {EBADF, Op::read, dos::kInvalidHandle},
        {EIO, Op::read, dos::kReadFault},
        {EIO, Op::write, dos::kWriteFault},
        {EIO, Op::path, dos::kGeneralFailure},
        {EWOULDBLOCK, Op::lock, dos::kSharingViolation},
        {EBUSY, Op::path, dos::kSharingViolation},
        {EINVAL, Op::seek, dos::kSeekError},
        {EINVAL, Op::path, dos::kGeneralFailure},
        {EXDEV, Op::path, 17},  // not same device
        {EPROTO, Op::path, dos::kGeneralFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.err));
        EXPECT_EQ(posix::dos_error(c.err, c.op), c.dos);
    }
}

// The README's bullet "Error numbers", read as groups "NAME, NAME number [on a OP [or OP]],
// number elsewhere; ..." with parenthesised remarks left out, must say what the table does.
TEST(ErrnoTable, TheReadmeListsTheTable) {
    using dos::Op;
    const std::pair<const char*, int> names[] = {
        {"ENOENT", ENOENT}, {"ENOTDIR", ENOTDIR}, {"ENAMETOOLONG", ENAMETOOLONG}, {"ELOOP", ELOOP},
        {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"EACCES", EACCES}, {"EPERM", EPERM},
        {"EISDIR", EISDIR}, {"EEXIST", EEXIST}, {"ENOTEMPTY", ENOTEMPTY}, {"ETXTBSY", ETXTBSY},
        {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG}, {"EROFS", EROFS},
        {"ENOMEM", ENOMEM}, {"EBADF", EBADF}, {"EIO", EIO}, {"EWOULDBLOCK", EWOULDBLOCK},
        {"EBUSY", EBUSY}, {"EINVAL", EINVAL}, {"EOVERFLOW", EOVERFLOW}, {"EXDEV", EXDEV},
    };
    const std::pair<const char*, Op> ops[] = {
        {"path", Op::path}, {"lock", Op::lock}, {"read", Op::read},
        {"write", Op::write}, {"seek", Op::seek}, {"close", Op::close},
    };

    std::ifstream in(VELD_README);
    ASSERT_TRUE(in) << VELD_README;
    std::string line, bullet;
    while (std::getline(in, line)) {
        if (bullet.empty() && line.starts_with("- **Error numbers**")) bullet = line;
        else if (!bullet.empty() && line.starts_with("  ")) bullet += line;
        else if (!bullet.empty()) break;
    }
    ASSERT_FALSE(bullet.empty()) << "no bullet \"Error numbers\" in the README";
    bullet = std::regex_replace(bullet, std::regex(R"(\([^)]*\))"), "");
    bullet = bullet.substr(bullet.find(':') + 1);

    // What the README gives for an errno: by operation, or for every operation (-1).
    std::map<int, std::map<int, DosError>> readme;
    std::optional<DosError> anything_else;
    std::stringstream groups(bullet);
    std::string group;
    while (std::getline(groups, group, ';')) {
        std::vector<int> errs;
        std::vector<std::pair<DosError, std::vector<int>>> clauses;  // number, its operations
        const std::regex token(R"(E[A-Z]+|[0-9]+|[a-z]+)");
        for (auto it = std::sregex_iterator(group.begin(), group.end(), token); it != std::sregex_iterator(); ++it) {
            std::string word = it->str();
            if (word[0] == 'E') {
                auto known = std::find_if(std::begin(names), std::end(names), [&](auto& n) { return word == n.first; });
                ASSERT_NE(known, std::end(names)) << "unknown errno name " << word;
                errs.push_back(known->second);
            } else if (std::isdigit(static_cast<unsigned char>(word[0]))) {
                clauses.push_back({static_cast<DosError>(std::stoi(word)), {}});
            } else if (!clauses.empty()) {
                for (auto& [name, op] : ops)
                    if (word == name) clauses.back().second.push_back(static_cast<int>(op));
            }
        }
        ASSERT_EQ(clauses.empty(), false) << "no number in \"" << group << "\"";
        if (errs.empty()) {
            anything_else = clauses.front().first;
            continue;
        }
        for (int err : errs)
            for (auto& [dos, on] : clauses) {
                if (on.empty()) on.push_back(-1);
                for (int op : on) readme[err][op] = dos;
            }
    }
    ASSERT_TRUE(anything_else.has_value()) << "no \"anything else\"";
    EXPECT_EQ(*anything_else, posix::dos_error(EPROTO, Op::path));

    // Every errno of the table is listed, and for every operation the README says what the table does.
    for (const posix::ErrnoRow& row : posix::errno_table())
        EXPECT_TRUE(readme.contains(row.err)) << std::strerror(row.err) << " is not in the README";
    for (auto& [err, by_op] : readme)
        for (auto& [name, op] : ops) {
            SCOPED_TRACE(std::string(std::strerror(err)) + " on " + name);
            auto listed = by_op.find(static_cast<int>(op));
            if (listed == by_op.end()) listed = by_op.find(-1);
            DosError said = listed != by_op.end() ? listed->second : *anything_else;
            EXPECT_EQ(said, posix::dos_error(err, op));
        }
}

// Opens A.TXT until the descriptors run out; exits with the error number.
[[noreturn]] void open_until_refused(Platform& os) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 24;
    setrlimit(RLIMIT_NOFILE, &limit);
    FileHandle h = -1;
    for (int i = 0; i < 100; ++i)
        if (!os.open_file("A.TXT", FileAccess::read, h)) std::_Exit(os.return_code);
    std::_Exit(0);
}

TEST_F(HostTest, RunningOutOfDescriptorsIsTooManyOpenFiles) {
    TempDir::write_file("a.txt", "a");
    EXPECT_EXIT(open_until_refused(os), ::testing::ExitedWithCode(dos::kTooManyOpenFiles), "");
}

// --- Attributes and the read-only rules ---

TEST_F(HostTest, AttributeWordFollowsTheOwnersWritePermission) {
    struct Case {
        const char* name;
        mode_t mode;
        std::uint16_t attributes;
    };
    const Case cases[] = {
        {"rw.txt", 0644, dos::kAttrArchive},  {"wo.txt", 0200, dos::kAttrArchive},
        {"ro.txt", 0444, dos::kAttrReadOnly}, {"none.txt", 0000, dos::kAttrReadOnly},
        {"gw.txt", 0466, dos::kAttrReadOnly},  // others may write, the owner may not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir::write_file(c.name, "x");
        chmod_or_fail(c.name, c.mode);
        std::uint16_t attributes = 0;
        ASSERT_TRUE(os.get_attributes(c.name, attributes));
        EXPECT_EQ(attributes, c.attributes);
    }
}

TEST_F(HostTest, AFifoIsNoFileAndDoesNotHang) {
    ASSERT_EQ(::mkfifo("pipe", 0644), 0);
    FileHandle h = -1;
    EXPECT_FALSE(os.open_file("PIPE", FileAccess::read, h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_FALSE(os.create_file("PIPE", h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
}

// A symbolic link is read through, and never written through: what is written is a file of its
// own, so a link cannot make a create or a write land in (or make) the file it names.
TEST_F(HostTest, ASymbolicLinkIsFollowedOnlyForReading) {
    struct Case {
        const char* name;
        const char* target;  // what the link names
        bool target_exists;
    };
    for (const Case& c : {Case{"a link to a file", "other.txt", true},
                          Case{"a link to a file in another folder", "sub/other.txt", true},
                          Case{"a dangling link", "nowhere.txt", false}}) {
        SCOPED_TRACE(c.name);
        TempDir scratch;
        std::filesystem::create_directory("sub");
        if (c.target_exists) TempDir::write_file(c.target, "keep");
        std::filesystem::create_symlink(c.target, "link.inf");
        FileHandle h = -1;
        if (c.target_exists) {
            EXPECT_EQ(read_all("LINK.INF"), "keep");
        }
        EXPECT_FALSE(os.create_file("LINK.INF", h));
        EXPECT_EQ(os.return_code, dos::kAccessDenied);
        EXPECT_FALSE(os.open_file("LINK.INF", FileAccess::read_write, h));
        EXPECT_EQ(os.return_code, dos::kAccessDenied);
        EXPECT_TRUE(std::filesystem::is_symlink("link.inf"));
        if (c.target_exists) {
            EXPECT_EQ(TempDir::read_file(c.target), "keep");
        } else {
            EXPECT_FALSE(TempDir::exists(c.target));
        }
    }
}

// Writes past a file-size limit of 100 bytes, which stands in for a full
// disk; exits with 0 when the writes came back as short writes.
[[noreturn]] void write_past_the_limit(Platform& os) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 100;
    setrlimit(RLIMIT_FSIZE, &limit);
    FileHandle h = -1;
    if (!os.create_file("FULL.DAT", h)) std::_Exit(10);
    std::size_t n = 0;
    if (!os.write_file(h, std::string(300, 'x'), n) || n != 100) std::_Exit(11);
    if (!os.write_file(h, std::string_view("more"), n) || n != 0) std::_Exit(12);
    if (!os.close_file(h)) std::_Exit(13);
    std::_Exit(0);
}

TEST_F(HostTest, AFullDiskIsAShortWriteNotAFailure) {
    // In a child, so the limit cannot touch the test program's own output.
    EXPECT_EXIT(write_past_the_limit(os), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(TempDir::read_file("FULL.DAT"), std::string(100, 'x'));
}

// --- Command tail ---

// Bytes that are not valid UTF-8 become one "?" each (iconv's view of them).
const TailCase kUtf8TailCases[] = {
    {"invalid UTF-8 bytes", {"a\xff" "b\xc3"}, " a?b?"},
    {"a cut sequence", {"\xe2\x82"}, " ??"},
    {"overlong form", {"\xc0\xaf"}, " ??"},
};

TEST(CommandTail, BytesThatAreNoUtf8AreEachAQuestionMark) {
    for (const TailCase& c : kUtf8TailCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tail_from(c.args), c.tail);
    }
}

std::string hex(std::string_view bytes) {
    std::string out;
    const char* digits = "0123456789ABCDEF";
    for (unsigned char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

TEST(CommandTail, AProgramSeesItsOwnArguments) {
    std::vector<TailCase> cases(std::begin(kTailCases), std::end(kTailCases));
    cases.insert(cases.end(), std::begin(kUtf8TailCases), std::end(kUtf8TailCases));
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{PLATFORM_PROBE, "tail"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test::ProcessResult r = test::run_process(argv);
        EXPECT_EQ(r.exit_status, 0);
        std::string expected = std::string(1, '\0') + static_cast<char>(c.tail.size()) + c.tail + "\r";
        EXPECT_EQ(r.out, hex(expected) + "\r\n");
    }
}

// --- Standard output, standard error, end of process ---

TEST(StandardStreams, Cp865TextArrivesAsUtf8) {
    struct Case {
        const char* stream;
        std::string cp865;
        std::string out;  // UTF-8 on the stream
        std::string err;
        int status;
    };
    const Case cases[] = {
        {"out", "Save file X.sav, not found", "Save file X.sav, not found\r\n", "", 2},
        {"out", "\x91\x92\x9b\x9d\x86\x8f  ", "\xc3\xa6\xc3\x86\xc3\xb8\xc3\x98\xc3\xa5\xc3\x85  \r\n", "", 0},
        {"out", "", "\r\n", "", 99},
        {"err", "veld: fatal\n", "", "veld: fatal\n", 99},
        {"err", "\x9b", "", "\xc3\xb8", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + c.err);
        std::string hex_text;
        for (unsigned char ch : c.cp865) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", ch);
            hex_text += two;
        }
        test::ProcessResult r =
            test::run_process({PLATFORM_PROBE, c.stream, hex_text, std::to_string(c.status)});
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// --- The call linkage ends the run through the host platform ---

ActiveFlag errlog_flag;
char* program_block = nullptr;
Platform* linkage_platform = nullptr;

int enter_errlog(void*);

// A module that calls the program and is entered again from inside it.
int errlog(void*) {
    CallGuard guard{*linkage_platform, errlog_flag, "ERRLOG"};
    linkage_platform->call_program("TSTPROG", program_block);
    return 0;
}

int enter_errlog(void* context) { return errlog(context); }

// Enters ERRLOG, which calls TSTPROG, which enters ERRLOG again.
void reenter_through_the_program(Platform& os) {
    StderrHook hook;
    hook.os = &os;
    os.set_end_of_run(&hook);
    char block[80] = {'B'};
    int (*callback)(void*) = enter_errlog;
    void* context = nullptr;
    std::memcpy(block + 8, &callback, sizeof callback);
    std::memcpy(block + 16, &context, sizeof context);
    program_block = block;
    linkage_platform = &os;
    errlog(nullptr);
    std::_Exit(0);
}

TEST_F(HostTest, AModuleEnteredWhileActiveEndsTheRunWithStatus99) {
    test::ProgramFolder programs;
    programs.put(TSTPROG_MODULE, "tstprog.so");
    EXPECT_EXIT(reenter_through_the_program(os), ::testing::ExitedWithCode(99),
                "^veld: fatal error: module ERRLOG entered while still active\nend of run\n$");
}

// --- Dynamic call ---

void put_program(const std::string& from, const std::string& to, mode_t mode = 0755) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    chmod_or_fail(to, mode);
}

struct DynamicCall : HostTest {
    test::ProgramFolder programs;  // the whole of PATH
    void TearDown() override { posix::restore_syscalls(); }
    // What the program wrote into a "V" block: "RAN" (tstprog), "BAD" (foreign), or nothing.
    static std::string ran(const char* block) { return std::string(block + 1, 3).c_str(); }
};

TEST_F(DynamicCall, FoundAlongPathPastWhatIsNoProgram) {
    std::filesystem::create_directories("bin/empty");
    std::filesystem::create_directories("dirs/tstprog.so");  // a directory is no program
    std::filesystem::create_directory("fifo");
    ASSERT_EQ(::mkfifo("fifo/tstprog.so", 0755), 0);  // nor is a FIFO, and it does not hang
    programs.put(TSTPROG_MODULE, "tstprog.so");
    std::string path = "::" + dir.path() + "/bin/empty:/nonexistent:" + dir.path() + "/dirs:" + dir.path() +
                       "/fifo:" + programs.path();
    ::setenv("PATH", path.c_str(), 1);
    char block[80] = {'V'};
    ASSERT_TRUE(os.call_program("TSTPROG", block));
    EXPECT_EQ(os.return_code, 1);
}

// A program beside the data (an unpacked download) is never run: neither the current
// directory nor a PATH entry that would mean it is searched.
TEST_F(DynamicCall, TheCurrentDirectoryIsNeverSearched) {
    std::filesystem::create_directory("bin");
    put_program(TSTPROG_MODULE, "tstprog.so");
    put_program(TSTPROG_MODULE, "bin/tstprog.so");
    for (const char* path : {"", ":", ".", "./", "bin", "./bin", ".:bin", "::/nonexistent"}) {
        SCOPED_TRACE(std::string("PATH=") + path);
        ::setenv("PATH", path, 1);
        HostPlatform fresh{1, no_args};
        char block[80] = {'V'};
        EXPECT_FALSE(fresh.call_program("TSTPROG", block));
        EXPECT_EQ(fresh.return_code, dos::kFileNotFound);
        EXPECT_EQ(ran(block), "");
    }
}

// The executable's own path, as the host tells it: <test folder>/bin/veld.
std::string fake_executable;
ssize_t fake_readlink(const char* path, char* buffer, std::size_t n) {
    if (std::string_view(path) != "/proc/self/exe") return -1;
    std::size_t length = std::min(n, fake_executable.size());
    std::memcpy(buffer, fake_executable.data(), length);
    return static_cast<ssize_t>(length);
}

// The installation's module folder, <folder of the executable>/VELD_MODULE_RELDIR, comes first;
// VELD_NO_INSTALLED_MODULE turns it off, and so does an executable whose folder is not known.
TEST_F(DynamicCall, TheInstallationsModuleFolderComesFirst) {
    std::filesystem::create_directories(dir.path() + "/bin/" VELD_MODULE_RELDIR);
    put_program(TSTPROG_MODULE, dir.path() + "/bin/" VELD_MODULE_RELDIR "/tstprog.so");
    programs.put(FOREIGN_MODULE, "tstprog.so");  // another program of the same name along PATH
    fake_executable = dir.path() + "/bin/veld";
    struct Case {
        const char* name;
        const char* off;  // VELD_NO_INSTALLED_MODULE, or nullptr
        bool readlink_fails;
        const char* ran;
    };
    const Case cases[] = {
        {"the installed folder first", nullptr, false, "RAN"},
        {"an empty setting is no setting", "", false, "RAN"},
        {"turned off", "1", false, "BAD"},
        {"the executable's folder unknown", nullptr, true, "BAD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.off != nullptr) ::setenv("VELD_NO_INSTALLED_MODULE", c.off, 1);
        else ::unsetenv("VELD_NO_INSTALLED_MODULE");
        if (c.readlink_fails) ASSERT_TRUE(posix::replace_syscall("readlink", +[](const char*, char*, std::size_t) -> ssize_t {
            errno = ENOENT;
            return -1;
        }));
        else ASSERT_TRUE(posix::replace_syscall("readlink", &fake_readlink));
        HostPlatform fresh{1, no_args};
        char block[80] = {'V'};
        EXPECT_TRUE(fresh.call_program("TSTPROG", block));
        EXPECT_EQ(ran(block), c.ran);
        posix::restore_syscalls();
    }
    ::unsetenv("VELD_NO_INSTALLED_MODULE");
}

// What every platform refuses to call is in the contract (ProgramCall); here what only a POSIX
// file can be: a symbolic link, or a program that group or others may write.
TEST_F(DynamicCall, ALinkOrAProgramOthersMayWriteIsNeverLoaded) {
    struct Case {
        const char* name;
        const char* program;  // the name called
        const char* file;     // placed in the folder on PATH
        mode_t mode;          // of a copy of tstprog; 0: a symbolic link to a good copy
    };
    const Case cases[] = {
        {"group may write", "TSTPROG", "tstprog.so", 0775},
        {"others may write", "TSTPROG", "tstprog.so", 0757},
        {"a symbolic link, even to a good program", "LINKED", "linked.so", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir scratch;
        test::ProgramFolder folder;
        folder.put(TSTPROG_MODULE, "good.so");
        if (c.mode == 0) std::filesystem::create_symlink("good.so", folder.path() + "/" + c.file);
        else folder.put(TSTPROG_MODULE, c.file, c.mode);
        HostPlatform fresh{1, no_args};
        char block[80] = {'V'};
        fresh.return_code = 0;
        EXPECT_FALSE(fresh.call_program(c.program, block));
        EXPECT_EQ(fresh.return_code, dos::kBadFormat);
        EXPECT_EQ(block[1], '\0');  // the program did not run
    }
}

TEST_F(DynamicCall, AProgramOwnedBySomeoneElseIsNotLoaded) {
    programs.put(TSTPROG_MODULE, "tstprog.so");
    // Another user's program, even one only its owner may write.
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;  // neither this user nor root
    if (::chown((programs.path() + "/tstprog.so").c_str(), other, other) != 0)
        GTEST_SKIP() << "cannot give the file away";
    HostPlatform fresh{1, no_args};
    char block[80] = {'V'};
    EXPECT_FALSE(fresh.call_program("TSTPROG", block));
    EXPECT_EQ(fresh.return_code, dos::kBadFormat);
    EXPECT_EQ(block[1], '\0');  // the program did not run
}

// Someone who may write the folder swaps the program's name between a good program and a
// foreign one, which may not be loaded (group may write it), while the platform finds, checks
// and loads it: what is checked is what is loaded, so the foreign one never runs.
TEST_F(DynamicCall, AProgramSwappedDuringTheLoadNeverRunsTheOtherFile) {
    programs.put(TSTPROG_MODULE, "good.so");
    programs.put(FOREIGN_MODULE, "foreign.so", 0775);
    struct Swap {
        const char* name;
        bool symbolic;  // a symbolic link swapped, or the directory entry itself (a hard link)
        bool loads;     // whether the good program can be loaded at all
    };
    for (const Swap& swap : {Swap{"symbolic link", true, false}, Swap{"hard link", false, true}}) {
        SCOPED_TRACE(swap.name);
        std::string folder = programs.path();
        std::string name = folder + "/tstprog.so";
        std::string next = folder + "/next.so";
        auto place = [&](const char* target) {
            std::filesystem::remove(next);
            if (swap.symbolic) std::filesystem::create_symlink(target, next);
            else std::filesystem::create_hard_link(folder + "/" + target, next);
            std::filesystem::rename(next, name);  // atomic: the name always exists
        };
        place("good.so");
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            for (bool good = false; !stop; good = !good) place(good ? "good.so" : "foreign.so");
        });
        int loaded = 0;
        int foreign = 0;
        for (int i = 0; i < 500; ++i) {
            HostPlatform fresh{1, no_args};
            char block[80] = {'V'};
            if (fresh.call_program("TSTPROG", block)) ++loaded;
            if (ran(block) == "BAD") ++foreign;
        }
        stop = true;
        swapper.join();
        EXPECT_EQ(foreign, 0);
        if (swap.loads) {
            EXPECT_GT(loaded, 0);
        } else {
            EXPECT_EQ(loaded, 0);
        }
    }
}

}  // namespace
}  // namespace veld
