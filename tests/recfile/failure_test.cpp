// Failures of the platform and their statuses; the output open that must not
// touch a file it refuses; every platform call of a scenario failed in turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/recfile/recfile_harness.h"

namespace veld::test {
namespace {

using namespace std::string_literals;

// Checks which two-character status a failed platform call turns into, and that a refused request
// neither damages the file nor keeps it open. The usual path is to build a harness, put bytes into
// its directory, arm a fault on the test platform, run a request, then compare the status and the
// bytes on disk. A fault strikes the n-th call of one service, counted from the arming, so tests
// arm it after the calls that must succeed. The sweep at the end logs a faultless run and repeats
// it with each logged call failed.
struct OpenFault {
    const char* name;
    Service service;
    DosError error;
    OpenMode mode;
    const char* status;
};

TEST(RecfileFailure, OpenFailuresAreClassified) {
    // The status depends on the service as well as on the error: kNotEnoughMemory gives "96" from
    // allocate but "97" from open_file and create_file, and a failing allocate gives "96" even
    // with kGeneralFailure.
    const OpenFault cases[] = {
        {"file not found", Service::open_file, dos::kFileNotFound, OpenMode::input, "92"},
        {"path not found", Service::open_file, dos::kPathNotFound, OpenMode::extend, "92"},
        {"too many open files", Service::open_file, dos::kTooManyOpenFiles, OpenMode::input, "91"},
        {"access denied", Service::open_file, dos::kAccessDenied, OpenMode::input_output, "91"},
        {"sharing conflict", Service::open_file, dos::kSharingViolation, OpenMode::input, "97"},
        {"lock violation (33)", Service::open_file, 33, OpenMode::extend, "97"},
        {"drive not ready (21)", Service::open_file, 21, OpenMode::input, "97"},
        {"create: access denied", Service::create_file, dos::kAccessDenied, OpenMode::output, "91"},
        {"create: write protect", Service::create_file, dos::kWriteProtect, OpenMode::output, "97"},
        {"create: path not found", Service::create_file, dos::kPathNotFound, OpenMode::output, "92"},
        {"no memory for the buffer", Service::allocate, dos::kNotEnoughMemory, OpenMode::input, "96"},
        {"no memory for an output buffer", Service::allocate, dos::kNotEnoughMemory, OpenMode::output, "96"},
        {"no buffer, whatever the error", Service::allocate, dos::kGeneralFailure, OpenMode::input, "96"},
        {"open: the system's memory is not the buffer", Service::open_file, dos::kNotEnoughMemory,
         OpenMode::input, "97"},
        {"create: the system's memory is not the buffer", Service::create_file, dos::kNotEnoughMemory,
         OpenMode::output, "97"},
        {"the first read fails", Service::read_file, dos::kReadFault, OpenMode::input, "97"},
        {"the seek to the end fails", Service::seek_file, dos::kSeekError, OpenMode::extend, "97"},
    };
    for (const OpenFault& c : cases) {
        SCOPED_TRACE(c.name);
        RecfileHarness h;
        TempDir::write_file("f.txt", "OLD\r\x1A");
        // Only the first matching call fails, so the second open further down succeeds on the same
        // harness. In the create cases the existing file is examined first, and the fault waits
        // for create_file.
        h.os.fail(c.service, 1, c.error);
        EXPECT_EQ(h.open("F.TXT[N]", c.mode), c.status);
        EXPECT_EQ(h.close(), "95");
        EXPECT_EQ(TempDir::read_file("f.txt"), "OLD\r\x1A"s);
        // Nothing stays acquired: the file opens unshared at once.
        EXPECT_EQ(h.open("F.TXT[N]", OpenMode::input_output), "00");
        EXPECT_EQ(h.close(), "00");
    }
}

// The buffer is taken before the platform is asked for the file, also for output, so a shortage of
// memory is found while the old file still has its contents.
TEST(RecfileFailure, NoMemoryTouchesNoFile) {
    RecfileHarness h;
    TempDir::write_file("f.txt", "OLD\r\x1A");
    h.os.fail(Service::allocate, 1, dos::kNotEnoughMemory);
    EXPECT_EQ(h.open("F.TXT[N]", OpenMode::output), "96");
    EXPECT_EQ(h.os.count(Service::open_file) + h.os.count(Service::create_file), 0);
}

TEST(RecfileFailure, RealRefusalsOfTheHost) {
    RecfileHarness h;
    // A second record file on the same RecordFiles and platform. It can borrow the harness buffer
    // because neither file transfers a record in this test.
    RecordFile other(h.files, h.buffer, false);
    TempDir::write_file("f.txt", "OLD\r\x1A");
    // A sharing conflict: the file is held for input-output by another open.
    other.path_field.assign("F.TXT[N]");
    h.files.open(other, OpenMode::input_output);
    ASSERT_EQ(other.file_status, "00");
    EXPECT_EQ(h.open("F.TXT[N]", OpenMode::input), "97");
    EXPECT_EQ(h.open("F.TXT[N]", OpenMode::output), "97");
    h.files.close(other);
    EXPECT_EQ(TempDir::read_file("f.txt"), "OLD\r\x1A"s);
    // A read-only file may be read but not extended or replaced.
    TempDir::set_read_only("f.txt");
    EXPECT_EQ(h.open("F.TXT[N]", OpenMode::extend), "91");
    EXPECT_EQ(h.open("F.TXT[N]", OpenMode::output), "91");
    EXPECT_EQ(h.open("F.TXT[N]", OpenMode::input), "00");
    EXPECT_EQ(h.close(), "00");
    EXPECT_EQ(TempDir::read_file("f.txt"), "OLD\r\x1A"s);
    // A directory is not a file.
    std::filesystem::create_directory("d.txt");
    EXPECT_EQ(h.open("D.TXT[N]", OpenMode::input), "91");
    EXPECT_EQ(h.open("D.TXT[N]", OpenMode::output), "91");
}

TEST(RecfileFailure, ADiskFullOnAnUnbufferedWrite) {
    RecfileHarness h(4);
    ASSERT_EQ(h.open("F.DAT[B]", OpenMode::output), "00");
    EXPECT_EQ(h.write("AAAA"), "00");
    // Without a buffer each record is one platform write. This one stores 2 of its 4 bytes; the
    // "BB" stays in the file and the next record goes after it, which makes 10 bytes in all.
    h.os.store_only(1, 2);
    EXPECT_EQ(h.write("BBBB"), "34");
    EXPECT_EQ(h.write("CCCC"), "00");  // the file stays open in its mode
    EXPECT_EQ(h.close(), "00");
    EXPECT_EQ(TempDir::read_file("f.dat"), "AAAABBCCCC");
}

TEST(RecfileFailure, ADiskFullOnlyAtClose) {
    RecfileHarness h;
    ASSERT_EQ(h.open("F.TXT[N]", OpenMode::output), "00");
    EXPECT_EQ(h.write("ONE"), "00");
    EXPECT_EQ(h.write("TWO"), "00");
    EXPECT_EQ(h.os.count(Service::write_file), 0);  // all still in the buffer
    // The close has ONE, CR, LF, TWO, CR and 1A to write, 10 bytes, of which 3 are stored. Both
    // writes already answered "00", so only the close can still report the loss.
    h.os.store_only(1, 3);
    EXPECT_EQ(h.close(), "34");
    EXPECT_EQ(h.close(), "95");  // closed whatever the outcome
    EXPECT_EQ(TempDir::read_file("f.txt"), "ONE");
    EXPECT_EQ(h.open("F.TXT[N]", OpenMode::input_output), "00");
}

TEST(RecfileFailure, ADiskFullWhileTheBufferEmptiesOnAWrite) {
    RecfileHarness h;
    ASSERT_EQ(h.open("F.TXT[N:1]", OpenMode::output), "00");
    h.os.store_only(1, 100);
    std::string status = "00";
    int writes = 0;
    // The limit of 100 ends the loop if the full disk is never reported; the checks after it then
    // fail.
    while (status == "00" && writes < 100) {
        // One blank pads the 39 characters to the 40-byte record but is not stored. The first line
        // takes 39 + CR = 40 bytes, and each later one 41, because the LF that ends the line
        // before is put in front of it.
        status = h.write(std::string(39, 'x'));
        ++writes;
    }
    EXPECT_EQ(status, "34");
    EXPECT_EQ(writes, 25);  // 40 + 24 * 41 bytes: the 25th line fills the 1 KB exactly
    EXPECT_EQ(h.close(), "00");
}

TEST(RecfileFailure, WriteAndCloseErrors) {
    {
        RecfileHarness h;
        ASSERT_EQ(h.open("F.TXT[N]", OpenMode::output), "00");
        ASSERT_EQ(h.write("ONE"), "00");
        h.os.fail(Service::write_file, 1, dos::kAccessDenied);
        EXPECT_EQ(h.close(), "91");
    }
    {
        RecfileHarness h;
        ASSERT_EQ(h.open("F.TXT[N]", OpenMode::output), "00");
        // No record was written, yet the close still has the end mark 1A to store, so there is a
        // write to fail.
        h.os.fail(Service::write_file, 1, dos::kWriteFault);
        EXPECT_EQ(h.close(), "97");
    }
    {
        RecfileHarness h;
        ASSERT_EQ(h.open("F.TXT[N]", OpenMode::output), "00");
        h.os.fail(Service::close_file, 1, dos::kGeneralFailure);
        EXPECT_EQ(h.close(), "97");
        EXPECT_EQ(TempDir::read_file("f.txt"), "\x1A"s);
    }
    {
        RecfileHarness h(4);
        ASSERT_EQ(h.open("F.DAT[B]", OpenMode::output), "00");
        // The failed write stores nothing and does not move the position, so the next record lands
        // at the start of the file.
        h.os.fail(Service::write_file, 1, dos::kWriteProtect);
        EXPECT_EQ(h.write("AAAA"), "97");
        EXPECT_EQ(h.write("BBBB"), "00");
        EXPECT_EQ(h.close(), "00");
        EXPECT_EQ(TempDir::read_file("f.dat"), "BBBB");
    }
    for (Service service : {Service::write_file, Service::close_file}) {
        // "96" is only the buffer at open; any other shortage is "97".
        RecfileHarness h;
        ASSERT_EQ(h.open("F.TXT[N]", OpenMode::output), "00");
        h.os.fail(service, 1, dos::kNotEnoughMemory);
        EXPECT_EQ(h.close(), "97");
    }
}

TEST(RecfileFailure, AFailedReadConsumesNothing) {
    struct Case {
        const char* path;
        std::string content;
        int records_before;  // read before the failing one
        const char* expected;
    };
    // The failure strikes at three different points: the read of an unbuffered record; the refill
    // after 1024 / 4 = 256 records have used up the 1 KB buffer; and a refill inside a line of
    // 1104 characters, longer than the 1024-byte buffer. In the last case abcd is already at hand
    // while the rest of the line is being skipped, and the repeated read must still begin at the
    // start of that line.
    const Case cases[] = {
        {"F.DAT[B]", "abcdefgh", 0, "abcd"},
        {"F.DAT[B:1]", std::string(1024, 'a') + "bcdefg", 256, "bcde"},
        {"F.DAT[N]", "abcd" + std::string(1100, 'x') + "\r\nefgh\r\n", 0, "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RecfileHarness h(4);
        TempDir::write_file("f.dat", c.content);
        ASSERT_EQ(h.open(c.path, OpenMode::input), "00");
        for (int i = 0; i < c.records_before; ++i) ASSERT_EQ(h.read(), "00");
        // Armed after the open and the earlier reads, since those make platform reads of their own
        // that must succeed.
        h.os.fail(Service::read_file, 1, dos::kReadFault);
        EXPECT_EQ(h.read(), "97");
        ASSERT_EQ(h.read(), "00");
        EXPECT_EQ(h.record(), c.expected);
    }
    RecfileHarness h(4);
    TempDir::write_file("f.dat", "abcdefgh");
    ASSERT_EQ(h.open("F.DAT[B]", OpenMode::input), "00");
    h.os.fail(Service::read_file, 1, dos::kAccessDenied);
    EXPECT_EQ(h.read(), "91");
    EXPECT_EQ(h.rewrite("XXXX"), "95");  // a failed read is no read
}

// An open for output refused for a reason known beforehand, or over a
// protected file, leaves the existing file exactly as it was.
TEST(RecfileOutputOpen, ARefusedOpenLeavesTheFileAsItWas) {
    // platform_asked separates two kinds of refusal: a bad suffix is refused before the file is
    // opened, a protected file only after it was opened and examined.
    struct Case {
        const char* name;
        const char* path;
        std::string content;
        const char* status;
        bool platform_asked;
    };
    // The declared record length is 528, so the 600 of the first case exceeds it. X or Q followed
    // by 1A gives "9I"; a lower-case x does not, as AnUnprotectedFileIsReplaced shows.
    const Case cases[] = {
        {"suffix record length above the declared", "O.SAV[B600]", std::string(528, 'x'), "94", false},
        {"a bad suffix", "O.SAV[B", std::string(528, 'x'), "94", false},
        {"a format without a layout", "O.SAV[F]", std::string(528, 'x'), "94", false},
        {"the protected-file signature", "O.SAV[B]", "X\x1A" + std::string(526, 'x'), "9I", true},
        {"the signature in a text open", "O.SAV[N]", "Q\x1A"s, "9I", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecfileHarness h(528);
        TempDir::write_file("o.sav", c.content);
        EXPECT_EQ(h.open(c.path, OpenMode::output), c.status);
        // Creating the file would empty it, so every refusal has to come before that call.
        EXPECT_EQ(h.os.count(Service::create_file), 0);
        EXPECT_EQ(h.os.count(Service::open_file) > 0, c.platform_asked);
        EXPECT_EQ(h.close(), "95");
        EXPECT_EQ(TempDir::read_file("o.sav"), c.content);
    }
}

// An open for output first opens and reads the existing file to look for the protected-file
// signature. When that fails, the file might be protected, so it must not be replaced.
TEST(RecfileOutputOpen, AFileThatCannotBeExaminedIsNotReplaced) {
    const std::pair<Service, DosError> faults[] = {
        {Service::open_file, dos::kSharingViolation},
        {Service::open_file, dos::kAccessDenied},
        {Service::read_file, dos::kReadFault},
    };
    for (auto [service, error] : faults) {
        SCOPED_TRACE(error);
        RecfileHarness h;
        TempDir::write_file("o.txt", "KEEP\r\x1A");
        h.os.fail(service, 1, error);
        EXPECT_NE(h.open("O.TXT[N]", OpenMode::output), "00");
        EXPECT_EQ(h.os.count(Service::create_file), 0);
        EXPECT_EQ(TempDir::read_file("o.txt"), "KEEP\r\x1A"s);
    }
}

TEST(RecfileOutputOpen, AnUnprotectedFileIsReplaced) {
    for (std::string content : {"x\x1A"s, "X"s, ""s, "XY"s}) {
        RecfileHarness h(4);
        TempDir::write_file("o.dat", content);
        EXPECT_EQ(h.open("O.DAT[B]", OpenMode::output), "00");
        EXPECT_EQ(h.close(), "00");
        // A [B] file gets no end mark at its close, so nothing at all is left, whereas an empty
        // [N] file holds a lone 1A.
        EXPECT_EQ(TempDir::read_file("o.dat"), "");
    }
}

// --- Fault sweep ------------------------------------------------------------

Service service_named(const std::string& line) {
    static const std::pair<const char*, Service> names[] = {
        {"open_file", Service::open_file}, {"create_file", Service::create_file},
        {"read_file", Service::read_file}, {"write_file", Service::write_file},
        {"seek_file", Service::seek_file}, {"close_file", Service::close_file},
        {"allocate", Service::allocate},
    };
    // Without a blank, find returns npos and substr takes the whole line, so a call logged without
    // arguments is matched too.
    std::string word = line.substr(0, line.find(' '));
    for (auto& [name, service] : names)
        if (word == name) return service;
    ADD_FAILURE() << "unexpected platform call " << line;
    return Service::command_tail;
}

// One sequence of requests on f.txt. run has to make the same platform calls each time it starts
// from the same content, because the sweep finds a call again by its number.
struct Scenario {
    const char* name;
    const char* file_content;  // nullptr: no file before
    // Runs the requests; returns their statuses.
    std::function<std::vector<std::string>(RecfileHarness&)> run;
    // The statuses that may appear under any of the faults. "95" is among them because the
    // requests after a failed open are refused.
    std::set<std::string> allowed;
};

// Fails the 1st, 2nd, 3rd... platform call of each scenario (with several
// errors, and as a full disk for writes) until every call has failed once.
TEST(RecfileFaultSweep, EveryCallFailedInTurn) {
    const Scenario scenarios[] = {
        {"write and close, text", "OLD\r\x1A",
         [](RecfileHarness& h) {
             // A braced list is evaluated from left to right, so the requests run in the order
             // written; as ordinary function arguments their order would not be fixed.
             return std::vector<std::string>{h.open("F.TXT[N:1]", OpenMode::output), h.write("ONE"),
                                             h.write(std::string(40, 'x')), h.close()};
         },
         {"00", "34", "91", "92", "95", "96", "97"}},
        {"write and close, binary", nullptr,
         [](RecfileHarness& h) {
             return std::vector<std::string>{h.open("F.TXT[B]", OpenMode::output), h.write("ONE"),
                                             h.write("TWO"), h.close()};
         },
         {"00", "34", "91", "92", "95", "96", "97"}},
        {"extend and close", "OLD\r\n\x1A",
         [](RecfileHarness& h) {
             return std::vector<std::string>{h.open("F.TXT[T]", OpenMode::extend), h.write("NEW      X"),
                                             h.close()};
         },
         {"00", "34", "91", "92", "95", "96", "97"}},
        {"read, rewrite, append", "abcdefghijklmnopqrstuvwxyz0123456789ABCD",
         [](RecfileHarness& h) {
             // The content is 40 characters, exactly one record, so the second read meets the end
             // before the write appends.
             return std::vector<std::string>{h.open("F.TXT[B]", OpenMode::input_output), h.read(),
                                             h.rewrite("R"), h.read(), h.write("W"), h.read(), h.close()};
         },
         {"00", "10", "34", "91", "92", "95", "96", "97"}},
        {"read a text file", "A\r\nB\r\nC\r\x1A",
         [](RecfileHarness& h) {
             return std::vector<std::string>{h.open("F.TXT[N]", OpenMode::input), h.read(), h.read(),
                                             h.read(), h.read(), h.close()};
         },
         {"00", "10", "91", "92", "95", "96", "97"}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        std::vector<std::string> calls;
        std::vector<std::string> reference;
        std::string reference_file;
        {
            RecfileHarness h;
            if (s.file_content) TempDir::write_file("f.txt", s.file_content);
            reference = s.run(h);
            // Only success and end of file are accepted here, since an error in the reference
            // would make the later comparison meaningless.
            for (const std::string& st : reference) ASSERT_TRUE(st == "00" || st == "10") << st;
            calls = h.os.log;
            reference_file = TempDir::read_file("f.txt");
        }
        ASSERT_FALSE(calls.empty());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            Service service = service_named(calls[i]);
            int nth = 0;
            // Turns the position in the log into the call's number within its service, which is
            // what fail and store_only count. In a log of open, read, write, read, index 3 is the
            // second read_file call, so nth is 2. The runs are alike up to the armed call, so the
            // fault is spent before the checks after the scenario.
            for (std::size_t j = 0; j <= i; ++j) nth += service_named(calls[j]) == service;
            std::vector<int> faults = {dos::kGeneralFailure, dos::kAccessDenied, dos::kNotEnoughMemory};
            // Not a platform error: the negative value selects store_only below and never reaches
            // the cast to DosError.
            if (service == Service::write_file) faults.push_back(-1);  // a full disk
            for (int fault : faults) {
                SCOPED_TRACE(calls[i] + " call " + std::to_string(i + 1) + " fault " + std::to_string(fault));
                RecfileHarness h;
                if (s.file_content) TempDir::write_file("f.txt", s.file_content);
                if (fault < 0) h.os.store_only(nth, 1);
                else h.os.fail(service, nth, static_cast<DosError>(fault));
                std::vector<std::string> statuses = s.run(h);
                for (const std::string& st : statuses) EXPECT_TRUE(s.allowed.count(st)) << st;
                // The file ends closed and nothing is left holding it.
                EXPECT_EQ(h.close(), "95");
                if (TempDir::exists("f.txt")) {
                    EXPECT_EQ(h.open("F.TXT[B]", OpenMode::input_output), "00");
                    EXPECT_EQ(h.close(), "00");
                }
                // A fault can pass unseen in the statuses. The file must then hold the same bytes
                // as after the reference run, so that no data is lost silently; close_file faults
                // are not compared.
                if (statuses == reference && service != Service::close_file) {
                    EXPECT_EQ(TempDir::read_file("f.txt"), reference_file);
                }
            }
        }
    }
}

}  // namespace
}  // namespace veld::test
