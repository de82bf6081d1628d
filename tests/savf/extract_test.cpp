// savf extract: patterns, and runs over the test platform on
// generated save files (each compression format, nested saves, damaged members, files in the
// way, failing writes) and the real ones, with the round trip of --with-seq back to the records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "savf/extract.h"
#include "patterns/patterns.h"
#include "codepages/codepages.h"
#include "savfile/savfile.h"
#include "tests/savf/savf_test.h"
#include "tests/savfile/decoded_notation.h"
#include "tests/support/host_environment.h"
#include "tools/presets.h"
#include "tools/savefile_description.h"

namespace veld::savf {
namespace {

using veld::test::Service;
using veld::test::TempDir;
using veld::test::TestPlatform;
using test::run_savf;

// Runs the extract command end to end and compares what it leaves behind. A test writes a save
// file, mostly built from a short text description by `write_save`, runs `run_savf` over a
// `TestPlatform` that can log calls, fail them or step in before them, and then checks the status,
// both output streams and the files, read back with `slurp` and `tree`. Paths are relative to the
// folder of the live `TempDir`, so that object has to come first. Status 0 is success, 1 damaged
// content or a pattern without a match, 2 bad usage or an unreadable save file, and 3 a failed or
// refused write.
TEST(ExtractNames, Patterns) {
    struct Case {
        const char* pattern;
        const char* file;
        const char* member;
        bool matches;
    };
    // Letters match in either case, `?` stands for exactly one character, and a pattern has to
    // cover the whole name: `A/B` does not select member BC.
    const Case cases[] = {
        {"QRPGLESRC/*", "QRPGLESRC", "HELLO", true},  {"qrpglesrc/*", "QRPGLESRC", "HELLO", true},
        {"*/JSON*", "QRPGLEREF", "JSONPARSER", true}, {"*/JSON*", "QRPGLEREF", "XMLPARSER", false},
        {"Q*SRC/H?LLO", "QRPGLESRC", "HELLO", true},  {"Q*SRC/H?LLO", "QRPGLESRC", "HELLLO", false},
        {"*/*", "A", "B", true},                      {"A/B", "A", "BC", false},
    };
    // The FILE/MEMBER form, as extract reads patterns (the other reading of `A/B`, library and
    // object, is that of list: ExtractSelection below).
    for (const Case& c : cases) {
        // `parse` gives an empty optional for text that is no pattern, so the assertion has to
        // stand before the dereference below.
        const std::optional<patterns::Pattern> p = patterns::parse(c.pattern, patterns::Slash::either).pattern;
        ASSERT_TRUE(p) << c.pattern;
        // The library passed is an arbitrary one, because the FILE/MEMBER form says nothing about
        // libraries.
        EXPECT_EQ(p->selects_member("ANYLIB", c.file, c.member), c.matches) << c.pattern << " " << c.file << "/" << c.member;
    }
    // An empty part on either side of the slash, a second slash and empty text are all refused.
    for (const char* bad : {"/X", "X/", "A/B/C", ""})
        EXPECT_FALSE(patterns::parse(bad, patterns::Slash::either).pattern) << bad;
    // A name alone names an object now, the file whose members are written.
    EXPECT_EQ(patterns::parse("HELLO", patterns::Slash::either).pattern->kind, patterns::Pattern::Kind::object);
}

// Binary mode keeps CR LF and 1Ah as they are on each host. A file that cannot be opened gives an
// empty string, so a missing file fails a comparison with expected text, but looks the same as an
// empty one.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under the current directory, relative, with its bytes.
std::map<std::string, std::string> tree() {
    // A sorted map makes the result independent of the order in which the host lists a folder, so
    // whole trees can be compared with `==`.
    std::map<std::string, std::string> out;
    // The iterator does not go into linked folders, so a file reached through a link is not listed
    // under the link's path. Paths come out with forward slashes on every host.
    for (const auto& e : std::filesystem::recursive_directory_iterator("."))
        if (e.is_regular_file()) out[e.path().lexically_relative(".").generic_string()] = slurp(e.path());
    return out;
}

// The description is read line by line in order: a `line` belongs to the `member` before it, which
// belongs to the `object` and `library` above. The bytes land in the current folder under `name`.
void write_save(const std::string& name, const std::string& description) {
    TempDir::write_file(name, savgen::parse_description(description).build());
}

// Five lines, the last one empty, which makes the "5 records" of the listings. The Danish letters
// are here in UTF-8 and in the save file in CCSID 277, so a match also proves the conversion.
const char* const kHello =
    "**free\n"
    "dsply 'Hello, world';\n"
    "// Blåbærgrød, Æbler\n"
    "*inlr = *on;\n"
    "\n";

// The four presets hold the same library and differ in how its data is stored. The first run's
// files are kept outside the loop and each later run is compared with them as a whole, so a
// difference in any file shows, also in bytes that no expectation names.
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
        // The members are listed in the order of the save file, not by name: HELLO stands before
        // GREET. The field description is named on its data member's line and not counted, so four
        // files make "3 members".
        EXPECT_EQ(r.out, test::shown_path(platform,
                                          "demo/DEMOLIB/QRPGLESRC/HELLO.rpgle  5 records  CCSID 277\n"
                                          "demo/DEMOLIB/QRPGLESRC/GREET.rpgle  3 records  CCSID 277\n"
                                          "demo/DEMOLIB/CUSTOMER/CUSTOMER.bin  2 records  fields in "
                                          "demo/DEMOLIB/CUSTOMER/CUSTOMER.fields.json\n") +
                             "3 members written to demo (2 source, 1 data)\n");
        std::map<std::string, std::string> files = tree();
        // The save file itself lies in the same folder and differs from format to format, so it
        // has to go before the trees are compared.
        files.erase("demo.savf");
        EXPECT_EQ(files["demo/DEMOLIB/QRPGLESRC/HELLO.rpgle"], kHello);
        EXPECT_EQ(files["demo/DEMOLIB/QRPGLESRC/GREET.rpgle"], "**free\ndsply 'Hej, verden!';\nreturn;\n");
        // The active records as stored: zoned, blank-padded character, packed.
        EXPECT_EQ(files["demo/DEMOLIB/CUSTOMER/CUSTOMER.bin"].size(), 2u * 41);
        // Six zoned digits, one byte each with Fh in the upper half: 000001. The bytes are written
        // out unconverted, in EBCDIC.
        EXPECT_EQ(files["demo/DEMOLIB/CUSTOMER/CUSTOMER.bin"].substr(0, 6), "\xF0\xF0\xF0\xF0\xF0\xF1");
        // Packed digits, two to a byte with the sign in the last half: 00 01 23 45 6F is 000123456
        // and plus, 1234.56 with the two decimals of the field. The length is given because the
        // first byte is a NUL, where a plain literal would end.
        EXPECT_EQ(files["demo/DEMOLIB/CUSTOMER/CUSTOMER.bin"].substr(36, 5), std::string("\x00\x01\x23\x45\x6F", 5));
        const nlohmann::json fields = nlohmann::json::parse(files["demo/DEMOLIB/CUSTOMER/CUSTOMER.fields.json"]);
        EXPECT_EQ(fields["record_length"], 41);
        EXPECT_EQ(fields["records"], 2);
        ASSERT_EQ(fields["fields"].size(), 3u);
        // The offset of 36 and the length of 5 end at 41, the record length checked above. A
        // packed field has no text, so its CCSID is null.
        EXPECT_EQ(fields["fields"][2],
                  nlohmann::json::parse(R"({"name":"BALANCE","type":"packed","type_code":3,"offset":36,"length":5,)"
                                        R"("digits":9,"decimals":2,"ccsid":null})"));
        // The CCSID of a character field comes from the field, 37 here, although the source
        // members of the same library are in 277.
        EXPECT_EQ(fields["fields"][1]["ccsid"], 37);
        // The first pass compares the tree with itself; the comparison says something from the
        // second preset on.
        if (first.empty()) first = files;
        EXPECT_EQ(files, first);
    }
}

