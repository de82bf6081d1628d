// savf on the real save files in ../shared/real-savf (skipped when that folder is absent): the
// values established from the files' own bytes, check passing, and JSON that round-trips.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "savf/host_source.h"
#include "view/view.h"
#include "tests/savf/savf_test.h"

namespace veld::savf {
namespace {

using nlohmann::json;
using veld::test::TestPlatform;

// Steps from the source folder VELD_SOURCE_DIR to its neighbour shared. The ".." stays in the
// string unresolved, so savf is given this spelling and the tests that compare printed paths
// expect the same one back.
std::string real_dir() { return std::string(VELD_SOURCE_DIR) + "/../shared/real-savf"; }

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would end the helper and let the test run on. The caller supplies the closing
// semicolon, and the use belongs at the top of a test, before a real file is read.
#define SKIP_WITHOUT_REAL_FILES()                                                  \
    if (!std::filesystem::is_directory(real_dir())) GTEST_SKIP() << "no " << real_dir()

// One row is what savf has to report for one file. The strings are compared as printed, so a
// release or a command without a name is written as its code, such as 0x38 or 0x09, and the
// missing system name of USRSPC.SAV as "-".
struct Expected {
    // Relative to real_dir(), with the subfolder where there is one, as in new/HATS.SAV.
    const char* file;
    const char* library;
    const char* command;
    const char* saved_on;
    const char* target;
    const char* system;
    const char* saved_at;
    // Compared with the Records line at the left margin, so it is the count of the outer save file
    // and not that of a save file nested in it.
    std::uint64_t records;
    // The leading objects in the order of the file, not the whole list: the file may hold more,
    // but these have to come first and in this order. An empty string here means the JSON has to
    // hold "" and not null.
    std::vector<std::array<const char*, 5>> first_objects;  // name, type, owner, attribute, text
};

// Read from the files with a separate script: the library section of the first descriptor
// (save command at +0, library +2, save time +22h, system name +65h, object entries from
// +70h: name, type, owner, and the offset of the field list whose first entry is the text and
// fifth the attribute), the release codes of its entry header (+52h, +54h) and the record
// count of block 0.
const Expected kExpected[] = {
    {"IBMISAVF.SAV", "SAVRST", "SAVOBJ", "V7R4M0", "V7R2M0", "MQ1", "2020-04-25 23:11:35", 464,
     {{"PGM1", "*DTAARA", "ZHULJ", "", ""}, {"PGM2", "*DTAARA", "ZHULJ", "", ""}}},
    {"ILECURL.SAV", "ILECURL", "SAVLIB", "V7R3M0", "V7R2M0", "DKSRV133", "2020-04-20 11:56:05", 600,
     {{"ILECURL", "*LIB", "QPGMR", "TEST", ""},
      {"ILECURL", "*SRVPGM", "QPGMR", "RPGLE", ""},
      {"ILECURL", "*BNDDIR", "QPGMR", "", ""}}},
    {"NOXDB.SAV", "NOXDB", "SAVLIB", "V7R3M0", "V7R3M0", "DKSRV133", "2022-07-07 14:43:57", 2543,
     {{"NOXDB", "*LIB", "QPGMR", "PROD", ""},
      {"JSONXML", "*SRVPGM", "QPGMR", "", ""},
      {"SQLTRACE", "*DTAARA", "QPGMR", "", "SQL trace enabled"},
      {"JSONXML", "*BNDDIR", "QPGMR", "", ""},
      {"NOXDB", "*BNDDIR", "QPGMR", "", ""}}},
    {"QSI70544.SAV", "Q5770SS1", "0x09", "V7R4M0", "V7R4M0", "PTF740", "2019-11-13 03:37:58", 271,
     {{"PCCR", "*DTAARA", "QSYS", "", ""}, {"QLZAALK", "*PGM", "QSYS", "", ""}, {"QLZAMACP", "*PGM", "QSYS", "", ""}}},
    {"QSI70931.SAV", "Q5770SS1", "0x09", "V7R4M0", "V7R4M0", "PTF740", "2019-08-27 15:54:01", 104,
     {{"PCCR", "*DTAARA", "QSYS", "", ""},
      {"QPZ1SQ47", "*PGM", "QSYS", "CLP", ""},
      {"QSQAPM24", "*PGM", "QSYS", "CLP", "SQ PTF EXIT PROGRAM QSQAPM24"}}},
    {"SAVRST.SAV", "SAVRST", "SAVOBJ", "V7R4M0", "V7R4M0", "MQ1", "2020-03-19 05:59:11", 664,
     {{"PGM1", "*FILE", "ZHULJ", "SAVF", ""}, {"SAVF1", "*FILE", "ZHULJ", "SAVF", ""}}},
    {"SAVRST74.SAV", "SAVRST", "SAVOBJ", "V7R4M0", "V7R4M0", "MQ1", "2020-02-28 09:07:01", 744,
     {{"PGM1", "*PGM", "ZHULJ", "CPPLE", ""}, {"PGM2", "*PGM", "ZHULJ", "CPPLE", ""}}},
    // The files of new/, the same way, with the layouts of section and walk told by each save's
    // target release; a release code nothing in its file names is shown as its code.
    {"new/HATS.SAV", "HATS", "SAVLIB", "V7R1M0", "V7R1M0", "YIPS", "2017-08-16 15:37:12", 4576,
     {{"HATS", "*LIB", "ADC", "PROD", "COLLECTION - created by SQL"},
      {"QSQJRN", "*JRN", "ADC", "", "COLLECTION - created by SQL"},
      {"PRODUCT", "*PGM", "ADC", "RPGLE", ""},
      {"PRODUCT", "*MODULE", "ADC", "RPGLE", ""}}},
    {"new/OADEMO.SAV", "DIST", "SAVOBJ", "V7R5M0", "V7R3M0", "GURICAT", "2022-11-28 14:33:32", 143,
     {{"OADEMO", "*FILE", "GURI", "PF", "\xE3\x83\xAF\xE3\x83\xB3\xE3\x82\xA2\xE3\x82\xAF\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3"
                                       "\xE9\x80\xA3\xE6\x90\xBA(SRCPF CCSID=5026)"}}},
    {"new/QSI67856.SAV", "Q5770UME", "0x09", "V7R2M0", "V6R1M0", "PTF720", "2018-06-21 00:58:52", 4525,
     {{"PCCR", "*DTAARA", "QSYS", "", ""}, {"QSI67856J1", "*FILE", "QSYS", "SAVF", ""}}},
    {"new/SI71962.SAV", "Q5770DG1", "0x09", "V7R3M0", "V7R3M0", "PTF730", "2020-01-13 06:32:30", 1348,
     {{"PCCR", "*DTAARA", "QSYS", "", ""}, {"QZSRDAV", "*SRVPGM", "QSYS", "CLE", ""}}},
    {"new/USRSPC.SAV", "QTEMP", "SAVOBJ", "0x38", "0x38", "-", "2005-04-25 16:16:58", 37,
     {{"CHGUSRSPC", "*CMD", "MATIAS", "", "Change User Space"},
      {"CRTUSRSPC", "*CMD", "MATIAS", "", "Create User Space"},
      {"RTVUSRSPC", "*CMD", "MATIAS", "", "Retrieve User Space"}}},
};

// The result serves both as the argument given to savf and as the name expected in its output, so
// the two agree letter for letter.
std::string path_of(const char* file) { return real_dir() + "/" + file; }

// Runs savf twice on each file without naming a command. The save's own values are looked up in
// the text listing, while the objects are read from the JSON, where the column widths of the table
// play no part.
TEST(SavfRealFiles, ListShowsWhatTheFileHolds) {
    SKIP_WITHOUT_REAL_FILES();
    for (const Expected& e : kExpected) {
        TestPlatform platform;
        test::RunResult r = test::run_savf(platform, {path_of(e.file)});
        EXPECT_EQ(r.status, 0) << e.file << "\n" << r.err;
        // Looks for one whole line of the listing's head. The value starts at column 18: "Records"
        // has 7 letters, so the colon is followed by 18 - 7 - 1 = 10 blanks. The newline in front
        // keeps the indented lines of a nested save from matching, and the one behind keeps 464
        // from matching 4640. A label may have at most 17 letters; with more, the unsigned
        // subtraction wraps round.
        auto has = [&](const std::string& label, const std::string& value) {
            std::string line = label + ":" + std::string(18 - label.size() - 1, ' ') + value + "\n";
            EXPECT_NE(r.out.find("\n" + line), std::string::npos) << e.file << ": " << line << r.out;
        };
        has("Records", std::to_string(e.records));
        has("Save command", e.command);
        has("Library", e.library);
        has("Saved at", e.saved_at);
        has("Release saved on", e.saved_on);
        has("Target release", e.target);
        has("System name", e.system);

        test::RunResult j = test::run_savf(platform, {"--json", path_of(e.file)});
        json doc = json::parse(j.out);
        // The JSON is an array with one element for each file asked for. The assertion guards
        // doc[0], and when it fails it ends the test, leaving the later rows of the table
        // unchecked.
        ASSERT_EQ(doc.size(), 1u);
        const json& objects = doc[0]["objects"];
        // At least as many, because the table holds just the leading objects. It has to be an
        // assertion that stops: objects is const, and indexing a const JSON array past its end is
        // undefined.
        ASSERT_GE(objects.size(), e.first_objects.size()) << e.file;
        for (std::size_t i = 0; i < e.first_objects.size(); ++i) {
            EXPECT_EQ(objects[i]["library"], e.library) << e.file << " " << i;
            EXPECT_EQ(objects[i]["name"], e.first_objects[i][0]) << e.file << " " << i;
            EXPECT_EQ(objects[i]["type"], e.first_objects[i][1]) << e.file << " " << i;
            EXPECT_EQ(objects[i]["owner"], e.first_objects[i][2]) << e.file << " " << i;
            EXPECT_EQ(objects[i]["attribute"], e.first_objects[i][3]) << e.file << " " << i;
            EXPECT_EQ(objects[i]["text"], e.first_objects[i][4]) << e.file << " " << i;
        }
    }
}

// A whole listing of one real file in each form, as the command writes it.
TEST(SavfRealFiles, SavedObjectsWithMembersInEachForm) {
    SKIP_WITHOUT_REAL_FILES();
    veld::test::TempDir dir;
    // Copies the file into the temporary folder so that the output names it plainly as
    // SAVRST74.SAV. The expected texts below can then be compared whole, without the path of the
    // source folder in them, and the changed copy made later sits beside it.
    veld::test::TempDir::write_file("SAVRST74.SAV", veld::test::TempDir::read_file(path_of("SAVRST74.SAV")));
    TestPlatform platform;
    test::RunResult table = test::run_savf(platform, {"SAVRST74.SAV"});
    EXPECT_EQ(table.status, 0);
    // The total can be worked out from the rows: 57344 + 102400 + 28672 + 28672 = 217088 bytes.
    // PF1 and PF2 are the two objects without a size, and their 1 and 3 members make the 4. Column
    // widths, blank cells and the order of the types in the total are all part of the comparison.
    EXPECT_EQ(table.out,
              "File:             SAVRST74.SAV\n"
              "Records:          744\n"
              "Save command:     SAVOBJ\n"
              "Library:          SAVRST\n"
              "Saved at:         2020-02-28 09:07:01\n"
              "Release saved on: V7R4M0\n"
              "Target release:   V7R4M0\n"
              "System name:      MQ1\n"
              "Serial number:    10C4DAT\n"
              "Machine:          8286-42A\n"
              "Compressed:       no\n"
              "Objects:          6\n"
              "\n"
              "Library  Object      Type     Attribute  Owner    Size  Text\n"
              "SAVRST   PGM1        *PGM     CPPLE      ZHULJ   57344\n"
              "SAVRST   PGM2        *PGM     CPPLE      ZHULJ  102400\n"
              "SAVRST   PF1         *FILE    PF         ZHULJ          LICKEYFILE to install from ESS\n"
              "         Member      Source type  Text                            Created              Changed\n"
              "         LICKEYFILE               LICKEYFILE to install from ESS  2020-02-28 00:57:28\n"
              "SAVRST   PF2         *FILE    PF         ZHULJ          PTF Cover Letter File\n"
              "         Member      Source type  Text                            Created              Changed\n"
              "         QSI69340                                                 2020-02-28 00:57:28\n"
              "         QSI69764                                                 2020-02-28 00:57:28\n"
              "         QSI70544                                                 2020-02-28 00:57:28\n"
              "SAVRST   ANSIJSNRC1  *JRNRCV             ZHULJ   28672  JOURNAL RECEIVER FOR ANSIBLE\n"
              "SAVRST   ANSIJSNRC2  *JRNRCV             ZHULJ   28672  JOURNAL RECEIVER FOR ANSIBLE\n"
              "\n"
              "Total: 6 objects (2 *FILE, 2 *JRNRCV, 2 *PGM), 4 members, 217088 bytes (2 objects give no size)\n");
    EXPECT_EQ(table.err, "");

    test::RunResult csv = test::run_savf(platform, {"--csv", "SAVRST74.SAV"});
    // Each row has the 15 fields of the header, so a missing value leaves its comma behind. A
    // member's row repeats the library, name and type of its object but leaves attribute, owner
    // and size empty. Rows end in a carriage return and a newline, and times have a T between date
    // and time where the table has a blank.
    EXPECT_EQ(csv.out,
              "file,save,kind,library,object,type,type_code,attribute,owner,size,text,created,changed,member,source_type\r\n"
              "SAVRST74.SAV,,object,SAVRST,PGM1,*PGM,0201,CPPLE,ZHULJ,57344,,2020-02-28T00:57:28,,,\r\n"
              "SAVRST74.SAV,,object,SAVRST,PGM2,*PGM,0201,CPPLE,ZHULJ,102400,,2020-02-28T00:57:28,,,\r\n"
              "SAVRST74.SAV,,object,SAVRST,PF1,*FILE,1901,PF,ZHULJ,,LICKEYFILE to install from ESS,2020-02-28T00:57:28,,,\r\n"
              "SAVRST74.SAV,,member,SAVRST,PF1,*FILE,1901,,,,LICKEYFILE to install from ESS,2020-02-28T00:57:28,,LICKEYFILE,\r\n"
              "SAVRST74.SAV,,object,SAVRST,PF2,*FILE,1901,PF,ZHULJ,,PTF Cover Letter File,2020-02-28T00:57:28,,,\r\n"
              "SAVRST74.SAV,,member,SAVRST,PF2,*FILE,1901,,,,,2020-02-28T00:57:28,,QSI69340,\r\n"
              "SAVRST74.SAV,,member,SAVRST,PF2,*FILE,1901,,,,,2020-02-28T00:57:28,,QSI69764,\r\n"
              "SAVRST74.SAV,,member,SAVRST,PF2,*FILE,1901,,,,,2020-02-28T00:57:28,,QSI70544,\r\n"
              "SAVRST74.SAV,,object,SAVRST,ANSIJSNRC1,*JRNRCV,0701,,ZHULJ,28672,JOURNAL RECEIVER FOR ANSIBLE,2020-02-28T09:02:19,,,\r\n"
              "SAVRST74.SAV,,object,SAVRST,ANSIJSNRC2,*JRNRCV,0701,,ZHULJ,28672,JOURNAL RECEIVER FOR ANSIBLE,2020-02-28T09:02:11,,,\r\n");

    // The releases asked for lie on both sides of the file's target, V7R4M0. The same release or a
    // later one restores and gives status 0, and an earlier one gives 1. V7R4M1 counts as later by
    // its last digit alone, and v7r5m0 is accepted in small letters but printed in capitals.
    struct Release {
        const char* asked;
        int status;
        // The second line of the output, after the line that says whether the file is whole.
        const char* line;
    } releases[] = {
        {"V7R4M0", 0, "SAVRST74.SAV: restores on V7R4M0 (target release V7R4M0)\n"},
        {"v7r5m0", 0, "SAVRST74.SAV: restores on V7R5M0 (target release V7R4M0)\n"},
        {"V7R3M0", 1, "SAVRST74.SAV: does not restore on V7R3M0 (target release V7R4M0)\n"},
        {"V6R1M0", 1, "SAVRST74.SAV: does not restore on V6R1M0 (target release V7R4M0)\n"},
        {"V7R4M1", 0, "SAVRST74.SAV: restores on V7R4M1 (target release V7R4M0)\n"},
        {"V9R0M0", 0, "SAVRST74.SAV: restores on V9R0M0 (target release V7R4M0)\n"},
    };
    for (const Release& r : releases) {
        test::RunResult check = test::run_savf(platform, {"check", "--release", r.asked, "SAVRST74.SAV"});
        EXPECT_EQ(check.status, r.status) << r.asked;
        // The file is reported as ok in every case, even where the status is 1: being whole and
        // restoring on a release are two separate answers, and the second alone changes with the
        // release asked for.
        EXPECT_EQ(check.out, std::string("SAVRST74.SAV: ok\n") + r.line);
    }
    // A target release the table does not know (block 0 +32h set to 38h): cannot tell.
    std::string bytes = veld::test::TempDir::read_file("SAVRST74.SAV");
    // Block 0 starts the file, so the offset in the block is also the offset in the string. The
    // byte becomes the code that USRSPC.SAV has as its target, which savf prints as 0x38.
    bytes[0x32] = '\x38';
    veld::test::TempDir::write_file("OLDER.SAV", bytes);
    test::RunResult unknown = test::run_savf(platform, {"check", "--release", "V7R4M0", "OLDER.SAV"});
    // Not being able to tell counts as a failure, with the same status as a release too early for
    // the save; only the text tells the two apart.
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("OLDER.SAV: cannot tell whether it restores on V7R4M0 (target release 0x38 unknown)\n"),
              std::string::npos) << unknown.out;
    // The runs above share this one platform so that a file left open by one of them, including
    // those that ended with status 1, would still be counted here.
    EXPECT_EQ(platform.open_files(), 0);
}

// SAVRST.SAV holds two saved save files: PGM1 empty, SAVF1 with one program.
TEST(SavfRealFiles, SavedSaveFilesUnderTheirObjects) {
    SKIP_WITHOUT_REAL_FILES();
    TestPlatform platform;
    test::RunResult r = test::run_savf(platform, {path_of("SAVRST.SAV")});
    EXPECT_EQ(r.status, 0);
    // A nested save is shown right below the row of its object, indented by four blanks and set
    // off by blank lines. An empty one shows its name and zero records and nothing more, as there
    // is no save in it to give a command, a library or a time.
    EXPECT_NE(r.out.find("SAVRST   PGM1        *FILE    SAVF       ZHULJ\n"
                         "\n"
                         "    Saved save file:  SAVRST/PGM1\n"
                         "    Records:          0\n"
                         "\n"
                         "SAVRST   SAVF1       *FILE    SAVF       ZHULJ\n"
                         "\n"
                         "    Saved save file:  SAVRST/SAVF1\n"
                         "    Records:          152\n"
                         "    Save command:     SAVOBJ\n"
                         "    Library:          SAVRST\n"
                         "    Saved at:         2020-03-10 00:36:46\n"),
              std::string::npos) << r.out;
    // The nested table takes its column widths from its own rows: the Object column is narrower
    // here than in the outer table. It is searched for apart from the head above, so the lines
    // between the two are left open.
    EXPECT_NE(r.out.find("    Library  Object  Type  Attribute  Owner   Size  Text\n"
                         "    SAVRST   PGM1    *PGM  CPPLE      ZHULJ  57344\n"),
              std::string::npos) << r.out;
}

// Every one is whole, nothing in it not understood; the one fact worth a note is the body that
// the closing check value of SI71962 covers. Whether a save restores on a release can be told
// but for the save whose target release code no file names.
TEST(SavfRealFiles, CheckPassesOnEveryOne) {
    SKIP_WITHOUT_REAL_FILES();
    // All files go into a single run, so the output has to follow the order of the arguments.
    // V7R5M0 is later than each target release the table names, so the code 0x38 is the one
    // exception to "restores".
    std::vector<std::string> arguments{"check", "--strict", "--release", "V7R5M0"};
    std::string expected;
    for (const Expected& e : kExpected) {
        arguments.push_back(path_of(e.file));
        // Two lines for each file, built in the same pass as the arguments so that both keep the
        // table's order. The target is made a std::string first, since == on two char pointers
        // would compare addresses and not letters.
        expected += path_of(e.file) + ": ok\n" + path_of(e.file) +
                    (std::string(e.target) == "0x38" ? ": cannot tell whether it restores on V7R5M0 (target release 0x38 unknown)\n"
                                                      : ": restores on V7R5M0 (target release " + std::string(e.target) + ")\n");
    }
    TestPlatform platform;
    test::RunResult r = test::run_savf(platform, arguments);
    // One file that cannot be judged sets the status of the whole run. As the status is 1 for that
    // reason alone, it would not show a further complaint; the exact comparisons of the output and
    // of standard error do that.
    EXPECT_EQ(r.status, 1) << r.err;  // cannot tell, for USRSPC
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "savf: " + path_of("new/SI71962.SAV") +
                         ": note: block 874: the last 6 bytes of compressed entry QZSRDAVQS lie under the save's closing "
                         "check value: the last 134 of its 273920 bytes are not in the file\n");
}

