// What a save file looks like to its user, the same for every front end (the command, a web
// page, a catalogue): its texts, labels and problems, and its table, JSON and CSV.
//
// Contract, stated once:
// - Texts converts every name and text of a save by one CCSID rule (the forced CCSID when one
//   is given, else the text's own, else 37; 0 and 65535 count as none) and trims it by one
//   rule: trailing blanks and NULs are padding. A text comes as a savfile::DecodedText, which
//   keeps the bytes that did not decode as bytes; when there are any, a note names the field.
// - A text that gives no CCSID but holds double-byte text (a shift-out, 0Eh) is read with the
//   mixed CCSID the save offers (savfile.h: mixed_text_ccsid, set with use_mixed()), and one
//   note for the save says which; when the save offers none, its shifted part (shift-out to
//   shift-in, or to the field's padding) is kept as bytes whole, never read as single-byte
//   letters. The forced CCSID still wins, and the note then names it.
// - The shown form, one rule for every text and name in the table and in every message (the
//   notes, the findings, check's lines, extract's lines): a byte that did not decode is \xHH,
//   a backslash of the text is \\, a control character (C0, DEL, C1) is \u00HH, everything
//   else is itself. So the form tells the text back, no two texts are shown alike, and text
//   from a file can never move a terminal's cursor or split a message. A path or another string
//   of the host (as typed, any bytes) is shown with its control characters as \u00HH and its
//   bytes that are not UTF-8 as \xHH, its backslashes as they are (a Windows path keeps its
//   look); a message whose parts were shown so is left as it is by the same rule.
// - Labels: an object, a member's file and a saved save file are "LIBRARY/NAME" in the shown
//   form; what is said of a saved save file (its problems, its notes) starts "saved save file
//   LIB/SAVF: ", once for each level it lies in; a problem's place is "record N: " or "block N:
//   ", nothing for the file as a whole.
// - problem_lines() walks the findings of one sort (damage, not understood, notes) of a save
//   and of the saves inside it, in order, each as its line with these labels.
// - The table, JSON and CSV of a save go to a Sink as they are made, so memory stays that of
//   one save however many a front end lists. The table shows every text in the shown form and
//   cuts a cell at kLongestCell columns (on a terminal the text columns give way further); a
//   cut cell ends in "...". JSON and CSV keep every text whole:
//   - JSON: a text is a string of its characters, U+FFFD where a byte did not decode; an object
//     with such texts ends with "undecodable", a map from each such field to its shown form. A
//     path that is not valid UTF-8 has U+FFFD for the bytes that are not, and beside it
//     "KEY_bytes", the path's bytes in hexadecimal.
//   - CSV: every field is valid UTF-8 in the shown form (so no control character stands in a
//     field), and a field that a spreadsheet would take as a formula (one that starts with =,
//     +, -, @ or ') gets a ' in front, unless the context asks for the raw text.
// - The table ends each save's objects with a totals line: the objects by type, the members,
//   the sum of the sizes the save gives and how many objects give none. JSON and CSV carry no
//   totals: they are the rows, which a reader of them sums as it likes.
// - A Filter selects what all three show, by one rule: patterns (patterns/patterns.h) matched
//   against the names in the shown form, and object types as the table shows them; an object
//   is shown when a pattern names it (and then with all its members, and all that a saved save
//   file in it holds) or when it holds what a pattern names: a member of a file (shown with the
//   members named), an object of a saved save file (its save shown with what is named in it).
//   A type filter holds at every level, and each pattern is marked when it selects anything.
// - Nothing here reads a file, a terminal or the clock: a front end reads the save its own way
//   and hands over the SaveFile, a decoder and a Sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "patterns/patterns.h"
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

class Texts {
public:
    // `forced`: a CCSID that wins over any the file gives (--ccsid).
    Texts(savfile::TextDecoder& decoder, std::optional<savfile::Ccsid> forced)
        : decoder_(decoder), forced_(forced) {}