// One save file serves all the runs here. The table varies the patterns and looks at which files
// appear; the runs after it look at the contents, the JSON summary and bad arguments.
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
        // The forms list and find take, any case: an object (a file: its members), a member.
        {"a library's file", {"demolib/qrpglesrc"}, 0, {"QRPGLESRC/GREET.rpgle", "QRPGLESRC/HELLO.rpgle"}, ""},
        {"a file", {"QRPG*"}, 0, {"QRPGLESRC/GREET.rpgle", "QRPGLESRC/HELLO.rpgle"}, ""},
        {"a member of a library's file", {"DEMOLIB/QRPGLESRC(gr*)"}, 0, {"QRPGLESRC/GREET.rpgle"}, ""},
        {"a member of a file", {"QRPGLESRC(HELLO)", "--all"}, 0, {"QRPGLESRC/HELLO.rpgle"}, ""},
        {"an object without members", {"DEMOLIB/HELLO"}, 1, {}, "savf: demo.savf: no member matches DEMOLIB/HELLO\n"},
        {"another library", {"OTHER/QRPGLESRC(*)"}, 1, {}, "savf: demo.savf: no member matches OTHER/QRPGLESRC(*)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files left by the case before would be refused as already there, and would also be
        // counted as this case's files.
        std::filesystem::remove_all("out");
        std::vector<std::string> arguments{"extract", "demo.savf", "-o", "out"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        TestPlatform platform;
        test::RunResult r = run_savf(platform, arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        std::vector<std::string> files;
        // 12 is the length of "out/DEMOLIB/", so what remains is FILE/MEMBER with its extension,
        // as the table gives it.
        for (const auto& [path, bytes] : tree())
            if (path.starts_with("out/DEMOLIB/")) files.push_back(path.substr(12));
        EXPECT_EQ(files, c.files);
    }
    std::filesystem::remove_all("out");
    TestPlatform platform;
    // `--ccsid` overrides the file's own 277, which shows both in the listing and in the decoded
    // letters. Each line starts with the sequence number, a blank, the six-digit date and another
    // blank, so the text begins at offset 15, also where the text is empty.
    test::RunResult r = run_savf(platform, {"extract", "demo.savf", "-o", "out", "--with-seq", "--ccsid", "37", "*/HELLO"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), test::shown_path(platform, "out/DEMOLIB/QRPGLESRC/HELLO.rpgle  5 records  CCSID 37"));
    // In CCSID 37 the Danish letters of 277 are other characters.
    EXPECT_EQ(slurp("out/DEMOLIB/QRPGLESRC/HELLO.rpgle"),
              "0001.00 240301 **free\n"
              "0002.00 240430 dsply 'Hello, world';\n"
              "0004.00 240301 // Bl}b{rgr¦d, #bler\n"
              "0005.00 240301 *inlr = *on;\n"
              "0006.00 000000 \n");
    // With `--json` standard output is one document and nothing else, or the parse below would
    // throw.
    r = run_savf(platform, {"extract", "demo.savf", "--json", "-o", "json", "--all"});
    EXPECT_EQ(r.status, 0);
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    // Three members make four files: the field description is a property of its data member, found
    // under `fields`, not a member of its own.
    EXPECT_EQ(doc["written"], 3);
    EXPECT_EQ(doc["members"][0]["path"], test::shown_path(platform, "json/DEMOLIB/QRPGLESRC/HELLO.rpgle"));
    EXPECT_EQ(doc["members"][0]["ccsid"], 277);
    EXPECT_EQ(doc["members"][2]["fields"], test::shown_path(platform, "json/DEMOLIB/CUSTOMER/CUSTOMER.fields.json"));
    EXPECT_EQ(doc["failed"].size(), 0u);
    // Status 2 for no save file, a pattern with two slashes and a CCSID that is not known. The
    // first element spells out its type so that the braces form a list of vectors.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"extract"}, {"extract", "demo.savf", "A/B/C"}, {"extract", "demo.savf", "--ccsid", "9999"}}) {
        r = run_savf(platform, bad);
        EXPECT_EQ(r.status, 2) << bad.back();
    }
}

// Names in a save file are data and may hold "..", slashes or percent signs. Each has to become a
// single path component below the output folder, and two names must not end up as one file.
TEST(SavfExtract, NamesFromTheFileNeverLeaveTheFolder) {
    TempDir dir;
    // The member ".." of type "../X" shows the rule: the first dot becomes %2E, the slash %2F and
    // the type turns to lower case, giving "%2E." and "%2E.%2Fx" joined by a dot. A literal
    // percent sign becomes %25, so it cannot pass for an escape. A blank source type gives the
    // extension txt.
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
    // Abc and ABC would be one file where the host ignores case, so the second takes the suffix
    // ~2. That happens on every host, which keeps the trees alike.
    std::map<std::string, std::string> files = tree();
    files.erase("odd.savf");
    // Windows also takes no name that ends in a dot.
    const std::map<std::string, std::string> expected =
        platform.host_names_are_windows() ? std::map<std::string, std::string>{
                                                {"odd/%2E%2E/A%2FB/%2E%2E.%2E.%2Fx", "dot dot\n"},
                                                {"odd/%2E%2E/A%2FB/Abc.clle", "one\n"},
                                                {"odd/%2E%2E/A%2FB/ABC~2.clle", "two\n"},
                                                {"odd/%2E%2E/A%2FB/%25.txt", "percent\n"},
                                            }
                                          : std::map<std::string, std::string>{
                                                {"odd/%2E./A%2FB/%2E..%2E.%2Fx", "dot dot\n"},
                                                {"odd/%2E./A%2FB/Abc.clle", "one\n"},
                                                {"odd/%2E./A%2FB/ABC~2.clle", "two\n"},
                                                {"odd/%2E./A%2FB/%25.txt", "percent\n"},
                                            };
    // The whole tree is compared, so a file that landed anywhere else in the test's folder would
    // show as an extra entry.
    EXPECT_EQ(files, expected);
}

