// The queries of savf find: objects and members by pattern, type, library, text and target
// release, and source lines through the full-text index. Every value is a bound parameter.
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/schema_private.h"
#include "catalogue/state_private.h"
#include "patterns/patterns.h"

namespace veld::catalogue {

namespace {

// "%text%" for LIKE: appended in turn (GCC 12 warns wrongly of "%" + text + "%" at -O3).
std::string anywhere(const std::string& text) {
    // The text must come in escaped already, since a % or _ left in it would work as a wildcard;
    // both callers pass it through like_escaped first.
    std::string out;
    out.reserve(text.size() + 2);
    out += '%';
    out += text;
    out += '%';
    return out;
}

// A WHERE clause built of conditions with `?` placeholders and the values that go with them,
// in order.
class Conditions {
public:
    // The first condition opens the clause with WHERE and later ones join with AND, so with no
    // conditions sql() is empty and the query takes every row. A condition must hold one `?` for
    // each value, in the same order: bind() numbers them by position and size() tells find where
    // the next group starts.
    void add(std::string condition, std::vector<std::string> values = {}) {
        sql_ += sql_.empty() ? " WHERE " : " AND ";
        sql_ += condition;
        for (std::string& v : values) values_.push_back(std::move(v));
    }
    // A glob over a folded column: equality for a name without wildcards, an index range over
    // its literal prefix and the folded GLOB otherwise, nothing for "*".
    void glob(const std::string& column, const std::string& glob) {
        patterns::SqlGlob g = patterns::sql_glob(glob);
        if (g.any) return;
        if (g.exact) return add(column + " = ?", {g.prefix});
        // The range only narrows what is read; the GLOB added after it still decides. A prefix
        // without an upper bound keeps just the lower one, so this pattern binds two or three
        // values in all.
        if (!g.prefix.empty()) {
            if (std::optional<std::string> upper = patterns::prefix_upper_bound(g.prefix))
                add(column + " >= ? AND " + column + " < ?", {g.prefix, *upper});
            else
                add(column + " >= ?", {g.prefix});
        }
        add(column + " GLOB ?", {g.glob});
    }
    // Each word somewhere in the folded column.
    void words(const std::string& column, const std::vector<std::string>& words) {
        // Fold, then escape, then wrap: escaping last would also disarm the outer % signs. For
        // example 50% becomes 50\% and then %50\%%. Each word is a condition of its own, so all
        // must occur, in any order.
        for (const std::string& w : words) add(column + " LIKE ? ESCAPE '\\'", {anywhere(like_escaped(patterns::fold(w)))});
    }
    const std::string& sql() const { return sql_; }
    int size() const { return static_cast<int>(values_.size()); }
    // `first` is the number of this clause's first placeholder in the whole statement; SQLite
    // counts them from 1.
    void bind(sql::Statement& s, int first = 1) const {
        for (std::size_t i = 0; i < values_.size(); ++i) s.bind(first + static_cast<int>(i), values_[i]);
    }
    static std::string like_escaped(const std::string& text) {
        std::string out;
        for (char c : text) {
            // The backslash is the ESCAPE character of the LIKE conditions, so it needs escaping
            // as well: A_B gives A\_B.
            if (c == '%' || c == '_' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    }

private:
    std::string sql_;
    std::vector<std::string> values_;
};

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "né" is three bytes but two
// characters.
std::size_t characters(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The conditions every kind of hit shares: the save's target release, the object's (or the
// member's file's) library, name and type.
void object_conditions(Conditions& c, const Query& q) {
    if (q.target_after) c.add("s.target_release > ?", {patterns::fold(*q.target_after)});
    if (q.library) c.glob("o.library_folded", *q.library);
    if (q.pattern) {
        // The pattern's library adds to the library option and does not replace it: with both
        // given, a row must match both globs.
        c.glob("o.library_folded", q.pattern->library);
        c.glob("o.name_folded", q.pattern->object);
    }
    // An empty list adds no condition, so objects of every type pass. Two types give o.type IN (?,
    // ?), with the closing bracket put on when the condition is added.
    if (!q.types.empty()) {
        std::string in = "o.type IN (";
        std::vector<std::string> values;
        for (const std::string& t : q.types) {
            in += values.empty() ? "?" : ", ?";
            values.push_back(patterns::type_key(t));  // "*PGM" from "pgm" or "*pgm"
        }
        c.add(in + ")", std::move(values));
    }
}

// Where a save file's hits come from: its hash and paths, looked up once for each save file.
class SaveFiles {
public:
    explicit SaveFiles(sql::Db& db)
        : sha_(db, "SELECT sha256 FROM saves WHERE save_id = ?1"),
          paths_(db, "SELECT path FROM paths WHERE save_id = ?1 ORDER BY path") {}
    // Remembers only the last save file, so a run of hits from one file costs one lookup. Hits
    // that alternate between files are still right, just looked up again.
    void fill(std::int64_t top, Hit& hit) {
        if (top != top_) {
            top_ = top;
            // Cleared first, so that a save without a row or a path does not keep the values of
            // the one before.
            sha256_.clear();
            paths.clear();
            sha_.bind(1, top);
            if (sha_.step()) sha256_ = sha_.text(0);
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // both are reset before the next save file.
            sha_.reset();
            paths_.bind(1, top);
            while (paths_.step()) paths.push_back(paths_.text(0));
            paths_.reset();
        }
        hit.paths = paths;
        hit.sha256 = sha256_;
    }

private:
    sql::Statement sha_, paths_;
    std::int64_t top_ = -1;
    std::string sha256_;
    std::vector<std::string> paths;
};

// This list and kMemberColumns must keep the same 18 columns in the same order: UNION ALL joins
// them by position and find reads them by index. NULL fills what one kind lacks, and the leading 0
// or 1 tells an object from a member.
constexpr const char* kObjectColumns =
    "0, s.top_id, s.save_id, o.position, 0, s.nested_path, s.target_release, o.library, o.name, NULL, o.type, "
    "o.type_code, o.attribute, o.text, NULL, o.created, NULL, o.size";
constexpr const char* kMemberColumns =
    "1, s.top_id, s.save_id, o.position, m.position, s.nested_path, s.target_release, o.library, o.name, m.name, "
    "o.type, o.type_code, NULL, m.text, m.source_type, m.created, m.changed, NULL";

// Four upper-case hexadecimal digits, filled from the right: 513 gives 0201. Bits above the lowest
// 16 are dropped.
std::string type_code(std::int64_t code) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(4, '0');
    for (int i = 3; i >= 0; --i, code >>= 4) out[static_cast<std::size_t>(i)] = kHex[code & 15];
    return out;
}

}  // namespace

// Words to grep for lead to source lines; otherwise objects and members come from one combined
// query. Hits go to the sink as rows are read, so a Failure can follow hits already delivered.
std::optional<Failure> Catalogue::find(const Query& q, HitSink& sink) {
    sql::Db& db = state_->db;
    try {
        SaveFiles files(db);
        if (!q.grep.empty()) {
            Conditions c;
            std::string match;
            std::vector<std::string> short_words;
            for (const std::string& w : q.grep) {
                if (characters(w) < 3) {
                    short_words.push_back(w);
                    continue;
                }
                // Quoted, a word is a literal phrase to the full-text search and not query syntax;
                // a quote inside it is doubled. The phrases joined by AND travel as one bound
                // value.
                std::string phrase = "\"";
                for (char ch : w) phrase += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                phrase += "\"";
                match += match.empty() ? phrase : " AND " + phrase;
            }
            // A trigram index finds three characters or more; shorter words are looked for
            // in the lines themselves.
            std::string from = "FROM source_lines l";
            // With short words alone the index is left out and the lines are searched directly.
            if (!match.empty()) {
                from = "FROM source_text JOIN source_lines l ON l.line_id = source_text.rowid";
                c.add("source_text MATCH ?", {match});
            }
            for (const std::string& w : short_words)
                c.add("l.text LIKE ? ESCAPE '\\'", {anywhere(Conditions::like_escaped(w))});
            object_conditions(c, q);
            // An object pattern adds nothing here, so the lines of every member in the matching
            // files are found.
            if (q.pattern && q.pattern->kind == patterns::Pattern::Kind::member) c.glob("m.name_folded", q.pattern->member);
            c.words("m.text_folded", q.text);
            sql::Statement s(db, "SELECT s.top_id, s.nested_path, s.target_release, o.library, o.name, m.name, o.type, "
                                 "o.type_code, m.source_type, m.text, l.line, l.sequence, l.text " +
                                     from +
                                     " JOIN members m ON m.member_id = l.member_id"
                                     " JOIN objects o ON o.object_id = m.object_id"
                                     " JOIN saves s ON s.save_id = m.save_id" +
                                     c.sql() + " ORDER BY l.line_id");
            c.bind(s);
            while (s.step()) {
                Hit h;
                h.kind = Hit::Kind::line;
                files.fill(s.integer(0), h);
                h.nested = s.optional_text(1);
                h.target_release = s.optional_text(2);
                h.library = s.text(3);
                h.object = s.text(4);
                h.member = s.text(5);
                h.type = s.optional_text(6);
                h.type_code = type_code(s.integer(7));
                h.source_type = s.optional_text(8);
                h.text = s.optional_text(9);
                h.line = s.integer(10);
                if (!s.null(11)) h.sequence = s.real(11);
                h.line_text = s.text(12);
                sink.hit(h);
            }
            return std::nullopt;
        }

        const bool objects = !q.pattern || q.pattern->kind == patterns::Pattern::Kind::object;
        const bool members = !q.pattern || q.pattern->kind == patterns::Pattern::Kind::member;
        // Each half of the union has its own WHERE clause, and the text words go to the object's
        // text in one and the member's in the other.
        Conditions oc, mc;
        std::string sql;
        if (objects) {
            object_conditions(oc, q);
            oc.words("o.text_folded", q.text);
            sql += std::string("SELECT ") + kObjectColumns + " FROM objects o JOIN saves s ON s.save_id = o.save_id" +
                   oc.sql();
        }
        if (members) {
            object_conditions(mc, q);
            if (q.pattern) mc.glob("m.name_folded", q.pattern->member);
            mc.words("m.text_folded", q.text);
            if (!sql.empty()) sql += " UNION ALL ";
            sql += std::string("SELECT ") + kMemberColumns +
                   " FROM members m JOIN objects o ON o.object_id = m.object_id JOIN saves s ON s.save_id = m.save_id" +
                   mc.sql();
        }
        // Sorts the whole union by column number: outermost save, save inside it, object position,
        // member position.
        sql += " ORDER BY 2, 3, 4, 5";
        sql::Statement s(db, sql);
        // The members' values follow the objects' in the order of the placeholders.
        int next = 1;
        // If the objects' clause binds three values, they take placeholders 1 to 3 and the
        // members' start at 4; without objects the members' start at 1.
        if (objects) {
            oc.bind(s, next);
            next += oc.size();
        }
        if (members) mc.bind(s, next);
        while (s.step()) {
            Hit h;
            h.kind = s.integer(0) == 0 ? Hit::Kind::object : Hit::Kind::member;
            files.fill(s.integer(1), h);
            h.nested = s.optional_text(5);
            h.target_release = s.optional_text(6);
            h.library = s.text(7);
            h.object = s.text(8);
            h.member = s.optional_text(9);
            h.type = s.optional_text(10);
            h.type_code = type_code(s.integer(11));
            h.attribute = s.optional_text(12);
            h.text = s.optional_text(13);
            h.source_type = s.optional_text(14);
            h.created = s.optional_text(15);
            h.changed = s.optional_text(16);
            h.size = s.optional_integer(17);
            sink.hit(h);
        }
    } catch (const sql::Error& e) {
        return failure_of(e);
    }
    return std::nullopt;
}

bool Catalogue::has_source_lines() {
    try {
        // A catalogue that cannot be queried gives the same answer as one without stored lines.
        return state_->db.integer("SELECT EXISTS (SELECT 1 FROM saves WHERE sources = 1)") != 0;
    } catch (const sql::Error&) {
        return false;
    }
}

}  // namespace veld::catalogue
