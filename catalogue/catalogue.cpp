// Opening a catalogue, its write transaction, and taking paths and saves out of it.
#include "catalogue/catalogue.h"

#include <sqlite3.h>

#include <vector>

#include "catalogue/schema_private.h"
#include "catalogue/state_private.h"

namespace veld::catalogue {

Catalogue::Catalogue(std::unique_ptr<State> state) : state_(std::move(state)) {}
Catalogue::~Catalogue() = default;

std::unique_ptr<Catalogue> Catalogue::open(const std::string& path, Access access, Failure& failure) {
    auto state = std::make_unique<State>();
    try {
        state->db.open(path, access == Access::write, true);
    } catch (const sql::Error& e) {
        if (access == Access::read && e.primary() == SQLITE_CANTOPEN)
            failure = {Failure::Kind::not_found, "no catalogue there (" + std::string(e.what()) + ")"};
        else
            failure = failure_of(e);
        return nullptr;
    }
    if (std::optional<Failure> f = prepare(state->db, access)) {
        failure = *f;
        return nullptr;
    }
    return std::unique_ptr<Catalogue>(new Catalogue(std::move(state)));
}

std::string Catalogue::full_path(const std::string& path) const {
    // SQLite's own rule for naming files (its VFS's full path name): the same answer for a
    // save file as for the catalogue itself, through the library's I/O layer.
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs || path.empty()) return path;
    std::vector<char> full(static_cast<std::size_t>(vfs->mxPathname) + 1);
    if (vfs->xFullPathname(vfs, path.c_str(), vfs->mxPathname + 1, full.data()) != SQLITE_OK) return path;
    return full.data();
}

std::optional<Failure> Catalogue::State::write(const std::function<void()>& change) {
    for (int attempt = 1;; ++attempt) {
        try {
            db.exec("BEGIN IMMEDIATE");
            try {
                change();
                db.exec("COMMIT");
                return std::nullopt;
            } catch (...) {
                sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        } catch (const sql::Error& e) {
            const bool busy = e.primary() == SQLITE_BUSY || e.primary() == SQLITE_LOCKED;
            if (!busy || attempt >= kWriteAttempts) return failure_of(e);
        }
        sqlite3_sleep(kRetryPauseMs);
    }
}

void Catalogue::State::drop(std::int64_t save_id) {
    // The full-text index keeps no copy of the text: each line leaves it with its text.
    sql::Statement unindex(db, R"sql(
INSERT INTO source_text(source_text, rowid, text)
SELECT 'delete', l.line_id, l.text FROM source_lines l JOIN members m USING (member_id)
 WHERE m.save_id IN (SELECT save_id FROM saves WHERE top_id = ?1))sql");
    unindex.bind(1, save_id).run();
    // The rest by the foreign keys' cascades: saves inside, objects, members, lines, problems.
    sql::Statement remove(db, "DELETE FROM saves WHERE save_id = ?1");
    remove.bind(1, save_id).run();
}

void Catalogue::State::drop_if_unnamed(std::optional<std::int64_t> save_id) {
    if (!save_id) return;
    sql::Statement named(db, "SELECT count(*) FROM paths WHERE save_id = ?1");
    named.bind(1, *save_id);
    if (named.step() && named.integer(0) == 0) drop(*save_id);
}

Removed Catalogue::remove(const std::string& path) {
    Removed r;
    const std::string full = full_path(path);
    r.failure = state_->write([&] {
        sql::Statement old(state_->db, "SELECT save_id FROM paths WHERE path = ?1");
        old.bind(1, full);
        r.found = old.step();
        if (!r.found) return;
        std::optional<std::int64_t> save = old.optional_integer(0);
        old.reset();
        sql::Statement forget(state_->db, "DELETE FROM paths WHERE path = ?1");
        forget.bind(1, full).run();
        state_->drop_if_unnamed(save);
    });
    if (r.failure) r.found = false;
    return r;
}

Pruned Catalogue::prune(Files& files) {
    Pruned p;
    std::vector<std::string> gone;
    try {
        // The files are looked at outside the write lock; only the paths found gone are taken
        // out, each again only if it is still there then.
        sql::Statement all(state_->db, "SELECT path FROM paths ORDER BY path");
        while (all.step()) {
            std::string path = all.text(0);
            if (files.gone(path)) gone.push_back(std::move(path));
        }
    } catch (const sql::Error& e) {
        p.failure = failure_of(e);
        return p;
    }
    if (gone.empty()) return p;
    std::vector<std::string> removed;
    p.failure = state_->write([&] {
        removed.clear();
        sql::Statement old(state_->db, "SELECT save_id FROM paths WHERE path = ?1");
        sql::Statement forget(state_->db, "DELETE FROM paths WHERE path = ?1");
        for (const std::string& path : gone) {
            old.bind(1, path);
            if (!old.step()) {
                old.reset();
                continue;
            }
            std::optional<std::int64_t> save = old.optional_integer(0);
            old.reset();
            forget.bind(1, path).run();
            state_->drop_if_unnamed(save);
            removed.push_back(path);
        }
    });
    if (!p.failure) p.paths = std::move(removed);
    return p;
}

}  // namespace veld::catalogue