// Where savf runs on Windows its names follow Windows's rules and its paths are written as
// Windows users write them; the files are the same files.
TEST(SavfExtract, OnWindowsNamesFollowWindowsRules) {
    TempDir dir;
    // CON and CLOCK$ are device names on Windows even with an extension, so their first letter is
    // escaped: C is 43h, hence %43ON. A question mark is not allowed in a name there, and the dot
    // that ends "END." is escaped before the extension is added.
    write_save("dev.savf", R"(format realistic
save
library LIB system=S
object QCLSRC type=*FILE attribute=PF source
member QCLSRC CON srctype=CLLE
line "console"
member QCLSRC CLOCK$ srctype=CLLE
line "clock"
member QCLSRC "A?B" srctype=CLLE
line "question"
member QCLSRC "END." srctype=" "
line "dot"
)");
    TestPlatform platform;
    // Switches the naming rules without needing Windows. The listing then has backslashes, while
    // the files are read back below with forward slashes.
    platform.set_windows_names(true);
    test::RunResult r = run_savf(platform, {"extract", "dev.savf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "dev\\LIB\\QCLSRC\\%43ON.clle  1 record  CCSID 37\n"
                     "dev\\LIB\\QCLSRC\\%43LOCK$.clle  1 record  CCSID 37\n"
                     "dev\\LIB\\QCLSRC\\A%3FB.clle  1 record  CCSID 37\n"
                     "dev\\LIB\\QCLSRC\\END%2E.txt  1 record  CCSID 37\n"
                     "4 members written to dev (4 source, 0 data)\n");
    // `names` gives them sorted, so CLOCK$ comes before CON here and after it in the listing,
    // which follows the save file.
    EXPECT_EQ(TempDir::names("dev/LIB/QCLSRC"),
              (std::vector<std::string>{"%43LOCK$.clle", "%43ON.clle", "A%3FB.clle", "END%2E.txt"}));
    EXPECT_EQ(slurp("dev/LIB/QCLSRC/%43ON.clle"), "console\n");
}

// Member names that read alike in another form are two files, neither with a clash suffix: the
// characters "A\x0E" (E0h is a backslash in CCSID 37) and the name A with the byte 0Eh, which
// does not decode; a library named with the bytes of ESC [ 2 J and a name holding CR and LF
// are folders and files like others, and the lines that name them hold no control character.
TEST(SavfExtract, NamesThatReadAlikeAreTwoFiles) {
    TempDir dir;
    // The library's bytes are ESC, an opening bracket, 2 and J in CCSID 37. In the last member 0Dh
    // is CR and 25h is LF, both of which do decode and are escaped as %0D and %0A.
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
    // A character that decodes is escaped by its own code, so the backslash is %5C followed by a
    // plain x0E. A byte that does not decode is written %x0E. The two forms cannot meet, so no ~2
    // is needed.
    const std::map<std::string, std::string> expected = {
        {"alike/%1B[2J/QSRC/A%5Cx0E.txt", "characters\n"},
        {"alike/%1B[2J/QSRC/A%x0E.txt", "a byte\n"},
        {"alike/%1B[2J/QSRC/B%0D%0AC.txt", "line ends\n"},
    };
    EXPECT_EQ(files, expected);
    EXPECT_EQ(r.out, test::shown_path(platform, "alike/%1B[2J/QSRC/A%5Cx0E.txt  1 record  CCSID 37\n"
                                                "alike/%1B[2J/QSRC/A%x0E.txt  1 record  CCSID 37\n"
                                                "alike/%1B[2J/QSRC/B%0D%0AC.txt  1 record  CCSID 37\n") +
                         "3 members written to alike (3 source, 0 data)\n");
    // A pattern matches the names as list shows them.
    test::RunResult one = run_savf(platform, {"extract", "alike.savf", "-o", "one", "--json", "QSRC/A\\x0E"});
    EXPECT_EQ(one.status, 0) << one.err;
    nlohmann::json j = nlohmann::json::parse(one.out);
    ASSERT_EQ(j["members"].size(), 1u) << one.out;
    EXPECT_EQ(j["members"][0]["path"], test::shown_path(platform, "one/%1B[2J/QSRC/A%x0E.txt"));
    EXPECT_EQ(j["members"][0]["library"], "\x1B[2J");
    // JSON text needs characters, so the lost byte becomes U+FFFD in the name, and `undecodable`
    // gives the spelling that tells which byte it was.
    EXPECT_EQ(j["members"][0]["member"], "A\uFFFD");
    EXPECT_EQ(j["members"][0]["undecodable"], (nlohmann::json{{"member", "A\\x0E"}}));
}

// The path goes down through both saves: the outer library, the object that holds the save file,
// then the inner library, file and member. The inner member has its own compression and CCSID, so
// both have to be taken from the inner save. The archive itself is not counted as a member.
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
    EXPECT_EQ(r.out, test::shown_path(platform, "outer/OUTER/ARCHIVE/INNER/QCLSRC/START.clle  2 records  CCSID 500\n") +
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
    // Four bytes for PGM and its line end, four for A, NUL, B and theirs, one for the line that
    // was all padding: 9. That last line becomes empty and is not dropped. The length is given
    // because of the NUL inside.
    EXPECT_EQ(slurp("pad/L/QCLSRC/PAD.clle"), std::string("PGM\nA\0B\n\n", 9));
}

// The damaged member stands between two good ones, which shows that reading goes on after it. What
// could be decoded stays on disk under the member's name, and the message has to say that the file
// is incomplete.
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
        // Four hundred numbered lines give the damaged member a body of some size, where the
        // others have a single line.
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
        // The message is compared up to the block number and searched behind it, so the test does
        // not depend on where the generator puts the entry.
        ASSERT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(test::shown_path(platform, "written to out/L/QRPGLESRC/BAD.rpgle, which is incomplete\n")),
                  std::string::npos)
            << r.err;
        // One line end in all of standard error means one message, and none about the good
        // members.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // said once
        EXPECT_EQ(slurp("out/L/QRPGLESRC/GOOD.rpgle"), "fine\n");
        EXPECT_EQ(slurp("out/L/QRPGLESRC/AFTER.rpgle"), "after\n");
        for (const auto& [path, bytes] : tree()) EXPECT_TRUE(path == "bad.savf" || path.starts_with("out/L/QRPGLESRC/")) << path;
        // The incomplete member counts as not written, although a file with its first part is
        // there.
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
    // Takes 20 records of 528 bytes off the end, 10560 bytes. LAST is the last member, so the cut
    // falls into its data and leaves GOOD whole.
    bytes.resize(bytes.size() - 20 * 528);
    TempDir::write_file("cut.savf", bytes);
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"extract", "cut.savf", "-o", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("savf: cut.savf: member QRPGLESRC/LAST (block "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("): entry QRPGLESRC/LAST runs past the end of the data; "), std::string::npos) << r.err;
    EXPECT_EQ(slurp("out/L/QRPGLESRC/GOOD.rpgle"), "fine\n");
    const std::string last = slurp("out/L/QRPGLESRC/LAST.rpgle");
    // "text 0" and "text 1" with their line ends are 14 characters. What stands before the cut is
    // written from the beginning, and fewer than the 400 lines arrive.
    EXPECT_EQ(last.substr(0, 14), "text 0\ntext 1\n");
    EXPECT_LT(std::count(last.begin(), last.end(), '\n'), 400);
}

// The names a run may leave in the tree: none starting with "." (a temporary file of its own).
std::vector<std::string> hidden_files() {
    std::vector<std::string> out;
    // Folders count as well as files. A temporary file left by a failed run would show here,
    // because its name starts with a dot.
    for (const auto& e : std::filesystem::recursive_directory_iterator("."))
        if (e.path().filename().string().starts_with(".")) out.push_back(e.path().string());
    return out;
}

