// Runs of savf over the test platform: the command line, the exit statuses, failing reads and outputs.
#include <algorithm>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "savf/host_source.h"
#include "tests/savf/savf_test.h"
#include "view/view.h"
#include "tools/presets.h"
#include "tools/savefile_description.h"

namespace veld::savf {
namespace {

using veld::test::Service;
using veld::test::TempDir;
using veld::test::TestPlatform;
using test::run_savf;

// The starts are compared over their own length only, so an empty one accepts any output on that
// stream.
struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string out_starts;  // standard output starts with this
    std::string err_starts;  // standard error starts with this
};

TEST(SavfRun, CommandLine) {
    const UsageCase cases[] = {
        {"no arguments", {}, 2, "", "savf: A subcommand is required\n"},
        {"help", {"--help"}, 0, "Tells what an IBM i save file holds", ""},
        {"help of list", {"list", "--help"}, 0, "List the objects of each save file", ""},
        {"help of check", {"check", "-h"}, 0, "Check that each save file is whole", ""},
        {"version", {"--version"}, 0, "savf " VELD_PROJECT_VERSION "\n", ""},
        {"list without a file", {"list"}, 2, "", "savf: no save file given (FILE)\n"},
        {"extract without a file", {"extract"}, 2, "", "savf: no save file given (FILE)\n"},
        {"json and csv", {"--json", "--csv", "a.savf"}, 2, "", "savf: --json excludes --csv\n"},
        {"unknown option", {"a.savf", "--bogus"}, 2, "", "savf: unknown option --bogus\n"},
        {"unknown option alone", {"--bogus"}, 2, "", "savf: unknown option --bogus\n"},
        {"unknown option of extract", {"extract", "a.savf", "-x"}, 2, "", "savf: unknown option -x\n"},
        {"ccsid not a number", {"--ccsid", "abc", "a.savf"}, 2, "",
         "savf: --ccsid: 'abc' is not a CCSID (a number from 1 to 65534)\n"},
        {"ccsid 0", {"--ccsid", "0", "a.savf"}, 2, "", "savf: --ccsid: '0' is not a CCSID (a number from 1 to 65534)\n"},
        {"ccsid 65535", {"extract", "a.savf", "--ccsid", "65535"}, 2, "",
         "savf: --ccsid: '65535' is not a CCSID (a number from 1 to 65534)\n"},
        {"ccsid without converter", {"--ccsid", "9999", "a.savf"}, 2, "", "savf: --ccsid: no converter for CCSID 9999\n"},
        {"release not a release", {"check", "--release", "V7R3", "a.savf"}, 2, "",
         "savf: --release: 'V7R3' is not a release (VxRyMz, e.g. V7R3M0)\n"},
        {"json is for list", {"check", "--json", "a.savf"}, 2, "", "savf: unknown option --json\n"},
        {"-o without its folder", {"extract", "a.savf", "-o"}, 2, "", "savf: -o: 1 required DIR missing\n"},
        {"expansion 0", {"check", "--max-expansion", "0", "a.savf"}, 2, "",
         "savf: --max-expansion: '0' is not a number from 1 on\n"},
        {"expansion not a number", {"list", "--max-expansion", "4k", "a.savf"}, 2, "",
         "savf: --max-expansion: '4k' is not a number from 1 on\n"},
        {"the formula guard is CSV's", {"--no-formula-guard", "a.savf"}, 2, "", "savf: --no-formula-guard requires --csv\n"},
        {"a table is CSV or JSON", {"extract", "a.savf", "--data", "xml"}, 2, "", "savf: --data: 'xml' is not csv or json\n"},
        {"blanks are kept in tables", {"extract", "a.savf", "--keep-blanks"}, 2, "", "savf: --keep-blanks requires --data\n"},
        {"an argument echoed is shown", {"--ccsid", "\x1B[2J\r", "a.savf"}, 2, "",
         "savf: --ccsid: '\\u001B[2J\\u000D' is not a CCSID (a number from 1 to 65534)\n"},
    };
    for (const UsageCase& c : cases) {
        TempDir dir;
        TestPlatform platform;
        test::RunResult r = run_savf(platform, c.arguments);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts) << c.name << "\n" << r.out;
        EXPECT_EQ(r.err.substr(0, c.err_starts.size()), c.err_starts) << c.name << "\n" << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("Run 'savf --help' for more information."), std::string::npos) << c.name;
        }
        EXPECT_EQ(platform.count(Service::open_host_file), 0) << c.name;  // no file is read on a usage error
    }
}

