// The conversion of a save file's names and texts for listing, and the words for its codes.
#include "savf/listing.h"

#include <fmt/format.h>

namespace veld::savf {

// The location strings are passed as callables, so where + field is put together only if convert()
// calls them. They hold where by reference and must not outlive this call.
SaveTexts save_texts(const savfile::SaveFile& save, Texts& texts, const std::string& where) {
    auto at = [&where](const char* field) { return [&where, field] { return where + field; }; };
    SaveTexts t;
    t.library = texts.convert(save.library, at("library name"));
    t.system_name = texts.convert(save.system_name, at("system name"));
    // The lines below strip the leading blanks: two blanks followed by "12345" lose two
    // characters. For a value of blanks only, the search finds nothing and the whole length is
    // erased; the result is an empty string that still counts as given.
    t.serial_number = texts.convert(save.serial_number, at("serial number"));
    // The serial number stands right-aligned in its field.
    if (t.serial_number) t.serial_number->erase(0, t.serial_number->find_first_not_of(' ') == std::string::npos
                                                        ? t.serial_number->size()
                                                        : t.serial_number->find_first_not_of(' '));
    t.asp_device = texts.convert(save.asp_device, at("ASP device"));
    t.machine_type = texts.convert(save.machine_type, at("machine type"));
    t.machine_model = texts.convert(save.machine_model, at("machine model"));
    return t;
}

// The index is used only while the name is still unknown: the first object's library and name are
// located as "object 1 ...", counted from one. The later fields are located by the converted
// label, as in "object LIB/OBJ owner".
ObjectTexts object_texts(const savfile::Object& object, std::size_t index, Texts& texts, const std::string& where) {
    ObjectTexts t;
    t.library = texts.convert(object.library, [&] { return where + fmt::format("object {} library name", index + 1); });
    t.name = texts.convert(object.name, [&] { return where + fmt::format("object {} name", index + 1); });
    // Must be set before the conversions below, whose location texts read it. It is also returned,
    // for member_texts to build on.
    t.label = t.library + "/" + t.name;
    auto at = [&](const char* field) { return [&, field] { return where + "object " + t.label + " " + field; }; };
    t.attribute = texts.convert(object.attribute, at("attribute"));
    t.owner = texts.convert(object.owner, at("owner"));
    t.text = texts.convert(object.text, at("text"));
    t.created_release = texts.convert(object.created_release, at("creation release"));
    t.creator = texts.convert(object.creator, at("creator"));
    t.created_on_system = texts.convert(object.created_on_system, at("creation system"));
    return t;
}

// Expects the texts of the object that owns the member. The name is located by the file's label
// alone, since it is not converted yet; the other fields as "member LIB/FILE(NAME) text".
MemberTexts member_texts(const savfile::Member& member, const ObjectTexts& file, Texts& texts,
                         const std::string& where) {
    MemberTexts t;
    t.name = texts.convert(member.name, [&] { return where + "member name in " + file.label; });
    // The inner lambda reads t.name when it is called, not when it is made, so the name has to be
    // converted before any field that uses it.
    auto at = [&](const char* field) {
        return [&, field] { return where + "member " + file.label + "(" + t.name + ") " + field; };
    };
    t.source_type = texts.convert(member.source_type, at("source type"));
    t.text = texts.convert(member.text, at("text"));
    return t;
}

// Gives "LIB/SAVF", used both as a visible label and inside the location prefix for the nested
// save's contents.
std::string nested_label(const savfile::NestedSave& nested, Texts& texts, const std::string& where) {
    std::string library = texts.convert(nested.library, [&] { return where + "saved save file library"; });
    std::string name = texts.convert(nested.save_file, [&] { return where + "saved save file name"; });
    return library + "/" + name;
}

// Upper case, with digits as a minimum width: 0x4F with 4 digits gives "004F", while a value that
// needs more digits is written in full. No "0x" is added; callers showing the code to people put
// it in front.
std::string hex(std::uint32_t value, int digits) { return fmt::format("{:0{}X}", value, digits); }

// An unknown code falls back to its number, so the column is not left blank; the JSON listing
// writes null for the name in that case.
std::string type_text(std::uint16_t code) {
    std::string_view name = savfile::type_name(code);
    return name.empty() ? "0x" + hex(code, 4) : std::string(name);
}

// Falls back to two digits, so an unnamed code 0x0A reads "0x0A".
std::string release_text(const savfile::Release& release) {
    if (auto name = release.name()) return std::string(*name);
    return "0x" + hex(release.code, 2);
}

std::string command_text(const savfile::SaveCommand& command) {
    if (auto name = command.name()) return std::string(*name);
    return "0x" + hex(command.code, 2);
}

// Prints the fields as they are held, with no time zone applied. Zero padding keeps the width
// constant, so month 3 is written 03.
std::string time_text(const savfile::DateTime& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Keeps the order of the list: chunked_lz followed by unknown gives "yes: chunked LZ, unknown
// format". An enumerator added without a case here would leave only its separator in the text.
std::string compression_text(const std::vector<savfile::BodyFormat>& formats) {
    if (formats.empty()) return "no";
    std::string text = "yes:";
    for (std::size_t i = 0; i < formats.size(); ++i) {
        text += i == 0 ? " " : ", ";
        switch (formats[i]) {
            case savfile::BodyFormat::chunked_lz: text += "chunked LZ"; break;
            case savfile::BodyFormat::control_runs: text += "control-byte runs"; break;
            case savfile::BodyFormat::unknown: text += "unknown format"; break;
        }
    }
    return text;
}

// These are the values in the JSON "compression" array, kept apart from the words of
// compression_text, so that rewording the table does not change what programs read. Anything
// without a case of its own ends as "unknown".
std::string format_key(savfile::BodyFormat format) {
    switch (format) {
        case savfile::BodyFormat::chunked_lz: return "chunked_lz";
        case savfile::BodyFormat::control_runs: return "control_runs";
        case savfile::BodyFormat::unknown: break;
    }
    return "unknown";
}

// Record and block problems carry their number, as in "record 12: ..."; a problem of the whole
// file has none and is given by its message alone.
std::string problem_text(const savfile::Problem& problem) {
    switch (problem.at) {
        case savfile::Problem::At::record: return fmt::format("record {}: {}", problem.number, problem.message);
        case savfile::Problem::At::block: return fmt::format("block {}: {}", problem.number, problem.message);
        case savfile::Problem::At::file: break;
    }
    return problem.message;
}

}  // namespace veld::savf
