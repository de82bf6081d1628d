// What a save file looks like to its user, the same for every front end (the command, a web
// page, a catalogue): its texts, labels and problems, and its table, JSON and CSV.
//
// Contract, stated once:
// - Texts converts every name and text of a save by one CCSID rule (the forced CCSID when one
//   is given, else the text's own, else 37; 0 and 65535 count as none) and trims it by one
//   rule: trailing blanks and NULs are padding. Text that does not convert exactly keeps \xHH
//   for the bytes that did not, and a note names the field.
// - A text that gives no CCSID but holds double-byte text (a shift-out, 0Eh) is read with the
//   mixed CCSID the save offers (savfile.h: mixed_text_ccsid, set with use_mixed()), and one
//   note for the save says which; when the save offers none, its shifted part (shift-out to
//   shift-in) is shown as \xHH whole, never as single-byte letters. The forced CCSID still wins,
//   and the note then names it.
// - Labels: an object, a member's file and a saved save file are "LIBRARY/NAME"; what is said
//   of a saved save file (its problems, its notes) starts "saved save file LIB/SAVF: ", once
//   for each level it lies in; a problem's place is "record N: " or "block N: ", nothing for
//   the file as a whole.
// - problem_lines() walks the findings of one sort (damage, not understood, notes) of a save
//   and of the saves inside it, in order, each as its line with these labels.
// - The table, JSON and CSV of a save go to a Sink as they are made, so memory stays that of
//   one save however many a front end lists. In the table every control character of a text
//   is shown as \u00HH, so text from a file can never move a terminal's cursor; JSON and CSV
//   carry the text as converted.
// - Nothing here reads a file, a terminal or the clock: a front end reads the save its own way
//   and hands over the SaveFile, a decoder and a Sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "savfile/savfile.h"

namespace veld::view {

// Where what is shown goes: pieces of UTF-8, in order.
class Sink {
public:
    virtual void out(std::string_view utf8) = 0;

protected:
    ~Sink() = default;
};

// ---------------------------------------------------------------------------------------------
// Texts

// The one trimming rule of converted text: trailing blanks and NULs (the padding of a field
// never filled) are left out.
void trim_padding(std::string& utf8);

class Texts {
public:
    // `forced`: a CCSID that wins over any the file gives (--ccsid).
    Texts(savfile::TextDecoder& decoder, std::optional<savfile::Ccsid> forced)
        : decoder_(decoder), forced_(forced) {}

    savfile::Ccsid ccsid_for(const savfile::Text& text) const;

    // The mixed CCSID the save to be shown offers for its texts without one (none: it offers
    // none); the note on it is made again for each save.
    void use_mixed(std::optional<savfile::MixedCcsid> mixed);

    // The text in UTF-8, trimmed. When it does not convert exactly, the result holds \xHH for
    // the bytes that did not, and a note is kept naming the field: `where()` is asked for its
    // name only then ("object QGPL/PAYROLL text").
    template <class Where>
    std::string convert(const savfile::Text& text, Where&& where) {
        savfile::Ccsid ccsid = 0;
        savfile::TextResult result = savfile::TextResult::exact;
        std::string utf8 = convert(text, ccsid, result);
        if (result != savfile::TextResult::exact) note(where(), ccsid, result);
        return utf8;
    }
    template <class Where>
    std::optional<std::string> convert(const std::optional<savfile::Text>& text, Where&& where) {
        if (!text) return std::nullopt;
        return convert(*text, where);
    }

    // The notes kept since the last call, as message texts (without the file name).
    std::vector<std::string> take_notes();
    // Whether notes are kept (a text converted again, once more for a second pass, says nothing new).
    void keep_notes(bool keep) { keep_notes_ = keep; }

private:
    std::string convert(const savfile::Text& text, savfile::Ccsid& ccsid, savfile::TextResult& result);
    void note(const std::string& where, savfile::Ccsid ccsid, savfile::TextResult result);
    // Single-byte text in `ccsid` with its shifted parts as \xHH.
    savfile::TextResult escape_shifted(std::span<const std::uint8_t> ebcdic, savfile::Ccsid ccsid, std::string& utf8);

