// Tests of VELDIO and VELTIO: states, requests, failures and their reports.
#include "access/access_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fileserv/errlog.h"
#include "fileserv/fileserv.h"
#include "recfile/record_file.h"
#include "tests/support/test_platform.h"

namespace veld {
namespace {

using namespace std::literals;
using test::ProcessEnded;
using test::Service;
using test::TempDir;
using test::TestPlatform;
using Codes = std::vector<std::string>;

// One entry ERRLOGD received.
struct Report {
    std::string module;   // the module name of the entry
    std::string message;  // the 40-character message
    std::string code;     // the error code after " STATUS="
    std::string text;     // the whole 51-character text
};

// Save-file records, one 528-byte record per letter, each filled with it.
std::string save_records(std::string_view letters) {
    std::string bytes;
    for (char c : letters) bytes.append(kSaveRecordLength, c);
    return bytes;
}

// The letter of each 528-byte record of a save file, "?" for a record that
// is not 528 times one byte.
std::string record_letters(const std::string& bytes) {
    std::string letters;
    for (std::size_t at = 0; at < bytes.size(); at += kSaveRecordLength) {
        std::string record = bytes.substr(at, kSaveRecordLength);
        bool uniform = record.size() == kSaveRecordLength &&
                       record.find_first_not_of(record[0]) == std::string::npos;
        letters += uniform ? record[0] : '?';
    }
    return letters;
}

// One run's modules over the test platform in a fresh current directory,
// with ERRLOGD standing in to capture every report.
class World {
public:
    World() {
        os.set_program("ERRLOGD", [this](char* raw) -> std::uint16_t {
            ErrlogdRequest request;
            std::memcpy(&request, raw, sizeof request);
            const ErrorLogText& text = request.entry.text;
            reports.push_back({std::string(request.entry.module_name.view()), std::string(text.message.view()),
                               std::string(text.error_code.view()),
                               std::string(reinterpret_cast<const char*>(&text), sizeof text)});
            return 0;
        });
    }
    ~World() { files.close_all(); }

    // One request; the record area has the instance's record length exactly,
    // so that a copy past it shows under the address sanitizer.
    char call(AccessModule& module, char function, std::string_view name, std::vector<char>& area) {
        FileAccessRequest block;
        block.function = function;
        block.status = '?';
        block.file_name.assign(name);
        module.call(block, area.data());
        EXPECT_EQ(block.reserved.view(), "\0\0\0\0"sv);
        return block.status;
    }
    char veldio_call(char function, std::string_view name = "") { return call(veldio, function, name, save_area); }
    char veltio_call(char function, std::string_view name = "") { return call(veltio, function, name, list_area); }

    void fill_save(char c) { std::fill(save_area.begin(), save_area.end(), c); }
    void set_line(std::string_view text) {
        std::fill(list_area.begin(), list_area.end(), ' ');
        std::copy(text.begin(), text.end(), list_area.begin());
    }
    std::string line() const { return std::string(list_area.begin(), list_area.end()); }

    // The codes reported since the last look; forgets them.
    Codes take_codes() {
        Codes codes;
        for (const Report& r : reports) codes.push_back(r.code);
        reports.clear();
        return codes;
    }

    TempDir dir;
    TestPlatform os;
    RecordFiles files{os};
    ErrorLog errlog{os};
    ErrMsg errmsg{os};
    FileServ fileserv{os, errmsg, errlog};
    AccessModule veldio{kVeldio, os, fileserv, files};
    AccessModule veltio{kVeltio, os, fileserv, files};

