// Name patterns in the IBM i way of writing names, for every command that selects objects or
// members: parsed into their parts, matched against names, and turned into what an SQL query
// over folded names needs.
//
// Contract, stated once:
// - `LIB/OBJECT` or `OBJECT` names objects; `LIB/FILE(MEMBER)` or `FILE(MEMBER)` names members
//   of database files. Each part is a glob: `*` any run of characters (none included), `?` one
//   character; every other character stands for itself. A part left out matches every name.
// - With Slash::file_member (the reading savf extract keeps), `FILE/MEMBER` names members too,
//   so `A/B` is file A, member B; with Slash::library_object it is library A, object B.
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
    file_member,     // `A/B` is file A, member B (extract)
};

struct Pattern {
    enum class Kind : unsigned char { object, member };
    Kind kind = Kind::object;
    std::string library;  // globs, as typed; "*" where the pattern gives no library
    std::string object;   // the object, or the member's file
    std::string member;   // "" for an object pattern
    std::string text;     // the pattern as typed

    bool matches_object(std::string_view library_name, std::string_view object_name) const;
    bool matches_member(std::string_view library_name, std::string_view file_name, std::string_view member_name) const;
};

// The pattern, or why it is none ("'A(B' has no closing parenthesis").
struct Parsed {
    std::optional<Pattern> pattern;
    std::string why;
};
Parsed parse(std::string_view text, Slash slash = Slash::library_object);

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