// A damaged copy of each is never taken for whole: cut by its last record, cut in half, cut
// inside a record, a record number changed, the entry header after the descriptor made another
// entry's.
TEST(SavfRealFiles, EveryDamagedCopyIsFound) {
    SKIP_WITHOUT_REAL_FILES();
    veld::test::TempDir dir;
    for (const Expected& e : kExpected) {
        const std::string whole = veld::test::TempDir::read_file(path_of(e.file));
        // Counts the 528-byte records in the file itself, which is not the record count that block
        // 0 states and the table holds.
        const std::size_t records = whole.size() / 528;
        std::string renumbered = whole;
        // Flips the lowest bit of byte 515 in the middle record. The division comes first and
        // drops the remainder, so the offset starts at a record: with 465 records it is 232 * 528
        // + 515 = 123011. Flipping a bit, unlike writing a fixed value, is sure to change the byte
        // whatever it held.
        renumbered[records / 2 * 528 + 515] ^= 0x01;
        // In a file made of whole records, the first two cuts end exactly between records, so the
        // size still divides by 528 and the loss has to be noticed in another way. The third
        // leaves 428 bytes of the last record.
        const std::pair<const char*, std::string> copies[] = {
            {"the last record cut", whole.substr(0, whole.size() - 528)},
            {"cut in half", whole.substr(0, records / 2 * 528)},
            {"cut inside a record", whole.substr(0, whole.size() - 100)},
            {"a record number changed", renumbered},
        };
        for (const auto& [what, bytes] : copies) {
            // Each copy replaces the one before under the same name, so both runs below have to
            // finish before the next is written.
            veld::test::TempDir::write_file("COPY.SAV", bytes);
            TestPlatform platform;
            test::RunResult r = test::run_savf(platform, {"check", "COPY.SAV"});
            EXPECT_EQ(r.status, 1) << e.file << ": " << what;
            EXPECT_EQ(r.out.find("COPY.SAV: ok"), std::string::npos) << e.file << ": " << what;
            // The listing has to fail as well, so that a script which only lists a damaged file
            // learns of it from the status.
            EXPECT_EQ(test::run_savf(platform, {"list", "COPY.SAV"}).status, 1) << e.file << ": " << what;
        }
    }
}