    savfile::Ccsid ccsid_for(const savfile::Text& text) const;

    // The mixed CCSID the save to be shown offers for its texts without one (none: it offers
    // none); the note on it is made again for each save.
    void use_mixed(std::optional<savfile::MixedCcsid> mixed);

    // The text decoded and trimmed. When it does not convert exactly, a note is kept naming
    // the field: `where()` is asked for its name only then ("object QGPL/PAYROLL text").
    template <class Where>
    savfile::DecodedText convert(const savfile::Text& text, Where&& where) {
        savfile::Ccsid ccsid = 0;
        savfile::TextResult result = savfile::TextResult::exact;
        savfile::DecodedText decoded = convert(text, ccsid, result);
        if (result != savfile::TextResult::exact) note(where(), ccsid, result);
        return decoded;
    }
    template <class Where>
    std::optional<savfile::DecodedText> convert(const std::optional<savfile::Text>& text, Where&& where) {
        if (!text) return std::nullopt;
        return convert(*text, where);
    }

    // The notes kept since the last call, as message texts (without the file name).
    std::vector<std::string> take_notes();
    // Whether notes are kept (a text converted again, once more for a second pass, says nothing new).
    void keep_notes(bool keep) { keep_notes_ = keep; }
    bool keeps_notes() const { return keep_notes_; }

private:
    savfile::DecodedText convert(const savfile::Text& text, savfile::Ccsid& ccsid, savfile::TextResult& result);
    void note(const std::string& where, savfile::Ccsid ccsid, savfile::TextResult result);
    // Single-byte text in `ccsid` with its shifted parts kept as bytes.
    savfile::TextResult escape_shifted(std::span<const std::uint8_t> ebcdic, savfile::Ccsid ccsid,
                                       savfile::DecodedText& decoded);

    savfile::TextDecoder& decoder_;
    std::optional<savfile::Ccsid> forced_;
    std::optional<savfile::MixedCcsid> mixed_;
    bool mixed_noted_ = false;
    bool escaped_shift_ = false;  // the last text converted had its shifted part escaped
    bool keep_notes_ = true;
    std::vector<std::string> notes_;
};

using Decoded = savfile::DecodedText;

// The texts of a save's header, converted.
struct SaveTexts {
    std::optional<Decoded> library, system_name, serial_number, asp_device, machine_type, machine_model;
};
// The texts of an object, converted; `label` is "LIBRARY/NAME" shown, as notes name it. A
// stream file of a save of integrated-file-system objects has no library: its name is the last
// part of its path, its label the path shown, and the table and CSV show the path as its name.
struct ObjectTexts {
    Decoded library, name;
    std::string label;
    std::optional<Decoded> path;
    std::optional<Decoded> attribute, owner, text, created_release, creator, created_on_system;
    const Decoded& shown_name() const { return path ? *path : name; }
};
struct MemberTexts {
    Decoded name;
    std::optional<Decoded> source_type, text;
};
// A saved save file's names; `label` is "LIBRARY/SAVEFILE" shown.
struct NestedTexts {
    Decoded library, name;
    std::string label;
};

// `where` starts every note's name of a field: "" for the file itself, "saved save file
// LIB/SAVF: " inside a nested save.
SaveTexts save_texts(const savfile::SaveFile& save, Texts& texts, const std::string& where);
ObjectTexts object_texts(const savfile::Object& object, std::size_t index, Texts& texts, const std::string& where);
MemberTexts member_texts(const savfile::Member& member, const ObjectTexts& file, Texts& texts,
                         const std::string& where);
NestedTexts nested_texts(const savfile::NestedSave& nested, Texts& texts, const std::string& where);

// ---------------------------------------------------------------------------------------------
// The shown form

// A text or name as the table and every message show it; with `columns`, only its start,
// once that takes more than so many columns.
std::string shown(const Decoded& text, std::size_t columns = std::string::npos);
// A path or another string of the host, as messages show it (any bytes).
std::string shown_host(std::string_view text);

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
// combining marks none, every other character (and a byte that is not UTF-8) one.
std::size_t display_width(std::string_view utf8);

