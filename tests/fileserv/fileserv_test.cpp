// FILESERV: name resolution, the directory search, backup and erase.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fileserv/fileserv.h"
#include "tests/support/test_platform.h"

namespace veld {
namespace {

using test::Service;
using Strings = std::vector<std::string>;

// Fixture that sends FileServRequest records to a FileServ over a TestPlatform, which logs every
// service call and can script the answers. A test builds a request, calls fileserv, then checks
// three things: the request's fields, os.return_code, and the logged calls with their order. The
// derived fixtures ListOrder, Composition and BackupTest reuse this setup with tables of cases or
// real files.
class FileServTest : public ::testing::Test {
protected:
    // A request for `function` on name.ext; the list variable is SRCHPATH when
    // `list` is given.
    FileServRequest request(char function, std::string_view name, std::string_view ext,
                            std::string_view suffix = "[B]") {
        FileServRequest r;
        r.function = function;
        r.file_name.assign(name);
        r.extension.assign(ext);
        r.suffix.assign(suffix);
        r.input_suffix.assign("[T]");
        r.output_suffix.assign("[N]");
        // The old path and the attributes 1234h are markers: a test that finds them afterwards
        // knows that the call left those fields alone.
        r.resolved_path.assign("OLD CONTENTS");
        r.attributes.set(0x1234);
        return r;
    }
    // Both halves are needed: the request carries the variable's name, not the list, so FILESERV
    // has to look the value up through the platform. A request that skips this has no list.
    void use_list(FileServRequest& r, const std::string& list) {
        os.set_env("SRCHPATH", list);
        r.path_variable.assign("SRCHPATH");
    }
    // The paths whose attributes were asked for, in call order and with repeats kept, so a test
    // can pin the search order and also where the search stopped.
    Strings queries() const { return os.calls(Service::get_attributes); }
    // Fills a path out to the 80 characters of the resolved path field. The path must not be
    // longer than 80, as the unsigned subtraction would wrap to a huge count.
    static std::string padded(const std::string& path) { return path + std::string(80 - path.size(), ' '); }

