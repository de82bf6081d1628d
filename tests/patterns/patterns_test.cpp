// Name patterns: what each written form names, how globs match without regard to case, and what
// an SQL query over folded names gets from them.
#include <gtest/gtest.h>

#include <string>

#include "patterns/patterns.h"

namespace veld::patterns {
namespace {

// With no parentheses, the Slash argument alone decides what a single slash separates:
// "MYLIB/QRPGLESRC(HELLO)" parses alike under both readings, while "qrpglesrc/hello" is a file and
// a member only because its row passes file_member.
TEST(Patterns, EachWrittenFormNamesItsParts) {
    using K = Pattern::Kind;
    struct Case {
        const char* text;
        Slash slash;
        K kind;
        // "*" where the text names no library, so such a pattern fits every library.
        const char* library;
        const char* object;
        // Empty for an object pattern; for a member pattern, the text between the parentheses or
        // after a file_member slash.
        const char* member;
    } cases[] = {
        {"PAYROLL", Slash::library_object, K::object, "*", "PAYROLL", ""},
        {"QGPL/PAY*", Slash::library_object, K::object, "QGPL", "PAY*", ""},
        {"QRPGLESRC(ORD*)", Slash::library_object, K::member, "*", "QRPGLESRC", "ORD*"},
        {"MYLIB/QRPGLESRC(ORD?00)", Slash::library_object, K::member, "MYLIB", "QRPGLESRC", "ORD?00"},
        // extract's FILE/MEMBER: the slash separates file and member there, the other forms
        // read the same.
        {"qrpglesrc/hello", Slash::file_member, K::member, "*", "qrpglesrc", "hello"},
        {"QRPGLESRC", Slash::file_member, K::object, "*", "QRPGLESRC", ""},
        {"MYLIB/QRPGLESRC(HELLO)", Slash::file_member, K::member, "MYLIB", "QRPGLESRC", "HELLO"},
        {"*/*(*)", Slash::library_object, K::member, "*", "*", "*"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text, c.slash);
        // Must stop the test here: the lines below dereference the pattern, which is empty when
        // parsing fails.
        ASSERT_TRUE(p.pattern) << c.text << ": " << p.why;
        EXPECT_EQ(p.pattern->kind, c.kind) << c.text;
        EXPECT_EQ(p.pattern->library, c.library) << c.text;
        EXPECT_EQ(p.pattern->object, c.object) << c.text;
        EXPECT_EQ(p.pattern->member, c.member) << c.text;
        // The text stays as typed, and so do the parts: "qrpglesrc" keeps its lower case, as
        // folding is left to the matching.
        EXPECT_EQ(p.pattern->text, c.text);
    }
}

TEST(Patterns, AMalformedPatternSaysWhatIsWrong) {
    struct Case {
        const char* text;
        // Compared whole, so the quoted input and the wording are both part of what parse
        // promises.
        const char* why;
    } cases[] = {
        {"", "an empty pattern names nothing"},
        {"A/B/C", "'A/B/C' has more than one slash"},
        {"FILE(MBR", "'FILE(MBR' has no closing parenthesis at its end"},
        {"FILE(MBR)X", "'FILE(MBR)X' has no closing parenthesis at its end"},
        {"FILE)", "'FILE)' has a closing parenthesis without an opening one"},
        {"FILE()", "'FILE()' names no member between the parentheses"},
        {"FILE(A(B))", "'FILE(A(B))': a member name holds no parenthesis or slash"},
        {"/OBJ", "'/OBJ' names no library before the slash"},
        {"LIB/", "'LIB/' names no object"},
        {"LIB/(MBR)", "'LIB/(MBR)' names no file"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_FALSE(p.pattern) << c.text;
        EXPECT_EQ(p.why, c.why) << c.text;
    }
    // The same trailing slash gets another message here than "LIB/" above, because under
    // file_member the missing part is a member.
    Parsed p = parse("FILE/", Slash::file_member);
    EXPECT_EQ(p.why, "'FILE/' names no member after the slash");
}

// In "a*b*c" against "AXXBXXC" the first star takes "XX" up to the B and the second takes "XX" up
// to the C. Without that last C the glob has a letter left over and fails, since the whole name
// must be used up by the whole glob.
TEST(Patterns, GlobsMatchCharactersWithoutRegardToCase) {
    struct Case {
        const char* glob;
        const char* name;
        bool matches;
    } cases[] = {
        {"PAYROLL", "payroll", true},
        {"PAY*", "PAYROLL", true},
        {"PAY*", "PA", false},
        {"*ROLL", "PAYROLL", true},
        {"*YR*", "PAYROLL", true},
        {"*", "", true},
        {"?", "", false},
        {"P?Y", "PAY", true},
        {"P?Y", "PAAY", false},
        {"a*b*c", "AXXBXXC", true},
        {"a*b*c", "AXXBXX", false},
        // Latin-1 letters fold too; a `?` is one character, two bytes here.
        {"KØBMAND", "købmand", true},
        {"K?BMAND", "KØBMAND", true},
        {"ÆØÅ", "æøå", true},
        {"÷", "×", false},  // not letters: they stay apart
        // Glob characters of other languages stand for themselves.
        {"[AB]C", "[ab]c", true},
        {"[AB]C", "AC", false},
        {"100%", "100%", true},
        {"A_B", "AXB", false},
    };
    for (const Case& c : cases) EXPECT_EQ(glob_matches(c.glob, c.name), c.matches) << c.glob << " ~ " << c.name;
}

TEST(Patterns, ALongHostileGlobMatchesInBoundedTime) {
    // Many stars against a long name that almost matches: the single back-up point keeps this
    // quadratic at worst rather than exponential.
    std::string glob;
    // Each "*A" could stop at any of thousands of positions, so trying every combination of the
    // 200 would never finish.
    for (int i = 0; i < 200; ++i) glob += "*A";
    // The name holds no b, so the mismatch shows only after all the earlier stars have found a
    // place.
    glob += "*B";
    std::string name(20000, 'a');
    EXPECT_FALSE(glob_matches(glob, name));
    // One b at the end is enough: the last star takes whatever the 200 letters before it left
    // over.
    EXPECT_TRUE(glob_matches(glob, name + "b"));
}

TEST(Patterns, PatternsMatchTheirKindOnly) {
    Pattern object = *parse("qgpl/pay*").pattern;
    EXPECT_TRUE(object.matches_object("QGPL", "PAYROLL"));
    EXPECT_FALSE(object.matches_object("QSYS", "PAYROLL"));
    // Library and object both fit, yet an object pattern refuses a member here; selects_member is
    // the call that accepts one through its file.
    EXPECT_FALSE(object.matches_member("QGPL", "PAYROLL", "PAYROLL"));
    Pattern member = *parse("QRPGLESRC(ord*)").pattern;
    // No library was written, so any library fits.
    EXPECT_TRUE(member.matches_member("ANYLIB", "qrpglesrc", "ORDER1"));
    EXPECT_FALSE(member.matches_member("ANYLIB", "QCLLESRC", "ORDER1"));
    EXPECT_FALSE(member.matches_object("ANYLIB", "QRPGLESRC"));
}

// extract's reading: `A/B` is library A's object B (whose members it writes) and file A's
// member B; an object pattern selects the members of its file.
TEST(Patterns, AMemberIsSelectedByItsOwnPatternOrItsFiles) {
    struct Case {
        const char* pattern;
        // Slash::either tries both readings. "qrpglesrc/hello" fails as library and object, since
        // the library is DEMOLIB, but fits as file QRPGLESRC and member HELLO.
        Slash slash;
        const char* library;
        const char* file;
        const char* member;
        bool selected;
    } cases[] = {
        {"DEMOLIB/QRPGLESRC", Slash::either, "DEMOLIB", "QRPGLESRC", "HELLO", true},
        {"qrpglesrc/hello", Slash::either, "DEMOLIB", "QRPGLESRC", "HELLO", true},
        {"qrpglesrc/hello", Slash::either, "DEMOLIB", "QRPGLESRC", "GREET", false},
        {"OTHERLIB/QRPGLESRC", Slash::either, "DEMOLIB", "QRPGLESRC", "HELLO", false},
        {"QRPGLESRC", Slash::either, "DEMOLIB", "QRPGLESRC", "GREET", true},
        {"DEMOLIB/QRPGLESRC(G*)", Slash::either, "DEMOLIB", "QRPGLESRC", "GREET", true},
        {"DEMOLIB/QRPGLESRC(G*)", Slash::either, "DEMOLIB", "QRPGLESRC", "HELLO", false},
        // Read as list reads it, `A/B` is the object only.
        {"DEMOLIB/QRPGLESRC", Slash::library_object, "DEMOLIB", "QRPGLESRC", "HELLO", true},
        {"qrpglesrc/hello", Slash::library_object, "DEMOLIB", "QRPGLESRC", "HELLO", false},
    };
    for (const Case& c : cases) {
        const Pattern p = *parse(c.pattern, c.slash).pattern;
        EXPECT_EQ(p.selects_member(c.library, c.file, c.member), c.selected)
            << c.pattern << " ~ " << c.library << "/" << c.file << "(" << c.member << ")";
    }
    // `A/B` read both ways is still an object pattern: it names the object as list does.
    const Pattern both = *parse("DEMOLIB/QRPGLESRC", Slash::either).pattern;
    EXPECT_TRUE(both.matches_object("demolib", "qrpglesrc"));
    // A missing second part is reported in the object wording here, not in the member wording that
    // file_member gives.
    EXPECT_EQ(parse("A/", Slash::either).why, "'A/' names no object");
}

TEST(Patterns, ObjectTypesAsTypedAndAsShown) {
    struct Case {
        const char* typed;
        // Upper case, with the star added to a bare name; a code gets no star, and its x is folded
        // too.
        const char* key;
    } cases[] = {
        {"*PGM", "*PGM"}, {"pgm", "*PGM"}, {"*srvpgm", "*SRVPGM"}, {"0x0c01", "0X0C01"}, {"0x0C01", "0X0C01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(type_key(c.typed), c.key) << c.typed;
        EXPECT_EQ(type_error(c.typed), "") << c.typed;
    }
    // The text quoted, then why (appended: GCC 12 warns wrongly of "'" + ... at -O3).
    auto why = [](const char* text, const char* rest) {
        std::string out(1, '\'');
        out += text;
        out += rest;
        return out;
    };
    // The last name has eleven letters after its star.
    for (const char* bad : {"", "*", "P-G", "*PGM*", "*1PGM", "*ABCDEFGHIJK"})
        EXPECT_EQ(type_error(bad), why(bad, "' is not an object type (*PGM, *FILE ... or a code as 0x0C01)")) << bad;
    // A leading 0x makes the text a code, so it gets the other message: three digits, five digits,
    // then four that are not hexadecimal.
    for (const char* bad : {"0x0C0", "0x0C01F", "0xGGGG"})
        EXPECT_EQ(type_error(bad), why(bad, "' is not a type code (0x and 4 hex digits)")) << bad;
}

TEST(Patterns, TheSqlFormGivesThePrefixAndAFoldedGlob) {
    struct Case {
        const char* glob;
        // The folded literal text before the first wildcard: "p?y*" gives only "P". A bracket is
        // literal, so "a[b]*" gives "A[B]".
        const char* prefix;
        // True when there is no wildcard, so the prefix is the whole name.
        bool exact;
        // True when the glob is nothing but stars, so it restricts nothing.
        bool any;
        // An opening bracket is written "[[]", because SQL's GLOB would otherwise read it as the
        // start of a character set.
        const char* sql;
    } cases[] = {
        {"payroll", "PAYROLL", true, false, "PAYROLL"},
        {"pay*", "PAY", false, false, "PAY*"},
        {"*roll", "", false, false, "*ROLL"},
        {"p?y*", "P", false, false, "P?Y*"},
        {"*", "", false, true, "*"},
        {"**", "", false, true, "**"},
        {"a[b]*", "A[B]", false, false, "A[[]B]*"},
        {"æble", "ÆBLE", true, false, "ÆBLE"},
    };
    for (const Case& c : cases) {
        SqlGlob g = sql_glob(c.glob);
        EXPECT_EQ(g.prefix, c.prefix) << c.glob;
        EXPECT_EQ(g.exact, c.exact) << c.glob;
        EXPECT_EQ(g.any, c.any) << c.glob;
        EXPECT_EQ(g.glob, c.sql) << c.glob;
    }
    // The last byte goes up by one, so names starting with PAY lie from "PAY" up to, but not
    // including, "PAZ".
    EXPECT_EQ(prefix_upper_bound("PAY"), "PAZ");
    // FF cannot go up, so trailing FF bytes are dropped and the A before them becomes B.
    EXPECT_EQ(prefix_upper_bound("A\xFF\xFF"), "B");
    // Nothing is left to raise, so there is no upper bound; an empty prefix ends the same way.
    EXPECT_EQ(prefix_upper_bound("\xFF"), std::nullopt);
    EXPECT_EQ(prefix_upper_bound(""), std::nullopt);
}

}  // namespace
}  // namespace veld::patterns