// The help ends with every exit status, and with what 1 and 3 mean for extract too.
TEST(SavfRun, TheHelpGivesEveryExitStatus) {
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"--help"});
    ASSERT_EQ(r.status, 0);
    const std::size_t statuses = r.out.find("Exit status");
    ASSERT_NE(statuses, std::string::npos) << r.out;
    const std::string tail = r.out.substr(statuses);
    for (const char* line : {"\n  0  success", "\n  1  list, check: ", "\n     extract: a member that could not be decoded",
                             "\n  2  a usage error", "\n  3  an output that cannot be written\n     extract: "})
        EXPECT_NE(tail.find(line), std::string::npos) << line << "\n" << tail;
}

// A save file that cannot be read says why in a kind of its own, with the platform's words:
// failing to open it, or failing while it is read.
TEST(SavfSource, AReadErrorCarriesItsKind) {
    using Kind = savfile::ReadError::Kind;
    struct Case {
        Service service;
        HostError error;
        Kind kind;
    };
    const Case cases[] = {
        {Service::open_host_file, HostError::not_found, Kind::not_found},
        {Service::open_host_file, HostError::not_directory, Kind::not_found},
        {Service::open_host_file, HostError::access_denied, Kind::access_denied},
        {Service::open_host_file, HostError::is_directory, Kind::not_a_file},
        {Service::open_host_file, HostError::not_regular, Kind::not_a_file},
        {Service::open_host_file, HostError::too_many_files, Kind::failed},
        {Service::read_host_file, HostError::io_error, Kind::failed},
        {Service::read_host_file, HostError::access_denied, Kind::access_denied},
    };
    TempDir dir;
    TempDir::write_file("a.savf", std::string(528 * 10, '\0'));
    for (const Case& c : cases) {
        TestPlatform platform;
        platform.fail_host(c.service, 1, c.error, "the host's words");
        HostSource source(platform, "a.savf");
        const savfile::SaveFile save = savfile::read_save_file(source, "a.savf");
        ASSERT_TRUE(save.read_error) << static_cast<int>(c.error);
        EXPECT_EQ(*save.read_error, (savfile::ReadError{c.kind, "the host's words"})) << static_cast<int>(c.error);
    }
}

// The host's own words for what stands at a path (they differ between Linux and Windows).
std::string host_words(const char* path) {
    HostPlatform os(0, nullptr);
    HostFile f = -1;
    return os.open_host_file(path, f).message;
}

TEST(SavfRun, UnreadableWinsOverNotASaveFileAndEveryMessageNamesItsFile) {
    TempDir dir;
    TempDir::write_file("short.bin", std::string(1000, '\0'));
    TestPlatform platform;
    const std::string missing = "savf: missing.savf: " + host_words("missing.savf") + "\n";
    for (const char* command : {"list", "check"}) {
        test::RunResult r = run_savf(platform, {command, "missing.savf", "short.bin"});
        EXPECT_EQ(r.status, 2) << command;
        if (std::string(command) == "list") {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, missing + "savf: short.bin: not a save file: size is not a multiple of 528\n");
        } else {
            EXPECT_EQ(r.out, "short.bin: not a save file: size is not a multiple of 528\n");
            EXPECT_EQ(r.err, missing);
        }
    }
    test::RunResult only_bad = run_savf(platform, {"short.bin"});
    EXPECT_EQ(only_bad.status, 1);
    test::RunResult directory = run_savf(platform, {"check", "."});
    EXPECT_EQ(directory.status, 2);
    EXPECT_EQ(directory.err, "savf: .: " + host_words(".") + "\n");
}

