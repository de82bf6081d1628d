// The JSON of a save: a JSON object, null for every field the file does not give; and the
// array of saves written one element at a time, each element an object at a time.
#include "view/selection_private.h"
#include "view/utf8_private.h"
#include "view/view.h"

namespace veld::view {

namespace {

using json = nlohmann::ordered_json;

// Only an unset value becomes null: a 0, a false or an empty string is written as it is, so a
// reader can tell "not given" from "given as zero".
template <class T>
json or_null(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

// For values json can't be made from directly; `to_json` is called only when there is a value.
template <class T, class F>
json or_null(const std::optional<T>& value, F&& to_json) {
    return value ? to_json(*value) : json(nullptr);
}

json time_json(const savfile::DateTime& t) { return savfile::iso8601(t); }

// The code is given even when it has no name, so an unnamed release can still be identified. A
// list of pairs that each begin with a string becomes a JSON object, not an array.
json release_json(const savfile::Release& r) {
    auto name = r.name();
    return {{"code", savfile::hex(r.code, 2)}, {"name", name ? json(std::string(*name)) : json(nullptr)}};
}

json command_json(const savfile::SaveCommand& c) {
    auto name = c.name();
    return {{"code", savfile::hex(c.code, 2)}, {"name", name ? json(std::string(*name)) : json(nullptr)}};
}

// "number" is present but null for a problem of the whole file, so each finding has the same three
// keys.
json problem_json(const savfile::Problem& p) {
    using At = savfile::Problem::At;
    const char* at = p.at == At::record ? "record" : p.at == At::block ? "block" : "file";
    return {{"at", at},
            {"number", p.at == At::file ? json(nullptr) : json(p.number)},
            {"message", p.message}};
}

// The save's fields before its objects: every one the model has but objects, nested saves and
// findings; "undecodable", when its texts need it, comes last (its place is after the findings).
json save_head(const savfile::SaveFile& save, ListContext& context, const std::string& where,
               const std::string* file) {
    // The order of the statements below is the order of the keys in the output, because
    // ordered_json keeps insertion order. Both save_object and write_save take the head from here.
    SaveTexts st = save_texts(save, context.texts, where);
    json j;
    // Writes its texts into `j` itself, which lets them be mixed with the plain fields in the
    // wanted order.
    JsonTexts texts(j);
    // A null `file` means a nested save, which has no path of its own; the key is still written,
    // as null.
    if (file) json_path(j, "file", *file);
    else j["file"] = nullptr;
    j["size"] = save.size;
    j["records"] = save.records;
    j["not_a_save_file"] = or_null(save.not_a_save_file);
    j["read_error"] = save.read_error ? json(save.read_error->message) : json(nullptr);
    j["written"] = or_null(save.written, time_json);
    j["header_records"] = or_null(save.header_records);
    texts.set("machine_type", st.machine_type);
    texts.set("machine_model", st.machine_model);
    j["target_release"] = or_null(save.target_release, release_json);
    j["release_saved_on"] = or_null(save.release_saved_on, release_json);
    j["release_sublevel"] = or_null(save.release_sublevel);
    j["save_command"] = or_null(save.save_command, command_json);
    texts.set("library", st.library);
    j["saved_at"] = or_null(save.saved_at, time_json);
    texts.set("system_name", st.system_name);
    texts.set("serial_number", st.serial_number);
    texts.set("asp_device", st.asp_device);
    j["object_count"] = or_null(save.object_count);
    // Started as an array so that a save without compressed bodies gives [] and not null.
    json compression = json::array();
    for (savfile::BodyFormat f : save.compression) compression.push_back(format_key(f));
    j["compression"] = compression;
    texts.finish();
    return j;
}

// Makes the whole JSON of one object, members included. It is the largest piece write_save holds
// at once, and save_object uses it too, so both ways of writing give the same objects.
json object_json(const savfile::SaveFile& save, const Selection& selection, std::size_t i, ListContext& context,
                 const std::string& where) {
    const savfile::Object& o = save.objects[i];
    // Must come before the JsonTexts below, whose name hides this function for the rest of the
    // block. The same holds for member_texts in the loop.
    ObjectTexts t = object_texts(o, i, context.texts, where);
    std::string_view type = savfile::type_name(o.type);
    json oj;
    JsonTexts object_texts(oj);
    object_texts.set("library", t.library);
    object_texts.set("name", t.name);
    object_texts.set("path", t.path);
    // A type without a name is null here; "type_code" still carries its value.
    oj["type"] = type.empty() ? json(nullptr) : json(std::string(type));
    oj["type_code"] = savfile::hex(o.type, 4);
    object_texts.set("attribute", t.attribute);
    object_texts.set("owner", t.owner);
    oj["size"] = or_null(o.size);
    object_texts.set("text", t.text);
    oj["created"] = or_null(o.created, time_json);
    object_texts.set("created_release", t.created_release);
    object_texts.set("creator", t.creator);
    object_texts.set("created_on_system", t.created_on_system);
    oj["file_kind"] = or_null(o.file_kind, [](const savfile::FileKind& k) {
        return json{{"logical", k.logical}, {"source", k.source}, {"keyed", k.keyed}};
    });
    oj["descriptor"] = o.descriptor;
    // Without members in the listing the key is left out altogether; with them it is there even if
    // the array is empty, as for an object that has none or none selected.
    if (context.members) {
        json members = json::array();
        for (std::size_t k = 0; k < o.members.size(); ++k) {
            if (!selection.member(i, k)) continue;
            const savfile::Member& m = o.members[k];
            MemberTexts mt = member_texts(m, t, context.texts, where);
            json mj;
            JsonTexts member_texts(mj);
            member_texts.set("name", mt.name);
            member_texts.set("source_type", mt.source_type);
            member_texts.set("text", mt.text);
            // Null in two cases: the member has no text, or its text has no CCSID.
            mj["text_ccsid"] = m.text ? or_null(m.text->ccsid) : json(nullptr);
            mj["created"] = or_null(m.created, time_json);
            mj["changed"] = or_null(m.changed, time_json);
            mj["records_current"] = or_null(m.records_current);
            mj["records_deleted"] = or_null(m.records_deleted);
            member_texts.finish();
            members.push_back(std::move(mj));
        }
        oj["members"] = std::move(members);
    }
    // Called after the members are in, so that "undecodable" stands last in the object.
    object_texts.finish();
    return oj;
}

// A saved save file's fields before its save ("undecodable" last, its place after the save);
// `inner` is the `where` of what lies in it.
json nested_head(const savfile::NestedSave& n, ListContext& context, const std::string& where, std::string& inner) {
    // The label is needed twice, for the fields here and for `inner`, so both come from one
    // conversion. The caller must have called this before it goes into the nested save with
    // `inner`.
    NestedTexts t = nested_texts(n, context.texts, where);
    inner = inside(where, t.label);
    json j;
    JsonTexts texts(j);
    texts.set("save_file", t.name);
    texts.set("library", t.library);
    j["block"] = n.block;
    j["object"] = or_null(n.object);
    texts.finish();
    return j;
}

// The "undecodable" of a head, taken out of it to be written at the end of its object.
json undecodable_of(json& head) {
    // A default json is null, which callers read as "nothing undecodable". The value is moved out
    // before the erase, which would otherwise destroy it.
    json undecodable;
    if (auto it = head.find("undecodable"); it != head.end()) {
        undecodable = std::move(*it);
        head.erase(it);
    }
    return undecodable;
}

// The save's findings, after its nested saves.
json save_tail(const savfile::SaveFile& save) {
    auto findings = [](const std::vector<savfile::Problem>& of) {
        json list = json::array();
        for (const savfile::Problem& p : of) list.push_back(problem_json(p));
        return list;
    };
    return {{"problems", findings(save.problems)},
            {"not_understood", findings(save.not_understood)},
            {"notes", findings(save.notes)}};
}

// Builds the whole save in memory, nested saves included, with the keys in the same order as
// write_save sends them out: head, objects, nested, findings, undecodable. A change to the order
// or the keys has to be made in both.
json save_object(const savfile::SaveFile& save, const Selection& selection, ListContext& context,
                 const std::string& where, const std::string* file) {
    json j = save_head(save, context, where, file);
    json undecodable = undecodable_of(j);
    json objects = json::array();
    for (std::size_t i = 0; i < save.objects.size(); ++i)
        if (selection.object(i)) objects.push_back(object_json(save, selection, i, context, where));
    j["objects"] = std::move(objects);
    json nested = json::array();
    for (std::size_t k = 0; k < save.nested.size(); ++k) {
        if (!selection.nested_shown(k)) continue;
        const savfile::NestedSave& n = save.nested[k];
        std::string inner;
        json nj = nested_head(n, context, where, inner);
        json nested_undecodable = undecodable_of(nj);
        // Recursion with `inner` as the new `where` and no file path, so "file" is null in a
        // nested save.
        nj["save"] = save_object(n.save, selection.nested(k), context, inner, nullptr);
        if (!nested_undecodable.is_null()) nj["undecodable"] = std::move(nested_undecodable);
        nested.push_back(std::move(nj));
    }
    j["nested"] = std::move(nested);
    const json tail = save_tail(save);
    for (auto it = tail.begin(); it != tail.end(); ++it) j[it.key()] = it.value();
    // Put back only now, because a key's place is fixed when it is first inserted.
    if (!undecodable.is_null()) j["undecodable"] = std::move(undecodable);
    return j;
}

// --- the same JSON written as it is made, an object at a time ---

std::string dumped(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

// A line end and the indent of `level` (made in place: GCC 12 warns wrongly of "\n" + ... at -O3).
std::string new_line(int level) {
    // One character for the line end and two blanks per level: level 2 gives five characters, a
    // line end and four blanks.
    std::string text(1 + 2 * static_cast<std::size_t>(level), ' ');
    text[0] = '\n';
    return text;
}

// What dump(2) writes of a value at `level` of nesting: its lines after the first indented.
void put(Sink& sink, const json& value, int level) {
    // Every line end found in the dump is one of layout, since those inside strings are escaped,
    // so indenting after each can't alter a value. The first line gets no indent, as the caller
    // has already written what precedes it. An array of 1 at level 1 has its element indented by
    // four blanks and its closing bracket by two.
    const std::string text = dumped(value);
    const std::string pad = new_line(level);
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
        sink.out(std::string_view(text).substr(from, at - from));
        sink.out(pad);
    }
    sink.out(std::string_view(text).substr(from));
}

// The members of an object being written at `level`, each after the one before.
class Members {
public:
    // Opens the object at once. No destructor closes it, so close() must be called after the last
    // member, and between the two each key() must be followed by exactly one value.
    Members(Sink& sink, int level) : sink_(sink), level_(level) { sink_.out("{"); }
    // The key and its separator; the caller writes the value.
    void key(const std::string& key) {
        // The comma belongs to the member that follows, so none is left hanging after the last
        // one.
        sink_.out(first_ ? "\n" : ",\n");
        first_ = false;
        sink_.out(std::string(2 * static_cast<std::size_t>(level_ + 1), ' '));
        // Dumped as a JSON string, which gives the quotes and any escapes.
        sink_.out(dumped(json(key)));
        sink_.out(": ");
    }
    // May be called several times and mixed with key(); write_save uses it for the head, the
    // findings and "undecodable" in turn.
    void each(const json& object) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            key(it.key());
            put(sink_, it.value(), level_ + 1);
        }
    }
    void close() {
        // With no member written the result is {} on one line, as dump gives it.
        if (!first_) sink_.out(new_line(level_));
        sink_.out("}");
    }

private:
    Sink& sink_;
    int level_;
    bool first_ = true;
};

// An array of the elements of `count` that are `shown`, which the caller writes, each at
// `level` + 1.
template <class Shown, class Each>
void array(Sink& sink, std::size_t count, int level, Shown&& shown, Each&& each) {
    // Stays true until an element is shown. The opening bracket waits for that element, so a list
    // whose elements are all left out still comes out as [] and not as an open bracket with blank
    // lines.
    bool first = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (!shown(i)) continue;
        sink.out(first ? "[\n" : ",\n");
        first = false;
        sink.out(std::string(2 * static_cast<std::size_t>(level + 1), ' '));
        each(i);
    }
    if (first) return sink.out("[]");
    sink.out(new_line(level));
    sink.out("]");
}

