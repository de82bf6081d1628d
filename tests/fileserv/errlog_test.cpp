// ERRMSG, ERRLOG and FILESERV "L": message texts, time stamps and the ERRLOGD call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fileserv/errlog.h"
#include "fileserv/errmsg.h"
#include "fileserv/fileserv.h"
#include "tests/support/test_platform.h"

namespace veld {
namespace {

using test::Service;

// s must not be longer than n: the subtraction is unsigned, so a longer text would wrap to a huge
// count instead of giving no blanks.
std::string padded(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }

LocalTime at(int year, int month, int day, int hour, int minute, int second, int hundredths) {
    return LocalTime{year, month, day, hour, minute, second, hundredths};
}

// Copies the raw object, so two blocks compare equal only when every byte does, blanks included.
// There is no terminator to rely on; the length is the size of the type.
template <typename Block>
std::string bytes(const Block& b) {
    return std::string(reinterpret_cast<const char*>(&b), sizeof b);
}

// An entry text that holds `message` and is blank otherwise.
ErrorLogText text_of(const std::string& message) {
    ErrorLogText text;
    text.message.assign(message);
    return text;
}

// The block ERRLOGD received, as its fields.
ErrlogdRequest block_of(const std::string& received) {
    ErrlogdRequest block;
    std::memcpy(&block, received.data(), sizeof block);
    return block;
}

struct MessageCase {
    const char* name;
    std::string code;
    // Without trailing blanks; the test pads it to the 40 characters of the field.
    std::string message;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class MessageTable : public ::testing::TestWithParam<MessageCase> {};

// The answer fields start out as '?' and '#', so a field the call leaves alone, or fills only in
// part, cannot pass for a right one. "DISK IS FULL" has 12 characters, and the 28 after it must
// have turned from '#' into blanks.
TEST_P(MessageTable, CodeGivesMessage) {
    test::TestPlatform os;
    ErrMsg errmsg{os};
    MessageRequest r;
    r.function = 'G';
    r.status = '?';
    r.code.assign(GetParam().code);
    r.message.fill('#');
    errmsg.call(r);
    EXPECT_EQ(r.status, ' ');
    EXPECT_EQ(r.message.view(), padded(GetParam().message, 40));
    // The code is input only and must come back as it was given.
    EXPECT_EQ(r.code.view(), GetParam().code);
}

// Several codes share one text, such as 24 and 34. The last rows are near misses: a lower-case or
// mixed-case NF, "2 " with only the first character of 21 and 24, and 42 as 24 reversed. Each must
// fall through to the catch-all, so both characters count, in order and in case.
INSTANTIATE_TEST_SUITE_P(
    Codes, MessageTable,
    ::testing::Values(
        MessageCase{"Full24", "24", "DISK IS FULL"},
        MessageCase{"Full34", "34", "DISK IS FULL"},
        MessageCase{"Sequence21", "21", "SEQUENCE ERROR IN INDEXED FILE"},
        MessageCase{"TooMany91", "91", "TOO MANY FILES; DIR. FULL; FILE R-ONLY"},
        MessageCase{"NotFound92", "92", "FILE NOT FOUND IN DIRECTORY OR PATH"},
        MessageCase{"NotFoundNF", "NF", "FILE NOT FOUND IN DIRECTORY OR PATH"},
        MessageCase{"Format94", "94", "IMPROPER FORMAT FOR OPERATION"},
        MessageCase{"Sequence95", "95", "INVALID SEQUENCE OF OPERATIONS"},
        MessageCase{"Memory96", "96", "OUT OF MEMORY - NO MORE BUFFERS"},
        MessageCase{"Critical97", "97", "DOS CRITICAL ERROR"},
        MessageCase{"BlankNameFN", "FN", "INVALID (BLANK) FILENAME"},
        MessageCase{"TimeoutNT", "NT", "TIMEOUT ERROR ON NETWORK"},
        MessageCase{"HardNE", "NE", "HARD ERROR ON NETWORK"},
        MessageCase{"PrinterPE", "PE", "PRINTER NOT READY"},
        MessageCase{"StateWS", "WS", "OPERATION NOT ALLOWED IN THIS STATE"},
        MessageCase{"Blanks", "  ", "UNKNOWN ERROR"},
        MessageCase{"Success00", "00", "UNKNOWN ERROR"},
        MessageCase{"Code99", "99", "UNKNOWN ERROR"},
        MessageCase{"LowerAb", "ab", "UNKNOWN ERROR"},
        MessageCase{"LowerNf", "nf", "UNKNOWN ERROR"},
        MessageCase{"MixedNf", "Nf", "UNKNOWN ERROR"},
        MessageCase{"HalfMatch2", "2 ", "UNKNOWN ERROR"},
        MessageCase{"Reversed42", "42", "UNKNOWN ERROR"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrMsg, LookupsDoNotDisturbEachOther) {
    // The catch-all key is overwritten by every search; a later search of a
    // code of the table must still find its own row.
    test::TestPlatform os;
    ErrMsg errmsg{os};
    MessageRequest r;
    r.function = 'G';
    // A miss comes before the first hit and again between hits, and WS is asked for twice running.
    // Only the answer to the last code, NF, is checked after the loop.
    for (const char* code : {"ZZ", "24", "WS", "WS", "ZZ", "NF"}) {
        r.code.assign(code);
        errmsg.call(r);
    }
    EXPECT_EQ(r.message, "FILE NOT FOUND IN DIRECTORY OR PATH");
    // The request still holds the text for NF, so the catch-all text can only come from this call.
    r.code.assign("  ");
    errmsg.call(r);
    EXPECT_EQ(r.message, "UNKNOWN ERROR");
}

TEST(ErrMsg, OtherFunctionRefused) {
    test::TestPlatform os;
    ErrMsg errmsg{os};
    // An unknown letter, the lower-case form of the valid one, a function that ERRLOG accepts but
    // ERRMSG does not, and a blank. Code 24 is in the table, so a lookup made in spite of the
    // refusal would overwrite the message.
    for (char function : std::string("XgP ")) {
        MessageRequest r;
        r.function = function;
        r.code.assign("24");
        r.message.assign("UNCHANGED");
        errmsg.call(r);
        EXPECT_EQ(r.status, 'O') << function;
        EXPECT_EQ(r.message, "UNCHANGED");
    }
}

class ErrorLogTest : public ::testing::Test {
protected:
    // Every field gets a recognisable value that no call would produce, such as "xx" for the
    // century. A stamp or entry found there afterwards was therefore written by the call, and
    // "RSVD" shows whether the reserved bytes were left alone.
    ErrorLogRequest request(char function, const std::string& module = "VELDIO", const std::string& text = "TEXT") {
        ErrorLogRequest r;
        r.reserved.assign("RSVD");
        r.function = function;
        r.status = '?';
        r.entry.module_name.assign(module);
        r.entry.century.assign("xx");
        r.entry.date.assign("xxxxxx");
        r.entry.time.assign("xxxxxxxx");
        r.entry.text = text_of(text);
        return r;
    }
    // Successive clock readings; the last one repeats.
    void clock_sequence(std::vector<LocalTime> readings) {
        os.host().set_clock([readings, n = std::size_t{0}]() mutable {
            // With two readings, successive calls use index 0, 1, 1 and so on. The list must not
            // be empty, since size() - 1 would wrap. Date and time calls draw from the same
            // sequence, which lets a test move the clock between them.
            return readings[std::min(n++, readings.size() - 1)];
        });
    }
    static std::string stamp(const ErrorLogEntry& e) {
        return std::string(e.century.view()) + " " + std::string(e.date.view()) + " " + std::string(e.time.view());
    }
    // A stand-in for ERRLOGD that records every block it gets.
    void errlogd_present(std::uint16_t returns = 0) {
        os.set_program("ERRLOGD", [this, returns](char* block) {
            // The length is given because the block is fixed-width text without a terminator: 1
            // function byte, 4 blanks and the 75-byte entry.
            received.emplace_back(block, 80);
            return returns;
        });
    }

    test::TempDir dir;
    test::TestPlatform os;
    // Members are built in the order declared, and errlog is handed os, so os has to stand before
    // it.
    ErrorLog errlog{os};
    std::vector<std::string> received;
};

struct StampCase {
    const char* name;
    std::vector<LocalTime> readings;  // date, time, date again
    std::string stamp;
    // 2 when the time read falls in the first minute after midnight, otherwise 1.
    int date_readings;
};

void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }

// The parameter comes in through WithParamInterface because ErrorLogTest already derives from
// Test; TestWithParam would bring in a second Test base.
class Stamps : public ErrorLogTest, public ::testing::WithParamInterface<StampCase> {};

TEST_P(Stamps, CenturyDateAndTime) {
    clock_sequence(GetParam().readings);
    // With the ERRLOGD call failing, nothing but ERRLOG itself can have filled in the entry
    // checked below.
    os.fail(Service::call_program, 1, dos::kFileNotFound);
    ErrorLogRequest r = request('P');
    errlog.call(r);
    EXPECT_EQ(r.status, ' ');
    EXPECT_EQ(stamp(r.entry), GetParam().stamp);
    EXPECT_EQ(os.count(Service::system_date), GetParam().date_readings);
    // The time is read once even when the date is read twice; the second date is matched to that
    // same time.
    EXPECT_EQ(os.count(Service::system_time), 1);
    EXPECT_EQ(r.entry.module_name, "VELDIO");
    EXPECT_EQ(r.entry.text, text_of("TEXT"));
}

// The rows fix two limits. A time up to 00:00:59.99 causes a second date reading, while
// 00:01:00.00 does not. The century follows the last two digits of the year, with the change
// between 89 and 90: 1985 and 2089 are stamped 20, 1990 and 1999 are stamped 19.
INSTANTIATE_TEST_SUITE_P(
    Clock, Stamps,
    ::testing::Values(
        StampCase{"LastMomentOf1999", {at(1999, 12, 31, 23, 59, 59, 99)}, "19 991231 23595999", 1},
        StampCase{"FirstMinuteOf2000ReadsDateAgain", {at(2000, 1, 1, 0, 0, 30, 0)},
                  "20 000101 00003000", 2},
        // The date read just before midnight, the time just after: the second
        // date reading replaces the first, century included.
        StampCase{"MidnightBetweenReadings",
                  {at(1999, 12, 31, 23, 59, 59, 99), at(2000, 1, 1, 0, 0, 0, 1)},
                  "20 000101 00000001", 2},
        StampCase{"LastOfFirstMinute", {at(2000, 1, 1, 0, 0, 59, 99)}, "20 000101 00005999", 2},
        // From 00:01:00.00 the first reading stands, even if the clock moved.
        StampCase{"OneMinutePastMidnightKeepsFirstDate",
                  {at(2000, 1, 1, 0, 1, 0, 0), at(2000, 1, 1, 0, 1, 0, 0),
                   at(2000, 1, 2, 0, 0, 0, 0)},
                  "20 000101 00010000", 1},
        StampCase{"Year1985IsCentury20", {at(1985, 6, 15, 12, 0, 0, 0)}, "20 850615 12000000", 1},
        StampCase{"Year1990IsCentury19", {at(1990, 1, 1, 8, 30, 0, 0)}, "19 900101 08300000", 1},
        StampCase{"Year2089IsCentury20", {at(2089, 12, 31, 8, 30, 0, 0)}, "20 891231 08300000", 1},
        StampCase{"Example1995", {at(1995, 3, 7, 14, 5, 9, 33)}, "19 950307 14050933", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ErrorLogTest, GetBeforeAnyPutGivesInitialEntry) {
    os.fail(Service::call_program, 1, dos::kFileNotFound);
    ErrorLogRequest r = request('G');
    errlog.call(r);
    EXPECT_EQ(r.status, ' ');
    // The initial entry is 75 bytes: 8 blanks for the module, 2 + 6 + 8 zeros for century, date
    // and time, and 51 blanks for the text. The " STATUS=" label is not there yet, as it belongs
    // to the text a caller supplies.
    EXPECT_EQ(std::string(r.entry.module_name.view()) + std::string(r.entry.century.view()) +
                  std::string(r.entry.date.view()) + std::string(r.entry.time.view()) + bytes(r.entry.text),
              std::string(8, ' ') + std::string(16, '0') + std::string(51, ' '));
    EXPECT_EQ(r.reserved, "RSVD");
}

TEST_F(ErrorLogTest, MissingErrlogdIsTriedOnce) {
    os.set_clock(at(1995, 3, 7, 14, 5, 9, 33));
    os.fail(Service::call_program, 1, dos::kFileNotFound);
    ErrorLogRequest first = request('P', "VELDIO", "FIRST");
    errlog.call(first);
    EXPECT_EQ(first.status, ' ');
    // The error of the failed call becomes the return code this once. Later requests skip the call
    // and set 0, so a caller sees the failure only on the request that met it.
    EXPECT_EQ(os.return_code, dos::kFileNotFound);

    ErrorLogRequest second = request('P', "VELTIO", "SECOND");
    errlog.call(second);
    EXPECT_EQ(os.return_code, 0);
    ErrorLogRequest other = request('X');
    errlog.call(other);
    EXPECT_EQ(other.status, 'O');
    EXPECT_EQ(os.return_code, 0);
    EXPECT_EQ(os.count(Service::call_program), 1);

    // Without ERRLOGD, "G" gives ERRLOG's own latest entry, stamps and all.
    ErrorLogRequest get = request('G');
    errlog.call(get);
    // The refused 'X' request in between has not replaced the latest entry; the second put still
    // stands.
    EXPECT_EQ(bytes(get.entry), bytes(second.entry));
    EXPECT_EQ(get.entry.module_name, "VELTIO");
    EXPECT_EQ(stamp(get.entry), "19 950307 14050933");
    EXPECT_EQ(get.reserved, "RSVD");
    EXPECT_EQ(os.out + os.err, "");
}

TEST_F(ErrorLogTest, EveryFailedCallNumberDisablesErrlogd) {
    for (DosError error : {dos::kFileNotFound, dos::kAccessDenied, dos::kNotEnoughMemory, dos::kBadFormat}) {
        // A fresh ErrorLog for each error, because the object remembers that ERRLOGD failed. A
        // shared one would make no call after the first error, and the other errors would go
        // untested.
        test::TestPlatform platform;
        ErrorLog log{platform};
        platform.fail(Service::call_program, 1, error);
        ErrorLogRequest r = request('G');
        log.call(r);
        EXPECT_EQ(platform.return_code, error);
        log.call(r);
        EXPECT_EQ(platform.return_code, 0);
        EXPECT_EQ(platform.count(Service::call_program), 1) << error;
    }
}

TEST_F(ErrorLogTest, PresentErrlogdGetsEveryRequest) {
    os.set_clock(at(1995, 3, 7, 14, 5, 9, 33));
    errlogd_present(0);
    ErrorLogRequest put = request('P', "VELDIO", "SOME TEXT");
    // A leftover value, so that the 0 below must have been set by the call.
    os.return_code = 9;
    errlog.call(put);
    EXPECT_EQ(os.return_code, 0);
    ASSERT_EQ(received.size(), 1u);
    // The four bytes after the function are blank: the caller's "RSVD" is not passed on.
    EXPECT_EQ(received[0], "P    " + bytes(put.entry));
    EXPECT_EQ(stamp(put.entry), "19 950307 14050933");

    ErrorLogRequest other = request('q');
    errlog.call(other);
    EXPECT_EQ(other.status, 'O');
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], "q    " + bytes(put.entry));  // passed on with the latest entry
    EXPECT_EQ(other.entry.text, text_of("TEXT"));         // the caller's entry untouched
    EXPECT_EQ(other.reserved, "RSVD");
}

// A nonzero result from a program that ran differs from a failure to run it: 31 is handed on as
// the return code, but the next request calls ERRLOGD again.
TEST_F(ErrorLogTest, ErrlogdResultIsTheReturnCode) {
    errlogd_present(31);
    ErrorLogRequest r = request('P');
    errlog.call(r);
    EXPECT_EQ(r.status, ' ');
    EXPECT_EQ(os.return_code, 31);
    errlog.call(r);
    EXPECT_EQ(os.count(Service::call_program), 2);  // a program that ran stays enabled
}

TEST_F(ErrorLogTest, GetReturnsWhatErrlogdPutInTheBlock) {
    // Laid out as an entry: module OTHERMOD, century 20, date 010203, time 04050607, then the text
    // with its leading blank, padded to 75 bytes. The copy goes to offset 5, behind the function
    // and the four blanks.
    const std::string from_errlogd = padded("OTHERMOD2001020304050607 FROM THE LOG", 75);
    os.set_program("ERRLOGD", [&](char* block) {
        EXPECT_EQ(block[0], 'G');
        EXPECT_EQ(std::string(block + 1, 4), "    ");
        std::memcpy(block + 5, from_errlogd.data(), 75);
        return std::uint16_t{0};
    });
    ErrorLogRequest r = request('G');
    errlog.call(r);
    EXPECT_EQ(bytes(r.entry), from_errlogd);
    EXPECT_EQ(r.reserved, "RSVD");
    // It is now the latest entry, also for a request passed through.
    os.set_program("ERRLOGD", [&](char* block) {
        received.emplace_back(block, 80);
        return std::uint16_t{0};
    });
    ErrorLogRequest other = request('Z');
    errlog.call(other);
    ASSERT_EQ(received.size(), 1u);
    // The request's own entry is not what is sent; ERRLOGD gets back the entry it supplied before.
    EXPECT_EQ(received[0], "Z    " + from_errlogd);
}

TEST_F(ErrorLogTest, ErrlogdCallingBackEndsTheRun) {
    os.set_program("ERRLOGD", [this](char*) {
        ErrorLogRequest inner = request('P');
        errlog.call(inner);
        return std::uint16_t{0};
    });
    ErrorLogRequest r = request('P');
    try {
        errlog.call(r);
        ADD_FAILURE() << "the run went on";
    } catch (const test::ProcessEnded& ended) {
        EXPECT_EQ(ended.status, 99);
    }
    EXPECT_NE(os.err.find("ERRLOG"), std::string::npos);
}

class ReportTest : public ErrorLogTest {
protected:
    FileServRequest report(const std::string& caller, const std::string& code) {
        FileServRequest r;
        r.function = 'L';
        r.result = '?';
        r.caller_name.assign(caller);
        r.error_code.assign(code);
        r.file_name.assign("PAYROLL");
        r.resolved_path.assign("PAYROLL.SAV[B]");
        return r;
    }
    ErrMsg errmsg{os};
    // FILESERV logs through the same errlog the tests hold, so an entry it writes can be fetched
    // with a direct 'G' request.
    FileServ fileserv{os, errmsg, errlog};
};

TEST_F(ReportTest, EntryOfTheExample) {
    os.set_clock(at(1995, 3, 7, 14, 5, 9, 33));
    errlogd_present(0);
    FileServRequest r = report("VELDIO", "92");
    // Kept to compare the whole request byte by byte later, once the result, the one field meant
    // to change, is set back to '?'.
    const FileServRequest before = r;
    fileserv.call(r);
    EXPECT_EQ(r.result, ' ');
    EXPECT_EQ(os.return_code, 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0],
              "P    VELDIO  1995030714050933 FILE NOT FOUND IN DIRECTORY OR PATH      STATUS=92");
    r.result = '?';
    EXPECT_EQ(bytes(r), bytes(before));  // nothing else of the request changes
    // Reporting works from the request alone; the file named in it is not looked up on the disk.
    EXPECT_EQ(os.calls(Service::get_attributes).size(), 0u);
}

TEST_F(ReportTest, UnknownCodeAndFullWidthText) {
    errlogd_present(0);
    FileServRequest r = report("VELTIO", "ab");
    fileserv.call(r);
    ASSERT_EQ(received.size(), 1u);
    const ErrorLogText text = block_of(received[0]).entry.text;
    EXPECT_EQ(text.blank, " ");
    EXPECT_EQ(text.message, "UNKNOWN ERROR");
    EXPECT_EQ(text.status_label, " STATUS=");
    // An unknown code is logged as given, lower case included, so the entry still tells which code
    // it was.
    EXPECT_EQ(text.error_code, "ab");
}

TEST_F(ReportTest, ReturnCodeFollowsTheErrlogdCall) {
    os.fail(Service::call_program, 1, dos::kNotEnoughMemory);
    FileServRequest first = report("VELDIO", "24");
    fileserv.call(first);
    EXPECT_EQ(first.result, ' ');
    EXPECT_EQ(os.return_code, dos::kNotEnoughMemory);
    FileServRequest second = report("VELDIO", "34");
    // A leftover value again: the return code must become 0 although ERRLOGD, disabled by the
    // first failure, is not called.
    os.return_code = 7;
    fileserv.call(second);
    EXPECT_EQ(second.result, ' ');
    EXPECT_EQ(os.return_code, 0);
    EXPECT_EQ(os.count(Service::call_program), 1);

    // With ERRLOGD disabled, this gives ERRLOG's own latest entry, which is the second report with
    // code 34 and not the first with 24.
    ErrorLogRequest get;
    get.function = 'G';
    errlog.call(get);
    EXPECT_EQ(get.entry.text.blank, " ");
    EXPECT_EQ(get.entry.text.message, "DISK IS FULL");
    EXPECT_EQ(get.entry.text.status_label, " STATUS=");
    EXPECT_EQ(get.entry.text.error_code, "34");
    EXPECT_EQ(os.out + os.err, "");
}

}  // namespace
}  // namespace veld