TEST(SavfRun, AFailedReadEndsThatFileWithStatus2) {
    TempDir dir;
    // 400 whole records, 211200 bytes, so the size is accepted and the file is long enough to need
    // the second read, the one made to fail below.
    TempDir::write_file("big.savf", std::string(528 * 400, '\0'));
    TestPlatform platform;
    platform.fail_host(Service::read_host_file, 2, HostError::io_error);
    test::RunResult r = run_savf(platform, {"check", "big.savf"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "savf: big.savf: Input/output error\n");
    EXPECT_EQ(platform.count(Service::read_host_file), 2);  // no read after the failed one
    // The file is closed, once, although reading it was broken off.
    EXPECT_EQ(platform.count(Service::close_host_file), 1);
}

TEST(SavfRun, AnOutputThatCannotBeWrittenEndsTheRunWithStatus3) {
    TempDir dir;
    TempDir::write_file("short.bin", std::string(1000, '\0'));
    TempDir::write_file("other.bin", std::string(1000, '\0'));
    {
        // Standard output on a full disk: said once on standard error, nothing more is read.
        TestPlatform platform;
        platform.fail_host(Service::write_host_stdout, 1, HostError::no_space, "", true);
        test::RunResult r = run_savf(platform, {"check", "short.bin", "other.bin"});
        // Without the failure this run would end with 1, since neither file is a save file. An
        // output that cannot be written outranks that.
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "savf: standard output: No space left on device\n");
    }
    {
        TestPlatform platform;
        platform.fail_host(Service::write_host_stdout, 1, HostError::no_space);
        test::RunResult r = run_savf(platform, {"list", "--json", "short.bin"});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "");
    }
    {
        // Standard error gone: nowhere to report, still status 3.
        TestPlatform platform;
        platform.fail_host(Service::write_host_stderr, 1, HostError::broken_pipe, "", true);
        // The listing reports short.bin on standard error, which makes it the message that cannot
        // be written.
        test::RunResult r = run_savf(platform, {"short.bin"});
        EXPECT_EQ(r.status, 3);
    }
    {
        // The help text to a full disk.
        TestPlatform platform;
        platform.fail_host(Service::write_host_stdout, 1, HostError::no_space);
        EXPECT_EQ(run_savf(platform, {"--help"}).status, 3);
    }
}

TEST(SavfRun, JsonIsOneDocumentForTheWholeRun) {
    TempDir dir;
    TempDir::write_file("short.bin", std::string(1000, '\0'));
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"--json", "short.bin", "missing.savf"});
    EXPECT_EQ(r.status, 2);
    nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["file"], "short.bin");
    EXPECT_EQ(j[0]["not_a_save_file"], "size is not a multiple of 528");
    EXPECT_EQ(j[0]["size"], 1000);
    EXPECT_EQ(j[0]["library"], nullptr);
    EXPECT_EQ(j[1]["file"], "missing.savf");
    EXPECT_EQ(j[1]["read_error"], host_words("missing.savf"));
    // Each file's element goes out as the file is read (here before the second file's message),
    // not the whole document after every message.
    auto starts = [](const char* service) {
        return [service](const std::string& line) { return line.rfind(service, 0) == 0; };
    };
    auto first_write = std::find_if(platform.log.begin(), platform.log.end(), starts("write_host_stdout"));
    auto last_message = std::find_if(platform.log.rbegin(), platform.log.rend(), starts("write_host_stderr"));
    ASSERT_NE(last_message, platform.log.rend());
    EXPECT_LT(first_write, last_message.base() - 1);
}