// What stands where a member's file or folder goes, with and without --force: a file of the
// user's is kept without it and its name replaced with it (never the file behind a hard or a
// symbolic link), and nothing but a file is ever replaced; each refusal says what stands there.
TEST(SavfExtract, WhatStandsInTheWayIsKeptUnlessItIsAFileAndForcedAndNeverWrittenThrough) {
    // The path at which each obstacle is placed. The run also has GREET to write, so a refusal
    // here concerns one of two members.
    const std::string hello = "demo/DEMOLIB/QRPGLESRC/HELLO.rpgle";
    struct Case {
        const char* name;
        // Runs after the folders are made and before the command. The lambdas use the comma
        // operator to do their work and then return true.
        std::function<bool()> put;  // false: the host cannot make it (no FIFO, no link on Wine)
        bool force;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"a file of the user's", [&] { return TempDir::write_file(hello, "mine"), true; }, false, 3,
         "savf: " + hello + ": already there (--force replaces it)\n"},
        {"a file of the user's, forced", [&] { return TempDir::write_file(hello, "mine"), true; }, true, 0, ""},
        {"a hard link to a file elsewhere, forced", [&] { return std::filesystem::create_hard_link("victim.txt", hello), true; },
         true, 0, ""},
        {"a symbolic link to a file elsewhere, forced", [&] {
             // The link is tried only where links work. Its target is relative to the link's own
             // folder, so three steps up lead from demo/DEMOLIB/QRPGLESRC back to victim.txt.
             return veld::test::symbolic_links_work() && (std::filesystem::create_symlink("../../../victim.txt", hello), true);
         },
         true, 3, "savf: " + hello + ": a symbolic link stands there (--force replaces only files)\n"},
        {"a FIFO, forced", [&] { return veld::test::make_fifo(hello); }, true, 3,
         "savf: " + hello + ": something that is not a file stands there (--force replaces only files)\n"},
        {"a folder, forced", [&] { return std::filesystem::create_directory(hello); }, true, 3,
         "savf: " + hello + ": a folder stands there (--force replaces only files)\n"},
        {"a link to a folder as the file's folder",
         [&] {
             if (!veld::test::symbolic_links_work()) return false;
             // The loop has already made this folder, so it has to go before a link can take its
             // name.
             std::filesystem::remove_all("demo/DEMOLIB/QRPGLESRC");
             std::filesystem::create_directory_symlink("../../elsewhere", "demo/DEMOLIB/QRPGLESRC");
             return true;
         },
         true, 3, "savf: demo/DEMOLIB/QRPGLESRC: a symbolic link stands there\n"},
        {"a file as the file's folder",
         [&] {
             std::filesystem::remove_all("demo/DEMOLIB/QRPGLESRC");
             TempDir::write_file("demo/DEMOLIB/QRPGLESRC", "mine");
             return true;
         },
         true, 3, "savf: demo/DEMOLIB/QRPGLESRC: something that is not a folder stands there\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_save("demo.savf", *savgen::preset_description("library"));
        TempDir::write_file("victim.txt", "keep");
        std::filesystem::create_directory("elsewhere");
        // The folders have to exist first, because most obstacles are placed inside the last one.
        std::filesystem::create_directories("demo/DEMOLIB/QRPGLESRC");
        // Skips a case the host cannot set up; the others still run.
        if (!c.put()) continue;
        TestPlatform platform;
        std::vector<std::string> arguments{"extract", "demo.savf"};
        if (c.force) arguments.push_back("--force");
        test::RunResult r = run_savf(platform, arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        // All of standard error is compared, so a folder in the way gives one message and not one
        // for each member below it.
        EXPECT_EQ(r.err, test::shown_path(platform, c.err));
        // This holds in the forced hard-link case too: a new file takes over the name, while the
        // bytes shared with victim.txt are not touched. Writing into the existing file would have
        // changed both.
        EXPECT_EQ(slurp("victim.txt"), "keep");
        EXPECT_TRUE(TempDir::names("elsewhere").empty());
        if (c.status == 0) { EXPECT_EQ(slurp(hello), kHello); }
        EXPECT_EQ(hidden_files(), std::vector<std::string>{});
        // Handles have to be closed on the paths that refuse as well as on those that succeed.
        EXPECT_EQ(platform.open_files(), 0);
    }
}

// The save file is placed exactly where its own member HELLO would go. `--force` must not replace
// it, since the rest of the run still reads from it.
TEST(SavfExtract, TheSaveFileIsNeverReplacedAndALinkToAFolderIsTheFolderNamed) {
    TempDir dir;
    write_save("demo.savf", *savgen::preset_description("library"));
    // Kept to compare the bytes after the run, which would show a file that was truncated or
    // replaced.
    const std::string save = slurp("demo.savf");
    std::filesystem::create_directories("x/DEMOLIB/QRPGLESRC");
    std::filesystem::copy_file("demo.savf", "x/DEMOLIB/QRPGLESRC/HELLO.rpgle");
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"extract", "x/DEMOLIB/QRPGLESRC/HELLO.rpgle", "-o", "x", "--force"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "savf: " + test::shown_path(platform, "x/DEMOLIB/QRPGLESRC/HELLO.rpgle") +
                         ": the save file being read stands there; it is never replaced\n");
    EXPECT_EQ(slurp("x/DEMOLIB/QRPGLESRC/HELLO.rpgle"), save);
    // The refusal costs one member: GREET is still read from the same save file and written beside
    // it.
    EXPECT_EQ(slurp("x/DEMOLIB/QRPGLESRC/GREET.rpgle"), "**free\ndsply 'Hej, verden!';\nreturn;\n");

    // -o naming a link to a folder: that folder is the one the user named.
    if (!veld::test::symbolic_links_work()) return;
    // Links inside the tree are refused, but the folder given with `-o` is the user's own choice
    // and may be one. The file is read back through the real folder to show where it went.
    std::filesystem::create_directory("sources");
    std::filesystem::create_directory_symlink("sources", "out");
    r = run_savf(platform, {"extract", "demo.savf", "-o", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp("sources/DEMOLIB/QRPGLESRC/HELLO.rpgle"), kHello);
}

// Someone who can write in DIR swaps a folder of the tree for a link to a folder elsewhere, at
// every step of a run in turn: no file ever lands there, and nothing is written outside DIR but
// into the folder that was moved away (which the run made). The same for the data members
// written as they are stored and as tables.
TEST(SavfExtract, AFolderSwappedForALinkAtAnyStepSendsNothingOutOfTheFolder) {
    // A first run without a swap counts the steps; then one run for each step swaps a folder just
    // before that call. Nothing is assumed about which step is the delicate one.
    TempDir dir;
    if (!veld::test::symbolic_links_work()) GTEST_SKIP() << "no symbolic links here";
    write_save("demo.savf", *savgen::preset_description("library-lz"));
    std::filesystem::create_directory("outside");
    for (const char* data : {"--all", "--data"}) {
        // `--all` stands alone, while `--data` takes the value csv, added on the next line. The
        // comparison goes through `string_view` because two `const char*` would be compared as
        // addresses.
        std::vector<std::string> arguments{"extract", "demo.savf", data};
        if (data == std::string_view("--data")) arguments.push_back("csv");
        int steps = 0;
        {
            std::filesystem::remove_all("demo");
            TestPlatform platform;
            ASSERT_EQ(run_savf(platform, arguments).status, 0);
            // Counts the calls that touch files and folders. Writes to the standard streams and
            // terminal queries are left out, so that the count matches the numbering
            // `before_host_call` uses.
            for (const std::string& line : platform.log)
                if (!line.starts_with("write_host_std") && !line.starts_with("host_terminal")) ++steps;
        }
        // Guards the loop below: with a count near zero it would pass without having tested
        // anything.
        ASSERT_GT(steps, 10);
        for (int n = 1; n <= steps; ++n) {
            SCOPED_TRACE(std::string(data) + ": swapped before host-file call " + std::to_string(n));
            // Both the tree and the folder moved away in the run before have to go, or the rename
            // in the callback would meet an existing folder.
            std::filesystem::remove_all("demo");
            std::filesystem::remove_all("moved");
            TestPlatform platform;
            platform.before_host_call(n, [] {
                // The first of these that is a real folder at this moment is swapped, the folders
                // of members before the library that holds them. Early in a run none may exist
                // yet, and then nothing is swapped.
                for (const char* folder : {"demo/DEMOLIB/QRPGLESRC", "demo/DEMOLIB/CUSTOMER", "demo/DEMOLIB"}) {
                    // `symlink_status` does not follow links, so something that is already a link
                    // does not count as a folder.
                    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder))) continue;
                    std::filesystem::rename(folder, "moved");
                    // The target is made absolute, because a relative one would be looked up from
                    // the folder that holds the link.
                    std::filesystem::create_directory_symlink(std::filesystem::absolute("outside"), folder);
                    return;
                }
            });
            test::RunResult r = run_savf(platform, arguments);
            // A swap after the last use of a folder goes unnoticed and the run ends with 0; one
            // that is noticed ends with 3. Neither a crash nor a complaint about the save file is
            // acceptable.
            EXPECT_TRUE(r.status == 0 || r.status == 3) << r.status << r.err;
            EXPECT_EQ(TempDir::names("outside"), std::vector<std::string>{});
            // `tree` does not enter the link, so a file is listed where it really lies: below
            // demo, or in the moved folder that the run still held open.
            for (const auto& [path, bytes] : tree())
                EXPECT_TRUE(path == "demo.savf" || path.starts_with("demo/") || path.starts_with("moved/")) << path;
            EXPECT_EQ(platform.open_files(), 0);
        }
    }
}

