// Platform failures met by a whole run of veld: what the run returns, what reaches ERRLOGD,
// and that the save file and a listing that must be kept come through unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lister/run.h"
#include "tests/support/run_process.h"
#include "tests/support/test_platform.h"
#include "tools/savefile_builder.h"

namespace veld {
namespace {

using test::Service;
using test::TempDir;
using test::TestPlatform;

// One entry of the 80-character block ERRLOGD received.
struct Logged {
    std::string block;
    std::string module() const { return block.substr(5, 8); }
    std::string stamp() const { return block.substr(13, 16); }
    std::string text() const { return block.substr(29, 51); }
    std::string code() const { return block.substr(78, 2); }
};

std::string text(const std::string& message, const std::string& code) {
    return " " + message + std::string(40 - message.size(), ' ') + " STATUS=" + code;
}

const std::string kDiskFull = "DISK IS FULL";
const std::string kTooManyFiles = "TOO MANY FILES; DIR. FULL; FILE R-ONLY";
const std::string kNoMemory = "OUT OF MEMORY - NO MORE BUFFERS";
const std::string kCritical = "DOS CRITICAL ERROR";
const std::string kSequence = "INVALID SEQUENCE OF OPERATIONS";
const std::string kOldListing = "OLD LISTING\r\n\x1A";

// A save file of `entries` entries of 9 records; 100 entries make a listing of more than the
// listing's 1 KB buffer, so that it reaches the disk while the walk goes on.
std::string save_file(int entries) {
    savgen::SaveFileBuilder builder;
    for (int i = 1; i <= entries; ++i) builder.entry("OBJECT" + std::to_string(100000 + i), 0x02, 0x01);
    return builder.build();
}

// One run of veld FAULT in a fresh directory, the modules wired as main wires them, with a
// stand-in ERRLOGD that keeps every block it is given.
class FaultRun {
public:
    // Without the stand-in, ERRLOGD is looked for by the host as in a real run.
    explicit FaultRun(int entries, bool existing_listing = false, bool stand_in = true)
        : save_(save_file(entries)) {
        TempDir::write_file("fault.sav", save_);
        if (existing_listing) TempDir::write_file("fault.inf", kOldListing);
        os.set_command_tail(" FAULT");
        os.set_clock(LocalTime{2024, 3, 7, 14, 5, 9, 33});
        if (!stand_in) return;
        os.set_program("ERRLOGD", [this](char* block) {
            logged.push_back(Logged{std::string(block, 80)});
            return errlogd_returns;
        });
    }

    int run() { return VeldRun{os}.run(); }

    // The save file is never written, created over or changed.
    void expect_save_file_unchanged() const {
        EXPECT_EQ(TempDir::read_file("fault.sav"), save_);
        for (const std::string& call : os.calls(Service::create_file)) EXPECT_NE(call, "fault.sav");
        for (const std::string& call : os.calls(Service::open_file)) EXPECT_NE(call, "fault.sav read_write");
    }

    std::vector<std::string> listing_lines() const {
        std::vector<std::string> lines;
        std::string listing = TempDir::read_file("fault.inf");
        std::size_t start = 0;
        while (start < listing.size() && listing[start] != '\x1A') {
            std::size_t end = listing.find_first_of("\r\x1A", start);
            lines.push_back(listing.substr(start, end - start));
            start = end == std::string::npos ? listing.size() : end + 1;
            if (start < listing.size() && listing[start] == '\n') ++start;
        }
        return lines;
    }

    TempDir dir;  // made before the files and the platform, gone after them
    TestPlatform os;
    std::vector<Logged> logged;
    std::uint16_t errlogd_returns = 0;

private:
    std::string save_;
};

TEST(FaultFree, ListsEverythingAndNeverCallsErrlogd) {
    FaultRun r{100};
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.os.count(Service::call_program), 0);
    std::vector<std::string> lines = r.listing_lines();
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines.front(), "0201  OBJECT100001");
    EXPECT_EQ(lines.back(), "0201  OBJECT100100");
    r.expect_save_file_unchanged();
}

