// The calls the page's Worker makes into the save-file libraries. A file is opened with one
// listing pass and what it holds is kept (by a handle) for its JSON, CSV and release answers;
// the check, a member's text and the tree of sources each read the file once more. Every
// answer is UTF-8 (most of them JSON), held until the next call. Text converts through the
// built-in code-page tables.
#include <emscripten.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "codepages/converter.h"
#include "savfile/savfile.h"
#include "view/tree.h"
#include "view/view.h"
#include "web/bridge/slice_source.h"

// The tree's files, handed to the Worker as they are made (web/src/worker.js).
// With the member's time, the saving system's local time, as its fields (year 0: none).
EM_JS(void, veld_file_start, (const char* path, int year, int month, int day, int hour, int minute, int second), {
    Module.emitFileStart(UTF8ToString(path), year, month, day, hour, minute, second);
});
EM_JS(void, veld_file_data, (const char* bytes, int length), { Module.emitFileData(bytes, length); });
EM_JS(void, veld_file_end, (), { Module.emitFileEnd(); });
// The member asked for has been read: the rest of the file need not be.
EM_JS(void, veld_member_done, (), { Module.memberDone(); });

namespace {

using json = nlohmann::ordered_json;
using namespace veld;

// A ZIP may be unpacked anywhere: its names follow the Windows rules too.
constexpr view::NameRules kZipNames{true};

struct Text {
    codepages::TableConverter converter;
    savfile::TextDecoder decoder{converter};
};

savfile::TextDecoder& decoder() {
    static Text text;
    return text.decoder;
}

std::map<int, savfile::SaveFile>& opened() {
    static std::map<int, savfile::SaveFile> files;
    return files;
}

// The last answer: its bytes may hold NULs (a text of the file can), so the Worker reads it by
// its size (veld_answer_size), not to the first NUL.
std::string& answer() {
    static std::string text;
    return text;
}

const char* give(std::string text) {
    answer() = std::move(text);
    return answer().c_str();
}

std::string dump(const json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace); }

class StringSink final : public view::Sink {
public:
    void out(std::string_view utf8) override { text.append(utf8); }
    std::string text;
};

savfile::SaveFile read(const std::string& name, savfile::Mode mode, savfile::MemberVisitor* members = nullptr) {
    web::SliceSource source;
    savfile::ReadOptions options;
    options.mode = mode;
    options.members = members;
    return savfile::read_save_file(source, name, options);
}

const savfile::SaveFile* find(int handle) {
    auto it = opened().find(handle);
    return it == opened().end() ? nullptr : &it->second;
}

// The names of a member entry, converted as the tree takes them.
struct EntryNames {
    std::vector<view::Tree::Place> nesting;
    std::string label;  // "LIB/SAVF: FILE/MEMBER", shown
    view::Decoded library, file, member;
};

// A name as the JSON of the listing has it: its characters, U+FFFD for a byte that did not decode.
std::string json_text(const view::Decoded& name) { return name.utf8("\xEF\xBF\xBD"); }

EntryNames names(const savfile::MemberEntry& e, view::Texts& texts) {
    auto name = [&](const savfile::Text& t) { return texts.convert(t, [] { return std::string(); }); };
    EntryNames n;
    for (const savfile::Nesting& level : e.nesting) {
        n.nesting.push_back({name(level.library), name(level.save_file)});
        n.label += view::shown(n.nesting.back().library) + "/" + view::shown(n.nesting.back().save_file) + ": ";
    }
    if (e.save.library) n.library = name(*e.save.library);
    n.file = name(e.file);
    n.member = name(e.member);
    n.label += view::shown(n.file) + "/" + view::shown(n.member);
    return n;
}

view::Decoded source_type(const savfile::MemberEntry& e, view::Texts& texts) {
    return e.row && e.row->source_type ? texts.convert(*e.row->source_type, [] { return std::string(); })
                                       : view::Decoded();
}

// The problem of a source member's decoding, as savf extract says it.
std::optional<std::string> decode_source(const savfile::MemberEntry& e, savfile::EntryBody& body,
                                         view::SourceLines& lines) {
    savfile::MemberDecoder decoder(lines);
    std::optional<std::string> problem = savfile::decode_member(e, body, decoder);
    if (!problem && lines.too_short())
        problem = "its records (" + std::to_string(decoder.record_length().value_or(0)) +
                  " bytes) are too short for source records";
    return problem;
}

// One source member: its lines (the sequence number and date apart) and its file's bytes.
class MemberText final : public savfile::MemberVisitor, private view::LineSink {
public:
    explicit MemberText(const json& key) : key_(key.is_object() ? key : json::object()), texts_(decoder(), std::nullopt) {}