// A full disk part-way through a member: nothing stays under its name (nor any temporary
// file), the message says so, the other members are written, and a later run writes it where a
// half-written file would have been "already there".
TEST(SavfExtract, AFailedWriteLeavesNothingUnderTheMembersName) {
    TempDir dir;
    std::string lines;
    // 2000 lines of 60 letters and a line end make 122000 bytes, enough for more than one write,
    // which the failure of the second one needs.
    for (int i = 0; i < 2000; ++i) lines += "line \"" + std::string(60, 'A' + i % 26) + "\"\n";
    write_save("big.savf", "format realistic\nsave\nlibrary L\nobject QRPGLESRC type=*FILE attribute=PF source\n"
                           "member QRPGLESRC BIG srctype=RPGLE compress=lz\n" +
                               lines + "member QRPGLESRC AFTER srctype=RPGLE\nline \"after\"\n");
    for (Service failing : {Service::write_host_file, Service::commit_host_file}) {
        SCOPED_TRACE(service_name(failing));
        std::filesystem::remove_all("out");
        TestPlatform platform;
        // The second write fails when part of BIG is already on disk; the first commit fails when
        // all of it is. Both calls belong to BIG, which comes before AFTER, and the failure
        // happens once, so AFTER gets through.
        platform.fail_host(failing, failing == Service::write_host_file ? 2 : 1, HostError::no_space);
        test::RunResult r = run_savf(platform, {"extract", "big.savf", "-o", "out"});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "savf: " + test::shown_path(platform, "out/L/QRPGLESRC/BIG.rpgle") +
                             ": No space left on device; nothing is left under this name\n");
        EXPECT_EQ(r.out, test::shown_path(platform, "out/L/QRPGLESRC/AFTER.rpgle  1 record  CCSID 37\n") +
                         "1 member written to out (1 source, 0 data), 1 member not written\n");
        // Lists all names in the folder, so a leftover temporary file would fail this as much as a
        // partial BIG.rpgle.
        EXPECT_EQ(TempDir::names("out/L/QRPGLESRC"), std::vector<std::string>{"AFTER.rpgle"});
        EXPECT_EQ(platform.open_files(), 0);
    }
    TestPlatform platform;
    // Runs over what the last pass left, without `--force`. AFTER is refused because it is there,
    // which makes the status 3, while BIG finds its name free and is written whole.
    test::RunResult r = run_savf(platform, {"extract", "big.savf", "-o", "out"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "savf: " + test::shown_path(platform, "out/L/QRPGLESRC/AFTER.rpgle") + ": already there (--force replaces it)\n");
    const std::string big = slurp("out/L/QRPGLESRC/BIG.rpgle");
    EXPECT_EQ(std::count(big.begin(), big.end(), '\n'), 2000);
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
    // `nth` picks the call that belongs to the path in the message. The output folder is opened by
    // a call of its own and `make_host_folder` is used below it, so its second call is for
    // QRPGLESRC, after DEMOLIB.
    const Case cases[] = {
        {"the folder", Service::open_host_folder, 1, "savf: demo: "},
        {"a folder below it", Service::make_host_folder, 2, "savf: demo/DEMOLIB/QRPGLESRC: "},
        {"a file", Service::create_host_file, 1, "savf: demo/DEMOLIB/QRPGLESRC/HELLO.rpgle: "},
        {"a write", Service::write_host_file, 1, "savf: demo/DEMOLIB/QRPGLESRC/HELLO.rpgle: "},
        {"the rename into place", Service::commit_host_file, 1, "savf: demo/DEMOLIB/QRPGLESRC/HELLO.rpgle: "},
        {"setting its time", Service::set_host_file_time, 1,
         "savf: demo/DEMOLIB/QRPGLESRC/HELLO.rpgle: its time could not be set: No space left on device; nothing is "
         "left under this name\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the output folder, so the calls that make it come in the same
        // order and `nth` keeps its meaning.
        std::filesystem::remove_all("demo");
        TestPlatform platform;
        platform.fail_host(c.service, c.nth, HostError::no_space);
        test::RunResult r = run_savf(platform, {"extract", "demo.savf"});
        EXPECT_EQ(r.status, 3);
        // The table holds the start of the message, as long as it needs to be to name the path;
        // the rest is the host's reason.
        EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), test::shown_path(platform, c.err)) << r.err;
        // A failed write must not make the command open the save file again.
        EXPECT_EQ(platform.count(Service::open_host_file), 1);
    }
    TestPlatform platform;
    platform.fail_host(Service::write_host_stdout, 1, HostError::broken_pipe);
    // A folder of its own: demo still holds files from the last case, and their refusal would give
    // 3 as well and hide the cause.
    EXPECT_EQ(run_savf(platform, {"extract", "demo.savf", "-o", "piped"}).status, 3);
    // With -p the members are the output: its failure is said once, and nothing is made.
    platform.clear_log();
    platform.fail_host(Service::write_host_stdout, 1, HostError::broken_pipe);
    test::RunResult piped = run_savf(platform, {"extract", "demo.savf", "-p"});
    EXPECT_EQ(piped.status, 3);
    EXPECT_EQ(piped.err, "savf: standard output: Broken pipe\n");
    // The log was cleared after the run before, which did make files, so this and the next count
    // are about the `-p` run.
    EXPECT_EQ(platform.count(Service::create_host_file), 0);
    EXPECT_EQ(platform.count(Service::open_host_folder), 0);
    EXPECT_EQ(run_savf(platform, {"extract", "missing.savf"}).status, 2);
    // 1000 bytes are no whole number of 528-byte records. The file can be opened and read, so this
    // is damaged content with status 1, unlike the missing file above with 2.
    TempDir::write_file("short.savf", std::string(1000, 'x'));
    EXPECT_EQ(run_savf(platform, {"extract", "short.savf"}).status, 1);
}

// The round trip: lines written with --with-seq, turned back into records (digits F-zoned, text
// through the code page's table backwards, blank-padded), are the active records as the member decoder gives them.
struct Records final : savfile::MemberVisitor, savfile::RecordSink {
    // The key has the form in which the listing's paths end, so `round_trip` can find the member's
    // file by it.
    std::map<std::string, std::vector<std::string>> by_member;  // FILE/MEMBER -> records
    std::map<std::string, savfile::Ccsid> ccsid;
    // Set by `member` before it decodes, and read by `record`, which is called during that
    // decoding and is not told which member it belongs to.
    std::string current;
    void member(const savfile::MemberEntry& e, savfile::EntryBody& body) override {
        // Data members are passed over: their records carry no sequence number and date to
        // rebuild.
        if (!e.object || !e.object->file_kind || !e.object->file_kind->source) return;
        // Turns an EBCDIC name into ASCII: C1h to C9h are A to I, D1h to D9h J to R, E2h to E9h S
        // to Z and F0h to F9h the digits. The name ends at its first blank, 40h; other bytes
        // become a question mark.
        auto trim = [](const std::vector<std::uint8_t>& b) {
            std::string s;
            for (std::uint8_t c : b) s += c >= 0xC1 && c <= 0xC9 ? char('A' + c - 0xC1) : c >= 0xD1 && c <= 0xD9 ? char('J' + c - 0xD1)
                                         : c >= 0xE2 && c <= 0xE9 ? char('S' + c - 0xE2) : c >= 0xF0 && c <= 0xF9 ? char('0' + c - 0xF0)
                                         : c == 0x40 ? ' ' : '?';
            return s.substr(0, s.find(' '));
        };
        current = trim(e.file.bytes) + "/" + trim(e.member.bytes);
        ccsid[current] = savfile::source_text_ccsid(*e.object, {});
        // Creates the entry even if no record follows, so that an empty member is compared too.
        by_member[current];
        savfile::MemberDecoder d(*this);
        // Hands the active records to `record` one after another before it returns; a result that
        // tests as true is an error.
        EXPECT_FALSE(savfile::decode_member(e, body, d));
    }
    void record(std::uint64_t, std::span<const std::uint8_t> bytes) override {
        by_member[current].emplace_back(bytes.begin(), bytes.end());
    }
};