    std::vector<char> save_area = std::vector<char>(kSaveRecordLength, '-');
    std::vector<char> list_area = std::vector<char>(kListingRecordLength, '-');
    std::vector<Report> reports;
};

class AccessTest : public ::testing::Test, protected World {};

// ---------------------------------------------------------------------------
// The state table: sequences of requests on the save-file instance, each with
// the status it answers, the code it reports and, for "G", the record it
// leaves in the record area ("-" the area unchanged). "P" writes a record of
// "w". data.sav holds A, B, C and other.sav Q.

struct Step {
    char function;
    std::string_view name;
    char status;
    const char* reported;  // nullptr: nothing
    char record = 0;       // "G": the record area afterwards
};

struct StateCase {
    const char* title;
    std::vector<Step> steps;
    const char* data_after;  // records of data.sav at the end
    const char* out_after;   // records of out.sav at the end; nullptr: no such file
};

const StateCase kStateCases[] = {
    {"nothing open refuses get and put",
     {{'G', "", 'E', "WS", '-'}, {'P', "", 'E', "WS"}, {'C', "", ' ', nullptr}, {'C', "", ' ', nullptr}},
     "ABC", nullptr},
    {"input open serves get, not put",
     {{'I', "DATA", ' ', nullptr}, {'G', "", ' ', nullptr, 'A'}, {'G', "", ' ', nullptr, 'B'},
      {'P', "", 'E', "WS"}, {'G', "", ' ', nullptr, 'C'}},
     "ABC", nullptr},
    {"input of a missing file leaves the input closed",
     {{'I', "NOPE", 'E', nullptr}, {'G', "", 'E', "WS", '-'}},
     "ABC", nullptr},
    {"a failing name has closed the input first",
     {{'I', "DATA", ' ', nullptr}, {'I', "", 'E', "FN"}, {'G', "", 'E', "WS", '-'}},
     "ABC", nullptr},
    {"output open serves put, not get",
     {{'O', "OUT", ' ', nullptr}, {'P', "", ' ', nullptr}, {'G', "", 'E', "WS", '-'}, {'C', "", ' ', nullptr}},
     "ABC", "w"},
    {"input and output of different files work side by side",
     {{'I', "DATA", ' ', nullptr}, {'O', "OUT", ' ', nullptr}, {'G', "", ' ', nullptr, 'A'},
      {'P', "", ' ', nullptr}, {'G', "", ' ', nullptr, 'B'}, {'P', "", ' ', nullptr}, {'C', "", ' ', nullptr}},
     "ABC", "ww"},
    {"input then output of one name is update mode",
     {{'I', "DATA", ' ', nullptr}, {'O', "DATA", ' ', nullptr}, {'G', "", ' ', nullptr, 'A'},
      {'P', "", ' ', nullptr}, {'G', "", ' ', nullptr, 'B'}, {'G', "", ' ', nullptr, 'C'},
      {'P', "", ' ', nullptr}, {'G', "", '.', nullptr, '-'}, {'C', "", ' ', nullptr}},
     "wBw", nullptr},
    {"a further output of the name enters update mode again",
     {{'I', "DATA", ' ', nullptr}, {'O', "DATA", ' ', nullptr}, {'G', "", ' ', nullptr, 'A'},
      {'O', "DATA", ' ', nullptr}, {'G', "", ' ', nullptr, 'A'}, {'P', "", ' ', nullptr}, {'C', "", ' ', nullptr}},
     "wBC", nullptr},
    {"close keeps the update flag, so the layer answers get and put",
     {{'I', "DATA", ' ', nullptr}, {'O', "DATA", ' ', nullptr}, {'C', "", ' ', nullptr},
      {'G', "", 'E', "95", '-'}, {'P', "", 'E', "95"}},
     "ABC", nullptr},
    {"input of another name ends update mode, and put appends",
     {{'I', "DATA", ' ', nullptr}, {'O', "DATA", ' ', nullptr}, {'I', "OTHER", ' ', nullptr},
      {'G', "", ' ', nullptr, 'Q'}, {'P', "", ' ', nullptr}, {'C', "", ' ', nullptr}},
     "ABCw", nullptr},
    {"output of another name ends update mode",
     {{'I', "DATA", ' ', nullptr}, {'O', "DATA", ' ', nullptr}, {'O', "OUT", ' ', nullptr},
      {'G', "", 'E', "WS", '-'}, {'P', "", ' ', nullptr}, {'C', "", ' ', nullptr}},
     "ABC", "w"},
    {"extend ends update mode",
     {{'I', "DATA", ' ', nullptr}, {'O', "DATA", ' ', nullptr}, {'X', "OUT", ' ', nullptr},
      {'G', "", 'E', "WS", '-'}, {'P', "", ' ', nullptr}, {'C', "", ' ', nullptr}},
     "ABC", "w"},
    {"a failing name has closed the output first",
     {{'O', "OUT", ' ', nullptr}, {'X', "\0\0\0\0\0\0\0\0"sv, 'E', "FN"}, {'P', "", 'E', "WS"}},
     "ABC", ""},
    {"extend of a new file creates it and serves put, not get",
     {{'X', "OUT", ' ', nullptr}, {'P', "", ' ', nullptr}, {'G', "", 'E', "WS", '-'},
      {'P', "", ' ', nullptr}, {'C', "", ' ', nullptr}},
     "ABC", "ww"},
    {"close ends input and output",
     {{'I', "DATA", ' ', nullptr}, {'O', "OUT", ' ', nullptr}, {'C', "", ' ', nullptr},
      {'G', "", 'E', "WS", '-'}, {'P', "", 'E', "WS"}, {'C', "", ' ', nullptr}},
     "ABC", ""},
    {"erase closes the output and leaves the input",
     {{'I', "DATA", ' ', nullptr}, {'O', "OUT", ' ', nullptr}, {'E', "OUT", ' ', nullptr},
      {'P', "", 'E', "WS"}, {'G', "", ' ', nullptr, 'A'}},
     "ABC", nullptr},
    {"back up and unknown codes change no state",
     {{'I', "DATA", ' ', nullptr}, {'G', "", ' ', nullptr, 'A'}, {'B', "OTHER", ' ', nullptr},
      {'Z', "DATA", 'O', nullptr}, {'i', "DATA", 'O', nullptr}, {'G', "", ' ', nullptr, 'B'}},
     "ABC", nullptr},
};

TEST(AccessStates, RequestsByState) {
    for (const StateCase& c : kStateCases) {
        SCOPED_TRACE(c.title);
        World w;
        TempDir::write_file("data.sav", save_records("ABC"));
        TempDir::write_file("other.sav", save_records("Q"));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1) + " \"" + s.function + "\"");
            w.fill_save(s.function == 'P' ? 'w' : '-');
            EXPECT_EQ(w.veldio_call(s.function, s.name), s.status);
            for (const Report& r : w.reports) EXPECT_EQ(r.module, "VELDIO  ");
            EXPECT_EQ(w.take_codes(), s.reported ? Codes{s.reported} : Codes{});
            if (s.record != 0) {
                EXPECT_EQ(w.save_area.front(), s.record);
                EXPECT_EQ(w.save_area.back(), s.record);
            }
        }
        w.files.close_all();
        EXPECT_EQ(record_letters(TempDir::read_file("data.sav")), c.data_after);
        if (c.out_after == nullptr) {
            EXPECT_FALSE(TempDir::exists("out.sav"));
        } else {
            EXPECT_EQ(record_letters(TempDir::read_file("out.sav")), c.out_after);
        }
    }
}