    // Members are built in this order and destroyed in reverse. The platform has to come before
    // the three objects that are handed a reference to it, and fileserv last because it takes all
    // of them.
    test::TempDir dir;
    test::TestPlatform os;
    ErrorLog errlog{os};
    ErrMsg errmsg{os};
    FileServ fileserv{os, errmsg, errlog};
};

TEST_F(FileServTest, WorkedExampleInCurrentDirectory) {
    test::TempDir::write_file("PAYROLL.SAV", "x");
    FileServRequest r = request('I', "PAYROLL", "SAV");
    // A leftover code from an earlier call; the check for 0 below shows that a successful search
    // resets it.
    os.return_code = 9;
    fileserv.call(r);
    EXPECT_EQ(r.result, ' ');
    EXPECT_EQ(r.resolved_path, "PAYROLL.SAV[B]");
    EXPECT_EQ(r.attributes.get(), dos::kAttrArchive);
    EXPECT_EQ(os.return_code, 0);
    // A hit in the current directory ends the search, so there is one query, and it is made
    // without the suffix [B] that the resolved path carries.
    EXPECT_EQ(queries(), Strings{"PAYROLL.SAV"});
}

TEST_F(FileServTest, WorkedExampleSearchOrder) {
    FileServRequest r = request('I', "PAYROLL", "SAV");
    use_list(r, "C:\\DATA;D:\\OLD");
    os.script_missing("PAYROLL.SAV");
    // The two misses differ on purpose: neither a missing file nor a missing directory ends the
    // search, and the later hit leaves return code 0 rather than either error.
    os.script_missing("C:\\DATA\\PAYROLL.SAV", dos::kPathNotFound);
    os.script_attributes("D:\\OLD\\PAYROLL.SAV", 0x21);
    fileserv.call(r);
    EXPECT_EQ(r.result, ' ');
    EXPECT_EQ(r.resolved_path, "D:\\OLD\\PAYROLL.SAV[B]");
    EXPECT_EQ(r.attributes.get(), 0x21);
    EXPECT_EQ(os.return_code, 0);
    EXPECT_EQ(queries(), (Strings{"PAYROLL.SAV", "C:\\DATA\\PAYROLL.SAV", "D:\\OLD\\PAYROLL.SAV"}));
}

// The order of the queries for a file that is nowhere.
struct ListCase {
    // Also becomes the last part of the test's name, so it must be unique within the table and
    // hold letters, digits or underscores, as GoogleTest requires.
    const char* name;
    std::string list;
    Strings queries;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ListCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListOrder : public FileServTest, public ::testing::WithParamInterface<ListCase> {};

// The file is nowhere, so the search runs through the whole list and the log shows each entry as
// FILESERV understood it. The resolved path then falls back to the bare name, whatever directories
// were tried.
TEST_P(ListOrder, QueriesInOrder) {
    FileServRequest r = request('I', "X", "DAT");
    use_list(r, GetParam().list);
    fileserv.call(r);
    EXPECT_EQ(r.result, 'N');
    EXPECT_EQ(queries(), GetParam().queries);
    EXPECT_EQ(r.resolved_path, "X.DAT[B]");
}

// With "C:\" in front, the 26 letters make exactly 29 characters, the length at which a list entry
// is cut.
const std::string kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The current directory is tried before the list unless the list has an empty entry at its start
// or between two semicolons, which then gives it its place: "C:\A;;C:\B" asks for C:\A, the
// current directory, C:\B. An empty list, a trailing semicolon or an entry of blanks does not
// count for this, so X.DAT is asked for first and again at that entry's turn. In the second
// 29-character case, 3 + 25 + 1 characters end in the backslash itself, so no other is added.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListOrder,
    ::testing::Values(
        ListCase{"Empty", "", {"X.DAT", "X.DAT"}},
        ListCase{"LeadingEmptyEntry", ";C:\\A", {"X.DAT", "C:\\A\\X.DAT"}},
        ListCase{"EmptyEntryInside", "C:\\A;;C:\\B", {"C:\\A\\X.DAT", "X.DAT", "C:\\B\\X.DAT"}},
        ListCase{"TrailingSemicolonIsNoEmptyEntry", "C:\\A;", {"X.DAT", "C:\\A\\X.DAT", "X.DAT"}},
        ListCase{"DriveIsItsRoot", "C:", {"X.DAT", "C:\\X.DAT"}},
        ListCase{"TrailingBackslashKept", "C:\\X\\", {"X.DAT", "C:\\X\\X.DAT"}},
        ListCase{"BlanksSqueezedOut", "C:\\MY DIR", {"X.DAT", "C:\\MYDIR\\X.DAT"}},
        ListCase{"BlankEntryIsCurrentDirectory", "C:\\A;  ;C:\\B",
                 {"X.DAT", "C:\\A\\X.DAT", "X.DAT", "C:\\B\\X.DAT"}},
        ListCase{"EntryCutAt29", "C:\\" + kLetters + "123456", {"X.DAT", "C:\\" + kLetters + "\\X.DAT"}},
        ListCase{"EntryCutAt29EndingInBackslash", "C:\\" + kLetters.substr(0, 25) + "\\123456",
                 {"X.DAT", "C:\\" + kLetters.substr(0, 25) + "\\X.DAT"}},
        ListCase{"CutAtTab", "C:\\A;D:\\B\tE:\\C", {"X.DAT", "C:\\A\\X.DAT", "D:\\B\\X.DAT"}},
        ListCase{"CutAtOtherControl", "C:\\A\x01;E:\\C", {"X.DAT", "C:\\A\\X.DAT"}},
        // Position 251 is the ";", 252-256 hold D:\LO; the rest is dropped.
        ListCase{"CutAt256", "C:\\A" + std::string(246, ' ') + ";D:\\LONG;E:\\F",
                 {"X.DAT", "C:\\A\\X.DAT", "D:\\LO\\X.DAT"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A blank variable name and an unset variable both act as an empty list: two queries of the
// current directory for each request, four in all. The blank name is not looked up at all, which
// is why the environment log holds a single entry.
TEST_F(FileServTest, NoListOrUnsetVariableQueriesCurrentDirectoryOnly) {
    FileServRequest blank = request('I', "X", "DAT");
    fileserv.call(blank);
    os.unset_env("NOSUCHVR");
    FileServRequest unset = request('I', "X", "DAT");
    unset.path_variable.assign("NOSUCHVR");
    fileserv.call(unset);
    EXPECT_EQ(blank.result, 'N');
    EXPECT_EQ(unset.result, 'N');
    EXPECT_EQ(queries(), (Strings{"X.DAT", "X.DAT", "X.DAT", "X.DAT"}));
    EXPECT_EQ(os.calls(Service::environment), Strings{"NOSUCHVR"});
}

// SRCHPATH is set but the request names srchpath, so C:\A must not turn up among the queries. The
// logged name is compared whole, so blanks left over from the field would fail the test.
TEST_F(FileServTest, VariableNameIsCaseSensitiveWithoutTrailingBlanks) {
    os.set_env("SRCHPATH", "C:\\A");
    os.unset_env("srchpath");
    FileServRequest r = request('I', "X", "DAT");
    r.path_variable.assign("srchpath");
    fileserv.call(r);
    EXPECT_EQ(queries(), (Strings{"X.DAT", "X.DAT"}));
    EXPECT_EQ(os.calls(Service::environment), Strings{"srchpath"});
}

TEST_F(FileServTest, NotFoundKeepsAttributesAndLastQueryError) {
    FileServRequest r = request('M', "X", "DAT");
    use_list(r, "C:\\A");
    // The two queries fail with different codes, so the check on the return code can tell that the
    // last one is kept, not the first.
    os.script_missing("X.DAT");
    os.script_missing("C:\\A\\X.DAT", dos::kPathNotFound);
    fileserv.call(r);
    EXPECT_EQ(r.result, 'N');
    EXPECT_EQ(r.attributes.get(), 0x1234);
    EXPECT_EQ(os.return_code, dos::kPathNotFound);
    EXPECT_EQ(r.resolved_path, "X.DAT[B]");  // no directory when not found
}

// The search goes by whether the attribute query succeeds and does not ask what kind of entry it
// is; a caller that needs a regular file has to look at the attributes.
TEST_F(FileServTest, DirectoryCountsAsFound) {
    std::filesystem::create_directory("PAYROLL.SAV");
    FileServRequest r = request('I', "PAYROLL", "SAV");
    fileserv.call(r);
    EXPECT_EQ(r.result, ' ');
    EXPECT_EQ(r.attributes.get(), dos::kAttrDirectory);
    EXPECT_EQ(os.return_code, 0);
}

// Composition: which pieces of the fields make the path.
struct PathCase {
    const char* name;
    char function;
    std::string file_name;
    std::string extension;
    std::string suffix;
    // What the disk is asked for: name and extension without the suffix.
    std::string queried;
    // What the caller gets back: the queried name plus the suffix chosen for the function, here
    // without the trailing blanks of the field.
    std::string resolved;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class Composition : public FileServTest, public ::testing::WithParamInterface<PathCase> {};

// None of the files exist, so more queries may follow the first; that one is enough to show the
// composed name. The resolved path is compared over all 80 characters, so a remnant of the old
// contents after a short path would be caught.
TEST_P(Composition, QueryAndResolvedPath) {
    const PathCase& c = GetParam();
    FileServRequest r = request(c.function, c.file_name, c.extension, c.suffix);
    fileserv.call(r);
    ASSERT_FALSE(queries().empty());
    EXPECT_EQ(queries()[0], c.queried);
    EXPECT_EQ(r.resolved_path.view(), padded(c.resolved));
}

// input_suffix is "[T]", output_suffix "[N]".
INSTANTIATE_TEST_SUITE_P(
    Paths, Composition,
    ::testing::Values(
        PathCase{"NameExtensionSuffix", 'O', "PAYROLL", "SAV", "[B]", "PAYROLL.SAV", "PAYROLL.SAV[B]"},
        PathCase{"BlankExtensionNoDot", 'O', "PAYROLL", "", "[B]", "PAYROLL", "PAYROLL[B]"},
        PathCase{"DotExtensionNoDot", 'O', "PAYROLL", ".", "[B]", "PAYROLL", "PAYROLL[B]"},
        PathCase{"ExtensionStopsAtBlank", 'O', "PAYROLL", " AB", "[B]", "PAYROLL.", "PAYROLL.[B]"},
        PathCase{"NameStopsAtBlank", 'O', "MY FILE", "DAT", "[B]", "MY.DAT", "MY.DAT[B]"},
        PathCase{"SuffixStopsAtBlank", 'O', "A", "DAT", "[B] X", "A.DAT", "A.DAT[B]"},
        PathCase{"BlankName", 'O', "", "", "", "", "[N]"},
        PathCase{"InputNBecomesT", 'I', "A", "TXT", "[N]", "A.TXT", "A.TXT[T]"},
        PathCase{"UpdateKeepsN", 'M', "A", "TXT", "[N]", "A.TXT", "A.TXT[N]"},
        PathCase{"OutputKeepsN", 'O', "A", "TXT", "[N]", "A.TXT", "A.TXT[N]"},
        PathCase{"InputOnlyExactN", 'I', "A", "TXT", "[N]X", "A.TXT", "A.TXT[N]X"},
        PathCase{"InputBlankTakesInputSuffix", 'I', "A", "TXT", "", "A.TXT", "A.TXT[T]"},
        PathCase{"UpdateBlankTakesOutputSuffix", 'M', "A", "TXT", "", "A.TXT", "A.TXT[N]"},
        PathCase{"OutputBlankTakesOutputSuffix", 'O', "A", "TXT", "", "A.TXT", "A.TXT[N]"},
        PathCase{"FirstBlankTakesOutputSuffix", 'F', "A", "TXT", "", "A.TXT", "A.TXT[N]"}),
    [](const auto& info) { return std::string(info.param.name); });

// The change from [N] to [T] for input comes after the blank suffix has been replaced: blank takes
// the input suffix [N], which then becomes [T].
TEST_F(FileServTest, InputSuffixNBecomesT) {
    FileServRequest r = request('I', "A", "TXT", "");
    r.input_suffix.assign("[N]");
    fileserv.call(r);
    EXPECT_EQ(r.resolved_path, "A.TXT[T]");
}

TEST_F(FileServTest, LongestPathFitsIn80) {
    // 29 characters of directory, "\", 8 + 4 of name, 30 of suffix: 72.
    const std::string entry = "C:\\" + kLetters;
    const std::string suffix(30, 'S');
    FileServRequest r = request('F', "ABCDEFGH", "XYZ", suffix);
    use_list(r, entry);
    fileserv.call(r);
    EXPECT_EQ(r.resolved_path, entry + "\\ABCDEFGH.XYZ" + suffix);
}

// Output looks in the current directory alone, twice when the file is missing, and does not even
// read the list variable.
TEST_F(FileServTest, OutputIgnoresTheList) {
    FileServRequest r = request('O', "X", "DAT");
    use_list(r, "C:\\A");
    fileserv.call(r);
    EXPECT_EQ(r.result, 'N');
    EXPECT_EQ(queries(), (Strings{"X.DAT", "X.DAT"}));
    EXPECT_EQ(os.count(Service::environment), 0);
}

// F commits to the first entry of the list: there is no query of the current directory, and
// D:\OTHER is not tried after the miss. The path still names C:\OUT although the result is N, so
// the caller learns where the file would go.
TEST_F(FileServTest, FirstKeepsItsDirectoryWhenNotFound) {
    FileServRequest r = request('F', "X", "DAT");
    use_list(r, "C:\\OUT;D:\\OTHER");
    os.script_missing("C:\\OUT\\X.DAT");
    fileserv.call(r);
    EXPECT_EQ(r.result, 'N');
    EXPECT_EQ(r.resolved_path, "C:\\OUT\\X.DAT[B]");
    EXPECT_EQ(r.attributes.get(), 0x1234);
    EXPECT_EQ(os.return_code, dos::kFileNotFound);
    EXPECT_EQ(queries(), Strings{"C:\\OUT\\X.DAT"});
}

TEST_F(FileServTest, FirstFoundInFirstDirectory) {
    FileServRequest r = request('F', "X", "DAT");
    use_list(r, "C:\\OUT;D:\\OTHER");
    os.script_attributes("C:\\OUT\\X.DAT", 0x20);
    fileserv.call(r);
    EXPECT_EQ(r.result, ' ');
    EXPECT_EQ(r.resolved_path, "C:\\OUT\\X.DAT[B]");
    EXPECT_EQ(r.attributes.get(), 0x20);
    EXPECT_EQ(os.return_code, 0);
}

TEST_F(FileServTest, FirstWithEmptyListUsesCurrentDirectory) {
    FileServRequest r = request('F', "X", "DAT");
    fileserv.call(r);
    EXPECT_EQ(r.result, 'N');
    EXPECT_EQ(r.resolved_path, "X.DAT[B]");
    EXPECT_EQ(queries(), Strings{"X.DAT"});
}

TEST_F(FileServTest, UnknownAndLowerCaseCodesTouchNothing) {
    // The lower-case forms of the seven function codes I, M, O, F, B, E and L, then x, Z and a
    // blank, which are no codes at all.
    for (char code : std::string("imofbelxZ ")) {
        SCOPED_TRACE(std::string("function ") + code);
        test::TempDir::write_file("X.DAT", "x");
        os.clear_log();
        FileServRequest r = request(code, "X", "DAT");
        // The flag and the error code are filled in so that a b or l wrongly taken for B or L
        // would have something to do and would show up in the log.
        r.backup_flag = 'Y';
        r.error_code.assign("92");
        os.return_code = 7;
        fileserv.call(r);
        EXPECT_EQ(r.result, 'O');
        EXPECT_EQ(r.resolved_path, "OLD CONTENTS");
        EXPECT_EQ(r.attributes.get(), 0x1234);
        // The return code is cleared even for a refused function, so the caller has to tell the
        // refusal by the result O.
        EXPECT_EQ(os.return_code, 0);
        EXPECT_EQ(os.log, Strings{});
        EXPECT_TRUE(test::TempDir::exists("X.DAT"));
    }
}

// Backup and erase, on real files in the temporary directory.
class BackupTest : public FileServTest {
protected:
    // Runs after the fixture has been built, so the files land in the temporary directory. The
    // different contents show later which file ended up under which name, and BACKUP is unset so
    // that the flag alone decides unless a test sets it.
    void SetUp() override {
        os.unset_env("BACKUP");
        test::TempDir::write_file("PAYROLL.SAV", "new");
        test::TempDir::write_file("PAYROLL.BAK", "old");
    }
    FileServRequest backup(char flag = 'Y', std::string_view ext = "SAV") {
        FileServRequest r = request('B', "PAYROLL", ext);
        r.backup_flag = flag;
        return r;
    }
    static void make_read_only(const std::string& name) {
        // Takes away all three write permissions and leaves the rest, which the platform is
        // expected to report as the read-only attribute.
        std::filesystem::permissions(name, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                               std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
    }
    static std::string contents(const std::string& name) {
        // A missing file gives a text that none of the test files hold, so one comparison covers
        // both existence and contents.
        return test::TempDir::exists(name) ? test::TempDir::read_file(name) : "(none)";
    }
};

// Upper-case Y is the one flag that asks for a backup. For the others the log stays empty, so not
// even the BACKUP variable is read.
TEST_F(BackupTest, FlagOtherThanYDoesNothing) {
    for (char flag : std::string("Nny ")) {
        os.clear_log();
        FileServRequest r = backup(flag);
        fileserv.call(r);
        EXPECT_EQ(os.log, Strings{}) << flag;
        EXPECT_EQ(os.return_code, 0);
        EXPECT_EQ(contents("PAYROLL.SAV"), "new");
        EXPECT_EQ(contents("PAYROLL.BAK"), "old");
    }
}

struct BackupSetting {
    const char* name;
    // An unset variable and an empty one are separate cases, which a plain string could not tell
    // apart.
    std::optional<std::string> value;  // nullopt: BACKUP unset
    bool made;
};

void PrintTo(const BackupSetting& c, std::ostream* os) { *os << c.name; }

class BackupVariable : public BackupTest, public ::testing::WithParamInterface<BackupSetting> {};

// When a backup is made, the old one is deleted and the file renamed over to its name, so
// PAYROLL.SAV is gone afterwards: it is a move, not a copy. No attributes are queried first, and
// the path and attribute fields of the request stay as they were.
TEST_P(BackupVariable, BackupMadeUnlessNoOrLowerNo) {
    // SetUp has already unset BACKUP, so nothing more is needed for the unset case.
    if (GetParam().value) os.set_env("BACKUP", *GetParam().value);
    FileServRequest r = backup();
    fileserv.call(r);
    EXPECT_EQ(r.result, ' ');
    EXPECT_EQ(os.return_code, 0);
    EXPECT_EQ(r.resolved_path, "OLD CONTENTS");
    EXPECT_EQ(r.attributes.get(), 0x1234);
    EXPECT_EQ(os.calls(Service::environment), Strings{"BACKUP"});
    EXPECT_EQ(os.count(Service::get_attributes), 0);
    if (GetParam().made) {
        EXPECT_EQ(os.calls(Service::delete_file), Strings{"PAYROLL.BAK"});
        EXPECT_EQ(os.calls(Service::rename_file), Strings{"PAYROLL.SAV PAYROLL.BAK"});
        EXPECT_EQ(contents("PAYROLL.SAV"), "(none)");
        EXPECT_EQ(contents("PAYROLL.BAK"), "new");
    } else {
        EXPECT_EQ(os.count(Service::delete_file) + os.count(Service::rename_file), 0);
        EXPECT_EQ(contents("PAYROLL.SAV"), "new");
        EXPECT_EQ(contents("PAYROLL.BAK"), "old");
    }
}

// Just the exact values NO and no turn the backup off. The match is neither case-blind nor by
// prefix, and blanks count: No, N, NONE and "NO " all still make one.
INSTANTIATE_TEST_SUITE_P(
    Settings, BackupVariable,
    ::testing::Values(BackupSetting{"Unset", std::nullopt, true}, BackupSetting{"Empty", "", true},
                      BackupSetting{"UpperNo", "NO", false}, BackupSetting{"LowerNo", "no", false},
                      BackupSetting{"MixedNo", "No", true}, BackupSetting{"N", "N", true},
                      BackupSetting{"None", "NONE", true}, BackupSetting{"NoAndBlank", "NO ", true},
                      BackupSetting{"Yes", "YES", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The old backup is deleted before the rename is tried, so a missing file costs the old backup as
// well. The result stays blank; the failure shows in the return code alone.
TEST_F(BackupTest, MissingFileStillDeletesOldBackup) {
    std::filesystem::remove("PAYROLL.SAV");
    FileServRequest r = backup();
    fileserv.call(r);
    EXPECT_EQ(r.result, ' ');
    EXPECT_EQ(os.return_code, dos::kFileNotFound);
    EXPECT_EQ(contents("PAYROLL.BAK"), "(none)");
}

TEST_F(BackupTest, ReadOnlyOldBackupBlocksRename) {
    make_read_only("PAYROLL.BAK");
    FileServRequest r = backup();
    fileserv.call(r);
    EXPECT_EQ(r.result, ' ');
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    // The rename is tried even though the delete failed. The old backup is still in its way, so
    // that fails too and both files survive.
    EXPECT_EQ(os.calls(Service::rename_file), Strings{"PAYROLL.SAV PAYROLL.BAK"});
    EXPECT_EQ(contents("PAYROLL.SAV"), "new");
    EXPECT_EQ(contents("PAYROLL.BAK"), "old");
}

// The extension BAK is added to the name whatever the original extension was; with a blank one the
// source has no dot, but the backup still does.
TEST_F(BackupTest, BlankExtensionHasNoDot) {
    test::TempDir::write_file("PAYROLL", "plain");
    FileServRequest r = backup('Y', "");
    fileserv.call(r);
    EXPECT_EQ(os.calls(Service::rename_file), Strings{"PAYROLL PAYROLL.BAK"});
    EXPECT_EQ(contents("PAYROLL.BAK"), "plain");
}

// Backup ignores the list variable: BACKUP is the one name looked up, and the copy in DATA is left
// alone. The old backup in the current directory is deleted all the same, as in the missing-file
// case above.
TEST_F(BackupTest, OnlyTheCurrentDirectoryCounts) {
    std::filesystem::remove("PAYROLL.SAV");
    std::filesystem::create_directory("DATA");
    test::TempDir::write_file("DATA/PAYROLL.SAV", "elsewhere");
    FileServRequest r = backup();
    use_list(r, "DATA");
    fileserv.call(r);
    EXPECT_EQ(os.return_code, dos::kFileNotFound);
    EXPECT_EQ(os.calls(Service::environment), Strings{"BACKUP"});
    EXPECT_EQ(os.calls(Service::delete_file), Strings{"PAYROLL.BAK"});
    EXPECT_EQ(contents("DATA/PAYROLL.SAV"), "elsewhere");
}

// The file is its own backup name: it is kept, untouched. Names are one
// file under the platform's case rule, which also drops accents: "BáK" is
// "BAK".
TEST_F(BackupTest, BakFileIsNeverDestroyed) {
    // Without the check on the names, the delete that comes first would destroy the very file that
    // was to be kept. BACKUP is unset and the flag is Y, so nothing but that check can hold the
    // backup off.
    for (std::string ext : {"BAK", "bak", "Bak", "B\xA0K"}) {
        SCOPED_TRACE(ext);
        os.clear_log();
        os.return_code = 7;
        FileServRequest r = backup('Y', ext);
        fileserv.call(r);
        EXPECT_EQ(r.result, ' ');
        EXPECT_EQ(os.return_code, 0);
        EXPECT_EQ(os.count(Service::delete_file) + os.count(Service::rename_file), 0);
        EXPECT_EQ(contents("PAYROLL.BAK"), "old");
    }
}

TEST_F(BackupTest, EraseFoundFile) {
    FileServRequest r = request('E', "PAYROLL", "SAV");
    os.return_code = 7;
    fileserv.call(r);
    EXPECT_EQ(r.result, ' ');
    EXPECT_EQ(os.return_code, 0);
    // Erase searches first and takes the attributes from that query, but unlike the search
    // functions it does not write the resolved path.
    EXPECT_EQ(r.attributes.get(), dos::kAttrArchive);
    EXPECT_EQ(r.resolved_path, "OLD CONTENTS");
    EXPECT_EQ(os.calls(Service::delete_file), Strings{"PAYROLL.SAV"});
    EXPECT_FALSE(test::TempDir::exists("PAYROLL.SAV"));
}

// A search that finds nothing ends the erase: the return code is that of the query, and no delete
// is attempted.
TEST_F(BackupTest, EraseMissingFileDeletesNothing) {
    FileServRequest r = request('E', "NOSUCH", "SAV");
    fileserv.call(r);
    EXPECT_EQ(r.result, 'N');
    EXPECT_EQ(os.return_code, dos::kFileNotFound);
    EXPECT_EQ(r.attributes.get(), 0x1234);
    EXPECT_EQ(os.count(Service::delete_file), 0);
}

TEST_F(BackupTest, EraseReadOnlyFileIsAccessDenied) {
    make_read_only("PAYROLL.SAV");
    FileServRequest r = request('E', "PAYROLL", "SAV");
    fileserv.call(r);
    // Access denied is the one delete failure here with a result of its own. The attributes come
    // from the query before the delete, so they are filled in although the file stays.
    EXPECT_EQ(r.result, 'A');
    EXPECT_EQ(os.return_code, dos::kAccessDenied);
    EXPECT_EQ(r.attributes.get(), dos::kAttrReadOnly);
    EXPECT_EQ(contents("PAYROLL.SAV"), "new");
}

TEST_F(BackupTest, EraseOtherFailureLeavesResultBlank) {
    os.fail(Service::delete_file, 1, dos::kSharingViolation);
    FileServRequest r = request('E', "PAYROLL", "SAV");
    fileserv.call(r);
    // The result is blank just as after a successful erase, so a caller has to check the return
    // code to know that the file is still there.
    EXPECT_EQ(r.result, ' ');
    EXPECT_EQ(os.return_code, dos::kSharingViolation);
    EXPECT_EQ(contents("PAYROLL.SAV"), "new");
}

// The current directory is tried first, then ONE, where the search stops; TWO is not even queried.
// The paths go out with backslashes, and the platform has to match them to the files created here
// with forward slashes.
TEST_F(BackupTest, EraseOnlyFirstCopyAlongTheList) {
    std::filesystem::create_directory("ONE");
    std::filesystem::create_directory("TWO");
    test::TempDir::write_file("ONE/X.DAT", "1");
    test::TempDir::write_file("TWO/X.DAT", "2");
    FileServRequest r = request('E', "X", "DAT");
    use_list(r, "ONE;TWO");
    fileserv.call(r);
    EXPECT_EQ(r.result, ' ');
    EXPECT_EQ(queries(), (Strings{"X.DAT", "ONE\\X.DAT"}));
    EXPECT_EQ(os.calls(Service::delete_file), Strings{"ONE\\X.DAT"});
    EXPECT_FALSE(test::TempDir::exists("ONE/X.DAT"));
    EXPECT_EQ(contents("TWO/X.DAT"), "2");
}

}  // namespace
}  // namespace veld
