// Indexing one save file: read and hashed once, its rows staged in the temporary tables while
// it is read, then moved into the catalogue in one write transaction.
#include <map>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/hashing_private.h"
#include "catalogue/schema_private.h"
#include "catalogue/state_private.h"
#include "patterns/patterns.h"
#include "view/tree.h"
#include "view/view.h"

namespace veld::catalogue {

namespace {

// Turns one save file into catalogue rows in two phases. First the file is read through a hashing
// source and its rows are staged in temporary tables, with ids counted from 1. Source lines are
// decoded during that read, before member rows exist, so they are staged under an entry number and
// matched to a row later by nesting blocks, object index and row index. Then one write transaction
// either points the path at content already known by its hash or shifts the staged ids past those
// in use and copies the rows over.
constexpr const char* kNow = "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')";

std::optional<std::string> iso(const std::optional<savfile::DateTime>& t) {
    if (!t) return std::nullopt;
    return savfile::iso8601(*t);
}

// A text as the catalogue stores it: its characters, U+FFFD where a byte did not decode (as
// savf list --json gives it).
std::string stored(const view::Decoded& text) { return text.utf8("\uFFFD"); }
std::optional<std::string> stored(const std::optional<view::Decoded>& text) {
    if (!text) return std::nullopt;
    return stored(*text);
}

// Folds the stored form, so that the folded column is made from the same characters as the plain
// column beside it.
std::optional<std::string> folded(const std::optional<view::Decoded>& text) {
    if (!text) return std::nullopt;
    return patterns::fold(stored(*text));
}

// A release whose code has no name gives null here; code() still keeps the number in its own
// column.
std::optional<std::string> release_name(const std::optional<savfile::Release>& r) {
    if (!r) return std::nullopt;
    if (auto name = r->name()) return std::string(*name);
    return std::nullopt;
}

// Serves releases and save commands alike: T needs only a code field that converts to a 64-bit
// integer.
template <class T>
std::optional<std::int64_t> code(const std::optional<T>& value) {
    if (!value) return std::nullopt;
    return value->code;
}

// These words go into the problems table, so after a change of wording the rows written earlier
// would still hold the old word. A value outside the listed ones comes out as "other".
const char* kind_name(savfile::Problem::Kind kind) {
    switch (kind) {
        case savfile::Problem::Kind::record_number: return "record_number";
        case savfile::Problem::Kind::check_data: return "check_data";
        case savfile::Problem::Kind::entry: return "entry";
        case savfile::Problem::Kind::other: break;
    }
    return "other";
}

// "file" is also the answer for a value not listed. For a finding on the file as a whole the
// number column is left null.
const char* place_name(savfile::Problem::At at) {
    switch (at) {
        case savfile::Problem::At::record: return "record";
        case savfile::Problem::At::block: return "block";
        case savfile::Problem::At::file: break;
    }
    return "file";
}

// "SSSS.SS" as a number, none unless every digit is there.
std::optional<double> sequence_number(std::string_view prefix) {
    // The length is tested first because it guards prefix[4] and the loop below.
    if (prefix.size() < 7 || prefix[4] != '.') return std::nullopt;
    std::int64_t hundredths = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        if (i == 4) continue;
        if (prefix[i] < '0' || prefix[i] > '9') return std::nullopt;
        // Digits are gathered as whole hundredths, so "0012.50" becomes 1250 and the single
        // division at the end gives 12.5.
        hundredths = hundredths * 10 + (prefix[i] - '0');
    }
    return static_cast<double>(hundredths) / 100.0;
}

// A source member's lines into the staging table as they are decoded, under the number of
// their member entry.
class LineStager final : public view::LineSink {
public:
    LineStager(sql::Statement& insert, std::int64_t entry) : insert_(insert), entry_(entry) {}
    // Lines are numbered from 1 in the order they arrive, whatever their sequence numbers say.
    void line(const view::SourceLine& l) override {
        ++lines_;
        insert_.bind(1, entry_).bind(2, lines_);
        // "SSSS.SS YYMMDD ": each a number only when its digits are all there.
        const std::string_view p = l.prefix;
        // Both branches bind something: SQLite keeps bound values across a reset, so a skipped
        // bind could carry the previous line's sequence into this row.
        if (std::optional<double> sequence = sequence_number(p)) insert_.bind(3, *sequence);
        else insert_.bind_null(3);
        // In "0012.50 240315 " the date is the six characters from offset 8, "240315". A prefix
        // under 14 characters is too short to hold it and gives an empty view, which ends as null.
        const std::string_view date = p.size() >= 14 ? p.substr(8, 6) : std::string_view();
        if (date.size() == 6 && date.find('?') == std::string_view::npos && date != "000000") insert_.bind(4, date);
        else insert_.bind_null(4);
        insert_.bind(5, l.text).run();
    }
    std::int64_t lines() const { return lines_; }

private:
    // Borrowed from the SourceStager, so one prepared insert serves the lines of all entries.
    sql::Statement& insert_;
    std::int64_t entry_;
    std::int64_t lines_ = 0;
};

// Every source member's entry, as the reader meets it: its lines staged, and where its member
// row is kept to be found once the whole save is read.
class SourceStager final : public savfile::MemberVisitor {
public:
    // What place() needs to find the member row after the read. Object and row are kept as
    // indexes, not pointers, so they do not depend on the reader's vectors staying where they are
    // once the callback returns.
    struct Entry {
        std::vector<std::uint64_t> blocks;  // of the saved save files it lies in
        std::size_t object = 0;             // in its save's objects
        std::optional<std::size_t> row;     // in the object's members
        savfile::Text member;
        std::int64_t lines = 0;
    };

