// LINEEDIT: each function's cases, the refusals and the common rules.
#include "textutil/lineedit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_platform.h"

namespace veld {
namespace {

// Runs tables of edit requests through one LineEdit module and checks the request fields
// afterwards. Each TEST gives run_cases a function code and its cases; run_cases builds a fresh
// request per case, sends it through this wrapper and compares status, number, line and argument
// with what the case expects. The platform and the module are built on the first call, in that
// order because the module takes the platform by reference, and are then shared by all later
// calls. A case therefore also shows that the calls before it left the module usable.
void lineedit(LineEditRequest& request) {
    static test::TestPlatform os;
    static LineEdit module{os};
    module.call(request);
}

// The tables fill this by position, so the order of the fields is part of every case. The
// defaulted fields come last, which lets a case stop early.
struct Case {
    const char* name;
    std::string line;
    std::string argument;
    std::uint16_t number;
    char status;  // " " done, "O" refused (then nothing may change)
    // The number expected back. It is not read for a refused case, where the number passed in must
    // still be there.
    std::uint16_t result = 0;
    // Compared with the trimmed line, so it is written without trailing blanks even where the
    // function counts them.
    std::string expected_line = {};
    std::optional<std::string> expected_argument = std::nullopt;  // none: unchanged
};

// Leaves the expected results at their defaults, because run_cases compares a refused request with
// its own input instead.
Case refused(const char* name, std::string line, std::string argument, std::uint16_t number) {
    return {name, std::move(line), std::move(argument), number, 'O'};
}

std::string rep(std::size_t n, char c) { return std::string(n, c); }

// 80 distinct non-blank characters.
std::string full_line() {
    std::string s;
    // In ASCII this runs from '!' (33) to 'p' (112), so no blank occurs and the text length is
    // exactly 80. Distinct characters make a shift by even one place visible.
    for (int i = 0; i < 80; ++i) s += static_cast<char>('!' + i);
    return s;
}

// Every case starts from a new request, so no case depends on the line or argument another one
// left behind.
void run_cases(char function, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, function) + ": " + c.name);
        LineEditRequest request;
        request.reserved = Text<4>("RSVD");
        request.function = function;
        // Neither of the two expected statuses, so a call that forgets to set the status fails the
        // case.
        request.status = '?';
        request.number.set(c.number);
        request.line = Text<80>(c.line);
        request.argument = Text<80>(c.argument);
        lineedit(request);

        EXPECT_EQ(request.status, c.status);
        EXPECT_EQ(request.reserved, "RSVD");
        EXPECT_EQ(request.function, function);
        // After a refusal all other fields must equal the input, including a number that was out
        // of range.
        if (c.status == 'O') {
            EXPECT_EQ(request.number.get(), c.number);
            EXPECT_EQ(request.line, Text<80>(c.line));
            EXPECT_EQ(request.argument, Text<80>(c.argument));
            continue;
        }
        EXPECT_EQ(request.number.get(), c.result);
        EXPECT_EQ(request.line.trimmed(), c.expected_line);
        // Compares the argument at its full width. Without an expected argument it must come back
        // as it was passed; only the split-word cases name a different one.
        EXPECT_EQ(request.argument, Text<80>(c.expected_argument.value_or(c.argument)));
    }
}

// The length is the position of the last non-blank character, so leading and inner blanks count
// and trailing ones do not: "AB  C" gives 5. The number passed in is ignored and overwritten, as 7
// becomes 0 for a blank line.
TEST(LineEdit, SizeMeasuresTheText) {
    run_cases('S', {
        {"full line", full_line(), "", 0, ' ', 80, full_line()},
        {"blank line", "", "", 7, ' ', 0, ""},
        {"inner blanks", "AB  C", "", 0, ' ', 5, "AB  C"},
        {"leading blanks count", "   A", "", 0, ' ', 4, "   A"},
        {"a control character is text", "\x01", "", 0, ' ', 1, "\x01"},
        {"number not used", "AB", "", 999, ' ', 2, "AB"},
    });
}

// Only the leading run goes. "**A*" moves left by two and becomes "A*", keeping its last star; the
// result is the text length after the move.
TEST(LineEdit, LeftJustifyRemovesLeadingArgumentCharacters) {
    run_cases('L', {
        {"blanks before HELLO", "   HELLO", " ", 0, ' ', 5, "HELLO"},
        {"only x characters", "xxxx", "x", 0, ' ', 0, ""},
        {"a whole line of x", rep(80, 'x'), "x", 0, ' ', 0, ""},
        {"freed places are blank", "**A*", "*", 0, ' ', 2, "A*"},
        {"no leading argument character", "  A", "x", 0, ' ', 3, "  A"},
        {"already left", "HELLO", " ", 0, ' ', 5, "HELLO"},
        {"number not used", "  AB", " ", 999, ' ', 2, "AB"},
    });
}

