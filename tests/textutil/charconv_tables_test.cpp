// CHARCONV's seven tables checked, entry by entry, against the properties they are built to have.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/textutil/charconv_support.h"

namespace veld {
namespace {

using Codes = std::vector<unsigned char>;

// Both ends are included. The counter is an int because an unsigned char could never exceed a
// `last` of 0xFF, and the loop would not end.
Codes range(unsigned char first, unsigned char last) {
    Codes out;
    for (int c = first; c <= last; ++c) out.push_back(static_cast<unsigned char>(c));
    return out;
}

// Takes each char as the unsigned byte the tables are indexed by, so a character above 7F would
// come out as 80-FF and not as a negative number.
Codes chars(std::string_view s) { return Codes(s.begin(), s.end()); }

// Shows the low eight bits as two digits, so 0xC1 gives "0xC1" and 5 gives "0x05". The leading
// std::string makes each + a concatenation; a bare literal plus a char would be pointer
// arithmetic.
std::string hex(int c) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[(c >> 4) & 15] + digits[c & 15];
}

// --- EBCDIC to PC ("X") and back ("A")

TEST(CharConvTables, EbcdicToPcGivesOnlyCodesBelow80) {
    auto x = test::table_of('X');
    for (int c = 0; c < 256; ++c) EXPECT_LT(x[c], 0x80) << hex(c);
}

TEST(CharConvTables, EbcdicToPcMapsLettersDigitsAndPunctuation) {
    struct Run {
        const char* name;
        // The code of the first character in `pc`; the others follow one by one. In the row for
        // 4A, index 5 is 4F and must give "!".
        unsigned char first_ebcdic;
        std::string_view pc;
    };
    const Run runs[] = {
        {"A-I", 0xC1, "ABCDEFGHI"}, {"J-R", 0xD1, "JKLMNOPQR"}, {"S-Z", 0xE2, "STUVWXYZ"},
        {"a-i", 0x81, "abcdefghi"}, {"j-r", 0x91, "jklmnopqr"}, {"s-z", 0xA2, "stuvwxyz"},
        {"0-9", 0xF0, "0123456789"}, {"4A-4F", 0x4A, "[.<(+!"},    {"5A-5F", 0x5A, "]$*);^"},
        {"60-61", 0x60, "-/"},       {"6A-6F", 0x6A, "!,%_>?"},    {"79-7F", 0x79, "`:#@'=\""},
    };
    auto x = test::table_of('X');
    for (const Run& r : runs) {
        for (std::size_t i = 0; i < r.pc.size(); ++i)
            EXPECT_EQ(x[r.first_ebcdic + i], static_cast<unsigned char>(r.pc[i])) << r.name << " at " << hex(r.first_ebcdic + i);
    }
    // Codes that stand alone, with no listed neighbour to form a run with.
    const std::map<int, char> singles = {{0x40, ' '}, {0xA1, '~'}, {0xC0, '{'}, {0xD0, '}'}, {0xE0, '\\'}};
    for (auto [ebcdic, pc] : singles) EXPECT_EQ(x[ebcdic], static_cast<unsigned char>(pc)) << hex(ebcdic);
}

// The loop starts at 01 because 80 is the exception to the rule. It gives 7F, while 00 cannot: 00
// has to come back through "X" as 00, and "X" turns 7F into a double quote.
TEST(CharConvTables, PcToEbcdicIgnoresTheTopBit) {
    auto a = test::table_of('A');
    EXPECT_EQ(a[0x80], 0x7F);
    for (int c = 0x01; c < 0x80; ++c) EXPECT_EQ(a[c + 0x80], a[c]) << hex(c + 0x80);
}

// Every printable ASCII character survives "A" then "X", except the vertical bar:
// the tables send it to EBCDIC 6A, which comes back as "!".
TEST(CharConvTables, PcToEbcdicAndBackKeepsPrintableAscii) {
    // The inner lookup is the first conversion: x[a[c]] sends c to EBCDIC and back. For instance
    // "A" becomes C1 and returns as "A". The reverse order would not hold for every code, since
    // "X" gives several EBCDIC codes the same PC character.
    auto a = test::table_of('A');
    auto x = test::table_of('X');
    for (int c = 0x20; c <= 0x7E; ++c) {
        if (c == '|') continue;
        EXPECT_EQ(x[a[c]], c) << "'" << static_cast<char>(c) << "' via EBCDIC " << hex(a[c]);
    }
    // "!" itself goes to 4F, and both 4F and 6A come back as "!". That is how the bar is lost on
    // the round trip.
    EXPECT_EQ(a['|'], 0x6A);
    EXPECT_EQ(x[a['|']], '!');
    // The controls come back too.
    for (int c = 0x00; c < 0x20; ++c) EXPECT_EQ(x[a[c]], c) << hex(c);
    EXPECT_EQ(x[a[0x7F]], 0x7F);
}

// EBCDIC codes that "A" never produces: second forms of blank and line feed,
// accented letters given as the plain letter, everything else 7F.
TEST(CharConvTables, EbcdicToPcFoldsTheOtherCodes) {
    const std::map<int, char> folded = {
        {0x20, ' '},  {0x25, '\n'}, {0x42, 'a'}, {0x48, 'c'}, {0x52, 'e'}, {0x53, 'e'},
        {0x56, 'i'},  {0x57, 'i'},  {0x62, 'A'}, {0x64, 'A'}, {0x68, 'C'}, {0x71, 'E'},
        {0x72, 'E'},  {0x73, 'E'},  {0x74, 'E'}, {0x76, 'I'}, {0x77, 'I'}, {0xCB, 'o'},
        {0xDB, 'u'},  {0xDC, 'u'},  {0xEB, 'O'}, {0xFB, 'U'}, {0xFC, 'U'}, {0xFD, 'U'},
    };
    auto a = test::table_of('A');
    auto x = test::table_of('X');
    // Marks each EBCDIC code that "A" yields for at least one of the 256 inputs. The codes left
    // unmarked are the ones the round trip above cannot reach, so they are checked here one by
    // one.
    std::array<bool, 256> produced{};
    for (int c = 0; c < 256; ++c) produced[a[c]] = true;
    for (int e = 0; e < 256; ++e) {
        if (produced[e]) continue;
        auto it = folded.find(e);
        EXPECT_EQ(x[e], it != folded.end() ? static_cast<unsigned char>(it->second) : 0x7F) << hex(e);
    }
    // The loop above skips produced codes, so a listed code that "A" did produce would go
    // unchecked there. This makes such an entry fail instead.
    for (auto [e, pc] : folded) EXPECT_FALSE(produced[e]) << hex(e);
}

// --- Upper and lower case ("U", "L")

std::array<unsigned char, 256> identity() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c);
    return t;
}