    // The staging tables must exist before this is built, since SQLite looks up the table when it
    // prepares the insert.
    SourceStager(sql::Db& db, savfile::TextDecoder& decoder)
        : decoder_(decoder),
          insert_(db, "INSERT INTO temp.stage_lines (entry, line, sequence, changed, text) VALUES (?1, ?2, ?3, ?4, ?5)") {}

    // Runs while the reader is inside the entry. The body is pulled through decode_member into the
    // decoder, from there to SourceLines, and each finished line reaches LineStager, which inserts
    // it; no member's text is gathered in memory here.
    void member(const savfile::MemberEntry& e, savfile::EntryBody& body) override {
        // The members whose text savf extract writes, in the same text.
        const view::MemberPlan plan = view::plan_member(e, std::nullopt, false);
        // Entries skipped here get no number, so the numbers run without gaps over the source
        // entries.
        if (plan.kind != view::MemberPlan::Kind::source) return;
        const savfile::Ccsid ccsid = plan.ccsid;
        Entry entry;
        // A member of the outermost save has no nesting and keeps an empty list, the same key
        // walk() uses for that save.
        for (const savfile::Nesting& n : e.nesting) entry.blocks.push_back(n.block);
        // The distance from the start of the vector is the index, so e.object has to point into
        // e.save.objects.
        entry.object = static_cast<std::size_t>(e.object - e.save.objects.data());
        // Left empty when the entry has no row in the object's member list; place() then makes
        // one.
        if (e.row) entry.row = static_cast<std::size_t>(e.row - e.object->members.data());
        entry.member = e.member;
        // The number is the index this entry will have plus one, taken before the push_back below.
        // place() counts the same way, so nothing else may be added to entries in between.
        LineStager stager(insert_, static_cast<std::int64_t>(entries.size()) + 1);
        view::SourceLines lines(decoder_, ccsid, stager);
        savfile::MemberDecoder decoder(lines);
        savfile::decode_member(e, body, decoder);
        entry.lines = stager.lines();
        entries.push_back(std::move(entry));
    }

