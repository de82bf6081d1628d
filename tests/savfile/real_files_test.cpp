// The reader on the real save files: every value below was read from the files' bytes by
// hand and cross-checked (object counts against the entries, save times against the file
// header's timestamp, texts readable in CCSID 37). Skipped when the files are not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/savfile/fixture.h"

namespace veld::savfile::test {
namespace {

// VELD_SOURCE_DIR is set by the build; the files lie beside the source tree, not in it, so a
// checkout alone does not have them.
std::filesystem::path real_dir() {
    return std::filesystem::path(VELD_SOURCE_DIR) / ".." / "shared" / "real-savf";
}

// Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that cannot
// be opened gives empty Bytes, not an error, so it shows up in the caller's expectations.
Bytes load(const std::string& name) {
    std::ifstream in(real_dir() / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One expected object entry, in plain ASCII; the tests convert the reader's EBCDIC fields with
// ascii() before comparing.
struct RealObject {
    const char* name;
    std::uint16_t type;
    const char* attribute;
    const char* owner;
    std::int64_t size;  // -1: none
    const char* text;
    // An empty string means the entry has no creation time, as for the PCCR rows.
    const char* created;
};

struct RealMember {
    const char* file;
    const char* member;
    const char* text;
    const char* created;
    const char* changed;  // "" when none
    std::uint32_t current;
};

struct RealFile {
    const char* file;
    std::uint64_t records;
    std::uint8_t command;
    const char* library;
    const char* saved_at;
    const char* written;
    std::uint8_t release;
    // The target may be earlier than the release saved on: IBMISAVF.SAV has 0x46 (V7R4M0) for the
    // one and 0x44 (V7R2M0) for the other.
    std::uint8_t target;
    const char* system;
    const char* serial;  // the 9 bytes, leading blanks included
    const char* type;
    const char* model;
    std::vector<BodyFormat> compression;
    std::uint32_t object_count;
    // Compared index by index, so the rows have to stand in the order the reader returns them; the
    // members below follow that order too, object by object.
    std::vector<RealObject> objects;
    std::vector<RealMember> members;
};

// The four objects that the three saves of library SAVRST share; they come after PGM1 and a second
// object, whose types differ from save to save. This list and the next must be defined before
// kRealFiles: variables at namespace scope in one file are initialised in order, and kRealFiles
// copies them.
const std::vector<RealObject> kSavrstFiles = {
    {"PF1", 0x1901, "PF", "ZHULJ", -1, "LICKEYFILE to install from ESS", "2020-02-28T00:57:28"},
    {"PF2", 0x1901, "PF", "ZHULJ", -1, "PTF Cover Letter File", "2020-02-28T00:57:28"},
    {"ANSIJSNRC1", 0x0701, "", "ZHULJ", 28672, "JOURNAL RECEIVER FOR ANSIBLE", "2020-02-28T09:02:19"},
    {"ANSIJSNRC2", 0x0701, "", "ZHULJ", 28672, "JOURNAL RECEIVER FOR ANSIBLE", "2020-02-28T09:02:11"},
};
const std::vector<RealMember> kSavrstMembers = {
    {"PF1", "LICKEYFILE", "LICKEYFILE to install from ESS", "2020-02-28T00:57:28", "", 61},
    {"PF2", "QSI69340", "", "2020-02-28T00:57:28", "", 81},
    {"PF2", "QSI69764", "", "2020-02-28T00:57:28", "", 81},
    {"PF2", "QSI70544", "", "2020-02-28T00:57:28", "", 81},
};

// Takes the first list by value and appends to that copy, so the shared lists stay unchanged for
// the next row.
std::vector<RealObject> plus(std::vector<RealObject> a, const std::vector<RealObject>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row per save. SAVRST74.SAV, for example, expects 2 + 4 = 6 objects, and the same 6 is given
// again as object_count, since the reader's count and the entries it found are checked separately.
const std::vector<RealFile> kRealFiles = {
    {"IBMISAVF.SAV", 464, 0x01, "SAVRST", "2020-04-25T23:11:35.156908", "2020-04-25T23:11:35.178511", 0x46, 0x44,
     "MQ1", "  10C4DAT", "8286", "42A", {}, 6,
     plus({{"PGM1", 0x190A, "", "ZHULJ", 8192, "", "2020-04-25T23:09:51"},
           {"PGM2", 0x190A, "", "ZHULJ", 8192, "", "2020-04-25T23:09:55"}},
          kSavrstFiles),
     kSavrstMembers},
    {"SAVRST74.SAV", 744, 0x01, "SAVRST", "2020-02-28T09:07:01.002283", "2020-02-28T09:07:01.017146", 0x46, 0x46,
     "MQ1", "  10C4DAT", "8286", "42A", {}, 6,
     plus({{"PGM1", 0x0201, "CPPLE", "ZHULJ", 57344, "", "2020-02-28T00:57:28"},
           {"PGM2", 0x0201, "CPPLE", "ZHULJ", 102400, "", "2020-02-28T00:57:28"}},
          kSavrstFiles),
     kSavrstMembers},
    {"ILECURL.SAV", 600, 0x02, "ILECURL", "2020-04-20T11:56:05.506967", "2020-04-20T11:56:05.549203", 0x45, 0x44,
     "DKSRV133", "  78173F0", "9009", "22A", {}, 4,
     {{"ILECURL", 0x0401, "TEST", "QPGMR", 73728, "", "2020-04-07T17:46:25"},
      {"ILECURL", 0x0203, "RPGLE", "QPGMR", 249856, "", "2020-04-20T11:56:03"},
      {"ILECURL", 0x1937, "", "QPGMR", 8192, "", "2020-04-20T11:56:01"},
      {"QRPGLEREF", 0x1901, "PF", "QPGMR", -1, "", "2020-04-07T17:46:29"}},
     {{"QRPGLEREF", "ILECURL", "", "2020-04-07T17:46:29", "2020-04-20T11:56:02", 31}}},
    {"QSI70931.SAV", 104, 0x09, "Q5770SS1", "2019-08-27T15:54:01.963351", "2019-08-27T15:54:01.974855", 0x46, 0x46,
     "PTF740", "  212CEFA", "8247", "22L", {BodyFormat::chunked_lz}, 3,
     {{"PCCR", 0x190A, "", "QSYS", 8192, "", ""},
      {"QPZ1SQ47", 0x0201, "CLP", "QSYS", 45056, "", "2019-08-27T15:54:01"},
      {"QSQAPM24", 0x0201, "CLP", "QSYS", 61440, "SQ PTF EXIT PROGRAM QSQAPM24", "2019-08-27T15:54:01"}},
     {}},
    {"QSI70544.SAV", 271, 0x09, "Q5770SS1", "2019-11-13T03:37:58.115316", "2019-11-13T03:37:58.126422", 0x46, 0x46,
     "PTF740", "  212CEFA", "8247", "22L", {BodyFormat::control_runs}, 3,
     {{"PCCR", 0x190A, "", "QSYS", 8192, "", ""},
      {"QLZAALK", 0x0201, "", "QSYS", 77824, "", "2019-11-13T03:37:56"},
      {"QLZAMACP", 0x0201, "", "QSYS", 69632, "", "2019-11-13T03:37:56"}},
     {}},
    {"SAVRST.SAV", 664, 0x01, "SAVRST", "2020-03-19T05:59:11.934702", "2020-03-19T05:59:12.115575", 0x46, 0x46,
     "MQ1", "  10C4DAT", "8286", "42A", {}, 6,
     plus({{"PGM1", 0x1901, "SAVF", "ZHULJ", -1, "", "2020-03-10T02:18:21"},
           {"SAVF1", 0x1901, "SAVF", "ZHULJ", -1, "", "2020-03-10T00:34:49"}},
          kSavrstFiles),
     kSavrstMembers},
    {"NOXDB.SAV", 2543, 0x02, "NOXDB", "2022-07-07T14:43:57.193902", "2022-07-07T14:43:57.245398", 0x45, 0x45,
     "DKSRV133", "  78173F0", "9009", "22A", {BodyFormat::chunked_lz}, 9,
     {{"NOXDB", 0x0401, "PROD", "QPGMR", 131072, "", "2021-08-24T15:51:33"},
      {"JSONXML", 0x0203, "", "QPGMR", 3604480, "", "2022-07-07T14:30:35"},
      {"SQLTRACE", 0x190A, "", "QPGMR", 8192, "SQL trace enabled", "2022-06-30T10:24:56"},
      {"JSONXML", 0x1937, "", "QPGMR", 8192, "", "2022-07-07T14:30:32"},
      {"NOXDB", 0x1937, "", "QPGMR", 8192, "", "2022-07-07T14:30:32"},
      {"H", 0x1901, "PF", "QPGMR", -1, "", "2021-08-24T15:52:58"},
      {"QCLLESRC", 0x1901, "PF", "QPGMR", -1, "", "2021-08-24T15:52:32"},
      {"QRPGLEREF", 0x1901, "PF", "QPGMR", -1, "", "2021-08-24T15:52:58"},
      {"QSRVSRC", 0x1901, "PF", "QPGMR", -1, "", "2021-08-24T15:52:55"}},
     {{"H", "JSONXML", "", "2021-08-24T15:52:59", "2022-07-07T14:30:36", 644},
      {"QCLLESRC", "TRACE", "", "2021-08-24T15:52:33", "2022-07-07T14:30:11", 341},
      {"QRPGLEREF", "JSONPARSER", "", "2021-08-24T15:52:58", "2022-07-07T14:30:36", 2576},
      {"QRPGLEREF", "XMLPARSER", "", "2021-08-24T15:52:58", "2022-07-07T14:30:36", 2576},
      {"QRPGLEREF", "NOXDB", "", "2021-08-24T15:52:59", "2022-07-07T14:30:36", 5152},
      {"QSRVSRC", "JSONXML", "", "2021-08-24T15:52:55", "2022-07-07T14:30:33", 168}}},
};

// GoogleTest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as a dump of its raw bytes.
void PrintTo(const RealFile& f, std::ostream* os) { *os << f.file; }

// Turns a missing time into the empty string the tables use, so that present and missing times go
// through the same comparison.
std::string time_or_empty(const std::optional<DateTime>& t) { return t ? iso8601(*t) : ""; }

class RealSaveFile : public ::testing::TestWithParam<RealFile> {
protected:
    // A skip in SetUp also keeps the test body from running, so a machine without the files
    // reports skipped tests instead of failures.
    void SetUp() override {
        if (!std::filesystem::exists(real_dir())) GTEST_SKIP() << "no real save files at " << real_dir();
    }
};

TEST_P(RealSaveFile, ListsWhatItHoldsAndChecksWhole) {
    const RealFile& want = GetParam();
    const Bytes bytes = load(want.file);
    // Check mode also decodes the bodies, so an empty problem list covers the content and not just
    // the descriptors.
    SaveFile s = read(bytes, Mode::check);
    EXPECT_TRUE(s.problems.empty()) << ::testing::PrintToString(messages(s));
    EXPECT_FALSE(s.not_a_save_file);
    EXPECT_EQ(s.records, want.records);
    EXPECT_EQ(s.header_records, want.records);
    EXPECT_EQ(s.save_command, SaveCommand{want.command});
    EXPECT_EQ(ascii(s.library), want.library);
    EXPECT_EQ(time_or_empty(s.saved_at), want.saved_at);
    EXPECT_EQ(time_or_empty(s.written), want.written);
    // Both are ISO times of the same fixed width, so text order is time order. The std::string on
    // the left makes this compare characters; two const char* would compare addresses.
    EXPECT_LT(std::string(want.saved_at), want.written);  // the save starts, then the file is written
    EXPECT_EQ(s.release_saved_on, Release{want.release});
    EXPECT_EQ(s.target_release, Release{want.target});
    EXPECT_EQ(ascii(s.system_name), want.system);
    EXPECT_EQ(ascii(s.serial_number), want.serial);
    EXPECT_EQ(ascii(s.asp_device), "*SYSBAS");
    EXPECT_EQ(ascii(s.machine_type), want.type);
    EXPECT_EQ(ascii(s.machine_model), want.model);
    EXPECT_EQ(s.compression, want.compression);
    EXPECT_EQ(s.object_count, want.object_count);
    // Must be an ASSERT: the loop indexes both lists, and a shorter s.objects would be read past
    // its end.
    ASSERT_EQ(s.objects.size(), want.objects.size());
    for (std::size_t i = 0; i < want.objects.size(); ++i) {
        const RealObject& w = want.objects[i];
        const Object& o = s.objects[i];
        SCOPED_TRACE(w.name);
        EXPECT_EQ(ascii(o.library), want.library);
        EXPECT_EQ(ascii(o.name), w.name);
        EXPECT_EQ(o.type, w.type);
        EXPECT_EQ(ascii(o.attribute), w.attribute);
        EXPECT_EQ(ascii(o.owner), w.owner);
        // The braces allow only a conversion that cannot narrow, so a size type that might not fit
        // in int64_t would fail to compile.
        EXPECT_EQ(o.size ? std::int64_t{*o.size} : -1, w.size);
        EXPECT_EQ(ascii(o.text), w.text);
        EXPECT_EQ(time_or_empty(o.created), w.created);
    }
    // This first pass only counts the members and checks that each has a text; the five null
    // pointers are placeholders that are never read. Counting first lets the ASSERT stop the test
    // before want.members is indexed.
    std::vector<RealMember> members;
    for (const Object& o : s.objects)
        for (const Member& m : o.members) {
            // The optional must be set even where the text is blank, as for QSI69340, whose
            // expected text is empty.
            EXPECT_TRUE(m.text);
            members.push_back({nullptr, nullptr, nullptr, nullptr, nullptr, m.records_current.value_or(0)});
        }
    ASSERT_EQ(members.size(), want.members.size());
    // One index runs across the objects, since the expected members are not grouped by object.
    std::size_t k = 0;
    for (const Object& o : s.objects)
        for (const Member& m : o.members) {
            const RealMember& w = want.members[k++];
            SCOPED_TRACE(w.member);
            EXPECT_EQ(ascii(o.name), w.file);
            EXPECT_EQ(ascii(m.name), w.member);
            EXPECT_EQ(ascii(m.text), w.text);
            EXPECT_EQ(time_or_empty(m.created), w.created);
            EXPECT_EQ(time_or_empty(m.changed), w.changed);
            // An optional equals a plain value only when it is set, so a missing count fails here
            // instead of passing as 0.
            EXPECT_EQ(m.records_current, w.current);
            EXPECT_EQ(m.records_deleted, 0u);
        }
    // Listing reads the same things without decoding the bodies.
    SaveFile listed = read(bytes, Mode::list);
    // Whole objects are compared, so a field that only decoding fills in would show up here.
    EXPECT_EQ(listed.objects, s.objects);
    EXPECT_TRUE(listed.problems.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, RealSaveFile, ::testing::ValuesIn(kRealFiles), [](const auto& info) {
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
});

class RealSaveFileDetail : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(real_dir())) GTEST_SKIP() << "no real save files at " << real_dir();
    }
};

// SAVRST.SAV holds two saved save files: PGM1 is empty (its entry's block 9 gives 0
// records), SAVF1 holds a save of one program, starting 24 blocks after the entry header.
TEST_F(RealSaveFileDetail, SavedSaveFilesOfSavrst) {
    SaveFile s = read(load("SAVRST.SAV"));
    ASSERT_EQ(s.nested.size(), 2u);
    EXPECT_EQ(ascii(s.nested[0].save_file.bytes), "PGM1");
    EXPECT_EQ(ascii(s.nested[0].library.bytes), "SAVRST");
    EXPECT_EQ(s.nested[0].block, 48u);
    // An index into s.objects: PGM1 is the first object of SAVRST.SAV and SAVF1 the second, hence
    // 0 here and 1 below.
    EXPECT_EQ(s.nested[0].object, 0u);
    EXPECT_EQ(s.nested[0].save.records, 0u);
    EXPECT_TRUE(s.nested[0].save.objects.empty());
    const NestedSave& n = s.nested[1];
    EXPECT_EQ(ascii(n.save_file.bytes), "SAVF1");
    EXPECT_EQ(n.block, 88u);
    EXPECT_EQ(n.object, 1u);
    EXPECT_EQ(n.save.records, 152u);
    EXPECT_TRUE(n.save.problems.empty()) << ::testing::PrintToString(messages(n.save));
    EXPECT_EQ(ascii(n.save.library), "SAVRST");
    EXPECT_EQ(n.save.save_command, SaveCommand{1});
    EXPECT_EQ(iso8601(*n.save.saved_at), "2020-03-10T00:36:46.211090");
    EXPECT_EQ(iso8601(*n.save.written), "2020-03-10T00:36:46.365360");
    EXPECT_EQ(n.save.header_records, 0u);  // not filled in inside a save
    EXPECT_EQ(n.save.target_release, Release{0x46});
    ASSERT_EQ(n.save.objects.size(), 1u);
    EXPECT_EQ(ascii(n.save.objects[0].name), "PGM1");
    // The inner PGM1 is a program (0x0201), whereas the outer object of that name is itself a save
    // file (0x1901).
    EXPECT_EQ(n.save.objects[0].type, 0x0201);
    EXPECT_EQ(ascii(n.save.objects[0].attribute), "CPPLE");
}

TEST_F(RealSaveFileDetail, MemberTextCarriesItsCcsidAndFileKinds) {
    SaveFile s = read(load("IBMISAVF.SAV"));
    ASSERT_EQ(s.objects.size(), 6u);
    // Index 2 is PF1 and index 3 is PF2, as in kSavrstFiles after the two PGM objects. A CCSID of
    // 37 is kept, while the unset one has to come out as nullopt, not as 0.
    EXPECT_EQ(s.objects[2].members[0].text->ccsid, 37);
    EXPECT_EQ(s.objects[3].members[0].text->ccsid, std::nullopt);  // CCSID 0: none given
    EXPECT_EQ(s.objects[2].file_kind, (FileKind{false, false, true}));
    EXPECT_EQ(s.objects[3].file_kind, (FileKind{false, false, false}));
    SaveFile noxdb = read(load("NOXDB.SAV"));
    // Index 7 is QRPGLEREF; the middle flag marks a source file, as in the source_file helper of
    // model_test.cpp.
    EXPECT_EQ(noxdb.objects[7].file_kind, (FileKind{false, true, false}));
    EXPECT_EQ(ascii(noxdb.objects[1].created_release), "V7R3M0");
    EXPECT_EQ(ascii(noxdb.objects[1].creator), "NLI");
    EXPECT_EQ(ascii(noxdb.objects[1].created_on_system), "DKSRV133");
}

// The files a first version of the reader called damaged, read as they hold. How each value
// is known: the objects' names, types and owners are the descriptors' object entries (their
// texts and creation data agree: CRTCMD commands from QCMDSRC in USRSPC, an SQL collection's
// journal, receivers and catalog views in HATS, the source members of one file in OADEMO, as
// each project's build describes); every entry of each stream is ticked off by exactly one
// of them (check passes with nothing left over), and every compressed body decodes to its
// size. The stream file of QSI67856's saved save file is named by the directory and link
// records of its descriptor; the descriptor writes "*STMF" beside its code.
struct NewFile {
    const char* file;
    std::uint8_t target;
    const char* library;              // "" for none
    std::vector<std::pair<std::string, std::uint16_t>> objects;  // name (or path), type
    std::vector<std::string> members;                            // FILE/MEMBER, data members
    std::vector<std::string> notes;
    std::vector<std::pair<std::string, std::uint16_t>> nested;   // the objects of a saved save file
};

std::vector<std::pair<std::string, std::uint16_t>> hats_objects() {
    // PRODUCT stands here twice, as 0x0201 and as 0x0301: a name alone does not identify an
    // object, so the lists pair it with its type.
    std::vector<std::pair<std::string, std::uint16_t>> o = {{"HATS", 0x0401}, {"QSQJRN", 0x0901}, {"PRODUCT", 0x0201},
                                                           {"PRODUCT", 0x0301}, {"CHAT", 0x1901}, {"ORDERS", 0x1901}};
    for (const char* view : {"SYSCHKCST", "SYSCOLUMNS", "SYSCST", "SYSCSTCOL", "SYSCSTDEP", "SYSFIELDS", "SYSINDEXES",
                             "SYSKEYCST", "SYSKEYS", "SYSPACKAGE", "SYSREFCST", "SYSTABDEP", "SYSTABLES", "SYSTRIGCOL",
                             "SYSTRIGDEP", "SYSTRIGGER", "SYSTRIGUPD", "SYSVIEWDEP", "SYSVIEWS"})
        o.emplace_back(view, 0x1901);
    for (const char* file : {"ITEMS", "XITEM", "PRODUCTS", "XPRODCAT"}) o.emplace_back(file, 0x1901);
    // The prefix gives up one zero from 10 on, which keeps the names at ten characters:
    // QSQJRN0004, then QSQJRN0010. The ten receivers bring the list to 6 + 19 + 4 + 10 = 39
    // objects.
    for (int r = 4; r <= 13; ++r) o.emplace_back((r < 10 ? "QSQJRN000" : "QSQJRN00") + std::to_string(r), 0x0701);
    return o;
}

// An empty list expects nothing at all there, so a stray member or nested object fails the test.
// HATS.SAV has 39 objects but data members in only four of them.
const NewFile kNewFiles[] = {
    {"USRSPC.SAV", 0x38, "QTEMP", {{"CHGUSRSPC", 0x1905}, {"CRTUSRSPC", 0x1905}, {"RTVUSRSPC", 0x1905}}, {}, {}, {}},
    {"HATS.SAV", 0x43, "HATS", hats_objects(), {"CHAT/CHAT", "ORDERS/ORDERS", "ITEMS/ITEMS", "PRODUCTS/PRODUCTS"}, {}, {}},
    {"OADEMO.SAV", 0x45, "DIST", {{"OADEMO", 0x1901}},
     {"OADEMO/AFPPRTF", "OADEMO/AFPPRT", "OADEMO/DB2CSV", "OADEMO/DB2CSVD", "OADEMO/DB2CSVPDM", "OADEMO/JMAP",
      "OADEMO/JMAPC", "OADEMO/SHIFT", "OADEMO/SPL2PCD", "OADEMO/MAKE"},
     {}, {}},
    {"QSI67856.SAV", 0x42, "Q5770UME", {{"PCCR", 0x190A}, {"QSI67856J1", 0x1901}}, {}, {},
     {{"/QOpenSys/QIBM/ProdData/UME/Pegasus/lib/QP/QSI67856J1/libpegcommon.so", 0x1E01}}},
    {"SI71962.SAV", 0x45, "Q5770DG1", {{"PCCR", 0x190A}, {"QZSRDAV", 0x0203}, {"QZSRDAVF", 0x0203}, {"QZSRDAVQS", 0x0203}},
     {},
     {"block 874: the last 6 bytes of compressed entry QZSRDAVQS lie under the save's closing check value: the last 134 "
      "of its 273920 bytes are not in the file"},
     {}},
};

void PrintTo(const NewFile& f, std::ostream* os) { *os << f.file; }

class NewRealSaveFile : public ::testing::TestWithParam<NewFile> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(real_dir() / "new")) GTEST_SKIP() << "no real save files at " << real_dir() / "new";
    }
};