// After the first FILE, an argument that names no file and reads as a pattern selects what is
// listed; what selects nothing is said, with status 1, once for the run.
TEST(SavfRun, ListSelectsByPatternAndType) {
    TempDir dir;
    const std::string demo = savgen::parse_description(*savgen::preset_description("library")).build();
    TempDir::write_file("demo.savf", demo);
    TempDir::write_file("demo2", demo);  // a save file of a name that could be a pattern
    const std::string header = "file,save,kind,library,object,type,type_code,attribute,owner,size,text,created,changed,member,source_type\r\n";
    const std::string hello = ",,object,DEMOLIB,HELLO,*PGM,0201,RPGLE,QPGMR,57344,Says hello,2024-05-01T10:20:30,,,\r\n";
    TestPlatform first;
    const std::string all = run_savf(first, {"--csv", "demo.savf"}).out;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"a member under its file", {"--csv", "demo.savf", "qrpglesrc(g*)"}, 0,
         header + "demo.savf,,object,DEMOLIB,QRPGLESRC,*FILE,1901,PF,QSECOFR,,RPG sources,2024-05-01T10:20:30,,,\r\n"
                  "demo.savf,,member,DEMOLIB,QRPGLESRC,*FILE,1901,,,,Hilser p\xC3\xA5 dansk,2024-05-01T10:20:30,"
                  "2024-05-01T10:20:30,GREET,RPGLE\r\n",
         ""},
        {"a file there is a file", {"--csv", "demo.savf", "demo2", "DEMOLIB/HELLO"}, 0,
         header + "demo.savf" + hello + "demo2" + hello, ""},
        {"types", {"--csv", "--type", "*SRVPGM,pgm", "demo.savf", "H*"}, 0, header + "demo.savf" + hello, ""},
        {"patterns that select nothing", {"--csv", "demo.savf", "NONE", "*/X*"}, 1, header,
         "savf: demo.savf: no object or member matches NONE; no file has that name either\n"
         "savf: demo.savf: no object or member matches */X*\n"},
        {"nothing in several files", {"--csv", "demo.savf", "demo2", "QRPGLESRC(X*)"}, 1, header,
         "savf: no object or member in the files listed matches QRPGLESRC(X*)\n"},
        {"a pattern outside the types", {"--csv", "demo.savf", "--type", "*PGM", "ARCHIVE"}, 1, header,
         "savf: demo.savf: no object or member matches ARCHIVE among the objects of type *PGM; no file has that "
         "name either\n"},
        {"a type that selects nothing", {"--csv", "--type", "*SRVPGM", "demo.savf"}, 1, header,
         "savf: demo.savf: no object is of type *SRVPGM\n"},
        {"a file's name is no pattern", {"--csv", "demo.savf", "missing.savf"}, 2, all,
         "savf: missing.savf: " + host_words("missing.savf") + "\n"},
        {"not a type", {"--type", "P-G", "demo.savf"}, 2, "",
         "savf: --type: 'P-G' is not an object type (*PGM, *FILE ... or a code as 0x0C01)\n"},
        {"a pattern written wrong", {"demo.savf", "QRPGLESRC(HEL*"}, 2, "",
         "savf: 'QRPGLESRC(HEL*' has no closing parenthesis at its end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlatform platform;
        test::RunResult r = run_savf(platform, c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err.substr(0, r.err.find("Run 'savf --help'")), c.err);
    }
    // JSON carries the same selection, and the table its totals.
    TestPlatform platform;
    test::RunResult json = run_savf(platform, {"--json", "demo.savf", "*/*(HELLO)", "--type", "*FILE"});
    EXPECT_EQ(json.status, 0) << json.err;
    const nlohmann::json j = nlohmann::json::parse(json.out);
    ASSERT_EQ(j[0]["objects"].size(), 1u);
    EXPECT_EQ(j[0]["objects"][0]["name"], "QRPGLESRC");
    ASSERT_EQ(j[0]["objects"][0]["members"].size(), 1u);
    EXPECT_EQ(j[0]["objects"][0]["members"][0]["name"], "HELLO");
    EXPECT_EQ(j[0]["nested"].size(), 0u);
    test::RunResult table = run_savf(platform, {"demo.savf", "*/*(HELLO)", "--type", "*FILE"});
    EXPECT_EQ(table.out.substr(table.out.find("\n\nTotal:")), "\n\nTotal: 1 object (1 *FILE), 1 member, 0 bytes (1 object gives no size)\n");
}

