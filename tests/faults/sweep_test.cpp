// Every platform call of a whole run of veld failed in turn, with several errors: whatever
// fails, the run ends with an allowed status, leaves the save file as it was and nothing open,
// keeps or replaces a listing in the way, and either writes the whole listing or reports the
// failure to ERRLOGD.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "lister/run.h"
#include "tests/support/test_platform.h"
#include "tools/savefile_description.h"

namespace veld {
namespace {

using test::ProcessEnded;
using test::Service;
using test::service_name;
using test::TempDir;
using test::TestPlatform;

const std::string kOldListing = "OLD LISTING\r\n\x1A";

// The services that can fail.
const Service kFailing[] = {
    Service::get_attributes, Service::delete_file, Service::rename_file,  Service::open_file,
    Service::create_file,    Service::read_file,   Service::write_file,   Service::seek_file,
    Service::close_file,     Service::allocate,    Service::call_program,
};

struct Scenario {
    const char* name;
    std::string description;  // the save file FAULT.SAV
    bool listing_in_the_way;  // an old FAULT.INF stands where the listing goes
    bool errlogd;             // a stand-in ERRLOGD; without it the host looks for one and finds none
    friend void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }
};

// One way of failing the nth call of a service.
struct FaultKind {
    const char* name;
    DosError error;  // the error the failed call reports; 0 for a short write, which reports none
    bool write_only;
    std::function<void(TestPlatform&, Service, int)> arm;
};

const FaultKind kKinds[] = {
    {"error 5", dos::kAccessDenied, false,
     [](TestPlatform& os, Service s, int n) { os.fail(s, n, dos::kAccessDenied); }},
    {"error 8", dos::kNotEnoughMemory, false,
     [](TestPlatform& os, Service s, int n) { os.fail(s, n, dos::kNotEnoughMemory); }},
    {"error 31", dos::kGeneralFailure, false,
     [](TestPlatform& os, Service s, int n) { os.fail(s, n, dos::kGeneralFailure); }},
    {"error 31 from then on", dos::kGeneralFailure, false,
     [](TestPlatform& os, Service s, int n) { os.fail(s, n, dos::kGeneralFailure, true); }},
    {"short write", 0, true, [](TestPlatform& os, Service, int n) { os.store_only(n, 1); }},
    {"disk full from then on", 0, true, [](TestPlatform& os, Service, int n) { os.store_only(n, 0, true); }},
};

// What one run left behind.
struct Outcome {
    int status = -1;
    std::string save_file;
    bool has_listing = false;
    std::string listing;
    std::vector<std::string> log;
    std::string out;
    int open_files = 0;
    int held_blocks = 0;
    int struck = 0;
    int errlogd_calls = 0;  // tries to hand an entry to ERRLOGD: the error report was reached
};

// Runs veld FAULT in the current directory, the sweep's own, in which the last run may have
// left a listing and more: only the save file stays, and only when it is unchanged.
Outcome run(const Scenario& s, const std::string& save, const std::function<void(TestPlatform&)>& fault) {
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename() != "fault.sav") std::filesystem::remove_all(entry.path());
    if (!TempDir::exists("fault.sav")) TempDir::write_file("fault.sav", save);
    if (s.listing_in_the_way) TempDir::write_file("fault.inf", kOldListing);
    TestPlatform os;
    os.set_command_tail(" FAULT");
    os.set_clock(LocalTime{2024, 3, 7, 14, 5, 9, 33});
    if (s.errlogd) os.set_program("ERRLOGD", [](char*) -> std::uint16_t { return 0; });
    fault(os);

    Outcome o;
    try {
        o.status = VeldRun{os}.run();
    } catch (const ProcessEnded& ended) {
        o.status = ended.status;
    }
    o.save_file = TempDir::read_file("fault.sav");
    if (o.save_file != save) TempDir::write_file("fault.sav", save);
    o.has_listing = TempDir::exists("fault.inf");
    if (o.has_listing) o.listing = TempDir::read_file("fault.inf");
    o.log = os.log;
    o.out = os.out;
    o.open_files = os.open_files();
    o.held_blocks = os.held_blocks();
    o.struck = os.faults_struck();
    o.errlogd_calls = os.count(Service::call_program);
    return o;
}

bool names_save_file(const std::string& line) {
    std::string upper;
    for (char c : line) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return upper.find("FAULT.SAV") != std::string::npos;
}

