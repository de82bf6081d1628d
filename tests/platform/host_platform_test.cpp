// Tests of the Linux platform services: paths, files, sharing, errors, clock, tail and dynamic call.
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

#include "platform/host_errno.h"
#include "platform/host_syscalls.h"
#include "base/linkage.h"
#include "tests/support/run_process.h"
#include "tests/support/test_platform.h"

// Lets the test of a failed allocation see nullptr under AddressSanitizer too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace veld {
namespace {

using test::TempDir;

// Stands in for main's argv when there are no arguments: the program name, then the null pointer
// that ends the list, so it goes with an argc of 1.
char* no_args[] = {const_cast<char*>("veld"), nullptr};

// ASSERT_EQ returns from the function it stands in, so it needs a void function. A failed chmod is
// reported, but the calling test still goes on to its next line.
void chmod_or_fail(const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); }

// Members are built in the order declared, so the folder exists before the platform is made and is
// removed after the platform has gone. A test that needs a platform with a different start, such
// as another PATH, makes its own HostPlatform.
struct HostTest : ::testing::Test {
    TempDir dir;
    HostPlatform os{1, no_args};

    // The whole file through the platform, or "<error N>".
    std::string read_all(std::string_view path) {
        FileHandle h = -1;
        // Turning a failed open into text lets a table hold contents and failures in one column: a
        // return code of 2 reads "<error 2>", which no test file contains.
        if (!os.open_file(path, FileAccess::read, h)) return "<error " + std::to_string(os.return_code) + ">";
        std::string bytes;
        char buffer[256];
        std::size_t n = 0;
        while (os.read_file(h, buffer, n) && n > 0) bytes.append(buffer, n);
        // A handle left open would keep its share of the file and make a later open for writing
        // fail with a sharing violation.
        os.close_file(h);
        return bytes;
    }
};

// --- Path mapping: every service that takes a path names the same file ---

enum class Expect { file, directory, missing, refused };

// One request and the answer expected for it. "missing" is a well-formed name with nothing behind
// it, while "refused" is a name that cannot be created or renamed to either, so refused rows go
// through two more checks.
struct PathCase {
    const char* path;
    Expect expect;
    DosError error;        // missing, refused: what every service reports
    const char* contents;  // file: which host file it is
};

const PathCase kPathCases[] = {
    {"PAYROLL.SAV", Expect::file, 0, "payroll"},
    {"payroll.sav", Expect::file, 0, "payroll"},
    {"PayRoll.sAV", Expect::file, 0, "payroll"},
    {"C:PAYROLL.SAV", Expect::file, 0, "payroll"},
    {"z:payroll.sav", Expect::file, 0, "payroll"},
    {".\\PAYROLL.SAV", Expect::file, 0, "payroll"},
    {"DATA\\INNER.TXT", Expect::file, 0, "inner"},
    {"data\\..\\Payroll.Sav", Expect::file, 0, "payroll"},
    {"C:DATA\\.\\INNER.TXT", Expect::file, 0, "inner"},
    {"A:README", Expect::file, 0, "readme"},  // every drive letter names the one drive
    {"README.", Expect::file, 0, "readme"},  // a trailing dot is no extension
    {"README", Expect::file, 0, "readme"},
    {"DATA", Expect::directory, 0, nullptr},
    {".", Expect::directory, 0, nullptr},
    {"DATA\\..", Expect::directory, 0, nullptr},
    {"\\TMP", Expect::directory, 0, nullptr},  // the host root, drive or not
    {"C:\\TMP", Expect::directory, 0, nullptr},
    {"PAYROLL.BAK", Expect::missing, dos::kFileNotFound, nullptr},
    {"DATA\\NOSUCH.TXT", Expect::missing, dos::kFileNotFound, nullptr},
    {"PAYROLL.", Expect::missing, dos::kFileNotFound, nullptr},
    // Not DOS names: never found, not even where a host name would match.
    {"", Expect::refused, dos::kFileNotFound, nullptr},
    {"C:", Expect::refused, dos::kFileNotFound, nullptr},
    {"DATA\\", Expect::refused, dos::kFileNotFound, nullptr},
    {"LONGNAME.TEXT", Expect::refused, dos::kFileNotFound, nullptr},
    {"LONGERNAME.TXT", Expect::refused, dos::kFileNotFound, nullptr},
    {"PAYROLL.SAV.", Expect::refused, dos::kFileNotFound, nullptr},
    {"A.B.C", Expect::refused, dos::kFileNotFound, nullptr},
    {".SAV", Expect::refused, dos::kFileNotFound, nullptr},
    {"PAY ROLL.SAV", Expect::refused, dos::kFileNotFound, nullptr},
    {"PAYROLL.SAV ", Expect::refused, dos::kFileNotFound, nullptr},
    {"PAY\tROLL", Expect::refused, dos::kFileNotFound, nullptr},
    {"PAYROLL*.SAV", Expect::refused, dos::kFileNotFound, nullptr},
    {"PAYROL?.SAV", Expect::refused, dos::kFileNotFound, nullptr},
    {"A/B", Expect::refused, dos::kFileNotFound, nullptr},
    {"DATA/INNER.TXT", Expect::refused, dos::kFileNotFound, nullptr},
    {"AB:C", Expect::refused, dos::kFileNotFound, nullptr},
    {"C:A:B", Expect::refused, dos::kFileNotFound, nullptr},
    {"1:PAYROLL.SAV", Expect::refused, dos::kFileNotFound, nullptr},
    {"A;B", Expect::refused, dos::kFileNotFound, nullptr},
    {"A,B", Expect::refused, dos::kFileNotFound, nullptr},
    {"A=B", Expect::refused, dos::kFileNotFound, nullptr},
    {"A+B", Expect::refused, dos::kFileNotFound, nullptr},
    {"A\"B", Expect::refused, dos::kFileNotFound, nullptr},
    {"A[B]", Expect::refused, dos::kFileNotFound, nullptr},
    {"A<B", Expect::refused, dos::kFileNotFound, nullptr},
    {"A>B", Expect::refused, dos::kFileNotFound, nullptr},
    {"A|B", Expect::refused, dos::kFileNotFound, nullptr},
    // Directory parts: anything wrong there is "path not found".
    {"NOSUCH\\X.TXT", Expect::refused, dos::kPathNotFound, nullptr},
    {"README\\X.TXT", Expect::refused, dos::kPathNotFound, nullptr},  // a file, not a directory
    {"LONGNAMEDIR\\X.TXT", Expect::refused, dos::kPathNotFound, nullptr},
    {"DA*A\\INNER.TXT", Expect::refused, dos::kPathNotFound, nullptr},
    {"DATA\\\\INNER.TXT", Expect::refused, dos::kPathNotFound, nullptr},
    {"\\\\X.TXT", Expect::refused, dos::kPathNotFound, nullptr},
    {"C:\\NOSUCHDR\\X.TXT", Expect::refused, dos::kPathNotFound, nullptr},
};

// The folder in which the table is tried: three files and a directory, all in lower case, so that
// a request in upper case succeeds only through the platform's own matching.
struct PathMapping : HostTest {
    void SetUp() override {
        TempDir::write_file("payroll.sav", "payroll");
        TempDir::write_file("readme", "readme");
        // The name is too long for DOS in its extension. It must exist, or the refusal of
        // LONGNAME.TEXT could not be told from a file that is simply absent.
        TempDir::write_file("longname.text", "long");
        std::filesystem::create_directory("data");
        TempDir::write_file("data/inner.txt", "inner");
    }
};