// Failures while the listing is written or opened. Each ends with status 1 (a file error was
// reported and the return code is 0 after ERRLOGD ran), with the entries shown, the save file
// unchanged and an existing listing kept where the open was refused before replacing it.
struct ListingCase {
    const char* name;
    int entries;
    std::function<void(TestPlatform&)> fault;
    std::vector<std::string> first_entries;  // texts of the first entries logged, in order
    std::size_t logged;                      // how many entries in all
    bool listing_kept;                       // the existing listing survives
    friend void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }
};

class ListingFault : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingFault, StatusLogAndFiles) {
    const ListingCase& c = GetParam();
    FaultRun r{c.entries, true};
    c.fault(r.os);

    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(r.os.out, "");
    ASSERT_EQ(r.logged.size(), c.logged);
    for (std::size_t i = 0; i < r.logged.size(); ++i) {
        EXPECT_EQ(r.logged[i].block[0], 'P');
        EXPECT_EQ(r.logged[i].module(), "VELTIO  ") << i;
        EXPECT_EQ(r.logged[i].stamp(), "2024030714050933") << i;
        if (i < c.first_entries.size()) {
            EXPECT_EQ(r.logged[i].text(), c.first_entries[i]) << i;
        }
    }
    r.expect_save_file_unchanged();
    if (c.listing_kept) {
        EXPECT_EQ(TempDir::read_file("fault.inf"), kOldListing);
    } else {
        EXPECT_NE(TempDir::read_file("fault.inf"), kOldListing);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Listing, ListingFault,
    ::testing::Values(
        // Three lines stay in the buffer until the close, where the disk is full.
        ListingCase{"DiskFullAtClose", 3, [](TestPlatform& os) { os.store_only(1, 10); },
                    {text(kDiskFull, "34")}, 1, false},
        // The first full buffer cannot be stored; the walk goes on and the rest is written.
        ListingCase{"DiskFullWhileListing", 100, [](TestPlatform& os) { os.store_only(1, 0); },
                    {text(kDiskFull, "34")}, 1, false},
        // Every write is short: the buffer that fills during the walk is reported, the close too.
        ListingCase{"DiskFullForGood", 100, [](TestPlatform& os) { os.store_only(1, 0, true); },
                    {text(kDiskFull, "34"), text(kDiskFull, "34")}, 2, false},
        ListingCase{"WriteFault", 3, [](TestPlatform& os) { os.fail(Service::write_file, 1, dos::kWriteFault); },
                    {text(kCritical, "97")}, 1, false},
        // The listing cannot be created: its open is reported, then every line and the close
        // are refused on a file that is not open.
        ListingCase{"AccessDenied", 3,
                    [](TestPlatform& os) { os.fail(Service::create_file, 1, dos::kAccessDenied); },
                    {text(kTooManyFiles, "91"), text(kSequence, "95"), text(kSequence, "95"),
                     text(kSequence, "95"), text(kSequence, "95")},
                    5, true},
        ListingCase{"TooManyOpenFiles", 3,
                    [](TestPlatform& os) { os.fail(Service::create_file, 1, dos::kTooManyOpenFiles); },
                    {text(kTooManyFiles, "91"), text(kSequence, "95")}, 5, true},
        // The listing's buffer is the only memory asked for: the open is refused before the
        // existing listing is touched.
        ListingCase{"NoMemory", 3,
                    [](TestPlatform& os) { os.fail(Service::allocate, 1, dos::kNotEnoughMemory); },
                    {text(kNoMemory, "96"), text(kSequence, "95")}, 5, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListingFault, NoMemoryStruckTheListingBuffer) {
    FaultRun r{3, true};
    r.os.fail(Service::allocate, 1, dos::kNotEnoughMemory);
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(r.os.calls(Service::allocate), std::vector<std::string>{"1024"});
    EXPECT_EQ(r.os.count(Service::create_file), 0);
}

// Failures of the save file: the open refused (the not-found message, no listing) or one read
// failing part-way (the lines before it are kept, the walk ends).
struct SaveCase {
    const char* name;
    std::function<void(TestPlatform&)> fault;
    std::string logged;
    int lines;  // lines of the listing; -1: none made
    friend void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }
};

class SaveFileFault : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveFileFault, StatusLogAndFiles) {
    const SaveCase& c = GetParam();
    FaultRun r{30};
    c.fault(r.os);

