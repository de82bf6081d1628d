// Save files written with data compression: entries known by their header
// that end after their compressed bytes, possibly inside a record.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e.h"

namespace veld {
namespace {

using test::TempDir;
using namespace e2e;

// Runs veld NAME; the listing is made as NAME.INF beforehand, so that it
// keeps that name.
std::string list(const std::string& name) {
    // The empty file also guards the comparison: if veld writes nothing, the text read back is "",
    // which no expected listing equals, as even one without lines holds the closing \x1A.
    TempDir::write_file(name + ".INF", "");
    test::ProcessResult r = veld({name});
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns a string. After a failed run the file is therefore still
    // read and compared.
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    // The listing belongs in the file alone; anything on standard output is a failure.
    EXPECT_EQ(r.out, "");
    return TempDir::read_file(name + ".INF");
}

// Shared by the SaveFiles and Mended cases below. A case goes the same way in both: its
// description is built into C.SAV, veld lists that file, and the result is compared with the
// case's lines.
class CompressedWalk : public ::testing::TestWithParam<ListingCase> {};

TEST_P(CompressedWalk, ListsTheRealEntries) {
    // Must stay first and live to the end of the test: C.SAV and C.INF are bare names, so they
    // land in whatever directory is current.
    TempDir dir;
    save_file("C.SAV", GetParam().description);
    EXPECT_EQ(list("C"), listing(GetParam().lines));
}

// The compressed sizes place the next header relative to 512-byte boundaries. After 1200 bytes
// without "packed" it waits for the boundary at 1536; after 1000 packed bytes it follows at once,
// inside a record; 1534 packed bytes leave two before 1536, which splits its marker. "raw 373"
// overwrites the compressed length of the entry before it: with FFFFFFFF the walk runs past the
// end, so LIAR is listed and GONE is not. HIDDEN and ALSO lie inside the nested file and must not
// appear; only INNER itself does.
INSTANTIATE_TEST_SUITE_P(
    SaveFiles, CompressedWalk,
    ::testing::Values(
        ListingCase{"NextEntryAtTheNextBoundary",
                       "format realistic\nentry QSRDSSPC.1 code=19DB records=12 descriptor=MYLIB\n"
                       "entry PGM code=0201 compressed=1200\nentry FILE code=0B90 records=10\n",
                       {"19DB  QSRDSSPC.1          MYLIB", "0201  PGM", "0B90  FILE"}},
        ListingCase{"EntriesStartingInsideRecords",
                       "format realistic\nentry ONE code=0201 compressed=1000 packed\n"
                       "entry TWO code=0202 compressed=300 packed\nentry THREE code=0203 compressed=77\n"
                       "entry FOUR code=0B90 records=12\n",
                       {"0201  ONE", "0202  TWO", "0203  THREE", "0B90  FOUR"}},
        ListingCase{"CompressedBytesEndingOnABoundary",
                       "format realistic\nentry ONE code=0201 compressed=1024\nentry TWO code=0202 compressed=512 packed\n"
                       "entry THREE code=0203 records=9\n",
                       {"0201  ONE", "0202  TWO", "0203  THREE"}},
        // The next header's marker is cut by the record's end.
        ListingCase{"HeaderAcrossTwoRecords",
                       "format realistic\nentry ONE code=0201 compressed=1534 packed\n"
                       "entry TWO code=0202 compressed=2 packed\nentry THREE code=0203 compressed=9\n",
                       {"0201  ONE", "0202  TWO", "0203  THREE"}},
        ListingCase{"UncompressedEntryAfterAPackedOne",
                       "format realistic\nentry ONE code=0201 compressed=100 packed\n"
                       "entry TWO code=0202 records=11\nentry THREE code=0203 compressed=50\n",
                       {"0201  ONE", "0202  TWO", "0203  THREE"}},
        ListingCase{"CompressedDescriptorEntryShowsNoDescriptor",
                       "format realistic\nentry QSRDSSPC.1 code=19DB compressed=700\nentry X code=0201\n",
                       {"19DB  QSRDSSPC.1", "0201  X"}},
        ListingCase{"NestedSaveFileSteppedOver",
                       "format realistic\nentry FIRST code=0201 compressed=600\n"
                       "nested INNER\nformat realistic\nentry HIDDEN code=0201 compressed=300\n"
                       "entry ALSO code=0B90 records=9\nend\nentry LAST code=0203 records=9\n",
                       {"0201  FIRST", "1390  INNER", "0203  LAST"}},
        ListingCase{"HugeCompressedLengthEndsAtTheEnd",
                       "format realistic\nentry ONE code=0201 records=9\n"
                       "entry LIAR code=0202 compressed=100\nraw 373 FFFFFFFF\nentry GONE code=0203\n",
                       {"0201  ONE", "0202  LIAR"}},
        // Without the descriptor text the header is walked by its record count.
        ListingCase{"MarkersIncompleteWalksByCount",
                       "entry ONE code=0201 records=10\nraw 1 FFFFFFFF\nraw 373 00000200\n"
                       "entry TWO code=0202 records=9\n",
                       {"0201  ONE", "0202  TWO"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The descriptor's library where the 9th record leaves positions 259-268 blank (as saves of
// current releases do): from the library section at the space data offset that positions
// 30-32 of that record give; a compressed descriptor shows the first one's. And saves of the
// older layout (target release below 40h), whose entries take 1 + their body blocks (73-76),
// some fewer than 9.
INSTANTIATE_TEST_SUITE_P(
    Mended, CompressedWalk,
    ::testing::Values(
        ListingCase{"LibraryFromTheLibrarySection",
                    "format realistic\nentry QSRDSSPC.1 code=19DB records=20\nraw 30 001000 record=9\n"
                    "raw 3 \"MYLIB\" record=17\nentry X code=0201\n",
                    {"19DB  QSRDSSPC.1          MYLIB", "0201  X"}},
        ListingCase{"AFilledFieldKeepsItsText",
                    "format realistic\nentry QSRDSSPC.1 code=19DB records=20 descriptor=FIELD\nraw 30 001000 record=9\n"
                    "raw 3 \"MYLIB\" record=17\nentry X code=0201\n",
                    {"19DB  QSRDSSPC.1          FIELD", "0201  X"}},
        ListingCase{"ASectionPastTheEntryIsNotRead",
                    "format realistic\nentry QSRDSSPC.1 code=19DB records=12\nraw 30 001000 record=9\n"
                    "entry X code=0201 records=10\nraw 3 \"OTHER\" record=5\n",
                    {"19DB  QSRDSSPC.1", "0201  X"}},
        ListingCase{"ACompressedDescriptorShowsTheFirstOnesLibrary",
                    "format realistic\nentry QSRDSSPC.1 code=19DB records=12 descriptor=MYLIB\n"
                    "entry QSRDSSPC.1 code=19DB compressed=700\nentry X code=0201\n",
                    {"19DB  QSRDSSPC.1          MYLIB", "19DB  QSRDSSPC.1          MYLIB", "0201  X"}},
        ListingCase{"OlderLayoutEntriesByTheirBodyBlocks",
                    "format realistic\nsave target=0x38\nentry QSRDSSPC.1 code=19DB records=12 descriptor=QTEMP\n"
                    "entry A code=1905 records=4\nraw 205 00000010\nentry B code=1905 records=5\nraw 205 00000010\n"
                    "entry C code=1905 records=4\nraw 205 00000010\n",
                    {"19DB  QSRDSSPC.1          QTEMP", "1905  A", "1905  B", "1905  C"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Save files made by real systems, when the shared folder is there.
struct RealCase {
    // May name a subfolder, as in new/HATS.
    const char* file;  // in ../shared/real-savf, without .SAV
    std::vector<std::string> lines;
    // Lets gtest print a failing case by its file name instead of dumping the bytes of the struct.
    friend void PrintTo(const RealCase& c, std::ostream* os) { *os << c.file; }
};

class RealSaveFile : public ::testing::TestWithParam<RealCase> {};

// The real files go through the same list() and listing() as the built ones; only the source of
// the save file differs.
TEST_P(RealSaveFile, ListsItsObjects) {
    std::filesystem::path real = std::filesystem::path(VELD_SOURCE_DIR) / ".." / "shared" / "real-savf";
    std::filesystem::path source = real / (std::string(GetParam().file) + ".SAV");
    // A machine without the shared folder skips these cases and does not fail them.
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no " << source;
    TempDir dir;
    // stem() drops both folder and extension, so new/HATS.SAV is copied to HATS.SAV and listed as
    // HATS.
    const std::string name = source.stem().string();
    // veld works on a copy, so the .INF is written beside the copy and the shared folder stays as
    // it is.
    std::filesystem::copy_file(source, name + ".SAV");
    // copy_file can carry over the source's permissions. This sets the copy to exactly owner read
    // and write, whatever the shared file had.
    std::filesystem::permissions(name + ".SAV", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(list(name), listing(GetParam().lines));
}

// The lines have fixed columns: a four-character code, two blanks, then names padded to ten.
// QSRDSSPC.1 fills the first name column, the ten blanks stand for an empty second one, and the
// library comes third, where the 1390 lines show 01.
std::string descriptor(const std::string& library) { return "19DB  QSRDSSPC.1          " + library; }

// The bare PGM1 and PGM2 are placeholders without a code, so this list matches no listing until
// with_programs has filled them in.
const std::vector<std::string> kAnsibleLibrary = {
    descriptor("SAVRST"),   "PGM1",
    "PGM2",                 descriptor("SAVRST"),
    "0B90  PF1       LICKEYFILE", "0C90  PF1       LICKEYFILE",
    "0B90  PF2       QSI69340", "0B90  PF2       QSI69764",
    "0B90  PF2       QSI70544", "0701  ANSIJSNRC1",
    "0701  ANSIJSNRC2"};

// Gives the lines of two save files that differ only in the code of their programs: "190A" turns
// the second line into "190A  PGM1", "0201" into "0201  PGM1".
std::vector<std::string> with_programs(const std::string& code) {
    // A copy, so that one case's codes do not show up in the other's lines.
    std::vector<std::string> lines = kAnsibleLibrary;
    // Index 1 and index 2 are the placeholders; a line added before them in kAnsibleLibrary has to
    // move these indexes too.
    lines[1] = code + "  PGM1";
    lines[2] = code + "  PGM2";
    return lines;
}

// Each list holds the entries in the order of the listing, including a second descriptor line
// where the file has one. The library comes from the file's contents, not from its name:
// new/OADEMO shows DIST and QSI70931 shows Q5770SS1. SAVRST ends like kAnsibleLibrary from the
// second descriptor on, but has 1390 entries where that list has its programs.
INSTANTIATE_TEST_SUITE_P(
    Shared, RealSaveFile,
    ::testing::Values(
        RealCase{"IBMISAVF", with_programs("190A")}, RealCase{"SAVRST74", with_programs("0201")},
        RealCase{"ILECURL",
                 {descriptor("ILECURL"), "0203  ILECURL", "1937  ILECURL", descriptor("ILECURL"),
                  "0B90  QRPGLEREF ILECURL"}},
        RealCase{"QSI70931", {descriptor("Q5770SS1"), "190A  PCCR", "0201  QPZ1SQ47", "0201  QSQAPM24"}},
        RealCase{"QSI70544", {descriptor("Q5770SS1"), "190A  PCCR", "0201  QLZAALK", "0201  QLZAMACP"}},
        RealCase{"SAVRST",
                 {descriptor("SAVRST"), "1390  PGM1      SAVRST    01", "1390  SAVF1     SAVRST    01",
                  descriptor("SAVRST"), "0B90  PF1       LICKEYFILE", "0C90  PF1       LICKEYFILE",
                  "0B90  PF2       QSI69340", "0B90  PF2       QSI69764", "0B90  PF2       QSI70544",
                  "0701  ANSIJSNRC1", "0701  ANSIJSNRC2"}},
        // The second descriptor is compressed: the first one's library.
        RealCase{"NOXDB",
                 {descriptor("NOXDB"), "0203  JSONXML", "190A  SQLTRACE", "1937  JSONXML", "1937  NOXDB",
                  descriptor("NOXDB"), "0B90  H         JSONXML", "0B90  QCLLESRC  TRACE",
                  "0B90  QRPGLEREF JSONPARSER", "0B90  QRPGLEREF XMLPARSER", "0B90  QRPGLEREF NOXDB",
                  "0B90  QSRVSRC   JSONXML"}},
        RealCase{"new/HATS",
                 {descriptor("HATS"), "0201  PRODUCT", "0301  PRODUCT", descriptor("HATS"), "0B90  CHAT      CHAT",
                  "0B90  ORDERS    ORDERS", "0B90  ITEMS     ITEMS", "0B90  PRODUCTS  PRODUCTS",
                  "0C90  PRODUCTS  PRODUCTS", "0C90  XPRODCAT  IX_PR00001", "0701  QSQJRN0004", "0701  QSQJRN0005",
                  "0701  QSQJRN0006", "0701  QSQJRN0007", "0701  QSQJRN0008", "0701  QSQJRN0009", "0701  QSQJRN0010",
                  "0701  QSQJRN0011", "0701  QSQJRN0012", "0701  QSQJRN0013"}},
        RealCase{"new/OADEMO",
                 {descriptor("DIST"), "0B90  OADEMO    AFPPRTF", "0B90  OADEMO    AFPPRT", "0B90  OADEMO    DB2CSV",
                  "0B90  OADEMO    DB2CSVD", "0B90  OADEMO    DB2CSVPDM", "0B90  OADEMO    JMAP",
                  "0B90  OADEMO    JMAPC", "0B90  OADEMO    SHIFT", "0B90  OADEMO    SPL2PCD", "0B90  OADEMO    MAKE"}},
        RealCase{"new/QSI67856", {descriptor("Q5770UME"), "190A  PCCR", "1390  QSI67856J1Q5770UME  01"}},
        RealCase{"new/SI71962",
                 {descriptor("Q5770DG1"), "190A  PCCR", "0203  QZSRDAV", "0203  QZSRDAVF", "0203  QZSRDAVQS"}},
        // The older layout: the field at 259-268 filled (the library section starts at +100h),
        // and the three commands walked by their body blocks.
        RealCase{"new/USRSPC", {descriptor("QTEMP"), "1905  CHGUSRSPC", "1905  CRTUSRSPC", "1905  RTVUSRSPC"}}),
    [](const auto& info) {
        std::string name = info.param.file;
        // gtest accepts only letters, digits and underscores in these names, so new/HATS becomes
        // new_HATS. Keeping the folder part also keeps names apart if the same file name occurs in
        // both places.
        std::replace(name.begin(), name.end(), '/', '_');
        return name;
    });

}  // namespace
}  // namespace veld