// Runs each table row through get_attributes, open, delete and rename, and through create where
// the name is refused, and expects the same error number from all of them. return_code is checked
// right after each call, because the next call may set it again.
TEST_F(PathMapping, EveryServiceNamesTheSameFile) {
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(std::string("path \"") + c.path + "\"");
        // A value that none of the expected attribute words has, so the check further down can
        // tell that a failed call left the variable alone.
        std::uint16_t attributes = 0xFFFF;
        bool found = os.get_attributes(c.path, attributes);
        FileHandle h = -1;
        switch (c.expect) {
            case Expect::file:
                // A failing ASSERT leaves the whole test, so the rows after it are not tried. The
                // EXPECT checks let the loop go on.
                ASSERT_TRUE(found) << os.return_code;
                EXPECT_EQ(attributes, dos::kAttrArchive);
                EXPECT_EQ(read_all(c.path), c.contents);
                break;
            case Expect::directory:
                ASSERT_TRUE(found) << os.return_code;
                EXPECT_EQ(attributes, dos::kAttrDirectory);
                EXPECT_FALSE(os.open_file(c.path, FileAccess::read, h));
                // The directory was found, so the refusal is "access denied" and not "file not
                // found".
                EXPECT_EQ(os.return_code, dos::kAccessDenied);
                break;
            case Expect::missing:
            case Expect::refused:
                EXPECT_FALSE(found);
                EXPECT_EQ(os.return_code, c.error);
                EXPECT_EQ(attributes, 0xFFFF);
                EXPECT_FALSE(os.open_file(c.path, FileAccess::read, h));
                EXPECT_EQ(os.return_code, c.error);
                EXPECT_FALSE(os.open_file(c.path, FileAccess::read_write, h));
                EXPECT_EQ(os.return_code, c.error);
                EXPECT_FALSE(os.delete_file(c.path));
                EXPECT_EQ(os.return_code, c.error);
                // OTHER.TXT is a good and unused name, so the error can come only from the source
                // path.
                EXPECT_FALSE(os.rename_file(c.path, "OTHER.TXT"));
                EXPECT_EQ(os.return_code, c.error);
                // A missing name is valid, so create_file would make it and upset the count of
                // entries at the end. Only refused names can be tried as something to create.
                if (c.expect == Expect::refused) {
                    EXPECT_FALSE(os.create_file(c.path, h));
                    EXPECT_EQ(os.return_code, c.error);
                    // Here the source exists, so the error has to come from the target. README
                    // must still be there for the next row, which the check of its contents after
                    // the loop confirms.
                    EXPECT_FALSE(os.rename_file("README", c.path));
                    EXPECT_EQ(os.return_code, c.error);
                }
                break;
        }
    }
    // Nothing above created, renamed or deleted anything.
    EXPECT_EQ(TempDir::read_file("payroll.sav"), "payroll");
    EXPECT_EQ(TempDir::read_file("readme"), "readme");
    EXPECT_FALSE(TempDir::exists("OTHER.TXT"));
    // The iterator does not go down into directories, so the count is payroll.sav, readme,
    // longname.text and data. A fifth entry would be something that a refused create had made.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(".")) ++entries;
    EXPECT_EQ(entries, 4);
}

// Host names are UTF-8 and requests are CP865, so a match needs both a conversion and a common
// case. Requests such as 92h, 91h and mixed spellings of one word must all reach the same file.
TEST_F(HostTest, NationalLettersMatchByTheUpperCaseRule) {
    // The literal is split because a hex escape takes in all hex digits that follow: written in
    // one piece, the "b" of "ble" would become part of the escape.
    TempDir::write_file("\xc3\xa6" "ble.sav", "apple");          // æble.sav
    TempDir::write_file("\xc3\x98" "re.txt", "ore");             // Øre.txt
    TempDir::write_file("\xc3\xa5" "r.dat", "year");             // år.dat
    TempDir::write_file("caf\xc3\xa9", "coffee");                // café
    TempDir::write_file("\xe2\x82\xac" "uro", "euro");          // €uro: no CP865 form
    struct Case {
        const char* path;  // CP865
        // Either the contents of the file found or the "<error N>" text of read_all.
        const char* contents;
    };
    // AEBLE.SAV shows that a letter is not spelled out as two, and URO that a character without a
    // CP865 form is not simply dropped from the host name to make a match.
    const Case cases[] = {
        {"\x92" "BLE.SAV", "apple"},  // ÆBLE.SAV
        {"\x91" "ble.sav", "apple"},  // æble.sav
        {"\x92" "ble.SAV", "apple"},  // Æble.SAV
        {"\x9b" "RE.TXT", "ore"},     // øRE.TXT
        {"\x9d" "re.txt", "ore"},     // Øre.txt
        {"\x8f" "R.DAT", "year"},     // ÅR.DAT
        {"\x86" "r.dat", "year"},     // år.dat
        {"CAF\x90", "coffee"},        // CAFÉ
        {"CAFE", "coffee"},           // "U" drops the accent
        {"caf\x82", "coffee"},        // café
        {"AEBLE.SAV", "<error 2>"},   // Æ is no "AE"
        {"URO", "<error 2>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(read_all(c.path), c.contents);
    }
    // Two host names of one DOS name: the byte-wise first answers both cases.
    TempDir::write_file("\xc3\x86" "BLE.SAV", "APPLE");  // ÆBLE.SAV sorts before æble.sav
    // In UTF-8 the two names begin C3 86 and C3 A6, and 86h is the smaller byte. The file added
    // last therefore answers even the lower-case request, which is spelled like the other one.
    EXPECT_EQ(read_all("\x91" "ble.sav"), "APPLE");
    EXPECT_EQ(read_all("\x92" "BLE.SAV"), "APPLE");
}

// When no host file matches, create_file makes one whose name keeps the case of the request, loses
// a trailing dot and is converted from CP865 to UTF-8.
TEST_F(HostTest, ANameThatMatchesNothingIsCreatedAsGiven) {
    struct Case {
        const char* dos;
        const char* host;  // UTF-8
    };
    const Case cases[] = {
        {"NAME.INF", "NAME.INF"},
        {"Mixed.Inf", "Mixed.Inf"},
        {"TRAIL.", "TRAIL"},
        {"\x92" "BLE.SAV", "\xc3\x86" "BLE.SAV"},  // CP865 92h is Æ
        {"\x9b" "re", "\xc3\xb8re"},               // 9Bh is ø
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        FileHandle h = -1;
        ASSERT_TRUE(os.create_file(c.dos, h));
        std::size_t n = 0;
        // The file's contents are its own DOS name, so whatever is read back says which request
        // made the file.
        ASSERT_TRUE(os.write_file(h, std::string_view(c.dos), n));
        ASSERT_TRUE(os.close_file(h));
        // This looks under the exact host name, without the platform, and so checks the spelling
        // on disk. The read through the platform that follows checks that the same request finds
        // it again.
        EXPECT_EQ(TempDir::read_file(c.host), c.dos);
        // Created under that name, it is found under that name.
        EXPECT_EQ(read_all(c.dos), c.dos);
    }
}

// Upper-case letters have smaller byte values than lower-case ones, so the order is DUP.SAV,
// Dup.sav, dup.sav. Removing the first makes the second answer, whatever case the request uses.
TEST_F(HostTest, OfSeveralMatchingHostNamesTheByteWiseFirstAnswersEveryCase) {
    TempDir::write_file("dup.sav", "lower");
    TempDir::write_file("Dup.sav", "mixed");
    TempDir::write_file("DUP.SAV", "upper");
    for (const char* request : {"dup.sav", "DUP.SAV", "Dup.Sav", "dUP.sAV"}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(read_all(request), "upper");
    }
    // The request is spelled exactly like dup.sav, yet the file deleted is DUP.SAV: an exact match
    // gets no preference over the byte-wise first.
    ASSERT_TRUE(os.delete_file("dup.sav"));
    EXPECT_FALSE(TempDir::exists("DUP.SAV"));
    EXPECT_EQ(read_all("DUP.SAV"), "mixed");
    FileHandle h = -1;
    ASSERT_TRUE(os.create_file("DUP.SAV", h));  // empties the one that answers, makes no new one
    ASSERT_TRUE(os.close_file(h));
    // Dup.sav was the first name left, so it is the one emptied. The next two checks show that
    // dup.sav kept its contents and that no DUP.SAV came back.
    EXPECT_EQ(TempDir::read_file("Dup.sav"), "");
    EXPECT_EQ(TempDir::read_file("dup.sav"), "lower");
    EXPECT_FALSE(TempDir::exists("DUP.SAV"));
}

// --- Errors ---

TEST(ErrnoTable, HostErrorsMapOntoDosNumbers) {
    using host::HostOp;
    // An errno alone does not settle the DOS number: the operation that failed is the second half
    // of the key.
    struct Case {
        int err;
        HostOp op;
        DosError dos;
    };
    // The pairs to watch are those with one errno and several operations. EIO is a read fault on a
    // read, a write fault on a write and a general failure on a path; ENOSPC is "access denied" on
    // a path but a write fault on a close. EPROTO stands for an errno that has no mapping of its
    // own.
    const Case cases[] = {
        {ENOENT, HostOp::path, dos::kFileNotFound},
        {ENOTDIR, HostOp::path, dos::kPathNotFound},
        {ENAMETOOLONG, HostOp::path, dos::kPathNotFound},
        {ELOOP, HostOp::path, dos::kPathNotFound},
        {EMFILE, HostOp::path, dos::kTooManyOpenFiles},
        {ENFILE, HostOp::path, dos::kTooManyOpenFiles},
        {EACCES, HostOp::path, dos::kAccessDenied},
        {EPERM, HostOp::path, dos::kAccessDenied},
        {EISDIR, HostOp::path, dos::kAccessDenied},
        {EEXIST, HostOp::path, dos::kAccessDenied},
        {ETXTBSY, HostOp::path, dos::kAccessDenied},
        {ENOSPC, HostOp::path, dos::kAccessDenied},  // full directory
        {ENOSPC, HostOp::close, dos::kWriteFault},
        {EDQUOT, HostOp::write, dos::kWriteFault},
        {EFBIG, HostOp::write, dos::kWriteFault},
        {EROFS, HostOp::path, dos::kWriteProtect},
        {ENOMEM, HostOp::path, dos::kNotEnoughMemory},
        {EBADF, HostOp::read, dos::kInvalidHandle},
        {EIO, HostOp::read, dos::kReadFault},
        {EIO, HostOp::write, dos::kWriteFault},
        {EIO, HostOp::path, dos::kGeneralFailure},
        {EWOULDBLOCK, HostOp::lock, dos::kSharingViolation},
        {EBUSY, HostOp::path, dos::kSharingViolation},
        {EINVAL, HostOp::seek, dos::kSeekError},
        {EINVAL, HostOp::path, dos::kGeneralFailure},
        {EXDEV, HostOp::path, 17},  // not same device
        {EPROTO, HostOp::path, dos::kGeneralFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.err));
        EXPECT_EQ(host::dos_error_from_errno(c.err, c.op), c.dos);
    }
}