std::vector<std::pair<std::string, std::uint16_t>> objects_of(const SaveFile& s) {
    std::vector<std::pair<std::string, std::uint16_t>> out;
    // An object with a path is listed by it, like the .so file in QSI67856.SAV; the others go by
    // name.
    for (const Object& o : s.objects) out.emplace_back(o.path ? o.path->utf8("\uFFFD") : ascii(o.name.bytes), o.type);
    return out;
}

TEST_P(NewRealSaveFile, ReadAsItHoldsAndWhole) {
    const NewFile& want = GetParam();
    const Bytes bytes = load(std::string("new/") + want.file);
    // Both modes must agree on everything but the notes, and the file is loaded once for both.
    for (Mode mode : {Mode::check, Mode::list}) {
        SaveFile s = read(bytes, mode);
        // Comparing the messages with an empty list, instead of testing for emptiness, makes a
        // failure print them.
        EXPECT_EQ(messages(s), std::vector<std::string>{});
        EXPECT_EQ(messages(s.not_understood), std::vector<std::string>{});
        // The note on SI71962.SAV concerns bytes absent from a compressed body, which listing does
        // not decode; so list mode is not held to the notes.
        if (mode == Mode::check) {
            EXPECT_EQ(messages(s.notes), want.notes);
        }
        EXPECT_EQ(s.target_release, Release{want.target});
        EXPECT_EQ(ascii(s.library), want.library);
        EXPECT_EQ(objects_of(s), want.objects);
        std::vector<std::string> members;
        for (const Object& o : s.objects)
            for (const Member& m : o.members) members.push_back(ascii(o.name.bytes) + "/" + ascii(m.name.bytes));
        EXPECT_EQ(members, want.members);
        std::vector<std::pair<std::string, std::uint16_t>> nested;
        // Each nested save has problem lists of its own, so they are checked one by one, while the
        // objects of all nested saves go into one list.
        for (const NestedSave& n : s.nested) {
            EXPECT_EQ(messages(n.save), std::vector<std::string>{});
            EXPECT_EQ(messages(n.save.not_understood), std::vector<std::string>{});
            for (const auto& o : objects_of(n.save)) nested.push_back(o);
        }
        EXPECT_EQ(nested, want.nested);
    }
}