    std::vector<Entry> entries;

private:
    savfile::TextDecoder& decoder_;
    sql::Statement insert_;
};

// The rows of one save file and the saves inside it, into the staging tables, with ids from 1
// (shifted to free ids under the write lock).
class TreeStager {
public:
    // Six statements are prepared once and reused for every row. top_id is the literal 1 because
    // walk() numbers the outermost save first, and index() later shifts it with the other ids.
    // source_lines starts as null and is filled in only for members that place() reaches, which
    // keeps "no lines taken" apart from a count of 0.
    TreeStager(sql::Db& db, view::Texts& texts, bool sources)
        : texts_(texts), sources_(sources),
          save_(db, R"sql(INSERT INTO temp.stage_saves (save_id, parent_id, top_id, sha256, size, records,
 not_a_save_file, written, header_records, machine_type, machine_model, target_release, target_release_code,
 saved_on_release, saved_on_release_code, release_sublevel, save_command, save_command_code, library, saved_at,
 system_name, serial_number, asp_device, object_count, compression, nested_path, saved_save_file,
 saved_save_file_library, block, problem_count, sources, indexed_at)
VALUES (?1, ?2, 1, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22,
 ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, )sql" + std::string(kNow) + ")"),
          object_(db, R"sql(INSERT INTO temp.stage_objects (object_id, save_id, position, library, name, type,
 type_code, attribute, owner, size, text, created, created_release, creator, created_on_system, logical_file,
 source_file, keyed_file, record_format, record_length, descriptor, library_folded, name_folded, text_folded, path)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23,
 ?24, ?25))sql"),
          member_(db, R"sql(INSERT INTO temp.stage_members (member_id, object_id, save_id, position, name,
 source_type, text, text_ccsid, created, changed, records_current, records_deleted, source_lines, name_folded,
 text_folded) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, NULL, ?13, ?14))sql"),
          problem_(db, R"sql(INSERT INTO temp.stage_problems (problem_id, save_id, kind, place, number, message,
 more, finding) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8))sql"),
          lines_(db, "UPDATE temp.stage_members SET source_lines = ?2 WHERE member_id = ?1"),
          entry_(db, "INSERT INTO temp.stage_entries (entry, member_id) VALUES (?1, ?2)") {}

    // Has to run before place(), which looks up the ids recorded here. It is meant for one save
    // tree per stager, as top_id relies on the outermost save having id 1.
    void stage(const savfile::SaveFile& save, const std::string& sha256) {
        walk(save, std::nullopt, nullptr, std::nullopt, {}, "", std::nullopt, sha256);
    }

    // Each source entry's lines go to its member row; an entry without a row of its own gets
    // one (its name, nothing else the file does not give).
    void place(const std::vector<SourceStager::Entry>& entries) {
        // k + 1 is the number the entry's lines were staged under, so the entries must come in the
        // order SourceStager gathered them.
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const SourceStager::Entry& e = entries[k];
            auto save = saves_.find(e.blocks);
            // An entry whose save or object the walk did not record gets no stage_entries row. The
            // join in index() then leaves its lines out of the catalogue, and they are not counted
            // either.
            if (save == saves_.end() || e.object >= save->second.objects.size()) continue;
            SaveIds& ids = save->second;
            std::int64_t member_id = 0;
            if (e.row && *e.row < ids.members[e.object].size()) {
                member_id = ids.members[e.object][*e.row];
            } else {
                const std::string name = stored(texts_.convert(e.member, [] { return std::string("member name"); }));
                member_id = ++members_;
                member_.bind(1, member_id).bind(2, ids.objects[e.object]).bind(3, ids.save);
                // The new row goes after the ones the object has: with three members it takes
                // position 4. Two such entries get two rows, even under the same name.
                member_.bind(4, static_cast<std::int64_t>(ids.members[e.object].size()) + 1).bind(5, name);
                // Parameters 6 to 12 run from the source type to the deleted record count, none of
                // which the entry alone supplies.
                for (int i = 6; i <= 12; ++i) member_.bind_null(i);
                member_.bind(13, patterns::fold(name)).bind_null(14).run();
                // Recorded so that the next row added to this object gets the following position.
                ids.members[e.object].push_back(member_id);
            }
            lines_.bind(1, member_id).bind(2, e.lines).run();
            // This link is what later turns an entry number into a member id. Both ids in it stay
            // unshifted.
            entry_.bind(1, static_cast<std::int64_t>(k) + 1).bind(2, member_id).run();
            line_count_ += e.lines;
        }
    }

    std::int64_t saves() const { return saves_count_; }
    std::int64_t objects() const { return objects_; }
    std::int64_t members() const { return members_; }
    std::int64_t problems() const { return problems_; }
    std::int64_t lines() const { return line_count_; }