// The README's bullet "Error numbers", read as groups "NAME, NAME number [on a OP [or OP]],
// number elsewhere; ..." with parenthesised remarks left out, must say what the table does.
TEST(ErrnoTable, TheReadmeListsTheTable) {
    using host::HostOp;
    // The README spells errno names, while the table holds their values, which are macros. A name
    // that the README uses must be added here, or the test stops with "unknown errno name".
    const std::pair<const char*, int> names[] = {
        {"ENOENT", ENOENT}, {"ENOTDIR", ENOTDIR}, {"ENAMETOOLONG", ENAMETOOLONG}, {"ELOOP", ELOOP},
        {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"EACCES", EACCES}, {"EPERM", EPERM},
        {"EISDIR", EISDIR}, {"EEXIST", EEXIST}, {"ENOTEMPTY", ENOTEMPTY}, {"ETXTBSY", ETXTBSY},
        {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG}, {"EROFS", EROFS},
        {"ENOMEM", ENOMEM}, {"EBADF", EBADF}, {"EIO", EIO}, {"EWOULDBLOCK", EWOULDBLOCK},
        {"EBUSY", EBUSY}, {"EINVAL", EINVAL}, {"EOVERFLOW", EOVERFLOW}, {"EXDEV", EXDEV},
    };
    // The words by which the README names operations. A word that is not in this list is passed
    // over when a clause is read.
    const std::pair<const char*, HostOp> ops[] = {
        {"path", HostOp::path}, {"lock", HostOp::lock}, {"read", HostOp::read},
        {"write", HostOp::write}, {"seek", HostOp::seek}, {"close", HostOp::close},
    };

    std::ifstream in(VELD_README);
    ASSERT_TRUE(in) << VELD_README;
    std::string line, bullet;
    // Collects the bullet's first line and the lines after it that are indented by two blanks, and
    // stops at the first line that is not. The lines are joined with their indentation, which
    // keeps the last word of one apart from the first word of the next.
    while (std::getline(in, line)) {
        if (bullet.empty() && line.starts_with("- **Error numbers**")) bullet = line;
        else if (!bullet.empty() && line.starts_with("  ")) bullet += line;
        else if (!bullet.empty()) break;
    }
    ASSERT_FALSE(bullet.empty()) << "no bullet \"Error numbers\" in the README";
    // Remarks have to go before the text is cut up, since a number or an operation word inside one
    // would be read as part of the rule.
    bullet = std::regex_replace(bullet, std::regex(R"(\([^)]*\))"), "");
    // Drops the title up to the first colon. Without a colon, find gives npos, and npos + 1 wraps
    // round to 0, so the text is kept whole.
    bullet = bullet.substr(bullet.find(':') + 1);

    // What the README gives for an errno: by operation, or for every operation (-1).
    std::map<int, std::map<int, DosError>> readme;
    // Stays empty until a group without errno names is read, so a README that lacks the catch-all
    // is noticed and does not pass as number 0.
    std::optional<DosError> anything_else;
    std::stringstream groups(bullet);
    std::string group;
    // Reads one group at a time into errno values and clauses. A group "EIO 30 on a read, 31
    // elsewhere" would give the errno EIO and two clauses: 30 with the operation read, and 31 with
    // no operation, because "elsewhere" is not an operation word.
    while (std::getline(groups, group, ';')) {
        std::vector<int> errs;
        std::vector<std::pair<DosError, std::vector<int>>> clauses;  // number, its operations
        // Three kinds of token: a name in capitals that starts with E, a number, and a lower-case
        // word. Commas, blanks and other signs match nothing and only separate the tokens.
        const std::regex token(R"(E[A-Z]+|[0-9]+|[a-z]+)");
        for (auto it = std::sregex_iterator(group.begin(), group.end(), token); it != std::sregex_iterator(); ++it) {
            std::string word = it->str();
            if (word[0] == 'E') {
                auto known = std::find_if(std::begin(names), std::end(names), [&](auto& n) { return word == n.first; });
                ASSERT_NE(known, std::end(names)) << "unknown errno name " << word;
                errs.push_back(known->second);
            } else if (std::isdigit(static_cast<unsigned char>(word[0]))) {
                // A number opens a new clause, and the operation words after it belong to it until
                // the next number. Words before the first number are ignored, since there is no
                // clause to attach them to.
                clauses.push_back({static_cast<DosError>(std::stoi(word)), {}});
            } else if (!clauses.empty()) {
                for (auto& [name, op] : ops)
                    if (word == name) clauses.back().second.push_back(static_cast<int>(op));
            }
        }
        ASSERT_EQ(clauses.empty(), false) << "no number in \"" << group << "\"";
        // A group that has a number but names no errno is the catch-all. Its first number is the
        // one that counts.
        if (errs.empty()) {
            anything_else = clauses.front().first;
            continue;
        }
        for (int err : errs)
            for (auto& [dos, on] : clauses) {
                // A clause without an operation is filed under -1. The clause is changed in place,
                // so for the group's second errno the list already holds -1 and is not extended
                // again.
                if (on.empty()) on.push_back(-1);
                for (int op : on) readme[err][op] = dos;
            }
    }
    ASSERT_TRUE(anything_else.has_value()) << "no \"anything else\"";
    // EPROTO is not among the names above, so it serves as an errno that the README leaves to its
    // catch-all.
    EXPECT_EQ(*anything_else, host::dos_error_from_errno(EPROTO, HostOp::path));

    // Every errno of the table is listed, and for every operation the README says what the table does.
    for (const host::ErrnoRow& row : host::errno_table())
        EXPECT_TRUE(readme.contains(row.err)) << std::strerror(row.err) << " is not in the README";
    // The loop above asks whether the README misses an errno of the table. This one asks whether
    // what the README says is right, for each operation and not only for those it mentions.
    for (auto& [err, by_op] : readme)
        for (auto& [name, op] : ops) {
            SCOPED_TRACE(std::string(std::strerror(err)) + " on " + name);
            // The order of the look-up matters: the number for this operation, then the one for
            // all operations, then the catch-all. Asking for -1 first would hide the special
            // cases.
            auto listed = by_op.find(static_cast<int>(op));
            if (listed == by_op.end()) listed = by_op.find(-1);
            DosError said = listed != by_op.end() ? listed->second : *anything_else;
            EXPECT_EQ(said, host::dos_error_from_errno(err, op));
        }
}