// The characters are removed by count, whatever they are. Taking 1 from "A  BC" leaves "  BC" with
// length 4, since the blanks that come to the front stay. 80 is the highest count accepted.
TEST(LineEdit, DeleteRemovesTheFirstCharacters) {
    run_cases('D', {
        {"two", "ABCDE", "", 2, ' ', 3, "CDE"},
        {"zero changes nothing", "ABCDE", "", 0, ' ', 5, "ABCDE"},
        {"80 on a full line", full_line(), "", 80, ' ', 0, ""},
        {"79 on a full line", full_line(), "", 79, ' ', 1, full_line().substr(79)},
        {"into leading blanks", "A  BC", "", 1, ' ', 4, "  BC"},
        refused("81", "ABC", "", 81),
        refused("65535", "ABC", "", 65535),
    });
}

// The result is the new text length and not the count: "AB CD" cut at 3 leaves "AB" and a blank,
// which gives 2.
TEST(LineEdit, TruncateBlanksEverythingAfterN) {
    run_cases('T', {
        {"three", "ABCDEF", "", 3, ' ', 3, "ABC"},
        {"zero blanks the line", "ABCDEF", "", 0, ' ', 0, ""},
        {"80 changes nothing", full_line(), "", 80, ' ', 80, full_line()},
        {"cut at a blank", "AB CD", "", 3, ' ', 2, "AB"},
        refused("81", "ABC", "", 81),
    });
}

// The old text does not survive beyond N: "ABCDEFGH" filled with 3 stars is just "***". Filling
// with blanks gives length 0, because blanks at the end are not text.
TEST(LineEdit, FillPutsTheArgumentCharacterIntoTheFirstN) {
    run_cases('F', {
        {"five stars", "", "*", 5, ' ', 5, "*****"},
        {"five blanks", "ABCDEFGH", " ", 5, ' ', 0, ""},
        {"over text, rest blanked", "ABCDEFGH", "*", 3, ' ', 3, "***"},
        {"zero blanks the line", "ABC", "*", 0, ' ', 0, ""},
        {"80", "", "-", 80, ' ', 80, rep(80, '-')},
        refused("81", "ABC", "*", 81),
    });
}

// The text, with its leading blanks, moves so that it ends at N, and the argument character fills
// the places before it: "123" in 6 gets three zeros. Text longer than N keeps its left part, so
// "123456" in 4 is "1234".
TEST(LineEdit, RightJustifyPadsOnTheLeft) {
    run_cases('R', {
        {"123 in 6 with 0", "123", "0", 6, ' ', 6, "000123"},
        {"123456 in 4 truncates", "123456", "0", 4, ' ', 4, "1234"},
        {"same width", "123", "0", 3, ' ', 3, "123"},
        {"leading blanks move with the text", " AB", "*", 5, ' ', 5, "** AB"},
        {"blank padding", "AB", " ", 5, ' ', 5, "   AB"},
        {"blank line and blank argument", "", " ", 5, ' ', 0, ""},
        {"blank line and star", "", "*", 5, ' ', 5, "*****"},
        {"width 80", "A", ".", 80, ' ', 80, rep(79, '.') + "A"},
        {"zero blanks the line", "ABC", "*", 0, ' ', 0, ""},
        refused("81", "ABC", "*", 81),
    });
}

// An odd number of spare places puts the extra one on the right: "AB" in 7 has 5 spare, 2 before
// and 3 after. With blank padding the right side is not counted, so "A" in 5 gives 3.
TEST(LineEdit, CentrePadsOnBothSides) {
    run_cases('M', {
        {"AB in 6", "AB", "*", 6, ' ', 6, "**AB**"},
        {"AB in 7", "AB", "*", 7, ' ', 7, "**AB***"},
        {"AB in 3", "AB", "*", 3, ' ', 3, "AB*"},
        {"AB in 2", "AB", "*", 2, ' ', 2, "AB"},
        {"ABCD in 2 truncates", "ABCD", "*", 2, ' ', 2, "AB"},
        {"blank line in 4", "", "*", 4, ' ', 4, "****"},
        {"blank padding", "A", " ", 5, ' ', 3, "  A"},
        {"text with leading blank", " A", "-", 6, ' ', 6, "-- A--"},
        {"width 80", "AB", "*", 80, ' ', 80, rep(39, '*') + "AB" + rep(39, '*')},
        {"zero blanks the line", "ABC", "*", 0, ' ', 0, ""},
        refused("81", "ABC", "*", 81),
    });
}