// Text back to the bytes of a single-byte CCSID, by its code page's table read backwards.
std::string to_ebcdic(const std::string& utf8, savfile::Ccsid ccsid) {
    const codepages::CodePage* page = codepages::find(ccsid);
    // A mixed page has characters of more than one byte, which a table of single bytes cannot turn
    // back.
    EXPECT_TRUE(page != nullptr && !page->mixed) << ccsid;
    if (page == nullptr) return {};
    std::map<std::string, char> byte_of;
    // Counts down so that the lowest byte is stored last and wins where two bytes decode to the
    // same character.
    for (int b = 255; b >= 0; --b)
        if (std::optional<std::string_view> c = page->single_byte[static_cast<std::uint8_t>(b)]; c && !c->empty())
            byte_of[std::string(*c)] = static_cast<char>(b);
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The first byte of a UTF-8 character tells its length: å is C3h A5h, and C3h is below
        // E0h, so two bytes are taken together.
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        auto it = byte_of.find(utf8.substr(i, n));
        // A character the page does not have is reported and left out; the loop still moves on, so
        // it comes to its end.
        EXPECT_NE(it, byte_of.end()) << utf8;
        if (it != byte_of.end()) out += it->second;
        i += n;
    }
    return out;
}

// Gets the same members by two ways, through the reader directly and through the command's text
// files, and compares the records. `members` is raised for each member compared, so the caller can
// tell if any were skipped.
void round_trip(const std::string& save_path, const std::string& out, std::size_t* members) {
    Records records;
    {
        std::ifstream in(save_path, std::ios::binary);
        // The bytes stay in scope for the whole read, because the source is built over them. The
        // extra parentheses keep the line from being taken for a function declaration.
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        savfile::MemorySource source(bytes);
        savfile::read_save_file(source, save_path, {savfile::Mode::list, 4, &records});
    }
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"extract", save_path, "-o", out, "--with-seq"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& [name, recs] : records.by_member) {
        SCOPED_TRACE(save_path + " " + name);
        // The first 12 bytes of a record are the sequence number and the date, six digits each.
        // They can be rebuilt from the text only if they are F0h to F9h.
        const bool f_zoned = std::all_of(recs.begin(), recs.end(), [](const std::string& rec) {
            return std::all_of(rec.begin(), rec.begin() + 12, [](char c) { return (static_cast<unsigned char>(c) & 0xF0) == 0xF0 && (c & 0x0F) <= 9; });
        });
        // A member with other bytes there cannot come back identical, so it is passed over and not
        // counted.
        if (!f_zoned) continue;
        // The member's file: the one line of the listing that names it.
        std::string path;
        std::istringstream listing(r.out);
        // The slash before the name and the dot after it keep a member from matching another whose
        // name merely starts or ends alike. The path ends at the first two blanks in a row.
        for (std::string line; std::getline(listing, line);)
            if (line.find(test::shown_path(platform, "/" + name + ".")) != std::string::npos) path = line.substr(0, line.find("  "));
        ASSERT_FALSE(path.empty()) << r.out;
        std::istringstream lines(slurp(path));
        std::vector<std::string> back;
        for (std::string line; std::getline(lines, line);) {
            std::string rec;
            // In "0001.00 240301 **free" these pieces skip the dot and the blanks and give
            // 000100240301, each digit then put into the low half of an Fxh byte.
            for (char c : line.substr(0, 4) + line.substr(5, 2) + line.substr(8, 6)) rec += static_cast<char>(0xF0 + (c - '0'));
            rec += to_ebcdic(line.substr(15), records.ccsid[name]);
            // The writer trimmed the trailing blanks, so the record is filled up with EBCDIC
            // blanks, 40h, to the length of the member's first record.
            rec.resize(recs.empty() ? rec.size() : recs[0].size(), '\x40');
            back.push_back(rec);
        }
        // Compares number, order and bytes of the records at once.
        EXPECT_EQ(back, recs);
        ++*members;
    }
}

// A library of a source file, a data file of each decoded type (and one not decoded) and a
// data file with a varying-length field.
const char* const kTables = R"desc(format realistic
save time=2024-05-01T10:20:30 target=V7R3M0
library DEMOLIB
object DEMOLIB type=*LIB
library DEMOLIB
object QCLSRC type=*FILE attribute=PF source
member QCLSRC HELLO srctype=CLLE
line "PGM"
object TYPES type=*FILE attribute=PF
field ID type=binary length=4 digits=9
field AMOUNT type=binary length=2 digits=4 decimals=2
field RATE type=float length=8
field QTY type=zoned length=5 digits=5 decimals=1
field PRICE type=packed length=4 digits=7 decimals=2
field NAME type=char length=12 ccsid=277
field WORDS type=graphic length=8 digits=4
field DAY type=date length=10
field HOUR type=time length=8
field STAMP type=timestamp length=26
field ODD type=0007 length=2
member TYPES TYPES
row 1 -3.25 0.1 -12.5 12345.67 "Blåbær, \"x\"" "日本" 2024-05-01 13.04.05 2024-05-01-13.04.05.123456 0A0B
row 2 0 1e300 0 0 "=SUM(A1)" "" 05/01/2024 23:59:59 2024-05-01-13.04.05.000000 0000 deleted
row 3 -1 -0.5 9999.9 -0.01 " lead" "\x00\x41" 31.12.1999 24.00.00 1999-12-31-23.59.59.999999 FFFF
row 4 0 0 0 0 "=1+1" "" 2024-01-01 00.00.00 2024-01-01-00.00.00.000000 0000
object NOTES type=*FILE attribute=PF
field ID type=binary length=4 digits=9
field TEXT type=varchar length=22
member NOTES NOTES
row 1 "hello"
)desc";