    void member(const savfile::MemberEntry& e, savfile::EntryBody& body) override {
        if (found_) return;
        const EntryNames n = names(e, texts_);
        json nesting = json::array();
        for (const view::Tree::Place& p : n.nesting)
            nesting.push_back({{"library", json_text(p.library)}, {"save_file", json_text(p.save_file)}});
        if (json_text(n.file) != key_.value("file", "") || json_text(n.member) != key_.value("member", "") ||
            nesting != key_.value("nesting", json::array()))
            return;
        found_ = true;
        const view::MemberPlan plan = view::plan_member(e, std::nullopt, false);
        if (plan.kind != view::MemberPlan::Kind::source) {
            problem_ = plan.kind == view::MemberPlan::Kind::failed ? plan.why : "it is not a source member";
        } else {
            ccsid_ = plan.ccsid;
            view::Folder folder;
            name_ = folder.file(view::escape_name(n.member, kZipNames), view::source_extension(source_type(e, texts_), kZipNames));
            view::SourceLines lines(decoder(), plan.ccsid, *this);
            problem_ = decode_source(e, body, lines);
            undecodable_ = lines.undecodable();
        }
        veld_member_done();
    }

    json result() const {
        json j;
        j["found"] = found_;
        j["name"] = name_;
        j["ccsid"] = ccsid_;
        j["problem"] = problem_ ? json(*problem_) : json(nullptr);
        j["undecodable"] = undecodable_;
        j["content"] = content_.text;
        j["lines"] = lines_;
        return j;
    }

private:
    void line(const view::SourceLine& line) override {
        lines_.push_back({{"prefix", line.prefix}, {"text", line.text}});
        file_.line(line);
    }

    json key_;
    view::Texts texts_;
    bool found_ = false;
    std::string name_;
    savfile::Ccsid ccsid_ = 0;
    std::optional<std::string> problem_;
    std::uint64_t undecodable_ = 0;
    StringSink content_;
    view::SourceFile file_{content_, false};
    json lines_ = json::array();
};

// The tree savf extract writes (source members), each file handed out as it is decoded.
class TreeFiles final : public savfile::MemberVisitor, private view::Sink {
public:
    explicit TreeFiles(const std::string& file_name)
        : tree_(view::default_directory(file_name, kZipNames), kZipNames), texts_(decoder(), std::nullopt) {}

    void member(const savfile::MemberEntry& e, savfile::EntryBody& body) override {
        const EntryNames n = names(e, texts_);
        const view::MemberPlan plan = view::plan_member(e, std::nullopt, false);
        if (plan.kind == view::MemberPlan::Kind::left_out) {
            ++left_out_;
            return;
        }
        if (plan.kind == view::MemberPlan::Kind::failed) {
            failed_.push_back({{"member", n.label}, {"block", e.block}, {"reason", plan.why}});
            return;
        }
        const std::string folder = tree_.folders(n.nesting, n.library, n.file).back();
        const std::string path = tree_.source_file(folder, n.member, source_type(e, texts_));
        // The time savf extract gives the file: the last change, else the creation.
        savfile::DateTime when;
        if (e.row && (e.row->changed || e.row->created)) when = e.row->changed ? *e.row->changed : *e.row->created;
        veld_file_start(path.c_str(), when.year, when.month, when.day, when.hour, when.minute, when.second);
        view::SourceFile file(*this, false);
        view::SourceLines lines(decoder(), plan.ccsid, file);
        const std::optional<std::string> problem = decode_source(e, body, lines);
        flush();
        veld_file_end();
        if (problem) failed_.push_back({{"member", n.label}, {"block", e.block}, {"reason", *problem}});
        else ++written_;
    }

    json summary() const {
        return {{"directory", tree_.directory()}, {"written", written_}, {"left_out", left_out_}, {"failed", failed_}};
    }

private:
    // Lines gathered into pieces of 64 KiB, so the Worker is called once per piece.
    void out(std::string_view bytes) override {
        buffer_.append(bytes);
        if (buffer_.size() >= 64 * 1024) flush();
    }
    void flush() {
        if (!buffer_.empty()) veld_file_data(buffer_.data(), static_cast<int>(buffer_.size()));
        buffer_.clear();
    }

    view::Tree tree_;
    view::Texts texts_;
    std::string buffer_;
    std::uint64_t written_ = 0, left_out_ = 0;
    json failed_ = json::array();
};

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int veld_answer_size() { return static_cast<int>(answer().size()); }

// Reads the file through the Worker's slices and keeps what it holds; the handle of it.
EMSCRIPTEN_KEEPALIVE int veld_open(const char* name) {
    static int next = 0;
    opened()[++next] = read(name, savfile::Mode::list);
    return next;
}

EMSCRIPTEN_KEEPALIVE void veld_close(int handle) { opened().erase(handle); }

