// What `savf list` shows of a save file, in its three forms: the table (list_table.cpp), JSON
// (list_json.cpp) and CSV (list_csv.cpp), over one conversion of names and texts (listing.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "savf/output.h"
#include "savf/texts.h"
#include "savfile/model.h"

namespace veld::savf {

struct ListContext {
    Texts& texts;
    bool members = true;     // false with --no-members
    std::size_t width = 0;   // the terminal's columns; 0 when standard output is none
};

// The texts of a save's header, converted.
struct SaveTexts {
    std::optional<std::string> library, system_name, serial_number, asp_device, machine_type, machine_model;
};
// The texts of an object, converted; `label` is "LIBRARY/NAME", as notes name it.
struct ObjectTexts {
    std::string library, name, label;
    std::optional<std::string> attribute, owner, text, created_release, creator, created_on_system;
};
struct MemberTexts {
    std::string name;
    std::optional<std::string> source_type, text;
};

// `where` starts every note's name of a field: "" for the file itself, "saved save file
// LIB/SAVF: " inside a nested save.
SaveTexts save_texts(const savfile::SaveFile& save, Texts& texts, const std::string& where);
ObjectTexts object_texts(const savfile::Object& object, std::size_t index, Texts& texts, const std::string& where);
MemberTexts member_texts(const savfile::Member& member, const ObjectTexts& file, Texts& texts,
                         const std::string& where);
// "LIB/SAVF" of a nested save, and the `where` of the notes inside it.
std::string nested_label(const savfile::NestedSave& nested, Texts& texts, const std::string& where);

// The words of the listing for codes and times.
std::string hex(std::uint32_t value, int digits);           // "0C01"
std::string type_text(std::uint16_t code);                  // "*PGM", else "0x0C01"
std::string release_text(const savfile::Release& release);  // "V7R3M0", else "0x43"
std::string command_text(const savfile::SaveCommand& command);  // "SAVLIB", else "0x09"
std::string time_text(const savfile::DateTime& time);       // "2024-05-01 13:04:59"
std::string compression_text(const std::vector<savfile::BodyFormat>& formats);  // "no", "yes: chunked LZ"
std::string format_key(savfile::BodyFormat format);         // "chunked_lz", "control_runs", "unknown"
std::string problem_text(const savfile::Problem& problem);  // "record 12: ..."

void write_table(const savfile::SaveFile& save, ListContext& context, Output& output);
nlohmann::ordered_json save_json(const savfile::SaveFile& save, ListContext& context);
void write_csv_header(Output& output);
void write_csv(const savfile::SaveFile& save, ListContext& context, Output& output);

}  // namespace veld::savf
