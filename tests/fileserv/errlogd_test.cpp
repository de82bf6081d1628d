// The real ERRLOGD module: loaded by name through the dynamic call, it keeps
// the error log in a text file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <array>
#include <filesystem>
#include <string>

#include "fileserv/errlog.h"
#include "fileserv/fileserv.h"
#include "tests/support/run_process.h"
#include "tests/support/test_platform.h"

namespace veld {
namespace {

using test::Service;
using test::TempDir;

const std::string kLog = "veld-errors.log";
const std::string kExampleLine = "VELDIO  1995030714050933 FILE NOT FOUND IN DIRECTORY OR PATH      STATUS=92\n";

std::string padded(const std::string& s) { return s + std::string(75 - s.size(), ' '); }

std::string entry_bytes(const ErrorLogEntry& e) { return std::string(reinterpret_cast<const char*>(&e), sizeof e); }

class ErrlogdModule : public ::testing::Test {
protected:
    void SetUp() override {
        std::array<char, 1> value{};
        if (os.environment("VELD_ERRLOG", value) > 0)
            GTEST_SKIP() << "VELD_ERRLOG is set; these tests use the default log";
        os.clear_log();
        programs.put(ERRLOGD_MODULE, test::module_file("errlogd"));
        os.set_clock(LocalTime{1995, 3, 7, 14, 5, 9, 33});
    }
    void report(const std::string& caller, const std::string& code) {
        FileServRequest r;
        r.function = 'L';
        r.caller_name.assign(caller);
        r.error_code.assign(code);
        fileserv.call(r);
        EXPECT_EQ(r.result, ' ');
    }
    ErrorLogRequest call(ErrorLog& log, char function, const std::string& entry = "") {
        ErrorLogRequest r;
        r.function = function;
        std::string e = padded(entry);
        std::copy_n(e.data(), 75, reinterpret_cast<char*>(&r.entry));
        log.call(r);
        return r;
    }

