// Tests of what the Windows platform alone promises: reserved device names, the read-only
// attribute, share modes against other opens, the error table, the tail of the real command
// line, CP865 bytes on redirected streams, the dynamic call of NAME.DLL (the executable's folder
// and absolute PATH folders, "Path" or "PATH", never the current folder, the file held while
// checked and loaded, its ACL) and Win32 calls failed by name.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "platform/dos/common.h"
#include "platform/win32/errors.h"
#include "platform/win32/syscalls.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/host_environment.h"
#include "tests/support/run_process.h"

namespace veld::platform_tests {
namespace {

namespace fs = std::filesystem;

// Wine exports wine_get_version from its ntdll.dll and Windows does not. GetModuleHandleW is
// enough because ntdll.dll is already loaded in every Win32 process, so nothing is loaded here and
// no reference has to be released.
bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// --- Paths: device names, the drive's root ---

const PathCase kWindowsPathCases[] = {
    {"CON", Expect::refused, dos::kAccessDenied, nullptr},
    {"nul.txt", Expect::refused, dos::kAccessDenied, nullptr},
    {"Com1.Sav", Expect::refused, dos::kAccessDenied, nullptr},
    {"LPT9", Expect::refused, dos::kAccessDenied, nullptr},
    {"AUX", Expect::refused, dos::kAccessDenied, nullptr},
    {"PRN.X", Expect::refused, dos::kAccessDenied, nullptr},
    {"CONOUT$", Expect::refused, dos::kAccessDenied, nullptr},
    {"CONIN$", Expect::refused, dos::kAccessDenied, nullptr},
    {"clock$.sav", Expect::refused, dos::kAccessDenied, nullptr},
    {"DATA\\NUL", Expect::refused, dos::kAccessDenied, nullptr},
    {"C:CON", Expect::refused, dos::kAccessDenied, nullptr},
    {"CON\\X.TXT", Expect::refused, dos::kPathNotFound, nullptr},
    {"COM0", Expect::missing, dos::kFileNotFound, nullptr},  // not a device
    {"C:\\WINDOWS", Expect::directory, 0, nullptr},          // a drive's own root
};

// The table mixes refused devices with two controls. COM0 must be merely missing, and C:\WINDOWS
// must be found as a directory, so refusing every short name or every drive path would fail too. A
// device used as a folder, as in CON\X.TXT, is a path error instead of a denied access.
TEST_F(PathMapping, DevicesAreNoFilesAndDrivesAreWindowsOwn) { check(kWindowsPathCases); }

TEST_F(HostTest, OfSeveralMatchingHostNamesTheFirstAnswers) {
    // Windows keeps case-blind names apart only where "U" folds what Windows does not.
    TempDir::write_file("cafe.sav", "plain");
    // The accent is two bytes in the UTF-8 host name but one byte in a CP865 request: 0x82 for the
    // small letter, 0x90 for the capital.
    TempDir::write_file("caf\xc3\xa9.sav", "accent");  // café.sav
    // All three requests fold to the same name, so both host files match each of them. Even the
    // request that spells the accent exactly must get cafe.sav: the choice between matches does
    // not depend on how the caller wrote the name.
    for (const char* request : {"CAFE.SAV", "caf\x82.sav", "CAF\x90.SAV"}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(read_all(request), "plain");
    }
}

// --- Attributes ---

TEST_F(HostTest, AttributeWordFollowsTheReadOnlyAttribute) {
    struct Case {
        const char* name;
        DWORD attributes;
        std::uint16_t dos;
    };
    // Only the read-only attribute shows in the DOS word. Hidden is dropped and the file reads as
    // plain archive; read-only together with system gives read-only alone, without the archive
    // bit.
    const Case cases[] = {
        {"plain.txt", FILE_ATTRIBUTE_NORMAL, dos::kAttrArchive},
        {"ro.txt", FILE_ATTRIBUTE_READONLY, dos::kAttrReadOnly},
        {"hidden.txt", FILE_ATTRIBUTE_HIDDEN, dos::kAttrArchive},
        {"rosys.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM, dos::kAttrReadOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir::write_file(c.name, "x");
        ASSERT_TRUE(SetFileAttributesW(fs::path(c.name).c_str(), c.attributes));
        std::uint16_t attributes = 0;
        ASSERT_TRUE(os.get_attributes(c.name, attributes));
        EXPECT_EQ(attributes, c.dos);
        // DeleteFileW refuses a read-only file, so the attribute is taken off again to leave the
        // file deletable.
        SetFileAttributesW(fs::path(c.name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// --- Reparse points: never written through ---

TEST_F(HostTest, AReparsePointIsNeverWrittenThrough) {
    TempDir::write_file("target.txt", "keep");
    // Wine 8 answers CreateSymbolicLinkW with success and makes nothing: skipped there.
    bool made = CreateSymbolicLinkW(L"link.txt", L"target.txt", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    DWORD attributes = GetFileAttributesW(L"link.txt");
    // The result of the call is not enough, so the attributes must also show a reparse point. The
    // INVALID_FILE_ATTRIBUTES test has to come before the bit test: that value has all bits set
    // and would pass for a link.
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "no symbolic link can be made here";
    FileHandle h = -1;
    // Both ways of writing are tried, since each could damage the target differently: an open for
    // read_write could change its bytes, and a create could empty it or put a plain file in place
    // of the link. The checks below cover both the target's text and the link itself.
    EXPECT_FALSE(os.open_file("LINK.TXT", FileAccess::read_write, h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_FALSE(os.create_file("LINK.TXT", h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_EQ(read_all("LINK.TXT"), "keep");  // reading may go through it
    EXPECT_EQ(TempDir::read_file("target.txt"), "keep");
    EXPECT_NE(GetFileAttributesW(L"link.txt") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);  // still the link
}

// --- Share modes against an open the platform did not make ---

TEST_F(HostTest, ShareModesOfOtherOpensAreKept) {
    enum class Do { read, read_write, create, remove };
    // An error of 0 means the operation must succeed, and return_code must then be 0 as well.
    struct Case {
        const char* name;
        DWORD other_access;
        DWORD other_share;
        Do what;
        DosError error;
    };
    // Windows checks sharing in both directions: the new open's access against the share mode of
    // the old one, and the old one's access against the share mode of the new. The two "sharing
    // reader" cases turn on the second check, for the other open permits reading and writing, so
    // the refusal has to come from what the platform itself declines to share.
    const Case cases[] = {
        {"read beside a reader", GENERIC_READ, FILE_SHARE_READ, Do::read, 0},
        {"read beside a writer", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, Do::read, dos::kSharingViolation},
        {"read beside an exclusive open", GENERIC_READ, 0, Do::read, dos::kSharingViolation},
        {"read_write beside a sharing reader", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, Do::read_write,
         dos::kSharingViolation},
        {"create beside a sharing reader", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, Do::create,
         dos::kSharingViolation},
        {"delete beside a reader", GENERIC_READ, FILE_SHARE_READ, Do::remove, dos::kSharingViolation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir::write_file("shared.txt", "contents");
        // This handle is made by a direct Win32 call, so the platform has no record of it and can
        // learn of the conflict only from Windows.
        HANDLE other = CreateFileW(L"shared.txt", c.other_access, c.other_share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        FileHandle h = -1;
        bool done = false;
        switch (c.what) {
            case Do::read: done = os.open_file("SHARED.TXT", FileAccess::read, h); break;
            case Do::read_write: done = os.open_file("SHARED.TXT", FileAccess::read_write, h); break;
            case Do::create: done = os.create_file("SHARED.TXT", h); break;
            case Do::remove: done = os.delete_file("SHARED.TXT"); break;
        }
        EXPECT_EQ(done, c.error == 0);
        EXPECT_EQ(os.return_code, c.error);
        // A delete leaves no handle behind, so only a successful open or create has something to
        // close.
        if (done && c.what != Do::remove) os.close_file(h);
        CloseHandle(other);
        EXPECT_EQ(TempDir::read_file("shared.txt"), "contents");  // a refused create empties nothing
    }
}

// --- Errors ---

TEST(Win32ErrorTable, Win32CodesMapOntoDosNumbers) {
    using dos::Op;
    // The operation is part of the key because one Win32 code can mean different DOS errors.
    // ERROR_CRC is a read fault under Op::read but a write fault under Op::write, and
    // ERROR_INVALID_PARAMETER is a seek error only when seeking.
    struct Case {
        DWORD code;
        Op op;
        DosError dos;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, Op::path, dos::kFileNotFound},
        {ERROR_PATH_NOT_FOUND, Op::path, dos::kPathNotFound},
        {ERROR_INVALID_NAME, Op::path, dos::kFileNotFound},
        {ERROR_BAD_NETPATH, Op::path, dos::kPathNotFound},
        {ERROR_TOO_MANY_OPEN_FILES, Op::path, dos::kTooManyOpenFiles},
        {ERROR_ACCESS_DENIED, Op::path, dos::kAccessDenied},
        {ERROR_ALREADY_EXISTS, Op::path, dos::kAccessDenied},
        {ERROR_DISK_FULL, Op::path, dos::kAccessDenied},  // a full directory
        {ERROR_DISK_FULL, Op::close, dos::kWriteFault},
        {ERROR_WRITE_PROTECT, Op::path, dos::kWriteProtect},
        {ERROR_OUTOFMEMORY, Op::path, dos::kNotEnoughMemory},
        {ERROR_INVALID_HANDLE, Op::read, dos::kInvalidHandle},
        {ERROR_CRC, Op::read, dos::kReadFault},
        {ERROR_CRC, Op::write, dos::kWriteFault},
        {ERROR_NEGATIVE_SEEK, Op::seek, dos::kSeekError},
        {ERROR_INVALID_PARAMETER, Op::seek, dos::kSeekError},
        {ERROR_INVALID_PARAMETER, Op::path, dos::kGeneralFailure},
        {ERROR_SHARING_VIOLATION, Op::path, dos::kSharingViolation},
        {ERROR_LOCK_VIOLATION, Op::read, dos::kSharingViolation},  // 33, which the layers above never see
        {ERROR_NOT_SAME_DEVICE, Op::path, 17},
        {ERROR_NOT_READY, Op::path, dos::kGeneralFailure},  // 21, likewise
        {ERROR_NETNAME_DELETED, Op::read, dos::kGeneralFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(win32::dos_error(c.code, c.op), c.dos);
    }
}

// --- Command tail and standard streams ---

std::string hex(std::string_view bytes) {
    std::string out;
    const char* digits = "0123456789ABCDEF";
    // The loop variable must be unsigned. As a signed char, 0x91 would be -111, and the shift
    // below would give a negative index into digits. With unsigned char, 0x9D gives index 9 and
    // then 13, which is "9D".
    for (unsigned char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The probe prints the tail in hex in its DOS layout: a count byte, the text, then a carriage
// return that is not counted. With no further arguments the text is " realtail", so the output
// starts with 09 and ends with 0D.
TEST(CommandTail, TheRealCommandLineAfterTheProgramName) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // UTF-8, put on the command line as they are
        std::string tail;               // CP865, after " realtail"
    };
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // "\xa6ble" would swallow the b. In the last case " realtail" takes 9 bytes and the blank
    // before the argument one more, so 116 of the 200 letters fit into 126.
    const Case cases[] = {
        {"nothing more", {}, ""},
        {"blanks kept as typed", {"a  b", " c"}, " a  b  c"},
        {"quotes are characters", {"\"x y\""}, " \"x y\""},
        {"a tab", {"\tNAME"}, " \tNAME"},
        {"national letters", {"\xc3\xa6" "ble", "\xc3\x98L"}, " \x91" "ble \x9dL"},
        {"no CP865 form", {"\xe2\x82\xac" "5"}, " ?5"},
        {"cut to 126", {std::string(200, 'y')}, " " + std::string(116, 'y')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{PLATFORM_PROBE, "realtail"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test::ProcessResult r = test::run_process(argv);
        EXPECT_EQ(r.exit_status, 0);
        // The probe's own first argument stands on the command line after the program name, so it
        // belongs to the tail and uses up part of its 126 bytes.
        std::string tail = " realtail" + c.tail;
        EXPECT_EQ(r.out, hex(std::string(1, '\0') + static_cast<char>(tail.size()) + tail + "\r") + "\r\n");
    }
}

// The bytes are handed to the probe as hex digits, so the encoding of the command line cannot
// alter them before they reach the stream under test. The exit status travels along and is checked
// too.
TEST(StandardStreams, Cp865BytesAsTheyAreWhenRedirected) {
    struct Case {
        const char* stream;
        std::string cp865;
        int status;
    };
    const Case cases[] = {
        {"out", "Save file X.sav, not found", 2},
        {"out", "\x91\x92\x9b\x9d\x86\x8f  ", 0},
        {"err", "veld: fatal\n", 99},
        {"err", "\x9b", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp865);
        std::string hex_text;
        for (unsigned char ch : c.cp865) {
            // Room for two digits and the terminating zero that snprintf adds.
            char two[3];
            std::snprintf(two, sizeof two, "%02X", ch);
            hex_text += two;
        }
        test::ProcessResult r = test::run_process({PLATFORM_PROBE, c.stream, hex_text, std::to_string(c.status)});
        EXPECT_EQ(r.exit_status, c.status);
        // Standard output gets a line end from the probe's write and standard error gets none. The
        // "\n" inside the fatal message must also arrive alone, with no carriage return put before
        // it.
        if (std::string_view(c.stream) == "out") {
            EXPECT_EQ(r.out, c.cp865 + "\r\n");
        } else {
            EXPECT_EQ(r.err, c.cp865);
        }
    }
}

// A console is written in UTF-16, whatever its code page: seen here through the call table, as
// no console is at hand under the test runner.
std::wstring console_text;

TEST(StandardStreams, AConsoleGetsTheTextInUtf16) {
    HostPlatform os{1, no_args};
    ASSERT_TRUE(win32::replace_syscall("GetConsoleMode", +[](HANDLE, LPDWORD mode) -> BOOL {
        *mode = ENABLE_PROCESSED_OUTPUT;
        return TRUE;
    }));
    ASSERT_TRUE(win32::replace_syscall("WriteConsoleW", +[](HANDLE, const VOID* text, DWORD n, LPDWORD written, LPVOID) -> BOOL {
        console_text.append(static_cast<const wchar_t*>(text), n);
        *written = n;
        return TRUE;
    }));
    console_text.clear();
    // The flag adds a line end, which appears as "\r\n" in the collected text; the write to
    // standard error adds none. Both streams go into the same string, so their order is checked as
    // well.
    os.write_stdout("Save file \x9dYA     .sav, not found", true);  // ØYA
    os.write_stderr("\x91\x9b\x86");
    win32::restore_syscalls();
    EXPECT_EQ(console_text, L"Save file \u00D8YA     .sav, not found\r\n\u00E6\u00F8\u00E5");
}

// --- Dynamic call ---

// tstprog.dll and noentry.dll are built beside this test program, in the executable's folder.
struct DynamicCall : HostTest {
    // Both variables are read when the fixture is built and put back in the destructor, which runs
    // even if an ASSERT leaves the test early. The environment belongs to the whole process, so a
    // change left behind would reach later tests.
    std::string saved_path = test::host_env("PATH");
    std::string saved_switch = test::host_env("VELD_NO_INSTALLED_MODULE");
    ~DynamicCall() override {
        test::set_host_env("PATH", saved_path);
        if (!saved_switch.empty()) test::set_host_env("VELD_NO_INSTALLED_MODULE", saved_switch);
    }

    void copy_program(const char* from, const std::string& to) {
        // A bare file name has an empty parent path; "." stands in for it, a folder that exists
        // already and that create_directories leaves alone.
        fs::create_directories(fs::path(to).parent_path().empty() ? "." : fs::path(to).parent_path());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    }
    std::string absolute(const std::string& folder) { return fs::absolute(folder).string(); }
};

TEST_F(DynamicCall, FromTheExecutablesOwnFolderAndKept) {
    // With PATH empty, the executable's folder is the one place left that can supply the module.
    test::set_host_env("PATH", "");
    test::unset_host_env("VELD_NO_INSTALLED_MODULE");  // ctest sets it for every test
    char block[80] = {'V'};
    ASSERT_TRUE(os.call_program("TSTPROG", block));
    EXPECT_EQ(os.return_code, 1);
    EXPECT_EQ(std::string(block + 1, 3), "RAN");
    // The case differs and a blank trails, yet the name must lead to the module already loaded.
    // Its return code goes on from 1 to 2, which shows that its state was kept between the calls.
    ASSERT_TRUE(os.call_program("tstprog ", block));
    EXPECT_EQ(os.return_code, 2);  // the same load
}

TEST_F(DynamicCall, AlongTheAbsoluteFoldersOfPathNeverTheCurrentOne) {
    // noentry.dll's one entry point is SOMEONE: as someone.dll it is a program of that name.
    copy_program(NOENTRY_MODULE, "someone.dll");
    // One copy lies in the current folder and one in a relative folder, so each PATH below names
    // or implies a place where the file really exists. The refusals therefore show that these
    // places are passed over, not that the file is absent.
    copy_program(NOENTRY_MODULE, "rel\\someone.dll");
    char block[80] = {'V'};
    for (const std::string& path : {std::string(""), std::string("rel"), std::string(".;rel;.\\rel")}) {
        SCOPED_TRACE("PATH=" + path);
        test::set_host_env("PATH", path);
        // A new platform is made for each setting, so nothing an earlier object found or
        // remembered can answer the call.
        HostPlatform fresh{1, no_args};
        EXPECT_FALSE(fresh.call_program("SOMEONE", block));
        EXPECT_EQ(fresh.return_code, dos::kFileNotFound);
    }
    copy_program(NOENTRY_MODULE, "bin\\someone.dll");
    fs::create_directory("empty");
    // Both spellings of the name: Windows keeps it as "Path".
    for (const char* name : {"PATH", "Path"}) {
        SCOPED_TRACE(name);
        // Environment names are case-blind in Windows, so the old variable is removed first;
        // otherwise setting "Path" could leave the entry under its former spelling.
        test::unset_host_env("PATH");
        // The one useful folder stands among entries that must not stop the search: a relative
        // one, an existing folder without the module, and a folder that does not exist. It is also
        // in quotes, which have to be taken off before use.
        test::set_host_env(name, "rel;" + absolute("empty") + ";\"" + absolute("bin") + "\";C:\\nonexistent");
        HostPlatform fresh{1, no_args};
        EXPECT_TRUE(fresh.call_program("SOMEONE", block));
        EXPECT_EQ(fresh.return_code, 0);
    }
}

// What every platform refuses to call is in the contract (ProgramCall); here what only Windows
// has: a device is no program.
TEST_F(DynamicCall, ADeviceIsNoProgram) {
    copy_program(NOENTRY_MODULE, "bin\\someone.dll");
    test::set_host_env("PATH", absolute("bin"));
    char block[80] = {'V'};
    EXPECT_FALSE(os.call_program("CON", block));
    EXPECT_EQ(os.return_code, dos::kFileNotFound);
    // The initializer sets the first byte and zeroes the other 79, so a changed second byte would
    // betray a program that ran.
    EXPECT_EQ(block[1], '\0');  // nothing ran
}

// While the platform loads the file, nobody may open it for writing or delete it.
DWORD write_attempt_error = 0;

// Called in place of LoadLibraryExW, this tries to open the same file for writing at the very
// moment of loading. It shares everything itself, so a sharing violation can come only from a
// handle someone else holds. Then it calls the real function, so the load goes on as usual.
HMODULE WINAPI load_after_trying_to_write(LPCWSTR file, HANDLE reserved, DWORD flags) {
    HANDLE w = CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    // The error is taken at once, before another call can overwrite it. A successful open is
    // recorded as ERROR_SUCCESS, also the variable's starting value, so the test fails as well if
    // the replacement is never reached.
    write_attempt_error = w == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
    return LoadLibraryExW(file, reserved, flags);
}

TEST_F(DynamicCall, TheFileIsHeldWhileItIsLoaded) {
    copy_program(NOENTRY_MODULE, "bin\\someone.dll");
    test::set_host_env("PATH", absolute("bin"));
    ASSERT_TRUE(win32::replace_syscall("LoadLibraryExW", &load_after_trying_to_write));
    char block[80] = {'V'};
    bool called = os.call_program("SOMEONE", block);
    // The table is restored before the checks, with the result kept in a variable, so a failed
    // check cannot leave the replacement in force for later tests.
    win32::restore_syscalls();
    EXPECT_TRUE(called);
    EXPECT_EQ(write_attempt_error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST_F(DynamicCall, AProgramOthersMayChangeIsNotLoaded) {
    if (under_wine()) GTEST_SKIP() << "Wine maps ACLs from Unix modes only roughly; the platform skips the check there";
    copy_program(NOENTRY_MODULE, "bin\\someone.dll");
    // Everyone may write it.
    std::array<BYTE, SECURITY_MAX_SID_SIZE> everyone{};
    // CreateWellKnownSid takes the buffer's size through this variable and writes the size used
    // back into it, so it cannot be a constant.
    DWORD size = static_cast<DWORD>(everyone.size());
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone.data(), &size));
    EXPLICIT_ACCESS_W grant{};
    grant.grfAccessPermissions = GENERIC_WRITE;
    grant.grfAccessMode = GRANT_ACCESS;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    // With TRUSTEE_IS_SID the field holds a pointer to the SID and no name, hence the cast. The
    // SID's buffer must stay alive until SetEntriesInAclW has built the list.
    grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone.data());
    PACL acl = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &grant, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
    std::wstring file = fs::absolute("bin\\someone.dll").wstring();
    ASSERT_EQ(SetNamedSecurityInfoW(file.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                                    nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    // SetEntriesInAclW allocates the list and leaves the caller to release it with LocalFree. The
    // file has its own copy by now.
    LocalFree(acl);
    test::set_host_env("PATH", absolute("bin"));
    char block[80] = {'V'};
    EXPECT_FALSE(os.call_program("SOMEONE", block));
    // The module is found but refused, so the error is kBadFormat and not the kFileNotFound of a
    // name that no folder holds.
    EXPECT_EQ(os.return_code, dos::kBadFormat);
}

// --- Read-ahead: reads of a file opened for reading give what unbuffered reads give ---

int read_calls = 0;
std::int64_t fail_from = -1;  // ReadFile fails with a CRC error once the position reaches this

// Stands in for ReadFile, counting the calls and acting out a bad block at fail_from. It calls the
// real function by its own name, not through the table, so it does not call itself.
BOOL WINAPI counted_read(HANDLE h, LPVOID buffer, DWORD n, LPDWORD got, LPOVERLAPPED overlapped) {
    ++read_calls;
    LARGE_INTEGER zero{}, position{};
    // A move of zero from the current position changes nothing and returns where the file stands.
    SetFilePointerEx(h, zero, &position, FILE_CURRENT);
    if (fail_from >= 0 && position.QuadPart + static_cast<std::int64_t>(n) > fail_from) {
        // What lies before the bad block is read; the block itself fails.
        DWORD before = static_cast<DWORD>(std::max<std::int64_t>(0, fail_from - position.QuadPart));
        if (before == 0) {
            *got = 0;
            SetLastError(ERROR_CRC);
            return FALSE;
        }
        n = before;
    }
    return ReadFile(h, buffer, n, got, overlapped);
}

// Every read of 528 bytes (and the seeks of `script`) of the file, as "count:bytes" or "error N".
std::vector<std::string> read_records(Platform& os, FileAccess access, const std::vector<std::int64_t>& seeks) {
    std::vector<std::string> results;
    FileHandle h = -1;
    if (!os.open_file("DATA.BIN", access, h)) return {"open " + std::to_string(os.return_code)};
    char record[528];
    std::size_t n = 0;
    std::size_t next_seek = 0;
    for (int i = 0; i < 400; ++i) {
        // The seeks fall at rounds 96, 193, 290 and 387, each after a run of sequential reads. A
        // buffer filled before the seek must not supply the bytes after it, and the position
        // reported goes into the results for comparison.
        if (i % 97 == 96 && next_seek < seeks.size()) {
            std::int64_t position = 0;
            os.seek_file(h, seeks[next_seek++], SeekFrom::start, position);
            results.push_back("seek " + std::to_string(position));
        }
        if (!os.read_file(h, record, n)) results.push_back("error " + std::to_string(os.return_code));
        else results.push_back(std::to_string(n) + ":" + std::string(record, n));
    }
    os.close_file(h);
    return results;
}

TEST_F(HostTest, ReadAheadGivesWhatUnbufferedReadsGive) {
    std::string bytes;
    // Adding i / 528 makes the letters drift from record to record: record 0 starts with A, record
    // 1 with F, and the starting letter repeats only after 26 records. Bytes taken from a wrong
    // record nearby would therefore show.
    for (int i = 0; i < 150000; ++i) bytes.push_back(static_cast<char>('A' + (i * 7 + i / 528) % 26));
    TempDir::write_file("data.bin", bytes);
    const std::vector<std::int64_t> seeks = {1000, 149990, 5, 70000};
    // Records of 528 bytes reach a fault only after a seek. With 100000, the reads from 149990
    // fail; with 66064, those from 70000 fail too. A larger read made ahead may run into the bad
    // place sooner, but the caller must not see an error for bytes it has not asked for.
    for (std::int64_t fault : {std::int64_t{-1}, std::int64_t{100000}, std::int64_t{65536 + 528}}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(win32::replace_syscall("ReadFile", &counted_read));
        fail_from = fault;
        read_calls = 0;
        // This run gives the expected results for the next one: same file, same seeks, same fault,
        // with only the access differing.
        std::vector<std::string> unbuffered = read_records(os, FileAccess::read_write, seeks);  // never buffered
        int unbuffered_calls = read_calls;
        read_calls = 0;
        std::vector<std::string> buffered = read_records(os, FileAccess::read, seeks);
        int buffered_calls = read_calls;
        win32::restore_syscalls();
        fail_from = -1;
        EXPECT_EQ(buffered, unbuffered);
        if (fault < 0) {
            // The factor stays modest because of the seek to 149990: the first read there gives
            // the last 10 bytes and the next 96 find the end. Those 96 calls alone, times 3, make
            // 288 of the 400 reads in the script.
            EXPECT_LT(buffered_calls * 3, unbuffered_calls);  // a buffer's worth at a time until the end, which is asked each time
        }
    }
}

// --- Win32 calls failed by name ---

TEST(Win32Calls, AFailedCallGivesItsDosError) {
    TempDir dir;
    TempDir::write_file("a.txt", "contents");
    HostPlatform os{1, no_args};
    FileHandle h = -1;
    // This handle stays open through the failed read, seek and search below, and is used up by the
    // failed close. Each replacement is restored before the next one is set, so only one call
    // fails at a time.
    ASSERT_TRUE(os.open_file("A.TXT", FileAccess::read, h));
    char buffer[8];
    std::size_t n = 0;
    std::int64_t position = 0;

    ASSERT_TRUE(win32::replace_syscall("ReadFile", +[](HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) -> BOOL {
        SetLastError(ERROR_CRC);
        return FALSE;
    }));
    EXPECT_FALSE(os.read_file(h, buffer, n));
    EXPECT_EQ(os.return_code, dos::kReadFault);
    win32::restore_syscalls();

    ASSERT_TRUE(win32::replace_syscall("SetFilePointerEx", +[](HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD) -> BOOL {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }));
    EXPECT_FALSE(os.seek_file(h, 0, SeekFrom::start, position));
    EXPECT_EQ(os.return_code, dos::kSeekError);
    win32::restore_syscalls();

    // Attributes are looked up by searching the folder, so a search that fails for want of memory
    // must keep its own error.
    ASSERT_TRUE(win32::replace_syscall("FindFirstFileExW",
                                       +[](LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD) -> HANDLE {
                                           SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                                           return INVALID_HANDLE_VALUE;
                                       }));
    std::uint16_t attributes = 0;
    EXPECT_FALSE(os.get_attributes("A.TXT", attributes));  // a folder that cannot be searched is no "not found"
    EXPECT_EQ(os.return_code, dos::kNotEnoughMemory);
    win32::restore_syscalls();

    ASSERT_TRUE(win32::replace_syscall("CloseHandle", +[](HANDLE handle) -> BOOL {
        // The real CloseHandle is called before failure is reported, so the Windows handle does
        // not leak and only the answer is false.
        CloseHandle(handle);
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }));
    EXPECT_FALSE(os.close_file(h));
    EXPECT_EQ(os.return_code, dos::kWriteFault);
    win32::restore_syscalls();
    EXPECT_FALSE(os.close_file(h));  // gone all the same
    EXPECT_EQ(os.return_code, dos::kInvalidHandle);

    // A full disk on a write is a short count, not a failure.
    ASSERT_TRUE(os.create_file("B.TXT", h));
    ASSERT_TRUE(win32::replace_syscall("WriteFile", +[](HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) -> BOOL {
        *written = 0;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }));
    // The call succeeds with a count of 0, so a caller learns of the full disk by comparing n with
    // the 3 bytes it asked to write.
    EXPECT_TRUE(os.write_file(h, std::string_view("abc"), n));
    EXPECT_EQ(n, 0u);
    win32::restore_syscalls();
    EXPECT_TRUE(os.close_file(h));
}

TEST(Win32Calls, OnlyAKnownNameWithItsOwnSignatureIsReplaced) {
    EXPECT_FALSE(win32::replace_syscall("NoSuchCall", +[]() -> BOOL { return FALSE; }));
    // The name is known but the extra parameter makes it another function type, which must be
    // refused: callers would otherwise pass arguments that do not fit the replacement.
    EXPECT_FALSE(win32::replace_syscall("CloseHandle", +[](HANDLE, DWORD) -> BOOL { return FALSE; }));
    EXPECT_TRUE(win32::replace_syscall("CloseHandle", +[](HANDLE) -> BOOL { return FALSE; }));
    // This replacement closes nothing and reports failure, so it is taken out at once, before
    // other code closes a handle through the table.
    EXPECT_TRUE(win32::restore_syscall("CloseHandle"));
    EXPECT_FALSE(win32::restore_syscall("NoSuchCall"));
}

}  // namespace
}  // namespace veld::platform_tests
