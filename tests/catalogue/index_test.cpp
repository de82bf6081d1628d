// savf index: every listed object and member found again, content identity (re-index, a second
// path, a changed file, remove, prune), files that cannot be read, catalogues that must not be
// written, and hostile names stored as they are.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/catalogue/catalogue_test.h"

namespace veld::catalogue::test {
namespace {

using veld::test::TempDir;
using veld::test::TestPlatform;
using json = nlohmann::json;

std::string real_dir() { return std::string(VELD_SOURCE_DIR) + "/../shared/real-savf"; }

// A path as the catalogue stores it: absolute, without "." and "..", links resolved.
std::string full(const std::string& name) {
    return std::filesystem::weakly_canonical(std::filesystem::absolute(name)).string();
}

std::string count(const std::string& query) { return rows("cat.db", query); }

// Every object and member savf list --json gives for the file is found by an exact pattern,
// with its type, in this file.
void expect_listing_found(TestPlatform& platform, const std::string& file) {
    RunResult listing = savf(platform, {"list", "--json", file});
    json saves = json::parse(listing.out);
    ASSERT_EQ(saves.size(), 1u);
    std::vector<json> pending{saves[0]};
    std::size_t checked = 0;
    while (!pending.empty()) {
        json save = pending.back();
        pending.pop_back();
        for (const json& n : save["nested"]) pending.push_back(n["save"]);
        for (const json& o : save["objects"]) {
            const std::string library = o["library"], name = o["name"];
            if ((library + name).find_first_of("*?/()") != std::string::npos) continue;  // not writable as a pattern
            // A stream file has no library: its name alone finds it.
            const std::string pattern = library.empty() ? name : library + "/" + name;
            RunResult found = savf(platform, {"find", "cat.db", "--json", pattern});
            ASSERT_EQ(found.status, 0) << file << " " << library << "/" << name << found.err;
            bool seen = false;
            for (const json& h : json::parse(found.out))
                seen = seen || (h["kind"] == "object" && h["library"] == library && h["object"] == name &&
                                h["type_code"] == o["type_code"] && h["paths"][0] == full(file));
            EXPECT_TRUE(seen) << file << ": " << library << "/" << name << "\n" << found.out;
            if (!o["path"].is_null()) {  // a stream file: its path stored beside it
                std::string quoted;
                for (char ch : o["path"].get<std::string>()) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
                EXPECT_EQ(count("SELECT count(*) FROM objects WHERE path = '" + quoted + "' AND name = '" + name + "'"),
                          "1\n")
                    << file << ": " << o["path"];
            }
            ++checked;
            for (const json& m : o["members"]) {
                const std::string member = m["name"];
                RunResult f = savf(platform, {"find", "cat.db", "--json", library + "/" + name + "(" + member + ")"});
                ASSERT_EQ(f.status, 0) << file << " " << member << f.err;
                bool hit = false;
                for (const json& h : json::parse(f.out))
                    hit = hit || (h["kind"] == "member" && h["member"] == member && h["object"] == name);
                EXPECT_TRUE(hit) << file << ": " << library << "/" << name << "(" << member << ")";
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 0u) << file;
}

TEST(CatalogueIndex, EveryObjectAndMemberOfTheListingIsFound) {
    TempDir dir;
    TestPlatform platform;
    std::vector<std::string> files;
    for (const char* p : {"library", "library-runs", "library-lz"}) {
        TempDir::write_file(std::string(p) + ".savf", preset(p));
        files.push_back(std::string(p) + ".savf");
    }
    if (std::filesystem::is_directory(real_dir()))
        for (const auto& e : std::filesystem::recursive_directory_iterator(real_dir()))
            if (e.path().extension() == ".SAV") files.push_back(e.path().string());
    for (const std::string& f : files) {
        RunResult r = savf(platform, {"index", "cat.db", "--sources", f});
        ASSERT_EQ(r.status, 0) << f << "\n" << r.err;
        EXPECT_EQ(r.out.rfind(f + ": added (", 0), 0u) << r.out;
    }
    for (const std::string& f : files) expect_listing_found(platform, f);
    EXPECT_EQ(count("PRAGMA integrity_check"), "ok\n");
}

TEST(CatalogueIndex, IndexingAgainChangesNothing) {
    TempDir dir;
    TestPlatform platform;
    TempDir::write_file("a.savf", preset("library"));
    TempDir::write_file("b.savf", preset("library-lz"));
    ASSERT_EQ(savf(platform, {"index", "cat.db", "--sources", "a.savf", "b.savf"}).status, 0);
    const std::string before = dump("cat.db");
    ASSERT_NE(count("SELECT count(*) FROM source_lines"), "0\n");
    for (const std::vector<std::string>& again : {std::vector<std::string>{"index", "cat.db", "--sources", "a.savf", "b.savf"},
                                                   std::vector<std::string>{"index", "cat.db", "b.savf", "a.savf"}}) {
        RunResult r = savf(platform, again);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("a.savf: unchanged\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("b.savf: unchanged\n"), std::string::npos) << r.out;
        EXPECT_EQ(dump("cat.db"), before);  // not even a time of indexing moves
    }
}

TEST(CatalogueIndex, ASaveIsKnownByItsContent) {
    TempDir dir;
    TestPlatform platform;
    const std::string x = library_save("XLIB", {"XPGM"}, {"dcl-s custmast char(10);"});
    const std::string y = library_save("YLIB", {"YPGM1", "YPGM2"}, {"dcl-s other char(10);"});
    TempDir::write_file("a.savf", x);
    TempDir::write_file("b.savf", x);
    ASSERT_EQ(savf(platform, {"index", "cat.db", "--sources", "a.savf"}).status, 0);
    RunResult r = savf(platform, {"index", "cat.db", "--sources", "b.savf"});
    EXPECT_EQ(r.out, "b.savf: already in the catalogue under another path, now under this one too\n");
    EXPECT_EQ(count("SELECT count(*) FROM saves"), "1\n");
    EXPECT_EQ(count("SELECT count(*) FROM paths WHERE save_id IS NOT NULL"), "2\n");

    // A changed file at a path: the path names the new content; the old content stays while
    // another path names it.
    TempDir::write_file("a.savf", y);
    r = savf(platform, {"index", "cat.db", "--sources", "a.savf"});
    EXPECT_EQ(r.out.rfind("a.savf: changed, added (", 0), 0u) << r.out;
    EXPECT_EQ(count("SELECT library FROM saves ORDER BY library"), "XLIB\nYLIB\n");
    TempDir::write_file("b.savf", y);
    r = savf(platform, {"index", "cat.db", "--sources", "b.savf"});
    EXPECT_EQ(r.out, "b.savf: changed, already in the catalogue under another path, now under this one too\n");
    EXPECT_EQ(count("SELECT library FROM saves"), "YLIB\n");
    EXPECT_EQ(count("SELECT count(*) FROM objects WHERE name = 'XPGM'"), "0\n");
    EXPECT_EQ(count("SELECT count(*) FROM source_text WHERE source_text MATCH 'custmast'"), "0\n");
    EXPECT_EQ(count("SELECT count(*) FROM source_text WHERE source_text MATCH 'other'"), "1\n");

    // Taken out path by path; the content goes with its last path.
    r = savf(platform, {"index", "cat.db", "--remove", "a.savf"});
    EXPECT_EQ(r.out, "a.savf: removed\n");
    EXPECT_EQ(count("SELECT count(*) FROM saves"), "1\n");
    r = savf(platform, {"index", "cat.db", "--remove", "b.savf", "c.savf"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "b.savf: removed\n");
    EXPECT_EQ(r.err, "savf: c.savf: not in the catalogue\n");
    for (const char* table : {"saves", "paths", "objects", "members", "problems", "source_lines"})
        EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), "0\n") << table;
    EXPECT_EQ(count("SELECT count(*) FROM source_text WHERE source_text MATCH 'other'"), "0\n");

    // Content first indexed without its lines gets them when --sources asks; then unchanged.
    ASSERT_EQ(savf(platform, {"index", "cat.db", "a.savf"}).status, 0);
    EXPECT_EQ(count("SELECT count(*) FROM source_lines"), "0\n");
    r = savf(platform, {"index", "cat.db", "--sources", "a.savf"});
    EXPECT_EQ(r.out.rfind("a.savf: added (", 0), 0u) << r.out;
    EXPECT_EQ(count("SELECT count(*), sum(sources) FROM saves"), "1|1\n");
    EXPECT_EQ(count("SELECT text FROM source_lines"), "dcl-s other char(10);\n");
    EXPECT_EQ(savf(platform, {"index", "cat.db", "--sources", "a.savf"}).out, "a.savf: unchanged\n");
    EXPECT_EQ(savf(platform, {"index", "cat.db", "a.savf"}).out, "a.savf: unchanged\n");

    // Prune: the paths whose files are gone, and the saves no path names any more.
    TempDir::write_file("c.savf", x);
    ASSERT_EQ(savf(platform, {"index", "cat.db", "--sources", "c.savf"}).status, 0);
    std::filesystem::remove("c.savf");
    r = savf(platform, {"index", "cat.db", "--prune"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, full("c.savf") + ": removed, the file is gone\n");
    EXPECT_EQ(count("SELECT library FROM saves"), "YLIB\n");
    EXPECT_EQ(count("SELECT path FROM paths"), full("a.savf") + "\n");
    EXPECT_EQ(count("PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(count("SELECT count(*) FROM source_text WHERE source_text MATCH 'custmast'"), "0\n");
}

TEST(CatalogueIndex, AFileThatCannotBeReadIsRecordedAndTheRunGoesOn) {
    TempDir dir;
    TestPlatform platform;
    TempDir::write_file("good1.savf", library_save("ONE", {"P1"}));
    TempDir::write_file("good2.savf", library_save("TWO", {"P2"}));
    TempDir::write_file("notes.txt", "not a save file at all\n");
    std::filesystem::create_directory("folder.savf");
    RunResult r = savf(platform, {"index", "cat.db", "good1.savf", "missing.savf", "notes.txt", "folder.savf", "good2.savf"});
    EXPECT_EQ(r.status, 2) << r.err;  // the highest: a file that cannot be read
    EXPECT_NE(r.err.find("savf: missing.savf: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(recorded as unreadable)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("savf: notes.txt: not a save file: "), std::string::npos) << r.err;
    EXPECT_EQ(count("SELECT library FROM saves WHERE library IS NOT NULL ORDER BY library"), "ONE\nTWO\n");
    EXPECT_EQ(count("SELECT count(*) FROM paths WHERE save_id IS NULL AND read_error IS NOT NULL"), "2\n");
    EXPECT_EQ(count("SELECT count(*) FROM saves WHERE not_a_save_file IS NOT NULL"), "1\n");

    // A read that fails part of the way: no rows of that file, the path recorded.
    platform.fail_host(veld::test::Service::read_host_file, 1, HostError::io_error, "Input/output error");
    TempDir::write_file("three.savf", library_save("THREE", {"P3"}));
    r = savf(platform, {"index", "cat.db", "three.savf"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "savf: three.savf: Input/output error (recorded as unreadable)\n");
    EXPECT_EQ(count("SELECT read_error FROM paths WHERE path LIKE '%three.savf'"), "Input/output error\n");
    EXPECT_EQ(count("SELECT count(*) FROM saves WHERE library = 'THREE'"), "0\n");
    // Read again once it can be: the record of the failure gives way to the content.
    r = savf(platform, {"index", "cat.db", "three.savf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count("SELECT count(*) FROM paths p JOIN saves s USING (save_id) WHERE s.library = 'THREE' AND "
                    "p.read_error IS NULL"),
              "1\n");
    // Only a not-a-save-file: status 1.
    EXPECT_EQ(savf(platform, {"index", "cat.db", "notes.txt"}).status, 1);
}

TEST(CatalogueIndex, ACatalogueThatIsNotOneIsReportedAndNeverWritten) {
    TempDir dir;
    TestPlatform platform;
    TempDir::write_file("a.savf", library_save("ALIB", {"APGM"}));
    auto sqlite = [](const std::string& name, const char* sql) {
        sqlite3* db = nullptr;
        sqlite3_open(name.c_str(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    // A real catalogue, then damaged: every page after the first made garbage.
    ASSERT_EQ(savf(platform, {"index", "damaged.db", "a.savf"}).status, 0);
    std::string damaged = TempDir::read_file("damaged.db");
    for (std::size_t i = 4096; i < damaged.size(); ++i) damaged[i] = static_cast<char>(0xA5 ^ (i & 0xFF));
    TempDir::write_file("damaged.db", damaged);
    // A catalogue of a later version.
    ASSERT_EQ(savf(platform, {"index", "newer.db", "a.savf"}).status, 0);
    sqlite("newer.db", "PRAGMA journal_mode = DELETE; PRAGMA user_version = 2");
    sqlite("other.db", "CREATE TABLE t (x); INSERT INTO t VALUES (1)");
    TempDir::write_file("text.db", "a text file, not a database\n" + std::string(600, 'x'));
    std::filesystem::create_directory("folder.db");
    struct Case {
        const char* catalogue;
        const char* says;
    } cases[] = {
        {"text.db", "not an SQLite database"},
        {"other.db", "an SQLite database of another program, not a catalogue"},
        {"newer.db", "made by a newer savf (schema version 2; this savf knows versions up to 1)"},
        {"damaged.db", "damaged"},
        {"folder.db", "a folder, not a catalogue"},
    };
    for (const Case& c : cases) {
        const std::string before = std::filesystem::is_directory(c.catalogue) ? "" : TempDir::read_file(c.catalogue);
        RunResult r = savf(platform, {"index", c.catalogue, "a.savf"});
        EXPECT_EQ(r.status, 3) << c.catalogue;
        EXPECT_EQ(r.err.rfind(std::string("savf: ") + c.catalogue + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.catalogue << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.catalogue;
        r = savf(platform, {"find", c.catalogue, "APGM"});
        EXPECT_EQ(r.status, 2) << c.catalogue;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.catalogue << ": " << r.err;
        if (!before.empty()) {
            EXPECT_EQ(TempDir::read_file(c.catalogue), before) << c.catalogue;
        }
    }
    // No catalogue at all: find says so; index makes one, and an empty file becomes one too.
    RunResult r = savf(platform, {"find", "none.db", "APGM"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("savf: none.db: no catalogue there"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists("none.db"));
    TempDir::write_file("empty.db", "");
    EXPECT_EQ(savf(platform, {"index", "empty.db", "a.savf"}).status, 0);
    EXPECT_EQ(rows("empty.db", "PRAGMA user_version"), "1\n");
}

TEST(CatalogueIndex, HostileNamesAndTextsAreStoredAsTheyAreAndFound) {
    TempDir dir;
    TestPlatform platform;
    TempDir::write_file("h.savf", build(R"D(format realistic
save target=V7R4M0
library "O'LIB"
object "O'HARA" type=*PGM text="'); DROP TABLE saves; --"
object "100%_X" type=*PGM text="50% off_now"
object "100AB_X" type=*PGM text="50 percent offXnow"
object "X\"Y;--" type=*PGM text="a \"quoted\" text"
object CTL type=*PGM text="A\x27[2JB\x0EC"
object QRPGLESRC type=*FILE attribute=PF source
member QRPGLESRC "M'1" srctype=RPGLE text="it's"
line "chain \"CUSTMAST\" key; -- '); DELETE FROM source_lines; --"
line "100% done_"
)D"));
    RunResult r = savf(platform, {"index", "cat.db", "--sources", "h.savf"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Stored as they decode: ESC (27h) as itself, each byte of the shifted part (0Eh and the C
    // after it: double-byte text in a text without a CCSID, and no mixed CCSID to read it) as
    // U+FFFD.
    EXPECT_EQ(count("SELECT name, text FROM objects WHERE type = '*PGM' ORDER BY position"),
              "O'HARA|'); DROP TABLE saves; --\n100%_X|50% off_now\n100AB_X|50 percent offXnow\nX\"Y;--|a \"quoted\" "
              "text\nCTL|A\x1B[2JB\uFFFD\uFFFD\n");
    // Shown without the control character in the table and the CSV.
    RunResult shown = savf(platform, {"find", "cat.db", "CTL"});
    EXPECT_NE(shown.out.find("A\\u001B[2JB\uFFFD\uFFFD"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find('\x1B'), std::string::npos);
    shown = savf(platform, {"find", "cat.db", "--csv", "CTL"});
    EXPECT_NE(shown.out.find(",A\\u001B[2JB\uFFFD\uFFFD,"), std::string::npos) << shown.out;
    EXPECT_EQ(count("SELECT library FROM saves"), "O'LIB\n");
    struct Case {
        std::vector<std::string> find;
        std::string names;  // the Name column of what is found
    } cases[] = {
        {{"O'HARA"}, "O'LIB/O'HARA"},
        {{"o'lib/o'*"}, "O'LIB/O'HARA"},
        {{"100%_X"}, "O'LIB/100%_X"},      // % and _ are no wildcards
        {{"X\"Y;--"}, "O'LIB/X\"Y;--"},
        {{"--text", "50%"}, "O'LIB/100%_X"},
        {{"--text", "off_"}, "O'LIB/100%_X"},
        {{"--text", "DROP TABLE"}, "O'LIB/O'HARA"},
        {{"--text", "\"quoted\""}, "O'LIB/X\"Y;--"},
        {{"QRPGLESRC(M'1)"}, "O'LIB/QRPGLESRC(M'1)"},
        {{"--grep", "\"CUSTMAST\""}, "O'LIB/QRPGLESRC(M'1)"},
        {{"--grep", "'); DELETE"}, "O'LIB/QRPGLESRC(M'1)"},
        {{"--grep", "100%"}, "O'LIB/QRPGLESRC(M'1)"},
        {{"--grep", "0%"}, "O'LIB/QRPGLESRC(M'1)"},  // shorter than a trigram
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"find", "cat.db", "--csv"};
        args.insert(args.end(), c.find.begin(), c.find.end());
        RunResult f = savf(platform, args);
        EXPECT_EQ(f.status, 0) << c.find.back() << "\n" << f.err;
        const std::size_t rows_found = static_cast<std::size_t>(std::count(f.out.begin(), f.out.end(), '\n')) - 1;
        EXPECT_EQ(rows_found, 1u) << c.find.back() << "\n" << f.out;
    }
    EXPECT_NE(savf(platform, {"find", "cat.db", "100%_X"}).out.find("\nO'LIB/100%_X  *PGM"), std::string::npos);
    EXPECT_EQ(count("PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(count("SELECT count(*) FROM source_lines"), "2\n");
}

// Every finding goes in with its sort: damage (a file cut short) and what is not understood
// (an object the descriptor lists without an entry of its own); the index line and
// problem_count count the damage.
TEST(CatalogueIndex, EveryFindingIsStoredWithItsSort) {
    TempDir dir;
    TestPlatform platform;
    const std::string whole = preset("library");
    TempDir::write_file("cut.savf", whole.substr(0, whole.size() / 528 / 2 * 528));
    TempDir::write_file("alone.savf", build(R"D(format realistic
save
library LIB command=SAVOBJ
object ALONE type=1905 entry=no
object P type=*PGM
)D"));
    const struct Case {
        const char* file;
        const char* indexed;   // the index line's end
        const char* findings;  // finding|place|number|message
    } cases[] = {
        {"cut.savf", "1 saved save file, 4 problems)\n",
         "damage|block|53|entry ARCHIVE/DEMOLIB   01 runs past the end of the data\n"
         "damage|record|1|the header gives 188 records, the file has 94\n"},
        {"alone.savf", "2 objects, 0 members)\n",
         "not_understood|block|8|the descriptor lists object ALONE (1905), which has no entry of its own\n"},
    };
    for (const Case& c : cases) {
        RunResult r = savf(platform, {"index", "cat.db", c.file});
        EXPECT_EQ(r.status, 0) << c.file << "\n" << r.err;
        EXPECT_TRUE(r.out.ends_with(c.indexed)) << c.file << "\n" << r.out;
        EXPECT_EQ(count("SELECT p.finding, p.place, p.number, p.message FROM problems p JOIN paths USING (save_id) "
                        "WHERE paths.path = '" + full(c.file) + "' ORDER BY p.problem_id"),
                  c.findings)
            << c.file;
    }
    // The problems counted are the damage (the saved save file in the cut file has its own two).
    EXPECT_EQ(count("SELECT problem_count FROM saves ORDER BY save_id"), "2\n2\n0\n");
}

}  // namespace
}  // namespace veld::catalogue::test