// The result is the position after the last text character, so it reaches 81 when position 80 is
// filled and is 1 for a blank line. The argument's trailing blanks are placed too, which is why
// "ABCDEFG" with "x" at 3 ends as "ABx".
TEST(LineEdit, PlaceArgumentAtN) {
    run_cases('A', {
        {"CD at 3", "AB", "CD", 3, ' ', 5, "ABCD"},
        {"CD at 1", "AB", "CD", 1, ' ', 3, "CD"},
        {"CD at 80", "AB", "CD", 80, ' ', 81, "AB" + rep(77, ' ') + "C"},
        {"everything from N replaced", "ABCDEFG", "x", 3, ' ', 4, "ABx"},
        {"blank argument at 1", "ABC", "", 1, ' ', 1, ""},
        {"leaves a gap", "A", "Z", 4, ' ', 5, "A  Z"},
        refused("0", "AB", "CD", 0),
        refused("81", "AB", "CD", 81),
    });
}

// Positions count from 1, and the text from N on moves one place right. On a full line the
// character at 80 drops out, so the length stays 80.
TEST(LineEdit, InsertArgumentCharacterAtN) {
    std::string full = full_line();
    run_cases('X', {
        {"star at 3", "ABCDEF", "*", 3, ' ', 7, "AB*CDEF"},
        {"full line loses its last character", full, "*", 1, ' ', 80, std::string("*").append(full, 0, 79)},
        {"at 80", "AB", "*", 80, ' ', 80, "AB" + rep(77, ' ') + "*"},
        {"blank at 1", "ABC", " ", 1, ' ', 4, " ABC"},
        refused("0", "ABC", "*", 0),
        refused("81", "ABC", "*", 81),
    });
}

TEST(LineEdit, ConcatenateCopiesTheArgumentAfterTheText) {
    // The longest text that still leaves two places, so just "XY" of "XYZ" fits.
    std::string text78 = full_line().substr(0, 78);
    run_cases('C', {
        {"78 characters and XYZ", text78, "XYZ", 0, ' ', 80, text78 + "XY"},
        {"blank line", "", "XYZ", 0, ' ', 3, "XYZ"},
        {"full line unchanged", full_line(), "XYZ", 0, ' ', 80, full_line()},
        {"right after the text", "AB", "CD", 0, ' ', 4, "ABCD"},
        {"argument's leading blank kept", "AB", " CD", 0, ' ', 5, "AB CD"},
    });
}

// The argument is a pair: its first character is replaced by its second. The result is the count
// used and not the text length, so "A-B-" turned to "A B" still gives 4. A count beyond the text
// also changes the blanks there, as in "A B" with 7.
TEST(LineEdit, ExchangeReplacesWithinTheCount) {
    run_cases('E', {
        {"count 0 takes the text", "A B C", " _", 0, ' ', 5, "A_B_C"},
        {"count 3", "A B C", " _", 3, ' ', 3, "A_B C"},
        {"count beyond the text", "A B", " _", 7, ' ', 7, "A_B____"},
        {"blank line, count 0", "", " _", 0, ' ', 0, ""},
        {"blank line, count 80", "", " _", 80, ' ', 80, rep(80, '_')},
        {"scanned once", "AAB", "AB", 0, ' ', 3, "BBB"},
        {"to blank", "A-B-", "- ", 0, ' ', 4, "A B"},
        // Counts beyond the line are held to the line.
        {"count 81 held to 80", "", " _", 81, ' ', 80, rep(80, '_')},
        {"count 65535 held to 80", "A", "A_", 65535, ' ', 80, "_"},
    });
}

// The characters that stay close up, so the result is the length of what is left: "A-B--C" gives
// 3.
TEST(LineEdit, PackRemovesTheArgumentCharacter) {
    run_cases('P', {
        {"dashes", "A-B--C", "-", 0, ' ', 3, "ABC"},
        {"blanks", "A B  C", " ", 0, ' ', 3, "ABC"},
        {"only the character", "---", "-", 0, ' ', 0, ""},
        {"blank line", "", "-", 0, ' ', 0, ""},
        {"nothing to remove", "ABC", "x", 0, ' ', 3, "ABC"},
    });
}

// Unlike packing, the other characters keep their positions: "--A--" becomes two blanks and "A",
// with length 3.
TEST(LineEdit, BlankOutTurnsTheArgumentCharacterIntoBlanks) {
    run_cases('O', {
        {"dashes", "A-B-C", "-", 0, ' ', 5, "A B C"},
        {"around the text", "--A--", "-", 0, ' ', 3, "  A"},
        {"blank line", "", "-", 0, ' ', 0, ""},
        {"all of it", "xxx", "x", 0, ' ', 0, ""},
    });
}