// Sends a save to the sink piece by piece, so that only one object's JSON is held at a time.
// `level` is the nesting of the save's own braces; the caller has already written the indent
// before them.
void write_save(Sink& sink, const savfile::SaveFile& save, const Selection& selection, ListContext& context,
                const std::string& where, const std::string* file, int level) {
    Members m(sink, level);
    json head = save_head(save, context, where, file);
    const json undecodable = undecodable_of(head);
    m.each(head);
    m.key("objects");
    // The array is a member's value, one level in, and its elements are one deeper: with the save
    // at level 1 the array is at 2 and each object at 3, indented by six blanks.
    array(
        sink, save.objects.size(), level + 1, [&](std::size_t i) { return selection.object(i); },
        [&](std::size_t i) { put(sink, object_json(save, selection, i, context, where), level + 2); });
    m.key("nested");
    array(sink, save.nested.size(), level + 1, [&](std::size_t i) { return selection.nested_shown(i); }, [&](std::size_t i) {
        std::string inner;
        Members n(sink, level + 2);
        // Fills `inner`, which the recursive call below needs as its `where`.
        json nested = nested_head(save.nested[i], context, where, inner);
        const json nested_undecodable = undecodable_of(nested);
        n.each(nested);
        n.key("save");
        // The nested entry's braces are at level + 2, so the value of its "save" key is at level +
        // 3.
        write_save(sink, save.nested[i].save, selection.nested(i), context, inner, nullptr, level + 3);
        if (!nested_undecodable.is_null()) n.each(json{{"undecodable", nested_undecodable}});
        n.close();
    });
    m.each(save_tail(save));
    if (!undecodable.is_null()) m.each(json{{"undecodable", undecodable}});
    m.close();
}

}  // namespace