// Several accented letters lose their accent here, so the mapping cannot be undone: 82, 88, 89, 8A
// and 90 all become 45, a plain "E". Others keep their own capital, as 84 becomes 8E.
TEST(CharConvTables, UpperCaseIsIdentityExceptTheListedLetters) {
    auto expected = identity();
    for (int c = 'a'; c <= 'z'; ++c) expected[c] = static_cast<unsigned char>(c - 0x20);
    const std::map<int, int> listed = {
        {0x80, 0x43}, {0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41},
        {0x86, 0x8F}, {0x87, 0x43}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49},
        {0x8C, 0x49}, {0x8D, 0x49}, {0x90, 0x45}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99},
        {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59}, {0x9B, 0x9D}, {0xA0, 0x41},
        {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5}, {0xE1, 0x53}, {0xED, 0xE9},
    };
    for (auto [from, to] : listed) expected[from] = static_cast<unsigned char>(to);
    auto u = test::table_of('U');
    for (int c = 0; c < 256; ++c) EXPECT_EQ(u[c], expected[c]) << hex(c);
}

// This is not the reverse of the upper-case table. Accents are kept, so 90 becomes 82 and not "e",
// and a letter that is already small, such as 82, stays as it is.
TEST(CharConvTables, LowerCaseIsIdentityExceptTheListedLetters) {
    auto expected = identity();
    for (int c = 'A'; c <= 'Z'; ++c) expected[c] = static_cast<unsigned char>(c + 0x20);
    const std::map<int, int> listed = {
        {0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82}, {0x92, 0x91},
        {0x99, 0x94}, {0x9A, 0x81}, {0x9D, 0x9B}, {0xA5, 0xA4}, {0xE9, 0xED},
    };
    for (auto [from, to] : listed) expected[from] = static_cast<unsigned char>(to);
    auto l = test::table_of('L');
    for (int c = 0; c < 256; ++c) EXPECT_EQ(l[c], expected[c]) << hex(c);
}