    TempDir dir;
    test::ProgramFolder programs;  // PATH
    test::TestPlatform os;
    ErrorLog errlog{os};
    ErrMsg errmsg{os};
    FileServ fileserv{os, errmsg, errlog};
};

TEST_F(ErrlogdModule, ReportBecomesALogLine) {
    report("VELDIO", "92");
    EXPECT_EQ(os.return_code, 0);
    EXPECT_EQ(TempDir::read_file(kLog), kExampleLine);
    report("VELTIO", "24");
    EXPECT_EQ(os.return_code, 0);
    EXPECT_EQ(TempDir::read_file(kLog),
              kExampleLine + "VELTIO  1995030714050933 DISK IS FULL                             STATUS=24\n");
    EXPECT_EQ(os.calls(Service::call_program), (std::vector<std::string>{"ERRLOGD", "ERRLOGD"}));
    EXPECT_EQ(os.out + os.err, "");
}

TEST_F(ErrlogdModule, LineIsUtf8AndReadsBack) {
    // å æ ø Ø and the control code 01h, in code page 865; trailing blanks go.
    ErrorLogRequest put = call(errlog, 'P', "NORDIC  xxxxxxxxxxxxxxxx BL\x86" "B\x91R \x9B\x9D \x01 END   ");
    EXPECT_EQ(os.return_code, 0);
    EXPECT_EQ(TempDir::read_file(kLog),
              "NORDIC  1995030714050933 BL\xC3\xA5" "B\xC3\xA6R \xC3\xB8\xC3\x98 \xE2\x98\xBA END\n");

    // A later run asks for the latest entry: it comes from the log.
    test::TestPlatform later_os;
    ErrorLog later{later_os};
    ErrorLogRequest get = call(later, 'G');
    EXPECT_EQ(get.status, ' ');
    EXPECT_EQ(later_os.return_code, 0);
    EXPECT_EQ(entry_bytes(get.entry), entry_bytes(put.entry));
}

TEST_F(ErrlogdModule, GetTakesTheLastLine) {
    TempDir::write_file(kLog, "VELDIO  1995030714050933 OLDER\n"
                              "VELTIO  2001020304050607 NEWER \xC3\x85 \xE2\x82\xAC\n");
    ErrorLogRequest get = call(errlog, 'G');
    // Å is 8Fh; the euro sign has no form in the code page.
    EXPECT_EQ(entry_bytes(get.entry), padded("VELTIO  2001020304050607 NEWER \x8F ?"));
}

TEST_F(ErrlogdModule, GetWithoutLogKeepsTheEntry) {
    ErrorLogRequest get = call(errlog, 'G');
    EXPECT_EQ(os.return_code, 0);
    EXPECT_EQ(entry_bytes(get.entry), std::string(8, ' ') + std::string(16, '0') + std::string(51, ' '));
    EXPECT_FALSE(TempDir::exists(kLog));
}

TEST_F(ErrlogdModule, OtherCodesChangeNothing) {
    TempDir::write_file(kLog, kExampleLine);
    ErrorLogRequest other = call(errlog, 'X', "SOMETHING");
    EXPECT_EQ(other.status, 'O');
    EXPECT_EQ(os.return_code, 0);
    EXPECT_EQ(TempDir::read_file(kLog), kExampleLine);
    ErrorLogRequest lower = call(errlog, 'p', "SOMETHING");
    EXPECT_EQ(lower.status, 'O');
    EXPECT_EQ(TempDir::read_file(kLog), kExampleLine);
    EXPECT_EQ(os.count(Service::call_program), 2);
}

// A run in a child process, whose environment the test chooses.
class ErrlogdProcess : public ::testing::Test {
protected:
    void SetUp() override { programs.put(ERRLOGD_MODULE, test::module_file("errlogd")); }
    // The module is found along PATH unless `env` sets PATH itself.
    test::ProcessResult run(std::vector<std::string> env, const std::string& code = "92") {
        env.insert(env.begin(), programs.path_setting());
        return test::run_process({ERRLOGD_PROBE, code}, env);
    }
    static constexpr const char* kProbeLine =
        "PROBE   1995030714050933 FILE NOT FOUND IN DIRECTORY OR PATH      STATUS=92\n";
    TempDir dir;
    test::ProgramFolder programs;
};

TEST_F(ErrlogdProcess, DefaultLogInCurrentDirectory) {
    test::ProcessResult r = run({"VELD_ERRLOG"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(TempDir::read_file(kLog), kProbeLine);
}

TEST_F(ErrlogdProcess, VariableNamesTheLog) {
    std::filesystem::create_directory("logs");
    test::ProcessResult r = run({"VELD_ERRLOG=" + dir.path() + "/logs/mine.log"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(TempDir::read_file("logs/mine.log"), kProbeLine);
    EXPECT_FALSE(TempDir::exists(kLog));
}

TEST_F(ErrlogdProcess, FoundAlongPath) {
    std::filesystem::create_directory("bin");
    std::filesystem::rename(programs.path() + "/" + test::module_file("errlogd"), "bin/" + test::module_file("errlogd"));
#ifdef _WIN32
    const char separator = ';';
#else
    const char separator = ':';
#endif
    test::ProcessResult r = run({"VELD_ERRLOG", "PATH=/nonexistent" + std::string(1, separator) + dir.path() + "/bin"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(TempDir::read_file(kLog), kProbeLine);
}

TEST_F(ErrlogdProcess, UnwritableLogIsReportedInReturnCode) {
    test::ProcessResult r = run({"VELD_ERRLOG=" + dir.path() + "/nodir/mine.log"});
    EXPECT_EQ(r.exit_status, 3);  // path not found
    EXPECT_EQ(r.out + r.err, "");
}

TEST_F(ErrlogdProcess, WithoutModuleTheRunGoesOn) {
    std::filesystem::remove(programs.path() + "/" + test::module_file("errlogd"));
    test::ProcessResult r = run({"VELD_ERRLOG", "PATH=/nonexistent"});
    EXPECT_EQ(r.exit_status, 2);  // ERRLOGD not found
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_FALSE(TempDir::exists(kLog));
}

#ifndef _WIN32
// The log must be a regular file of its own. Anything else is refused with 5 at once (the
// probe is stopped after 10 seconds, so a wait shows as a failure) and is left as it was.
struct NoLogCase {
    const char* name;
    // Puts something in place of `log`; returns a descriptor the test holds while the probe runs.
    int (*make)(const std::string& log);
    const char* left;  // what `keep.txt` holds afterwards, nullptr when the case has no such file
    bool locked = false;  // a regular file that is refused only for writing
};

int make_fifo(const std::string& log) { return ::mkfifo(log.c_str(), 0644) == 0 ? -1 : -2; }

const NoLogCase kNoLogCases[] = {
    {"a FIFO nobody reads", make_fifo, nullptr},
    {"a FIFO somebody reads",
     [](const std::string& log) { return make_fifo(log) == -1 ? ::open(log.c_str(), O_RDONLY | O_NONBLOCK) : -2; },
     nullptr},
    {"a directory", [](const std::string& log) { return ::mkdir(log.c_str(), 0755) == 0 ? -1 : -2; }, nullptr},
    {"a symbolic link to a file",
     [](const std::string& log) {
         TempDir::write_file("keep.txt", "keep");
         return ::symlink("keep.txt", log.c_str()) == 0 ? -1 : -2;
     },
     "keep"},
    {"a dangling symbolic link: nothing is created",
     [](const std::string& log) { return ::symlink("keep.txt", log.c_str()) == 0 ? -1 : -2; }, nullptr},
    {"a file held with a shared lock, as the tool holds its save file",
     [](const std::string& log) {
         TempDir::write_file("keep.txt", "keep");
         if (::link("keep.txt", log.c_str()) != 0) return -2;
         int fd = ::open("keep.txt", O_RDONLY);
         return fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? fd : -2;
     },
     "keep", true},
    {"a file held with an exclusive lock, as the tool holds its listing",
     [](const std::string& log) {
         TempDir::write_file(log, "keep");
         std::filesystem::create_hard_link(log, "keep.txt");
         int fd = ::open(log.c_str(), O_RDWR);
         return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? fd : -2;
     },
     "keep", true},
};

TEST_F(ErrlogdProcess, ALogThatIsNoFileOfItsOwnIsRefusedWithoutWaiting) {
    for (const NoLogCase& c : kNoLogCases) {
        for (bool named : {false, true}) {  // veld-errors.log, or the file VELD_ERRLOG names
            SCOPED_TRACE(std::string(c.name) + (named ? " (VELD_ERRLOG)" : ""));
            TempDir scratch;
            std::string log = named ? scratch.path() + "/mine.log" : kLog;
            int held = c.make(log);
            ASSERT_NE(held, -2);
            test::ProcessResult r = run({named ? "VELD_ERRLOG=" + log : "VELD_ERRLOG"});
            EXPECT_EQ(r.exit_status, 5);  // access denied: the line could not be stored
            EXPECT_EQ(r.out + r.err, "");
            if (held >= 0) {
                char byte;
                if (!c.locked) {
                    EXPECT_LE(::read(held, &byte, 1), 0);  // the FIFO's reader got nothing
                }
                ::close(held);
            }
            if (c.left != nullptr) {
                EXPECT_EQ(TempDir::read_file("keep.txt"), c.left);
            } else {
                EXPECT_FALSE(TempDir::exists("keep.txt"));
            }
        }
    }
}

TEST_F(ErrlogdProcess, ADeviceIsNoLog) {
    test::ProcessResult r = run({"VELD_ERRLOG=/dev/null"});
    EXPECT_EQ(r.exit_status, 5);
}

TEST_F(ErrlogdModule, GetOfALogThatIsNoFileOfItsOwnKeepsTheEntry) {
    ::alarm(10);  // a read that waits ends the test program as a failure
    for (const NoLogCase& c : kNoLogCases) {
        if (c.locked) continue;  // reading the latest entry takes no lock
        SCOPED_TRACE(c.name);
        TempDir scratch;
        int held = c.make(kLog);
        ASSERT_NE(held, -2);
        if (c.left != nullptr) TempDir::write_file("keep.txt", "VELDIO  1995030714050933 NOT THE LOG\n");
        ErrorLogRequest get = call(errlog, 'G');
        EXPECT_EQ(entry_bytes(get.entry), std::string(8, ' ') + std::string(16, '0') + std::string(51, ' '));
        if (held >= 0) ::close(held);
    }
    ::alarm(0);
}

#else
// On Windows a device is never a log either, whatever folder names it.
TEST_F(ErrlogdProcess, ADeviceIsNoLog) {
    for (const char* device : {"VELD_ERRLOG=NUL", "VELD_ERRLOG=con.log", "VELD_ERRLOG=C:\\temp\\COM1"}) {
        SCOPED_TRACE(device);
        test::ProcessResult r = run({device});
        EXPECT_EQ(r.exit_status, 5);
    }
}
#endif

}  // namespace
}  // namespace veld
