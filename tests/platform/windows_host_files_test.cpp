// What the Windows platform promises of the host-file services: paths as Windows users type
// them, devices and folders refused for reading, folders held so that nobody renames them,
// files committed under their names by handle, Windows's names, wildcards, UTF-8 on redirected
// streams and UTF-16 on a console, and the table from Win32 errors to the host-file kinds.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "platform/win32/errors.h"
#include "platform/win32/syscalls.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/run_process.h"

namespace veld::platform_tests {
namespace {

namespace fs = std::filesystem;

// A view of the text's own bytes, not a copy, so the text must outlive the span. The string
// literals passed in this file do, and their closing null is not counted.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The whole host file through the host-file services, or the kind of its failure.
std::string read_host(HostPlatform& os, const std::string& path) {
    HostFile f = -1;
    HostStatus s = os.open_host_file(path, f);
    // A failure comes back as text in angle brackets, kind number first. It equals none of the
    // contents the tests expect, so a failed open shows its reason in the mismatch.
    if (!s) return "<" + std::to_string(static_cast<int>(s.error)) + " " + s.message + ">";
    std::string all;
    std::vector<std::uint8_t> buffer(70000);
    // Zero bytes mark the end of the file. A failed read ends the loop as well, and then only the
    // part read so far is returned.
    for (std::size_t n = 0; os.read_host_file(f, buffer, n) && n > 0;) all.append(reinterpret_cast<char*>(buffer.data()), n);
    os.close_host_file(f);
    return all;
}

std::string utf8(const fs::path& p) {
    // u8string() gives UTF-8 whatever the code page, where string() on Windows would convert to
    // the narrow code page and could not carry every name. Its char8_t units are copied one by one
    // into plain chars.
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The three files hold different texts ("the save", "nordic", "deep"), so a path that leads to the
// wrong file fails just as one that does not open.
TEST_F(HostTest, HostPathsAsWindowsUsersTypeThem) {
    fs::create_directory("saves");
    TempDir::write_file("saves/x.savf", "the save");
    // A name in three scripts, and a folder chain past Windows's 259 characters.
    const std::string nordic = "saves/L\xC3\xB8n \xC3\xA6\xC3\xB8\xC3\xA5 \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.savf";
    TempDir::write_file(nordic, "nordic");
    fs::path deep = fs::current_path();
    // Six folders of 50 letters, each with its separator, make 306 characters before the current
    // folder and the file name are counted. That is well past 259 wherever the test runs, and the
    // assertion below checks it.
    for (int i = 0; i < 6; ++i) deep /= std::string(50, static_cast<char>('a' + i));
    fs::create_directories(deep);
    std::string long_path = utf8(deep / "x.savf");
    ASSERT_GT(long_path.size(), 300u);
    {
        HANDLE h = CreateFileW((L"\\\\?\\" + (deep / "x.savf").wstring()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, "deep", 4, &n, nullptr);
        CloseHandle(h);
    }
    std::string absolute = utf8(fs::current_path() / "saves" / "x.savf");
    std::string forward = absolute;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    // The drive-relative case keeps only the first two characters of the absolute path: from
    // C:\t\saves\x.savf it makes C:saves\x.savf, which Windows resolves against the current folder
    // of that drive.
    struct Case {
        const char* name;
        std::string path;
        std::string contents;
    } cases[] = {
        {"relative with \\", "saves\\x.savf", "the save"},
        {"relative with /", "saves/x.savf", "the save"},
        {"absolute, with a drive", absolute, "the save"},
        {"absolute with /", forward, "the save"},
        {"drive-relative", absolute.substr(0, 2) + "saves\\x.savf", "the save"},
        {"in any case", "SAVES\\X.SAVF", "the save"},
        {"a name in three scripts", nordic, "nordic"},
        {"longer than 259 characters", long_path, "deep"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_host(os, c.path), c.contents) << c.name << ": " << c.path;
    // The C++ library removes nothing past 259 characters: the deep chain goes by its long form.
    DeleteFileW((L"\\\\?\\" + (deep / "x.savf").wstring()).c_str());
    // From the deepest folder upwards, because RemoveDirectoryW takes only an empty folder. The
    // chain was built from the current folder, so the walk meets it and stops there without
    // removing it.
    for (fs::path folder = deep; folder != fs::current_path(); folder = folder.parent_path())
        RemoveDirectoryW((L"\\\\?\\" + folder.wstring()).c_str());

    // A device name is expected to be refused with an extension (nul.savf) and behind a folder
    // (COM1.savf) too. A missing file and a missing folder give the same kind.
    struct Refused {
        const char* path;
        HostError error;
    } refused[] = {
        {"saves\\missing.savf", HostError::not_found}, {"nowhere\\x.savf", HostError::not_found},
        {"saves", HostError::is_directory},            {"CON", HostError::not_regular},
        {"nul.savf", HostError::not_regular},          {"saves\\COM1.savf", HostError::not_regular},
        {"\\\\.\\C:", HostError::not_regular},          {"//./PhysicalDrive0", HostError::not_regular},
        {"", HostError::not_found},
    };
    for (const Refused& c : refused) {
        HostFile f = -1;
        HostStatus s = os.open_host_file(c.path, f);
        EXPECT_EQ(s.error, c.error) << c.path << ": " << s.message;
        EXPECT_FALSE(s.message.empty()) << c.path;
    }
}

// A folder held by the platform is neither renamed nor removed by anyone while it is held, so
// no later step of a run can be led elsewhere by its name.
TEST_F(HostTest, AHeldFolderCannotBeRenamedOrRemoved) {
    HostFolder out = -1, lib = -1;
    bool created = false;
    ASSERT_TRUE(os.open_host_folder("out", out, created));
    EXPECT_TRUE(created);
    ASSERT_TRUE(os.make_host_folder(out, "LIB", lib, created));
    EXPECT_TRUE(created);
    EXPECT_FALSE(MoveFileExW(L"out\\LIB", L"moved", 0));
    // LIB is empty, so nothing but the hold stands in the way of its removal.
    EXPECT_FALSE(RemoveDirectoryW(L"out\\LIB"));
    EXPECT_FALSE(MoveFileExW(L"out", L"moved", 0));
    EXPECT_TRUE(fs::is_directory("out/LIB"));
    // `created` is still true from the call before, so the false below proves that this call set
    // it.
    HostFolder again = -1;
    ASSERT_TRUE(os.make_host_folder(out, "lib", again, created));  // the same folder, in any case
    EXPECT_FALSE(created);
    for (HostFolder f : {again, lib, out}) EXPECT_TRUE(os.close_host_folder(f));
    // The same kind of rename now succeeds, which shows that the refusals above came from the held
    // handles. Both handles on LIB, `lib` and `again`, must be closed first.
    EXPECT_TRUE(MoveFileExW(L"out\\LIB", L"out\\moved", 0));
}

TEST_F(HostTest, AFileIsCommittedUnderItsNameByItsHandle) {
    fs::create_directory("out");
    TempDir::write_file("out/mine.txt", "mine");
    TempDir::write_file("victim.txt", "keep");
    // Two names for one file: a commit that wrote into the existing file instead of replacing the
    // name would change victim.txt too.
    ASSERT_TRUE(CreateHardLinkW(L"out\\hard.txt", L"victim.txt", nullptr));
    fs::create_directory("out/folder");
    TempDir::write_file("out/reading.savf", "the save file");
    // Kept open through all the commits; this is what makes replacing reading.savf fail with
    // in_use.
    HostFile reading = -1;
    ASSERT_TRUE(os.open_host_file("out/reading.savf", reading));
    HostFolder out = -1;
    bool created = false;
    ASSERT_TRUE(os.open_host_folder("out", out, created));
    // The cases run in order on one folder: mine.txt is refused twice before it is replaced. Among
    // the bad names, a:b would name a stream of file a, a\b a path, and Windows would drop the dot
    // of "end.".
    struct Case {
        const char* name;
        bool replace;
        HostError error;
    } cases[] = {
        {"new.rpgle", false, HostError::none},       {"mine.txt", false, HostError::exists},
        {"MINE.TXT", false, HostError::exists},      {"mine.txt", true, HostError::none},
        {"hard.txt", true, HostError::none},         {"folder", true, HostError::is_directory},
        {"reading.savf", true, HostError::in_use},   {"CON", false, HostError::bad_name},
        {"a:b", false, HostError::bad_name},         {"a\\b", false, HostError::bad_name},
        {"end.", false, HostError::bad_name},        {"what?", false, HostError::bad_name},
    };
    for (const Case& c : cases) {
        // A new file for each case. None is discarded after a refusal, so the list of names at the
        // end also shows that a failed commit leaves nothing behind.
        HostFile f = -1;
        ASSERT_TRUE(os.create_host_file(out, f)) << c.name;
        ASSERT_TRUE(os.write_host_file(f, bytes_of("new")));
        HostStatus s = os.commit_host_file(f, c.name, c.replace);
        EXPECT_EQ(s.error, c.error) << c.name << ": " << s.message;
        if (s) { EXPECT_EQ(TempDir::read_file(std::string("out/") + c.name), "new") << c.name; }
    }
    EXPECT_EQ(TempDir::read_file("victim.txt"), "keep");  // the hard link's entry was replaced, not the file
    EXPECT_EQ(TempDir::read_file("out/reading.savf"), "the save file");
    EXPECT_TRUE(fs::is_directory("out/folder"));
    HostFile f = -1;
    ASSERT_TRUE(os.create_host_file(out, f));
    EXPECT_TRUE(os.discard_host_file(f));
    EXPECT_EQ(TempDir::names("out"), (std::vector<std::string>{"folder", "hard.txt", "mine.txt", "new.rpgle", "reading.savf"}));
    EXPECT_TRUE(os.close_host_file(reading));
    EXPECT_TRUE(os.close_host_folder(out));
}

TEST_F(HostTest, WildcardsAreExpandedAsCmdLeavesThem) {
    fs::create_directory("saves");
    for (const char* name : {"b.savf", "A.savf", "c.txt", "\xC3\x84.savf"}) TempDir::write_file(std::string("saves/") + name, "x");
    // The paths keep the folder and the separator as typed. Their order is checked too: b.savf was
    // written first but comes after A.savf.
    struct Case {
        const char* argument;
        std::vector<std::string> paths;
    } cases[] = {
        {"saves\\*.savf", {"saves\\A.savf", "saves\\b.savf", "saves\\\xC3\x84.savf"}},
        {"saves/?.txt", {"saves/c.txt"}},
        {"saves\\*.none", {"saves\\*.none"}},  // nothing matches: the argument as it stands
        {"saves\\*.sav", {"saves\\*.sav"}},    // not A.savf, whose short name may be A~1.SAV
        {"saves\\b.savf", {"saves\\b.savf"}},
        {"nowhere\\*.savf", {"nowhere\\*.savf"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        EXPECT_TRUE(os.expand_host_wildcards(c.argument, paths)) << c.argument;
        EXPECT_EQ(paths, c.paths) << c.argument;
    }
    EXPECT_TRUE(os.host_names_are_windows());
}

TEST(HostStreams, RedirectedStandardOutputGetsTheUtf8BytesAsTheyAre) {
    // The hex arguments spell the expected bytes. The first ends in C3 and the second begins with
    // A5, so one character is cut in two; 0A must not gain a 0D, nor 0D0A a second one.
    test::ProcessResult r = test::run_process({PLATFORM_PROBE, "host-out", "C3A6C3B80AC3", "A50D0A"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "\xC3\xA6\xC3\xB8\n\xC3\xA5\r\n");  // no line end added or translated
}

// At file scope because the replacement calls are plain function pointers, and a lambda that
// captures cannot become one.
std::wstring console_text;

TEST(HostStreams, AConsoleGetsUtf16AndACharacterCutBetweenTwoWritesWhole) {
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
    ASSERT_TRUE(win32::replace_syscall("GetConsoleScreenBufferInfo", +[](HANDLE, PCONSOLE_SCREEN_BUFFER_INFO info) -> BOOL {
        info->srWindow.Left = 0;
        // Both edges belong to the window, so the width is 131 - 0 + 1 = 132 columns.
        info->srWindow.Right = 131;
        return TRUE;
    }));
    console_text.clear();
    // The first write ends in C3 and the second starts with A5, together U+00E5. The second ends
    // in F0 9F 98 and the third brings 80, together U+1F600. The incomplete bytes must be kept
    // from one call to the next.
    EXPECT_TRUE(os.write_host_stdout("Bl\xC3"));
    EXPECT_TRUE(os.write_host_stdout("\xA5 \xF0\x9F\x98"));
    EXPECT_TRUE(os.write_host_stdout("\x80\n"));
    // Asked before the real calls are restored, since afterwards the answer would depend on where
    // the test runs.
    const HostTerminal terminal = os.host_terminal();
    win32::restore_syscalls();
    EXPECT_EQ(console_text, L"Bl\u00E5 \U0001F600\n");
    EXPECT_TRUE(terminal.is_terminal);
    EXPECT_EQ(terminal.columns, 132);
}

DWORD g_console_asked = 0;

// Standard error answers for itself: the progress bar is drawn on it when it is a console.
TEST(HostStreams, ErrorConsoleSizeAndSteadyClock) {
    HostPlatform os{1, no_args};
    ASSERT_TRUE(win32::replace_syscall("GetStdHandle", +[](DWORD which) -> HANDLE {
        g_console_asked = which;
        // Two made-up handles tell the streams apart. The replaced GetConsoleMode accepts only
        // 0x1234, so standard error is a console and standard output is not.
        return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(which == STD_ERROR_HANDLE ? 0x1234 : 0x5678));
    }));
    ASSERT_TRUE(win32::replace_syscall("GetConsoleMode", +[](HANDLE h, LPDWORD mode) -> BOOL {
        *mode = ENABLE_PROCESSED_OUTPUT;
        return h == reinterpret_cast<HANDLE>(std::uintptr_t{0x1234});
    }));
    ASSERT_TRUE(win32::replace_syscall("GetConsoleScreenBufferInfo", +[](HANDLE, PCONSOLE_SCREEN_BUFFER_INFO info) -> BOOL {
        info->srWindow.Left = 0;
        info->srWindow.Right = 99;
        return TRUE;
    }));
    ASSERT_TRUE(win32::replace_syscall("GetTickCount64", +[]() -> ULONGLONG { return 7250; }));
    const HostTerminal out = os.host_terminal();
    const HostTerminal err = os.host_error_terminal();
    // Holds the stream asked for last, so it must be read right after host_error_terminal().
    const DWORD asked = g_console_asked;
    const std::uint64_t now = os.steady_milliseconds();
    win32::restore_syscalls();
    EXPECT_FALSE(out.is_terminal);
    EXPECT_TRUE(err.is_terminal);
    EXPECT_EQ(err.columns, 100);
    EXPECT_EQ(asked, STD_ERROR_HANDLE);
    EXPECT_EQ(now, 7250u);

    TempDir dir;
    TempDir::write_file("a.savf", std::string(5000, 'x'));
    HostFile file = -1;
    ASSERT_TRUE(os.open_host_file("a.savf", file));
    // Starts at a wrong value, so a call that reports success without setting the size is noticed.
    std::uint64_t size = 1;
    EXPECT_TRUE(os.host_file_size(file, size));
    EXPECT_EQ(size, 5000u);
    EXPECT_TRUE(os.close_host_file(file));
    EXPECT_EQ(os.host_file_size(file, size).error, HostError::bad_handle);
}

// A sharing violation counts as access_denied here, while a commit over a file being read is
// expected to give in_use; the two expectations stand apart.
TEST(Win32HostErrorTable, Win32CodesMapOntoHostFileKinds) {
    struct Case {
        DWORD code;
        HostError kind;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, HostError::not_found},       {ERROR_PATH_NOT_FOUND, HostError::not_found},
        {ERROR_BAD_NETPATH, HostError::not_found},          {ERROR_ALREADY_EXISTS, HostError::exists},
        {ERROR_ACCESS_DENIED, HostError::access_denied},    {ERROR_SHARING_VIOLATION, HostError::access_denied},
        {ERROR_DISK_FULL, HostError::no_space},             {ERROR_HANDLE_DISK_FULL, HostError::no_space},
        {ERROR_NO_DATA, HostError::broken_pipe},            {ERROR_BROKEN_PIPE, HostError::broken_pipe},
        {ERROR_TOO_MANY_OPEN_FILES, HostError::too_many_files}, {ERROR_CRC, HostError::io_error},
        {ERROR_NOT_READY, HostError::other},
    };
    for (const Case& c : cases) {
        const HostStatus s = win32::host_status(c.code);
        EXPECT_EQ(s.error, c.kind) << c.code;
        EXPECT_FALSE(s.message.empty()) << c.code;
        // Windows ends its own message texts with a line break, which has to be cut because the
        // message is placed inside a line, as read_host does.
        EXPECT_NE(s.message.back(), '\n') << c.code;
    }
}

}  // namespace
}  // namespace veld::platform_tests
