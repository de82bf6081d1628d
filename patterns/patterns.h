// Name patterns in the IBM i way of writing names, for every command that selects objects or
// members: parsed into their parts, matched against names, and turned into what an SQL query
// over folded names needs.
//
// Contract, stated once:
// - `LIB/OBJECT` or `OBJECT` names objects; `LIB/FILE(MEMBER)` or `FILE(MEMBER)` names members
//   of database files. Each part is a glob: `*` any run of characters (none included), `?` one
//   character; every other character stands for itself. A part left out matches every name.
// - With Slash::library_object `A/B` is library A, object B; with Slash::file_member it is file
//   A, member B; with Slash::either it is both (the reading savf extract takes: the objects as
//   list and find name them, and the FILE/MEMBER form it has always taken).
// - A member is selected by a member pattern that names it and by an object pattern that names
//   its file (selects_member()).
// - An object type is typed as IBM i writes it, `*PGM` (the `*` may be left out), or as the
//   code a listing shows for a type it has no name for, `0x0C01`; any case (type_key()).
// - Matching ignores case: names and globs are compared after fold(), which upper-cases ASCII
//   letters and the letters of Latin-1 (à-þ but ÷), the letters of object names in the EBCDIC
//   code pages of Western Europe. A catalogue stores names folded the same way, so that an
//   index over the folded column serves a case-blind search.
// - Matching works on characters (UTF-8 sequences), not bytes, and takes time bounded by the
//   product of the lengths of glob and name whatever they hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veld::patterns {

// Names folded for comparison without regard to case (UTF-8 in, UTF-8 out).
std::string fold(std::string_view utf8);

// Whether a glob matches a name, case ignored.
bool glob_matches(std::string_view glob, std::string_view name);

enum class Slash : unsigned char {
    library_object,  // `A/B` is library A, object B (list, find)
    file_member,     // `A/B` is file A, member B
    either,          // `A/B` is both (extract)
};

struct Pattern {
    enum class Kind : unsigned char { object, member };
    Kind kind = Kind::object;
    std::string library;  // globs, as typed; "*" where the pattern gives no library
    std::string object;   // the object, or the member's file
    std::string member;   // "" for an object pattern
    std::string text;     // the pattern as typed
    bool also_file_member = false;  // an object pattern `A/B` read with Slash::either

    bool matches_object(std::string_view library_name, std::string_view object_name) const;
    bool matches_member(std::string_view library_name, std::string_view file_name, std::string_view member_name) const;
    // A member pattern that names the member, an object pattern that names its file, or (with
    // also_file_member) `A/B` as file A, member B.
    bool selects_member(std::string_view library_name, std::string_view file_name, std::string_view member_name) const;
};

// The pattern, or why it is none ("'A(B' has no closing parenthesis").
struct Parsed {
    std::optional<Pattern> pattern;
    std::string why;
};
Parsed parse(std::string_view text, Slash slash = Slash::library_object);

// An object type as typed, in the form to compare: "*PGM" from "pgm", "*pgm" or "*PGM"; a type
// code "0X0C01" from "0x0c01". The type a listing shows gives the same key as the user typing it.
std::string type_key(std::string_view typed);
// Why a text is no object type ("'*' names no type"); empty when it is one.
std::string type_error(std::string_view typed);

// What an SQL query over a folded column needs of one glob.
struct SqlGlob {
    std::string prefix;  // folded literal characters before the first wildcard
    bool exact = false;  // no wildcard at all: the column equals `prefix`
    bool any = false;    // matches every name ("*"): no condition is needed
    std::string glob;    // for SQLite's GLOB over the folded column: folded, with `[` as `[[]`
};
SqlGlob sql_glob(std::string_view glob);

// The smallest string above every string that starts with `prefix` (for `column >= prefix AND
// column < upper`), none when there is no such string (a prefix of 0xFF... bytes).
std::optional<std::string> prefix_upper_bound(std::string_view prefix);

}  // namespace veld::patterns
