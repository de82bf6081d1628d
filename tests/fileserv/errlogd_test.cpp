// The real ERRLOGD module: loaded by name through the dynamic call, it keeps
// the error log in a text file.
#include <gtest/gtest.h>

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
        std::filesystem::copy_file(ERRLOGD_MODULE, "errlogd.so");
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
    void SetUp() override { std::filesystem::copy_file(ERRLOGD_MODULE, "errlogd.so"); }
    test::ProcessResult run(const std::vector<std::string>& env, const std::string& code = "92") {
        return test::run_process({ERRLOGD_PROBE, code}, env);
    }
    static constexpr const char* kProbeLine =
        "PROBE   1995030714050933 FILE NOT FOUND IN DIRECTORY OR PATH      STATUS=92\n";
    TempDir dir;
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
    std::filesystem::rename("errlogd.so", "bin/errlogd.so");
    test::ProcessResult r = run({"VELD_ERRLOG", "PATH=/nonexistent:" + dir.path() + "/bin"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(TempDir::read_file(kLog), kProbeLine);
}

TEST_F(ErrlogdProcess, UnwritableLogIsReportedInReturnCode) {
    test::ProcessResult r = run({"VELD_ERRLOG=" + dir.path() + "/nodir/mine.log"});
    EXPECT_EQ(r.exit_status, 3);  // path not found
    EXPECT_EQ(r.out + r.err, "");
}

TEST_F(ErrlogdProcess, WithoutModuleTheRunGoesOn) {
    std::filesystem::remove("errlogd.so");
    test::ProcessResult r = run({"VELD_ERRLOG", "PATH=/nonexistent"});
    EXPECT_EQ(r.exit_status, 2);  // ERRLOGD not found
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_FALSE(TempDir::exists(kLog));
}

}  // namespace
}  // namespace veld
