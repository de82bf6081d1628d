// The conversion of a save file's names and texts for showing, its labels, the words for its
// codes and times, and the walk over its problems.
#include "view/view.h"

#include <cstdio>

namespace veld::view {

namespace {

// The last part of a path: what follows its last "/" (never a byte that did not decode).
Decoded last_part(const Decoded& path) {
    // Keeps what has been seen since the latest slash. A run of characters without a slash extends
    // it and a run with one starts it afresh, so the pieces must arrive in path order. An
    // undecoded byte is appended as a byte and so can't act as a separator.
    Decoded part;
    path.visit(
        [&](std::string_view characters) {
            // The last slash of the run is enough, since whatever precedes it would be dropped
            // anyway: for "a/b/c" it stands at 3, four characters go and "c" stays. A path that
            // ends in a slash leaves an empty part.
            if (const std::size_t slash = characters.rfind('/'); slash != std::string_view::npos) {
                part = Decoded();
                characters.remove_prefix(slash + 1);
            }
            part.append(characters);
        },
        [&](std::uint8_t byte) { part.append_byte(byte); });
    return part;
}

}  // namespace

// Converts the texts of the save's header. `where` is the prefix that tells one save from another
// in the descriptions handed to convert: empty for the file itself, the result of inside() for a
// saved save file.
SaveTexts save_texts(const savfile::SaveFile& save, Texts& texts, const std::string& where) {
    // Gives a function that builds the description, so the string is put together only if it is
    // called for. It keeps references to `where` and the bare pointer of the field's name, so it
    // must not outlive this call.
    auto at = [&where](const char* field) { return [&where, field] { return where + field; }; };
    SaveTexts t;
    t.library = texts.convert(save.library, at("library name"));
    t.system_name = texts.convert(save.system_name, at("system name"));
    t.serial_number = texts.convert(save.serial_number, at("serial number"));
    // The serial number stands right-aligned in its field.
    if (t.serial_number) t.serial_number->trim_leading_blanks();
    t.asp_device = texts.convert(save.asp_device, at("ASP device"));
    t.machine_type = texts.convert(save.machine_type, at("machine type"));
    t.machine_model = texts.convert(save.machine_model, at("machine model"));
    return t;
}

// Converts an object's texts and builds its label, which member_texts later uses to name the
// object's members. The label has to be complete before the remaining fields are converted,
// because their descriptions contain it.
ObjectTexts object_texts(const savfile::Object& object, std::size_t index, Texts& texts, const std::string& where) {
    ObjectTexts t;
    // Counted from 1 for the reader: index 0 is "object 1". The number identifies the object only
    // while its library and name are themselves being converted and there is no label yet.
    const std::string number = std::to_string(index + 1);
    // An object with a path takes its name from the path's last part and its label from the whole
    // path; `library` stays unset. Any other object is labelled "LIBRARY/NAME" and has no `path`.
    if (object.path) {
        t.path = object.path;
        t.name = last_part(*object.path);
        t.label = shown(*object.path);
    } else {
        t.library = texts.convert(object.library, [&] { return where + "object " + number + " library name"; });
        t.name = texts.convert(object.name, [&] { return where + "object " + number + " name"; });
        t.label = shown(t.library) + "/" + shown(t.name);
    }
    // Captures `t` by reference, so each description reads the label as it is when the function
    // runs. Moving this use above the label's assignment would give descriptions with an empty
    // label.
    auto at = [&](const char* field) { return [&, field] { return where + "object " + t.label + " " + field; }; };
    t.attribute = texts.convert(object.attribute, at("attribute"));
    t.owner = texts.convert(object.owner, at("owner"));
    t.text = texts.convert(object.text, at("text"));
    t.created_release = texts.convert(object.created_release, at("creation release"));
    t.creator = texts.convert(object.creator, at("creator"));
    t.created_on_system = texts.convert(object.created_on_system, at("creation system"));
    return t;
}

// Needs the ObjectTexts of the file that holds the member, for its label. The member's name is
// converted first, described by the file alone, because the descriptions of the other fields quote
// it as "FILE(MEMBER)".
MemberTexts member_texts(const savfile::Member& member, const ObjectTexts& file, Texts& texts,
                         const std::string& where) {
    MemberTexts t;
    t.name = texts.convert(member.name, [&] { return where + "member name in " + file.label; });
    auto at = [&](const char* field) {
        return [&, field] { return where + "member " + file.label + "(" + shown(t.name) + ") " + field; };
    };
    t.source_type = texts.convert(member.source_type, at("source type"));
    t.text = texts.convert(member.text, at("text"));
    return t;
}

// The label made here serves three ends: the heading of the nested save in the table, its part of
// the CSV's save path, and, through inside(), the prefix for everything found within it.
NestedTexts nested_texts(const savfile::NestedSave& nested, Texts& texts, const std::string& where) {
    NestedTexts t;
    t.library = texts.convert(nested.library, [&] { return where + "saved save file library"; });
    t.name = texts.convert(nested.save_file, [&] { return where + "saved save file name"; });
    t.label = shown(t.library) + "/" + shown(t.name);
    return t;
}

// Prefixes chain with depth, and the ending colon and blank let a message follow directly. From ""
// and "A/B" comes "saved save file A/B: "; with that as `where` and "C/D" the result is "saved
// save file A/B: saved save file C/D: ".
std::string inside(const std::string& where, const std::string& label) {
    return where + "saved save file " + label + ": ";
}

// The number is used only with a record or a block, as in "record 12: ..."; a problem of the file
// as a whole is its message alone.
std::string problem_text(const savfile::Problem& problem) {
    switch (problem.at) {
        case savfile::Problem::At::record: return "record " + std::to_string(problem.number) + ": " + problem.message;
        case savfile::Problem::At::block: return "block " + std::to_string(problem.number) + ": " + problem.message;
        case savfile::Problem::At::file: break;
    }
    return problem.message;
}

// A code without a name is shown in hex, so the text is not empty even for a type that type_name
// does not know.
std::string type_text(std::uint16_t code) {
    std::string_view name = savfile::type_name(code);
    return name.empty() ? "0x" + savfile::hex(code, 4) : std::string(name);
}

std::string release_text(const savfile::Release& release) {
    if (auto name = release.name()) return std::string(*name);
    return "0x" + savfile::hex(release.code, 2);
}

std::string command_text(const savfile::SaveCommand& command) {
    if (auto name = command.name()) return std::string(*name);
    return "0x" + savfile::hex(command.code, 2);
}

// Ordinary values give 19 characters, such as "2024-01-05 07:03:09". The widths are minimums, so
// an odd value lengthens the text; snprintf cuts it at the buffer's size instead of writing past
// it.
std::string time_text(const savfile::DateTime& t) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// Keeps the order of the vector: chunked_lz followed by control_runs gives "yes: chunked LZ,
// control-byte runs".
std::string compression_text(const std::vector<savfile::BodyFormat>& formats) {
    if (formats.empty()) return "no";
    std::string text = "yes:";
    for (std::size_t i = 0; i < formats.size(); ++i) {
        text += i == 0 ? " " : ", ";
        switch (formats[i]) {
            case savfile::BodyFormat::chunked_lz: text += "chunked LZ"; break;
            case savfile::BodyFormat::control_runs: text += "control-byte runs"; break;
            case savfile::BodyFormat::chunked_trs: text += "chunked dictionary codes"; break;
            case savfile::BodyFormat::unknown: text += "unknown format"; break;
        }
    }
    return text;
}

// The word for a format in the JSON's "compression" array, kept apart from the wording of
// compression_text. A value outside the enumeration also ends as "unknown".
std::string format_key(savfile::BodyFormat format) {
    switch (format) {
        case savfile::BodyFormat::chunked_lz: return "chunked_lz";
        case savfile::BodyFormat::control_runs: return "control_runs";
        case savfile::BodyFormat::chunked_trs: return "chunked_trs";
        case savfile::BodyFormat::unknown: break;
    }
    return "unknown";
}

namespace {

// Returns a reference into the save, without a copy; walk depends on this, since it hands out the
// addresses of the problems.
const std::vector<savfile::Problem>& of(const savfile::SaveFile& save, Findings which) {
    switch (which) {
        case Findings::damage: break;
        case Findings::not_understood: return save.not_understood;
        case Findings::notes: return save.notes;
    }
    return save.problems;
}

// Adds the save's own findings first, then goes depth first through the nested saves, each with a
// longer prefix. The lines hold pointers to the problems, so the save must outlive them.
void walk(const savfile::SaveFile& save, Texts& texts, const std::string& where, Findings which,
          std::vector<ProblemLine>& out) {
    for (const savfile::Problem& p : of(save, which)) out.push_back({where + problem_text(p), &p});
    for (const savfile::NestedSave& n : save.nested) {
        const std::string in = inside(where, nested_texts(n, texts, where).label);
        // This counts as damage only, and it has no Problem behind it, hence the null pointer that
        // users of the lines must expect. It is checked for nested saves; for the outermost save
        // no such line is made.
        if (which == Findings::damage && n.save.not_a_save_file)
            out.push_back({in + "not a save file: " + *n.save.not_a_save_file, nullptr});
        walk(n.save, texts, in, which, out);
    }
}

}  // namespace

std::vector<ProblemLine> problem_lines(const savfile::SaveFile& save, Texts& texts, Findings which) {
    std::vector<ProblemLine> lines;
    walk(save, texts, "", which, lines);
    return lines;
}

// Answers whether problem_lines would give at least one line, without converting a text, and stops
// at the first finding. Its conditions mirror those of walk, so a change to one belongs in the
// other.
bool has_findings(const savfile::SaveFile& save, Findings which) {
    if (!of(save, which).empty()) return true;
    for (const savfile::NestedSave& n : save.nested)
        if ((which == Findings::damage && n.save.not_a_save_file) || has_findings(n.save, which)) return true;
    return false;
}

}  // namespace veld::view