// Names that differ only in case must match after upper-casing either side.
TEST(CharConvTables, UpperCaseOfLowerCaseIsUpperCase) {
    auto u = test::table_of('U');
    auto l = test::table_of('L');
    for (int c = 0; c < 256; ++c) EXPECT_EQ(u[l[c]], u[c]) << hex(c);
}

// --- Search key ("R")

TEST(CharConvTables, SearchKeyRowsGiveTheirKeys) {
    // The expectation is laid down in layers, and a later line overrides an earlier one. The
    // general "." must come first, then the blanks, digits, letters and accented characters.
    std::array<int, 256> expected;
    expected.fill(0x2E);  // codes 80-FF not listed, and ASCII punctuation
    expected[0x00] = 0x00;
    for (unsigned char c : range(0x01, 0x20)) expected[c] = 0x20;
    for (unsigned char c : chars("\"'_`\x7F")) expected[c] = 0x20;
    // Digits take the keys "q" to "z", so "0" gives 71 and "9" gives 7A. Letters of both cases
    // give capitals, which leaves these small letters free and puts digits after letters in key
    // order.
    for (int d = 0; d < 10; ++d) expected['0' + d] = 'q' + d;
    for (int c = 'A'; c <= 'Z'; ++c) expected[c] = expected[c + 0x20] = c;
    // Listed by key, with the character codes that share it. The keys "[", "\" and "]" are 5B to
    // 5D, directly above "Z" at 5A, so the letters given them sort after the plain alphabet, with
    // the capital and small forms together.
    const std::map<char, Codes> plain = {
        {'C', {0x80, 0x87}},
        {'U', {0x81, 0x96, 0x97, 0x9A, 0xA3}},
        {'E', {0x82, 0x88, 0x89, 0x8A, 0x90}},
        {'A', {0x83, 0x84, 0x85, 0x8E, 0xA0}},
        {'I', {0x8B, 0x8C, 0x8D, 0xA1}},
        {'O', {0x93, 0x94, 0x95, 0x99, 0xA2}},
        {'Y', {0x98}},
        {'N', {0xA4, 0xA5}},
        {'S', {0xE1}},
        {'[', {0x91, 0x92}},
        {'\\', {0x9B, 0x9D, 0xE9, 0xED}},
        {']', {0x86, 0x8F}},
    };
    for (const auto& [key, codes] : plain)
        for (unsigned char c : codes) expected[c] = key;

    auto r = test::table_of('R');
    for (int c = 0; c < 256; ++c) EXPECT_EQ(r[c], expected[c]) << hex(c);
    // Sanity of the expectation itself: every ASCII punctuation mark but the four blanked ones gives ".".
    for (unsigned char c : chars("!#$%&()*+,-./:;<=>?@[\\]^{|}~")) EXPECT_EQ(r[c], '.') << hex(c);
}

// --- Collating code ("C") and canonical character ("N")

