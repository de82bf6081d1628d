// Parsing and case-blind matching of name patterns, and their SQL form.
#include "patterns/patterns.h"

#include <cstdint>

namespace veld::patterns {

namespace {

// The length of the UTF-8 sequence at s[i] (1 for a stray byte), never past the end.
std::size_t char_length(std::string_view s, std::size_t i) {
    // Unsigned, because a plain char may be signed and bytes from 80h up would then compare as
    // negative.
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t n = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Needs i < s.size(); a sequence cut off by the end of the text keeps just the bytes that are
    // there.
    if (n > s.size() - i) n = s.size() - i;
    // A broken sequence ends before the first byte that does not continue it: E2 82 41 gives 2,
    // and 41 is then read as a character of its own. The result is at least 1, so the matching
    // loop always advances.
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return k;
    return n;
}

// Whether the folded glob matches the folded name: `*` with one back-up point (the usual
// iterative match), `?` one character; time at most |glob| x |name|.
bool match_folded(std::string_view p, std::string_view s) {
    // star is the glob position just after the last `*` met, and mark the name position up to
    // which that `*` has swallowed characters. With A*C and ABCC, C fails against B, then matches
    // the first C but leaves the name unfinished; mark moves to 3 and the last C completes the
    // match.
    std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        const std::size_t sn = char_length(s, si);
        // Tested before the literal comparison, or a `*` in the name itself would use up the
        // wildcard as an ordinary character.
        if (pi < p.size() && p[pi] == '*') {
            star = ++pi;
            mark = si;
            continue;
        }
        if (pi < p.size()) {
            if (p[pi] == '?') {
                ++pi;
                // Steps over the whole UTF-8 sequence, so an accented letter of two bytes counts
                // as one character.
                si += sn;
                continue;
            }
            const std::size_t pn = char_length(p, pi);
            if (p.substr(pi, pn) == s.substr(si, sn)) {
                pi += pn;
                si += sn;
                continue;
            }
        }
        if (star == std::string_view::npos) return false;
        // On a mismatch the last `*` swallows one more whole character and the rest of the glob is
        // tried again from there. Earlier stars need no retry, as the latest one can absorb
        // whatever they could.
        pi = star;
        mark += char_length(s, mark);
        si = mark;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // The name is used up, so the glob must be too, trailing stars aside; an empty name matches
    // just an empty glob or one made of stars.
    return pi == p.size();
}

std::string quoted(std::string_view text) {
    std::string out;  // appended, not "'" + text + "'": GCC 12 warns wrongly of that at -O3
    out.reserve(text.size() + 2);
    out += '\'';
    out += text;
    out += '\'';
    return out;
}

Parsed fail(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

// Upper-cases ASCII letters and the two-byte Latin letters in place. Each change replaces one byte
// by one byte, so the length and the sequence boundaries stay as they were; other characters are
// left alone and match exactly.
std::string fold(std::string_view utf8) {
    std::string out(utf8);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto& c = reinterpret_cast<unsigned char&>(out[i]);
        if (c >= 'a' && c <= 'z') {
            c = static_cast<unsigned char>(c - 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // U+00E0..U+00FE (C3 A0..C3 BE) but U+00F7 (C3 B7): to U+00C0..U+00DE.
            auto& next = reinterpret_cast<unsigned char&>(out[i + 1]);
            // C3 A9 (é) becomes C3 89 (É). B7 is left out because it is the division sign, which
            // would otherwise turn into the multiplication sign.
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7) next = static_cast<unsigned char>(next - 32);
            ++i;
        }
    }
    return out;
}

bool glob_matches(std::string_view glob, std::string_view name) { return match_folded(fold(glob), fold(name)); }

// A member pattern answers false here even when its library and file globs fit.
bool Pattern::matches_object(std::string_view library_name, std::string_view object_name) const {
    return kind == Kind::object && glob_matches(library, library_name) && glob_matches(object, object_name);
}

bool Pattern::matches_member(std::string_view library_name, std::string_view file_name,
                             std::string_view member_name) const {
    return kind == Kind::member && glob_matches(library, library_name) && glob_matches(object, file_name) &&
           glob_matches(member, member_name);
}

// An object pattern that fits the file selects all of its members. With also_file_member set, A/B
// is read a second way, as member B of file A in whatever library, so the library field then
// serves as the file's glob.
bool Pattern::selects_member(std::string_view library_name, std::string_view file_name,
                             std::string_view member_name) const {
    if (kind == Kind::member) return matches_member(library_name, file_name, member_name);
    if (matches_object(library_name, file_name)) return true;
    return also_file_member && glob_matches(library, file_name) && glob_matches(object, member_name);
}

// Takes the parenthesised member off first and then splits the rest at its slash, so the slash
// rules see just the library and object part. On failure there is no pattern, just the message.
Parsed parse(std::string_view text, Slash slash) {
    Pattern p;
    p.text = std::string(text);
    if (text.empty()) return fail("an empty pattern names nothing");
    std::string_view names = text;
    if (const std::size_t open = text.find('('); open != std::string_view::npos) {
        if (text.back() != ')') return fail(quoted(text) + " has no closing parenthesis at its end");
        // The last character is known to be the closing parenthesis, so the length cannot go below
        // zero. In LIB/F(M), open is 5 and the size 8, which leaves one character, M.
        p.member = std::string(text.substr(open + 1, text.size() - open - 2));
        if (p.member.find_first_of("()/") != std::string::npos)
            return fail(quoted(text) + ": a member name holds no parenthesis or slash");
        if (p.member.empty()) return fail(quoted(text) + " names no member between the parentheses");
        p.kind = Pattern::Kind::member;
        names = text.substr(0, open);
    } else if (text.find(')') != std::string_view::npos) {
        return fail(quoted(text) + " has a closing parenthesis without an opening one");
    }
    const std::size_t slash_at = names.find('/');
    if (slash_at != std::string_view::npos && names.find('/', slash_at + 1) != std::string_view::npos)
        return fail(quoted(text) + " has more than one slash");
    if (slash_at == std::string_view::npos) {
        p.library.assign(1, '*');  // not = "*": GCC 12 warns wrongly of that at -O3
        p.object = std::string(names);
    } else if (p.kind == Pattern::Kind::object && slash == Slash::file_member) {
        p.kind = Pattern::Kind::member;
        p.library.assign(1, '*');
        p.object = std::string(names.substr(0, slash_at));
        p.member = std::string(names.substr(slash_at + 1));
        if (p.member.empty()) return fail(quoted(text) + " names no member after the slash");
    } else {
        p.library = std::string(names.substr(0, slash_at));
        p.object = std::string(names.substr(slash_at + 1));
        if (p.library.empty()) return fail(quoted(text) + " names no library before the slash");
        p.also_file_member = p.kind == Pattern::Kind::object && slash == Slash::either;
    }
    // One check for every branch: it catches LIB/, (M) and, in the file and member reading, /M.
    if (p.object.empty())
        return fail(quoted(text) + (p.kind == Pattern::Kind::member ? " names no file" : " names no object"));
    return {std::move(p), ""};
}

// Brings the spellings of a type to one key: pgm and *PGM both give *PGM, and 0x0c01 gives 0X0C01.
// It does not check the type; type_error() does that.
std::string type_key(std::string_view typed) {
    std::string key = fold(typed);
    if (!key.starts_with('*') && !key.starts_with("0X")) key.insert(key.begin(), '*');
    return key;
}

// An empty result means that the type is well formed, not that such a type exists.
std::string type_error(std::string_view typed) {
    const std::string key = fold(typed);
    auto all = [&](std::size_t from, auto&& allowed) {
        for (std::size_t i = from; i < key.size(); ++i)
            if (!allowed(key[i])) return false;
        return true;
    };
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    // Type names are a letter, then letters and digits (*PGM, *SRVPGM, *USRSPC, *DTAARA ...).
    auto name = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (key.starts_with("0X")) return key.size() == 6 && all(2, hex) ? "" : quoted(typed) + " is not a type code (0x and 4 hex digits)";
    const std::size_t from = key.starts_with('*') ? 1 : 0;
    // The size test comes first because key[from] is read after it; it also turns away an empty
    // text and a lone star. The limit of 10 characters does not count the star.
    if (key.size() > from && key.size() - from <= 10 && key[from] >= 'A' && key[from] <= 'Z' && all(from, name)) return "";
    return quoted(typed) + " is not an object type (*PGM, *FILE ... or a code as 0x0C01)";
}

// For ab*c the prefix is AB, and exact and any are both false. A glob without wildcards is its own
// prefix and exact; one made of stars alone sets any.
SqlGlob sql_glob(std::string_view glob) {
    SqlGlob out;
    const std::string folded = fold(glob);
    const std::size_t wild = folded.find_first_of("*?");
    out.prefix = folded.substr(0, wild);
    out.exact = wild == std::string::npos;
    out.any = folded.find_first_not_of('*') == std::string::npos;
    for (char c : folded) {
        // A bracket is an ordinary character to match_folded(), but opens a character set in an
        // SQL GLOB; the set [[] holds just the bracket itself.
        if (c == '[') out.glob += "[[]";
        else out.glob += c;
    }
    return out;
}

// Gives the end, itself excluded, of the range of strings that start with the prefix: AB gives AC.
// This holds for byte-wise ordering, and the result need not be valid UTF-8.
std::optional<std::string> prefix_upper_bound(std::string_view prefix) {
    std::string upper(prefix);
    while (!upper.empty()) {
        auto& last = reinterpret_cast<unsigned char&>(upper.back());
        if (last != 0xFF) {
            ++last;
            return upper;
        }
        // FF cannot be raised, so it is dropped and the byte before it raised instead: 41 FF gives
        // 42. An empty prefix, or one of FF bytes alone, has no upper bound.
        upper.pop_back();
    }
    return std::nullopt;
}

}  // namespace veld::patterns