    savfile::TextDecoder& decoder_;
    std::optional<savfile::Ccsid> forced_;
    std::optional<savfile::MixedCcsid> mixed_;
    bool mixed_noted_ = false;
    bool escaped_shift_ = false;  // the last text converted had its shifted part escaped
    bool keep_notes_ = true;
    std::vector<std::string> notes_;
};

// The texts of a save's header, converted.
struct SaveTexts {
    std::optional<std::string> library, system_name, serial_number, asp_device, machine_type, machine_model;
};
// The texts of an object, converted; `label` is "LIBRARY/NAME", as notes name it. A stream file
// of a save of integrated-file-system objects has no library: its name is the last part of
// its path, its label the path, and the table and CSV show the path as its name.
struct ObjectTexts {
    std::string library, name, label;
    std::optional<std::string> path;
    std::optional<std::string> attribute, owner, text, created_release, creator, created_on_system;
    const std::string& shown_name() const { return path ? *path : name; }
};
struct MemberTexts {
    std::string name;
    std::optional<std::string> source_type, text;
};
// A saved save file's names; `label` is "LIBRARY/SAVEFILE".
struct NestedTexts {
    std::string library, name, label;
};

// `where` starts every note's name of a field: "" for the file itself, "saved save file
// LIB/SAVF: " inside a nested save.
SaveTexts save_texts(const savfile::SaveFile& save, Texts& texts, const std::string& where);
ObjectTexts object_texts(const savfile::Object& object, std::size_t index, Texts& texts, const std::string& where);
MemberTexts member_texts(const savfile::Member& member, const ObjectTexts& file, Texts& texts,
                         const std::string& where);
NestedTexts nested_texts(const savfile::NestedSave& nested, Texts& texts, const std::string& where);

// ---------------------------------------------------------------------------------------------
// Labels and words

// The `where` of what lies in a saved save file labelled `label`, inside `where`.
std::string inside(const std::string& where, const std::string& label);  // where + "saved save file LIB/SAVF: "
std::string problem_text(const savfile::Problem& problem);  // "record 12: ...", "block 9: ...", "..."

std::string type_text(std::uint16_t code);                  // "*PGM", else "0x0C01"
std::string release_text(const savfile::Release& release);  // "V7R3M0", else "0x43"
std::string command_text(const savfile::SaveCommand& command);  // "SAVLIB", else "0x09"
std::string time_text(const savfile::DateTime& time);       // "2024-05-01 13:04:59"
std::string compression_text(const std::vector<savfile::BodyFormat>& formats);  // "no", "yes: chunked LZ"
std::string format_key(savfile::BodyFormat format);  // "chunked_lz", "control_runs", "chunked_trs", "unknown"

// ---------------------------------------------------------------------------------------------
// Problems

// One line of the walk over problems: its text ("saved save file LIB/SAVF: block 9: ..."), and
// the problem it tells; none for the line that says a saved save file holds no save at all.
struct ProblemLine {
    std::string text;
    const savfile::Problem* problem = nullptr;
};
// The sorts of findings (savfile.h): `problems` (damage), `not_understood`, `notes`.
enum class Findings : std::uint8_t { damage, not_understood, notes };
std::vector<ProblemLine> problem_lines(const savfile::SaveFile& save, Texts& texts, Findings which = Findings::damage);
// Whether the save or a save inside it has findings of this sort.
bool has_findings(const savfile::SaveFile& save, Findings which);

// ---------------------------------------------------------------------------------------------
// Text in columns

// The columns a UTF-8 text takes on a terminal: wide East Asian characters take two,
// combining marks none, every other character one.
std::size_t display_width(std::string_view utf8);

// The text with every control character (C0, DEL, C1) written as \u00HH.
std::string escape_controls(std::string_view utf8);

struct Column {
    std::string title;
    bool right = false;  // numbers
    int gives = 0;       // when the table is too wide: 1 gives way first, then 2 ...; 0 never
};

// A table of rows under a title row, printed with two blanks between columns and
// `indent` blanks before each line. Rows are either added (kept until printed) or measured
// (their widths counted, the row not kept) and given again to line() once laid out: so a
// table of any number of rows needs no memory for them. With a width, the columns that give way are narrowed
// in their order, each down to 8 columns (or its title), and then the first of them
// further, down to its title, when that makes the lines fit; longer cells end in "…".
// Titles are never cut. Without a width nothing is cut. Trailing blanks are never written.
class Table {
public:
    explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}

    void add(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
    void measure(const std::vector<std::string>& cells);
    bool empty() const { return rows_.empty(); }
    std::size_t size() const { return rows_.size(); }

    // Fixes the column widths; `width` 0: no limit.
    void layout(std::size_t indent, std::size_t width);
    std::string title_line() const;
    std::string line(std::size_t row) const;
    std::string line(const std::vector<std::string>& cells) const { return format(cells); }

private:
    std::string format(const std::vector<std::string>& cells) const;

    std::vector<Column> columns_;
    std::vector<std::vector<std::string>> rows_;
    std::vector<std::size_t> measured_;  // the widest cell of each column measured
    std::vector<std::size_t> widths_;
    std::size_t indent_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The listing of a save: table, JSON, CSV

struct ListContext {
    Texts& texts;
    bool members = true;     // false: the members of database files are left out
    std::size_t width = 0;   // the table's width (a terminal's columns); 0: no limit
};

// A header block and a table of objects, members and nested saves under their file.
void write_table(const savfile::SaveFile& save, ListContext& context, Sink& sink);

// A save as a JSON object, null for every field the file does not give.
nlohmann::ordered_json save_json(const savfile::SaveFile& save, ListContext& context);

// A JSON array of saves written one element at a time: the bytes are those of the whole
// array dumped with an indent of 2, and memory does not grow with the number of saves. A save
// added as a save is written an object at a time (as save_json() would give it), so memory
// does not grow with its objects either.
class JsonArray {
public:
    explicit JsonArray(Sink& sink) : sink_(sink) {}
    void add(nlohmann::ordered_json element);
    void add(const savfile::SaveFile& save, ListContext& context);
    void close();  // the array's end and a line end ("[]" when nothing was added)

private:
    Sink& sink_;
    bool empty_ = true;
};

// RFC 4180 CSV: one header row, then one row per object and per member.
void write_csv_header(Sink& sink);
void write_csv(const savfile::SaveFile& save, ListContext& context, Sink& sink);

}  // namespace veld::view
