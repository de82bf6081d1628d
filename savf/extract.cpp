// savf extract: the member hook's entries decoded and written under DIR, with the lines and
// the summary of what was written.
#include "savf/extract.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "savf/host_source.h"
#include "savfile/savfile.h"
#include "view/view.h"

namespace veld::savf {

namespace {

using json = nlohmann::ordered_json;

constexpr std::size_t kWriteBuffer = 64 * 1024;

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool glob(std::string_view p, std::string_view s) {
    // Iterative * matching with one back-up point: linear in practice, bounded by |p| x |s|.
    std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || fold(p[pi]) == fold(s[si]))) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A file being written: bytes gathered in a buffer and written in large pieces; the first
// failure is kept and ends the writing.
class OutFile final : public view::Sink {
public:
    OutFile(Platform& platform, std::string path) : platform_(platform), path_(std::move(path)) {}
    ~OutFile() { close(); }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // Creates the file (or, with `force`, replaces one there); false with error() set.
    bool open(bool force) {
        HostFile file = -1;
        HostStatus s = platform_.create_host_file(path_, file);
        if (!s && s.error == HostError::exists && force) s = platform_.replace_host_file(path_, file);
        if (!s) {
            error_ = s.error == HostError::exists && !force ? "already there (--force replaces it)" : s.message;
            return false;
        }
        file_ = file;
        return true;
    }
    void out(std::string_view bytes) override { write(bytes); }
    void write(std::string_view bytes) {
        if (!file_ || error_) return;
        buffer_.append(bytes);
        if (buffer_.size() >= kWriteBuffer) flush();
    }
    // Writes what is gathered and closes; false when anything failed.
    bool close() {
        if (!file_) return !error_;
        flush();
        HostStatus s = platform_.close_host_file(*file_);
        if (!s && !error_) error_ = s.message;
        file_.reset();
        return !error_;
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
    std::string path_;
    std::optional<HostFile> file_;
    std::string buffer_;
    std::optional<std::string> error_;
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
              std::string directory)
        : platform_(platform), output_(output), decoder_(decoder), o_(o), texts_(decoder, o.ccsid),
          tree_(std::move(directory), o.rules), matched_(o.patterns.size(), false) {}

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
    };

    view::Decoded name(const savfile::Text& t, const char* what) {
        return texts_.convert(t, [&] { return std::string(what); });
    }
    bool selected(const view::Decoded& file, const view::Decoded& member);
    // Makes the folder when it is not made yet; false when it could not be made (reported once).
    bool make(const std::string& path);
    // The member's folder, made with the folders above it; none when one could not be made.
    std::optional<std::string> place(const savfile::MemberEntry& e, const view::Decoded& library,
                                     const view::Decoded& file);
    void write_source(const Target& t, savfile::Ccsid ccsid);
    void write_data(const Target& t);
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
    std::set<std::string> made_;
    std::set<std::string> unmade_;  // folders that could not be made (said once)
    std::vector<bool> matched_;
    std::set<std::string> reported_;  // failures already said, not to repeat them as findings
    ExitStatus status_ = ExitStatus::ok;
    std::uint64_t source_ = 0, data_ = 0, left_out_ = 0, failed_ = 0;
    json written_ = json::array();
    json failures_ = json::array();
};

// A pattern is matched against the names as `savf list` shows them.
bool Extractor::selected(const view::Decoded& file, const view::Decoded& member) {
    if (o_.patterns.empty()) return true;
    const std::string shown_file = view::shown(file), shown_member = view::shown(member);
    bool any = false;
    for (std::size_t i = 0; i < o_.patterns.size(); ++i)
        if (pattern_matches(o_.patterns[i], shown_file, shown_member)) matched_[i] = any = true;
    return any;
}

void Extractor::not_written(const std::string& path, const std::string& why) {
    output_.error(path + ": " + why);
    status_ = worst(status_, ExitStatus::not_written);
}

bool Extractor::make(const std::string& path) {
    if (made_.contains(path)) return true;
    if (unmade_.contains(path)) return false;
    bool created = false;
    if (HostStatus s = platform_.make_host_directory(path, created); !s) {
        not_written(path, s.error == HostError::exists ? "something that is not a folder stands there" : s.message);
        unmade_.insert(path);
        return false;
    }
    made_.insert(path);
    return true;
}

