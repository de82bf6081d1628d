// savf extract: the member hook's entries decoded and written under DIR, with the lines and
// the summary of what was written.
#include "savf/extract.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "patterns/patterns.h"
#include "savf/host_source.h"
#include "savfile/record.h"
#include "savfile/savfile.h"
#include "view/records.h"
#include "view/view.h"

namespace veld::savf {

namespace {

using json = nlohmann::ordered_json;

constexpr std::size_t kWriteBuffer = 64 * 1024;

// The time a member's files get: its last change, else its creation (a member never changed),
// in the saving system's local time, which is taken as this machine's; none when the save
// gives neither.
std::optional<LocalTime> member_time(const savfile::MemberEntry& e) {
    if (!e.row) return std::nullopt;
    const std::optional<savfile::DateTime>& when = e.row->changed ? e.row->changed : e.row->created;
    if (!when) return std::nullopt;
    return LocalTime{when->year, when->month, when->day, when->hour, when->minute, when->second,
                     when->microsecond ? *when->microsecond / 10'000 : 0};
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Words for what stands where --force would replace a file: only a file is replaced.
std::string in_the_way(HostEntry entry) {
    switch (entry) {
        case HostEntry::link: return "a symbolic link stands there (--force replaces only files)";
        case HostEntry::folder: return "a folder stands there (--force replaces only files)";
        case HostEntry::other: return "something that is not a file stands there (--force replaces only files)";
        case HostEntry::none:
        case HostEntry::file: break;
    }
    return "";
}

// Where a member's file goes: into its folder, to standard output (-p), or nowhere (what -p
// leaves out: the fields beside a member's records).
enum class Into : std::uint8_t { folder, standard_output, nowhere };

// A file being written: created under a temporary name in its folder, its bytes gathered in a
// buffer and written in large pieces, given the member's time after its last byte, and given its
// name only when it is complete, so that a failed write leaves nothing under the name. The
// first failure is kept and ends the writing. To standard output the bytes go on as they come
// (a failed output is the run's, said once), and nowhere they are dropped.
class OutFile final : public view::Sink {
public:
    OutFile(Platform& platform, HostFolder folder, std::string name, std::string path, Into into, Output& output,
            std::optional<LocalTime> time)
        : platform_(platform), folder_(folder), name_(std::move(name)), path_(std::move(path)), into_(into),
          output_(output), time_(time) {}
    ~OutFile() {
        if (file_) platform_.discard_host_file(*file_);
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // Starts the file, unless something stands at its name that may not be replaced (a file
    // without `force`; anything but a file with it); false with error() set.
    bool open(bool force) {
        if (into_ != Into::folder) return true;
        force_ = force;
        HostEntry there = HostEntry::none;
        HostStatus s = platform_.look_in_host_folder(folder_, name_, there);
        if (s && there != HostEntry::none) {
            error_ = force ? in_the_way(there) : "already there (--force replaces it)";
            if (error_->empty()) error_.reset();
            else return false;
        }
        HostFile file = -1;
        if (s) s = platform_.create_host_file(folder_, file);
        if (!s) {
            error_ = s.message;
            return false;
        }
        file_ = file;
        return true;
    }
    void out(std::string_view bytes) override { write(bytes); }
    void write(std::string_view bytes) {
        if (into_ == Into::standard_output) output_.out(bytes);
        if (!file_ || error_) return;
        buffer_.append(bytes);
        if (buffer_.size() >= kWriteBuffer) flush();
    }
    // Writes what is gathered and gives the file its name; false when anything failed, and then
    // nothing stands under the name.
    bool close() {
        if (!file_) return !error_;
        flush();
        const HostFile file = *file_;
        file_.reset();
        if (!error_ && time_)
            if (HostStatus s = platform_.set_host_file_time(file, *time_); !s)
                error_ = "its time could not be set: " + s.message;
        if (error_) {
            platform_.discard_host_file(file);
            *error_ += "; nothing is left under this name";
            return false;
        }
        HostStatus s = platform_.commit_host_file(file, name_, force_);
        if (s) return true;
        switch (s.error) {
            case HostError::exists: error_ = "already there (--force replaces it)"; break;
            case HostError::in_use: error_ = "the save file being read stands there; it is never replaced"; break;
            case HostError::link: error_ = in_the_way(HostEntry::link); break;
            case HostError::is_directory: error_ = in_the_way(HostEntry::folder); break;
            case HostError::not_regular: error_ = in_the_way(HostEntry::other); break;
            default: error_ = s.message + "; nothing is left under this name"; break;
        }
        return false;
    }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& error() const { return error_; }

private:
    void flush() {
        if (!file_ || error_ || buffer_.empty()) return;
        HostStatus s = platform_.write_host_file(
            *file_, {reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size()});
        buffer_.clear();
        if (!s) error_ = s.message;
    }

    Platform& platform_;
    HostFolder folder_;
    std::string name_;  // in its folder
    std::string path_;  // as the user is shown it
    Into into_;
    Output& output_;
    std::optional<LocalTime> time_;  // the member's, as local time
    bool force_ = false;
    std::optional<HostFile> file_;
    std::string buffer_;
    std::optional<std::string> error_;
};

// The folders of the member being written, DIR first, each held open and each made through the
// handle of the one above it, so that nothing changed by path meanwhile (a folder moved away, a
// link put in its place) leads a later file out of DIR. Only the chain of the current member is
// held: members of one file come one after the other, and a folder reopened later is reached
// through the same chain again.
class Folders {
public:
    explicit Folders(Platform& platform) : platform_(platform) {}
    ~Folders() { close_below(0); }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    // Holds the folders of `paths` (outermost first, as the tree gives them); the handle of the
    // last, or none with the failure said once for the folder that could not be had.
    std::optional<HostFolder> hold(const std::vector<std::string>& paths, std::string& failed_path,
                                   std::string& why) {
        std::size_t same = 0;
        while (same < chain_.size() && same < paths.size() && chain_[same].first == paths[same]) ++same;
        close_below(same);
        for (std::size_t i = same; i < paths.size(); ++i) {
            HostFolder folder = -1;
            bool created = false;
            HostStatus s = i == 0 ? platform_.open_host_folder(paths[0], folder, created)
                                  : platform_.make_host_folder(chain_.back().second,
                                                               paths[i].substr(paths[i - 1].size() + 1), folder, created);
            if (!s) {
                failed_path = paths[i];
                why = s.message;
                return std::nullopt;
            }
            chain_.emplace_back(paths[i], folder);
        }
        return chain_.back().second;
    }

private:
    void close_below(std::size_t depth) {
        while (chain_.size() > depth) {
            platform_.close_host_folder(chain_.back().second);
            chain_.pop_back();
        }
    }

    Platform& platform_;
    std::vector<std::pair<std::string, HostFolder>> chain_;
};

class RawRecords final : public savfile::RecordSink {
public:
    explicit RawRecords(OutFile& out) : out_(out) {}
    void record(std::uint64_t, std::span<const std::uint8_t> bytes) override {
        out_.write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }

private:
    OutFile& out_;
};

class Extractor final : public savfile::MemberVisitor {
public:
    Extractor(Platform& platform, Output& output, savfile::TextDecoder& decoder, const ExtractOptions& o,
              std::string directory, view::NameRules rules)
        : platform_(platform), output_(output), decoder_(decoder), o_(o), texts_(decoder, o.ccsid),
          tree_(std::move(directory), rules), folders_(platform), matched_(o.patterns.size(), false) {
        for (const std::string& text : o.patterns)
            if (std::optional<patterns::Pattern> p = patterns::parse(text, patterns::Slash::either).pattern)
                patterns_.push_back(std::move(*p));
            else
                patterns_.emplace_back();  // not reached: the command line checks them
    }

    void member(const savfile::MemberEntry& e, savfile::EntryBody& body) override;
    ExitStatus finish(const savfile::SaveFile& save);

private:
    // A selected member and where its files go.
    struct Target {
        const savfile::MemberEntry& entry;
        savfile::EntryBody& body;
        view::Decoded label;  // "FILE/MEMBER", after "LIB/SAVF: " for each saved save file it lies in
        view::Decoded library, file, member;
        std::string folder;   // DIR/[LIBRARY/SAVEFILE/...]LIBRARY/FILE
        HostFolder handle;    // of that folder, held (none with -p)
        std::optional<LocalTime> time;  // its last change, else its creation
    };

    view::Decoded name(const savfile::Text& t, const char* what) {
        return texts_.convert(t, [&] { return std::string(what); });
    }
    bool selected(const savfile::MemberEntry& e, const view::Decoded& file, const view::Decoded& member);
    // The member's folder, made with the folders above it and held; none when one could not be
    // made (said once for each folder).
    std::optional<std::pair<std::string, HostFolder>> place(const savfile::MemberEntry& e, const view::Decoded& library,
                                                            const view::Decoded& file);
    // The file `path` in the target's folder; with -p standard output, and nowhere for what
    // only describes the records (`records` false).
    Into into(bool records) const {
        return !o_.to_stdout ? Into::folder : records ? Into::standard_output : Into::nowhere;
    }
    // With -p a file is named by where it would be written, below DIR.
    std::string shown_path(const std::string& path) const {
        return o_.to_stdout ? "standard output (" + path.substr(tree_.directory().size() + 1) + ")" : path;
    }
    OutFile out_file(const Target& t, const std::string& path, bool records = true) {
        return OutFile(platform_, t.handle, path.substr(t.folder.size() + 1), shown_path(path), into(records),
                       output_, t.time);
    }
    void write_source(const Target& t, savfile::Ccsid ccsid);
    void write_data(const Target& t);
    void write_table(const Target& t);
    json fields_document(const Target& t, std::optional<std::uint16_t> record_length, std::uint64_t records);
    // `why` as the reader would report it; `after` what became of the member's file.
    void failed(const savfile::MemberEntry& e, const view::Decoded& label, const std::string& why, ExitStatus status,
                const std::string& after = "");
    void not_written(const std::string& path, const std::string& why);
    json written_json(const Target& t, const std::string& path, const char* kind, std::uint64_t records,
                      std::optional<savfile::Ccsid> ccsid, const std::string* fields);

    Platform& platform_;
    Output& output_;
    savfile::TextDecoder& decoder_;
    const ExtractOptions& o_;
    view::Texts texts_;
    view::Tree tree_;
    Folders folders_;
    std::set<std::string> unmade_;  // folders that could not be made (said once)
    std::vector<patterns::Pattern> patterns_;  // of o_.patterns, in their order
    std::vector<bool> matched_;
    std::set<std::string> reported_;  // failures already said, not to repeat them as findings
    ExitStatus status_ = ExitStatus::ok;
    std::uint64_t source_ = 0, data_ = 0, left_out_ = 0, failed_ = 0;
    json written_ = json::array();
    json failures_ = json::array();
};

// A pattern is matched against the names as `savf list` shows them: the library of the file's
// object (the save's when the save does not list the file), the file and the member.
bool Extractor::selected(const savfile::MemberEntry& e, const view::Decoded& file, const view::Decoded& member) {
    if (patterns_.empty()) return true;
    std::string library;
    texts_.keep_notes(false);  // a name converted to be matched, not shown: no note
    if (e.object) library = view::shown(name(e.object->library, "library"));
    else if (e.save.library) library = view::shown(name(*e.save.library, "library"));
    texts_.keep_notes(true);
    const std::string shown_file = view::shown(file), shown_member = view::shown(member);
    bool any = false;
    for (std::size_t i = 0; i < patterns_.size(); ++i)
        if (patterns_[i].selects_member(library, shown_file, shown_member)) matched_[i] = any = true;
    return any;
}

void Extractor::not_written(const std::string& path, const std::string& why) {
    output_.error(path + ": " + why);
    status_ = worst(status_, ExitStatus::not_written);
}

std::optional<std::pair<std::string, HostFolder>> Extractor::place(const savfile::MemberEntry& e,
                                                                   const view::Decoded& library,
                                                                   const view::Decoded& file) {
    std::vector<view::Tree::Place> nesting;
    for (const savfile::Nesting& n : e.nesting) nesting.push_back({name(n.library, "library"), name(n.save_file, "save file")});
    const std::vector<std::string> paths = tree_.folders(nesting, library, file);
    if (o_.to_stdout) return std::make_pair(paths.back(), HostFolder{-1});  // nothing is made
    std::string failed_path, why;
    std::optional<HostFolder> held = folders_.hold(paths, failed_path, why);
    if (!held) {
        if (unmade_.insert(failed_path).second) not_written(failed_path, why);
        else status_ = worst(status_, ExitStatus::not_written);
        return std::nullopt;
    }
    return std::make_pair(paths.back(), *held);
}

void Extractor::failed(const savfile::MemberEntry& e, const view::Decoded& label, const std::string& why,
                       ExitStatus status, const std::string& after) {
    output_.error(o_.file + ": member " + view::shown(label) + " (block " + std::to_string(e.block) + "): " + why +
                  after);
    reported_.insert(why);
    status_ = worst(status_, status);
    ++failed_;
    if (o_.json) {
        json failure;
        view::JsonTexts texts(failure);
        texts.set("member", label);
        failure["block"] = e.block;
        failure["reason"] = why;
        texts.finish();
        failures_.push_back(std::move(failure));
    }
}

void Extractor::member(const savfile::MemberEntry& e, savfile::EntryBody& body) {
    const view::Decoded file = name(e.file, "file name"), member = name(e.member, "member name");
    view::Decoded label;
    for (const savfile::Nesting& n : e.nesting) {
        label.append(name(n.library, "library"));
        label.append("/");
        label.append(name(n.save_file, "save file"));
        label.append(": ");
    }
    label.append(file);
    label.append("/");
    label.append(member);
    if (!selected(e, file, member)) return;
    const view::MemberPlan plan = view::plan_member(e, o_.ccsid, o_.all || o_.data);
    if (plan.kind == view::MemberPlan::Kind::failed) return failed(e, label, plan.why, ExitStatus::problems);
    if (plan.kind == view::MemberPlan::Kind::left_out) {
        ++left_out_;
        return;
    }
    const view::Decoded library = e.save.library ? name(*e.save.library, "library") : view::Decoded();
    std::optional<std::pair<std::string, HostFolder>> at = place(e, library, file);
    if (!at) {
        ++failed_;
        return;
    }
    const Target target{e, body, label, library, file, member, at->first, at->second, member_time(e)};
    if (plan.kind == view::MemberPlan::Kind::source) write_source(target, plan.ccsid);
    else if (o_.data) write_table(target);
    else write_data(target);
}

// MEMBER.ext: the text of the active records, a line each.
void Extractor::write_source(const Target& t, savfile::Ccsid ccsid) {
    const savfile::MemberEntry& e = t.entry;
    const view::Decoded type = e.row && e.row->source_type ? name(*e.row->source_type, "source type") : view::Decoded();
    OutFile out = out_file(t, tree_.source_file(t.folder, t.member, type));
    if (!out.open(o_.force)) {
        ++failed_;
        return not_written(out.path(), *out.error());
    }
    view::SourceFile text(out, o_.with_seq);
    view::SourceLines lines(decoder_, ccsid, text);
    savfile::MemberDecoder d(lines);
    std::optional<std::string> problem = savfile::decode_member(e, t.body, d);
    if (!problem && lines.too_short())
        problem = "its records (" + std::to_string(d.record_length().value_or(0)) +
                  " bytes) are too short for source records";
    if (!out.close()) {
        ++failed_;
        return not_written(out.path(), *out.error());
    }
    if (problem)
        return failed(e, t.label, *problem, ExitStatus::problems,
                      "; " + plural(d.records(), "record", "records") + " written to " + out.path() +
                          ", which is incomplete");
    if (lines.undecodable() > 0)
        output_.error(out.path() + ": " + plural(lines.undecodable(), "line holds", "lines hold") +
                      " bytes without a character in CCSID " + std::to_string(ccsid) + " (written as \\xHH)");
    ++source_;
    if (!o_.json && !o_.to_stdout)
        output_.out(view::shown_host(out.path()) + "  " + plural(d.records(), "record", "records") + "  CCSID " +
                    std::to_string(ccsid) + "\n");
    // Kept only for the one document at the end.
    if (o_.json) written_.push_back(written_json(t, out.path(), "source", d.records(), ccsid, nullptr));
}

json Extractor::written_json(const Target& t, const std::string& path, const char* kind, std::uint64_t records,
                             std::optional<savfile::Ccsid> ccsid, const std::string* fields) {
    json j;
    view::JsonTexts texts(j);
    view::json_path(j, "path", path);
    texts.set("library", t.library);
    texts.set("file", t.file);
    texts.set("member", t.member);
    j["kind"] = kind;
    j["records"] = records;
    j["ccsid"] = ccsid ? json(*ccsid) : json(nullptr);
    if (fields) view::json_path(j, "fields", *fields);
    else j["fields"] = nullptr;
    texts.finish();
    return j;
}

// MEMBER.fields.json: the member's names, its record length and count, the file's field list.
json Extractor::fields_document(const Target& t, std::optional<std::uint16_t> record_length, std::uint64_t records) {
    const savfile::MemberEntry& e = t.entry;
    json list = json::array();
    for (const savfile::Field& f : e.object->fields) {
        const std::string_view type = savfile::field_type_name(f.type);
        json field;
        view::JsonTexts field_texts(field);
        field_texts.set("name", name(f.name, "field name"));
        field["type"] = type.empty() ? json(nullptr) : json(std::string(type));
        field["type_code"] = f.type;
        field["offset"] = f.offset;
        field["length"] = f.length;
        field["digits"] = f.digits;
        field["decimals"] = f.decimals;
        field["ccsid"] = f.ccsid ? json(*f.ccsid) : json(nullptr);
        field_texts.finish();
        list.push_back(std::move(field));
    }
    json doc;
    view::JsonTexts doc_texts(doc);
    doc_texts.set("library", t.library);
    doc_texts.set("file", t.file);
    doc_texts.set("member", t.member);
    if (e.object->record_format) doc_texts.set("record_format", name(*e.object->record_format, "record format"));
    else doc["record_format"] = nullptr;
    doc["record_length"] = record_length ? json(*record_length) : json(nullptr);
    doc["records"] = records;
    doc["fields"] = std::move(list);
    doc_texts.finish();
    return doc;
}

// MEMBER.bin, the active records back to back as stored, and MEMBER.fields.json, the fields of
// the file's field list.
void Extractor::write_data(const Target& t) {
    const savfile::MemberEntry& e = t.entry;
    const std::string data_stem = tree_.data_stem(t.folder, t.member);
    OutFile out = out_file(t, data_stem + ".bin");
    OutFile fields = out_file(t, data_stem + ".fields.json", false);
    if (!out.open(o_.force)) {
        ++failed_;
        return not_written(out.path(), *out.error());
    }
    if (!fields.open(o_.force)) {
        ++failed_;
        return not_written(fields.path(), *fields.error());
    }
    RawRecords raw(out);
    savfile::MemberDecoder d(raw);
    std::optional<std::string> problem = savfile::decode_member(e, t.body, d);
    fields.write(fields_document(t, d.record_length(), d.records()).dump(2, ' ', false, json::error_handler_t::replace) +
                 "\n");
    // The fields without their records would describe nothing: they are kept only with them.
    const bool records_ok = out.close();
    if (!records_ok || !fields.close()) {
        ++failed_;
        return records_ok ? not_written(fields.path(), *fields.error()) : not_written(out.path(), *out.error());
    }
    if (problem)
        return failed(e, t.label, *problem, ExitStatus::problems,
                      "; " + plural(d.records(), "record", "records") + " written to " + out.path() +
                          ", which is incomplete");
    ++data_;
    if (!o_.json && !o_.to_stdout)
        output_.out(view::shown_host(out.path()) + "  " + plural(d.records(), "record", "records") + "  fields in " +
                    view::shown_host(fields.path()) + "\n");
    if (o_.json) written_.push_back(written_json(t, out.path(), "data", d.records(), std::nullopt, &fields.path()));
}

// MEMBER.csv (MEMBER.json): the active records, a row each, each field by its type. A member
// whose records the field list does not lay out is written as --all writes it, MEMBER.bin and
// MEMBER.fields.json, and a note says why. Each file goes through the member's held folder and
// is committed as every file is.
void Extractor::write_table(const Target& t) {
    const savfile::MemberEntry& e = t.entry;
    const view::TableFormat format = *o_.data;
    const std::string extension = format == view::TableFormat::csv ? "csv" : "json";
    const std::string stem = tree_.table_stem(t.folder, t.member, extension);
    const view::TableOptions options{o_.ccsid, o_.keep_blanks, o_.formula_guard};

    // The files are opened once the layout is known, before the first record is written.
    class Rows final : public savfile::RowSink {
    public:
        Rows(Extractor& x, const Target& t, const std::string& stem, const std::string& extension,
             view::TableFormat format, const view::TableOptions& options)
            : x_(x), t_(t), stem_(stem), extension_(extension), format_(format), options_(options) {}

        void layout(const savfile::RecordLayout& layout) override {
            if (layout.understood()) {
                if (!open(table_, stem_ + "." + extension_)) return;
                writer_.emplace(format_, x_.decoder_, x_.texts_, t_.entry.object->fields, options_, *table_);
                writer_->begin();
            } else {
                why_ = layout.why;
                if (open(raw_, stem_ + ".bin")) open(fields_, stem_ + ".fields.json", false);
            }
        }
        void row(std::uint64_t, std::span<const std::uint8_t> record,
                 std::span<const std::span<const std::uint8_t>> fields) override {
            if (writer_) writer_->row(fields);
            else if (raw_) raw_->write({reinterpret_cast<const char*>(record.data()), record.size()});
        }

        Extractor& x_;
        const Target& t_;
        const std::string& stem_;
        const std::string& extension_;
        view::TableFormat format_;
        const view::TableOptions& options_;
        std::optional<OutFile> table_, raw_, fields_;
        std::optional<view::TableWriter> writer_;
        std::optional<std::string> why_;  // of records written as they are stored

    private:
        bool open(std::optional<OutFile>& file, const std::string& path, bool records = true) {
            file.emplace(x_.platform_, t_.handle, path.substr(t_.folder.size() + 1), x_.shown_path(path),
                         x_.into(records), x_.output_, t_.time);
            return file->open(x_.o_.force);
        }
    };

    Rows rows(*this, t, stem, extension, format, options);
    savfile::TableDecoder d(e.object->fields, rows);
    std::optional<std::string> problem = savfile::decode_table(e, t.body, d);
    const std::uint64_t records = d.records().records();
    const OutFile* second = nullptr;  // MEMBER.fields.json beside MEMBER.bin
    if (rows.table_) {
        if (rows.writer_) rows.writer_->end();
        if (!rows.table_->close()) {
            ++failed_;
            return not_written(rows.table_->path(), *rows.table_->error());
        }
    } else {
        OutFile& raw = *rows.raw_;
        // The records are not written without their fields (whose file could not be made), nor
        // the fields kept without their records, as write_data() keeps them.
        if (rows.fields_ && rows.fields_->error()) {
            ++failed_;
            return not_written(rows.fields_->path(), *rows.fields_->error());
        }
        if (rows.fields_)
            rows.fields_->write(fields_document(t, d.records().record_length(), records)
                                    .dump(2, ' ', false, json::error_handler_t::replace) +
                                "\n");
        const bool records_ok = raw.close();
        if (!records_ok || !rows.fields_->close()) {
            ++failed_;
            return records_ok ? not_written(rows.fields_->path(), *rows.fields_->error())
                              : not_written(raw.path(), *raw.error());
        }
        second = &*rows.fields_;
    }
    const OutFile& out = rows.table_ ? *rows.table_ : *rows.raw_;
    if (problem)
        return failed(e, t.label, *problem, ExitStatus::problems,
                      "; " + plural(records, "record", "records") + " written to " + out.path() +
                          ", which is incomplete");
    const std::string member = o_.file + ": member " + view::shown(t.label) + ": ";
    if (rows.why_)
        output_.error(member + "its records are not laid out as its field list says (" + *rows.why_ +
                      "): written as they are stored, " + view::shown_host(out.path()) + " and " +
                      view::shown_host(second->path()));
    if (rows.writer_)
        for (const std::string& note : rows.writer_->notes()) output_.error(member + note);
    ++data_;
    if (!o_.json && !o_.to_stdout) {
        std::string line = view::shown_host(out.path()) + "  " + plural(records, "record", "records");
        if (second) line += "  fields in " + view::shown_host(second->path());
        else line += "  " + plural(e.object->fields.size(), "field", "fields");
        output_.out(line + "\n");
    }
    if (o_.json)
        written_.push_back(written_json(t, out.path(), "data", records, std::nullopt, second ? &second->path() : nullptr));
}

ExitStatus Extractor::finish(const savfile::SaveFile& save) {
    // What the walk found on its way (a damaged descriptor, a cut entry), but for what a
    // member's failure said already.
    if (!save.not_a_save_file && !save.read_error) {
        for (const view::ProblemLine& p : view::problem_lines(save, texts_))
            if (!p.problem || !reported_.contains(p.problem->message)) output_.error(o_.file + ": " + p.text);
        // What was not read (a saved save file nested too deep, a body past the budget ...).
        for (const view::ProblemLine& p : view::problem_lines(save, texts_, view::Findings::not_understood))
            if (!reported_.contains(p.problem->message)) output_.error(o_.file + ": not understood: " + p.text);
        for (const view::ProblemLine& p : view::problem_lines(save, texts_, view::Findings::notes))
            output_.error(o_.file + ": note: " + p.text);
    }
    for (const std::string& note : texts_.take_notes()) output_.error(o_.file + ": " + note);
    for (std::size_t i = 0; i < o_.patterns.size(); ++i)
        if (!matched_[i] && !save.read_error && !save.not_a_save_file) {
            output_.error(o_.file + ": no member matches " + o_.patterns[i]);
            status_ = worst(status_, ExitStatus::problems);
        }
    const std::uint64_t written = source_ + data_;
    std::string summary = plural(written, "member", "members") + " written to " + view::shown_host(tree_.directory()) + " (" +
                          std::to_string(source_) + " source, " + std::to_string(data_) + " data)";
    if (failed_ > 0) summary += ", " + plural(failed_, "member", "members") + " not written";
    if (left_out_ > 0)
        summary += ", " + plural(left_out_, "data member", "data members") + " left out (--all writes them)";
    if (o_.json) {
        json doc;
        view::json_path(doc, "save_file", o_.file);
        view::json_path(doc, "directory", tree_.directory());
        doc["members"] = std::move(written_);
        doc["failed"] = std::move(failures_);
        doc["written"] = written;
        doc["source"] = source_;
        doc["data"] = data_;
        doc["left_out"] = left_out_;
        output_.out(doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    } else if (!o_.to_stdout) {  // standard output holds the members' bytes alone
        output_.out(summary + "\n");
    }
    return status_;
}

}  // namespace

ExitStatus extract(Platform& platform, Output& output, savfile::TextDecoder& decoder, const ExtractOptions& o) {
    // The names of the host's file system, and the paths as its users write them: Windows's
    // where savf runs on Windows.
    view::NameRules rules = o.rules;
    if (platform.host_names_are_windows()) rules = {true, '\\'};
    const std::string directory = o.directory ? *o.directory : view::default_directory(o.file, rules);
    HostSource source(platform, o.file, output.progress());
    if (!source.ok()) {
        output.error(o.file + ": " + source.error().message);
        output.flush();
        return output.failed() ? ExitStatus::not_written : ExitStatus::unreadable;
    }
    Extractor extractor(platform, output, decoder, o, directory, rules);
    savfile::ReadOptions options;
    options.members = &extractor;
    options.expansion = o.expansion;
    const savfile::SaveFile save = savfile::read_save_file(source, o.file, options);
    ExitStatus status = extractor.finish(save);
    if (save.read_error) {
        output.error(o.file + ": " + save.read_error->message);
        status = worst(status, ExitStatus::unreadable);
    } else if (save.not_a_save_file) {
        output.error(o.file + ": not a save file: " + *save.not_a_save_file);
        status = worst(status, ExitStatus::problems);
    }
    output.flush();
    return output.failed() ? ExitStatus::not_written : status;
}

}  // namespace veld::savf
