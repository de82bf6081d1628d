// The description language rendered from its tables, for mksavf --help and tools/README.md.
#include <string>
#include <string_view>

#include "tools/description_private.h"
#include "tools/savefile_description.h"

namespace veld::savgen {

namespace {

// Builds the help text of the description language as Markdown. Fixed paragraphs explain what the
// tables cannot, such as quoting, times and row values, and between them table() renders the line
// kinds and each option table from the rows the reader itself uses. Options therefore appear in
// the help as soon as they have a row, while the paragraphs have to be kept in step by hand.
constexpr std::string_view kIntroduction =
    "One item a line; blank lines and lines starting with `#` are ignored. Words are separated by\n"
    "blanks; `\"...\"` quotes blanks and `=`; inside a word `\\\"` and `\\\\` stand for `\"` and `\\`, and\n"
    "`\\xNN` is one raw byte (EBCDIC as it stands, not translated). Names and texts are in code page\n"
    "865 or UTF-8 and are translated to EBCDIC: letters, digits, blank, `. _ / $ # @ - , ( ) + * & % ' = : ; ? \" < > !`\n"
    "with their common EBCDIC codes, and `Æ Ø Å æ ø å` where EBCDIC code page 277 has them\n"
    "(`7B 7C 5B C0 6A D0`, the codes of `# @ $ { ! }` to the lister). Numbers are decimal or `0x` hex,\n"
    "may be negative, and may end in K, M, G. Byte values are hex (`7FFFFFFF`, `100*00` = 100 zero\n"
    "bytes) or, quoted, EBCDIC text (`\"ABC\"`).\n";

// The leading newline leaves a blank line after the table before it; without one, Markdown would
// take this paragraph as further table rows.
constexpr std::string_view kTimes =
    "\nTIME is `YYYY-MM-DDTHH:MM:SS[.ffffff]` (local time of the saving system) or the 8 bytes as `0x` and 16\n"
    "hex digits; RELEASE is `V7R2M0` to `V7R9M0` (codes 44h and up) or a code `0xNN`. Texts of objects are\n"
    "written in CCSID 37, member texts and source lines in their CCSID (37, 277 or 500), from UTF-8.\n";

constexpr std::string_view kRowValues =
    "\nRow values, one a field: binary, float, zoned and packed fields take a decimal number (`-12.50`,\n"
    "`1e-3` for a float), scaled by the field's decimals (binary: two's complement of 2, 4 or 8 bytes; float:\n"
    "IEEE 754; zoned and packed: sign F or D); char, open, date, time and timestamp fields their text in the\n"
    "field's CCSID (37, 277 or 500; `\\xNN` for other bytes), blank padded; graphic fields their text in\n"
    "UTF-16 for CCSID 1200 and 13488, else `\\xNN` pairs, padded with 0020h or 4040h; varchar, vargraphic and\n"
    "varopen a u16 length (characters) and the value, zeros after; other types the bytes as hex.\n";

// Works for line kinds and for options of any target, since it needs only the members form and
// meaning. Both are copied unchanged, so a bar inside them must already be escaped in the table:
// "fill=zero\|pattern" stays in one cell, where a bare bar would start another.
void table(std::string& out, std::string_view head, auto&& rows) {
    out += "| ";
    out += head;
    out += " | meaning |\n|---|---|\n";
    for (const auto& row : rows) {
        out += "| `";
        out += row.form;
        out += "` | ";
        out += row.meaning;
        out += " |\n";
    }
}

}  // namespace

std::string description_reference() {
    std::string out(kIntroduction);
    // The introduction ends its own last line, so this newline makes the blank line that sets the
    // table apart from the paragraph.
    out += "\n";
    table(out, "line", description::line_kinds());
    out += "\nEntry options:\n\n";
    table(out, "option", description::entry_options());
    out += kTimes;
    out += "\nSave options:\n\n";
    table(out, "option", description::save_options());
    out += "\nLibrary options:\n\n";
    table(out, "option", description::library_options());
    out += "\nObject options:\n\n";
    table(out, "option", description::object_options());
    out += "\nField options:\n\n";
    table(out, "option", description::field_options());
    out += "\nMember options:\n\n";
    table(out, "option", description::member_options());
    out += "\nLine, record and row options:\n\n";
    table(out, "option", description::line_options());
    out += kRowValues;
    out += "\nA `key=value` form works for the line keyword too: `truncate=1000`.\n";
    return out;
}

}  // namespace veld::savgen
