// Save files cut short at every length around each record boundary and each entry boundary:
// the run ends after reading what is there, with status 0 (a cut file is listed as far as it
// goes, as a file whose size is no multiple of 528 is) and nothing left open, and every line of
// its listing but the last is the line of the whole file's listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lister/run.h"
#include "tests/support/test_platform.h"
#include "tools/savefile_description.h"

namespace veld {
namespace {

using test::ProcessEnded;
using test::Service;
using test::TempDir;
using test::TestPlatform;

constexpr std::uintmax_t kRecord = 528;
constexpr std::uintmax_t kPayload = 512;

// "L/D OBJECT DESCRIPTOR" in EBCDIC, at 151-171 of every entry header.
constexpr std::string_view kObjectDescriptor =
    "\xD3\x61\xC4\x40\xD6\xC2\xD1\xC5\xC3\xE3\x40\xC4\xC5\xE2\xC3\xD9\xC9\xD7\xE3\xD6\xD9";

struct Listed {
    int status = -1;
    std::vector<std::string> lines;
    int reads = 0;
    int open_files = 0;
    int held_blocks = 0;
};

// Runs veld CUT over the test platform on CUT.SAV in the current directory.
Listed list() {
    std::filesystem::remove("cut.inf");
    TestPlatform os;
    os.set_command_tail(" CUT");
    os.set_program("ERRLOGD", [](char*) -> std::uint16_t { return 0; });
    Listed l;
    try {
        l.status = VeldRun{os}.run();
    } catch (const ProcessEnded& ended) {
        l.status = ended.status;
    }
    std::string listing = TempDir::exists("cut.inf") ? TempDir::read_file("cut.inf") : "";
    std::size_t start = 0;
    while (start < listing.size() && listing[start] != '\x1A') {
        std::size_t end = listing.find_first_of("\r\x1A", start);
        l.lines.push_back(listing.substr(start, end - start));
        start = end == std::string::npos ? listing.size() : end + 1;
        if (start < listing.size() && listing[start] == '\n') ++start;
    }
    l.reads = os.count(Service::read_file);
    l.open_files = os.open_files();
    l.held_blocks = os.held_blocks();
    return l;
}

// The file offsets at which an entry header begins: FFFFFFFFh and the descriptor text at
// their places in the stream of 512-byte payloads, which may put a header inside a record.
std::vector<std::uintmax_t> entry_starts(const std::string& file) {
    std::string stream;
    for (std::size_t r = 0; r < file.size() / kRecord; ++r) stream.append(file, r * kRecord, kPayload);
    std::vector<std::uintmax_t> starts;
    for (std::size_t p = 0; p + 171 <= stream.size(); ++p)
        if (stream.compare(p, 4, "\xFF\xFF\xFF\xFF") == 0 &&
            stream.compare(p + 150, 21, kObjectDescriptor) == 0)
            starts.push_back(p / kPayload * kRecord + p % kPayload);
    return starts;
}

// Cuts 2 bytes either side of every `stride`th record boundary and of every entry start.
std::set<std::uintmax_t> cuts(const std::string& file, const std::vector<std::uintmax_t>& entries,
                              std::uintmax_t stride) {
    std::set<std::uintmax_t> at;
    auto around = [&](std::uintmax_t boundary) {
        for (std::uintmax_t c = boundary < 2 ? 0 : boundary - 2; c <= boundary + 2 && c < file.size(); ++c)
            at.insert(c);
    };
    for (std::uintmax_t b = 0; b <= file.size(); b += stride * kRecord) around(b);
    for (std::uintmax_t b : entries) around(b);
    return at;
}

// The whole file is listed, then cut ever shorter in place.
void sweep(const std::string& file, std::uintmax_t stride) {
    TempDir dir;
    TempDir::write_file("cut.sav", file);
    const Listed full = list();
    ASSERT_EQ(full.status, 0);
    ASSERT_FALSE(full.lines.empty());
    // Each listed entry has its header (a nested save file adds those of its own entries).
    const std::vector<std::uintmax_t> entries = entry_starts(file);
    ASSERT_GE(entries.size(), full.lines.size());

    std::set<std::uintmax_t> lengths = cuts(file, entries, stride);
    std::vector<std::string> findings;
    for (auto it = lengths.rbegin(); it != lengths.rend(); ++it) {
        std::uintmax_t length = *it;
        std::filesystem::resize_file("cut.sav", length);
        Listed l = list();
        std::string at = "cut at " + std::to_string(length) + ": ";
        if (l.status != 0) findings.push_back(at + "exit status " + std::to_string(l.status));
        if (l.lines.size() > full.lines.size())
            findings.push_back(at + std::to_string(l.lines.size()) + " lines");
        for (std::size_t i = 0; i + 1 < l.lines.size() && i < full.lines.size(); ++i)
            if (l.lines[i] != full.lines[i])
                findings.push_back(at + "line " + std::to_string(i + 1) + " " + l.lines[i]);
        // Bounded by the file, not by the counts in it: the open's look at the first bytes,
        // each record once at most, and the end, which the walk meets in at most two reads.
        std::uintmax_t records = (length + kRecord - 1) / kRecord;
        if (static_cast<std::uintmax_t>(l.reads) > records + 3)
            findings.push_back(at + std::to_string(l.reads) + " reads");
        if (l.open_files != 0 || l.held_blocks != 0) findings.push_back(at + "files or memory left");
    }
    std::string shown;
    for (std::size_t i = 0; i < findings.size() && i < 40; ++i) shown += findings[i] + "\n";
    EXPECT_TRUE(findings.empty()) << findings.size() << " faults in " << lengths.size()
                                  << " cuts, the first:\n"
                                  << shown;
}

TEST(TruncationSweep, GeneratedSaveFile) {
    sweep(savgen::parse_description(
              "format realistic\n"
              "entry QSRDSSPC.1 code=19DB records=12 descriptor=MYLIB\n"
              "entry PGM code=0201 records=10\n"
              "entry ONE code=0201 compressed=1000 packed\n"
              "entry TWO code=0202 compressed=300 packed\n"
              "entry THREE code=0203 compressed=1534 packed\n"
              "entry FOUR code=0204 compressed=2 packed\n"
              "entry FIVE code=0205 compressed=77\n"
              "nested INNER\nformat realistic\nentry HIDDEN code=0201 compressed=300\nend\n"
              "entry QSRDSSPC.1 code=19DB records=9 descriptor=OTHER\n"
              "entry FILE code=0B90 records=11\n"
              "entry LAST code=0206 compressed=600\n")
              .build(),
          1);
}

struct RealCase {
    const char* file;
    // Every record boundary is cut, or for the biggest file only every nth one (its entry
    // boundaries all the same), so that the sweep stays within seconds: cutting NOXDB at
    // every boundary takes half a minute.
    std::uintmax_t stride;
    friend void PrintTo(const RealCase& c, std::ostream* os) { *os << c.file; }
};

class RealTruncation : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealTruncation, CutAroundItsBoundaries) {
    std::filesystem::path source = std::filesystem::path(VELD_SOURCE_DIR) / ".." / "shared" / "real-savf" /
                                   (std::string(GetParam().file) + ".SAV");
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no " << source;
    sweep(TempDir::read_file(source.string()), GetParam().stride);
}

INSTANTIATE_TEST_SUITE_P(Shared, RealTruncation,
                         ::testing::Values(RealCase{"QSI70931", 1}, RealCase{"QSI70544", 1},
                                           RealCase{"IBMISAVF", 1}, RealCase{"ILECURL", 1},
                                           RealCase{"SAVRST", 1}, RealCase{"NOXDB", 4},
                                           RealCase{"new/USRSPC", 1}, RealCase{"new/OADEMO", 1},
                                           RealCase{"new/SI71962", 2}, RealCase{"new/HATS", 8},
                                           RealCase{"new/QSI67856", 8}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '/', '_');
                             return name;
                         });

}  // namespace
}  // namespace veld