    EXPECT_EQ(r.run(), 1);
    ASSERT_EQ(r.logged.size(), 1u);
    EXPECT_EQ(r.logged[0].module(), "VELDIO  ");
    EXPECT_EQ(r.logged[0].text(), c.logged);
    r.expect_save_file_unchanged();
    if (c.lines < 0) {
        EXPECT_EQ(r.os.out, "Save file FAULT   .sav, not found\r\n");
        EXPECT_FALSE(TempDir::exists("fault.inf"));
        return;
    }
    EXPECT_EQ(r.os.out, "");
    std::vector<std::string> lines = r.listing_lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.lines));
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], "0201  OBJECT" + std::to_string(100001 + i));
}

INSTANTIATE_TEST_SUITE_P(
    SaveFile, SaveFileFault,
    ::testing::Values(
        SaveCase{"AccessDenied", [](TestPlatform& os) { os.fail(Service::open_file, 1, dos::kAccessDenied); },
                 text(kTooManyFiles, "91"), -1},
        SaveCase{"TooManyOpenFiles", [](TestPlatform& os) { os.fail(Service::open_file, 1, dos::kTooManyOpenFiles); },
                 text(kTooManyFiles, "91"), -1},
        // Read 1 is the open's look at the first two bytes; read n + 1 reads record n. Entry 11
        // holds records 99 to 107. Later reads succeed again, yet the walk does not go on out
        // of step: it ends at its next status test, after the entry's line when the failed read
        // was inside the entry.
        SaveCase{"ReadFaultInHeader", [](TestPlatform& os) { os.fail(Service::read_file, 4, dos::kReadFault); },
                 text(kCritical, "97"), 0},
        SaveCase{"ReadFaultAtEntryStart", [](TestPlatform& os) { os.fail(Service::read_file, 100, dos::kReadFault); },
                 text(kCritical, "97"), 10},
        SaveCase{"ReadFaultInsideEntry", [](TestPlatform& os) { os.fail(Service::read_file, 104, dos::kReadFault); },
                 text(kCritical, "97"), 11},
        // A file that fails every read from there on is reported once, not once a record.
        SaveCase{"ReadFaultPersists",
                 [](TestPlatform& os) { os.fail(Service::read_file, 104, dos::kReadFault, true); },
                 text(kCritical, "97"), 11}),
    [](const auto& info) { return std::string(info.param.name); });

// ERRLOGD that cannot be called: nothing is shown, it is tried once only, and the error number
// of the failed call is the exit status when that call was the last thing the run did. A
// log program that reports its own failure passes its code on in the same way.
struct ErrlogdCase {
    const char* name;
    std::function<void(FaultRun&)> setup;
    int status;
    friend void PrintTo(const ErrlogdCase& c, std::ostream* os) { *os << c.name; }
};

class ErrlogdFault : public ::testing::TestWithParam<ErrlogdCase> {};

TEST_P(ErrlogdFault, LastCallOfTheRun) {
    FaultRun r{3, true};
    r.os.store_only(1, 10);  // the only error: the disk is full at the listing's close
    GetParam().setup(r);
    EXPECT_EQ(r.run(), GetParam().status);
    EXPECT_EQ(r.os.out, "");
    EXPECT_EQ(r.os.err, "");
    EXPECT_EQ(r.os.count(Service::call_program), 1);
    r.expect_save_file_unchanged();
}

