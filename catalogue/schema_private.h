// The catalogue's schema: its version steps and the checks of a database before it is used.
#pragma once

#include <optional>

#include "catalogue/catalogue.h"
#include "catalogue/sqlite_private.h"

namespace veld::catalogue {

// Sets the connection up (defensive mode, no trust in the schema, busy timeout, foreign keys)
// and checks what the file is. For writing, makes a new catalogue or steps an older schema up
// (WAL mode then). A Failure when the database may not be used; nothing is written then.
std::optional<Failure> prepare(sql::Db& db, Catalogue::Access access);

// The staging tables of a writer, in the connection's temporary database.
void create_staging(sql::Db& db);

// The failure a SQLite error stands for.
Failure failure_of(const sql::Error& error);

}  // namespace veld::catalogue
