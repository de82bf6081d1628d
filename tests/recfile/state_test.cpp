// The state table: every request in every state, and what a "95" leaves.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/recfile/recfile_harness.h"

namespace veld::test {
namespace {

// Takes a record file into a starting state, makes one request and checks its status, then makes a
// second request, the probe, whose status shows which state the first one left. reach sets up the
// state, perform carries out both the request and the probe, and the table in
// EveryRequestInEveryState joins them, with records of 4 bytes. The two tests after the table
// follow an optional file that is missing, and a file that is opened, written and closed several
// times.
enum class Start { closed, optional_absent, input, output, input_output, io_after_read, extend, reclosed };
enum class Request { open_input, open_output, read, write, rewrite, close };

// The right status can still hide a wrong change of state, hence the probe: after a refused read
// of an output file, a write must still answer "00".
struct StateCase {
    const char* name;
    Start start;
    Request request;
    const char* status;
    // A request that shows the state afterwards, and its status.
    Request probe;
    const char* probe_status;
};

// Three records of 4 bytes, so a case can read twice, as its request and as its probe, without
// meeting the end.
constexpr const char* kData = "aaaabbbbcccc";

// Brings the file into the start state. Its ASSERTs only leave this function: callers wrap
// it in ASSERT_NO_FATAL_FAILURE, so that a case never goes on from the wrong state.
void reach(RecfileHarness& h, Start start) {
    switch (start) {
        case Start::closed: return;
        case Start::optional_absent:
            // This answers "00" only because the caller's harness declares the file optional;
            // otherwise a missing file gives "92".
            ASSERT_EQ(h.open("MISSING.DAT[B]", OpenMode::input), "00");
            return;
        case Start::input: ASSERT_EQ(h.open("S.DAT[B]", OpenMode::input), "00"); return;
        case Start::output: ASSERT_EQ(h.open("S.DAT[B]", OpenMode::output), "00"); return;
        case Start::input_output: ASSERT_EQ(h.open("S.DAT[B]", OpenMode::input_output), "00"); return;
        // One record has been read, which is what a rewrite needs; straight after the open it
        // gives "95".
        case Start::io_after_read:
            ASSERT_EQ(h.open("S.DAT[B]", OpenMode::input_output), "00");
            ASSERT_EQ(h.read(), "00");
            return;
        case Start::extend: ASSERT_EQ(h.open("S.DAT[B]", OpenMode::extend), "00"); return;
        case Start::reclosed:
            ASSERT_EQ(h.open("S.DAT[B]", OpenMode::input), "00");
            ASSERT_EQ(h.close(), "00");
            return;
    }
}

std::string perform(RecfileHarness& h, Request request) {
    switch (request) {
        case Request::open_input: return h.open("S.DAT[B]", OpenMode::input);
        case Request::open_output: return h.open("S.DAT[B]", OpenMode::output);
        case Request::read: return h.read();
        case Request::write: return h.write("NEW!");
        case Request::rewrite: return h.rewrite("REW!");
        case Request::close: return h.close();
    }
    // Reached only with a value outside the enum; the empty string matches no expected status, so
    // the case fails.
    return "";
}

TEST(RecfileState, EveryRequestInEveryState) {
    using R = Request;
    using S = Start;
    // An open is refused in every state that holds a file, but not for an absent optional one:
    // there it gives "00", and the probe reads the real s.dat. A rewrite needs a successful read
    // directly before it. A first rewrite, a write or even a refused open uses up that read, so
    // the rewrite that follows answers "95".
    const StateCase cases[] = {
        {"closed: open", S::closed, R::open_input, "00", R::open_input, "95"},
        {"closed: read", S::closed, R::read, "95", R::close, "95"},
        {"closed: write", S::closed, R::write, "95", R::close, "95"},
        {"closed: rewrite", S::closed, R::rewrite, "95", R::close, "95"},
        {"closed: close", S::closed, R::close, "95", R::close, "95"},
        {"closed again: read", S::reclosed, R::read, "95", R::open_input, "00"},
        {"closed again: close", S::reclosed, R::close, "95", R::open_input, "00"},
        {"optional-absent: read", S::optional_absent, R::read, "10", R::read, "10"},
        {"optional-absent: write", S::optional_absent, R::write, "95", R::read, "10"},
        {"optional-absent: rewrite", S::optional_absent, R::rewrite, "95", R::read, "10"},
        {"optional-absent: close", S::optional_absent, R::close, "00", R::close, "95"},
        {"optional-absent: open", S::optional_absent, R::open_input, "00", R::read, "00"},
        {"input: open", S::input, R::open_input, "95", R::read, "00"},
        {"input: open for output", S::input, R::open_output, "95", R::read, "00"},
        {"input: read", S::input, R::read, "00", R::read, "00"},
        {"input: write", S::input, R::write, "95", R::read, "00"},
        {"input: rewrite", S::input, R::rewrite, "95", R::read, "00"},
        {"input: close", S::input, R::close, "00", R::close, "95"},
        {"output: open", S::output, R::open_input, "95", R::write, "00"},
        {"output: read", S::output, R::read, "95", R::write, "00"},
        {"output: write", S::output, R::write, "00", R::write, "00"},
        {"output: rewrite", S::output, R::rewrite, "95", R::write, "00"},
        {"output: close", S::output, R::close, "00", R::close, "95"},
        {"input-output: open", S::input_output, R::open_input, "95", R::read, "00"},
        {"input-output: read", S::input_output, R::read, "00", R::rewrite, "00"},
        {"input-output: write", S::input_output, R::write, "00", R::read, "00"},
        {"input-output: rewrite without a read", S::input_output, R::rewrite, "95", R::read, "00"},
        {"input-output: close", S::input_output, R::close, "00", R::close, "95"},
        {"after a read: rewrite", S::io_after_read, R::rewrite, "00", R::rewrite, "95"},
        {"after a read: a refused open clears the read", S::io_after_read, R::open_input, "95", R::rewrite, "95"},
        {"after a read: a write clears the read", S::io_after_read, R::write, "00", R::rewrite, "95"},
        {"after a read: another read", S::io_after_read, R::read, "00", R::rewrite, "00"},
        {"extend: open", S::extend, R::open_input, "95", R::write, "00"},
        {"extend: read", S::extend, R::read, "95", R::write, "00"},
        {"extend: write", S::extend, R::write, "00", R::close, "00"},
        {"extend: rewrite", S::extend, R::rewrite, "95", R::write, "00"},
        {"extend: close", S::extend, R::close, "00", R::close, "95"},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared optional for the sake of optional_absent; s.dat exists in every case, so the
        // other states do not depend on it.
        RecfileHarness h(4, true);
        TempDir::write_file("s.dat", kData);
        ASSERT_NO_FATAL_FAILURE(reach(h, c.start));
        // Taken after reach, because an open for output has already emptied the file by then.
        std::string before = TempDir::read_file("s.dat");
        EXPECT_EQ(perform(h, c.request), c.status);
        // A refused request changes nothing in the file.
        if (std::string(c.status) == "95") {
            EXPECT_EQ(TempDir::read_file("s.dat"), before);
        }
        EXPECT_EQ(perform(h, c.probe), c.probe_status);
    }
}

TEST(RecfileState, AnOptionalFileMissingAtOpenReadsAsEmpty) {
    RecfileHarness h(4, true);
    EXPECT_EQ(h.open("GONE.DAT[B]", OpenMode::input), "00");
    EXPECT_EQ(h.os.count(Service::allocate), 0);
    EXPECT_EQ(h.read(), "10");
    EXPECT_EQ(h.read(), "10");
    EXPECT_EQ(h.close(), "00");
    EXPECT_EQ(h.close(), "95");
    // Only for input, and only for a file declared optional.
    EXPECT_EQ(h.open("GONE.DAT[B]", OpenMode::input_output), "92");
    RecfileHarness strict(4, false);
    EXPECT_EQ(strict.open("GONE.DAT[B]", OpenMode::input), "92");
    // The refused open left the file closed, so the read is itself refused and is not answered
    // with an end of file.
    EXPECT_EQ(strict.read(), "95");
}

TEST(RecfileState, AFileCanBeOpenedAgainAfterItsClose) {
    RecfileHarness h;
    for (int round = 0; round < 3; ++round) {
        // Round 0 creates the file; the later rounds use extend, which needs an existing one.
        ASSERT_EQ(h.open("R.TXT[N]", round == 0 ? OpenMode::output : OpenMode::extend), "00");
        ASSERT_EQ(h.write("LINE " + std::to_string(round)), "00");
        ASSERT_EQ(h.close(), "00");
    }
    EXPECT_EQ(TempDir::read_file("r.txt"), std::string("LINE 0\r\nLINE 1\r\nLINE 2\r\x1A"));
}

}  // namespace
}  // namespace veld::test
