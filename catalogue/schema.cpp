// The schema, version by version, and what a database must be before it is used.
#include "catalogue/schema_private.h"

#include <string>

namespace veld::catalogue {

namespace {

// Step from version 0 (a new, empty database) to version 1. Every later version adds a step
// from the one before; a database is brought up through each step in turn. The man page's
// SCHEMA section documents each table and column.
constexpr const char* kStep1 = R"sql(
CREATE TABLE saves (
  save_id INTEGER PRIMARY KEY,
  parent_id INTEGER REFERENCES saves(save_id) ON DELETE CASCADE,
  top_id INTEGER NOT NULL,
  sha256 TEXT UNIQUE,
  size INTEGER NOT NULL,
  records INTEGER NOT NULL,
  not_a_save_file TEXT,
  written TEXT,
  header_records INTEGER,
  machine_type TEXT,
  machine_model TEXT,
  target_release TEXT,
  target_release_code INTEGER,
  saved_on_release TEXT,
  saved_on_release_code INTEGER,
  release_sublevel INTEGER,
  save_command TEXT,
  save_command_code INTEGER,
  library TEXT,
  saved_at TEXT,
  system_name TEXT,
  serial_number TEXT,
  asp_device TEXT,
  object_count INTEGER,
  compression TEXT,
  nested_path TEXT,
  saved_save_file TEXT,
  saved_save_file_library TEXT,
  block INTEGER,
  problem_count INTEGER NOT NULL,
  sources INTEGER NOT NULL,
  indexed_at TEXT NOT NULL
);
CREATE INDEX saves_parent ON saves(parent_id);
CREATE INDEX saves_top ON saves(top_id);

CREATE TABLE paths (
  path TEXT PRIMARY KEY,
  save_id INTEGER REFERENCES saves(save_id),
  read_error TEXT,
  indexed_at TEXT NOT NULL
);
CREATE INDEX paths_save ON paths(save_id);

CREATE TABLE objects (
  object_id INTEGER PRIMARY KEY,
  save_id INTEGER NOT NULL REFERENCES saves(save_id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  library TEXT NOT NULL,
  name TEXT NOT NULL,
  path TEXT,
  type TEXT,
  type_code INTEGER NOT NULL,
  attribute TEXT,
  owner TEXT,
  size INTEGER,
  text TEXT,
  created TEXT,
  created_release TEXT,
  creator TEXT,
  created_on_system TEXT,
  logical_file INTEGER,
  source_file INTEGER,
  keyed_file INTEGER,
  record_format TEXT,
  record_length INTEGER,
  descriptor INTEGER NOT NULL,
  library_folded TEXT NOT NULL,
  name_folded TEXT NOT NULL,
  text_folded TEXT
);
CREATE INDEX objects_save ON objects(save_id);
CREATE INDEX objects_name ON objects(name_folded);

CREATE TABLE members (
  member_id INTEGER PRIMARY KEY,
  object_id INTEGER NOT NULL REFERENCES objects(object_id) ON DELETE CASCADE,
  save_id INTEGER NOT NULL REFERENCES saves(save_id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  source_type TEXT,
  text TEXT,
  text_ccsid INTEGER,
  created TEXT,
  changed TEXT,
  records_current INTEGER,
  records_deleted INTEGER,
  source_lines INTEGER,
  name_folded TEXT NOT NULL,
  text_folded TEXT
);
CREATE INDEX members_object ON members(object_id);
CREATE INDEX members_save ON members(save_id);
CREATE INDEX members_name ON members(name_folded);

CREATE TABLE problems (
  problem_id INTEGER PRIMARY KEY,
  save_id INTEGER NOT NULL REFERENCES saves(save_id) ON DELETE CASCADE,
  finding TEXT NOT NULL,
  kind TEXT NOT NULL,
  place TEXT NOT NULL,
  number INTEGER,
  message TEXT NOT NULL,
  more INTEGER NOT NULL
);
CREATE INDEX problems_save ON problems(save_id);

CREATE TABLE source_lines (
  line_id INTEGER PRIMARY KEY,
  member_id INTEGER NOT NULL REFERENCES members(member_id) ON DELETE CASCADE,
  line INTEGER NOT NULL,
  sequence REAL,
  changed TEXT,
  text TEXT NOT NULL
);
CREATE INDEX source_lines_member ON source_lines(member_id);

CREATE VIRTUAL TABLE source_text USING fts5(text, content='source_lines', content_rowid='line_id',
                                            tokenize='trigram');
)sql";

constexpr const char* kSteps[] = {kStep1};
static_assert(std::size(kSteps) == kSchemaVersion);

bool empty_database(sql::Db& db) { return db.integer("SELECT count(*) FROM sqlite_schema") == 0; }

// Reads the header and the schema table, in the transaction the caller holds (so that all three
// come from one state of the file): a file that is not SQLite, or whose first page is damaged,
// fails here, before anything is written.
std::optional<Failure> identify(sql::Db& db, Catalogue::Access access) {
    const std::int64_t application = db.integer("PRAGMA application_id");
    const std::int64_t version = db.integer("PRAGMA user_version");
    const bool empty = empty_database(db);
    if (application == 0 && version == 0 && empty) {
        if (access == Catalogue::Access::write) return std::nullopt;
        return Failure{Failure::Kind::not_a_catalogue, "an empty database, not a catalogue yet (savf index makes one)"};
    }
    if (application != kApplicationId)
        return Failure{Failure::Kind::not_a_catalogue, "an SQLite database of another program, not a catalogue"};
    if (version > kSchemaVersion)
        return Failure{Failure::Kind::newer_schema, "made by a newer savf (schema version " + std::to_string(version) +
                                                        "; this savf knows versions up to " +
                                                        std::to_string(kSchemaVersion) + ")"};
    if (version < kSchemaVersion && access == Catalogue::Access::read)
        return Failure{Failure::Kind::newer_schema, "an older schema (version " + std::to_string(version) +
                                                        "): savf index brings it up to date"};
    return std::nullopt;
}

bool busy(const sql::Error& e) { return e.primary() == SQLITE_BUSY || e.primary() == SQLITE_LOCKED; }

// What the file is, read in one transaction of its own.
std::optional<Failure> identify_alone(sql::Db& db, Catalogue::Access access) {
    db.exec("BEGIN");
    try {
        std::optional<Failure> f = identify(db, access);
        db.exec("COMMIT");
        return f;
    } catch (const sql::Error&) {
        sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<Failure> prepare_once(sql::Db& db, Catalogue::Access access);

}  // namespace

Failure failure_of(const sql::Error& error) {
    std::string words = error.what();
    switch (error.primary()) {
        case SQLITE_NOTADB: return {Failure::Kind::not_sqlite, "not an SQLite database (" + words + ")"};
        case SQLITE_CORRUPT: return {Failure::Kind::damaged, "the database is damaged (" + words + ")"};
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return {Failure::Kind::busy, "other writers held the catalogue too long (" + words + ")"};
        case SQLITE_FULL: return {Failure::Kind::cannot_write, "the disk is full (" + words + ")"};
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN: return {Failure::Kind::cannot_write, words};
        default: break;
    }
    return {Failure::Kind::other, words};
}


std::optional<Failure> prepare(sql::Db& db, Catalogue::Access access) {
    sqlite3* h = db.handle();
    // A catalogue may come from anywhere: its schema is not trusted (no functions with side
    // effects, no virtual tables reached from its triggers or views) and it cannot be changed
    // by writes to the schema table.
    sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_busy_timeout(h, kBusyTimeoutMs);
    // Another program making the same new catalogue at the same moment may hold it in ways the
    // busy timeout does not wait for (while it changes the journal mode): then wait a little
    // and look again, within the busy timeout.
    for (int waited = 0;; waited += kRetryPauseMs) {
        try {
            return prepare_once(db, access);
        } catch (const sql::Error& e) {
            if (!busy(e) || waited >= kBusyTimeoutMs) return failure_of(e);
        }
        sqlite3_sleep(kRetryPauseMs);
    }
}

namespace {

std::optional<Failure> prepare_once(sql::Db& db, Catalogue::Access access) {
    sqlite3* h = db.handle();
    {
        if (std::optional<Failure> f = identify_alone(db, access)) return f;
        db.exec("PRAGMA foreign_keys = ON");
        if (access == Catalogue::Access::read) return std::nullopt;
        // WAL: readers never wait for the writer and a killed writer leaves the last commit.
        // NORMAL syncs at checkpoints: a commit survives the process however it ends; only a
        // power cut may take the last commits back, never leaving the database damaged.
        {
            sql::Statement mode(db, "PRAGMA journal_mode = WAL");
            if (!mode.step() || mode.text(0) != "wal")
                return Failure{Failure::Kind::cannot_write, "the database cannot be put into WAL mode"};
        }
        db.exec("PRAGMA synchronous = NORMAL");
        // The steps up to this version, under the write lock, the version checked again there
        // (another writer may have made the schema meanwhile).
        db.exec("BEGIN IMMEDIATE");
        try {
            if (std::optional<Failure> f = identify(db, access)) {
                db.exec("ROLLBACK");
                return f;
            }
            const std::int64_t version = db.integer("PRAGMA user_version");
            for (std::int64_t v = version; v < kSchemaVersion; ++v) db.exec(kSteps[v]);
            if (version < kSchemaVersion) {
                db.exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
                db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
            }
            db.exec("COMMIT");
        } catch (const sql::Error&) {
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    return std::nullopt;
}

}  // namespace

void create_staging(sql::Db& db) {
    // Tables shaped as the catalogue's own (CREATE ... AS SELECT copies the columns), without
    // their constraints; source lines wait with the number of their member entry.
    db.exec(R"sql(
CREATE TEMP TABLE IF NOT EXISTS stage_saves AS SELECT * FROM main.saves WHERE 0;
CREATE TEMP TABLE IF NOT EXISTS stage_objects AS SELECT * FROM main.objects WHERE 0;
CREATE TEMP TABLE IF NOT EXISTS stage_members AS SELECT * FROM main.members WHERE 0;
CREATE TEMP TABLE IF NOT EXISTS stage_problems AS SELECT * FROM main.problems WHERE 0;
CREATE TEMP TABLE IF NOT EXISTS stage_lines (entry INTEGER NOT NULL, line INTEGER NOT NULL, sequence REAL,
                                             changed TEXT, text TEXT NOT NULL);
CREATE TEMP TABLE IF NOT EXISTS stage_entries (entry INTEGER PRIMARY KEY, member_id INTEGER NOT NULL);
)sql");
}

}  // namespace veld::catalogue
