// Helpers of the catalogue tests: savf run over the test platform with the built-in code-page
// tables, generated save files, and a look into a catalogue with SQLite itself.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "codepages/converter.h"
#include "savf/savf.h"
#include "savfile/text.h"
#include "tests/support/test_platform.h"
#include "tools/presets.h"
#include "tools/savefile_description.h"

namespace veld::catalogue::test {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// One run of savf, as its main wires it, over the test platform (files in the current folder).
inline RunResult savf(veld::test::TestPlatform& platform, const std::vector<std::string>& arguments) {
    codepages::TableConverter converter;
    savfile::TextDecoder decoder{converter};
    std::vector<std::string_view> args(arguments.begin(), arguments.end());
    platform.host_out.clear();
    platform.host_err.clear();
    int status = savf::run(platform, decoder, args);
    return {status, platform.host_out, platform.host_err};
}

inline std::string build(const std::string& description) {
    return savgen::parse_description(description).build();
}

inline std::string preset(const char* name) { return build(*savgen::preset_description(name)); }

// A small library save: one program per name, a source file with one member of these lines.
inline std::string library_save(const std::string& library, const std::vector<std::string>& programs,
                                const std::vector<std::string>& lines = {}, const std::string& target = "V7R4M0") {
    std::string d = "format realistic\nsave target=" + target + "\nlibrary " + library + "\n";
    for (const std::string& p : programs) d += "object " + p + " type=*PGM attribute=RPGLE text=\"Program " + p + "\"\n";
    d += "object QRPGLESRC type=*FILE attribute=PF source text=\"Sources\"\n";
    d += "member QRPGLESRC MAIN srctype=RPGLE text=\"Main\"\n";
    for (const std::string& l : lines) d += "line \"" + l + "\"\n";
    return build(d);
}

// The rows of a query, one line each, columns separated by "|" (NULL as "NULL").
inline std::string rows(const std::string& catalogue, const std::string& query) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(catalogue.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open";
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        out = std::string("error: ") + sqlite3_errmsg(db);
    } else {
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                if (i > 0) out += "|";
                const unsigned char* t = sqlite3_column_text(s, i);
                out += t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, i)))
                         : "NULL";
            }
            out += "\n";
        }
        if (rc != SQLITE_DONE) out += std::string("error: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// Everything the catalogue holds, ids and times included, in one text.
inline std::string dump(const std::string& catalogue) {
    std::string out;
    for (const char* table : {"saves", "paths", "objects", "members", "problems", "source_lines"})
        out += std::string(table) + ":\n" + rows(catalogue, std::string("SELECT * FROM ") + table + " ORDER BY 1");
    return out;
}

}  // namespace veld::catalogue::test