// Characters above 7F that collate with a plain character: accented letters,
// the code page 437 forms of O-slash and o-slash, and the Spanish marks.
const std::map<int, unsigned char> kFoldedCharacters = {
    {0x80, 'C'}, {0x90, 'E'}, {0xA5, 'N'}, {0x8B, 'i'}, {0x8D, 'i'}, {0xA1, 'i'}, {0x95, 'o'},
    {0xA2, 'o'}, {0x97, 'u'}, {0xA3, 'u'}, {0x98, 'y'}, {0xE9, 0x9D}, {0xED, 0x9B}, {0xA8, '?'},
    {0xAD, '!'}, {0xAE, '<'}, {0xAF, '>'},
};
// Capitals first, then the small forms. The tests use this list for membership and for checking
// that each letter is its own canonical character; the order of the codes is checked through
// separate groups.
const Codes kNationalLetters = {0x92, 0x9D, 0x8F, 0x91, 0x9B, 0x86};
// The order matters here: the collating test uses this list as an ordered group, so each letter
// must have a higher code than the one before it.
const Codes kOtherAccentedLetters = {0x8E, 0x99, 0x9A, 0xA0, 0x85, 0x83, 0x84, 0x87, 0x82, 0x8A,
                                     0x88, 0x89, 0x8C, 0xA4, 0x93, 0x94, 0xE1, 0x96, 0x81};