TEST(SavfExtract, DataMembersAsTables) {
    TempDir dir;
    write_save("demo.savf", kTables);
    // Row 2 is deleted and does not appear. Numbers carry the decimals of their field, so 0 in
    // AMOUNT is 0.00, and dates and times come out in one form whichever way they were stored:
    // 31.12.1999 becomes 1999-12-31. The quote before =1+1 keeps a spreadsheet from taking the
    // text for a formula.
    const char* const csv =
        "ID,AMOUNT,RATE,QTY,PRICE,NAME,WORDS,DAY,HOUR,STAMP,ODD\r\n"
        "1,-3.25,0.1,-12.5,12345.67,\"Blåbær, \"\"x\"\"\",日本,2024-05-01,13:04:05,2024-05-01T13:04:05.123456,0A0B\r\n"
        "3,-1.00,-0.5,9999.9,-0.01, lead,A,1999-12-31,24:00:00,1999-12-31T23:59:59.999999,FFFF\r\n"
        "4,0.00,0,0.0,0.00,'=1+1,,2024-01-01,00:00:00,2024-01-01T00:00:00.000000,0000\r\n";
    // The same rows as an array, one object to a line with LF endings. Numbers are not quoted and
    // keep their decimals, and =1+1 stands as it is, since the guard belongs to CSV.
    const char* const json =
        "[\n"
        "  {\"ID\": 1, \"AMOUNT\": -3.25, \"RATE\": 0.1, \"QTY\": -12.5, \"PRICE\": 12345.67, \"NAME\": \"Blåbær, \\\"x\\\"\", "
        "\"WORDS\": \"日本\", \"DAY\": \"2024-05-01\", \"HOUR\": \"13:04:05\", \"STAMP\": \"2024-05-01T13:04:05.123456\", "
        "\"ODD\": \"0A0B\"},\n"
        "  {\"ID\": 3, \"AMOUNT\": -1.00, \"RATE\": -0.5, \"QTY\": 9999.9, \"PRICE\": -0.01, \"NAME\": \" lead\", "
        "\"WORDS\": \"A\", \"DAY\": \"1999-12-31\", \"HOUR\": \"24:00:00\", \"STAMP\": \"1999-12-31T23:59:59.999999\", "
        "\"ODD\": \"FFFF\"},\n"
        "  {\"ID\": 4, \"AMOUNT\": 0.00, \"RATE\": 0, \"QTY\": 0.0, \"PRICE\": 0.00, \"NAME\": \"=1+1\", "
        "\"WORDS\": \"\", \"DAY\": \"2024-01-01\", \"HOUR\": \"00:00:00\", \"STAMP\": \"2024-01-01T00:00:00.000000\", "
        "\"ODD\": \"0000\"}\n"
        "]\n";
    // Each member's notes after it is written, each once.
    const std::string notes =
        "savf: demo.savf: member TYPES/TYPES: field ODD (type 0007h) is written as hex: the type is not decoded\n"
        "savf: demo.savf: member NOTES/NOTES: its records are not laid out as its field list says (its field TEXT "
        "(8004h) is of varying length, stored apart from the records): written as they are stored, ";
    // Kept apart from `notes` because these are paths and go through `shown_path`, while the slash
    // in TYPES/TYPES belongs to a member's name and has to stay.
    const std::string paths = "out/DEMOLIB/NOTES/NOTES.bin and out/DEMOLIB/NOTES/NOTES.fields.json\n";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* table;      // the file of TYPES
        const char* contents;
    };
    // `--data` alone already brings in the data members, and adding `--all` must change nothing
    // but what the other option asks for.
    const Case cases[] = {
        {"csv", {"--data", "csv"}, "TYPES.csv", csv},
        {"json, with --all", {"--data", "json", "--all"}, "TYPES.json", json},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("out");
        std::vector<std::string> arguments{"extract", "demo.savf", "-o", "out"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        TestPlatform platform;
        test::RunResult r = run_savf(platform, arguments);
        // Notes on standard error do not change the status: a member written in its stored form is
        // still written.
        EXPECT_EQ(r.status, 0);
        const std::string table = std::string("out/DEMOLIB/TYPES/") + c.table;
        EXPECT_EQ(r.out, test::shown_path(platform, "out/DEMOLIB/QCLSRC/HELLO.clle  1 record  CCSID 37\n" + table +
                                                        "  3 records  11 fields\n"
                                                        "out/DEMOLIB/NOTES/NOTES.bin  1 record  fields in "
                                                        "out/DEMOLIB/NOTES/NOTES.fields.json\n") +
                             "3 members written to out (1 source, 2 data)\n");
        // Exact text and order: the note on the type that is not decoded comes before the one on
        // the records that could not be made a table.
        EXPECT_EQ(r.err, notes + test::shown_path(platform, paths));
        EXPECT_EQ(slurp(table), c.contents);
        EXPECT_EQ(slurp("out/DEMOLIB/QCLSRC/HELLO.clle"), "PGM\n");
        // One record of 4 bytes for ID and 22 for TEXT, the 26 that the field description gives as
        // record length.
        EXPECT_EQ(slurp("out/DEMOLIB/NOTES/NOTES.bin").size(), 26u);
        EXPECT_EQ(nlohmann::json::parse(slurp("out/DEMOLIB/NOTES/NOTES.fields.json"))["record_length"], 26);
    }
    // The padding kept; in the JSON summary the table's path.
    std::filesystem::remove_all("out");
    TestPlatform platform;
    test::RunResult r = run_savf(platform, {"extract", "demo.savf", "-o", "out", "--data", "csv", "--keep-blanks",
                                            "--json", "TYPES/*"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string kept = slurp("out/DEMOLIB/TYPES/TYPES.csv");
    // NAME holds 11 characters in a field of 12, so one blank stays inside the quotes; WORDS holds
    // two of its four characters, so two blanks stay.
    EXPECT_NE(kept.find(",\"Blåbær, \"\"x\"\" \",日本  ,"), std::string::npos) << kept;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["members"][0]["path"], test::shown_path(platform, "out/DEMOLIB/TYPES/TYPES.csv"));
    EXPECT_EQ(doc["members"][0]["kind"], "data");
    // A table names its columns itself, so no separate field description is written for it.
    EXPECT_EQ(doc["members"][0]["fields"], nullptr);
    std::filesystem::remove_all("out");
    r = run_savf(platform, {"extract", "demo.savf", "-o", "out", "--data", "csv", "--no-formula-guard", "TYPES/*"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The same row as in `csv` above, without the quote. A line end is part of the search text, so
    // the match begins at the start of a row.
    EXPECT_NE(slurp("out/DEMOLIB/TYPES/TYPES.csv").find("\r\n4,0.00,0,0.0,0.00,=1+1,,"), std::string::npos);
    // An unknown form, a missing value, and the two options that shape a table given without
    // `--data`: each is a usage error.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"extract", "demo.savf", "--data", "xml"},
          {"extract", "demo.savf", "--data"},
          {"extract", "demo.savf", "--keep-blanks"},
          {"extract", "demo.savf", "--no-formula-guard"}}) {
        r = run_savf(platform, bad);
        EXPECT_EQ(r.status, 2) << bad.back();
    }
}

// A member's table, and the records and fields of a member whose records are not understood,
// are written as every file is: under a temporary name in the held folder, given their name
// only when whole, never over anything but a file, and the fields never without their records.
TEST(SavfExtract, TablesAreWrittenAsEveryFileIs) {
    const std::string types = "out/DEMOLIB/TYPES/TYPES.csv";
    const std::string bin = "out/DEMOLIB/NOTES/NOTES.bin", fields = "out/DEMOLIB/NOTES/NOTES.fields.json";
    // Each case either fails one call or puts something in the way. An `nth` of 0 means no call
    // fails, and then the service named is not used.
    struct Case {
        const char* name;
        Service service;  // failed once at its `nth` call
        int nth;
        std::function<bool()> put;  // what stands in the way; false: the host cannot make it
        bool force;
        std::string err;
        std::vector<std::string> types, notes;  // what the two folders hold after the run
    };
    // The three states a folder can be in after a run. There is none with just one of the two
    // NOTES files, since a field description without its records would describe nothing, and
    // records without it could not be read.
    const std::vector<std::string> none, table{"TYPES.csv"}, both{"NOTES.bin", "NOTES.fields.json"};
    const std::string left = ": No space left on device; nothing is left under this name\n";
    // create_host_file and commit_host_file are called for HELLO.clle, TYPES.csv, NOTES.bin and
    // NOTES.fields.json in that order.
    const Case cases[] = {
        {"the table's write", Service::write_host_file, 2, nullptr, false, "savf: " + types + left, none, both},
        {"the table's rename into place", Service::commit_host_file, 2, nullptr, false, "savf: " + types + left, none, both},
        {"the records' rename into place", Service::commit_host_file, 3, nullptr, false, "savf: " + bin + left, table, none},
        {"the fields' file", Service::create_host_file, 4, nullptr, false, "savf: " + fields + ": No space left on device\n",
         table, none},
        {"a file of the user's as the table", Service::commit_host_file, 0,
         [&] { return TempDir::write_file(types, "mine"), true; }, false,
         "savf: " + types + ": already there (--force replaces it)\n", table, both},
        {"a symbolic link as the table, forced", Service::commit_host_file, 0,
         [&] {
             return veld::test::symbolic_links_work() && (std::filesystem::create_symlink("../../../victim.txt", types), true);
         },
         true, "savf: " + types + ": a symbolic link stands there (--force replaces only files)\n", table, both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_save("demo.savf", kTables);
        TempDir::write_file("victim.txt", "keep");
        // Made beforehand so that an obstacle can be placed in it; the run has to accept a folder
        // that exists.
        std::filesystem::create_directories("out/DEMOLIB/TYPES");
        // An empty function means there is nothing to place; false means this host cannot make the
        // obstacle, and the case is skipped.
        if (c.put && !c.put()) continue;
        TestPlatform platform;
        if (c.nth > 0) platform.fail_host(c.service, c.nth, HostError::no_space);
        std::vector<std::string> arguments{"extract", "demo.savf", "-o", "out", "--data", "csv"};
        if (c.force) arguments.push_back("--force");
        test::RunResult r = run_savf(platform, arguments);
        EXPECT_EQ(r.status, 3);
        // The notes on the members that were written come before the failure or after it.
        EXPECT_NE(r.err.find(test::shown_path(platform, c.err)), std::string::npos) << r.err;
        // NOTES.bin and its field description count as one member, so whichever of the three
        // members fails, two remain.
        EXPECT_NE(r.out.find("2 members written to out (1 source, 1 data), 1 member not written\n"), std::string::npos)
            << r.out;
        // The obstacle cases list TYPES.csv too: there it is the user's own file or link, still in
        // its place.
        EXPECT_EQ(TempDir::names("out/DEMOLIB/TYPES"), c.types);
        EXPECT_EQ(TempDir::names("out/DEMOLIB/NOTES"), c.notes);
        EXPECT_EQ(slurp("victim.txt"), "keep");
        // The run without `--force` must leave the user's bytes as they were, not just the name.
        if (c.put && !c.force) { EXPECT_EQ(slurp(types), "mine"); }
        EXPECT_EQ(hidden_files(), std::vector<std::string>{});
        EXPECT_EQ(platform.open_files(), 0);
    }
}

TEST(SavfExtract, EveryRealDataMemberBecomesATableOrItsRecords) {
    // The path starts from a macro set at build time, because the current folder is the temporary
    // one. These save files may be absent, and then the test is skipped rather than failed.
    const std::filesystem::path real = std::filesystem::path(VELD_SOURCE_DIR) / ".." / "shared" / "real-savf";
    if (!std::filesystem::is_directory(real)) GTEST_SKIP() << "no " << real;
    TempDir dir;
    TestPlatform platform;
    struct Case {
        const char* save;
        const char* file;      // under the output folder
        std::size_t lines;     // of a CSV, header included; of a .bin, its bytes
        const char* row;       // a row it holds
    };
    // ITEMS.csv has one line, so a member without active records still gives a table with its
    // header. PRODUCTS is expected as stored records, 527 bytes, although a table was asked for.
    const Case cases[] = {
        {"IBMISAVF.SAV", "SAVRST/PF1/LICKEYFILE.csv", 62,
         "1,191023,033752,RCHASC01,5700NT1,V7,5050, 1055114,999,    -1,1201022,,CC396B8229891F5801,1191023,033752"},
        {"SAVRST74.SAV", "SAVRST/PF2/QSI69340.csv", 82, "PTF/FIX #: SI69340 - IBM i"},
        {"new/HATS.SAV", "HATS/PRODUCTS/PRODUCTS.bin", 17 * 31, ""},
        {"new/HATS.SAV", "HATS/ITEMS/ITEMS.csv", 1, "INVOICE,PROD,MANY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.save) + " " + c.file);
        std::filesystem::remove_all("out");
        test::RunResult r = run_savf(platform, {"extract", (real / c.save).string(), "-o", "out", "--data", "csv"});
        // Other members of the same save file may bring their own outcome; what matters here is
        // that the file could be read and the arguments were accepted.
        EXPECT_NE(r.status, 2) << r.err;
        const std::string bytes = slurp(std::filesystem::path("out") / c.file);
        // Stored records have no lines, so for them `lines` is the size in bytes and no row is
        // looked for.
        if (std::string_view(c.file).ends_with(".bin")) {
            EXPECT_EQ(bytes.size(), c.lines);
            continue;
        }
        EXPECT_EQ(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')), c.lines);
        // A row of its own: at the start or after a line end, and ending one.
        const std::string row = std::string(c.row) + "\r\n";
        const std::size_t at = bytes.find(row);
        // Checks that the match starts a line, so a row that is merely the tail of a longer one
        // does not count.
        EXPECT_TRUE(at != std::string::npos && (at == 0 || bytes[at - 1] == '\n')) << bytes.substr(0, 400);
    }
}

TEST(SavfExtract, WithSeqRoundTripsToTheActiveRecords) {
    TempDir dir;
    std::size_t members = 0;
    write_save("demo.savf", *savgen::preset_description("library-lz"));
    round_trip("demo.savf", "demo", &members);
    // The preset has two source members, HELLO and GREET; its data member has no round trip. The
    // count guards against members passed over in silence.
    EXPECT_EQ(members, 2u);
    const std::filesystem::path real = std::filesystem::path(VELD_SOURCE_DIR) / ".." / "shared" / "real-savf";
    if (!std::filesystem::is_directory(real)) GTEST_SKIP() << "no " << real;
    for (const char* name : {"NOXDB.SAV", "ILECURL.SAV"}) round_trip((real / name).string(), name, &members);
    // Six members from the first save file and one from the second, on top of the two generated
    // ones.
    EXPECT_EQ(members, 2u + 6 + 1);
}

TEST(SavfExtract, EveryRealFileWritesEverySourceMember) {
    const std::filesystem::path real = std::filesystem::path(VELD_SOURCE_DIR) / ".." / "shared" / "real-savf";
    if (!std::filesystem::is_directory(real)) GTEST_SKIP() << "no " << real;
    TempDir dir;
    TestPlatform platform;
    std::map<std::string, std::string> summaries;
    // The second folder may be missing even where the first exists, so it is looked for
    // separately.
    for (const auto& folder : {real, real / "new"}) {
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            if (e.path().extension() != ".SAV") continue;
            // No `-o`, so each save file goes into a folder of the test's directory named after
            // it, which the summaries and the paths below rely on.
            test::RunResult r = run_savf(platform, {"extract", e.path().string(), "--all"});
            EXPECT_EQ(r.status, 0) << e.path() << r.err;
            EXPECT_EQ(r.err, "") << e.path();
            // The search starts before the final line end and finds the one ahead of the last
            // line. Where there is none, the output is a single line and is taken whole.
            const std::size_t last = r.out.rfind('\n', r.out.size() - 2);
            summaries[e.path().filename().string()] = r.out.substr(last == std::string::npos ? 0 : last + 1);
        }
    }
    // Indexing a name that was not processed gives an empty string, so a missing save file fails
    // here as a plain mismatch.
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
        // Has to stop the test on a wrong count, because the lines are indexed next.
        ASSERT_EQ(lines.size(), 246u);
        // The text is given as UTF-8 bytes, so the expectation does not depend on the encoding the
        // compiler assumes. The blanks before the closing comment mark are inside the line and
        // must be kept, unlike trailing ones.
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