private:
    struct SaveIds {
        std::int64_t save = 0;
        std::vector<std::int64_t> objects;               // by index in the save
        std::vector<std::vector<std::int64_t>> members;  // by object, then row
    };

    // Writes one save's row, then its findings, then its objects with their members, and last
    // calls itself for each save nested in it. A save is numbered before those inside it, so a
    // parent's id is always lower than its children's. parent, nested and names are empty only for
    // the outermost save.
    void walk(const savfile::SaveFile& save, std::optional<std::int64_t> parent, const savfile::NestedSave* nested,
              const std::optional<view::NestedTexts>& names, std::vector<std::uint64_t> blocks, const std::string& where, std::optional<std::string> nested_path,
              const std::string& sha256) {
        const std::int64_t id = ++saves_count_;
        // The key is the chain of block numbers leading to the save: {} for the outermost, {40}
        // for one in its block 40, {40, 7} for one in block 7 of that.
        SaveIds& ids = saves_[blocks];
        ids.save = id;
        view::SaveTexts st = view::save_texts(save, texts_, where);
        std::optional<std::string> compression;
        // Several formats are joined with commas in the order the reader gives them; none at all
        // leaves the column null.
        for (savfile::BodyFormat f : save.compression)
            compression = (compression ? *compression + "," : "") + view::format_key(f);
        // Summed from the reader's own counters, so the column does not depend on how many finding
        // rows are written below.
        std::uint64_t findings = 0;
        for (std::uint64_t n : save.problem_counts) findings += n;
        save_.bind(1, id).bind(2, parent);
        // The hash is of the whole file, so only the outermost row carries it; a nested save is
        // reached through its parent_id.
        if (parent) save_.bind_null(3);
        else save_.bind(3, sha256);
        save_.bind(4, save.size).bind(5, save.records).bind(6, save.not_a_save_file).bind(7, iso(save.written));
        // Here and below, a value the file does not give is bound as null and so stays distinct
        // from a real zero.
        save_.bind(8, save.header_records ? std::optional<std::int64_t>(*save.header_records) : std::nullopt);
        save_.bind(9, stored(st.machine_type)).bind(10, stored(st.machine_model));
        save_.bind(11, release_name(save.target_release)).bind(12, code(save.target_release));
        save_.bind(13, release_name(save.release_saved_on)).bind(14, code(save.release_saved_on));
        save_.bind(15, save.release_sublevel ? std::optional<std::int64_t>(*save.release_sublevel) : std::nullopt);
        std::optional<std::string> command;
        if (save.save_command)
            if (auto name = save.save_command->name()) command = std::string(*name);
        save_.bind(16, command).bind(17, code(save.save_command));
        save_.bind(18, stored(st.library)).bind(19, iso(save.saved_at)).bind(20, stored(st.system_name));
        save_.bind(21, stored(st.serial_number)).bind(22, stored(st.asp_device));
        save_.bind(23, save.object_count ? std::optional<std::int64_t>(*save.object_count) : std::nullopt);
        save_.bind(24, compression).bind(25, nested_path);
        if (nested && names) {
            save_.bind(26, stored(names->name)).bind(27, stored(names->library)).bind(28, nested->block);
        } else {
            save_.bind_null(26).bind_null(27).bind_null(28);
        }
        // The flag is what index() reads later to decide whether known content already has its
        // source lines.
        save_.bind(29, findings).bind(30, sources_).run();

        // Every finding, each of its sort: damage (the problems), what was not understood, notes.
        auto findings_of = [&](const std::vector<savfile::Problem>& of, const char* finding) {
            for (const savfile::Problem& p : of) {
                // One running number covers all three sorts of finding and all nested saves, so
                // problem ids stay unique within the staged tree; the finding column tells the
                // sorts apart.
                problem_.bind(1, ++finding_rows_).bind(2, id).bind(3, kind_name(p.kind)).bind(4, place_name(p.at));
                if (p.at == savfile::Problem::At::file) problem_.bind_null(5);
                else problem_.bind(5, p.number);
                problem_.bind(6, p.message).bind(7, p.more).bind(8, finding).run();
            }
        };
        findings_of(save.problems, "damage");
        // Only damage enters the reported total, though all three sorts get rows in the table.
        problems_ += static_cast<std::int64_t>(save.problems.size());
        findings_of(save.not_understood, "not_understood");
        findings_of(save.notes, "note");

        // Sized before the loop so that an object without members still has an empty list, which
        // place() can index by object number.
        ids.members.resize(save.objects.size());
        for (std::size_t i = 0; i < save.objects.size(); ++i) {
            const savfile::Object& o = save.objects[i];
            view::ObjectTexts t = view::object_texts(o, i, texts_, where);
            const std::int64_t object_id = ++objects_;
            // One id per object in the reader's order, so an Entry's object index picks the right
            // id.
            ids.objects.push_back(object_id);
            std::string_view type = savfile::type_name(o.type);
            object_.bind(1, object_id).bind(2, id).bind(3, static_cast<std::int64_t>(i) + 1);
            object_.bind(4, stored(t.library)).bind(5, stored(t.name));
            // A type without a known name is stored as null; its numeric code is kept in the next
            // column.
            if (type.empty()) object_.bind_null(6);
            else object_.bind(6, type);
            object_.bind(7, static_cast<std::int64_t>(o.type)).bind(8, stored(t.attribute)).bind(9, stored(t.owner));
            object_.bind(10, o.size ? std::optional<std::int64_t>(*o.size) : std::nullopt);
            object_.bind(11, stored(t.text)).bind(12, iso(o.created)).bind(13, stored(t.created_release)).bind(14, stored(t.creator));
            object_.bind(15, stored(t.created_on_system));
            // The three flags come from one optional value, so they are either all known or all
            // null.
            if (o.file_kind) object_.bind(16, o.file_kind->logical).bind(17, o.file_kind->source).bind(18, o.file_kind->keyed);
            else object_.bind_null(16).bind_null(17).bind_null(18);
            object_.bind(19, stored(texts_.convert(o.record_format, [&] { return where + "object " + t.label + " record format"; })));
            object_.bind(20, o.record_length ? std::optional<std::int64_t>(*o.record_length) : std::nullopt);
            object_.bind(21, o.descriptor).bind(22, patterns::fold(stored(t.library))).bind(23, patterns::fold(stored(t.name)));
            object_.bind(24, folded(t.text)).bind(25, stored(t.path)).run();
            for (std::size_t r = 0; r < o.members.size(); ++r) {
                const savfile::Member& m = o.members[r];
                view::MemberTexts mt = view::member_texts(m, t, texts_, where);
                const std::int64_t member_id = ++members_;
                // Pushed in row order, which lets an Entry's row index find this id.
                ids.members[i].push_back(member_id);
                member_.bind(1, member_id).bind(2, object_id).bind(3, id).bind(4, static_cast<std::int64_t>(r) + 1);
                member_.bind(5, stored(mt.name)).bind(6, stored(mt.source_type)).bind(7, stored(mt.text));
                std::optional<std::int64_t> ccsid;
                if (m.text && m.text->ccsid) ccsid = *m.text->ccsid;
                member_.bind(8, ccsid).bind(9, iso(m.created)).bind(10, iso(m.changed));
                member_.bind(11, m.records_current ? std::optional<std::int64_t>(*m.records_current) : std::nullopt);
                member_.bind(12, m.records_deleted ? std::optional<std::int64_t>(*m.records_deleted) : std::nullopt);
                member_.bind(13, patterns::fold(stored(mt.name))).bind(14, folded(mt.text)).run();
            }
        }

        for (const savfile::NestedSave& n : save.nested) {
            view::NestedTexts nt = view::nested_texts(n, texts_, where);
            // A copy for each nested save, since its siblings start from the same parent chain.
            std::vector<std::uint64_t> inner = blocks;
            inner.push_back(n.block);
            // Labels build up on the way down, as in "A > B" for B inside A. The hash is passed
            // along unchanged, but rows with a parent do not store it.
            walk(n.save, id, &n, nt, std::move(inner), view::inside(where, nt.label),
                 nested_path ? *nested_path + " > " + nt.label : nt.label, sha256);
        }
    }

    view::Texts& texts_;
    bool sources_;
    sql::Statement save_, object_, member_, problem_, lines_, entry_;
    std::map<std::vector<std::uint64_t>, SaveIds> saves_;
    std::int64_t saves_count_ = 0, objects_ = 0, members_ = 0, problems_ = 0, line_count_ = 0;
    std::int64_t finding_rows_ = 0;  // the rows of the problems table: damage, not understood, notes
};

