// The CSV of a save: one RFC 4180 row per object and per member, under one header row.
#include "view/view.h"

namespace veld::view {

namespace {

// The columns: the file and the save inside it ("" for the file's own, "LIB/SAVF" for a saved
// save file, "LIB/SAVF > LIB2/SAVF2" deeper), the row's kind, then the object's or member's fields.
constexpr const char* kHeader =
    "file,save,kind,library,object,type,type_code,attribute,owner,size,text,created,changed,member,source_type";

// A field quoted when it holds a comma, a quote, CR or LF; quotes doubled.
std::string field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void row(Sink& output, std::initializer_list<std::string_view> fields) {
    std::string line;
    bool first = true;
    for (std::string_view f : fields) {
        if (!first) line += ',';
        first = false;
        line += field(f);
    }
    line += "\r\n";
    output.out(line);
}

std::string iso(const std::optional<savfile::DateTime>& t) { return t ? savfile::iso8601(*t) : ""; }

const std::string& text(const std::optional<std::string>& t) {
    static const std::string empty;
    return t ? *t : empty;
}

void write_rows(const savfile::SaveFile& save, ListContext& context, Sink& output, const std::string& file,
                const std::string& save_path, const std::string& where) {
    for (std::size_t i = 0; i < save.objects.size(); ++i) {
        const savfile::Object& o = save.objects[i];
        ObjectTexts t = object_texts(o, i, context.texts, where);
        std::string type(savfile::type_name(o.type));
        std::string code = savfile::hex(o.type, 4);
        std::string size = o.size ? std::to_string(*o.size) : "";
        row(output, {file, save_path, "object", t.library, t.shown_name(), type, code, text(t.attribute), text(t.owner), size,
                     text(t.text), iso(o.created), "", "", ""});
        if (!context.members) continue;
        for (const savfile::Member& m : o.members) {
            MemberTexts mt = member_texts(m, t, context.texts, where);
            row(output, {file, save_path, "member", t.library, t.shown_name(), type, code, "", "", "", text(mt.text),
                         iso(m.created), iso(m.changed), mt.name, text(mt.source_type)});
        }
    }
    for (const savfile::NestedSave& n : save.nested) {
        std::string label = nested_texts(n, context.texts, where).label;
        write_rows(n.save, context, output, file, save_path.empty() ? label : save_path + " > " + label,
                   inside(where, label));
    }
}

}  // namespace

void write_csv_header(Sink& output) {
    output.out(kHeader);
    output.out("\r\n");
}

void write_csv(const savfile::SaveFile& save, ListContext& context, Sink& output) {
    write_rows(save, context, output, save.file_name, "", "");
}

}  // namespace veld::view
