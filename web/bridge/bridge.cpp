// The calls the page's Worker makes into the save-file libraries: open a file (a listing
// pass), its JSON, its check, whether it restores on a release; every answer is UTF-8 (most
// of them JSON) held until the next call.
#include <emscripten.h>

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "savf/listing.h"
#include "savf/texts.h"
#include "savfile/model.h"
#include "tests/codepages/table_decoder.h"
#include "web/bridge/slice_source.h"

namespace {

using json = nlohmann::ordered_json;
using namespace veld;

struct Open {
    savfile::SaveFile save;
};

savfile::TextDecoder& decoder() {
    static std::unique_ptr<savfile::TextDecoder> d = codepages::test::make_table_decoder();
    return *d;
}

std::map<int, std::unique_ptr<Open>>& opened() {
    static std::map<int, std::unique_ptr<Open>> files;
    return files;
}

std::string& answer() {
    static std::string text;
    return text;
}

const char* give(std::string text) {
    answer() = std::move(text);
    return answer().c_str();
}

std::string dump(const json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace); }

savfile::SaveFile read(const std::string& name, savfile::Mode mode) {
    web::SliceSource source;
    savfile::ReadOptions options;
    options.mode = mode;
    return savfile::read_save_file(source, name, options);
}

void problems(const savfile::SaveFile& save, savf::Texts& texts, const std::string& where, json& out) {
    for (const savfile::Problem& p : save.problems) out.push_back(where + savf::problem_text(p));
    for (const savfile::NestedSave& n : save.nested) {
        std::string inner = where + "saved save file " + savf::nested_label(n, texts, where) + ": ";
        if (n.save.not_a_save_file) out.push_back(inner + "not a save file: " + *n.save.not_a_save_file);
        problems(n.save, texts, inner, out);
    }
}

}  // namespace

extern "C" {

// Reads the file through the Worker's slices and keeps what it holds; the handle of it.
EMSCRIPTEN_KEEPALIVE int veld_open(const char* name) {
    static int next = 0;
    auto file = std::make_unique<Open>();
    file->save = read(name, savfile::Mode::list);
    opened()[++next] = std::move(file);
    return next;
}

EMSCRIPTEN_KEEPALIVE void veld_close(int handle) { opened().erase(handle); }

// The file's element of `savf list --json`; "" for an unknown handle.
EMSCRIPTEN_KEEPALIVE const char* veld_json(int handle) {
    auto it = opened().find(handle);
    if (it == opened().end()) return give("");
    savf::Texts texts(decoder(), std::nullopt);
    savf::ListContext context{texts, true, 0};
    json doc = json::array();
    doc.push_back(savf::save_json(it->second->save, context));
    return give(dump(doc) + "\n");
}

// The file read again with every check: {"lines": [what `savf check` says], "ok": bool}.
EMSCRIPTEN_KEEPALIVE const char* veld_check(int handle) {
    auto it = opened().find(handle);
    if (it == opened().end()) return give("");
    const savfile::SaveFile save = read(it->second->save.file_name, savfile::Mode::check);
    savf::Texts texts(decoder(), std::nullopt);
    json lines = json::array();
    if (save.read_error) lines.push_back(*save.read_error);
    else if (save.not_a_save_file) lines.push_back("not a save file: " + *save.not_a_save_file);
    else problems(save, texts, "", lines);
    const bool ok = lines.empty();
    return give(dump(json{{"ok", ok}, {"lines", lines}}));
}

// Whether the save restores on the release of this code: {"answer": "yes"|"no"|"cannot_tell"}.
EMSCRIPTEN_KEEPALIVE const char* veld_restores(int handle, int code) {
    auto it = opened().find(handle);
    if (it == opened().end()) return give("");
    const savfile::SaveFile& save = it->second->save;
    const savfile::Restores r = save.not_a_save_file ? savfile::Restores::cannot_tell
                                                     : savfile::restores_on(save, static_cast<std::uint8_t>(code));
    const char* words = r == savfile::Restores::yes ? "yes" : r == savfile::Restores::no ? "no" : "cannot_tell";
    return give(dump(json{{"answer", words}}));
}

}  // extern "C"