std::optional<std::string> Extractor::place(const savfile::MemberEntry& e, const view::Decoded& library,
                                            const view::Decoded& file) {
    std::vector<view::Tree::Place> nesting;
    for (const savfile::Nesting& n : e.nesting) nesting.push_back({name(n.library, "library"), name(n.save_file, "save file")});
    const std::vector<std::string> folders = tree_.folders(nesting, library, file);
    for (const std::string& path : folders)
        if (!make(path)) return std::nullopt;
    return folders.back();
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
    if (!selected(file, member)) return;
    const view::MemberPlan plan = view::plan_member(e, o_.ccsid, o_.all);
    if (plan.kind == view::MemberPlan::Kind::failed) return failed(e, label, plan.why, ExitStatus::problems);
    if (plan.kind == view::MemberPlan::Kind::left_out) {
        ++left_out_;
        return;
    }
    const view::Decoded library = e.save.library ? name(*e.save.library, "library") : view::Decoded();
    std::optional<std::string> at = place(e, library, file);
    if (!at) {
        ++failed_;
        return;
    }
    const Target target{e, body, label, library, file, member, *at};
    if (plan.kind == view::MemberPlan::Kind::source) write_source(target, plan.ccsid);
    else write_data(target);
}

// MEMBER.ext: the text of the active records, a line each.
void Extractor::write_source(const Target& t, savfile::Ccsid ccsid) {
    const savfile::MemberEntry& e = t.entry;
    const view::Decoded type = e.row && e.row->source_type ? name(*e.row->source_type, "source type") : view::Decoded();
    OutFile out(platform_, tree_.source_file(t.folder, t.member, type));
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
    if (!out.close()) return not_written(out.path(), *out.error());
    if (problem)
        return failed(e, t.label, *problem, ExitStatus::problems,
                      "; " + plural(d.records(), "record", "records") + " written to " + out.path() +
                          ", which is incomplete");
    if (lines.undecodable() > 0)
        output_.error(out.path() + ": " + plural(lines.undecodable(), "line holds", "lines hold") +
                      " bytes without a character in CCSID " + std::to_string(ccsid) + " (written as \\xHH)");
    ++source_;
    if (!o_.json)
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

// MEMBER.bin, the active records back to back as stored, and MEMBER.fields.json, the fields of
// the file's field list.
void Extractor::write_data(const Target& t) {
    const savfile::MemberEntry& e = t.entry;
    const std::string data_stem = tree_.data_stem(t.folder, t.member);
    OutFile out(platform_, data_stem + ".bin");
    OutFile fields(platform_, data_stem + ".fields.json");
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
    doc["record_length"] = d.record_length() ? json(*d.record_length()) : json(nullptr);
    doc["records"] = d.records();
    doc["fields"] = std::move(list);
    doc_texts.finish();
    fields.write(doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    const bool records_ok = out.close();
    const bool fields_ok = fields.close();
    if (!records_ok) return not_written(out.path(), *out.error());
    if (!fields_ok) return not_written(fields.path(), *fields.error());
    if (problem)
        return failed(e, t.label, *problem, ExitStatus::problems,
                      "; " + plural(d.records(), "record", "records") + " written to " + out.path() +
                          ", which is incomplete");
    ++data_;
    if (!o_.json)
        output_.out(view::shown_host(out.path()) + "  " + plural(d.records(), "record", "records") + "  fields in " +
                    view::shown_host(fields.path()) + "\n");
    if (o_.json) written_.push_back(written_json(t, out.path(), "data", d.records(), std::nullopt, &fields.path()));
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
    } else {
        output_.out(summary + "\n");
    }
    return status_;
}

}  // namespace

bool valid_pattern(std::string_view pattern) {
    const std::size_t slash = pattern.find('/');
    return slash != std::string_view::npos && slash > 0 && slash + 1 < pattern.size() &&
           pattern.find('/', slash + 1) == std::string_view::npos;
}

bool pattern_matches(std::string_view pattern, std::string_view file, std::string_view member) {
    const std::size_t slash = pattern.find('/');
    if (slash == std::string_view::npos) return false;
    return glob(pattern.substr(0, slash), file) && glob(pattern.substr(slash + 1), member);
}

ExitStatus extract(Platform& platform, Output& output, savfile::TextDecoder& decoder, const ExtractOptions& o) {
    const std::string directory = o.directory ? *o.directory : view::default_directory(o.file, o.rules);
    HostSource source(platform, o.file);
    if (!source.ok()) {
        output.error(o.file + ": " + source.error().message);
        output.flush();
        return output.failed() ? ExitStatus::not_written : ExitStatus::unreadable;
    }
    Extractor extractor(platform, output, decoder, o, directory);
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