// The document `savf list --json` writes for the file.
EMSCRIPTEN_KEEPALIVE const char* veld_json(int handle) {
    const savfile::SaveFile* save = find(handle);
    if (!save) return give("");
    view::Texts texts(decoder(), std::nullopt);
    texts.use_mixed(savfile::mixed_text_ccsid(*save));
    view::ListContext context{texts, true, 0};
    StringSink sink;
    view::JsonArray array(sink);
    array.add(view::save_json(*save, context));
    array.close();
    return give(std::move(sink.text));
}

// What `savf list --csv` writes for the file.
EMSCRIPTEN_KEEPALIVE const char* veld_csv(int handle) {
    const savfile::SaveFile* save = find(handle);
    if (!save) return give("");
    view::Texts texts(decoder(), std::nullopt);
    texts.use_mixed(savfile::mixed_text_ccsid(*save));
    view::ListContext context{texts, true, 0};
    StringSink sink;
    view::write_csv_header(sink);
    if (!save->read_error && !save->not_a_save_file) view::write_csv(*save, context, sink);
    return give(std::move(sink.text));
}

// The notes on text that did not convert exactly, as savf list gives them: a JSON array.
EMSCRIPTEN_KEEPALIVE const char* veld_notes(int handle) {
    const savfile::SaveFile* save = find(handle);
    if (!save) return give("[]");
    view::Texts texts(decoder(), std::nullopt);
    texts.use_mixed(savfile::mixed_text_ccsid(*save));
    view::ListContext context{texts, true, 0};
    view::save_json(*save, context);
    json notes = json::array();
    for (const std::string& note : texts.take_notes()) notes.push_back(note);
    return give(dump(notes));
}

// The file read again with every check: {"read_error", "not_a_save_file", "lines": [what
// `savf check` says of it]}.
EMSCRIPTEN_KEEPALIVE const char* veld_check(int handle) {
    const savfile::SaveFile* kept = find(handle);
    if (!kept) return give("");
    const savfile::SaveFile save = read(kept->file_name, savfile::Mode::check);
    view::Texts texts(decoder(), std::nullopt);
    texts.use_mixed(savfile::mixed_text_ccsid(save));
    json lines = json::array();
    if (!save.read_error && !save.not_a_save_file)
        for (const view::ProblemLine& p : view::problem_lines(save, texts)) lines.push_back(p.text);
    return give(dump({{"read_error", save.read_error ? json(save.read_error->message) : json(nullptr)},
                      {"not_a_save_file", save.not_a_save_file ? json(*save.not_a_save_file) : json(nullptr)},
                      {"lines", lines}}));
}

// The releases the library knows, oldest first: [{"code": "44", "name": "V7R2M0"}, ...].
EMSCRIPTEN_KEEPALIVE const char* veld_releases() {
    json releases = json::array();
    for (int code = 0; code < 256; ++code)
        if (auto name = savfile::release_name(static_cast<std::uint8_t>(code)))
            releases.push_back({{"code", savfile::hex(static_cast<std::uint32_t>(code), 2)}, {"name", std::string(*name)}});
    return give(dump(releases));
}

// Whether the save restores on the release of this code: {"answer": "yes"|"no"|"cannot_tell"}.
EMSCRIPTEN_KEEPALIVE const char* veld_restores(int handle, int code) {
    const savfile::SaveFile* save = find(handle);
    if (!save) return give("");
    const std::optional<savfile::ReleaseLevel> release = savfile::release_level(static_cast<std::uint8_t>(code));
    const savfile::Restores r = save->not_a_save_file || !release ? savfile::Restores::cannot_tell
                                                                  : savfile::restores_on(*save, *release);
    const char* words = r == savfile::Restores::yes ? "yes" : r == savfile::Restores::no ? "no" : "cannot_tell";
    return give(dump({{"answer", words}}));
}

// A source member's text, the member named by {"nesting": [{"library", "save_file"}...],
// "file", "member"} as the listing names it.
EMSCRIPTEN_KEEPALIVE const char* veld_member(int handle, const char* key) {
    const savfile::SaveFile* kept = find(handle);
    if (!kept) return give("");
    MemberText text(json::parse(key, nullptr, false));
    read(kept->file_name, savfile::Mode::list, &text);
    return give(dump(text.result()));
}

// The tree of sources, each file handed to the Worker; a summary of what was written.
EMSCRIPTEN_KEEPALIVE const char* veld_extract(int handle) {
    const savfile::SaveFile* kept = find(handle);
    if (!kept) return give("");
    TreeFiles files(kept->file_name);
    read(kept->file_name, savfile::Mode::list, &files);
    return give(dump(files.summary()));
}

}  // extern "C"