TEST(CharConvTables, CollatingCodesRiseInTheStatedOrder) {
    auto code = test::collating_codes();
    // Collating codes come back as 16-bit words but must fit in the low byte, because "N" ignores
    // the high byte and its table is read for codes 0-255.
    for (int c = 0; c < 256; ++c) ASSERT_EQ(code[c] >> 8, 0) << hex(c);

    // Groups in rising order; within an ordered group each code is above the one before.
    struct Group {
        const char* name;
        Codes members;
        // False where members may share a code or where their order is not stated. The line ends,
        // for example, are control characters that share one.
        bool ordered;
    };
    // The order of the rows is itself what is tested. The punctuation row is also picked out
    // further down by its index, 9, so a row added or moved before it needs that index changed
    // too.
    const std::vector<Group> groups = {
        {"control characters", range(0x00, 0x1F), false},
        {"blank", {' '}, true},
        {"digits", chars("0123456789"), true},
        {"at sign", {'@'}, true},
        {"A-Z", chars("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), true},
        {"AE O-slash A-ring", {0x92, 0x9D, 0x8F}, true},
        {"underscore", {'_'}, true},
        {"a-z", chars("abcdefghijklmnopqrstuvwxyz"), true},
        {"ae o-slash a-ring", {0x91, 0x9B, 0x86}, true},
        {"punctuation", chars("!\"#$%&'()*+,-./:;<=>?[\\]^`{|}~"), false},
        {"other accented letters", kOtherAccentedLetters, true},
    };
    int previous_max = -1;
    // Takes the lowest and highest code of each group and requires the lowest to lie above the
    // highest of the group before. Blank has code 09 and "A" has 15, so the ten digits and the at
    // sign must exactly fill 0A to 14.
    for (const Group& g : groups) {
        SCOPED_TRACE(g.name);
        // Start values outside the 16-bit range on either side, so the first member replaces both
        // bounds and passes the rising check.
        int lo = 0x10000, hi = -1, last = -1;
        for (unsigned char c : g.members) {
            lo = std::min<int>(lo, code[c]);
            hi = std::max<int>(hi, code[c]);
            if (g.ordered) {
                EXPECT_GT(code[c], last) << hex(c);
            }
            last = code[c];
        }
        EXPECT_GT(lo, previous_max);
        previous_max = hi;
    }
    // Punctuation marks are told apart from one another.
    auto punctuation = groups[9].members;
    std::vector<int> punctuation_codes;
    for (unsigned char c : punctuation) punctuation_codes.push_back(code[c]);
    // After sorting, equal codes are neighbours, so adjacent_find reaching the end proves that no
    // two marks share a code.
    std::sort(punctuation_codes.begin(), punctuation_codes.end());
    EXPECT_EQ(std::adjacent_find(punctuation_codes.begin(), punctuation_codes.end()), punctuation_codes.end());
}

TEST(CharConvTables, CollatingCodesSharedWithThePlainCharacterOrNoPlace) {
    auto code = test::collating_codes();
    for (auto [c, plain] : kFoldedCharacters) EXPECT_EQ(code[c], code[plain]) << hex(c);
    for (int c = 0x80; c < 256; ++c) {
        // A character above 7F has a place if it folds to a plain one or stands in either letter
        // list. The rest, such as B0, must share code 05 with 7F.
        bool placed = kFoldedCharacters.count(c) != 0 ||
                      std::count(kNationalLetters.begin(), kNationalLetters.end(), c) != 0 ||
                      std::count(kOtherAccentedLetters.begin(), kOtherAccentedLetters.end(), c) != 0;
        if (!placed) {
            EXPECT_EQ(code[c], 0x05) << hex(c);
        }
    }
    EXPECT_EQ(code[0x7F], 0x05);
}

// Goes from a character to its code with "C" and from the code to its representative with "N". For
// 0D this must give 0A, the one character that stands for all four line ends.
TEST(CharConvTables, CanonicalCharactersStandForTheirCodes) {
    auto code = test::collating_codes();
    auto canonical = test::canonical_characters();
    struct Case {
        const char* name;
        Codes characters;
        unsigned char representative;
    };
    const Case cases[] = {
        {"line ends", {0x0A, 0x0B, 0x0C, 0x0D}, 0x0A},
        {"end-of-file codes", {0x19, 0x1A}, 0x1A},
        {"controls without a place", {0x00, 0x07, 0x08, 0x18, 0x1C, 0x1D, 0x1E, 0x1F}, 0xDB},
        {"other characters without a place", {0x7F, 0x9C, 0xB0, 0xDB, 0xFF}, 0xDB},
        {"other controls", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}, 0x7F},
        {"tab", {0x09}, 0x09},
        {"escape", {0x1B}, 0x1B},
    };
    for (const Case& c : cases)
        for (unsigned char ch : c.characters) EXPECT_EQ(canonical[code[ch]], c.representative) << c.name << " " << hex(ch);
    for (auto [c, plain] : kFoldedCharacters) EXPECT_EQ(canonical[code[c]], plain) << hex(c);
    // Since each printable ASCII character comes back as itself, no two of them can share a code.
    for (int c = 0x20; c < 0x7F; ++c) EXPECT_EQ(canonical[code[c]], c) << "'" << static_cast<char>(c) << "'";
    for (unsigned char c : kNationalLetters) EXPECT_EQ(canonical[code[c]], c) << hex(c);
    for (unsigned char c : kOtherAccentedLetters) EXPECT_EQ(canonical[code[c]], c) << hex(c);

    // Codes "C" never produces stand for nothing.
    for (int k : {0x00, 0x03, 0x07}) {
        EXPECT_EQ(canonical[k], 0x7F) << hex(k);
        EXPECT_EQ(std::count(code.begin(), code.end(), k), 0) << hex(k);
    }
    for (int k = 0x81; k < 256; ++k) {
        EXPECT_EQ(canonical[k], 0x7F) << hex(k);
        EXPECT_EQ(std::count(code.begin(), code.end(), k), 0) << hex(k);
    }
    // Every representative collates back to its own code, except that of the
    // other controls: 7F is itself a character without a place.
    for (int k = 0; k <= 0x80; ++k) {
        if (std::count(code.begin(), code.end(), k) == 0) continue;
        // Code 06 belongs to the other controls. Its representative 7F has code 05, and the
        // representative of 05 is DB, so going round again ends at a different character.
        if (k == 0x06) {
            EXPECT_EQ(code[canonical[k]], 0x05);
            continue;
        }
        EXPECT_EQ(code[canonical[k]], k) << hex(k);
    }
}

}  // namespace
}  // namespace veld
