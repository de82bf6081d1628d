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
class OutFile {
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

// Source records to lines of UTF-8.
class SourceLines final : public savfile::RecordSink {
public:
    SourceLines(savfile::TextDecoder& decoder, savfile::Ccsid ccsid, bool with_seq, OutFile& out)
        : decoder_(decoder), ccsid_(ccsid), mixed_(savfile::is_mixed(ccsid)), with_seq_(with_seq), out_(out) {}
    void record(std::uint64_t, std::span<const std::uint8_t> bytes) override {
        std::optional<savfile::SourceRecord> r = savfile::source_record(bytes);
        if (!r) {
            short_ = true;
            return;
        }
        line_.clear();
        if (with_seq_) line_ = savfile::sequence_prefix(*r);
        // Single-byte text: its trailing blanks (40h in every EBCDIC code page) are left out before
        // it is converted, which saves converting them. In mixed text 4040h may be a double-byte
        // blank, which is kept.
        std::span<const std::uint8_t> text = r->text;
        if (!mixed_)
            while (!text.empty() && text.back() == 0x40) text = text.first(text.size() - 1);
        if (decoder_.to_utf8(text, ccsid_, text_) != savfile::TextResult::exact) ++undecodable_;
        view::trim_padding(text_);
        line_ += text_;
        line_ += '\n';
        out_.write(line_);
    }
    bool too_short() const { return short_; }
    std::uint64_t undecodable() const { return undecodable_; }

private:
    savfile::TextDecoder& decoder_;
    savfile::Ccsid ccsid_;
    bool mixed_;
    bool with_seq_;
    OutFile& out_;
    std::string line_, text_;
    bool short_ = false;
    std::uint64_t undecodable_ = 0;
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
          directory_(std::move(directory)), matched_(o.patterns.size(), false) {}

    void member(const savfile::MemberEntry& e, savfile::EntryBody& body) override;
    ExitStatus finish(const savfile::SaveFile& save);

private:
    // A selected member and where its files go.
    struct Target {
        const savfile::MemberEntry& entry;
        savfile::EntryBody& body;
        std::string label;    // "FILE/MEMBER", after "LIB/SAVF: " for each saved save file it lies in
        std::string library, file, member;
        std::string folder;   // DIR/[LIBRARY/SAVEFILE/...]LIBRARY/FILE
        std::string stem;     // the member's name, escaped
    };

    std::string name(const savfile::Text& t, const char* what) {
        return texts_.convert(t, [&] { return std::string(what); });
    }
    bool selected(const std::string& file, const std::string& member);
    // The folder at `parent`/`name` (escaped and clash-checked), made when needed; none when it
    // could not be made (reported).
    std::optional<std::string> folder(const std::string& parent, const std::string& escaped);
    // The member's folder, made with the folders above it; none when one could not be made.
    std::optional<std::string> place(const savfile::MemberEntry& e, const std::string& library, const std::string& file);
    void write_source(const Target& t, savfile::Ccsid ccsid);
    void write_data(const Target& t);
    // `why` as the reader would report it; `after` what became of the member's file.
    void failed(const savfile::MemberEntry& e, const std::string& label, const std::string& why, ExitStatus status,
                const std::string& after = "");
    void not_written(const std::string& path, const std::string& why);