// Opens A.TXT until the descriptors run out; exits with the error number.
[[noreturn]] void open_until_refused(Platform& os) {
    rlimit limit{};
    // Both limits are lowered to 24 descriptors, which include those already open. An unprivileged
    // process cannot raise the hard limit again, so this must run in a child process.
    limit.rlim_cur = limit.rlim_max = 24;
    setrlimit(RLIMIT_NOFILE, &limit);
    FileHandle h = -1;
    // The handles are deliberately not closed, and opens for reading share the file, so each pass
    // uses up a descriptor. With 24 allowed, a refusal must come well before 100 passes.
    for (int i = 0; i < 100; ++i)
        if (!os.open_file("A.TXT", FileAccess::read, h)) std::_Exit(os.return_code);
    // Reached only if no open was refused. Status 0 is not the expected number, so the test then
    // fails.
    std::_Exit(0);
}

// EXPECT_EXIT runs the function in a child process, which keeps the lowered limit away from the
// other tests. The error number travels back as the exit status, and the empty pattern accepts any
// text on standard error.
TEST_F(HostTest, RunningOutOfDescriptorsIsTooManyOpenFiles) {
    TempDir::write_file("a.txt", "a");
    EXPECT_EXIT(open_until_refused(os), ::testing::ExitedWithCode(dos::kTooManyOpenFiles), "");
}

TEST_F(HostTest, OnlyHandlesOpenedHereAndStillOpenAreAccepted) {
    FileHandle h = -1;
    ASSERT_TRUE(os.create_file("A.TXT", h));
    ASSERT_TRUE(os.close_file(h));
    char buffer[4];
    // Starts at a value other than 0, so that the first check of n shows a refused read setting
    // the count.
    std::size_t n = 99;
    std::int64_t pos = 0;
    // A handle already closed, the three standard streams, the "no handle" value and a number not
    // handed out. The streams are normally open descriptors of the process, so refusing them shows
    // that the platform goes by its own record of handles.
    for (FileHandle bad : {h, 0, 1, 2, -1, 12345}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(os.read_file(bad, buffer, n));
        EXPECT_EQ(os.return_code, dos::kInvalidHandle);
        EXPECT_EQ(n, 0u);
        EXPECT_FALSE(os.write_file(bad, std::string_view("x"), n));
        EXPECT_EQ(os.return_code, dos::kInvalidHandle);
        EXPECT_FALSE(os.seek_file(bad, 0, SeekFrom::start, pos));
        EXPECT_EQ(os.return_code, dos::kInvalidHandle);
        EXPECT_FALSE(os.close_file(bad));
        EXPECT_EQ(os.return_code, dos::kInvalidHandle);
    }
}

// --- Attributes and the read-only rules ---

TEST_F(HostTest, AttributeWordFollowsTheOwnersWritePermission) {
    struct Case {
        const char* name;
        mode_t mode;
        std::uint16_t attributes;
    };
    // The owner's write bit, 0200, decides. Mode 0644 has it and gives the archive attribute, and
    // so does 0200, which cannot even be read. Mode 0466 lacks it and gives read-only, although
    // its group and others may write.
    const Case cases[] = {
        {"rw.txt", 0644, dos::kAttrArchive},  {"wo.txt", 0200, dos::kAttrArchive},
        {"ro.txt", 0444, dos::kAttrReadOnly}, {"none.txt", 0000, dos::kAttrReadOnly},
        {"gw.txt", 0466, dos::kAttrReadOnly},  // others may write, the owner may not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written first and restricted afterwards, since a mode such as 0444 could
        // stop the test itself from filling it.
        TempDir::write_file(c.name, "x");
        chmod_or_fail(c.name, c.mode);
        std::uint16_t attributes = 0;
        ASSERT_TRUE(os.get_attributes(c.name, attributes));
        EXPECT_EQ(attributes, c.attributes);
    }
}