TEST(SavfRun, OnlyTheTableOnATerminalIsFittedToIt) {
    TempDir dir;
    TempDir::write_file("demo.savf", savgen::parse_description(*savgen::preset_description("library")).build());
    TestPlatform platform;
    platform.set_terminal(true, 60);
    test::RunResult table = run_savf(platform, {"--no-members", "demo.savf"});
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.out.find("DEMOLIB  DEMOLIB    *LIB   PROD       QSECOFR      0  Dem...\n"),
              std::string::npos) << table.out;
    for (std::size_t start = 0, end; (end = table.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(view::display_width(std::string_view(table.out).substr(start, end - start)), 60u);
    for (const char* form : {"--json", "--csv"}) {
        test::RunResult r = run_savf(platform, {form, "demo.savf"});
        EXPECT_NE(r.out.find("Demonstration library"), std::string::npos) << form;
    }
    platform.set_terminal(false);
    EXPECT_NE(run_savf(platform, {"demo.savf"}).out.find("Demonstration library\n"), std::string::npos);
}

// A save whose names would act on a terminal: a library named with the bytes of ESC [ 2 J
// (also in a saved save file's names), a member name with CR and LF, one with a byte that did
// not decode, and an object text with one (so a note names the object).
const char* const kHostileNames = R"(format realistic
save
library "\x27\xBA\xF2\xD1" system=S
object QSRC type=*FILE attribute=PF source text="Sources\x0E"
object ARCHIVE type=*FILE attribute=SAVF
nested "ARCHIVE   \x27\xBA\xF2\xD1 01" stream
  save
  library "\x27\xBA\xF2\xD1\x25X" command=SAVOBJ objects=3
  object P type=*PGM
end
member QSRC "A\xE0x0E" srctype=TXT
line "one"
member QSRC "A\x0E" srctype=TXT
line "two"
member QSRC "B\x0D\x25C" srctype=TXT
line "three"
)";