// ---------------------------------------------------------------------------
// The name test of "I", "O" and "X": greater than eight blanks, byte by byte
// unsigned. A name that passes but names no file is not reported.

TEST_F(AccessTest, NameTest) {
    struct NameCase {
        std::string_view name;
        bool passes;
    };
    const NameCase cases[] = {
        {"", false},
        {"        ", false},
        {"\0\0\0\0\0\0\0\0"sv, false},
        {"   \0ABCD"sv, false},
        {"\tABC", false},
        {"\x1f", false},
        {"  \x01 ABC", false},
        {"A", true},
        {"9", true},
        {"!", true},
        {"\x80", true},
        {"\xff\xff\xff\xff\xff\xff\xff\xff", true},
        {"   ABC", true},  // passes; FILESERV then finds no file of that name
    };
    for (char function : {'I', 'O', 'X'}) {
        for (const NameCase& c : cases) {
            SCOPED_TRACE(std::string("\"") + function + "\" with a name starting " +
                         std::to_string(static_cast<unsigned char>(c.name.empty() ? ' ' : c.name[0])));
            os.clear_log();
            char status = veltio_call(function, c.name);
            Codes codes = take_codes();
            if (!c.passes) {
                EXPECT_EQ(status, 'E');
                EXPECT_EQ(codes, Codes{"FN"});
                EXPECT_EQ(os.count(Service::get_attributes), 0);  // FILESERV never asked
            } else {
                EXPECT_EQ(std::count(codes.begin(), codes.end(), "FN"), 0);
                EXPECT_GT(os.count(Service::get_attributes), 0);
            }
            veltio_call('C');
            take_codes();
        }
    }
}