// Whatever became of the error report (no module, a module that cannot be loaded or stores
// nothing, or one that ran), the run ends with 1: the status tells the failure, not the report.
INSTANTIATE_TEST_SUITE_P(
    Errlogd, ErrlogdFault,
    ::testing::Values(
        ErrlogdCase{"Missing", [](FaultRun& r) { r.os.fail(Service::call_program, 1, dos::kFileNotFound); }, 1},
        ErrlogdCase{"NotLoadable", [](FaultRun& r) { r.os.fail(Service::call_program, 1, dos::kBadFormat); }, 1},
        ErrlogdCase{"AlreadyActive", [](FaultRun& r) { r.os.fail(Service::call_program, 1, dos::kAccessDenied); }, 1},
        ErrlogdCase{"NoMemory", [](FaultRun& r) { r.os.fail(Service::call_program, 1, dos::kNotEnoughMemory); }, 1},
        ErrlogdCase{"CouldNotStore", [](FaultRun& r) { r.errlogd_returns = 29; }, 1},
        ErrlogdCase{"Ran", [](FaultRun&) {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The save file found by the existence query and gone (or its folder gone) when it is opened:
// not found, as if it had been missing at the query. The message, status 2, nothing logged, and
// the existing listing neither replaced nor emptied.
TEST(SaveFileFault, GoneBeforeItsOpenIsNotFound) {
    for (DosError gone : {dos::kFileNotFound, dos::kPathNotFound}) {
        SCOPED_TRACE(gone);
        FaultRun r{3, true};
        r.os.fail(Service::open_file, 1, gone);  // the first open is the save file's
        EXPECT_EQ(r.run(), 2);
        EXPECT_EQ(r.os.out, "Save file FAULT   .sav, not found\r\n");
        EXPECT_TRUE(r.logged.empty());
        EXPECT_EQ(r.os.count(Service::create_file), 0);
        EXPECT_EQ(TempDir::read_file("fault.inf"), kOldListing);
        r.expect_save_file_unchanged();
    }
}

// A save file that is there but cannot be opened gets the same message and status 1, logged or
// not: the error-log module changes only whether a line is logged.
TEST(SaveFileFault, ThereButNotOpenedIsAFileErrorWithOrWithoutTheLog) {
    for (DosError error : {dos::kAccessDenied, dos::kSharingViolation, dos::kGeneralFailure}) {
        for (bool errlogd : {true, false}) {
            SCOPED_TRACE(std::to_string(error) + (errlogd ? " logged" : " no module"));
            FaultRun r{3, true};
            r.os.fail(Service::open_file, 1, error);
            if (!errlogd) r.os.fail(Service::call_program, 1, dos::kFileNotFound, true);
            EXPECT_EQ(r.run(), 1);
            EXPECT_EQ(r.os.out, "Save file FAULT   .sav, not found\r\n");
            EXPECT_EQ(r.logged.size(), errlogd ? 1u : 0u);
            EXPECT_EQ(TempDir::read_file("fault.inf"), kOldListing);
        }
    }
}

TEST(ErrlogdFault, TriedOnceAndLaterCallsEndWithStatus1) {
    FaultRun r{100};
    r.os.store_only(1, 0, true);  // several errors, the first of them in the middle of the walk
    r.os.fail(Service::call_program, 1, dos::kFileNotFound);
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(r.os.count(Service::call_program), 1);
    EXPECT_TRUE(r.logged.empty());
    EXPECT_EQ(r.os.out, "");
    r.expect_save_file_unchanged();
}

// A real ERRLOGD.SO that is no loadable program, found by the host's dynamic call.
TEST(ErrlogdFault, NotLoadableFromTheHost) {
    FaultRun r{3, false, false};
    test::ProgramFolder programs;
    TempDir::write_file(programs.path() + "/" + test::module_file("errlogd"), "not a shared object");
    r.os.store_only(1, 10);
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(r.os.count(Service::call_program), 1);
    r.expect_save_file_unchanged();
}

}  // namespace
}  // namespace veld