// What a run writes never holds a control character but its line ends (CR LF in CSV), so a
// name, text or path can neither move the terminal's cursor nor split a message; every line of
// standard error is one message.
void expect_nothing_raw(const test::RunResult& r, const std::string& where) {
    for (const std::string* stream : {&r.out, &r.err})
        for (std::size_t i = 0; i < stream->size(); ++i) {
            const auto b = static_cast<unsigned char>((*stream)[i]);
            const bool line_end = b == '\n' || (b == '\r' && i + 1 < stream->size() && (*stream)[i + 1] == '\n');
            EXPECT_TRUE(line_end || (b >= 0x20 && b != 0x7F)) << where << ": byte " << int{b} << " at " << i;
        }
    for (std::size_t start = 0, end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_EQ(r.err.compare(start, 6, "savf: "), 0) << where << ": " << r.err.substr(start, end - start);
}

TEST(SavfRun, NoNameOrPathReachesTheTerminalAsItIs) {
    TempDir dir;
    TempDir::write_file("hostile.savf", savgen::parse_description(kHostileNames).build());
    TestPlatform platform;
    const std::string finding =
        "hostile.savf: saved save file \\u001B[2J 01/ARCHIVE: block 8: the descriptor counts 3 objects but has room "
        "for 1\n";
    // The text and the name give no CCSID and hold a shift-out (0Eh): double-byte text in a save
    // that offers no mixed CCSID.
    const std::string no_mixed =
        ": double-byte text without a CCSID, and the save gives no mixed CCSID (--ccsid names one) (shown with \\xHH "
        "for the bytes)\n";
    const std::string notes = "savf: hostile.savf: object \\u001B[2J/QSRC text" + no_mixed +
                              "savf: hostile.savf: member name in \\u001B[2J/QSRC" + no_mixed;
    struct Case {
        std::vector<std::string> arguments;
        std::string out_holds, err;
    };
    const Case cases[] = {
        {{"list", "hostile.savf"}, "           B\\u000D\\u000AC  TXT", "savf: " + finding + notes},
        {{"list", "--json", "hostile.savf"}, "\"library\": \"\\u001b[2J\"", "savf: " + finding + notes},
        {{"list", "--csv", "hostile.savf"}, "hostile.savf,,member,\\u001B[2J,QSRC,*FILE,1901,,,,,", "savf: " + finding + notes},
        {{"check", "hostile.savf"}, finding, ""},
        {{"extract", "hostile.savf", "-o", "out"}, test::shown_path(platform, "out/%1B[2J/QSRC/B%0D%0AC.txt  1 record  CCSID 37\n"),
         "savf: " + finding + "savf: hostile.savf: member name" + no_mixed},
        {{"list", "a\x1B[2J\nb.savf"}, "", "savf: a\\u001B[2J\\u000Ab.savf: " + host_words("a\x1B[2J\nb.savf") + "\n"},
        {{"check", "a\x1B[2J\nb.savf"}, "", "savf: a\\u001B[2J\\u000Ab.savf: " + host_words("a\x1B[2J\nb.savf") + "\n"},
        {{"extract", "a\r.savf"}, "", "savf: a\\u000D.savf: " + host_words("a\r.savf") + "\n"},
    };
    for (const Case& c : cases) {
        const std::string where = c.arguments[0] + " " + c.arguments[1];
        test::RunResult r = run_savf(platform, c.arguments);
        EXPECT_NE(r.out.find(c.out_holds), std::string::npos) << where << "\n" << r.out;
        EXPECT_EQ(r.err, c.err) << where;
        expect_nothing_raw(r, where);
    }
}

// Names that read alike in another form are listed each its own way: the characters "A\x0E",
// the name A with the byte 0Eh that did not decode.
TEST(SavfRun, NamesThatReadAlikeAreListedApart) {
    TempDir dir;
    TempDir::write_file("hostile.savf", savgen::parse_description(kHostileNames).build());
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"list", "hostile.savf"});
    EXPECT_NE(r.out.find("\n           A\\\\x0E          TXT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n           A\\x0E           TXT"), std::string::npos) << r.out;
}