TEST_F(AccessTest, ReportCarriesModuleMessageAndCode) {
    struct ReportCase {
        AccessModule* module;
        char function;
        std::string_view name;
        const char* module_name;
        const char* message;
        const char* code;
    };
    const ReportCase cases[] = {
        {&veldio, 'I', "", "VELDIO  ", "INVALID (BLANK) FILENAME", "FN"},
        {&veltio, 'O', "\0\0\0\0\0\0\0\0"sv, "VELTIO  ", "INVALID (BLANK) FILENAME", "FN"},
        {&veldio, 'G', "", "VELDIO  ", "OPERATION NOT ALLOWED IN THIS STATE", "WS"},
        {&veltio, 'P', "", "VELTIO  ", "OPERATION NOT ALLOWED IN THIS STATE", "WS"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(std::string(c.module_name) + " " + c.function);
        std::vector<char>& area = c.module == &veldio ? save_area : list_area;
        EXPECT_EQ(call(*c.module, c.function, c.name, area), 'E');
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].module, c.module_name);
        std::string message(c.message);
        message.resize(40, ' ');
        EXPECT_EQ(reports[0].text, " " + message + " STATUS=" + c.code);
        reports.clear();
    }
}

// ---------------------------------------------------------------------------
// Failures of the record-file layer: each reported once, with the layer's
// status, in the call where it arose.

struct FailureCase {
    const char* title;
    char instance;  // 'D' VELDIO, 'T' VELTIO
    std::vector<Step> steps;  // the last one is the request under test
    std::size_t fault_at;     // the fault is armed before this step
    std::function<void(TestPlatform&)> fault;
};

void refuse_open(TestPlatform& os) { os.fail(Service::open_file, 1, dos::kAccessDenied); }
void refuse_create(TestPlatform& os) { os.fail(Service::create_file, 1, dos::kAccessDenied); }
void share_open(TestPlatform& os) { os.fail(Service::open_file, 1, dos::kSharingViolation); }
void no_fault(TestPlatform&) {}

const FailureCase kFailureCases[] = {
    {"open for input refused", 'D', {{'I', "DATA", 'E', "91"}}, 0, refuse_open},
    {"open for input of a file held by another program", 'D', {{'I', "DATA", 'E', "97"}}, 0, share_open},
    {"open for input of a protected file", 'D', {{'I', "DATA", 'E', "9I"}}, 0,
     [](TestPlatform&) { TempDir::write_file("data.sav", "A\x1a rest"); }},
    {"open for output refused", 'T', {{'O', "LIST", 'E', "91"}}, 0, refuse_create},
    {"open for extend of a file held by another program", 'D', {{'X', "DATA", 'E', "97"}}, 0, share_open},
    {"write of a binary record on a full disk", 'D', {{'O', "OUT", ' ', nullptr}, {'P', "", 'E', "34"}}, 1,
     [](TestPlatform& os) { os.store_only(1, 100); }},
    {"rewrite in update mode before any get", 'D',
     {{'I', "DATA", ' ', nullptr}, {'O', "DATA", ' ', nullptr}, {'P', "", 'E', "95"}}, 0, no_fault},
    {"second rewrite without a get between", 'D',
     {{'I', "DATA", ' ', nullptr}, {'O', "DATA", ' ', nullptr}, {'G', "", ' ', nullptr}, {'P', "", ' ', nullptr},
      {'P', "", 'E', "95"}},
     0, no_fault},
    {"close of a listing on a full disk", 'T', {{'O', "LIST", ' ', nullptr}, {'P', "", ' ', nullptr}, {'C', "", 'E', "34"}},
     2, [](TestPlatform& os) { os.store_only(1, 0, true); }},
    {"get after a failed open", 'D', {{'I', "DATA", 'E', "91"}, {'G', "", 'E', "95", '-'}}, 0, refuse_open},
    {"put after a failed open", 'T', {{'O', "LIST", 'E', "91"}, {'P', "", 'E', "95"}}, 0, refuse_create},
    {"close after a failed open for input", 'D', {{'I', "DATA", 'E', "91"}, {'C', "", 'E', "95"}}, 0, refuse_open},
    {"close after a failed open for output", 'T', {{'O', "LIST", 'E', "91"}, {'C', "", 'E', "95"}}, 0, refuse_create},
    {"close after a failed open for extend", 'D', {{'X', "DATA", 'E', "97"}, {'C', "", 'E', "95"}}, 0, share_open},
};

