// The connection and statements over SQLite's C interface.
#include "catalogue/sqlite_private.h"

namespace veld::catalogue::sql {

// Wraps one SQLite connection and the statements prepared on it, and throws Error when an open,
// exec, prepare, bind or step fails. A Statement refers to its Db for reporting failures, so the
// Db must outlive it. Values are bound first, step() then moves to a row, the column readers read
// that row, and reset() allows another run.
Db::~Db() {
    if (db_) sqlite3_close_v2(db_);
}

void Db::open(const std::string& path, bool write, bool create) {
    int flags = (write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | (write && create ? SQLITE_OPEN_CREATE : 0);
    // Without SQLITE_OPEN_URI a name is a path, whatever it holds ("file:" included).
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, so the words and code
        // are copied from it before it is closed.
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        sqlite3_close_v2(db_);
        // Cleared so that the destructor does not close the same connection again.
        db_ = nullptr;
        throw Error(code, message);
    }
    // Errors then carry extended codes, and Error::primary() masks them: 517
    // (SQLITE_BUSY_SNAPSHOT) & 0xFF is 5, SQLITE_BUSY.
    sqlite3_extended_result_codes(db_, 1);
}

// The words are those of the connection's latest failure, so call this before any other use of the
// connection.
void Db::fail(int code) const { throw Error(code, sqlite3_errmsg(db_)); }

void Db::exec(const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw Error(sqlite3_extended_errcode(db_), text);
    }
}

// Gives 0 when there is no row, and also when the value is NULL.
std::int64_t Db::integer(const char* sql) {
    Statement s(*this, sql);
    return s.step() ? s.integer(0) : 0;
}

Statement::Statement(Db& db, std::string_view sql) : db_(db) {
    int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (rc != SQLITE_OK) db.fail(rc);
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::bind(int index, std::int64_t value) {
    if (int rc = sqlite3_bind_int64(statement_, index, value); rc != SQLITE_OK) db_.fail(rc);
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (int rc = sqlite3_bind_double(statement_, index, value); rc != SQLITE_OK) db_.fail(rc);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before
    // step().
    int rc = sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) db_.fail(rc);
    return *this;
}

Statement& Statement::bind_null(int index) {
    if (int rc = sqlite3_bind_null(statement_, index); rc != SQLITE_OK) db_.fail(rc);
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(statement_);
    db_.fail(rc);
}

void Statement::run() {
    while (step()) {
    }
    reset();
}

void Statement::reset() { sqlite3_reset(statement_); }

bool Statement::null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }
double Statement::real(int column) const { return sqlite3_column_double(statement_, column); }

std::string Statement::text(int column) const {
    // The text is fetched before its size, because the fetch may convert the value and change its
    // byte count.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
}

std::optional<std::string> Statement::optional_text(int column) const {
    if (null(column)) return std::nullopt;
    return text(column);
}

std::optional<std::int64_t> Statement::optional_integer(int column) const {
    if (null(column)) return std::nullopt;
    return integer(column);
}

}  // namespace veld::catalogue::sql