INSTANTIATE_TEST_SUITE_P(New, NewRealSaveFile, ::testing::ValuesIn(kNewFiles), [](const auto& info) {
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
});

// The third compression format: every member of OADEMO's source file decodes to the records
// its member row counts.
TEST_F(RealSaveFileDetail, OademoMembersDecodeToTheirRecordCounts) {
    // SetUp looks only for the parent folder, so the subfolder needs its own check.
    if (!std::filesystem::exists(real_dir() / "new")) GTEST_SKIP();
    struct Counter final : RecordSink {
        void record(std::uint64_t, std::span<const std::uint8_t>) override { ++records; }
        std::uint64_t records = 0;
    };
    struct Members final : MemberVisitor {
        void member(const MemberEntry& e, EntryBody& body) override {
            // A new counter and decoder for each member, so that no count carries over; the
            // counter is declared first because the decoder is built on it and must be destroyed
            // before it.
            Counter counter;
            MemberDecoder decoder(counter);
            EXPECT_EQ(decode_member(e, body, decoder), std::nullopt) << ascii(e.member.bytes);
            // Guards the dereference below. On failure ASSERT returns from this callback only,
            // before ++members, so the final count of members fails as well.
            ASSERT_NE(e.row, nullptr);
            EXPECT_EQ(counter.records, e.row->records_current) << ascii(e.member.bytes);
            EXPECT_TRUE(e.compressed);
            ++members;
        }
        int members = 0;
    } visitor;
    const Bytes bytes = load("new/OADEMO.SAV");
    MemorySource source(bytes);
    SaveFile s = read_save_file(source, "OADEMO.SAV", {.members = &visitor});
    // Without this count the test could pass with the visitor never called. Ten is also the number
    // of OADEMO members listed in kNewFiles.
    EXPECT_EQ(visitor.members, 10);
    // All ten bodies are expected in a single format, so the list has one entry rather than one
    // per member.
    EXPECT_EQ(s.compression, std::vector<BodyFormat>{BodyFormat::chunked_trs});
}

}  // namespace
}  // namespace veld::savfile::test