// The longest a cell of the table is shown, in columns, terminal or not: room for any name
// and for a text of 50 bytes all shown as \u00HH.
inline constexpr std::size_t kLongestCell = 320;

struct Column {
    std::string title;
    bool right = false;  // numbers
    int gives = 0;       // when the table is too wide: 1 gives way first, then 2 ...; 0 never
};

// A table of rows under a title row, printed with two blanks between columns and `indent`
// blanks before each line. Rows are either added (kept until printed) or measured (their
// widths counted, the row not kept) and given again to line() once laid out: so a table of
// any number of rows needs no memory for them. With a width, the columns that give way are
// narrowed in their order, each down to 8 columns (or its title), and then the first of them
// further, down to its title, when that makes the lines fit; longer cells end in "...".
// Titles are never cut. A cell longer than kLongestCell is cut there when it is added or
// measured (and so when its row is given to line()), with or without a width. Trailing blanks
// are never written.
class Table {
public:
    explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}

    void add(std::vector<std::string> cells);
    void measure(const std::vector<std::string>& cells);
    bool empty() const { return rows_.empty(); }
    std::size_t size() const { return rows_.size(); }

    // Fixes the column widths; `width` 0: no limit.
    void layout(std::size_t indent, std::size_t width);
    std::string title_line() const;
    std::string line(std::size_t row) const;
    std::string line(const std::vector<std::string>& cells) const;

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

// What a listing selects: objects and members by pattern, objects by type; none of either, all.
struct Filter {
    std::vector<patterns::Pattern> patterns;  // any of them
    std::vector<std::string> types;           // any of them, as typed (patterns::type_key())
    std::vector<bool> matched;                // for each pattern, whether it has selected anything
    bool selected = false;                    // whether anything has been selected
    bool selects_all() const { return patterns.empty() && types.empty(); }
};

struct ListContext {
    Texts& texts;
    bool members = true;     // false: the members of database files are left out
    std::size_t width = 0;   // the table's width (a terminal's columns); 0: no limit
    bool formula_guard = true;  // CSV: a ' before a field a spreadsheet would take as a formula
    Filter* filter = nullptr;   // none: every object and member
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

// JSON of texts and paths, as every JSON of a front end gives them: set() puts a text (null for
// none) under its key, finish() adds "undecodable" after the object's other fields when one
// of them did not decode.
class JsonTexts {
public:
    explicit JsonTexts(nlohmann::ordered_json& object) : object_(object) {}
    void set(const std::string& key, const Decoded& text);
    void set(const std::string& key, const std::optional<Decoded>& text);
    void finish();

private:
    nlohmann::ordered_json& object_;
    nlohmann::ordered_json undecodable_;
};
// Sets `key` to the path (U+FFFD for each byte that is not UTF-8) and, only when it is not
// valid UTF-8, "KEY_bytes" to its bytes in hexadecimal.
void json_path(nlohmann::ordered_json& object, const std::string& key, std::string_view path);

// One RFC 4180 field from a text in the shown form (valid UTF-8, no control character): with
// `guard`, a ' before what a spreadsheet would take as a formula (a start of =, +, -, @ or ',
// so the ' tells it back); quoted when it holds a comma, a quote, CR or LF, quotes doubled.
std::string csv_field(std::string_view shown, bool guard);

// RFC 4180 CSV: one header row, then one row per object and per member.
void write_csv_header(Sink& sink);
// One CSV row of any fields (each in the shown form already), by the same rules and the same
// guard against formulas (for the other tables front ends write).
void write_csv_row(Sink& sink, bool formula_guard, std::initializer_list<std::string_view> fields);
void write_csv(const savfile::SaveFile& save, ListContext& context, Sink& sink);

}  // namespace veld::view
