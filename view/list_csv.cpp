// The CSV of a save: one RFC 4180 row per object and per member, under one header row.
#include "view/selection_private.h"
#include "view/view.h"

namespace veld::view {

// Makes one field in two steps whose order matters: the guarding apostrophe goes in first, so that
// it ends up inside the quotes. With the guard on, =A1,B becomes '=A1,B and then "'=A1,B".
std::string csv_field(std::string_view text, bool guard) {
    std::string out;
    // Only the first character decides. The apostrophe is in the set too, so a text that begins
    // with one gets a second, and a guarded field can be told from one that had its own.
    const bool formula = guard && !text.empty() && std::string_view("=+-@'").find(text.front()) != std::string_view::npos;
    if (formula) out += '\'';
    out += text;
    // A field is quoted only if it holds a comma, a quote or a line-end character; inside the
    // quotes each quote is doubled.
    if (out.find_first_of(",\"\r\n") == std::string::npos) return out;
    std::string quoted = "\"";
    for (char c : out) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

namespace {

// The columns: the file and the save inside it ("" for the file's own, "LIB/SAVF" for a saved
// save file, "LIB/SAVF > LIB2/SAVF2" deeper), the row's kind, then the object's or member's fields.
constexpr const char* kHeader =
    "file,save,kind,library,object,type,type_code,attribute,owner,size,text,created,changed,member,source_type";

// Empty fields still get their comma, so the columns stay aligned as long as the caller passes all
// of them in the header's order. The number of fields is not checked.
void row(Sink& output, bool guard, std::initializer_list<std::string_view> fields) {
    std::string line;
    bool first = true;
    for (std::string_view f : fields) {
        if (!first) line += ',';
        first = false;
        line += csv_field(f, guard);
    }
    line += "\r\n";
    output.out(line);
}

std::string iso(const std::optional<savfile::DateTime>& t) { return t ? savfile::iso8601(*t) : ""; }

std::string text(const std::optional<Decoded>& t) { return t ? shown(*t) : ""; }

// Writes the rows of one save, then calls itself for its nested saves. `save_path` is what the
// reader sees in the "save" column, while `where` only goes into the descriptions of texts being
// converted; both grow by one label per level.
void write_rows(const savfile::SaveFile& save, const Selection& selection, ListContext& context, Sink& output,
                const std::string& file, const std::string& save_path, const std::string& where) {
    const bool guard = context.formula_guard;
    for (std::size_t i = 0; i < save.objects.size(); ++i) {
        if (!selection.object(i)) continue;
        const savfile::Object& o = save.objects[i];
        ObjectTexts t = object_texts(o, i, context.texts, where);
        // Held in named strings because the fields of a row are views, and the member rows below
        // use the same ones again.
        const std::string library = shown(t.library), name = shown(t.shown_name());
        std::string type(savfile::type_name(o.type));
        std::string code = savfile::hex(o.type, 4);
        std::string size = o.size ? std::to_string(*o.size) : "";
        // All 15 columns are given; the last three, changed, member and source_type, belong to
        // members and stay empty here.
        row(output, guard, {file, save_path, "object", library, name, type, code, text(t.attribute), text(t.owner),
                            size, text(t.text), iso(o.created), "", "", ""});
        if (!context.members) continue;
        for (std::size_t k = 0; k < o.members.size(); ++k) {
            if (!selection.member(i, k)) continue;
            const savfile::Member& m = o.members[k];
            MemberTexts mt = member_texts(m, t, context.texts, where);
            // Repeats the object's library, name and type so that the row can be read alone.
            // Attribute, owner and size stay empty, being the object's.
            row(output, guard, {file, save_path, "member", library, name, type, code, "", "", "", text(mt.text),
                                iso(m.created), iso(m.changed), shown(mt.name), text(mt.source_type)});
        }
    }
    // Nested saves follow all the objects of their save, whichever object they belong to; the
    // "save" column tells the rows apart.
    for (std::size_t k = 0; k < save.nested.size(); ++k) {
        if (!selection.nested_shown(k)) continue;
        const savfile::NestedSave& n = save.nested[k];
        std::string label = nested_texts(n, context.texts, where).label;
        // At the top `save_path` is empty and the label stands alone, "A/B"; one level down it
        // becomes "A/B > C/D".
        write_rows(n.save, selection.nested(k), context, output, file,
                   save_path.empty() ? label : save_path + " > " + label, inside(where, label));
    }
}

}  // namespace

void write_csv_row(Sink& output, bool guard, std::initializer_list<std::string_view> fields) {
    row(output, guard, fields);
}

// Separate from write_csv, which writes rows only, so that several saves can follow one header.
void write_csv_header(Sink& output) {
    output.out(kHeader);
    output.out("\r\n");
}

void write_csv(const savfile::SaveFile& save, ListContext& context, Sink& output) {
    const Selection selection(save, context, "");
    write_rows(save, selection, context, output, shown_host(save.file_name), "", "");
}

}  // namespace veld::view
