// The host platform's host-file services: paths as given, reads, exclusive creation, directories,
// standard streams and the terminal, with failures reached through the syscall table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "platform/posix/syscalls.h"
#include "tests/support/test_platform.h"

namespace veld {
namespace {

using test::TempDir;

// Exercises the host-file calls of HostPlatform against a real directory tree, and swaps entries
// in the syscall table where a failure or a terminal cannot be staged for real. Handles tie the
// calls together: a folder handle is needed to create a file, the new file takes bytes while it
// has no final name, and a commit or a discard ends it. Refusals are checked by error value, in
// many places by message too, and then by what is left on disk. The small functions put in place
// of system calls share state through globals, so a test sets or reads those around the call and
// then restores the table.
char* no_args[] = {const_cast<char*>("savf"), nullptr};

// The span borrows the text and copies nothing, so the characters must outlive the call it is
// passed to; string literals do. The literal's closing NUL is not counted: "abc" gives 3 bytes.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads to the end in steps of block bytes and checks how the end is reported on the way. A length
// that is an exact multiple of block ends with a successful read of 0 bytes; otherwise a short
// read ends it, and one more read confirms the end.
std::string read_all(HostPlatform& os, HostFile f, std::size_t block) {
    std::string all;
    std::vector<std::uint8_t> buffer(block);
    for (;;) {
        std::size_t n = 0;
        HostStatus s = os.read_host_file(f, buffer, n);
        EXPECT_TRUE(s) << s.message;
        // A failed read has to leave as well as the end of the file does, because the expectation
        // above records the failure without stopping the loop.
        if (!s || n == 0) return all;
        all.append(reinterpret_cast<const char*>(buffer.data()), n);
        if (n < block) {
            // A short read only at the end: the next one gives nothing.
            EXPECT_TRUE(os.read_host_file(f, buffer, n));
            // n still holds the short count from the read before, so a 0 here shows that the call
            // itself stored the new count.
            EXPECT_EQ(n, 0u);
            return all;
        }
    }
}

TEST(HostFiles, OpenAPathAsTypedAndReadItInLargeBlocks) {
    TempDir dir;
    std::filesystem::create_directory("Saves From PC");
    std::string bytes;
    // The cast keeps the low 8 bits, so i = 37 gives 259, stored as 3. As 7 is odd, 256 steps pass
    // through all byte values, NUL and newline among them, which shows that nothing is treated as
    // text.
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7);
    TempDir::write_file("Saves From PC/Release 1.0 (final).savf", bytes);
    HostPlatform os(1, no_args);
    HostFile f = -1;
    ASSERT_TRUE(os.open_host_file("Saves From PC/Release 1.0 (final).savf", f));
    // 300000 bytes in blocks of 65536 make four full reads (262144 bytes) and a short one of
    // 37856.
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
    // The file's owner is refused as well once no permission bit is left, which is what the last
    // check of this test relies on.
    std::filesystem::permissions("locked", std::filesystem::perms::none);
    struct Case {
        const char* name;
        // A std::string with an explicit length, since a C string would end at the NUL. The file
        // "plain" exists, so a path cut off at the NUL would open it and the last case would
        // wrongly succeed.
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
    // The superuser passes permission checks, so the locked file would open when the tests run as
    // root.
    if (geteuid() != 0) {
        HostFile f = -1;
        EXPECT_EQ(os.open_host_file("locked", f).error, HostError::access_denied);
    }
}

TEST(HostFiles, OnlyItsOwnOpenHandlesOfTheRightKindAreAccepted) {
    TempDir dir;
    TempDir::write_file("a", "abc");
    HostPlatform os(1, no_args);
    std::vector<std::uint8_t> buffer(16);
    std::size_t n = 0;
    // Descriptor 0 is a valid number to the system, but this platform object has not handed it out
    // as a host file, and that is what counts.
    EXPECT_EQ(os.read_host_file(0, buffer, n).error, HostError::bad_handle);  // standard input is not one
    HostFile f = -1;
    ASSERT_TRUE(os.open_host_file("a", f));
    EXPECT_EQ(os.write_host_file(f, bytes_of("x")).error, HostError::bad_handle);  // opened for reading
    EXPECT_EQ(os.commit_host_file(f, "b", false).error, HostError::bad_handle);
    HostFolder folder = -1;
    // The call needs a bool to refer to; the temporary one lives until the end of the full
    // expression, which is long enough for a call whose result flag is of no interest here.
    EXPECT_EQ(os.make_host_folder(f, "x", folder, *std::make_unique<bool>()).error, HostError::bad_handle);
    EXPECT_TRUE(os.close_host_file(f));
    EXPECT_EQ(os.read_host_file(f, buffer, n).error, HostError::bad_handle);
    EXPECT_EQ(os.close_host_file(f).error, HostError::bad_handle);
    FileHandle dos = -1;
    // The DOS service finds the host file "a" under the name "A", whereas the host services take a
    // name exactly as typed.
    ASSERT_TRUE(os.open_file("A", FileAccess::read, dos));
    EXPECT_EQ(os.read_host_file(dos, buffer, n).error, HostError::bad_handle);  // a DOS handle is not one

    bool created = false;
    ASSERT_TRUE(os.open_host_folder(".", folder, created));
    HostFile written = -1;
    ASSERT_TRUE(os.create_host_file(folder, written));
    EXPECT_EQ(os.read_host_file(written, buffer, n).error, HostError::bad_handle);  // opened for writing
    EXPECT_EQ(os.close_host_file(written).error, HostError::bad_handle);            // committed or discarded
    EXPECT_EQ(os.read_host_file(folder, buffer, n).error, HostError::bad_handle);   // a folder
    // Succeeds after the refused close above, so that refusal must leave the handle and its
    // temporary file untouched.
    EXPECT_TRUE(os.discard_host_file(written));
    EXPECT_EQ(os.discard_host_file(written).error, HostError::bad_handle);
    EXPECT_TRUE(os.close_host_folder(folder));
}

// The names in a folder that a run left behind: none of its temporary files may stay.
std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> out;
    // A dot at the front is the sole mark looked for, so a temporary file named in any other way
    // would slip past these checks.
    for (const std::string& name : TempDir::names(folder))
        if (name.starts_with(".")) out.push_back(name);
    return out;
}

// Two rules side by side: the folder opened by path may itself be reached through a link, but a
// component made below an open folder may not be one. The cases run in order and build on each
// other, as "new" from the first table is the link's target in the second.
TEST(HostFolders, TheFolderTheUserNamesAndEveryOneBelowIt) {
    TempDir dir;
    std::filesystem::create_directory("there");
    std::filesystem::create_directory_symlink("there", "linked");
    TempDir::write_file("file", "x");
    HostPlatform os(1, no_args);
    struct Case {
        const char* name;
        // The explicit length keeps the NUL in the last case. By then the first case has made
        // "new", so a path cut short at the NUL would open that folder instead of failing.
        std::string path;
        HostError error;
        bool created;
    } cases[] = {
        {"new", "new", HostError::none, true},
        {"a folder there", "there", HostError::none, false},
        {"a link to a folder: the folder the user named", "linked", HostError::none, false},
        {"a file", "file", HostError::exists, false},
        {"parent missing", "missing/new", HostError::not_found, false},
        {"a NUL inside", std::string("new\0x", 5), HostError::not_found, false},
    };
    for (const Case& c : cases) {
        HostFolder folder = -1;
        // Starts as true so that the cases expecting false, failures included, prove that the call
        // stores the flag.
        bool created = true;
        HostStatus s = os.open_host_folder(c.path, folder, created);
        EXPECT_EQ(s.error, c.error) << c.name << ": " << s.message;
        EXPECT_EQ(created, c.created) << c.name;
        if (s) { EXPECT_TRUE(os.close_host_folder(folder)) << c.name; }
    }

    HostFolder top = -1;
    bool created = false;
    ASSERT_TRUE(os.open_host_folder("there", top, created));
    // These entries are made after the folder was opened, so the handle has to see the folder as
    // it stands now and not as it was at the open.
    std::filesystem::create_directory("there/sub");
    // A relative link target is resolved from the folder holding the link, so this one leads from
    // there/link to the top-level "new".
    std::filesystem::create_directory_symlink("../new", "there/link");
    TempDir::write_file("there/plain", "x");
    ASSERT_EQ(mkfifo("there/pipe", 0600), 0);
    struct Below {
        const char* name;
        std::string component;
        HostError error;
        bool created;
        // Compared only when the call fails; a null pointer skips the comparison, as for the name
        // with a NUL in it.
        const char* words;
    } below[] = {
        {"new", "LIB", HostError::none, true, ""},
        {"again", "LIB", HostError::none, false, ""},
        {"a folder there", "sub", HostError::none, false, ""},
        {"a link to a folder", "link", HostError::link, false, "a symbolic link stands there"},
        {"a file", "plain", HostError::exists, false, "something that is not a folder stands there"},
        {"a FIFO", "pipe", HostError::exists, false, "something that is not a folder stands there"},
        {"empty", "", HostError::bad_name, false, "not a file name of its own: \"\""},
        {"dot", ".", HostError::bad_name, false, "not a file name of its own: \".\""},
        {"dot dot", "..", HostError::bad_name, false, "not a file name of its own: \"..\""},
        {"two components", "sub/x", HostError::bad_name, false, "not a file name of its own: \"sub/x\""},
        {"a NUL", std::string("a\0b", 3), HostError::bad_name, false, nullptr},
    };
    for (const Below& c : below) {
        HostFolder folder = -1;
        // Set to true again for each case, so a flag left unwritten cannot pass for "not made".
        // The second "LIB" depends on the first having made the folder.
        bool made = true;
        HostStatus s = os.make_host_folder(top, c.component, folder, made);
        EXPECT_EQ(s.error, c.error) << c.name << ": " << s.message;
        EXPECT_EQ(made, c.created) << c.name;
        if (c.words != nullptr && !s) { EXPECT_EQ(s.message, c.words) << c.name; }
        if (s) { EXPECT_TRUE(os.close_host_folder(folder)) << c.name; }
    }
    EXPECT_TRUE(std::filesystem::is_directory("there/LIB"));
    // Without the refusal of links, work below "there/link" would end up in this folder.
    EXPECT_TRUE(TempDir::names("new").empty());  // nothing made through the link
    EXPECT_TRUE(os.close_host_folder(top));
    EXPECT_EQ(os.close_host_folder(top).error, HostError::bad_handle);
}

// Whoever can write in the folder moves a held folder away and puts a link in its place: what
// is made through the handle stays in the folder that was made, never in the link's target.
TEST(HostFolders, AFolderSwappedForALinkIsNeverEntered) {
    TempDir dir;
    std::filesystem::create_directory("outside");
    HostPlatform os(1, no_args);
    HostFolder out = -1, lib = -1;
    bool created = false;
    ASSERT_TRUE(os.open_host_folder("out", out, created));
    ASSERT_TRUE(os.make_host_folder(out, "LIB", lib, created));
    // Renaming a directory does not disturb a descriptor open on it: lib still means the same
    // directory, now reached as "moved".
    std::filesystem::rename("out/LIB", "moved");
    std::filesystem::create_directory_symlink("../outside", "out/LIB");

    HostFolder file_folder = -1;
    // Resolved from the held handle and not from the path "out/LIB", so the new folder lands in
    // "moved" although the old name now leads to "outside".
    ASSERT_TRUE(os.make_host_folder(lib, "QRPGLESRC", file_folder, created));
    HostFile f = -1;
    ASSERT_TRUE(os.create_host_file(file_folder, f));
    ASSERT_TRUE(os.write_host_file(f, bytes_of("text\n")));
    ASSERT_TRUE(os.commit_host_file(f, "HELLO.rpgle", false));
    EXPECT_EQ(TempDir::read_file("moved/QRPGLESRC/HELLO.rpgle"), "text\n");
    EXPECT_TRUE(TempDir::names("outside").empty());

    // The next member's chain, walked again from DIR, meets the link and stops there.
    HostFolder again = -1;
    // Looks the name up afresh in out, unlike the calls on lib, and therefore finds the link.
    EXPECT_EQ(os.make_host_folder(out, "LIB", again, created).error, HostError::link);
    for (HostFolder folder : {file_folder, lib, out}) EXPECT_TRUE(os.close_host_folder(folder));
}

// Follows a new file through the ways it can end: committed, refused because the name is taken,
// discarded, refused for a bad name, or dropped with its platform. After each ending the folder
// must hold no temporary file.
TEST(HostFiles, AFileHasItsNameOnlyOnceItIsCommitted) {
    TempDir dir;
    std::filesystem::create_directory("out");
    TempDir::write_file("out/mine", "mine");
    HostPlatform os(1, no_args);
    HostFolder out = -1;
    bool created = false;
    ASSERT_TRUE(os.open_host_folder("out", out, created));

    HostFile f = -1;
    ASSERT_TRUE(os.create_host_file(out, f));
    ASSERT_TRUE(os.write_host_file(f, bytes_of("     H NOMAIN\n")));
    EXPECT_EQ(TempDir::names("out").size(), 2u);  // mine and the temporary file
    EXPECT_FALSE(TempDir::exists("out/new.rpgle"));
    // The refusal must leave the folder usable, as the commit on the next line still works through
    // it.
    EXPECT_EQ(os.close_host_folder(out).error, HostError::in_use);  // its commit needs the folder
    ASSERT_TRUE(os.commit_host_file(f, "new.rpgle", false));
    EXPECT_EQ(TempDir::read_file("out/new.rpgle"), "     H NOMAIN\n");
    EXPECT_EQ(leftovers("out"), std::vector<std::string>{});

    // Without replace, a name taken is refused and the file made for it removed.
    ASSERT_TRUE(os.create_host_file(out, f));
    ASSERT_TRUE(os.write_host_file(f, bytes_of("other")));
    // A refused commit also ends the file: its temporary entry is gone without a discard, which is
    // why f can be given a new file straight away.
    EXPECT_EQ(os.commit_host_file(f, "mine", false).error, HostError::exists);
    EXPECT_EQ(TempDir::read_file("out/mine"), "mine");
    EXPECT_EQ(leftovers("out"), std::vector<std::string>{});

    // Discarded, or with a name that is no component: nothing stays.
    ASSERT_TRUE(os.create_host_file(out, f));
    ASSERT_TRUE(os.write_host_file(f, bytes_of("half")));
    EXPECT_TRUE(os.discard_host_file(f));
    ASSERT_TRUE(os.create_host_file(out, f));
    // Taken as a path from "out", this name would put the file one level up, so a name has to be a
    // single component.
    EXPECT_EQ(os.commit_host_file(f, "../escaped", false).error, HostError::bad_name);
    EXPECT_FALSE(TempDir::exists("escaped"));
    EXPECT_EQ(TempDir::names("out"), (std::vector<std::string>{"mine", "new.rpgle"}));

    // A file not committed when the platform ends is removed with it.
    {
        // The inner block ends this platform while its file is still pending and its folder still
        // open, so the cleanup is left to the destructor.
        HostPlatform other(1, no_args);
        HostFolder held = -1;
        ASSERT_TRUE(other.open_host_folder("out", held, created));
        HostFile pending = -1;
        ASSERT_TRUE(other.create_host_file(held, pending));
        EXPECT_EQ(leftovers("out").size(), 1u);
    }
    EXPECT_EQ(leftovers("out"), std::vector<std::string>{});
    EXPECT_TRUE(os.close_host_folder(out));
}

TEST(HostFiles, ReplaceTakesARegularFilesEntryAndNothingElse) {
    TempDir dir;
    std::filesystem::create_directory("out");
    TempDir::write_file("victim.txt", "keep");
    // Both names now share one file. Writing into out/hard in place would change victim.txt too;
    // replacing the directory entry gives out/hard a new file and leaves the old one to
    // victim.txt.
    std::filesystem::create_hard_link("victim.txt", "out/hard");
    TempDir::write_file("target", "keep");
    std::filesystem::create_symlink("../target", "out/link");
    std::filesystem::create_symlink("nowhere", "out/dangling");
    std::filesystem::create_directory("out/folder");
    ASSERT_EQ(mkfifo("out/pipe", 0600), 0);
    TempDir::write_file("out/reading", "the save file");
    HostPlatform os(1, no_args);
    HostFile reading = -1;
    // Kept open through the whole loop, since a commit over this file is refused because it is
    // being read.
    ASSERT_TRUE(os.open_host_file("out/reading", reading));
    HostFolder out = -1;
    bool created = false;
    ASSERT_TRUE(os.open_host_folder("out", out, created));
    struct Case {
        const char* name;
        HostError error;
        const char* words;
    } cases[] = {
        {"hard", HostError::none, ""},  // a hard link to a file elsewhere: its entry, not the file
        {"new", HostError::none, ""},
        {"link", HostError::link, "a symbolic link stands there"},
        {"dangling", HostError::link, "a symbolic link stands there"},
        {"folder", HostError::is_directory, "a folder stands there"},
        {"pipe", HostError::not_regular, "something that is not a file stands there"},
        {"reading", HostError::in_use, "the save file being read stands there"},
    };
    for (const Case& c : cases) {
        HostFile f = -1;
        ASSERT_TRUE(os.create_host_file(out, f));
        ASSERT_TRUE(os.write_host_file(f, bytes_of("new")));
        // Replace is allowed in each case, so a refusal here comes from the kind of entry, or its
        // being read, and not merely from the name being taken.
        HostStatus s = os.commit_host_file(f, c.name, true);
        EXPECT_EQ(s.error, c.error) << c.name << ": " << s.message;
        if (!s) { EXPECT_EQ(s.message, c.words) << c.name; }
        else { EXPECT_EQ(TempDir::read_file(std::string("out/") + c.name), "new") << c.name; }
    }
    EXPECT_EQ(TempDir::read_file("victim.txt"), "keep");
    EXPECT_EQ(TempDir::read_file("target"), "keep");
    EXPECT_EQ(TempDir::read_file("out/reading"), "the save file");
    EXPECT_FALSE(TempDir::exists("nowhere"));
    // Covers the five refused commits above as well: each must have removed its own temporary
    // file.
    EXPECT_EQ(leftovers("out"), std::vector<std::string>{});
    EXPECT_TRUE(os.close_host_file(reading));
    EXPECT_TRUE(os.close_host_folder(out));
}

TEST(HostFiles, LookingInAFolderFollowsNoLink) {
    TempDir dir;
    std::filesystem::create_directory("out");
    std::filesystem::create_directory("out/folder");
    TempDir::write_file("out/file", "x");
    // The link leads to a regular file in the same folder, so a lookup that followed it would
    // answer "file" and not "link".
    std::filesystem::create_symlink("file", "out/link");
    ASSERT_EQ(mkfifo("out/pipe", 0600), 0);
    HostPlatform os(1, no_args);
    HostFolder out = -1;
    bool created = false;
    ASSERT_TRUE(os.open_host_folder("out", out, created));
    const std::pair<const char*, HostEntry> cases[] = {
        {"missing", HostEntry::none}, {"folder", HostEntry::folder}, {"file", HostEntry::file},
        {"link", HostEntry::link},    {"pipe", HostEntry::other},
    };
    for (const auto& [name, entry] : cases) {
        HostEntry there = HostEntry::none;
        // A missing name is an answer and not an error: the call succeeds and reports none.
        EXPECT_TRUE(os.look_in_host_folder(out, name, there)) << name;
        EXPECT_EQ(there, entry) << name;
    }
    HostEntry there = HostEntry::none;
    EXPECT_EQ(os.look_in_host_folder(out, "../out", there).error, HostError::bad_name);
    EXPECT_TRUE(os.close_host_folder(out));
}

// Carries the error to failing_write, which goes into the table as a plain function pointer and so
// cannot capture anything.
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
// Answers the window-size request alone and fails any other, so the width of 132 can only come
// from that request.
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
        // The system's own wording for the error. EDQUOT shares the no_space value with ENOSPC,
        // but the message still tells them apart.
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
    // Nothing to write counts as success, here with the real system call back in place.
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
    // Replaces the earlier replacement directly; isatty still says yes, so what is tested is a
    // terminal whose size cannot be learned.
    ASSERT_TRUE(posix::replace_syscall("ioctl", &no_window));
    HostTerminal unsaid = os.host_terminal();
    EXPECT_TRUE(unsaid.is_terminal);
    // 80 is the width used when the window size request fails.
    EXPECT_EQ(unsaid.columns, 80);
    posix::restore_syscalls();
}

