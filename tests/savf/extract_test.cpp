// savf extract: patterns, and runs over the test platform on
// generated save files (each compression format, nested saves, damaged members, files in the
// way, failing writes) and the real ones, with the round trip of --with-seq back to the records.
#include <gtest/gtest.h>
#include <iconv.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "savf/extract.h"
#include "savf/iconv_text.h"
#include "savfile/savfile.h"
#include "tests/savf/savf_test.h"
#include "tests/savfile/decoded_notation.h"
#include "tools/presets.h"
#include "tools/savefile_description.h"

namespace veld::savf {
namespace {

using veld::test::Service;
using veld::test::TempDir;
using veld::test::TestPlatform;
using test::run_savf;

TEST(ExtractNames, Patterns) {
    struct Case {
        const char* pattern;
        const char* file;
        const char* member;
        bool matches;
    };
    const Case cases[] = {
        {"QRPGLESRC/*", "QRPGLESRC", "HELLO", true},  {"qrpglesrc/*", "QRPGLESRC", "HELLO", true},
        {"*/JSON*", "QRPGLEREF", "JSONPARSER", true}, {"*/JSON*", "QRPGLEREF", "XMLPARSER", false},
        {"Q*SRC/H?LLO", "QRPGLESRC", "HELLO", true},  {"Q*SRC/H?LLO", "QRPGLESRC", "HELLLO", false},
        {"*/*", "A", "B", true},                      {"A/B", "A", "BC", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pattern_matches(c.pattern, c.file, c.member), c.matches) << c.pattern << " " << c.file << "/" << c.member;
    for (const char* bad : {"HELLO", "/X", "X/", "A/B/C", ""}) EXPECT_FALSE(valid_pattern(bad)) << bad;
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under the current directory, relative, with its bytes.
std::map<std::string, std::string> tree() {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator("."))
        if (e.is_regular_file()) out[e.path().lexically_relative(".").string()] = slurp(e.path());
    return out;
}

void write_save(const std::string& name, const std::string& description) {
    TempDir::write_file(name, savgen::parse_description(description).build());
}

const char* const kHello =
    "**free\n"
    "dsply 'Hello, world';\n"
    "// Blåbærgrød, Æbler\n"
    "*inlr = *on;\n"
    "\n";

TEST(SavfExtract, WritesTheMembersOfEachFormatAlike) {
    std::map<std::string, std::string> first;
    for (const char* preset : {"library", "library-runs", "library-lz", "library-trs"}) {
        SCOPED_TRACE(preset);
        TempDir dir;
        write_save("demo.savf", *savgen::preset_description(preset));
        TestPlatform platform;
        test::RunResult r = run_savf(platform, {"extract", "demo.savf", "--all"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out,
                  "demo/DEMOLIB/QRPGLESRC/HELLO.rpgle  5 records  CCSID 277\n"
                  "demo/DEMOLIB/QRPGLESRC/GREET.rpgle  3 records  CCSID 277\n"
                  "demo/DEMOLIB/CUSTOMER/CUSTOMER.bin  2 records  fields in demo/DEMOLIB/CUSTOMER/CUSTOMER.fields.json\n"
                  "3 members written to demo (2 source, 1 data)\n");
        std::map<std::string, std::string> files = tree();
        files.erase("demo.savf");
        EXPECT_EQ(files["demo/DEMOLIB/QRPGLESRC/HELLO.rpgle"], kHello);
        EXPECT_EQ(files["demo/DEMOLIB/QRPGLESRC/GREET.rpgle"], "**free\ndsply 'Hej, verden!';\nreturn;\n");
        // The active records as stored: zoned, blank-padded character, packed.
        EXPECT_EQ(files["demo/DEMOLIB/CUSTOMER/CUSTOMER.bin"].size(), 2u * 41);
        EXPECT_EQ(files["demo/DEMOLIB/CUSTOMER/CUSTOMER.bin"].substr(0, 6), "\xF0\xF0\xF0\xF0\xF0\xF1");
        EXPECT_EQ(files["demo/DEMOLIB/CUSTOMER/CUSTOMER.bin"].substr(36, 5), std::string("\x00\x01\x23\x45\x6F", 5));
        const nlohmann::json fields = nlohmann::json::parse(files["demo/DEMOLIB/CUSTOMER/CUSTOMER.fields.json"]);
        EXPECT_EQ(fields["record_length"], 41);
        EXPECT_EQ(fields["records"], 2);
        ASSERT_EQ(fields["fields"].size(), 3u);
        EXPECT_EQ(fields["fields"][2],
                  nlohmann::json::parse(R"({"name":"BALANCE","type":"packed","type_code":3,"offset":36,"length":5,)"
                                        R"("digits":9,"decimals":2,"ccsid":null})"));
        EXPECT_EQ(fields["fields"][1]["ccsid"], 37);
        if (first.empty()) first = files;
        EXPECT_EQ(files, first);
    }
}

TEST(SavfExtract, OptionsShapeTheLinesAndTheSelection) {
    TempDir dir;
    write_save("demo.savf", *savgen::preset_description("library-lz"));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> files;  // under out/DEMOLIB
        std::string err;
    };
    const Case cases[] = {
        {"data left out", {}, 0, {"QRPGLESRC/GREET.rpgle", "QRPGLESRC/HELLO.rpgle"}, ""},
        {"a pattern", {"*/h*"}, 0, {"QRPGLESRC/HELLO.rpgle"}, ""},
        {"two patterns", {"QRPGLESRC/GREET", "CUSTOMER/*", "--all"}, 0,
         {"CUSTOMER/CUSTOMER.bin", "CUSTOMER/CUSTOMER.fields.json", "QRPGLESRC/GREET.rpgle"}, ""},
        {"a pattern that selects nothing", {"*/HELLO", "NONE/*"}, 1, {"QRPGLESRC/HELLO.rpgle"},
         "savf: demo.savf: no member matches NONE/*\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("out");
        std::vector<std::string> arguments{"extract", "demo.savf", "-o", "out"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        TestPlatform platform;
        test::RunResult r = run_savf(platform, arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        std::vector<std::string> files;
        for (const auto& [path, bytes] : tree())
            if (path.starts_with("out/DEMOLIB/")) files.push_back(path.substr(12));
        EXPECT_EQ(files, c.files);
    }
    std::filesystem::remove_all("out");
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"extract", "demo.savf", "-o", "out", "--with-seq", "--ccsid", "37", "*/HELLO"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "out/DEMOLIB/QRPGLESRC/HELLO.rpgle  5 records  CCSID 37");
    // In CCSID 37 the Danish letters of 277 are other characters.
    EXPECT_EQ(slurp("out/DEMOLIB/QRPGLESRC/HELLO.rpgle"),
              "0001.00 240301 **free\n"
              "0002.00 240430 dsply 'Hello, world';\n"
              "0004.00 240301 // Bl}b{rgr¦d, #bler\n"
              "0005.00 240301 *inlr = *on;\n"
              "0006.00 000000 \n");
    r = run_savf(platform, {"extract", "demo.savf", "--json", "-o", "json", "--all"});
    EXPECT_EQ(r.status, 0);
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["written"], 3);
    EXPECT_EQ(doc["members"][0]["path"], "json/DEMOLIB/QRPGLESRC/HELLO.rpgle");
    EXPECT_EQ(doc["members"][0]["ccsid"], 277);
    EXPECT_EQ(doc["members"][2]["fields"], "json/DEMOLIB/CUSTOMER/CUSTOMER.fields.json");
    EXPECT_EQ(doc["failed"].size(), 0u);
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"extract"}, {"extract", "demo.savf", "HELLO"}, {"extract", "demo.savf", "--ccsid", "9999"}}) {
        r = run_savf(platform, bad);
        EXPECT_EQ(r.status, 2) << bad.back();
    }
}

TEST(SavfExtract, NamesFromTheFileNeverLeaveTheFolder) {
    TempDir dir;
    write_save("odd.savf", R"(format realistic
save
library "..    " system=S
object "A/B" type=*FILE attribute=PF source
member "A/B" ".." srctype="../X"
line "dot dot"
member "A/B" "Abc" srctype=CLLE
line "one"
member "A/B" "ABC" srctype=CLLE
line "two"
member "A/B" "%" srctype=" "
line "percent"
)");
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"extract", "odd.savf"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> files = tree();
    files.erase("odd.savf");
    const std::map<std::string, std::string> expected = {
        {"odd/%2E./A%2FB/%2E..%2E.%2Fx", "dot dot\n"},
        {"odd/%2E./A%2FB/Abc.clle", "one\n"},
        {"odd/%2E./A%2FB/ABC~2.clle", "two\n"},
        {"odd/%2E./A%2FB/%25.txt", "percent\n"},
    };
    EXPECT_EQ(files, expected);
}

// Member names that read alike in another form are two files, neither with a clash suffix: the
// characters "A\x0E" (E0h is a backslash in CCSID 37) and the name A with the byte 0Eh, which
// does not decode; a library named with the bytes of ESC [ 2 J and a name holding CR and LF
// are folders and files like others, and the lines that name them hold no control character.
TEST(SavfExtract, NamesThatReadAlikeAreTwoFiles) {
    TempDir dir;
    write_save("alike.savf", R"(format realistic
save
library "\x27\xBA\xF2\xD1"
object QSRC type=*FILE attribute=PF source
member QSRC "A\xE0x0E" srctype=TXT
line "characters"
member QSRC "A\x0E" srctype=TXT
line "a byte"
member QSRC "B\x0D\x25C" srctype=TXT
line "line ends"
)");
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"extract", "alike.savf"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> files = tree();
    files.erase("alike.savf");
    const std::map<std::string, std::string> expected = {
        {"alike/%1B[2J/QSRC/A%5Cx0E.txt", "characters\n"},
        {"alike/%1B[2J/QSRC/A%x0E.txt", "a byte\n"},
        {"alike/%1B[2J/QSRC/B%0D%0AC.txt", "line ends\n"},
    };
    EXPECT_EQ(files, expected);
    EXPECT_EQ(r.out, "alike/%1B[2J/QSRC/A%5Cx0E.txt  1 record  CCSID 37\n"
                     "alike/%1B[2J/QSRC/A%x0E.txt  1 record  CCSID 37\n"
                     "alike/%1B[2J/QSRC/B%0D%0AC.txt  1 record  CCSID 37\n"
                     "3 members written to alike (3 source, 0 data)\n");
    // A pattern matches the names as list shows them.
    test::RunResult one = run_savf(platform, {"extract", "alike.savf", "-o", "one", "--json", "QSRC/A\\x0E"});
    EXPECT_EQ(one.status, 0) << one.err;
    nlohmann::json j = nlohmann::json::parse(one.out);
    ASSERT_EQ(j["members"].size(), 1u) << one.out;
    EXPECT_EQ(j["members"][0]["path"], "one/%1B[2J/QSRC/A%x0E.txt");
    EXPECT_EQ(j["members"][0]["library"], "\x1B[2J");
    EXPECT_EQ(j["members"][0]["member"], "A\uFFFD");
    EXPECT_EQ(j["members"][0]["undecodable"], (nlohmann::json{{"member", "A\\x0E"}}));
}

TEST(SavfExtract, ASavedSaveFileGoesIntoAFolderOfItsName) {
    TempDir dir;
    write_save("outer.savf", R"(format realistic
save
library OUTER
object ARCHIVE type=*FILE attribute=SAVF
nested "ARCHIVE   OUTER     01" stream
  save
  library INNER command=SAVOBJ
  object QCLSRC type=*FILE attribute=PF source ccsid=500
  member QCLSRC START srctype=CLLE compress=runs
  line "PGM"
  line "ENDPGM"
end
)");
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"extract", "outer.savf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "outer/OUTER/ARCHIVE/INNER/QCLSRC/START.clle  2 records  CCSID 500\n"
                     "1 member written to outer (1 source, 0 data)\n");
    EXPECT_EQ(slurp("outer/OUTER/ARCHIVE/INNER/QCLSRC/START.clle"), "PGM\nENDPGM\n");
}

