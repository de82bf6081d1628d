// The progress bar: the text of its line for each width and what is known, and its drawings
// over the test platform's terminal and a clock the test moves.
#include <gtest/gtest.h>

#include "progress/progress.h"
#include "tests/support/test_platform.h"

namespace veld::progress {
namespace {

using veld::test::Service;
using veld::test::TestPlatform;

// Checks the one-line progress text and the object that draws it. The pure functions `line` and
// `bytes_text` are fed tables of input and exact output; `Bar` is driven through `begin`,
// `advance`, `erase` and `end` over a fake terminal while the test moves the clock by hand. What
// was drawn is read back from `host_err`, which grows until a test clears it, so each expectation
// holds everything written since the last clear. Times are in milliseconds.
constexpr std::uint64_t kMiB = 1024 * 1024;

// Text stays one column short of the width: the first case is 79 characters at 80 columns, and at
// 3 columns "50%" is cut to "50". The bar takes what the other parts leave, 18 cells there and at
// most 30.
TEST(ProgressLine, TellsWhatIsKnownInTheWidthThereIs) {
    struct Case {
        const char* what;
        const char* name;
        std::uint64_t done;
        std::optional<std::uint64_t> total;
        std::uint64_t elapsed;
        int columns;
        const char* line;
    };
    // Rate is bytes over elapsed time and the time left is the remainder over that rate: 64 MiB in
    // 2000 ms is 32.0 MiB/s, so the other 64 MiB need 0:02. A total of zero gives 0% and no time
    // left, with no division by it.
    const Case cases[] = {
        {"half of a file", "big.savf", 64 * kMiB, 128 * kMiB, 2000, 80,
         "big.savf  [#########.........] 50%  64.0 MiB / 128.0 MiB  32.0 MiB/s  0:02 left"},
        {"wide: the bar at its longest", "big.savf", 32 * kMiB, 128 * kMiB, 1000, 200,
         "big.savf  [#######.......................] 25%  32.0 MiB / 128.0 MiB  32.0 MiB/s  0:03 left"},
        {"no total: bytes and rate", "-", 3 * kMiB, std::nullopt, 2000, 80, "-  3.0 MiB  1.5 MiB/s"},
        {"a long name keeps its end", "a-long-folder-name/and/a-long-file-name.savf", 64 * kMiB, 128 * kMiB, 2000, 80,
         "...ile-name.savf  [#####.....] 50%  64.0 MiB / 128.0 MiB  32.0 MiB/s  0:02 left"},
        {"a name counts characters, not bytes", "blåbær.savf", 64 * kMiB, 128 * kMiB, 2000, 80,
         "blåbær.savf  [#######........] 50%  64.0 MiB / 128.0 MiB  32.0 MiB/s  0:02 left"},
        {"narrow: no name, no bar, no time left", "big.savf", 64 * kMiB, 128 * kMiB, 2000, 40,
         "50%  64.0 MiB / 128.0 MiB  32.0 MiB/s"},
        {"narrower: the share alone", "big.savf", 64 * kMiB, 128 * kMiB, 2000, 12, "50%"},
        {"narrower than the share: cut", "big.savf", 64 * kMiB, 128 * kMiB, 2000, 3, "50"},
        {"a file that grew meanwhile is done", "grown.savf", 130 * kMiB, 128 * kMiB, 1000, 80,
         "grown.savf  [#############] 100%  130.0 MiB / 128.0 MiB  130.0 MiB/s  0:00 left"},
        {"an hour and more left", "slow.savf", 1 * kMiB, 8192 * kMiB, 1000, 80,
         "slow.savf  [...................] 0%  1.0 MiB / 8.0 GiB  1.0 MiB/s  2:16:31 left"},
        {"an empty file", "empty.savf", 0, 0, 1500, 80, "empty.savf  [..............................] 0%  0 B / 0 B  0 B/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = line(c.name, c.done, c.total, c.elapsed, c.columns);
        EXPECT_EQ(text, c.line);
    }
}

TEST(ProgressLine, BytesAsPeopleReadThem) {
    // One byte under a MiB would round to "1024.0 KiB", so it is shown in the next unit as "1.0
    // MiB".
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},           {1023, "1023 B"},          {1024, "1.0 KiB"},     {1536, "1.5 KiB"},
        {kMiB - 1, "1.0 MiB"}, {128 * kMiB, "128.0 MiB"}, {3 * 1024 * kMiB, "3.0 GiB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(bytes_text(bytes), text) << bytes;
}

// What erasing a line of `n` characters writes: blanks over it between two carriage returns.
std::string erasing(std::size_t n) {
    std::string text(n + 2, ' ');
    text.front() = '\r';
    text.back() = '\r';
    return text;
}

// A bar over the test platform, its clock the test's.
struct Watched {
    TestPlatform platform;
    // The clock starts away from zero, so a bar that took the reading itself for elapsed time
    // would draw too early.
    std::uint64_t now = 5000;
    Watched() {
        platform.set_error_terminal(true, 60);
        platform.set_steady_clock([this] { return now; });
    }
};

TEST(ProgressBar, DrawsAfterASecondAtMostFourTimesASecondAndErasesItsLine) {
    Watched w;
    Bar bar(w.platform, 60);
    bar.begin("x.savf", 10 * kMiB);
    w.now += 900;
    bar.advance(kMiB);
    EXPECT_EQ(w.platform.host_err, "") << "short work shows nothing";
    // Now 1000 ms since `begin`: 2 MiB at 2.0 MiB/s leaves 8 MiB, four seconds.
    w.now += 100;
    bar.advance(kMiB);
    const std::string first = "\rx.savf  20%  2.0 MiB / 10.0 MiB  2.0 MiB/s  0:04 left";
    EXPECT_EQ(w.platform.host_err, first);
    w.now += 200;
    bar.advance(kMiB);
    EXPECT_EQ(w.platform.host_err, first) << "redrawn at most every 250 ms";
    // This makes 250 ms since the last drawing and 1250 ms in all: 4 MiB gives 3.2 MiB/s, and the
    // 1.875 seconds left show as 0:02.
    w.now += 50;
    bar.advance(kMiB);
    const std::string second = "\rx.savf  40%  4.0 MiB / 10.0 MiB  3.2 MiB/s  0:02 left";
    EXPECT_EQ(w.platform.host_err, first + second);
    w.platform.host_err.clear();
    bar.erase();
    // The leading carriage return of `second` takes no column, hence one less.
    EXPECT_EQ(w.platform.host_err, erasing(second.size() - 1));
    bar.erase();
    EXPECT_EQ(w.platform.host_err, erasing(second.size() - 1)) << "erased once";
    // A new piece is drawn again; a shorter line blanks what the longer one left.
    w.platform.host_err.clear();
    w.now += 250;
    // Bytes and time count afresh from here: 20 MiB over the next 2000 ms is 10.0 MiB/s.
    bar.begin("y", std::nullopt);
    w.now += 2000;
    bar.advance(20 * kMiB);
    EXPECT_EQ(w.platform.host_err, "\ry  20.0 MiB  10.0 MiB/s");
    w.now += 250;
    // No new bytes, yet the line is redrawn: 20 MiB over 2250 ms is 8.9 MiB/s, one character
    // shorter, so one blank follows it.
    bar.advance(0);
    EXPECT_EQ(w.platform.host_err, "\ry  20.0 MiB  10.0 MiB/s\ry  20.0 MiB  8.9 MiB/s ");
    w.platform.host_err.clear();
    bar.end();
    EXPECT_EQ(w.platform.host_err, erasing(22));
    w.now += 5000;
    bar.advance(kMiB);
    EXPECT_EQ(w.platform.host_err, erasing(22)) << "nothing after the end";
}

TEST(ProgressBar, AFailedWriteEndsItAndMakeBarHeedsTheTerminalAndQuiet) {
    Watched w;
    // One write fails and later ones would succeed, so a count that stays at 1 shows that the bar
    // itself gave up, even across a new `begin`.
    w.platform.fail_host(Service::write_host_stderr, 1, HostError::broken_pipe);
    Bar bar(w.platform, 60);
    bar.begin("x.savf", 10 * kMiB);
    w.now += 1000;
    bar.advance(kMiB);
    EXPECT_EQ(w.platform.count(Service::write_host_stderr), 1);
    w.now += 1000;
    bar.advance(kMiB);
    bar.erase();
    bar.begin("y.savf", 10 * kMiB);
    w.now += 1000;
    bar.advance(kMiB);
    EXPECT_EQ(w.platform.count(Service::write_host_stderr), 1) << "nothing more tried";

    // The second argument is quiet; a bar is made when it is false and standard error is a
    // terminal.
    EXPECT_NE(make_bar(w.platform, false), nullptr);
    EXPECT_EQ(make_bar(w.platform, true), nullptr);
    w.platform.set_error_terminal(false);
    EXPECT_EQ(make_bar(w.platform, false), nullptr);
}

}  // namespace
}  // namespace veld::progress
