// The built savf index killed (SIGKILL) at many points of a run, and two of them run at once on
// one catalogue: the catalogue is always sound and holds each file wholly or not at all.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "tests/support/run_process.h"
#include "tests/support/test_platform.h"
#include "tools/savefile_description.h"

namespace veld {
namespace {

using test::TempDir;

constexpr int kFiles = 24;

// A save of its own for each n: programs and a source file whose lines take some indexing.
std::string save_file(int n) {
    std::string d = "format realistic\nsave target=V7R4M0\nlibrary LIB" + std::to_string(n) + "\n";
    for (int p = 0; p < 40; ++p) d += "object P" + std::to_string(n) + "X" + std::to_string(p) + " type=*PGM text=\"Program\"\n";
    d += "object QRPGLESRC type=*FILE attribute=PF source\n";
    for (int m = 0; m < 4; ++m) {
        d += "member QRPGLESRC M" + std::to_string(m) + " srctype=RPGLE\n";
        for (int l = 0; l < 500; ++l)
            d += "line \"dcl-s field" + std::to_string(n * 10000 + m * 1000 + l) + " char(10); // custmast\"\n";
    }
    return savgen::parse_description(d).build();
}

// "fN.savf" (appended in turn: GCC 12 warns wrongly of "f" + text at -O3).
std::string file_name(int n) {
    std::string name = "f";
    name += std::to_string(n);
    name += ".savf";
    return name;
}

std::vector<std::string> index_command(const std::string& catalogue, int first, int last) {
    std::vector<std::string> argv{test::built_program("savf/savf"), "index", catalogue, "--sources"};
    for (int n = first; n < last; ++n) argv.push_back(file_name(n));
    return argv;
}

// savf index started, then killed after `delay` (or left to finish when it ends first).
void run_and_kill(const std::vector<std::string>& argv, std::chrono::microseconds delay) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

std::string query(sqlite3* db, const char* sql) {
    std::string out;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return std::string("error: ") + sqlite3_errmsg(db);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            const unsigned char* t = sqlite3_column_text(s, i);
            if (i > 0) out += '|';
            out += t ? reinterpret_cast<const char*>(t) : "NULL";
        }
        out += "\n";
    }
    if (rc != SQLITE_DONE) out += std::string("error: ") + sqlite3_errmsg(db);
    sqlite3_finalize(s);
    return out;
}

// What the catalogue holds of each save file, by its hash: its library and how many objects,
// members and source lines; and whether every path names a save there and the database and
// its full-text index are sound.
struct Contents {
    std::map<std::string, std::string> saves;
    std::string paths_without_save;
    std::string integrity;
    std::string fts;
};

Contents contents(const std::string& catalogue) {
    Contents c;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(catalogue.c_str(), &db), SQLITE_OK);
    c.integrity = query(db, "PRAGMA integrity_check");
    const std::string saves = query(db, R"sql(
SELECT s.sha256, s.library,
       (SELECT count(*) FROM objects o WHERE o.save_id = s.save_id),
       (SELECT count(*) FROM members m WHERE m.save_id = s.save_id),
       (SELECT count(*) FROM source_lines l JOIN members m USING (member_id) WHERE m.save_id = s.save_id),
       (SELECT count(*) FROM paths p WHERE p.save_id = s.save_id)
  FROM saves s WHERE s.parent_id IS NULL)sql");
    for (std::size_t at = 0, end; (end = saves.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = saves.substr(at, end - at);
        c.saves[line.substr(0, line.find('|'))] = line.substr(line.find('|') + 1);
    }
    c.paths_without_save = query(db, "SELECT path FROM paths WHERE save_id NOT IN (SELECT save_id FROM saves)");
    if (query(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'source_text'") == "1\n")
        c.fts = query(db, "INSERT INTO source_text(source_text, rank) VALUES('integrity-check', 1)");
    sqlite3_close(db);
    return c;
}

class CatalogueProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n = 0; n < kFiles; ++n) TempDir::write_file(file_name(n), save_file(n));
        auto start = std::chrono::steady_clock::now();
        test::ProcessResult r = test::run_process(index_command("reference.db", 0, kFiles));
        full_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        reference = contents("reference.db");
        ASSERT_EQ(reference.saves.size(), static_cast<std::size_t>(kFiles));
    }

    TempDir dir;
    std::chrono::microseconds full_run{};
    Contents reference;
};

TEST_F(CatalogueProcesses, AKilledIndexerLeavesEachFileWhollyInOrOut) {
    constexpr int kKills = 30;
    std::size_t partial_runs = 0;
    for (int k = 1; k <= kKills; ++k) {
        const std::string catalogue = "killed" + std::to_string(k) + ".db";
        run_and_kill(index_command(catalogue, 0, kFiles), full_run * k / (kKills + 1));
        Contents c = contents(catalogue);
        if (c.integrity == "cannot open" || c.saves.empty()) continue;  // killed before the first file
        EXPECT_EQ(c.integrity, "ok\n") << catalogue;
        EXPECT_EQ(c.fts, "") << catalogue;
        EXPECT_EQ(c.paths_without_save, "") << catalogue;
        for (const auto& [sha, held] : c.saves) EXPECT_EQ(held, reference.saves[sha]) << catalogue;
        if (c.saves.size() < reference.saves.size()) ++partial_runs;
        // Indexing again completes it as if nothing had happened.
        if (k % 5 == 0) {
            test::ProcessResult r = test::run_process(index_command(catalogue, 0, kFiles));
            EXPECT_EQ(r.exit_status, 0) << r.err;
            Contents done = contents(catalogue);
            EXPECT_EQ(done.saves, reference.saves);
            EXPECT_EQ(done.integrity, "ok\n");
        }
    }
    EXPECT_GT(partial_runs, static_cast<std::size_t>(kKills / 3));  // the kills did land inside runs
}

TEST_F(CatalogueProcesses, TwoIndexersAtOnceBothFinishWithEveryFileIn) {
    for (int round = 0; round < 3; ++round) {
        const std::string catalogue = "shared" + std::to_string(round) + ".db";
        test::ProcessResult first, second;
        // Overlapping halves, started together on a catalogue neither has made yet.
        std::thread a([&] { first = test::run_process(index_command(catalogue, 0, kFiles * 2 / 3)); });
        std::thread b([&] { second = test::run_process(index_command(catalogue, kFiles / 3, kFiles)); });
        a.join();
        b.join();
        EXPECT_EQ(first.exit_status, 0) << first.err;
        EXPECT_EQ(second.exit_status, 0) << second.err;
        Contents c = contents(catalogue);
        EXPECT_EQ(c.integrity, "ok\n");
        EXPECT_EQ(c.fts, "");
        EXPECT_EQ(c.saves, reference.saves) << catalogue;
    }
}

}  // namespace
}  // namespace veld
