// savf find: what each condition selects, source lines with their line numbers, the three
// output forms, and the exit statuses.
#include <nlohmann/json.hpp>

#include <set>

#include "tests/catalogue/catalogue_test.h"
#include "view/view.h"

namespace veld::catalogue::test {
namespace {

using veld::test::TempDir;
using veld::test::TestPlatform;
using json = nlohmann::json;

// Three saves for three releases, a saved save file inside the first.
class CatalogueFind : public ::testing::Test {
protected:
    // Runs before each test and builds the catalogue afresh. The save names, releases and source
    // lines are the expected values of the tests below, so a new object or line here can add hits
    // to several of them.
    void SetUp() override {
        // The nested stream is named by save file and library, each padded to ten characters, then
        // 01, which matches object ARCHIVE in LIBA. Its save has an older release than the outer
        // one, V7R2M0 against V7R3M0, so a hit shows which of the two it reports. INVOICE holds
        // invmast, which a search for mast matches and one for custmast does not.
        TempDir::write_file("a.savf", build(R"D(format realistic
save target=V7R3M0
library LIBA
object ORDER1 type=*PGM attribute=RPGLE text="Order entry"
object ORDSRV type=*SRVPGM attribute=RPGLE text="Order service"
object ARCHIVE type=*FILE attribute=SAVF text="Saved objects"
nested "ARCHIVE   LIBA      01" stream
  save target=V7R2M0
  library OLDLIB command=SAVOBJ
  object ORDOLD type=*PGM attribute=CLLE text="Old order program"
end
object QRPGLESRC type=*FILE attribute=PF source
member QRPGLESRC ORDER1 srctype=RPGLE text="Order entry"
line "**free"
line "dcl-f custmast keyed;"
line "chain custno CUSTMAST;"
member QRPGLESRC INVOICE srctype=RPGLE text="Invoices"
line "dcl-f invmast;"
)D"));
        TempDir::write_file("b.savf", build(R"D(format realistic
save target=V7R4M0
library LIBB
object ORDER2 type=*PGM attribute=CLLE text="Order batch"
object CUSTOMER type=*FILE attribute=PF text="Customer master"
object QCLLESRC type=*FILE attribute=PF source
member QCLLESRC ORDER2 srctype=CLLE text="Order batch"
line "pgm"
line "call custmast2"
line "endpgm"
)D"));
        // The latest release of the three and no source member, so a release condition can single
        // this save out and a search of source lines has nothing to find in it.
        TempDir::write_file("c.savf", build(R"D(format realistic
save target=V7R5M0
library LIBC
object PAYROLL type=*PGM attribute=RPGLE text="Payroll"
)D"));
        // Without --sources the catalogue would hold no source lines and the --grep cases would
        // find nothing.
        RunResult r = savf(platform, {"index", "cat.db", "--sources", "a.savf", "b.savf", "c.savf"});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // half-built catalogue.
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // The Name column of the CSV rows (library/object or library/file(member)) of a find.
    std::vector<std::string> names(std::vector<std::string> query) {
        std::vector<std::string> args{"find", "cat.db", "--json"};
        args.insert(args.end(), query.begin(), query.end());
        RunResult r = savf(platform, args);
        // Status 1 is a find without hits, which is a valid answer here; 2 would be an error.
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
        std::vector<std::string> out;
        // Parsing throws on empty output, so a find without hits must still print JSON.
        for (const json& h : json::parse(r.out)) {
            std::string name = h["library"].get<std::string>() + "/" + h["object"].get<std::string>();
            // The right-hand += runs first and closes the bracket on the temporary member name,
            // then name takes the opening bracket and that result: LIBA/QRPGLESRC becomes
            // LIBA/QRPGLESRC(ORDER1). An object hit has a null member and keeps the plain form.
            if (!h["member"].is_null()) (name += '(') += h["member"].get<std::string>() += ')';
            if (h["kind"] == "line") (name += ':') += std::to_string(h["line"].get<int>());
            out.push_back(name);
        }
        return out;
    }

    // Declared before platform, so it is made first and destroyed last.
    TempDir dir;
    TestPlatform platform;
};

TEST_F(CatalogueFind, EachConditionSelectsWhatItNames) {
    using V = std::vector<std::string>;
    // Each row is the arguments after --json and the names expected in any order. A bare pattern
    // selects objects: ORDER1 gives the program and not the member of that name, which needs the
    // form with brackets. Conditions combine, so mast with --target-after V7R3M0 drops the LIBA
    // lines, whose own release is V7R3M0 and not later.
    struct Case {
        V query;
        V found;
    } cases[] = {
        {{"ORDER1"}, {"LIBA/ORDER1"}},
        {{"order*"}, {"LIBA/ORDER1", "LIBB/ORDER2"}},
        {{"ORD*"}, {"LIBA/ORDER1", "LIBA/ORDSRV", "OLDLIB/ORDOLD", "LIBB/ORDER2"}},
        {{"liba/ord*"}, {"LIBA/ORDER1", "LIBA/ORDSRV"}},
        {{"*DER?"}, {"LIBA/ORDER1", "LIBB/ORDER2"}},
        {{"QRPGLESRC(*)"}, {"LIBA/QRPGLESRC(ORDER1)", "LIBA/QRPGLESRC(INVOICE)"}},
        {{"*(ORDER*)"}, {"LIBA/QRPGLESRC(ORDER1)", "LIBB/QCLLESRC(ORDER2)"}},
        {{"LIBB/*(*)"}, {"LIBB/QCLLESRC(ORDER2)"}},
        {{"--type", "*SRVPGM"}, {"LIBA/ORDSRV"}},
        {{"--type", "pgm,srvpgm", "ORD*"}, {"LIBA/ORDER1", "LIBA/ORDSRV", "OLDLIB/ORDOLD", "LIBB/ORDER2"}},
        {{"--library", "OLD*"}, {"OLDLIB/ORDOLD"}},
        {{"--text", "order ENTRY"}, {"LIBA/ORDER1", "LIBA/QRPGLESRC(ORDER1)"}},
        {{"--text", "batch", "*(*)"}, {"LIBB/QCLLESRC(ORDER2)"}},
        // Saves that will not restore on V7R3M0: the V7R4M0 and V7R5M0 ones.
        {{"--target-after", "V7R3M0", "--type", "*PGM"}, {"LIBB/ORDER2", "LIBC/PAYROLL"}},
        {{"--target-after", "v7r4m0"}, {"LIBC/PAYROLL"}},
        {{"--target-after", "V7R5M0"}, {}},
        {{"NOTHING*"}, {}},
        // Source lines: every word, any case, part of an identifier; with their line numbers.
        {{"--grep", "custmast"}, {"LIBA/QRPGLESRC(ORDER1):2", "LIBA/QRPGLESRC(ORDER1):3", "LIBB/QCLLESRC(ORDER2):2"}},
        {{"--grep", "CUSTMAST chain"}, {"LIBA/QRPGLESRC(ORDER1):3"}},
        {{"--grep", "custmast", "LIBB/*"}, {"LIBB/QCLLESRC(ORDER2):2"}},
        {{"--grep", "custmast", "*(ORDER1)"}, {"LIBA/QRPGLESRC(ORDER1):2", "LIBA/QRPGLESRC(ORDER1):3"}},
        {{"--grep", "mast", "--target-after", "V7R3M0"}, {"LIBB/QCLLESRC(ORDER2):2"}},
        {{"--grep", "pg"}, {"LIBB/QCLLESRC(ORDER2):1", "LIBB/QCLLESRC(ORDER2):3"}},
    };
    for (const Case& c : cases) {
        std::string query;
        for (const std::string& q : c.query) query += q + " ";
        std::vector<std::string> found = names(c.query);
        // Compared as sets because the order of hits is not part of what is tested.
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), std::set<std::string>(c.found.begin(), c.found.end()))
            << query;
        // A set hides repeats, so the count catches a hit that is reported twice.
        EXPECT_EQ(found.size(), c.found.size()) << query;
    }
}

TEST_F(CatalogueFind, WhatIsFoundTellsItsSaveFile) {
    RunResult r = savf(platform, {"find", "cat.db", "--json", "ORDOLD"});
    ASSERT_EQ(r.status, 0) << r.err;
    json hits = json::parse(r.out);
    ASSERT_EQ(hits.size(), 1u);
    const json& h = hits[0];
    EXPECT_EQ(h["kind"], "object");
    // The path is absolute although the file was indexed by a relative name, and it is an array
    // because one content can be known under several paths.
    EXPECT_EQ(h["paths"], json::array({(std::filesystem::current_path() / "a.savf").string()}));
    // A SHA-256 is 32 bytes, hence 64 hex digits.
    EXPECT_EQ(h["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(h["save"], "LIBA/ARCHIVE");  // inside the saved save file
    // The release of the inner save, not the V7R3M0 of the save around it.
    EXPECT_EQ(h["target_release"], "V7R2M0");
    EXPECT_EQ(h["type"], "*PGM");
    EXPECT_EQ(h["type_code"], "0201");
    EXPECT_EQ(h["attribute"], "CLLE");
    EXPECT_EQ(h["text"], "Old order program");
    EXPECT_EQ(h["member"], nullptr);

    r = savf(platform, {"find", "cat.db", "--json", "--grep", "chain"});
    hits = json::parse(r.out);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["kind"], "line");
    EXPECT_EQ(hits[0]["line"], 3);
    EXPECT_EQ(hits[0]["sequence"], 3.0);
    EXPECT_EQ(hits[0]["text"], "chain custno CUSTMAST;");
    EXPECT_EQ(hits[0]["source_type"], "RPGLE");

    // CSV: a header, then a row each.
    r = savf(platform, {"find", "cat.db", "--csv", "--grep", "custmast"});
    EXPECT_EQ(r.out.substr(0, r.out.find("\r\n")), "path,save,library,object,member,line,sequence,text");
    // The text starts at the comma after the path, which keeps the temporary folder out of the
    // comparison. The empty second column is the save, as this member is not inside a saved save
    // file. The sequence that JSON gives as the number 3.0 is written 3.00 here.
    EXPECT_NE(r.out.find(",,LIBA,QRPGLESRC,ORDER1,3,3.00,chain custno CUSTMAST;\r\n"), std::string::npos) << r.out;
    r = savf(platform, {"find", "cat.db", "--csv", "PAYROLL"});
    EXPECT_NE(r.out.find(",,object,LIBC,PAYROLL,,*PGM,0201,RPGLE,,V7R5M0,"), std::string::npos) << r.out;
}

TEST_F(CatalogueFind, TheTableFitsTheTerminal) {
    platform.set_terminal(true, 60);
    RunResult r = savf(platform, {"find", "cat.db", "ORD*"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t lines = 0;
    // Walks the output line by line, measuring each in display columns rather than bytes; a last
    // line without a newline would be neither measured nor counted.
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1, ++lines)
        EXPECT_LE(view::display_width(r.out.substr(at, end - at)), 60u) << r.out;
    EXPECT_EQ(lines, 5u);  // the titles and four objects
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // output begins with the Name title.
    EXPECT_EQ(r.out.rfind("Name ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("LIBA/ORDER1"), std::string::npos);
    // Not a terminal: nothing is cut.
    platform.set_terminal(false);
    r = savf(platform, {"find", "cat.db", "ORDOLD"});
    // An object inside a saved save file shows the path of the outer file, then the save file that
    // holds it.
    EXPECT_NE(r.out.find("Old order program  " + (std::filesystem::current_path() / "a.savf").string() +
                         " > LIBA/ARCHIVE\n"),
              std::string::npos)
        << r.out;
}

TEST_F(CatalogueFind, StatusesAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;  // a part of what standard error says
    } cases[] = {
        {{"find", "cat.db", "PAYROLL"}, 0, ""},
        {{"find", "cat.db", "NOSUCH"}, 1, ""},
        {{"find", "cat.db", "--grep", "nosuchword"}, 1, ""},
        {{"find", "missing.db", "PAYROLL"}, 2, "missing.db: no catalogue there"},
        {{"find", "cat.db", "A/B/C"}, 2, "'A/B/C' has more than one slash"},
        {{"find", "cat.db", "--target-after", "V7"}, 2, "'V7' is not a release"},
        {{"find", "cat.db", "--json", "--csv"}, 2, "excludes"},
        {{"index", "cat.db"}, 2, "give save files, or --prune"},
        {{"index", "cat.db", "--remove"}, 2, "--remove takes out the save files given"},
    };
    for (const Case& c : cases) {
        RunResult r = savf(platform, c.args);
        // The last argument is what tells the rows apart in a failure message.
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args.back() << "\n" << r.err;
    }
    // --grep in a catalogue indexed without the lines says why it finds nothing.
    ASSERT_EQ(savf(platform, {"index", "plain.db", "c.savf"}).status, 0);
    // The word is the name of an object in c.savf, yet --grep looks at source lines and so finds
    // nothing.
    RunResult r = savf(platform, {"find", "plain.db", "--grep", "payroll"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "savf: plain.db: holds no source lines (savf index --sources stores them)\n");
}

}  // namespace
}  // namespace veld::catalogue::test