// Standard input as a file of its own: a redirected file reads whole and closes without closing
// standard input; a terminal is refused. A file's time is set only on a file being written.
TEST(HostFiles, StandardInputAndFileTimes) {
    TempDir dir;
    TempDir::write_file("in.savf", "saved bytes");
    HostPlatform os(1, no_args);
    // Keeps the real standard input reachable under another number, since the redirection below
    // takes over descriptor 0 for the whole test process.
    const int saved_stdin = dup(0);
    ASSERT_GE(saved_stdin, 0);
    const int redirected = open("in.savf", O_RDONLY);
    ASSERT_EQ(dup2(redirected, 0), 0);
    // Descriptor 0 now refers to the open file by itself, so the first descriptor is no longer
    // needed.
    close(redirected);
    HostFile in = -1;
    ASSERT_TRUE(os.open_host_stdin(in));
    // The 11 bytes arrive as 4, 4 and 3, and the read after that gives 0.
    EXPECT_EQ(read_all(os, in, 4), "saved bytes");
    EXPECT_EQ(os.set_host_file_time(in, LocalTime{}).error, HostError::bad_handle);  // opened for reading
    EXPECT_TRUE(os.close_host_file(in));
    // F_GETFD fails on a closed descriptor, so any other result shows that closing the handle did
    // not close descriptor 0.
    EXPECT_NE(fcntl(0, F_GETFD), -1);  // standard input itself stays open

    // Descriptor 0 is still the redirected file; the replaced isatty alone makes it look like a
    // terminal.
    ASSERT_TRUE(posix::replace_syscall("isatty", &a_terminal));
    HostStatus terminal = os.open_host_stdin(in);
    posix::restore_syscalls();
    EXPECT_EQ(terminal.error, HostError::not_regular);
    EXPECT_EQ(terminal.message, "standard input is a terminal");
    // Puts the real standard input back, then drops the spare descriptor, so later tests find the
    // process as it was.
    dup2(saved_stdin, 0);
    close(saved_stdin);

    HostFolder folder = -1;
    bool created = false;
    ASSERT_TRUE(os.open_host_folder(".", folder, created));
    HostFile written = -1;
    ASSERT_TRUE(os.create_host_file(folder, written));
    EXPECT_TRUE(os.write_host_file(written, bytes_of("text")));
    // The time is set after the bytes are written, because a later write would move the
    // modification time again. It has to survive the commit, as the check on "dated" shows.
    EXPECT_TRUE(os.set_host_file_time(written, LocalTime{2001, 2, 3, 4, 5, 6, 0}));
    EXPECT_TRUE(os.commit_host_file(written, "dated", false));
    EXPECT_EQ(os.set_host_file_time(written, LocalTime{}).error, HostError::bad_handle);  // committed
    EXPECT_TRUE(os.close_host_folder(folder));
    struct stat st {};
    ASSERT_EQ(stat("dated", &st), 0);
    std::tm local{};
    // tm counts years from 1900 and months from 0, so 2001 is 101 and February is 1.
    local.tm_year = 101;
    local.tm_mon = 1;
    local.tm_mday = 3;
    local.tm_hour = 4;
    local.tm_min = 5;
    local.tm_sec = 6;
    // A negative value lets mktime work out whether summer time applies on that date, so the
    // expected value holds in whatever time zone the test runs.
    local.tm_isdst = -1;
    EXPECT_EQ(st.st_mtime, mktime(&local));
    EXPECT_EQ(TempDir::read_file("dated"), "text");
}