// A source line is trimmed as every text is: trailing blanks and NULs are padding, a NUL inside
// the line is kept.
TEST(SavfExtract, TrailingBlanksAndNulsOfALineArePadding) {
    TempDir dir;
    write_save("pad.savf", R"(format realistic
save
library L
object QCLSRC type=*FILE attribute=PF source ccsid=37
member QCLSRC PAD srctype=CLLE
line "PGM\x00\x00  \x00"
line "A\x00B"
line "\x00"
)");
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"extract", "pad.savf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp("pad/L/QCLSRC/PAD.clle"), std::string("PGM\nA\0B\n\n", 9));
}

TEST(SavfExtract, ADamagedMemberIsReportedAndTheOthersWritten) {
    struct Case {
        const char* name;
        const char* options;
        const char* why;  // the start of the reason
    };
    const Case cases[] = {
        {"truncated lz", "compress=lz fault=truncated", "compressed entry QRPGLESRC/BAD: truncated compressed data"},
        {"corrupt lz", "compress=lz fault=copy-before-start", "compressed entry QRPGLESRC/BAD: corrupt compressed data"},
        {"truncated runs", "compress=runs fault=truncated", "compressed entry QRPGLESRC/BAD: truncated compressed data"},
        {"too long", "compress=runs fault=too-long", "compressed entry QRPGLESRC/BAD: compressed data gives more bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string lines;
        for (int i = 0; i < 400; ++i) lines += "line \"text " + std::to_string(i) + "\"\n";
        write_save("bad.savf", std::string("format realistic\nsave\nlibrary L\n"
                                           "object QRPGLESRC type=*FILE attribute=PF source\n"
                                           "member QRPGLESRC GOOD srctype=RPGLE compress=lz\nline \"fine\"\n"
                                           "member QRPGLESRC BAD srctype=RPGLE ") +
                                   c.options + "\n" + lines + "member QRPGLESRC AFTER srctype=RPGLE\nline \"after\"\n");
        TestPlatform platform;
        test::RunResult r = run_savf(platform, {"extract", "bad.savf", "-o", "out"});
        EXPECT_EQ(r.status, 1);
        const std::string prefix = "savf: bad.savf: member QRPGLESRC/BAD (block ";
        ASSERT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("written to out/L/QRPGLESRC/BAD.rpgle, which is incomplete\n"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // said once
        EXPECT_EQ(slurp("out/L/QRPGLESRC/GOOD.rpgle"), "fine\n");
        EXPECT_EQ(slurp("out/L/QRPGLESRC/AFTER.rpgle"), "after\n");
        for (const auto& [path, bytes] : tree()) EXPECT_TRUE(path == "bad.savf" || path.starts_with("out/L/QRPGLESRC/")) << path;
        EXPECT_NE(r.out.find("2 members written to out (2 source, 0 data), 1 member not written\n"), std::string::npos) << r.out;
    }
}

TEST(SavfExtract, AMemberCutOffByTheEndOfTheFileIsReported) {
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 400; ++i) lines += "line \"text " + std::to_string(i) + "\"\n";
    write_save("cut.savf", "format realistic\nsave\nlibrary L\nobject QRPGLESRC type=*FILE attribute=PF source\n"
                           "member QRPGLESRC GOOD srctype=RPGLE\nline \"fine\"\nmember QRPGLESRC LAST srctype=RPGLE\n" +
                               lines);
    std::string bytes = slurp("cut.savf");
    bytes.resize(bytes.size() - 20 * 528);
    TempDir::write_file("cut.savf", bytes);
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"extract", "cut.savf", "-o", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("savf: cut.savf: member QRPGLESRC/LAST (block "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("): entry QRPGLESRC/LAST runs past the end of the data; "), std::string::npos) << r.err;
    EXPECT_EQ(slurp("out/L/QRPGLESRC/GOOD.rpgle"), "fine\n");
    const std::string last = slurp("out/L/QRPGLESRC/LAST.rpgle");
    EXPECT_EQ(last.substr(0, 14), "text 0\ntext 1\n");
    EXPECT_LT(std::count(last.begin(), last.end(), '\n'), 400);
}

TEST(SavfExtract, FilesInTheWayAreKeptUnlessForcedAndTheSaveFileNeverWritten) {
    TempDir dir;
    write_save("demo.savf", *savgen::preset_description("library"));
    const std::string save = slurp("demo.savf");
    std::filesystem::create_directories("demo/DEMOLIB/QRPGLESRC");
    TempDir::write_file("demo/DEMOLIB/QRPGLESRC/HELLO.rpgle", "mine");
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"extract", "demo.savf"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "savf: demo/DEMOLIB/QRPGLESRC/HELLO.rpgle: already there (--force replaces it)\n");
    EXPECT_EQ(slurp("demo/DEMOLIB/QRPGLESRC/HELLO.rpgle"), "mine");
    EXPECT_EQ(slurp("demo/DEMOLIB/QRPGLESRC/GREET.rpgle"), "**free\ndsply 'Hej, verden!';\nreturn;\n");

    r = run_savf(platform, {"extract", "demo.savf", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp("demo/DEMOLIB/QRPGLESRC/HELLO.rpgle"), kHello);

    // A link in the way is never followed, forced or not.
    std::filesystem::remove("demo/DEMOLIB/QRPGLESRC/HELLO.rpgle");
    TempDir::write_file("target", "untouched");
    std::filesystem::create_symlink("../../../target", "demo/DEMOLIB/QRPGLESRC/HELLO.rpgle");
    r = run_savf(platform, {"extract", "demo.savf", "--force"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(slurp("target"), "untouched");
    std::filesystem::remove("demo/DEMOLIB/QRPGLESRC/HELLO.rpgle");
    std::filesystem::remove_all("demo/DEMOLIB/QRPGLESRC");
    std::filesystem::create_symlink("/", "demo/DEMOLIB/QRPGLESRC");
    r = run_savf(platform, {"extract", "demo.savf"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "savf: demo/DEMOLIB/QRPGLESRC: something that is not a folder stands there\n");

    // The save file where a member would go: it is read, never replaced.
    std::filesystem::remove_all("demo");
    std::filesystem::create_directories("x/DEMOLIB/QRPGLESRC");
    std::filesystem::copy_file("demo.savf", "x/DEMOLIB/QRPGLESRC/HELLO.rpgle");
    r = run_savf(platform, {"extract", "x/DEMOLIB/QRPGLESRC/HELLO.rpgle", "-o", "x", "--force"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "savf: x/DEMOLIB/QRPGLESRC/HELLO.rpgle: the file is open for reading\n");
    EXPECT_EQ(slurp("x/DEMOLIB/QRPGLESRC/HELLO.rpgle"), save);
    EXPECT_EQ(slurp("demo.savf"), save);
}

TEST(SavfExtract, FailedWritesEndWithThreeAndAnUnreadableFileWithTwo) {
    TempDir dir;
    write_save("demo.savf", *savgen::preset_description("library-runs"));
    struct Case {
        const char* name;
        Service service;
        int nth;
        const char* err;
    };
    const Case cases[] = {
        {"the folder", Service::make_host_directory, 1, "savf: demo: "},
        {"a file", Service::create_host_file, 1, "savf: demo/DEMOLIB/QRPGLESRC/HELLO.rpgle: "},
        {"a write", Service::write_host_file, 1, "savf: demo/DEMOLIB/QRPGLESRC/HELLO.rpgle: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("demo");
        TestPlatform platform;
        platform.fail_host(c.service, c.nth, HostError::no_space);
        test::RunResult r = run_savf(platform, {"extract", "demo.savf"});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err) << r.err;
        EXPECT_EQ(platform.count(Service::open_host_file), 1);
    }
    TestPlatform platform;
    platform.fail_host(Service::write_host_stdout, 1, HostError::broken_pipe);
    EXPECT_EQ(run_savf(platform, {"extract", "demo.savf", "-o", "piped"}).status, 3);
    EXPECT_EQ(run_savf(platform, {"extract", "missing.savf"}).status, 2);
    TempDir::write_file("short.savf", std::string(1000, 'x'));
    EXPECT_EQ(run_savf(platform, {"extract", "short.savf"}).status, 1);
}

// The round trip: lines written with --with-seq, turned back into records (digits F-zoned, text
// through iconv, blank-padded), are the active records as the member decoder gives them.
struct Records final : savfile::MemberVisitor, savfile::RecordSink {
    std::map<std::string, std::vector<std::string>> by_member;  // FILE/MEMBER -> records
    std::map<std::string, savfile::Ccsid> ccsid;
    std::string current;
    void member(const savfile::MemberEntry& e, savfile::EntryBody& body) override {
        if (!e.object || !e.object->file_kind || !e.object->file_kind->source) return;
        auto trim = [](const std::vector<std::uint8_t>& b) {
            std::string s;
            for (std::uint8_t c : b) s += c >= 0xC1 && c <= 0xC9 ? char('A' + c - 0xC1) : c >= 0xD1 && c <= 0xD9 ? char('J' + c - 0xD1)
                                         : c >= 0xE2 && c <= 0xE9 ? char('S' + c - 0xE2) : c >= 0xF0 && c <= 0xF9 ? char('0' + c - 0xF0)
                                         : c == 0x40 ? ' ' : '?';
            return s.substr(0, s.find(' '));
        };
        current = trim(e.file.bytes) + "/" + trim(e.member.bytes);
        ccsid[current] = savfile::source_text_ccsid(*e.object, {});
        by_member[current];
        savfile::MemberDecoder d(*this);
        EXPECT_FALSE(savfile::decode_member(e, body, d));
    }
    void record(std::uint64_t, std::span<const std::uint8_t> bytes) override {
        by_member[current].emplace_back(bytes.begin(), bytes.end());
    }
};

std::string to_ebcdic(const std::string& utf8, savfile::Ccsid ccsid) {
    iconv_t cd = iconv_open(iconv_name(ccsid)->c_str(), "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
    char* ip = in.data();
    char* op = out.data();
    std::size_t il = in.size(), ol = out.size();
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<std::size_t>(-1)) << utf8;
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

void round_trip(const std::string& save_path, const std::string& out, std::size_t* members) {
    Records records;
    {
        std::ifstream in(save_path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        savfile::MemorySource source(bytes);
        savfile::read_save_file(source, save_path, {savfile::Mode::list, 4, &records});
    }
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"extract", save_path, "-o", out, "--with-seq"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& [name, recs] : records.by_member) {
        SCOPED_TRACE(save_path + " " + name);
        const bool f_zoned = std::all_of(recs.begin(), recs.end(), [](const std::string& rec) {
            return std::all_of(rec.begin(), rec.begin() + 12, [](char c) { return (static_cast<unsigned char>(c) & 0xF0) == 0xF0 && (c & 0x0F) <= 9; });
        });
        if (!f_zoned) continue;
        // The member's file: the one line of the listing that names it.
        std::string path;
        std::istringstream listing(r.out);
        for (std::string line; std::getline(listing, line);)
            if (line.find("/" + name + ".") != std::string::npos) path = line.substr(0, line.find("  "));
        ASSERT_FALSE(path.empty()) << r.out;
        std::istringstream lines(slurp(path));
        std::vector<std::string> back;
        for (std::string line; std::getline(lines, line);) {
            std::string rec;
            for (char c : line.substr(0, 4) + line.substr(5, 2) + line.substr(8, 6)) rec += static_cast<char>(0xF0 + (c - '0'));
            rec += to_ebcdic(line.substr(15), records.ccsid[name]);
            rec.resize(recs.empty() ? rec.size() : recs[0].size(), '\x40');
            back.push_back(rec);
        }
        EXPECT_EQ(back, recs);
        ++*members;
    }
}

TEST(SavfExtract, WithSeqRoundTripsToTheActiveRecords) {
    TempDir dir;
    std::size_t members = 0;
    write_save("demo.savf", *savgen::preset_description("library-lz"));
    round_trip("demo.savf", "demo", &members);
    EXPECT_EQ(members, 2u);
    const std::filesystem::path real = std::filesystem::path(VELD_SOURCE_DIR) / ".." / "shared" / "real-savf";
    if (!std::filesystem::is_directory(real)) GTEST_SKIP() << "no " << real;
    for (const char* name : {"NOXDB.SAV", "ILECURL.SAV"}) round_trip((real / name).string(), name, &members);
    EXPECT_EQ(members, 2u + 6 + 1);
}

TEST(SavfExtract, EveryRealFileWritesEverySourceMember) {
    const std::filesystem::path real = std::filesystem::path(VELD_SOURCE_DIR) / ".." / "shared" / "real-savf";
    if (!std::filesystem::is_directory(real)) GTEST_SKIP() << "no " << real;
    TempDir dir;
    TestPlatform platform;
    std::map<std::string, std::string> summaries;
    for (const auto& folder : {real, real / "new"}) {
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            if (e.path().extension() != ".SAV") continue;
            test::RunResult r = run_savf(platform, {"extract", e.path().string(), "--all"});
            EXPECT_EQ(r.status, 0) << e.path() << r.err;
            EXPECT_EQ(r.err, "") << e.path();
            const std::size_t last = r.out.rfind('\n', r.out.size() - 2);
            summaries[e.path().filename().string()] = r.out.substr(last == std::string::npos ? 0 : last + 1);
        }
    }
    EXPECT_EQ(summaries["NOXDB.SAV"], "6 members written to NOXDB (6 source, 0 data)\n");
    EXPECT_EQ(summaries["ILECURL.SAV"], "1 member written to ILECURL (1 source, 0 data)\n");
    EXPECT_EQ(summaries["IBMISAVF.SAV"], "4 members written to IBMISAVF (0 source, 4 data)\n");
    if (std::filesystem::is_directory(real / "new")) {
        EXPECT_EQ(summaries["OADEMO.SAV"], "10 members written to OADEMO (10 source, 0 data)\n");
        EXPECT_EQ(summaries["HATS.SAV"], "4 members written to HATS (0 source, 4 data)\n");
        // Japanese source text in its file's CCSID 5026: JMAPC as the project keeps it, with
        // the CL source's indentation of 13 blanks.
        std::istringstream jmapc(slurp("OADEMO/DIST/OADEMO/JMAPC.clle"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(jmapc, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 246u);
        EXPECT_EQ(lines[0], std::string(13, ' ') + "/*\xE9\xAB\x98\xE5\x93\x81\xE8\xB3\xAA\xE3\x81\xAA\xE5\xB8\xB3"
                                                 "\xE7\xA5\xA8\xE7\x94\x9F\xE6\x88\x90\xE3\x81\xA8\xEF\xBC\xB0"
                                                 "\xEF\xBC\xA4\xEF\xBC\xA6\xE5\x8C\x96" + std::string(22, ' ') + "*/");
        EXPECT_EQ(lines[3], std::string(13, ' ') + "DCLF       FILE(JMAP)");
    }
    std::string parser = slurp("NOXDB/NOXDB/QRPGLEREF/JSONPARSER.txt");
    EXPECT_EQ(std::count(parser.begin(), parser.end(), '\n'), 2576);
    std::istringstream lines(parser);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    EXPECT_EQ(all[24], "// <code>/customer/address[0]/street</code>.");
    EXPECT_EQ(all[47], "// @version 1.0.0");
}

}  // namespace
}  // namespace veld::savf