TEST(AccessFailures, LayerStatusReportedOnceInItsCall) {
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.title);
        World w;
        TempDir::write_file("data.sav", save_records("AB"));
        AccessModule& module = c.instance == 'D' ? w.veldio : w.veltio;
        std::vector<char>& area = c.instance == 'D' ? w.save_area : w.list_area;
        const char* module_name = c.instance == 'D' ? "VELDIO  " : "VELTIO  ";
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1) + " \"" + s.function + "\"");
            if (i == c.fault_at) c.fault(w.os);
            std::fill(area.begin(), area.end(), s.function == 'P' ? 'w' : '-');
            EXPECT_EQ(w.call(module, s.function, s.name, area), s.status);
            for (const Report& r : w.reports) EXPECT_EQ(r.module, module_name);
            EXPECT_EQ(w.take_codes(), s.reported ? Codes{s.reported} : Codes{});
            if (s.record == '-') {
                EXPECT_EQ(std::string(area.begin(), area.end()), std::string(area.size(), '-'));
            }
        }
    }
}

// When two steps of one call fail, the caller sees "E" and only the later
// code is reported; a later success never clears an earlier failure.
TEST_F(AccessTest, LaterErrorWinsAndIsReportedAlone) {
    // "C": the input close fails (the input open had failed) and then the
    // output close fails on a full disk.
    TempDir::write_file("list.inf", "LINE\r\x1a");
    os.fail(Service::open_file, 1, dos::kAccessDenied);
    EXPECT_EQ(veltio_call('I', "LIST"), 'E');
    EXPECT_EQ(take_codes(), Codes{"91"});
    EXPECT_EQ(veltio_call('O', "OUT"), ' ');
    set_line("ONE");
    EXPECT_EQ(veltio_call('P'), ' ');
    os.store_only(1, 0, true);
    EXPECT_EQ(veltio_call('C'), 'E');
    EXPECT_EQ(take_codes(), Codes{"34"});
    os.clear_faults();

    // "O": closing the old output fails, then the new open fails too.
    EXPECT_EQ(veltio_call('O', "OUT"), ' ');
    EXPECT_EQ(veltio_call('P'), ' ');
    os.store_only(1, 0);
    os.fail(Service::create_file, 1, dos::kAccessDenied);
    EXPECT_EQ(veltio_call('O', "OTHER"), 'E');
    EXPECT_EQ(take_codes(), Codes{"91"});
    os.clear_faults();

    // "O": closing the old output fails and the new open succeeds: still "E",
    // with the close's code.
    EXPECT_EQ(veltio_call('C'), 'E');  // the failed open still counted as open
    EXPECT_EQ(take_codes(), Codes{"95"});
    EXPECT_EQ(veltio_call('O', "OUT"), ' ');
    EXPECT_EQ(veltio_call('P'), ' ');
    os.store_only(1, 0);
    EXPECT_EQ(veltio_call('O', "OTHER"), 'E');
    EXPECT_EQ(take_codes(), Codes{"34"});
    EXPECT_EQ(veltio_call('P'), ' ');  // the new output is open
    EXPECT_EQ(veltio_call('C'), ' ');
    EXPECT_EQ(TempDir::read_file("other.inf"), "ONE\r\x1a");
}

// "I" whose close of the old input fails and whose name is then not found:
// the close's code is reported although the request ends without an open.
TEST_F(AccessTest, FailedCloseReportedWhenTheNewInputIsMissing) {
    os.fail(Service::open_file, 1, dos::kAccessDenied);
    TempDir::write_file("data.sav", save_records("A"));
    EXPECT_EQ(veldio_call('I', "DATA"), 'E');
    EXPECT_EQ(take_codes(), Codes{"91"});
    EXPECT_EQ(veldio_call('I', "NOPE"), 'E');
    EXPECT_EQ(take_codes(), Codes{"95"});
    EXPECT_EQ(veldio_call('G'), 'E');
    EXPECT_EQ(take_codes(), Codes{"WS"});
}

// ---------------------------------------------------------------------------
// Get, put and the record area.