// Only the text is reversed, not the whole line. "  AB" becomes "BA" with its two blanks now
// trailing, so inverting twice need not give the first line back.
TEST(LineEdit, InvertReversesTheText) {
    std::string full = full_line();
    run_cases('I', {
        {"one character", "A", "", 0, ' ', 1, "A"},
        {"leading blanks end up at the end", "  AB", "", 0, ' ', 2, "BA"},
        {"three", "ABC", "", 0, ' ', 3, "CBA"},
        {"full line", full, "", 0, ' ', 80, std::string(full.rbegin(), full.rend())},
        {"blank line", "", "", 0, ' ', 0, ""},
    });
}

TEST(LineEdit, BracketEnclosesTheText) {
    // With both brackets this comes to exactly 80, the longest text accepted; 79 is refused.
    std::string text78 = full_line().substr(0, 78);
    run_cases('B', {
        {"apostrophes", "ABC", "'", 0, ' ', 5, "'ABC'"},
        {"78 characters", text78, "\"", 0, ' ', 80, "\"" + text78 + "\""},
        {"blank line", "", "*", 0, ' ', 2, "**"},
        {"blank line and blank argument", "", " ", 0, ' ', 0, ""},
        {"leading blanks kept", "  A", "|", 0, ' ', 5, "|  A|"},
        refused("79 characters", full_line().substr(0, 79), "'", 0),
        refused("80 characters", full_line(), "'", 0),
    });
}

// The two characters go whatever they are, even a leading blank: "  ABC" becomes " AB". Text
// shorter than two characters is refused.
TEST(LineEdit, UnbracketRemovesFirstAndLastCharacter) {
    run_cases('U', {
        {"two characters", "AB", "", 0, ' ', 0, ""},
        {"apostrophes", "'ABC'", "", 0, ' ', 3, "ABC"},
        {"not compared with anything", "xABCy", "'", 0, ' ', 3, "ABC"},
        {"leading blank", "  ABC", "", 0, ' ', 3, " AB"},
        {"full line", full_line(), "", 0, ' ', 78, full_line().substr(1, 78)},
        refused("one character", "A", "", 0),
        refused("blank line", "", "", 0),
    });
}

// The result is the position of the first match, counted from 1, or 0 for no match. A blank line
// searches for a single blank, so "ABC DEF" gives 4 and an argument without blanks gives 0.
TEST(LineEdit, GetFindsTheTextInTheArgument) {
    run_cases('G', {
        {"CD in ABCDEF", "CD", "ABCDEF", 0, ' ', 3, "CD"},
        {"only at position 80", "Q", rep(79, 'x') + "Q", 0, ' ', 80, "Q"},
        {"XY not in ABCDEF", "XY", "ABCDEF", 0, ' ', 0, "XY"},
        {"the first of two", "AB", "xABAB", 0, ' ', 2, "AB"},
        {"with a leading blank", " A", "XX A", 0, ' ', 3, " A"},
        {"blank line finds a blank", "", "ABC DEF", 0, ' ', 4, ""},
        {"blank line in a full argument", "", full_line(), 0, ' ', 0, ""},
        {"whole line", full_line(), full_line(), 0, ' ', 1, full_line()},
    });
}

// Leading delimiters are dropped, but the one that ends the word stays at the front of the rest.
// Without a delimiter the result is 80 and not the text length. With a blank delimiter the padding
// ends the word, so "ABC" gives 3.
TEST(LineEdit, SplitWordMovesTheRestIntoTheArgument) {
    run_cases('W', {
        {"blank delimiter", "  ABC DEF GHI", " ", 0, ' ', 3, "ABC", " DEF GHI"},
        {"comma without a comma", "ABCDEF", ",", 0, ' ', 80, "ABCDEF", ""},
        {"leading commas", ",,AB,CD", ",", 0, ' ', 2, "AB", ",CD"},
        {"one word and blanks", "ABC", " ", 0, ' ', 3, "ABC", ""},
        {"blank line", "", " ", 0, ' ', 0, "", ""},
        {"only delimiters", rep(80, ','), ",", 0, ' ', 80, "", ""},
        {"full line without delimiter", full_line(), " ", 0, ' ', 80, full_line(), ""},
    });
}

// Lower-case letters are among these codes, so the function letter must match in case.
TEST(LineEdit, UnknownCodesAreRefused) {
    for (char function : std::string("slqzH K?.\x01\xC1")) {
        // The leading blanks, the argument and the number would each give some function work to
        // do, so an edit made before the refusal would show.
        run_cases(function, {refused("any line", "  ABC", "x", 5)});
    }
}

}  // namespace
}  // namespace veld
