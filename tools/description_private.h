// The parts of the description reader (savefile_description.h is its contract): the words of a
// line and their values (description_words.cpp), the option tables of each kind of line
// (description_options.cpp), the table of lines and the reader (savefile_description.cpp) and
// the help text rendered from the tables (description_reference.cpp).
//
// Every failure is std::invalid_argument with a short text; the reader adds the line number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/savefile_builder.h"

namespace veld::savgen::description {

// Text of a word: its bytes, which of them came from \xNN escapes (EBCDIC as they stand), and
// whether any part was quoted.
struct WordText {
    std::string bytes;
    std::vector<bool> raw;
    bool quoted = false;

    std::string plain() const { return bytes; }
    // Translated to EBCDIC, escapes as given.
    std::string ebcdic() const {
        return converted([](std::string_view run) { return to_ebcdic(run); });
    }
    // UTF-8 text in a CCSID's code page, escapes as given.
    std::string in_ccsid(std::uint16_t ccsid) const {
        return converted([ccsid](std::string_view run) { return to_ccsid(run, ccsid); });
    }

private:
    template <typename Convert>
    std::string converted(Convert convert) const {
        std::string out;
        std::size_t i = 0;
        while (i < bytes.size()) {
            std::size_t j = i;
            while (j < bytes.size() && raw[j] == raw[i]) ++j;
            std::string_view run(bytes.data() + i, j - i);
            out += raw[i] ? std::string(run) : convert(run);
            i = j;
        }
        return out;
    }
};

struct Word {
    WordText key;
    std::optional<WordText> value;  // after an unquoted "="
};

// The words after a line's keyword ("truncate=100" reads as "truncate 100").
using Args = std::vector<Word>;

// A line cut into words: blanks and tabs separate them, "..." quotes blanks and "=", \" \\ and
// \xNN are escapes.
std::vector<Word> split_words(std::string_view line);

int hex_digit(char c);  // -1 for a character that is not one
// Unquoted bytes as hex: "7FFFFFFF", "0x0A0B", or COUNT*HEX for a repeated run ("100*00").
std::string hex_bytes(std::string_view text);
// A byte value: quoted text is translated to EBCDIC, anything else is hex.
std::string byte_value(const WordText& text);

// The one value of a line that takes one ("seed 7").
const WordText& one(const Args& args, std::string_view keyword);

std::uint64_t unsigned_number(const WordText& text);
std::uint32_t u32_number(const WordText& v, const char* what);
std::uint16_t u16_number(const WordText& v, const char* what);
std::uint8_t byte_number(const WordText& v);
// A time as YYYY-MM-DDTHH:MM:SS[.ffffff], or its 8 bytes as 0x and 16 hex digits.
std::uint64_t time_value(const WordText& v);
bool yes_no(const WordText& v);
// A sequence number as digits with up to 2 decimals ("12", "12.5", "0012.50"), in hundredths.
std::uint32_t sequence_number(const WordText& v);

// One option of a line, for the thing T the line makes; `flag` options take no value.
template <typename T>
struct Option {
    std::string_view name;
    std::string_view form;
    std::string_view meaning;
    bool flag;
    void (*apply)(T& target, const WordText& value);
};

// An object line's settings beyond the object entry itself.
struct ObjectSpec {
    ObjectDesc desc;
    std::optional<bool> entry;
    std::uint64_t records = 9;
    bool source = false;
    std::uint16_t record_length = 92;
    std::uint16_t ccsid = 37;
    std::optional<std::uint16_t> flags;
    std::uint16_t more_flags = 0;
};

// A field line's settings; the offset follows the previous field unless given.
struct FieldSpec {
    FieldDesc desc;
    std::optional<std::uint16_t> offset;
};

// A member line's settings; the text waits for its CCSID.
struct MemberSpec {
    MemberDesc desc;
    std::optional<WordText> text;
};

struct LineSpec {
    std::optional<std::uint32_t> sequence;
    std::string date = "000000";
    bool deleted = false;
};

// The option tables, in the order the help lists them.
std::span<const Option<Entry>> entry_options();
std::span<const Option<SaveHeader>> save_options();
std::span<const Option<LibraryDesc>> library_options();
std::span<const Option<ObjectSpec>> object_options();
std::span<const Option<FieldSpec>> field_options();
std::span<const Option<MemberSpec>> member_options();
std::span<const Option<LineSpec>> line_options();  // of line and record lines

// One entry option applied to the entry.
void apply_entry_option(Entry& e, const Word& w);

// Applies the words to `target` by its table; words the table lacks go to `rest` when given.
template <typename T>
void apply_options(T& target, std::span<const Option<T>> table, const Args& words, Args* rest,
                   std::string_view what) {
    for (const Word& w : words) {
        const std::string key = w.key.plain();
        const Option<T>* found = nullptr;
        for (const Option<T>& o : table) {
            if (o.name == key) found = &o;
        }
        if (!found) {
            if (!rest) throw std::invalid_argument("unknown " + std::string(what) + " option " + key);
            rest->push_back(w);
            continue;
        }
        if (found->flag != !w.value) {
            throw std::invalid_argument(std::string(what) + " option " + key + (found->flag ? " takes no value" : " needs a value"));
        }
        found->apply(target, w.value ? *w.value : w.key);
    }
}

// The words that are not options: those without "=" that no table names as a flag (the entry
// options' table too when `with_entry_options` is set), and quoted ones. The others go to `options`.
template <typename T>
Args split_positional(const Args& args, std::span<const Option<T>> table, bool with_entry_options, Args& options) {
    Args positional;
    for (const Word& w : args) {
        bool flag = false;
        for (const Option<T>& o : table) flag = flag || (o.flag && o.name == w.key.plain());
        if (with_entry_options) {
            for (const Option<Entry>& o : entry_options()) flag = flag || (o.flag && o.name == w.key.plain());
        }
        if (!w.value && (w.key.quoted || !flag)) {
            positional.push_back(w);
        } else {
            options.push_back(w);
        }
    }
    return positional;
}

class Reader;

// One kind of line: its keyword, its form and meaning as the help shows them, and its reader.
struct LineKind {
    std::string_view keyword;
    std::string_view form;
    std::string_view meaning;
    void (Reader::*read)(const std::string& keyword, const Args& args);
};

// The kinds of line, in the order the help lists them.
std::span<const LineKind> line_kinds();

}  // namespace veld::savgen::description