TEST_F(AccessTest, GetAtEndOfFileRepeatsAndKeepsTheRecordArea) {
    TempDir::write_file("data.sav", save_records("A"));
    ASSERT_EQ(veldio_call('I', "DATA"), ' ');
    EXPECT_EQ(veldio_call('G'), ' ');
    EXPECT_EQ(save_area.front(), 'A');
    for (int i = 0; i < 3; ++i) {
        fill_save('-');
        EXPECT_EQ(veldio_call('G'), '.');
        EXPECT_EQ(std::string(save_area.begin(), save_area.end()), std::string(kSaveRecordLength, '-'));
    }
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(veldio_call('C'), ' ');
    EXPECT_TRUE(reports.empty());
}

TEST_F(AccessTest, ListingGetFillsFortyCharacters) {
    const std::string second = "SECOND LINE, LONGER THAN THE FORTY CHARACTERS OF A RECORD";
    TempDir::write_file("list.inf", "AB\tC\r\n" + second + "\r\x1a");
    ASSERT_EQ(veltio_call('I', "LIST"), ' ');
    EXPECT_EQ(veltio_call('G'), ' ');
    // Read as "[T]": the tab is expanded.
    EXPECT_EQ(line(), "AB      C" + std::string(31, ' '));
    EXPECT_EQ(veltio_call('G'), ' ');
    EXPECT_EQ(line(), second.substr(0, kListingRecordLength));
    EXPECT_EQ(veltio_call('G'), '.');
    EXPECT_EQ(veltio_call('C'), ' ');
    EXPECT_TRUE(reports.empty());
}

TEST_F(AccessTest, ListingPutWritesBlankLinesLikeAnyOther) {
    ASSERT_EQ(veltio_call('O', "LIST"), ' ');
    set_line("F0E1  FIRST");
    EXPECT_EQ(veltio_call('P'), ' ');
    set_line("");
    EXPECT_EQ(veltio_call('P'), ' ');
    set_line("LAST");
    EXPECT_EQ(veltio_call('P'), ' ');
    EXPECT_EQ(veltio_call('C'), ' ');
    EXPECT_EQ(TempDir::read_file("list.inf"), "F0E1  FIRST\r\n\r\nLAST\r\x1a");
    EXPECT_TRUE(reports.empty());
}

// ---------------------------------------------------------------------------
// Update mode and the listing instance's "[N]"/"[T]" paths.

TEST_F(AccessTest, UpdateModeReadsAndRewritesThroughTheOutputSide) {
    TempDir::write_file("data.sav", save_records("ABC"));
    ASSERT_EQ(veldio_call('I', "DATA"), ' ');
    os.clear_log();
    ASSERT_EQ(veldio_call('O', "DATA"), ' ');
    // The input file was closed and the file opened again for reading and
    // writing; no backup was asked for.
    EXPECT_EQ(os.count(Service::close_file), 1);
    EXPECT_EQ(os.calls(Service::open_file), (std::vector<std::string>{"data.sav read_write"}));
    EXPECT_EQ(os.count(Service::rename_file), 0);

    EXPECT_EQ(veldio_call('G'), ' ');
    EXPECT_EQ(save_area.front(), 'A');
    fill_save('x');
    EXPECT_EQ(veldio_call('P'), ' ');
    EXPECT_EQ(veldio_call('P'), 'E');  // a second rewrite needs a get between
    EXPECT_EQ(take_codes(), Codes{"95"});
    EXPECT_EQ(veldio_call('G'), ' ');
    EXPECT_EQ(save_area.front(), 'B');
    EXPECT_EQ(veldio_call('C'), ' ');
    EXPECT_EQ(record_letters(TempDir::read_file("data.sav")), "xBC");
    EXPECT_TRUE(reports.empty());
}

