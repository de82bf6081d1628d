// What a Catalogue holds: its connection, and the write transaction every change goes through.
#pragma once

#include <functional>
#include <optional>

#include "catalogue/catalogue.h"
#include "catalogue/sqlite_private.h"

namespace veld::catalogue {

struct Catalogue::State {
    sql::Db db;
    bool staging = false;  // the staging tables are made

    // Runs `change` in one BEGIN IMMEDIATE ... COMMIT; when another writer holds the lock past
    // the busy timeout, rolls back and tries again, up to kWriteAttempts in all. A Failure when
    // it did not commit (nothing of it is then in the catalogue).
    std::optional<Failure> write(const std::function<void()>& change);

    // Takes out a save file's rows (its saves inside included, their lines out of the full-text
    // index first) when no path names it any more.
    void drop_if_unnamed(std::optional<std::int64_t> save_id);
    void drop(std::int64_t save_id);
};

}  // namespace veld::catalogue