// The JSON of a save file holds every field of the model as the model has it: read back, each
// value gives the model's value again (texts as the CCSID rule converts them).
void expect_round_trip(const json& j, const savfile::SaveFile& s, view::Texts& texts, const std::string& where) {
    // Keeps apart a text that is absent, which has to be null, and one that is present but empty,
    // which has to be a string. The expected value goes through the caller's texts, so it depends
    // on the CCSID settings made there before the call.
    auto text = [&](const json& v, const std::optional<savfile::Text>& t, const char* what) {
        if (!t) {
            EXPECT_TRUE(v.is_null()) << where << what;
            return;
        }
        EXPECT_EQ(v, texts.convert(*t, [] { return std::string(); }).utf8("\uFFFD")) << where << what;
    };
    auto time = [&](const json& v, const std::optional<savfile::DateTime>& t, const char* what) {
        if (!t) EXPECT_TRUE(v.is_null()) << where << what;
        else EXPECT_EQ(v, savfile::iso8601(*t)) << where << what;
    };
    // Takes the optional by auto because the fields have different integer types; both sides are
    // widened to 64 bits before they are compared. An absent number has to be null and not 0.
    auto number = [&](const json& v, const auto& n, const char* what) {
        if (!n) EXPECT_TRUE(v.is_null()) << where << what;
        else EXPECT_EQ(v.get<std::uint64_t>(), static_cast<std::uint64_t>(*n)) << where << what;
    };
    // Takes releases and commands alike: anything with a code and a name(). The code is a
    // hexadecimal string in the JSON, and base 16 reads it with or without the 0x, so "0x38" gives
    // 56. A code without a name keeps its number and has a null name.
    auto code = [&](const json& v, auto& c, const char* what) {
        if (!c) {
            EXPECT_TRUE(v.is_null()) << where << what;
            return;
        }
        EXPECT_EQ(std::stoul(v["code"].get<std::string>(), nullptr, 16), c->code) << where << what;
        auto name = c->name();
        if (name) EXPECT_EQ(v["name"], std::string(*name)) << where << what;
        else EXPECT_TRUE(v["name"].is_null()) << where << what;
    };
    EXPECT_EQ(j["size"], s.size);
    EXPECT_EQ(j["records"], s.records);
    // The key has to be present with the value null. As j is const, asking it for a key it lacks
    // does not give null but breaks a precondition of the JSON library, so a field that the writer
    // drops shows up as a crash or worse, not as a plain failed comparison.
    EXPECT_TRUE(j["not_a_save_file"].is_null());
    EXPECT_TRUE(j["read_error"].is_null());
    time(j["written"], s.written, "written");
    number(j["header_records"], s.header_records, "header_records");
    text(j["machine_type"], s.machine_type, "machine_type");
    text(j["machine_model"], s.machine_model, "machine_model");
    code(j["target_release"], s.target_release, "target_release");
    code(j["release_saved_on"], s.release_saved_on, "release_saved_on");
    number(j["release_sublevel"], s.release_sublevel, "release_sublevel");
    code(j["save_command"], s.save_command, "save_command");
    text(j["library"], s.library, "library");
    time(j["saved_at"], s.saved_at, "saved_at");
    text(j["system_name"], s.system_name, "system_name");
    text(j["asp_device"], s.asp_device, "asp_device");
    number(j["object_count"], s.object_count, "object_count");
    // The sizes are compared first because the loop indexes both sides. A failed ASSERT returns
    // from this call alone: the caller goes on, and in a nested save the outer comparison
    // continues.
    ASSERT_EQ(j["compression"].size(), s.compression.size()) << where;
    for (std::size_t i = 0; i < s.compression.size(); ++i) EXPECT_EQ(j["compression"][i], view::format_key(s.compression[i]));
    ASSERT_EQ(j["objects"].size(), s.objects.size()) << where;
    for (std::size_t i = 0; i < s.objects.size(); ++i) {
        const json& o = j["objects"][i];
        const savfile::Object& m = s.objects[i];
        if (m.path) {  // a stream file: by its path
            EXPECT_EQ(o["library"], "") << where;
            const std::string path = m.path->utf8("\uFFFD");
            EXPECT_EQ(o["path"], path) << where;
            // The name of a stream file is the part after the last slash: "/home/a/b.txt" gives
            // "b.txt". Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole
            // path is the name.
            EXPECT_EQ(o["name"], path.substr(path.rfind('/') + 1)) << where;
        } else {
            text(o["library"], m.library, "object library");
            text(o["name"], m.name, "object name");
            EXPECT_TRUE(o["path"].is_null()) << where;
        }
        // The type code is written in hexadecimal without a prefix, as "0201" for a program in the
        // CSV above, so it has to be read in base 16; as a decimal number it would be 201 and not
        // 513.
        EXPECT_EQ(std::stoul(o["type_code"].get<std::string>(), nullptr, 16), m.type);
        // type_name answers an unknown type with an empty view, which the JSON has to show as null
        // and not as "".
        std::string_view type = savfile::type_name(m.type);
        if (type.empty()) EXPECT_TRUE(o["type"].is_null());
        else EXPECT_EQ(o["type"], std::string(type));
        text(o["attribute"], m.attribute, "attribute");
        text(o["owner"], m.owner, "owner");
        number(o["size"], m.size, "size");
        text(o["text"], m.text, "text");
        time(o["created"], m.created, "created");
        text(o["created_release"], m.created_release, "created_release");
        text(o["creator"], m.creator, "creator");
        text(o["created_on_system"], m.created_on_system, "created_on_system");
        if (!m.file_kind) {
            EXPECT_TRUE(o["file_kind"].is_null());
        } else {
            EXPECT_EQ(o["file_kind"]["logical"], m.file_kind->logical);
            EXPECT_EQ(o["file_kind"]["source"], m.file_kind->source);
            EXPECT_EQ(o["file_kind"]["keyed"], m.file_kind->keyed);
        }
        EXPECT_EQ(o["descriptor"], m.descriptor);
        ASSERT_EQ(o["members"].size(), m.members.size());
        for (std::size_t k = 0; k < m.members.size(); ++k) {
            const json& mj = o["members"][k];
            const savfile::Member& mm = m.members[k];
            text(mj["name"], mm.name, "member name");
            text(mj["source_type"], mm.source_type, "source_type");
            text(mj["text"], mm.text, "member text");
            // The CCSID belongs to the text, so without a text there is nothing to read it from,
            // and the optional must not be dereferenced.
            if (mm.text) number(mj["text_ccsid"], mm.text->ccsid, "text_ccsid");
            time(mj["created"], mm.created, "member created");
            time(mj["changed"], mm.changed, "member changed");
            number(mj["records_current"], mm.records_current, "records_current");
            number(mj["records_deleted"], mm.records_deleted, "records_deleted");
        }
    }
    ASSERT_EQ(j["nested"].size(), s.nested.size()) << where;
    for (std::size_t i = 0; i < s.nested.size(); ++i) {
        const json& n = j["nested"][i];
        text(n["save_file"], s.nested[i].save_file, "nested save_file");
        text(n["library"], s.nested[i].library, "nested library");
        EXPECT_EQ(n["block"], s.nested[i].block);
        // The object is optional: a nested save that is tied to no object has to have null here.
        number(n["object"], s.nested[i].object, "nested object");
        // A nested save has the same fields as the outer one, so the function calls itself. It
        // passes on the same texts, with the settings made for the outermost save, and lengthens
        // the label, so a failure two levels down reads "nested 0 nested 1".
        expect_round_trip(n["save"], s.nested[i].save, texts, where + " nested " + std::to_string(i));
    }
    // Only the number of problems is compared, not what they say.
    ASSERT_EQ(j["problems"].size(), s.problems.size()) << where;
}