TEST_F(AccessTest, ListingNeverEntersUpdateMode) {
    TempDir::write_file("list.inf", "FIRST\r\nSECOND\r\x1a");
    ASSERT_EQ(veltio_call('I', "LIST"), ' ');
    os.clear_log();
    // The input is "LIST.INF[T]", the output "LIST.INF[N]": the input stays
    // open and the output is opened for output like any other file, which
    // the input's hold on the file refuses.
    EXPECT_EQ(veltio_call('O', "LIST"), 'E');
    EXPECT_EQ(take_codes(), Codes{"97"});
    for (const std::string& open : os.calls(Service::open_file)) EXPECT_EQ(open.find("read_write"), std::string::npos);
    EXPECT_EQ(os.calls(Service::create_file), (std::vector<std::string>{"list.inf"}));
    // Reads still come from the input file, which was never closed, and the
    // put reaches the output
    // file whose open failed, not the rewrite of update mode.
    EXPECT_EQ(veltio_call('G'), ' ');
    EXPECT_EQ(line().substr(0, 6), "FIRST ");
    EXPECT_EQ(veltio_call('P'), 'E');
    EXPECT_EQ(take_codes(), Codes{"95"});
    EXPECT_EQ(veltio_call('G'), ' ');
    EXPECT_EQ(line().substr(0, 7), "SECOND ");
    EXPECT_EQ(TempDir::read_file("list.inf"), "FIRST\r\nSECOND\r\x1a");
}

TEST_F(AccessTest, InstancesAreIndependent) {
    TempDir::write_file("data.sav", save_records("AB"));
    ASSERT_EQ(veldio_call('I', "DATA"), ' ');
    EXPECT_EQ(veltio_call('G'), 'E');
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].module, "VELTIO  ");
    EXPECT_EQ(reports[0].code, "WS");
    reports.clear();
    EXPECT_EQ(veltio_call('C'), ' ');
    EXPECT_EQ(veldio_call('G'), ' ');
    EXPECT_EQ(save_area.front(), 'A');
    EXPECT_TRUE(reports.empty());
}

// ---------------------------------------------------------------------------
// Extend, erase and back up.

TEST_F(AccessTest, ExtendCreatesAMissingFileAndAppendsToAnExistingOne) {
    os.clear_log();
    ASSERT_EQ(veldio_call('X', "NEW"), ' ');
    EXPECT_EQ(os.count(Service::rename_file), 0);  // no backup
    fill_save('n');
    EXPECT_EQ(veldio_call('P'), ' ');
    EXPECT_EQ(veldio_call('C'), ' ');
    EXPECT_EQ(record_letters(TempDir::read_file("new.sav")), "n");

    TempDir::write_file("data.sav", save_records("AB"));
    ASSERT_EQ(veldio_call('X', "DATA"), ' ');
    fill_save('z');
    EXPECT_EQ(veldio_call('P'), ' ');
    EXPECT_EQ(veldio_call('C'), ' ');
    EXPECT_EQ(record_letters(TempDir::read_file("data.sav")), "ABz");

    TempDir::write_file("list.inf", "OLD\r\x1a");
    ASSERT_EQ(veltio_call('X', "LIST"), ' ');
    set_line("NEW");
    EXPECT_EQ(veltio_call('P'), ' ');
    EXPECT_EQ(veltio_call('C'), ' ');
    EXPECT_EQ(TempDir::read_file("list.inf"), "OLD\r\nNEW\r\x1a");
    EXPECT_TRUE(reports.empty());
}

TEST_F(AccessTest, OutputEmptiesAnExistingFileWithoutBackup) {
    TempDir::write_file("list.inf", "OLD\r\x1a");
    os.clear_log();
    ASSERT_EQ(veltio_call('O', "LIST"), ' ');
    EXPECT_EQ(veltio_call('C'), ' ');
    EXPECT_EQ(os.count(Service::rename_file), 0);
    EXPECT_FALSE(TempDir::exists("list.bak"));
    EXPECT_EQ(TempDir::read_file("list.inf"), "\x1a");
}

TEST_F(AccessTest, EraseOfAMissingFileDoesNothing) {
    os.clear_log();
    EXPECT_EQ(veldio_call('E', "NOPE"), ' ');
    EXPECT_EQ(os.count(Service::delete_file), 0);
    EXPECT_TRUE(reports.empty());
}

TEST_F(AccessTest, EraseClosesTheOutputFileFirst) {
    ASSERT_EQ(veltio_call('O', "LIST"), ' ');
    set_line("GONE");
    EXPECT_EQ(veltio_call('P'), ' ');
    os.clear_log();
    EXPECT_EQ(veltio_call('E', "LIST"), ' ');
    auto close = std::find(os.log.begin(), os.log.end(), "close_file");
    auto erase = std::find_if(os.log.begin(), os.log.end(),
                              [](const std::string& l) { return l.rfind("delete_file", 0) == 0; });
    EXPECT_LT(close, erase);
    EXPECT_NE(erase, os.log.end());
    EXPECT_FALSE(TempDir::exists("list.inf"));
    EXPECT_TRUE(reports.empty());
}

