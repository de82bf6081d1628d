// The JSON of a save: a JSON object, null for every field the file does not give; and the
// array of saves written one element at a time.
#include "view/utf8_private.h"
#include "view/view.h"

namespace veld::view {

namespace {

using json = nlohmann::ordered_json;

template <class T>
json or_null(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

template <class T, class F>
json or_null(const std::optional<T>& value, F&& to_json) {
    return value ? to_json(*value) : json(nullptr);
}

json time_json(const savfile::DateTime& t) { return savfile::iso8601(t); }

json release_json(const savfile::Release& r) {
    auto name = r.name();
    return {{"code", savfile::hex(r.code, 2)}, {"name", name ? json(std::string(*name)) : json(nullptr)}};
}

json command_json(const savfile::SaveCommand& c) {
    auto name = c.name();
    return {{"code", savfile::hex(c.code, 2)}, {"name", name ? json(std::string(*name)) : json(nullptr)}};
}

json problem_json(const savfile::Problem& p) {
    using At = savfile::Problem::At;
    const char* at = p.at == At::record ? "record" : p.at == At::block ? "block" : "file";
    return {{"at", at},
            {"number", p.at == At::file ? json(nullptr) : json(p.number)},
            {"message", p.message}};
}

json save_object(const savfile::SaveFile& save, ListContext& context, const std::string& where,
                 const std::string* file);

json nested_json(const savfile::NestedSave& n, ListContext& context, const std::string& where) {
    NestedTexts t = nested_texts(n, context.texts, where);
    std::string inner = inside(where, t.label);
    json j;
    JsonTexts texts(j);
    texts.set("save_file", t.name);
    texts.set("library", t.library);
    j["block"] = n.block;
    j["object"] = or_null(n.object);
    j["save"] = save_object(n.save, context, inner, nullptr);
    texts.finish();
    return j;
}

json save_object(const savfile::SaveFile& save, ListContext& context, const std::string& where,
                 const std::string* file) {
    SaveTexts st = save_texts(save, context.texts, where);
    json j;
    JsonTexts texts(j);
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
    json compression = json::array();
    for (savfile::BodyFormat f : save.compression) compression.push_back(format_key(f));
    j["compression"] = compression;

    json objects = json::array();
    for (std::size_t i = 0; i < save.objects.size(); ++i) {
        const savfile::Object& o = save.objects[i];
        ObjectTexts t = object_texts(o, i, context.texts, where);
        std::string_view type = savfile::type_name(o.type);
        json oj;
        JsonTexts object_texts(oj);
        object_texts.set("library", t.library);
        object_texts.set("name", t.name);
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
        if (context.members) {
            json members = json::array();
            for (const savfile::Member& m : o.members) {
                MemberTexts mt = member_texts(m, t, context.texts, where);
                json mj;
                JsonTexts member_texts(mj);
                member_texts.set("name", mt.name);
                member_texts.set("source_type", mt.source_type);
                member_texts.set("text", mt.text);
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
        object_texts.finish();
        objects.push_back(std::move(oj));
    }
    j["objects"] = std::move(objects);

    json nested = json::array();
    for (const savfile::NestedSave& n : save.nested) nested.push_back(nested_json(n, context, where));
    j["nested"] = std::move(nested);

    json problems = json::array();
    for (const savfile::Problem& p : save.problems) problems.push_back(problem_json(p));
    j["problems"] = std::move(problems);
    texts.finish();
    return j;
}

}  // namespace

void JsonTexts::set(const std::string& key, const Decoded& text) {
    object_[key] = text.utf8("\uFFFD");
    if (!text.exact()) undecodable_[key] = shown(text);
}

void JsonTexts::set(const std::string& key, const std::optional<Decoded>& text) {
    if (text) set(key, *text);
    else object_[key] = nullptr;
}

void JsonTexts::finish() {
    if (!undecodable_.is_null()) object_["undecodable"] = std::move(undecodable_);
}

void json_path(json& object, const std::string& key, std::string_view path) {
    std::string characters;
    bool valid = true;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t at = i;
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
    for (char c : path) hex += savfile::hex(static_cast<unsigned char>(c), 2);
    object[key + "_bytes"] = std::move(hex);
}

json save_json(const savfile::SaveFile& save, ListContext& context) {
    return save_object(save, context, "", &save.file_name);
}

void JsonArray::add(json element) {
    json one = json::array();
    one.push_back(std::move(element));
    const std::string text = one.dump(2, ' ', false, json::error_handler_t::replace);
    sink_.out(empty_ ? "[\n" : ",\n");
    sink_.out(std::string_view(text).substr(2, text.size() - 4));  // without "[\n" and "\n]"
    empty_ = false;
}

void JsonArray::close() { sink_.out(empty_ ? "[]\n" : "\n]\n"); }

}  // namespace veld::view