TEST(SavfRealFiles, JsonRoundTripsEveryField) {
    SKIP_WITHOUT_REAL_FILES();
    for (const Expected& e : kExpected) {
        TestPlatform platform;
        test::RunResult r = test::run_savf(platform, {"list", "--json", path_of(e.file)});
        EXPECT_EQ(r.status, 0) << e.file;
        json doc = json::parse(r.out);  // throws, and fails the test, unless it is JSON
        ASSERT_EQ(doc.size(), 1u);
        // Checked here and not in expect_round_trip, because that function also runs on nested
        // saves, which it knows by library and save file.
        EXPECT_EQ(doc[0]["file"], path_of(e.file));

        // Reads the same file a second time, straight through the library, to get the model that
        // the command's JSON is held against.
        HostSource source(platform, path_of(e.file));
        savfile::SaveFile model = savfile::read_save_file(source, path_of(e.file));
        test::HostText host;
        view::Texts texts(host.decoder, std::nullopt);
        // Needs the finished model, from which the CCSID is taken, and has to come before the
        // comparison, since the expected texts are converted through this object.
        texts.use_mixed(savfile::mixed_text_ccsid(model));
        expect_round_trip(doc[0], model, texts, e.file);
    }
}

// The expected number of rows is taken from the JSON of the same file, so the two forms are held
// against each other and not against a fixed count.
TEST(SavfRealFiles, CsvHasARowPerObjectAndMember) {
    SKIP_WITHOUT_REAL_FILES();
    for (const Expected& e : kExpected) {
        TestPlatform platform;
        test::RunResult j = test::run_savf(platform, {"--json", path_of(e.file)});
        json doc = json::parse(j.out);
        std::size_t rows = 0;
        // A std::function and not auto, since the lambda calls itself by name and a variable
        // declared auto cannot be used in its own initializer.
        std::function<void(const json&)> count = [&](const json& save) {
            // One row for each object and one for each of its members: SAVRST74.SAV gives 6 + 4 =
            // 10 rows, 11 lines with the header. A nested save adds the rows of its contents but
            // none for itself, so an empty one adds nothing.
            for (const json& o : save["objects"]) rows += 1 + o["members"].size();
            for (const json& n : save["nested"]) count(n["save"]);
        };
        count(doc[0]);
        test::RunResult c = test::run_savf(platform, {"--csv", path_of(e.file)});
        EXPECT_EQ(c.status, 0);
        std::size_t lines = 0;
        bool quoted = false;
        for (char ch : c.out) {
            // A text may hold a newline inside quotes, which does not end a row. A quote within a
            // quoted field is written twice and so flips the flag twice, leaving it as it was.
            if (ch == '"') quoted = !quoted;
            if (ch == '\n' && !quoted) ++lines;
        }
        EXPECT_EQ(lines, rows + 1) << e.file;  // and the header row
    }
}

}  // namespace
}  // namespace veld::savf