// An inexact text is written twice: under its key with U+FFFD for what did not decode, so that it
// is valid UTF-8, and under the same key in "undecodable" in its shown form.
void JsonTexts::set(const std::string& key, const Decoded& text) {
    object_[key] = text.utf8("\uFFFD");
    if (!text.exact()) undecodable_[key] = shown(text);
}

// An unset text still gets its key, as null, so the set of keys does not depend on the save.
void JsonTexts::set(const std::string& key, const std::optional<Decoded>& text) {
    if (text) set(key, *text);
    else object_[key] = nullptr;
}

// Must follow the last set(): it moves the collected texts out, and where it is called decides
// where "undecodable" stands. If every text was exact, no such key is added.
void JsonTexts::finish() {
    if (!undecodable_.is_null()) object_["undecodable"] = std::move(undecodable_);
}

// Gives a path as valid UTF-8 and, if something had to be replaced, its bytes too, so that the
// path is not lost. The bytes 61 80 give "a" with U+FFFD and, under the key with "_bytes" added,
// "6180".
void json_path(json& object, const std::string& key, std::string_view path) {
    std::string characters;
    bool valid = true;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t at = i;
        // The loop has no other step, so it relies on utf8::next moving `i` on after an invalid
        // byte as well.
        if (utf8::next(path, i)) {
            characters.append(path.substr(at, i - at));
        } else {
            characters += "\uFFFD";
            valid = false;
        }
    }
    object[key] = std::move(characters);
    if (valid) return;
    std::string hex;
    // All bytes of the path are written, not just the invalid ones. Without the cast a byte from
    // 80h up could be negative as a char and would be widened with its sign.
    for (char c : path) hex += savfile::hex(static_cast<unsigned char>(c), 2);
    object[key + "_bytes"] = std::move(hex);
}