// What is wrong with a faulted run, compared with the run without faults; empty when nothing.
std::vector<std::string> faults_of(const Scenario& s, const Outcome& o, const Outcome& clean,
                                   const std::string& save) {
    std::vector<std::string> found;
    const std::string before = s.listing_in_the_way ? kOldListing : "";
    // 0, 1, or 2 with the not-found message; never a number the failed call or its report left.
    if (o.status != 0 && o.status != 1 && o.status != 2) found.push_back("exit status " + std::to_string(o.status));
    if (o.save_file != save) found.push_back("the save file changed");
    for (const std::string& line : o.log) {
        bool writes = line.starts_with("create_file ") || line.starts_with("delete_file ") ||
                      line.starts_with("rename_file ") ||
                      (line.starts_with("open_file ") && line.ends_with(" read_write"));
        if (writes && names_save_file(line)) found.push_back("the save file was touched: " + line);
    }
    if (o.open_files != 0) found.push_back(std::to_string(o.open_files) + " files left open");
    if (o.held_blocks != 0) found.push_back(std::to_string(o.held_blocks) + " memory blocks not released");
    // A listing in the way is kept or replaced, never only removed.
    if (s.listing_in_the_way && !o.has_listing) found.push_back("the old listing is gone, no new one made");
    if (o.status == 0 && o.listing != clean.listing)
        found.push_back("exit status 0 with an incomplete listing");
    // A failed search of the save file is not logged: the not-found message and the exit status
    // are its report, and no listing is made.
    bool not_found = o.out.find(".sav, not found") != std::string::npos;
    if (not_found && o.status == 0) found.push_back("not-found message with exit status 0");
    if (o.status == 2 && !not_found) found.push_back("exit status 2 without the not-found message");
    if (not_found && o.listing != before) found.push_back("a listing made for a save file not found");
    if (o.listing != clean.listing && o.errlogd_calls == 0 && !not_found)
        found.push_back("incomplete listing, nothing reported");
    // Bounded: an error is reported once a request, and the requests are those of a clean run.
    if (o.log.size() > 2 * clean.log.size() + 100) found.push_back(std::to_string(o.log.size()) + " calls");
    return found;
}

class FaultSweep : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultSweep, EveryCallFailedInTurn) {
    const Scenario& s = GetParam();
    const std::string save = savgen::parse_description(s.description).build();
    TempDir dir;
    const Outcome clean = run(s, save, [](TestPlatform&) {});
    ASSERT_EQ(clean.status, 0);
    ASSERT_EQ(clean.errlogd_calls, 0);
    ASSERT_NE(clean.listing, "");
    ASSERT_EQ(faults_of(s, clean, clean, save), std::vector<std::string>{});

    std::vector<std::string> findings;
    int runs = 0;
    for (const FaultKind& kind : kKinds) {
        for (Service service : kFailing) {
            if (kind.write_only && service != Service::write_file) continue;
            for (int n = 1;; ++n) {
                Outcome o = run(s, save, [&](TestPlatform& os) { kind.arm(os, service, n); });
                ++runs;
                for (const std::string& f : faults_of(s, o, clean, save))
                    findings.push_back(std::string(kind.name) + ", " + service_name(service) + " call " +
                                       std::to_string(n) + ": " + f);
                if (o.struck == 0) break;
                if (n > static_cast<int>(2 * clean.log.size()) + 100) {
                    findings.push_back(std::string(kind.name) + ", " + service_name(service) +
                                       ": still striking at call " + std::to_string(n));
                    break;
                }
            }
        }
    }
    std::string shown;
    for (std::size_t i = 0; i < findings.size() && i < 40; ++i) shown += findings[i] + "\n";
    EXPECT_TRUE(findings.empty()) << findings.size() << " faults in " << runs << " runs, the first:\n"
                                  << shown;
}

// 30 entries of long names make a listing of more than its 1 KB buffer, so that a write
// reaches the disk in the middle of the walk and another at the close.
std::string entries(int n) {
    std::string d = "format realistic\nentry QSRDSSPC.1 code=19DB records=12 descriptor=MYLIB\n";
    for (int i = 1; i <= n; ++i)
        d += "entry OBJECT" + std::to_string(100000 + i) +
             "_WITH_A_LONG_NAME code=0201 records=" + std::to_string(9 + i % 3) + "\n";
    return d;
}

const std::string kCompressed =
    "format realistic\nentry QSRDSSPC.1 code=19DB records=12 descriptor=MYLIB\n"
    "entry ONE code=0201 compressed=1000 packed\nentry TWO code=0202 compressed=300 packed\n"
    "entry THREE code=0203 compressed=1534 packed\nentry FOUR code=0204 compressed=2 packed\n"
    "entry FIVE code=0B90 records=10\nentry SIX code=0205 compressed=77\n";

INSTANTIATE_TEST_SUITE_P(Runs, FaultSweep,
                         ::testing::Values(Scenario{"Entries", entries(30), false, true},
                                           Scenario{"EntriesWithoutErrlogd", entries(30), false, false},
                                           Scenario{"Compressed", kCompressed, false, true},
                                           Scenario{"CompressedWithoutErrlogd", kCompressed, false, false},
                                           Scenario{"ListingInTheWay", entries(4), true, true},
                                           Scenario{"ListingInTheWayWithoutErrlogd", entries(4), true,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veld