// A save file's own path is the user's: in CSV it is valid UTF-8 (a byte that is not UTF-8 as
// \xHH) and guarded like every field; in JSON the path of characters (U+FFFD for that byte)
// has beside it the path's bytes, so nothing of the real path is lost.
TEST(SavfRun, AFileNameThatIsNotUtf8GoesIntoCsvAndJsonWhole) {
    TempDir dir;
    if (TestPlatform().host_names_are_windows()) GTEST_SKIP() << "Windows keeps names in UTF-16: every one is UTF-8 here";
    const std::string save = savgen::parse_description(*savgen::preset_description("library")).build();
    TempDir::write_file("caf\xE9.savf", save);
    TempDir::write_file("=cmd.savf", save);
    TestPlatform platform;
    test::RunResult csv = run_savf(platform, {"--csv", "caf\xE9.savf", "=cmd.savf"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find("\r\ncaf\\xE9.savf,,object,DEMOLIB,DEMOLIB,*LIB,"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("\r\n'=cmd.savf,,object,DEMOLIB,DEMOLIB,*LIB,"), std::string::npos) << csv.out;
    test::RunResult raw = run_savf(platform, {"--csv", "--no-formula-guard", "=cmd.savf"});
    EXPECT_NE(raw.out.find("\r\n=cmd.savf,,object,"), std::string::npos) << raw.out;
    test::RunResult json = run_savf(platform, {"--json", "caf\xE9.savf"});
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(json.out);
    EXPECT_EQ(j[0]["file"], "caf\uFFFD.savf");
    EXPECT_EQ(j[0]["file_bytes"], "636166E92E73617666");
    EXPECT_NE(run_savf(platform, {"caf\xE9.savf"}).out.find("File:             caf\\xE9.savf\n"), std::string::npos);
}

// Every host-file call of whole runs failed in turn, the 1st, the 2nd, ... until none is left
// to fail: the status is the one the failure calls for, each message names its file, and
// nothing is left open.
TEST(SavfRun, EveryHostFileCallFailedInTurn) {
    TempDir dir;
    std::string real = std::string(VELD_SOURCE_DIR) + "/../shared/real-savf/SAVRST74.SAV";
    std::vector<std::string> files{"short.bin", "missing.savf"};
    // The real file is optional here: without it the test does not skip but runs on the other two
    // names. missing.savf is never created, so every run has one file that fails to open.
    if (TempDir::exists(real)) {
        TempDir::write_file("SAVRST74.SAV", TempDir::read_file(real));
        files.push_back("SAVRST74.SAV");
    }
    TempDir::write_file("short.bin", std::string(1000, '\0'));
    struct Failure {
        Service service;
        HostError error;
        int status;  // of the run with it; without any the run gives 2 (missing.savf)
    } failures[] = {
        {Service::open_host_file, HostError::access_denied, 2},
        {Service::read_host_file, HostError::io_error, 2},
        {Service::close_host_file, HostError::io_error, 2},
        {Service::write_host_stdout, HostError::no_space, 3},
        {Service::write_host_stderr, HostError::broken_pipe, 3},
    };
    // Each command is taken by value, so appending the file names changes only this round's copy.
    for (std::vector<std::string> command : {std::vector<std::string>{"list"}, {"list", "--json"}, {"list", "--csv"},
                                             {"check", "--release", "V7R4M0"}}) {
        command.insert(command.end(), files.begin(), files.end());
        for (const Failure& f : failures) {
            // Each round starts a new platform and fails one call later than the round before.
            // Once the run makes fewer than nth calls of the service, no fault strikes; the round
            // is then an ordinary run with status 2, and the loop goes on to the next failure.
            for (int nth = 1;; ++nth) {
                TestPlatform platform;
                platform.fail_host(f.service, nth, f.error);
                test::RunResult r = run_savf(platform, command);
                std::string where = command[0] + " " + veld::test::service_name(f.service) + " " + std::to_string(nth);
                EXPECT_EQ(platform.open_files(), 0) << where;
                if (platform.faults_struck() == 0) {
                    EXPECT_EQ(r.status, 2) << where;
                    break;
                }
                EXPECT_EQ(r.status, f.status) << where << "\n" << r.err;
                // Every line on standard error has to begin with "savf: " and then either
                // "standard output: " or one of the file names, as in "savf: missing.savf: No such
                // file or directory".
                for (std::size_t start = 0, end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1) {
                    std::string line = r.err.substr(start, end - start);
                    bool names_one = line.rfind("savf: standard output: ", 0) == 0;
                    for (const std::string& file : files) names_one = names_one || line.rfind("savf: " + file + ": ", 0) == 0;
                    EXPECT_TRUE(names_one) << where << ": " << line;
                }
                // Ends the test if faults still strike after 1000 rounds, since the loop has no
                // other bound.
                ASSERT_LT(nth, 1000) << where;
            }
        }
    }
}

// Saved save files nested `levels` deep, a source member in the innermost save.
std::string nested_save(int levels) {
    std::string d = "format realistic\nsave\n";
    std::string indent;
    for (int level = 0; level < levels; ++level) {
        const std::string lib = "LIB" + std::to_string(level);
        d += indent + "library " + lib + " command=SAVOBJ\n" + indent + "object INNER type=*FILE attribute=SAVF\n";
        std::string name = "INNER     " + lib;
        name.resize(20, ' ');
        d += indent + "nested \"" + name + "01\" stream\n";
        indent += "  ";
        d += indent + "save\n";
    }
    d += indent + "library DEEP command=SAVOBJ\n" + indent + "object QCLSRC type=*FILE attribute=PF source\n" + indent +
         "member QCLSRC HELLO srctype=CLLE\n" + indent + "line \"PGM\"\n";
    for (int level = levels; level > 0; --level) {
        indent.resize(indent.size() - 2);
        d += indent + "end\n";
    }
    return d;
}

// Damage makes list and check end with 1 (a cut file's listing is incomplete); what is not
// understood is said on standard error, in JSON and by extract, and ends a run with 1 only
// with --strict.
TEST(SavfRun, DamageAndWhatIsNotUnderstood) {
    TempDir dir;
    const std::string whole = savgen::parse_description(*savgen::preset_description("library")).build();
    TempDir::write_file("cut.savf", whole.substr(0, whole.size() / 528 / 2 * 528));
    TempDir::write_file("deep.savf", savgen::parse_description(nested_save(5)).build());
    const std::string unread = "block 27: saved save file INNER/LIB4      01 is not read: saved save files are read 4 "
                               "levels deep, and it lies deeper";
    const std::string where = "saved save file LIB0/INNER: saved save file LIB1/INNER: saved save file LIB2/INNER: "
                              "saved save file LIB3/INNER: ";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string out;     // standard output, or the start of it
        std::string err;     // a line standard error holds; "": standard error is empty
    } cases[] = {
        {"list of a cut file", {"list", "cut.savf"}, 1, "File:             cut.savf\n",
         "savf: cut.savf: record 1: the header gives 188 records, the file has 94\n"},
        {"check of a cut file", {"check", "cut.savf"}, 1, "cut.savf: ", ""},
        {"list", {"list", "deep.savf"}, 0, "File:             deep.savf\n", "savf: deep.savf: not understood: " + where + unread + "\n"},
        {"list --strict", {"list", "--strict", "deep.savf"}, 1, "File:             deep.savf\n",
         "savf: deep.savf: not understood: " + where + unread + "\n"},
        {"check", {"check", "deep.savf"}, 0, "deep.savf: ok\n", "savf: deep.savf: not understood: " + where + unread + "\n"},
        {"check --strict", {"check", "--strict", "deep.savf"}, 1, "deep.savf: not understood: " + where + unread + "\n", ""},
        {"extract", {"extract", "deep.savf"}, 0, "0 members written to deep", "savf: deep.savf: not understood: " + where + unread + "\n"},
    };
    for (const Case& c : cases) {
        TestPlatform platform;
        test::RunResult r = run_savf(platform, c.arguments);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.name << "\n" << r.out;
        if (c.err.empty()) EXPECT_EQ(r.err, "") << c.name;
        else EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
    }
    TestPlatform platform;
    nlohmann::json j = nlohmann::json::parse(run_savf(platform, {"list", "--json", "deep.savf"}).out);
    const nlohmann::json* save = &j[0];
    for (int level = 0; level < 4; ++level) save = &(*save)["nested"][0]["save"];
    EXPECT_EQ((*save)["not_understood"],
              nlohmann::json::parse(R"([{"at":"block","number":27,"message":")" + unread.substr(10) + R"("}])"));
    EXPECT_EQ((*save)["problems"], nlohmann::json::array());
}

}  // namespace
}  // namespace veld::savf
