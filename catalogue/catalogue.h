// A catalogue of many save files in one SQLite database: each save file read once, its header,
// objects, members, saved save files, problems and (when asked) source lines stored as rows,
// and the queries of `savf find` over them.
//
// Contract, stated once:
// - A save file is known by its content: the SHA-256 of its bytes, computed over the bytes as
//   they are read, once, front to back. Indexing the same file again changes nothing; a path
//   whose file changed is linked to the new content (and the old content's rows go when no
//   path names them any more); the same content under two paths is one save with two paths.
//   Paths are stored absolute, as SQLite names files (Catalogue::full_path).
// - Safety: a file is read, hashed and converted into rows staged in the connection's own
//   temporary tables, outside the catalogue's write lock; the rows then go in with one short
//   transaction (BEGIN IMMEDIATE ... COMMIT). The database is in WAL mode; a writer waits up to
//   kBusyTimeoutMs for another and tries again up to kWriteAttempts times, so two indexers on
//   one catalogue both finish. Whenever a process ends, killed or not, the catalogue holds
//   each file either wholly or as it was before that file.
// - A catalogue that is not an SQLite file, is damaged, belongs to another program or has a
//   newer schema is reported (Failure) and never written. An empty file or a new path becomes
//   a new catalogue; an older schema is brought up to this one's version, step by step, in one
//   transaction.
// - A save file that cannot be read is recorded with its error (a path without a save) and
//   the caller goes on with the next one.
// - Every value reaches SQL as a bound parameter, never as SQL text. The connection does not
//   trust the schema it finds (no unsafe functions or virtual tables in triggers or views)
//   and runs in SQLite's defensive mode.
// - Memory is that of one save file's model (the reader's, bounded) whatever the number of
//   files; source lines go to the staging tables as they are decoded.
// - Names and texts are stored as view/ decodes them and savf list --json gives them (UTF-8,
//   trimmed, U+FFFD for a byte without a character, control characters as they are) and, for
//   searching without regard to case, folded as patterns::fold does in columns of their own
//   (`name_folded` ...). Whoever shows them shows them in view's shown form.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "patterns/patterns.h"
#include "savfile/savfile.h"

namespace veld::catalogue {

inline constexpr int kSchemaVersion = 1;              // PRAGMA user_version of this schema
inline constexpr std::int32_t kApplicationId = 0x53415643;  // PRAGMA application_id: "SAVC"
inline constexpr int kBusyTimeoutMs = 30000;          // a writer waits this long for another
inline constexpr int kWriteAttempts = 4;              // and tries this many times in all
inline constexpr int kRetryPauseMs = 50;              // between two tries

// What went wrong with the catalogue itself (not with a save file).
struct Failure {
    enum class Kind : std::uint8_t {
        not_found,        // no catalogue at the path (reading)
        not_sqlite,       // the file is not an SQLite database
        not_a_catalogue,  // an SQLite database of another program
        newer_schema,     // made by a newer version of this program
        damaged,          // SQLite finds the database malformed
        busy,             // other writers held it past every attempt
        cannot_write,     // the file or its folder cannot be written, the disk is full
        other,
    };
    Kind kind = Kind::other;
    std::string message;  // English, without the catalogue's name
};

// How the catalogue reaches save files: the caller's way of opening a file (the command's is
// through the platform), so that nothing here touches the operating system but SQLite itself.
class Files {
public:
    // The file for reading; none with `error` set when it cannot be opened.
    virtual std::unique_ptr<savfile::ByteSource> open(const std::string& path, savfile::ReadError& error) = 0;
    // Whether the file is gone: nothing stands at the path, or a folder of it is missing.
    virtual bool gone(const std::string& path) = 0;

protected:
    ~Files() = default;
};

struct IndexOptions {
    bool sources = false;  // store the lines of every source member, with the full-text index
};

// What indexing one file did.
struct Indexed {
    enum class Outcome : std::uint8_t {
        added,       // its content is new: its rows went in
        unchanged,   // the path already named this content
        linked,      // the content was there under another path; this path names it too
        unreadable,  // recorded as a path that could not be read
        failed,      // the catalogue could not be written: `failure` says why
    };
    Outcome outcome = Outcome::failed;
    std::string path;                            // as stored (absolute)
    bool replaced = false;                       // the path named other content before
    std::optional<std::string> not_a_save_file;  // why (it is stored all the same)
    std::optional<savfile::ReadError> read_error;
    std::uint64_t saves = 0, objects = 0, members = 0, lines = 0, problems = 0;  // of the content
    std::vector<std::string> notes;              // texts that did not convert exactly
    std::optional<Failure> failure;
};

struct Removed {
    bool found = false;
    std::optional<Failure> failure;
};

struct Pruned {
    std::vector<std::string> paths;  // the paths whose files were gone, now removed
    std::optional<Failure> failure;
};

// A query of `savf find`. Every condition given must hold.
struct Query {
    std::optional<patterns::Pattern> pattern;  // an object or a member pattern
    std::vector<std::string> types;            // object types, "*PGM" (any case; the * may be left out)
    std::optional<std::string> library;        // a glob over the library
    std::vector<std::string> text;             // words the object's or member's text holds
    std::optional<std::string> target_after;   // "V7R3M0": saves whose target release is later
    std::vector<std::string> grep;             // words a source line holds (then lines are found)
};

// One thing found: an object, a member, or a source line of a member.
struct Hit {
    enum class Kind : std::uint8_t { object, member, line };
    Kind kind = Kind::object;
    std::vector<std::string> paths;        // of the save file it lies in, sorted; may be empty
    std::string sha256;                    // of that save file
    std::optional<std::string> nested;     // "LIB/SAVF" (" > LIB2/SAVF2" deeper) inside one
    std::optional<std::string> target_release;
    std::string library, object;           // the object, or the member's file
    std::optional<std::string> member;
    std::optional<std::string> type;       // "*PGM"; none for a code without a name
    std::string type_code;                 // "0201"
    std::optional<std::string> attribute, text, source_type, created, changed;
    std::optional<std::int64_t> size;
    std::int64_t line = 0;                 // a line: its number in the member, from 1
    std::optional<double> sequence;        // and its sequence number
    std::string line_text;
};

class HitSink {
public:
    virtual void hit(const Hit& hit) = 0;

protected:
    ~HitSink() = default;
};

class Catalogue {
public:
    enum class Access : std::uint8_t { read, write };

    // Opens the catalogue at `path`; none with `failure` set. For writing, a missing file or an
    // empty one becomes a new catalogue and an older schema is brought up to date.
    static std::unique_ptr<Catalogue> open(const std::string& path, Access access, Failure& failure);
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // The absolute path SQLite gives for a path (the current folder before a relative one).
    std::string full_path(const std::string& path) const;

    // Reads, hashes and stores one save file (see the top of this file).
    Indexed index(const std::string& path, Files& files, savfile::TextDecoder& decoder, const IndexOptions& options);
    // Takes the path out; its save goes when no other path names it.
    Removed remove(const std::string& path);
    // Takes out every path whose file is gone, and the saves no path names any more.
    Pruned prune(Files& files);

    // Everything the query finds, in order (by save file, then as the save holds it; lines in
    // order), to the sink; a Failure when the catalogue could not be read.
    std::optional<Failure> find(const Query& query, HitSink& sink);
    // Whether any save's source lines are stored (savf index --sources).
    bool has_source_lines();

private:
    struct State;
    explicit Catalogue(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace veld::catalogue