TEST_F(AccessTest, EraseThatFailsAnswersEAndReportsNothing) {
    TempDir::write_file("data.sav", save_records("A"));
    os.fail(Service::delete_file, 1, dos::kAccessDenied);
    EXPECT_EQ(veldio_call('E', "DATA"), 'E');
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(TempDir::exists("data.sav"));
}

TEST_F(AccessTest, BackUpRenamesToBak) {
    TempDir::write_file("data.sav", save_records("AB"));
    EXPECT_EQ(veldio_call('B', "DATA"), ' ');
    EXPECT_EQ(os.return_code, 0);
    EXPECT_FALSE(TempDir::exists("data.sav"));
    // The new name is the one FILESERV composed.
    EXPECT_EQ(record_letters(TempDir::read_file("DATA.BAK")), "AB");

    // Backing up a file that is not there: " ", nothing reported, and the
    // failed rename shows only in the return code.
    EXPECT_EQ(veldio_call('B', "NOPE"), ' ');
    EXPECT_EQ(os.return_code, dos::kFileNotFound);
    EXPECT_TRUE(reports.empty());
}

// ---------------------------------------------------------------------------
// The shared return code and the call linkage.

TEST_F(AccessTest, ReturnCodeIsWhatTheCallLeft) {
    os.return_code = 77;
    EXPECT_EQ(veldio_call('Z', "DATA"), 'O');
    EXPECT_EQ(os.return_code, 0);  // zero on entry, nothing after

    EXPECT_EQ(veldio_call('I', "NOPE"), 'E');
    EXPECT_EQ(os.return_code, dos::kFileNotFound);  // the failed existence query
    EXPECT_TRUE(reports.empty());

    TempDir::write_file("data.sav", save_records("A"));
    os.return_code = 77;
    EXPECT_EQ(veldio_call('I', "DATA"), ' ');
    EXPECT_EQ(os.return_code, 0);
}

// The record-file operations after a FILESERV request do not change what the
// call leaves in the return code.
TEST_F(AccessTest, ReturnCodeIsTheLastFileServRequestsOverRecordOperations) {
    // "X" of a new file: FILESERV "M" found nothing, and the file is created.
    EXPECT_EQ(veldio_call('X', "NEW"), ' ');
    EXPECT_EQ(os.return_code, dos::kFileNotFound);
    EXPECT_TRUE(TempDir::exists("new.sav"));
    fill_save('n');
    EXPECT_EQ(veldio_call('P'), ' ');
    EXPECT_EQ(os.return_code, 0);  // no FILESERV request in the call
    EXPECT_EQ(veldio_call('C'), ' ');
}

// "I" of a file that FILESERV "I" found but that is gone (or its folder is) when it is opened:
// not found, as if the query had said so. Nothing is reported, nothing is open, and the input
// never passes for an empty file.
TEST_F(AccessTest, AFileGoneBeforeItsOpenIsNotFound) {
    for (DosError gone : {dos::kFileNotFound, dos::kPathNotFound}) {
        SCOPED_TRACE(gone);
        TempDir::write_file("data.sav", save_records("A"));
        os.fail(Service::open_file, 1, gone);
        EXPECT_EQ(veldio_call('I', "DATA"), 'E');
        EXPECT_EQ(os.return_code, gone);
        EXPECT_TRUE(reports.empty());
        EXPECT_FALSE(veldio.reported());
        EXPECT_EQ(os.open_files(), 0);
        EXPECT_EQ(veldio_call('G'), 'E');  // no input file: a read is out of sequence
        EXPECT_TRUE(veldio.reported());
        reports.clear();
    }
}

TEST_F(AccessTest, EnteringAnActiveModuleEndsTheRun) {
    os.set_program("ERRLOGD", [this](char*) -> std::uint16_t {
        veldio_call('C');  // back into VELDIO while its "G" is reporting
        return 0;
    });
    try {
        veldio_call('G');
        FAIL() << "the run went on";
    } catch (const ProcessEnded& ended) {
        EXPECT_EQ(ended.status, 99);
    }
    EXPECT_NE(os.err.find("VELDIO"), std::string::npos);
}

}  // namespace
}  // namespace veld