// The form for a caller that wants the value itself; JsonArray::add writes the same save without
// building it whole.
json save_json(const savfile::SaveFile& save, ListContext& context) {
    const Selection selection(save, context, "");
    return save_object(save, selection, context, "", &save.file_name);
}

void JsonArray::add(json element) {
    // Dumping the element inside an array of one lets the library indent it as an element. The
    // dump of 5 is 7 characters long; cutting two at each end leaves "  5", ready to stand after
    // any separator.
    json one = json::array();
    one.push_back(std::move(element));
    const std::string text = one.dump(2, ' ', false, json::error_handler_t::replace);
    sink_.out(empty_ ? "[\n" : ",\n");
    sink_.out(std::string_view(text).substr(2, text.size() - 4));  // without "[\n" and "\n]"
    empty_ = false;
}

void JsonArray::add(const savfile::SaveFile& save, ListContext& context) {
    // Writes the element's indent too, since write_save begins with the brace itself. Both forms
    // of add share `empty_`, so they can be mixed in one array.
    sink_.out(empty_ ? "[\n  " : ",\n  ");
    const Selection selection(save, context, "");
    write_save(sink_, save, selection, context, "", &save.file_name, 1);
    empty_ = false;
}

// The closing call is needed even if nothing was added: it then writes the whole empty array.
void JsonArray::close() { sink_.out(empty_ ? "[]\n" : "\n]\n"); }

}  // namespace veld::view