// The host does not keep this rule by itself. On Linux, deleting a file depends on the permissions
// of its folder and not of the file, and root may write to a file of mode 0444. The platform has
// to look at the owner's write bit before it deletes, opens for writing or empties.
TEST_F(HostTest, AReadOnlyFileIsReadOnlyForEveryUser) {
    TempDir::write_file("ro.txt", "keep");
    chmod_or_fail("ro.txt", 0444);
    FileHandle h = -1;
    EXPECT_FALSE(os.delete_file("RO.TXT"));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_FALSE(os.open_file("RO.TXT", FileAccess::read_write, h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_FALSE(os.create_file("RO.TXT", h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    // Also shows that the refused create did not empty the file before it failed.
    EXPECT_EQ(TempDir::read_file("ro.txt"), "keep");
    EXPECT_EQ(read_all("RO.TXT"), "keep");  // reading is fine
    ASSERT_TRUE(os.rename_file("RO.TXT", "RO.BAK"));  // so is renaming, as on DOS
    EXPECT_EQ(TempDir::read_file("RO.BAK"), "keep");
}

TEST_F(HostTest, ADirectoryIsNoFile) {
    std::filesystem::create_directory("sub");
    FileHandle h = -1;
    EXPECT_FALSE(os.open_file("SUB", FileAccess::read, h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_FALSE(os.open_file("SUB", FileAccess::read_write, h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    // A create on a taken name normally empties what is there, so a directory needs its own
    // refusal. The last check makes sure that delete_file did not remove it either, although it is
    // empty.
    EXPECT_FALSE(os.create_file("SUB", h));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_FALSE(os.delete_file("SUB"));
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_TRUE(std::filesystem::is_directory("sub"));
}

// A plain open of a FIFO waits until the other end is opened, and nobody does that here, so a
// platform that opened it in the usual way would stop the test run for good.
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
    // The dangling link matters most for create_file: a host open that may create a file follows
    // such a link and makes the file it names, in whatever folder that is.
    for (const Case& c : {Case{"a link to a file", "other.txt", true},
                          Case{"a link to a file in another folder", "sub/other.txt", true},
                          Case{"a dangling link", "nowhere.txt", false}}) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that the link and the target of the case before are not
        // in the way.
        TempDir scratch;
        std::filesystem::create_directory("sub");
        if (c.target_exists) TempDir::write_file(c.target, "keep");
        // A relative target counts from the folder of the link, so "sub/other.txt" names the file
        // just written.
        std::filesystem::create_symlink(c.target, "link.inf");
        FileHandle h = -1;
        if (c.target_exists) {
            EXPECT_EQ(read_all("LINK.INF"), "keep");
        }
        EXPECT_FALSE(os.create_file("LINK.INF", h));
        EXPECT_EQ(os.return_code, dos::kAccessDenied);
        EXPECT_FALSE(os.open_file("LINK.INF", FileAccess::read_write, h));
        EXPECT_EQ(os.return_code, dos::kAccessDenied);
        // The link must also survive as a link: replacing it with an ordinary file would be a
        // change to the folder that the refused calls may not make.
        EXPECT_TRUE(std::filesystem::is_symlink("link.inf"));
        if (c.target_exists) {
            EXPECT_EQ(TempDir::read_file(c.target), "keep");
        } else {
            EXPECT_FALSE(TempDir::exists(c.target));
        }
    }
}

// --- Rename never replaces ---

TEST_F(HostTest, RenameNeverReplacesAnExistingFile) {
    struct Case {
        const char* from;
        const char* to;
        DosError error;
        const char* host_after;  // success: the host name that now holds "a"
    };
    // The target is looked up by the same matching as any path, so B.TXT is taken when asked for
    // as b.TXT, and a.txt is taken by the source itself, which rules out renaming just to change
    // the case. BAD*.TXT is no DOS name and so gives "file not found".
    const Case cases[] = {
        {"A.TXT", "B.TXT", dos::kAccessDenied, nullptr},
        {"a.txt", "b.TXT", dos::kAccessDenied, nullptr},  // taken under another case
        {"A.TXT", "a.txt", dos::kAccessDenied, nullptr},  // its own name
        {"A.TXT", "DATA", dos::kAccessDenied, nullptr},   // a directory
        {"NONE.TXT", "C.TXT", dos::kFileNotFound, nullptr},
        {"NOSUCH\\A.TXT", "C.TXT", dos::kPathNotFound, nullptr},
        {"A.TXT", "NOSUCH\\C.TXT", dos::kPathNotFound, nullptr},
        {"A.TXT", "BAD*.TXT", dos::kFileNotFound, nullptr},
        {"A.TXT", "New.Txt", 0, "New.Txt"},
        {"A.TXT", "DATA\\A.TXT", 0, "data/A.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        // A successful rename moves a.txt away, so each case starts from its own folder with the
        // same three entries.
        TempDir scratch;
        TempDir::write_file("a.txt", "a");
        TempDir::write_file("B.TXT", "b");
        std::filesystem::create_directory("data");
        bool renamed = os.rename_file(c.from, c.to);
        // Success has to leave 0 in return_code, as the rows with error 0 also go through this
        // check.
        EXPECT_EQ(os.return_code, c.error);
        EXPECT_EQ(renamed, c.error == 0);
        EXPECT_EQ(TempDir::read_file("B.TXT"), "b");
        if (c.error != 0) {
            EXPECT_EQ(TempDir::read_file("a.txt"), "a");
        } else {
            EXPECT_FALSE(TempDir::exists("a.txt"));
            EXPECT_EQ(TempDir::read_file(c.host_after), "a");
        }
    }
}

// --- Sharing ---

TEST_F(HostTest, OpensShareAsDosSharingDoes) {
    // Opens the same file in two ways in turn and checks that two readers are the one combination
    // that may be open together. Reading and writing, and creating, both claim the file for
    // themselves.
    enum class Open { read, read_write, create };
    auto open = [&](Open how, FileHandle& h) {
        switch (how) {
            case Open::read: return os.open_file("SHARED.TXT", FileAccess::read, h);
            case Open::read_write: return os.open_file("SHARED.TXT", FileAccess::read_write, h);
            case Open::create: return os.create_file("SHARED.TXT", h);
        }
        // Each enumerator returns above. This line is for the compiler, which must allow for an
        // Open that holds some other value.
        return false;
    };
    struct Case {
        const char* name;
        Open first;
        Open second;
        bool shared;
    };
    const Case cases[] = {
        {"read, read", Open::read, Open::read, true},
        {"read, read_write", Open::read, Open::read_write, false},
        {"read, create", Open::read, Open::create, false},
        {"read_write, read", Open::read_write, Open::read, false},
        {"read_write, read_write", Open::read_write, Open::read_write, false},
        {"read_write, create", Open::read_write, Open::create, false},
        {"create, read", Open::create, Open::read, false},
        {"create, create", Open::create, Open::create, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir::write_file("shared.txt", "contents");
        FileHandle first = -1;
        ASSERT_TRUE(open(c.first, first));
        std::size_t n = 0;
        // Opening by create has just emptied the file. The text is put back through the handle so
        // that the check for unchanged contents below can be the same for all cases.
        if (c.first == Open::create) {
            ASSERT_TRUE(os.write_file(first, std::string_view("contents"), n));
        }
        // No open gives out this value, so finding it again shows that a refused open leaves the
        // caller's handle as it was.
        FileHandle second = -7;
        bool opened = open(c.second, second);
        EXPECT_EQ(opened, c.shared);
        if (opened) {
            EXPECT_TRUE(os.close_file(second));
        } else {
            EXPECT_EQ(os.return_code, dos::kSharingViolation);
            EXPECT_EQ(second, -7);
            // A refused create empties nothing.
            EXPECT_EQ(TempDir::read_file("shared.txt"), "contents");
        }
        ASSERT_TRUE(os.close_file(first));
        // The refused open left nothing open: an exclusive open now works.
        FileHandle again = -1;
        // An open for writing needs the file to itself, so it would fail if the refused attempt or
        // the closed handles had kept a share of it.
        ASSERT_TRUE(os.open_file("SHARED.TXT", FileAccess::read_write, again));
        ASSERT_TRUE(os.close_file(again));
    }
}

TEST_F(HostTest, LocksEndWithThePlatform) {
    TempDir::write_file("held.txt", "x");
    {
        // A second platform in the same process has to conflict with the first, so the lock cannot
        // be one that the host grants per process. The handle is left open on purpose: the end of
        // the block destroys the platform, and that must release the file.
        HostPlatform other{1, no_args};
        FileHandle h = -1;
        ASSERT_TRUE(other.open_file("HELD.TXT", FileAccess::read_write, h));
        FileHandle mine = -1;
        EXPECT_FALSE(os.open_file("HELD.TXT", FileAccess::read, mine));
        EXPECT_EQ(os.return_code, dos::kSharingViolation);
    }
    FileHandle mine = -1;
    EXPECT_TRUE(os.open_file("HELD.TXT", FileAccess::read, mine));
}

// --- Reading, writing and 64-bit offsets ---

TEST_F(HostTest, ReadsFillTheBufferUntilTheEnd) {
    // Ten bytes read in three steps: 4 bytes into a part of the buffer, then the remaining 6
    // although there is room for 16, then none. A short read is a success, and the end of the file
    // shows as success with a count of 0.
    TempDir::write_file("ten.txt", "0123456789");
    FileHandle h = -1;
    ASSERT_TRUE(os.open_file("TEN.TXT", FileAccess::read, h));
    char buffer[16];
    std::size_t n = 0;
    ASSERT_TRUE(os.read_file(h, std::span<char>(buffer, 4), n));
    EXPECT_EQ(std::string(buffer, n), "0123");
    ASSERT_TRUE(os.read_file(h, buffer, n));
    EXPECT_EQ(std::string(buffer, n), "456789");
    ASSERT_TRUE(os.read_file(h, buffer, n));
    EXPECT_EQ(n, 0u);
    // Starts at 99 so that the refused write can be seen to set the count to 0.
    std::size_t stored = 99;
    EXPECT_FALSE(os.write_file(h, std::string_view("x"), stored));  // opened for reading
    EXPECT_EQ(os.return_code, dos::kInvalidHandle);
    EXPECT_EQ(stored, 0u);
    ASSERT_TRUE(os.close_file(h));
}

TEST_F(HostTest, OffsetsPastFourGibibytes) {
    // This is 5368709127, past the 4294967296 that 32 bits can count. The value is widened before
    // the shift, because 5 << 30 does not fit an int of 32 bits.
    constexpr std::int64_t kFar = (std::int64_t{5} << 30) + 7;
    FileHandle h = -1;
    ASSERT_TRUE(os.create_file("BIG.DAT", h));
    std::int64_t pos = 0;
    ASSERT_TRUE(os.seek_file(h, kFar, SeekFrom::start, pos));
    EXPECT_EQ(pos, kFar);
    std::size_t n = 0;
    ASSERT_TRUE(os.write_file(h, std::string_view("tail"), n));
    ASSERT_EQ(n, 4u);
    ASSERT_TRUE(os.seek_file(h, 0, SeekFrom::end, pos));
    EXPECT_EQ(pos, kFar + 4);
    // The position was kFar + 4, the end of the file, and going back 6 gives kFar - 2. The read
    // then starts with two bytes of the gap that was skipped over, which the host reads as zeros,
    // followed by the 4 bytes written.
    ASSERT_TRUE(os.seek_file(h, -6, SeekFrom::current, pos));
    EXPECT_EQ(pos, kFar - 2);
    char buffer[8];
    ASSERT_TRUE(os.read_file(h, buffer, n));
    // The length is given explicitly, since a string built from the literal alone would end at its
    // first zero byte.
    EXPECT_EQ(std::string(buffer, n), std::string("\0\0tail", 6));
    // A position before the start of the file is an error and is not taken as 0.
    EXPECT_FALSE(os.seek_file(h, -1, SeekFrom::start, pos));
    EXPECT_EQ(os.return_code, dos::kSeekError);
    ASSERT_TRUE(os.close_file(h));
    EXPECT_EQ(std::filesystem::file_size("BIG.DAT"), static_cast<std::uintmax_t>(kFar + 4));
}

// Writes past a file-size limit of 100 bytes, which stands in for a full
// disk; exits with 0 when the writes came back as short writes.
[[noreturn]] void write_past_the_limit(Platform& os) {
    // By default this signal ends the process when a write goes past the limit. Ignored, it lets
    // the write fail with an errno that the platform can deal with.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 100;
    setrlimit(RLIMIT_FSIZE, &limit);
    FileHandle h = -1;
    // The statuses 10 to 13 tell which step went wrong when the test fails.
    if (!os.create_file("FULL.DAT", h)) std::_Exit(10);
    std::size_t n = 0;
    // Of 300 bytes the 100 that fit are stored, and the call still returns true: the caller learns
    // of the full disk from the count. The next write finds no room at all and returns true with a
    // count of 0.
    if (!os.write_file(h, std::string(300, 'x'), n) || n != 100) std::_Exit(11);
    if (!os.write_file(h, std::string_view("more"), n) || n != 0) std::_Exit(12);
    if (!os.close_file(h)) std::_Exit(13);
    std::_Exit(0);
}

TEST_F(HostTest, AFullDiskIsAShortWriteNotAFailure) {
    // In a child, so the limit cannot touch the test program's own output.
    EXPECT_EXIT(write_past_the_limit(os), ::testing::ExitedWithCode(0), "");
    // The child ran in the same folder, so the file it left behind can be examined here.
    EXPECT_EQ(TempDir::read_file("FULL.DAT"), std::string(100, 'x'));
}

// The new text is shorter than the old one, so a create that did not empty the file would leave
// "new contents". The last check shows that the existing lower-case file was reused.
TEST_F(HostTest, CreateEmptiesAnExistingFile) {
    TempDir::write_file("old.txt", "old contents");
    FileHandle h = -1;
    ASSERT_TRUE(os.create_file("OLD.TXT", h));
    std::size_t n = 0;
    ASSERT_TRUE(os.write_file(h, std::string_view("new"), n));
    ASSERT_TRUE(os.close_file(h));
    EXPECT_EQ(TempDir::read_file("old.txt"), "new");
    EXPECT_FALSE(TempDir::exists("OLD.TXT"));
}

// --- Memory ---

TEST_F(HostTest, AllocateAndRelease) {
    // A request for 0 bytes still gives a pointer that differs from nullptr, so callers can take
    // nullptr as failure, and it is released like any other.
    void* none = os.allocate(0);
    EXPECT_NE(none, nullptr);
    EXPECT_EQ(os.return_code, 0);
    os.release(none);
    auto* p = static_cast<char*>(os.allocate(4096));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', 4096);
    os.release(p);
    EXPECT_EQ(os.allocate(SIZE_MAX / 2), nullptr);
    EXPECT_EQ(os.return_code, dos::kNotEnoughMemory);
}

// --- Environment ---

TEST_F(HostTest, EnvironmentIsExactAndInCp865) {
    ::setenv("VELD_TEST_VAR", "value", 1);
    ::setenv("VELD_TEST_NORDIC", "\xc3\xa6\xc3\xb8\xc3\xa5\xe2\x82\xac", 1);  // æøå€
    ::setenv("VELD_TEST_EMPTY", "", 1);
    ::unsetenv("veld_test_var");
    ::unsetenv("VELD_TEST_UNSET");
    struct Case {
        const char* name;
        std::string value;
    };
    // A variable that is unset and one that is set to nothing give the same answer. The name with
    // "=value" in it must not match, as it would if names were compared with the raw "NAME=value"
    // text. The Nordic value is 9 bytes of UTF-8 and 4 of CP865, with "?" for the euro sign.
    const Case cases[] = {
        {"VELD_TEST_VAR", "value"},
        {"veld_test_var", ""},  // case counts
        {"VELD_TEST_NORDIC", "\x91\x9b\x86?"},
        {"VELD_TEST_EMPTY", ""},
        {"VELD_TEST_UNSET", ""},
        {"", ""},
        {"VELD_TEST_VAR=value", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char value[32];
        std::memset(value, '#', sizeof value);
        os.return_code = 77;
        std::size_t n = os.environment(c.name, value);
        // The count returned is the full length of the value, which may be more than the buffer
        // holds, so it is capped before it is used as a length.
        EXPECT_EQ(std::string(value, std::min(n, sizeof value)), c.value);
        EXPECT_EQ(os.return_code, 77);  // cannot fail, so it leaves the return code
    }
    // As much as fits is copied; the whole length comes back.
    char small[3];
    // The value has 5 characters and the buffer 3. All 3 are used for characters and none for a
    // terminator, so the caller has to go by the lengths.
    EXPECT_EQ(os.environment("VELD_TEST_VAR", small), 5u);
    EXPECT_EQ(std::string(small, 3), "val");
}

// --- Date and time ---

TEST_F(HostTest, DateAndTimeFromTheClock) {
    struct Case {
        LocalTime time;
        const char* date;
        const char* clock;
    };
    // The fields are year, month, day, hour, minute, second and hundredths. The year is cut to two
    // digits, so 2000 gives "00" and 2107 gives "07", and single digits are padded: 9:05:03 and 7
    // hundredths is "09050307".
    const Case cases[] = {
        {{1999, 12, 31, 23, 59, 59, 99}, "991231", "23595999"},
        {{2000, 1, 1, 0, 0, 30, 0}, "000101", "00003000"},
        {{1985, 7, 4, 9, 5, 3, 7}, "850704", "09050307"},
        {{2107, 2, 28, 12, 0, 0, 50}, "070228", "12000050"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        // Replaces the source of the time, so that the result is exact. The lambda holds its own
        // copy of the time.
        os.set_clock([t = c.time] { return t; });
        std::array<char, 6> date{};
        std::array<char, 8> clock{};
        os.system_date(date);
        os.system_time(clock);
        // The arrays are filled without a terminator, so the length has to be stated.
        EXPECT_EQ(std::string(date.data(), 6), c.date);
        EXPECT_EQ(std::string(clock.data(), 8), c.clock);
    }
}

TEST_F(HostTest, TheLocalClockByDefault) {
    std::time_t now = std::time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    char expected[8];
    std::strftime(expected, sizeof expected, "%y%m%d", &t);
    std::array<char, 6> date{};
    os.system_date(date);
    EXPECT_EQ(std::string(date.data(), 6), expected);
    std::array<char, 8> clock{};
    os.system_time(clock);
    // The time moves on between two readings, so there is no exact value to compare with, and only
    // the form is checked.
    for (char c : clock) EXPECT_TRUE(c >= '0' && c <= '9');
}

// --- Command tail ---

struct TailCase {
    const char* name;
    std::vector<std::string> args;  // UTF-8
    std::string tail;               // CP865
};

// Each argument adds one blank and its text, so an empty argument still adds a blank. The limit of
// 126 counts the leading blank, which leaves 125 characters for a single argument. A valid
// character without a CP865 form becomes one "?", while in invalid UTF-8 each bad byte becomes
// one: the cut sequence E2 82 gives two.
const TailCase kTailCases[] = {
    {"no arguments", {}, ""},
    {"one", {"NAME"}, " NAME"},
    {"several, blanks inside kept", {"a", "b c", "d"}, " a b c d"},
    {"an empty argument", {""}, " "},
    {"national letters", {"\xc3\xa6" "ble", "\xc3\x98L"}, " \x91" "ble \x9dL"},
    {"no CP865 form", {"\xe2\x82\xac" "5"}, " ?5"},
    {"invalid UTF-8 bytes", {"a\xff" "b\xc3"}, " a?b?"},
    {"a cut sequence", {"\xe2\x82"}, " ??"},
    {"overlong form", {"\xc0\xaf"}, " ??"},
    {"126 characters", {std::string(125, 'x')}, " " + std::string(125, 'x')},
    {"longer is cut to 126", {std::string(200, 'y')}, " " + std::string(125, 'y')},
};

// Checks the layout as well as the text: the length must fit in the low byte, and a carriage
// return must stand right behind the last character without being counted.
std::string tail_of(const CommandTail& tail) {
    EXPECT_EQ(tail.length_high, 0);
    EXPECT_EQ(tail.chars[tail.length_low], '\r');
    return std::string(tail.text());
}

TEST(CommandTail, ArgumentsJoinedBehindABlankInCp865) {
    for (const TailCase& c : kTailCases) {
        SCOPED_TRACE(c.name);
        std::vector<char*> argv{const_cast<char*>("veld")};
        // These are pointers into the strings of the table, which outlive the platform made here,
        // so it does not matter whether it copies them.
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The closing null pointer is in the vector but does not count as an argument, hence
        // size() - 1.
        HostPlatform os{static_cast<int>(argv.size() - 1), argv.data()};
        CommandTail tail;
        // Set to something else first, so that the 0 checked below must come from command_tail.
        // The environment service, in contrast, leaves the return code alone.
        os.return_code = 9;
        os.command_tail(tail);
        EXPECT_EQ(os.return_code, 0);
        EXPECT_EQ(tail_of(tail), c.tail);
    }
    // Two-byte characters count as one: 100 of them fit whole.
    std::string nordic;
    // 130 letters are 260 bytes of UTF-8 but 130 of CP865, so the text is cut to 125 letters
    // behind the blank. If the limit were applied to the UTF-8 bytes, only about 62 letters would
    // be left.
    for (int i = 0; i < 130; ++i) nordic += "\xc3\xa5";
    char* argv[] = {const_cast<char*>("veld"), nordic.data(), nullptr};
    HostPlatform os{2, argv};
    CommandTail tail;
    os.command_tail(tail);
    EXPECT_EQ(tail_of(tail), std::string(" ").append(125, '\x86'));
}

std::string hex(std::string_view bytes) {
    std::string out;
    const char* digits = "0123456789ABCDEF";
    // Bytes are taken as unsigned so that the shift gives 0 to 15 for bytes from 80h up as well.
    // With a signed char it could be negative and point outside the digits.
    for (unsigned char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

TEST(CommandTail, AProgramSeesItsOwnArguments) {
    for (const TailCase& c : kTailCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{PLATFORM_PROBE, "tail"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test::ProcessResult r = test::run_process(argv);
        EXPECT_EQ(r.exit_status, 0);
        // The bytes of a whole tail: a zero high byte, the length, the text and the carriage
        // return. For " NAME" the probe should print 00 05 20 4E 41 4D 45 0D. The zero byte is
        // made by count, as a string built from "\0" would be empty.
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
    // The two streams differ: text for "out" gets a CR LF added and keeps its trailing blanks,
    // while text for "err" arrives just as given. The status column is spread over several values
    // to show that it is passed on unchanged.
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
        // The text travels to the probe as hex digits, so that CP865 bytes can go through a
        // command line unharmed. The unsigned type keeps a byte such as 91h at two digits, where a
        // negative char would print as FFFFFF91 and be cut short.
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

// Leaves a mark on standard error when the platform runs the hook. It does not own the platform,
// and os must be set before the run can end.
struct StderrHook final : EndOfRun {
    Platform* os = nullptr;
    void at_end_of_run() override { os->write_stderr("end of run\n"); }
};

// The platform and the hook are locals, which is enough because end_process leaves the process
// from inside this function while both still exist.
[[noreturn]] void end_with_hook(std::uint8_t status) {
    HostPlatform os{1, no_args};
    StderrHook hook;
    hook.os = &os;
    os.set_end_of_run(&hook);
    os.end_process(status);
}

TEST(EndProcess, RunsTheHookThenExitsWithTheStatus) {
    // The pattern is anchored at both ends, so the hook must have run once and nothing else may
    // have been written.
    EXPECT_EXIT(end_with_hook(42), ::testing::ExitedWithCode(42), "^end of run\n$");
}

// --- The call linkage ends the run through the host platform ---

ActiveFlag errlog_flag;
// These two carry the block and the platform to errlog, whose signature is fixed by the callback
// and has no room for them. They must be set before errlog is first entered.
char* program_block = nullptr;
Platform* linkage_platform = nullptr;

int enter_errlog(void*);

// A module that calls the program and is entered again from inside it.
int errlog(void*) {
    // The first entry marks the module active for as long as the guard lives. The second entry
    // comes while the program called below is still running, finds the flag set, and ends the run
    // at this line, so the call is not made a second time.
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
    // The first byte selects what the program does, and "B" makes it call back. The function
    // pointer goes to offset 8 and its context to offset 16, which has to agree with what the
    // program reads. The copies use memcpy because a char array need not be aligned for pointers.
    char block[80] = {'B'};
    int (*callback)(void*) = enter_errlog;
    void* context = nullptr;
    std::memcpy(block + 8, &callback, sizeof callback);
    std::memcpy(block + 16, &context, sizeof context);
    program_block = block;
    linkage_platform = &os;
    errlog(nullptr);
    // Reached only if the second entry was allowed. Status 0 then fails the test, which waits for
    // 99.
    std::_Exit(0);
}

TEST_F(HostTest, AModuleEnteredWhileActiveEndsTheRunWithStatus99) {
    test::ProgramFolder programs;
    programs.put(TSTPROG_SO, "tstprog.so");
    // Order counts here as well: the fatal message comes first and the hook's line after it, which
    // shows that a run ended by the guard still goes through the hook.
    EXPECT_EXIT(reenter_through_the_program(os), ::testing::ExitedWithCode(99),
                "^veld: fatal error: module ERRLOG entered while still active\nend of run\n$");
}

// --- Dynamic call ---

void put_program(const std::string& from, const std::string& to, mode_t mode = 0755) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    // copy_file takes over the permissions of its source, and a program that group or others may
    // write is refused, so the mode is set explicitly.
    chmod_or_fail(to, mode);
}

// Fills in the callback part of a "B" block, pointer at offset 8 and context at 16, and leaves the
// command byte at the start alone. The context must stay valid until the program returns.
void set_callback(char* block, int (*callback)(void*), void* context) {
    std::memcpy(block + 8, &callback, sizeof callback);
    std::memcpy(block + 16, &context, sizeof context);
}

struct DynamicCall : HostTest {
    test::ProgramFolder programs;  // the whole of PATH
    // Runs after a failed ASSERT too, so a replaced readlink cannot reach the tests that follow.
    void TearDown() override { host::restore_syscalls(); }
    // What the program wrote into a "V" block: "RAN" (tstprog), "BAD" (foreign), or nothing.
    static std::string ran(const char* block) { return std::string(block + 1, 3).c_str(); }
};

TEST_F(DynamicCall, LoadedOnceFromAFolderOnPathAndKept) {
    // The mixed case is deliberate: the host file is found by a request in capitals just as a data
    // file is.
    programs.put(TSTPROG_SO, "TstProg.So");
    char block[80] = {'V'};
    os.return_code = 77;
    ASSERT_TRUE(os.call_program("TSTPROG", block));
    // The program's result arrives in return_code, and here it is the number of calls so far. It
    // goes on to 2 and 3 below, which shows that the same loaded copy is used, since a fresh one
    // would begin at 1 again.
    EXPECT_EQ(os.return_code, 1);
    EXPECT_EQ(ran(block), "RAN");
    // The same program whatever the case of the name, and still loaded after
    // its file is gone.
    std::filesystem::remove(programs.path() + "/TstProg.So");
    ASSERT_TRUE(os.call_program("tstprog", block));
    EXPECT_EQ(os.return_code, 2);
    // A trailing blank does not make it another program, so names padded with blanks can be passed
    // as they are.
    ASSERT_TRUE(os.call_program("TSTPROG ", block));
    EXPECT_EQ(os.return_code, 3);
}

TEST_F(DynamicCall, FoundAlongPathPastWhatIsNoProgram) {
    std::filesystem::create_directories("bin/empty");
    std::filesystem::create_directories("dirs/tstprog.so");  // a directory is no program
    std::filesystem::create_directory("fifo");
    ASSERT_EQ(::mkfifo("fifo/tstprog.so", 0755), 0);  // nor is a FIFO, and it does not hang
    programs.put(TSTPROG_SO, "tstprog.so");
    // The good folder comes last. Two empty entries, an empty folder, a folder that does not
    // exist, a directory and a FIFO of the right name come before it, and each must be passed over
    // without ending the search.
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
    put_program(TSTPROG_SO, "tstprog.so");
    put_program(TSTPROG_SO, "bin/tstprog.so");
    // Both copies could be loaded, so the outcome depends on the search alone. Besides the empty
    // entries and ".", the entries "bin" and "./bin" are skipped too, since a relative entry is
    // taken from the current directory.
    for (const char* path : {"", ":", ".", "./", "bin", "./bin", ".:bin", "::/nonexistent"}) {
        SCOPED_TRACE(std::string("PATH=") + path);
        ::setenv("PATH", path, 1);
        // A platform keeps the programs it has loaded, so each PATH is tried with a new one.
        HostPlatform fresh{1, no_args};
        char block[80] = {'V'};
        EXPECT_FALSE(fresh.call_program("TSTPROG", block));
        EXPECT_EQ(fresh.return_code, dos::kFileNotFound);
        EXPECT_EQ(ran(block), "");
    }
}

// The executable's own path, as the host tells it: <test folder>/bin/veld.
std::string fake_executable;
// Takes the place of readlink and answers only the question for the executable's path. Like the
// real call it fills at most n bytes, adds no terminator and returns the number of bytes stored.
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
    put_program(TSTPROG_SO, dir.path() + "/bin/" VELD_MODULE_RELDIR "/tstprog.so");
    // The two programs write different words into the block, which shows which folder was used:
    // "RAN" for the installed one and "BAD" for the one along PATH.
    programs.put(FOREIGN_SO, "tstprog.so");  // another program of the same name along PATH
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
        // The plus sign turns the lambda into a plain function pointer. Both branches replace the
        // call before the platform is made, so the outcome does not depend on when it asks for the
        // path.
        if (c.readlink_fails) ASSERT_TRUE(host::replace_syscall("readlink", +[](const char*, char*, std::size_t) -> ssize_t {
            errno = ENOENT;
            return -1;
        }));
        else ASSERT_TRUE(host::replace_syscall("readlink", &fake_readlink));
        HostPlatform fresh{1, no_args};
        char block[80] = {'V'};
        EXPECT_TRUE(fresh.call_program("TSTPROG", block));
        EXPECT_EQ(ran(block), c.ran);
        host::restore_syscalls();
    }
    ::unsetenv("VELD_NO_INSTALLED_MODULE");
}

TEST_F(DynamicCall, FailuresLeaveTheirNumber) {
    struct Case {
        const char* name;
        const char* program;  // the name called
        const char* file;     // placed in the folder on PATH, or nullptr
        // Chooses how the file is made: nullptr gives a text, "" an empty file, "link" a symbolic
        // link to good.so, and anything else is the path of a program to copy.
        const char* from;     // copied from, or nullptr for a file of garbage
        mode_t mode;
        DosError error;
    };
    // "File not found" is the answer when the search yields nothing, including names that are no
    // plain program name. "Bad format" means that a file of that name was there but was not
    // accepted. Modes 0775 and 0757 differ from the good 0755 by a single write bit each.
    const Case cases[] = {
        {"missing", "NOPROG", nullptr, nullptr, 0, dos::kFileNotFound},
        {"empty name", "", nullptr, nullptr, 0, dos::kFileNotFound},
        {"blank name", "        ", nullptr, nullptr, 0, dos::kFileNotFound},
        {"not a shared object", "X", "x.so", nullptr, 0755, dos::kBadFormat},
        {"empty file", "EMPTY", "empty.so", "", 0755, dos::kBadFormat},
        {"group may write", "TSTPROG", "tstprog.so", TSTPROG_SO, 0775, dos::kBadFormat},
        {"others may write", "TSTPROG", "tstprog.so", TSTPROG_SO, 0757, dos::kBadFormat},
        {"no entry point of that name", "NOENTRY", "noentry.so", NOENTRY_SO, 0755, dos::kBadFormat},
        {"a symbolic link, even to a good program", "LINKED", "linked.so", "link", 0, dos::kBadFormat},
        {"a path is no name", "SUB\\TSTPROG", nullptr, nullptr, 0, dos::kFileNotFound},
        {"nor is a parent path", "..\\TSTPROG", nullptr, nullptr, 0, dos::kFileNotFound},
        {"a host path is no name", "./TSTPROG", nullptr, nullptr, 0, dos::kFileNotFound},
        {"an extension is no name", "TSTPROG.SO", nullptr, nullptr, 0, dos::kFileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir scratch;
        test::ProgramFolder folder;
        std::filesystem::create_directory(folder.path() + "/sub");
        // Gives the path-like names something real to hit: if SUB\TSTPROG were taken as a path
        // below the PATH folder, this program would run and the row would fail.
        folder.put(TSTPROG_SO, "sub/tstprog.so");  // a real program, one directory down
        folder.put(TSTPROG_SO, "good.so");
        if (c.file != nullptr) {
            std::string file = folder.path() + "/" + c.file;
            if (c.from == nullptr) {
                TempDir::write_file(file, "this is not a shared object");
                chmod_or_fail(file, c.mode);
            } else if (*c.from == '\0') {
                TempDir::write_file(file, "");
                chmod_or_fail(file, c.mode);
            } else if (std::string_view(c.from) == "link") {
                // The target counts from the folder of the link, so it names the good program
                // beside it. The refusal is therefore due to the link and not to what it leads to.
                std::filesystem::create_symlink("good.so", file);
            } else {
                folder.put(c.from, c.file, c.mode);
            }
        }
        HostPlatform fresh{1, no_args};
        char block[80] = {'V'};
        fresh.return_code = 0;
        EXPECT_FALSE(fresh.call_program(c.program, block));
        EXPECT_EQ(fresh.return_code, c.error);
        // The block is zero after its first byte, and the programs write their word from block + 1
        // on, so a zero here means that no program touched it.
        EXPECT_EQ(block[1], '\0');  // the program did not run
    }
}

TEST_F(DynamicCall, AProgramOwnedBySomeoneElseIsNotLoaded) {
    programs.put(TSTPROG_SO, "tstprog.so");
    // Another user's program, even one only its owner may write.
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;  // neither this user nor root
    // Giving a file away normally needs root's rights. Without them the case cannot be set up, and
    // the test is skipped and not failed.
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
    programs.put(TSTPROG_SO, "good.so");
    // The added group write permission makes this file one that must be refused, so its word in a
    // block can only mean that the file checked and the file loaded were not the same.
    programs.put(FOREIGN_SO, "foreign.so", 0775);
    struct Swap {
        const char* name;
        bool symbolic;  // a symbolic link swapped, or the directory entry itself (a hard link)
        bool loads;     // whether the good program can be loaded at all
    };
    // With symbolic links no load may succeed, whichever file the link names. With hard links the
    // name is an ordinary file, so the good program does load whenever it is the one caught.
    for (const Swap& swap : {Swap{"symbolic link", true, false}, Swap{"hard link", false, true}}) {
        SCOPED_TRACE(swap.name);
        std::string folder = programs.path();
        std::string name = folder + "/tstprog.so";
        std::string next = folder + "/next.so";
        auto place = [&](const char* target) {
            // Creating a link fails if its name is taken, so a leftover is cleared first. If there
            // is none, remove simply does nothing.
            std::filesystem::remove(next);
            if (swap.symbolic) std::filesystem::create_symlink(target, next);
            else std::filesystem::create_hard_link(folder + "/" + target, next);
            std::filesystem::rename(next, name);  // atomic: the name always exists
        };
        // The name must exist before the thread and the calls begin. The thread then starts with
        // the foreign file, so that its first swap is already a change.
        place("good.so");
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            for (bool good = false; !stop; good = !good) place(good ? "good.so" : "foreign.so");
        });
        int loaded = 0;
        int foreign = 0;
        // The swaps run against the load without any coordination, so one try proves little. Many
        // tries, each with a new platform that has to search and load again, give them the chance
        // to meet at different moments.
        for (int i = 0; i < 500; ++i) {
            HostPlatform fresh{1, no_args};
            char block[80] = {'V'};
            if (fresh.call_program("TSTPROG", block)) ++loaded;
            // Counted apart from the result of the call, so a foreign program that ran is noticed
            // even if the call was then reported as failed.
            if (ran(block) == "BAD") ++foreign;
        }
        stop = true;
        // The thread uses place and the strings of this pass, so it has to end before they do. A
        // thread destroyed without being joined would also end the whole test program.
        swapper.join();
        EXPECT_EQ(foreign, 0);
        if (swap.loads) {
            // Without this check the test would pass even if every load failed, and would then say
            // nothing about the swap.
            EXPECT_GT(loaded, 0);
        } else {
            EXPECT_EQ(loaded, 0);
        }
    }
}

// Carries the platform into the callback and the outcome of the inner call back out.
struct Reentry {
    Platform* os;
    bool called;
};

// Runs inside TSTPROG and calls it again through the same platform. It returns the error number of
// the inner call, because return_code itself is set anew when the outer call ends.
int call_again(void* context) {
    auto* r = static_cast<Reentry*>(context);
    char inner[80] = {'V'};
    r->called = r->os->call_program("TSTPROG", inner);
    return r->os->return_code;
}

TEST_F(DynamicCall, AProgramStillActiveCannotBeCalled) {
    programs.put(TSTPROG_SO, "tstprog.so");
    char block[80] = {'B'};
    // called starts as true, so finding it false proves two things: that the callback was reached,
    // and that the inner call was refused.
    Reentry reentry{&os, true};
    set_callback(block, call_again, &reentry);
    ASSERT_TRUE(os.call_program("TSTPROG", block));
    EXPECT_FALSE(reentry.called);
    // The program adds 1000 to what its callback returns, so "access denied", 5, arrives as 1005.
    // This shows that the inner refusal went through the program and that the outer call still
    // ended normally.
    EXPECT_EQ(os.return_code, 1000 + dos::kAccessDenied);
    // Once it has returned it can be called again.
    char again[80] = {'V'};
    EXPECT_TRUE(os.call_program("TSTPROG", again));
}

}  // namespace
}  // namespace veld