    Platform& platform_;
    Output& output_;
    savfile::TextDecoder& decoder_;
    const ExtractOptions& o_;
    view::Texts texts_;
    std::string directory_;
    std::map<std::string, Folder> folders_;  // by the path of the folder
    std::set<std::string> made_;
    std::set<std::string> unmade_;  // folders that could not be made (said once)
    std::vector<bool> matched_;
    std::set<std::string> reported_;  // failures already said, not to repeat them as findings
    ExitStatus status_ = ExitStatus::ok;
    std::uint64_t source_ = 0, data_ = 0, left_out_ = 0, failed_ = 0;
    json written_ = json::array();
    json failures_ = json::array();
};

bool Extractor::selected(const std::string& file, const std::string& member) {
    if (o_.patterns.empty()) return true;
    bool any = false;
    for (std::size_t i = 0; i < o_.patterns.size(); ++i)
        if (pattern_matches(o_.patterns[i], file, member)) matched_[i] = any = true;
    return any;
}

void Extractor::not_written(const std::string& path, const std::string& why) {
    output_.error(path + ": " + why);
    status_ = worst(status_, ExitStatus::not_written);
}

std::optional<std::string> Extractor::folder(const std::string& parent, const std::string& escaped) {
    auto make = [&](const std::string& path) {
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
    };
    if (!make(directory_)) return std::nullopt;
    const std::string path = parent + "/" + folders_[parent].folder(escaped);
    if (!make(path)) return std::nullopt;
    return path;
}

std::optional<std::string> Extractor::place(const savfile::MemberEntry& e, const std::string& library,
                                            const std::string& file) {
    std::optional<std::string> at = directory_;
    for (const savfile::Nesting& n : e.nesting) {
        if (at) at = folder(*at, escape_name(name(n.library, "library"), o_.rules));
        if (at) at = folder(*at, escape_name(name(n.save_file, "save file"), o_.rules));
    }
    if (at) at = folder(*at, escape_name(library, o_.rules));
    if (at) at = folder(*at, escape_name(file, o_.rules));
    return at;
}

void Extractor::failed(const savfile::MemberEntry& e, const std::string& label, const std::string& why,
                       ExitStatus status, const std::string& after) {
    output_.error(o_.file + ": member " + label + " (block " + std::to_string(e.block) + "): " + why + after);
    reported_.insert(why);
    status_ = worst(status_, status);
    ++failed_;
    if (o_.json) failures_.push_back({{"member", label}, {"block", e.block}, {"reason", why}});
}

void Extractor::member(const savfile::MemberEntry& e, savfile::EntryBody& body) {
    const std::string file = name(e.file, "file name"), member = name(e.member, "member name");
    std::string label;
    for (const savfile::Nesting& n : e.nesting) label += name(n.library, "library") + "/" + name(n.save_file, "save file") + ": ";
    label += file + "/" + member;
    if (!selected(file, member)) return;
    if (!e.object)
        return failed(e, label, "its file is not described by a save descriptor before it", ExitStatus::problems);
    const bool source = e.object->file_kind && e.object->file_kind->source;
    if (!source && !o_.all) {
        ++left_out_;
        return;
    }
    const savfile::Ccsid ccsid = savfile::source_text_ccsid(*e.object, o_.ccsid);
    if (source && !savfile::known_ccsid(ccsid))
        return failed(e, label, "no converter for the CCSID of its text, " + std::to_string(ccsid),
                      ExitStatus::problems);
    const std::string library = e.save.library ? name(*e.save.library, "library") : "";
    std::optional<std::string> at = place(e, library, file);
    if (!at) {
        ++failed_;
        return;
    }
    const Target target{e, body, label, library, file, member, *at, escape_name(member, o_.rules)};
    if (source) write_source(target, ccsid);
    else write_data(target);
}

// MEMBER.ext: the text of the active records, a line each.
void Extractor::write_source(const Target& t, savfile::Ccsid ccsid) {
    const savfile::MemberEntry& e = t.entry;
    const std::string type = e.row && e.row->source_type ? name(*e.row->source_type, "source type") : "";
    OutFile out(platform_, t.folder + "/" + folders_[t.folder].file(t.stem, source_extension(type, o_.rules)));
    if (!out.open(o_.force)) {
        ++failed_;
        return not_written(out.path(), *out.error());
    }
    SourceLines lines(decoder_, ccsid, o_.with_seq, out);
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
        output_.out(out.path() + "  " + plural(d.records(), "record", "records") + "  CCSID " + std::to_string(ccsid) +
                    "\n");
    // Kept only for the one document at the end.
    if (o_.json)
        written_.push_back({{"path", out.path()}, {"library", t.library}, {"file", t.file}, {"member", t.member},
                            {"kind", "source"}, {"records", d.records()}, {"ccsid", ccsid}, {"fields", nullptr}});
}

// MEMBER.bin, the active records back to back as stored, and MEMBER.fields.json, the fields of
// the file's field list.
void Extractor::write_data(const Target& t) {
    const savfile::MemberEntry& e = t.entry;
    const std::string data_stem = folders_[t.folder].stem_for(t.stem, {".bin", ".fields.json"});
    OutFile out(platform_, t.folder + "/" + data_stem + ".bin");
    OutFile fields(platform_, t.folder + "/" + data_stem + ".fields.json");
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
        list.push_back({{"name", name(f.name, "field name")},
                        {"type", type.empty() ? json(nullptr) : json(std::string(type))},
                        {"type_code", f.type},
                        {"offset", f.offset},
                        {"length", f.length},
                        {"digits", f.digits},
                        {"decimals", f.decimals},
                        {"ccsid", f.ccsid ? json(*f.ccsid) : json(nullptr)}});
    }
    json doc = {{"library", t.library},
                {"file", t.file},
                {"member", t.member},
                {"record_format", e.object->record_format ? json(name(*e.object->record_format, "record format"))
                                                          : json(nullptr)},
                {"record_length", d.record_length() ? json(*d.record_length()) : json(nullptr)},
                {"records", d.records()},
                {"fields", list}};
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
        output_.out(out.path() + "  " + plural(d.records(), "record", "records") + "  fields in " + fields.path() +
                    "\n");
    if (o_.json)
        written_.push_back({{"path", out.path()}, {"library", t.library}, {"file", t.file}, {"member", t.member},
                            {"kind", "data"}, {"records", d.records()}, {"ccsid", nullptr}, {"fields", fields.path()}});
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
    std::string summary = plural(written, "member", "members") + " written to " + directory_ + " (" +
                          std::to_string(source_) + " source, " + std::to_string(data_) + " data)";
    if (failed_ > 0) summary += ", " + plural(failed_, "member", "members") + " not written";
    if (left_out_ > 0)
        summary += ", " + plural(left_out_, "data member", "data members") + " left out (--all writes them)";
    if (o_.json) {
        json doc = {{"save_file", o_.file},   {"directory", directory_}, {"members", written_},
                    {"failed", failures_},    {"written", written},      {"source", source_},
                    {"data", data_},          {"left_out", left_out_}};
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

std::string default_directory(std::string_view save_file, const NameRules& rules) {
    std::string_view base = save_file;
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    if (const std::size_t slash = base.rfind('/'); slash != std::string_view::npos) base = base.substr(slash + 1);
    if (const std::size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
    return escape_name(base, rules);
}

ExitStatus extract(Platform& platform, Output& output, savfile::TextDecoder& decoder, const ExtractOptions& o) {
    const std::string directory = o.directory ? *o.directory : default_directory(o.file, o.rules);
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