// The queries passed in wrap max() in coalesce, so an empty table gives 0 and its first new id is
// 1.
std::int64_t max_id(sql::Db& db, const char* sql) { return db.integer(sql); }

}  // namespace

// Failures come back in the result: a file that cannot be read as unreadable, a database error as
// failed. Exceptions other than sql::Error raised while staging roll the staging back and go on to
// the caller.
Indexed Catalogue::index(const std::string& path, Files& files, savfile::TextDecoder& decoder,
                         const IndexOptions& options) {
    Indexed r;
    // The full path is the key in the paths table, while the file is opened under the path as
    // given.
    r.path = full_path(path);
    sql::Db& db = state_->db;

    // A path that cannot be read is recorded as such; the content it named before goes when
    // nothing else names it.
    auto unreadable = [&](const savfile::ReadError& error) {
        r.read_error = error;
        r.outcome = Indexed::Outcome::unreadable;
        r.failure = state_->write([&] {
            sql::Statement old(db, "SELECT save_id FROM paths WHERE path = ?1");
            old.bind(1, r.path);
            // Null both for a path not seen before and for one recorded as unreadable; neither has
            // earlier content to let go of.
            std::optional<std::int64_t> before = old.step() ? old.optional_integer(0) : std::nullopt;
            // Ends the open query before the same table is written to.
            old.reset();
            sql::Statement record(db, std::string(R"sql(INSERT INTO paths (path, save_id, read_error, indexed_at)
VALUES (?1, NULL, ?2, )sql") + kNow + R"sql() ON CONFLICT (path) DO UPDATE SET save_id = NULL,
 read_error = excluded.read_error, indexed_at = excluded.indexed_at)sql");
            record.bind(1, r.path).bind(2, error.message).run();
            // Comes after the update, because until then this path itself still names the old
            // content.
            state_->drop_if_unnamed(before);
        });
        // read_error stays set, so the caller can still see why the file could not be read.
        if (r.failure) r.outcome = Indexed::Outcome::failed;
        return r;
    };

    savfile::ReadError open_error;
    std::unique_ptr<savfile::ByteSource> source = files.open(path, open_error);
    if (!source) return unreadable(open_error);

    std::string sha256;
    view::Texts texts(decoder, std::nullopt);
    try {
        // Done once per connection. The flag is set only after the tables are made, so an
        // exception leaves it false and the next call tries again.
        if (!state_->staging) {
            create_staging(db);
            state_->staging = true;
        }
        // The staging tables are the connection's own: filling them takes no lock of the
        // catalogue.
        db.exec("BEGIN");
        try {
            // Cleared at the start and not after use: the rows of the previous run lie there until
            // now, and a rollback brings them back for the next run to clear.
            db.exec("DELETE FROM temp.stage_saves; DELETE FROM temp.stage_objects; DELETE FROM temp.stage_members;"
                    "DELETE FROM temp.stage_problems; DELETE FROM temp.stage_lines; DELETE FROM temp.stage_entries;");
            HashingSource hashing(*source);
            std::optional<SourceStager> sources;
            if (options.sources) sources.emplace(db, decoder);
            savfile::ReadOptions read;
            read.mode = savfile::Mode::check;
            // The reader gets a pointer into the optional, so sources must stay in place until the
            // read is over.
            if (sources) read.members = &*sources;
            savfile::SaveFile save = savfile::read_save_file(hashing, path, read);
            if (save.read_error) {
                // The staging transaction has to end first, as unreadable() starts a write
                // transaction and SQLite does not nest BEGIN.
                db.exec("ROLLBACK");
                return unreadable(*save.read_error);
            }
            // The hash is of every byte: whatever the reader left unread is read here.
            std::vector<std::uint8_t> rest(64 * 1024);
            savfile::ReadResult more;
            // Stops at the first read that gives no bytes, which may be the end of the file or an
            // error; the test after the loop tells them apart.
            do more = hashing.read(rest);
            while (more.count > 0);
            if (more.error) {
                db.exec("ROLLBACK");
                return unreadable(*more.error);
            }
            // Taken once the loop has drained the source, since the digest call closes the hash.
            sha256 = hashing.hex_digest();
            // Texts as savf list --json gives them, the save's mixed CCSID for those without one.
            texts.use_mixed(savfile::mixed_text_ccsid(save));
            // Follows use_mixed because the walk converts texts as it goes.
            TreeStager tree(db, texts, options.sources);
            tree.stage(save, sha256);
            // Needs the ids the walk has just recorded, so it cannot come before stage().
            if (sources) tree.place(sources->entries);
            db.exec("COMMIT");
            r.not_a_save_file = save.not_a_save_file;
            // The counts take in nested saves and the members place() added. They describe the
            // file just read, even when its content turns out to be known and no rows are copied.
            r.saves = static_cast<std::uint64_t>(tree.saves());
            r.objects = static_cast<std::uint64_t>(tree.objects());
            r.members = static_cast<std::uint64_t>(tree.members());
            r.problems = static_cast<std::uint64_t>(tree.problems());
            r.lines = static_cast<std::uint64_t>(tree.lines());
        } catch (...) {
            // Called directly with its result ignored: some SQLite errors have already ended the
            // transaction, and a ROLLBACK then fails in its turn, which must not hide the first
            // error.
            sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const sql::Error& e) {
        r.failure = failure_of(e);
        r.outcome = Indexed::Outcome::failed;
        return r;
    }
    r.notes = texts.take_notes();

    r.failure = state_->write([&] {
        r.replaced = false;
        sql::Statement old(db, "SELECT save_id FROM paths WHERE path = ?1");
        old.bind(1, r.path);
        std::optional<std::int64_t> before = old.step() ? old.optional_integer(0) : std::nullopt;
        old.reset();
        sql::Statement known(db, "SELECT save_id, sources FROM saves WHERE sha256 = ?1 AND parent_id IS NULL");
        known.bind(1, sha256);
        std::optional<std::int64_t> existing;
        bool existing_sources = false;
        if (known.step()) {
            existing = known.integer(0);
            existing_sources = known.integer(1) != 0;
        }
        // Closes the query on saves before rows of that table are changed.
        known.reset();

        std::int64_t save_id = 0;
        // Known content will do if it has its lines or none are asked for. Content indexed with
        // lines therefore keeps them when it is indexed again without.
        if (existing && (existing_sources || !options.sources)) {
            save_id = *existing;
            // Unchanged when this path already named the content, linked when it was known only
            // through another path or the path named something else before.
            r.outcome = before == existing ? Indexed::Outcome::unchanged : Indexed::Outcome::linked;
        } else {
            // New content, or content known without the source lines now asked for: its rows go
            // in under ids above every id in use.
            if (existing) {
                // Its hash moves to the new rows, which take its place below.
                sql::Statement unhash(db, "UPDATE saves SET sha256 = NULL WHERE save_id = ?1");
                unhash.bind(1, *existing).run();
            }
            // The highest ids are read inside the write transaction, so no other writer can take
            // the numbers above them before the copy is done.
            const std::int64_t saves = max_id(db, "SELECT coalesce(max(save_id), 0) FROM main.saves");
            const std::int64_t objects = max_id(db, "SELECT coalesce(max(object_id), 0) FROM main.objects");
            const std::int64_t members = max_id(db, "SELECT coalesce(max(member_id), 0) FROM main.members");
            const std::int64_t problems = max_id(db, "SELECT coalesce(max(problem_id), 0) FROM main.problems");
            const std::int64_t lines = max_id(db, "SELECT coalesce(max(line_id), 0) FROM main.source_lines");
            // With 40 as the highest id in use, staged saves 1 to 3 become 41 to 43 and top_id
            // becomes 41. A null parent_id stays null, as null plus a number is null in SQL.
            sql::Statement shift_saves(db, "UPDATE temp.stage_saves SET save_id = save_id + ?1, "
                                           "parent_id = parent_id + ?1, top_id = top_id + ?1");
            shift_saves.bind(1, saves).run();
            // Each kind of id has its own offset, and a reference must move by the offset of the
            // table it points to.
            sql::Statement shift_objects(db, "UPDATE temp.stage_objects SET object_id = object_id + ?1, "
                                             "save_id = save_id + ?2");
            shift_objects.bind(1, objects).bind(2, saves).run();
            sql::Statement shift_members(db, "UPDATE temp.stage_members SET member_id = member_id + ?1, "
                                             "object_id = object_id + ?2, save_id = save_id + ?3");
            shift_members.bind(1, members).bind(2, objects).bind(3, saves).run();
            sql::Statement shift_problems(db, "UPDATE temp.stage_problems SET problem_id = problem_id + ?1, "
                                              "save_id = save_id + ?2");
            shift_problems.bind(1, problems).bind(2, saves).run();
            // SELECT * matches columns by position, so a staging table and its catalogue table
            // must keep the same columns in the same order. Saves go in before objects and objects
            // before members, so a row's owner is there first.
            db.exec("INSERT INTO main.saves SELECT * FROM temp.stage_saves ORDER BY save_id;"
                    "INSERT INTO main.objects SELECT * FROM temp.stage_objects ORDER BY object_id;"
                    "INSERT INTO main.members SELECT * FROM temp.stage_members ORDER BY member_id;"
                    "INSERT INTO main.problems SELECT * FROM temp.stage_problems ORDER BY problem_id;");
            // Line ids follow the staging order: rowid 5 above a highest id of 1000 becomes 1005.
            // stage_entries was not shifted, so its member ids get the members offset here, the
            // same one shift_members used.
            sql::Statement add_lines(db, R"sql(INSERT INTO main.source_lines (line_id, member_id, line, sequence, changed, text)
SELECT l.rowid + ?1, e.member_id + ?2, l.line, l.sequence, l.changed, l.text
  FROM temp.stage_lines l JOIN temp.stage_entries e USING (entry) ORDER BY l.rowid)sql");
            add_lines.bind(1, lines).bind(2, members).run();
            // The rowid is the line_id, so a row found in source_text leads back to its line. The
            // condition picks just the lines added above.
            sql::Statement index_lines(db, "INSERT INTO main.source_text (rowid, text) "
                                           "SELECT line_id, text FROM main.source_lines WHERE line_id > ?1");
            index_lines.bind(1, lines).run();
            // The outermost save was staged as 1, so this is its id after the shift.
            save_id = saves + 1;
            if (existing) {
                // The same content without its lines: the paths that named it name the new rows.
                sql::Statement move(db, "UPDATE paths SET save_id = ?1 WHERE save_id = ?2");
                move.bind(1, save_id).bind(2, *existing).run();
                // Dropped only after the paths have moved, so that none is left naming rows that
                // are gone.
                state_->drop(*existing);
                // This path was moved too. Without the change the test below would report the
                // content as replaced and try to drop the old rows again.
                if (before == existing) before = save_id;
            }
            r.outcome = Indexed::Outcome::added;
        }
        // An unchanged path keeps its row as it stands, with its earlier indexed_at; otherwise the
        // link also clears a read error recorded before.
        if (r.outcome != Indexed::Outcome::unchanged || !existing || before != existing) {
            sql::Statement link(db, std::string(R"sql(INSERT INTO paths (path, save_id, read_error, indexed_at)
VALUES (?1, ?2, NULL, )sql") + kNow + R"sql() ON CONFLICT (path) DO UPDATE SET save_id = excluded.save_id,
 read_error = NULL, indexed_at = excluded.indexed_at)sql");
            link.bind(1, r.path).bind(2, save_id).run();
        }
        // True when the path named different content until now. That content goes only if no other
        // path names it, which can be judged only after the link above.
        if (before && *before != save_id) {
            r.replaced = true;
            state_->drop_if_unnamed(before);
        }
    });
    // Overrides whatever outcome the body had set before the transaction failed.
    if (r.failure) r.outcome = Indexed::Outcome::failed;
    return r;
}

}  // namespace veld::catalogue