int only_error_is_a_terminal(int fd) {
    if (fd == 2) return 1;
    errno = ENOTTY;
    return 0;
}
// Remembers the descriptor of the latest window-size request; -1 means that none has been made.
int g_window_asked = -1;
int window_of_100(int fd, unsigned long request, void* arg) {
    if (request != TIOCGWINSZ) return -1;
    g_window_asked = fd;
    static_cast<winsize*>(arg)->ws_col = 100;
    return 0;
}
// Fails for any clock but the monotonic one, so a reading taken from the wall clock could not give
// the expected value.
int clock_at(clockid_t clock, timespec* ts) {
    if (clock != CLOCK_MONOTONIC) return -1;
    ts->tv_sec = 7;
    // One nanosecond short of 251 milliseconds, which separates cutting off from rounding.
    ts->tv_nsec = 250999999;
    return 0;
}

// Standard error answers for itself, apart from standard output: the progress bar is drawn on
// it when it is a terminal, whatever standard output is.
TEST(HostFiles, ErrorTerminalSizeAndSteadyClock) {
    HostPlatform os(1, no_args);
    ASSERT_TRUE(posix::replace_syscall("isatty", &only_error_is_a_terminal));
    ASSERT_TRUE(posix::replace_syscall("ioctl", &window_of_100));
    ASSERT_TRUE(posix::replace_syscall("clock_gettime", &clock_at));
    const HostTerminal out = os.host_terminal();
    // Asked after standard output, so the descriptor recorded last belongs to this call.
    const HostTerminal err = os.host_error_terminal();
    const std::uint64_t now = os.steady_milliseconds();
    posix::restore_syscalls();
    EXPECT_FALSE(out.is_terminal);
    EXPECT_TRUE(err.is_terminal);
    EXPECT_EQ(err.columns, 100);
    EXPECT_EQ(g_window_asked, 2);
    // 7 seconds are 7000 ms and 250999999 ns are cut to 250 ms, which gives 7250; rounding would
    // give 7251.
    EXPECT_EQ(now, 7250u);
    // Read from the real clock again. Two readings within the same millisecond may be equal, so
    // the check allows that.
    const std::uint64_t a = os.steady_milliseconds(), b = os.steady_milliseconds();
    EXPECT_LE(a, b);

    TempDir dir;
    TempDir::write_file("a.savf", std::string(5000, 'x'));
    HostFile file = -1;
    ASSERT_TRUE(os.open_host_file("a.savf", file));
    std::uint64_t size = 1;
    EXPECT_TRUE(os.host_file_size(file, size));
    EXPECT_EQ(size, 5000u);
    // The handle stays open while the file grows, so a size remembered from the open would still
    // say 5000.
    TempDir::write_file("a.savf", std::string(7000, 'x'));  // as it stands when asked
    EXPECT_TRUE(os.host_file_size(file, size));
    EXPECT_EQ(size, 7000u);
    EXPECT_TRUE(os.close_host_file(file));
    EXPECT_EQ(os.host_file_size(file, size).error, HostError::bad_handle);
}

TEST(HostFiles, OpenFilesCloseWithThePlatform) {
    TempDir dir;
    TempDir::write_file("a", "abc");
    auto descriptors = [] {
        int n = 0;
        // The iterator's own descriptor on the directory is counted as well, but equally in each
        // call, so comparing two counts is sound.
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    int before = descriptors();
    {
        HostPlatform os(1, no_args);
        HostFile f = -1;
        ASSERT_TRUE(os.open_host_file("a", f));
        HostFolder folder = -1;
        bool created = false;
        ASSERT_TRUE(os.open_host_folder(".", folder, created));
        // Overwrites the handle of "a", which is still open, so nothing but the platform's
        // destructor can close that file now.
        ASSERT_TRUE(os.create_host_file(folder, f));
        // Three more than before: the file "a", the folder, and the temporary file.
        EXPECT_EQ(descriptors(), before + 3);
    }
    EXPECT_EQ(descriptors(), before);
    // The descriptor count alone would not show a temporary file left on disk, so the folder is
    // listed too.
    EXPECT_EQ(TempDir::names("."), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace veld
