// CHARCONV: the length flag, the function codes and each function's conversion.
#include "textutil/charconv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tests/textutil/charconv_support.h"

namespace veld {
namespace {

using test::Bytes;
using test::CharConvRun;
using test::kTextSentinel;
using test::kWordSentinel;

// How the count is taken: "U" over 81 lower-case letters shows how many were converted.
TEST(CharConvLength, FlagAndLengthGiveTheCount) {
    struct Case {
        const char* name;
        char flag;
        // Kept as two bytes so that a row can state exactly what is in storage: 00 05 is 5 * 256 =
        // 1280, and 00 80 is -32768 because the length is signed.
        std::uint8_t lo, hi;  // `length` as stored, low byte first
        char function;
        char status;
        int converted;
    };
    // The rows also fix the order of the checks. The flag comes first, then the range 0 to 81,
    // then zero, and the function code last. That is why "u" with length 82 answers "S" and with
    // length 0 answers blank, where a usable length would answer "O".
    const Case cases[] = {
        {"length 1", '.', 1, 0, 'U', ' ', 1},
        {"length 5", '.', 5, 0, 'U', ' ', 5},
        {"length 81 accepted", '.', 81, 0, 'U', ' ', 81},
        {"length 82 refused", '.', 82, 0, 'U', 'S', 0},
        {"length -1 refused", '.', 0xFF, 0xFF, 'U', 'S', 0},
        {"length -32768 refused", '.', 0x00, 0x80, 'U', 'S', 0},
        {"high byte 5 is 1280, refused", '.', 0x00, 0x05, 'U', 'S', 0},
        {"length 256 refused", '.', 0x00, 0x01, 'U', 'S', 0},
        {"length 0 done", '.', 0, 0, 'U', ' ', 0},
        {"length 0 does not look at a lower-case code", '.', 0, 0, 'u', ' ', 0},
        {"length 0 does not look at an unknown code", '.', 0, 0, '?', ' ', 0},
        {"bad length checked before the code", '.', 82, 0, 'u', 'S', 0},
        {"blank flag means 81", ' ', 5, 0, 'U', ' ', 81},
        {"other flag means 81", 'x', 5, 0, 'U', ' ', 81},
        {"comma flag means 81, length ignored", ',', 0xFF, 0xFF, 'U', ' ', 81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharConvRun run;
        // Replaces the sentinel with a letter that "U" changes, so the border between "A" and "a"
        // shows the count: with length 5, characters 1 to 5 are capitals and 6 to 81 stay small.
        run.text.fill('a');
        run.request.function = c.function;
        // Status carries the length flag in and the answer out, so it has to be set again before
        // each call. A blank left by a successful call would make the next one take 81 characters.
        // The request is filled by hand here because CharConvRun::call sets no flag but "." or
        // blank.
        run.request.status = c.flag;
        run.request.length = Le16{c.lo, c.hi};
        test::charconv(run.request, reinterpret_cast<char*>(run.text.data()), run.result.data());
        EXPECT_EQ(run.request.status, c.status);
        for (int i = 0; i < kCharConvMax; ++i)
            ASSERT_EQ(run.text[i], i < c.converted ? 'A' : 'a') << "character " << i + 1;
        // "U" works on the text alone, so the word area must keep its sentinels whatever the
        // count.
        for (const Le16& w : run.result) EXPECT_EQ(w.get(), kWordSentinel);
        // Only the status is ever written in the request.
        EXPECT_EQ(run.request.reserved, "RSVD");
        EXPECT_EQ(run.request.function, c.function);
        EXPECT_EQ(run.request.length, (Le16{c.lo, c.hi}));
    }
}

// "D" takes one character whatever the length, except for length 0, which ends the call before any
// conversion. Otherwise the first word would hold 00C1.
TEST(CharConvLength, ZeroLeavesTheResultWordOfDUntouched) {
    CharConvRun run;
    run.text[0] = 0xC1;
    EXPECT_EQ(run.call('D', 0), ' ');
    EXPECT_EQ(run.result[0].get(), kWordSentinel);
}

TEST(CharConvLength, RefusedLengthLeavesTextAndResultUntouched) {
    // A std::string is looped over because a bare literal would also hand over its closing NUL,
    // which is not a function code.
    for (char function : std::string("XAULRICNVBDE")) {
        // The values just outside the accepted range 0 to 81, one at each end.
        for (std::int16_t length : {std::int16_t{-1}, std::int16_t{82}}) {
            SCOPED_TRACE(std::string(1, function) + " " + std::to_string(length));
            // A fresh run for each pair, so a change made by one function cannot be blamed on the
            // next.
            CharConvRun run;
            EXPECT_EQ(run.call(function, length), 'S');
            for (unsigned char ch : run.text) ASSERT_EQ(ch, kTextSentinel);
            for (const Le16& w : run.result) ASSERT_EQ(w.get(), kWordSentinel);
        }
    }
}

TEST(CharConvFunction, EveryCodeOfTheTableIsDone) {
    for (char function : std::string("XAULRICNVBDE")) {
        SCOPED_TRACE(std::string(1, function));
        CharConvRun run;
        // The second call reuses the area as the first one left it. That does no harm, because
        // only the status is checked and call() sets the flag again.
        EXPECT_EQ(run.call(function, 3), ' ');
        EXPECT_EQ(run.call(function, std::nullopt), ' ');
    }
}

TEST(CharConvFunction, UnknownCodesAnswerOAndConvertNothing) {
    // Small letters are included because the codes are case-sensitive, and C1 because it is above
    // 7F and may be negative as a char. The cast to unsigned char in the trace prints it as 193.
    for (char function : std::string("xaulricnvbde?ZHK 0.\x01\xC1")) {
        // The length given must not be zero, since length 0 answers blank before the code is
        // looked at. The empty optional covers the path without a length.
        for (std::optional<std::int16_t> length : {std::optional<std::int16_t>{5}, std::optional<std::int16_t>{}}) {
            SCOPED_TRACE(std::string("code ") + std::to_string(static_cast<unsigned char>(function)) +
                         (length ? " with length" : " without length"));
            CharConvRun run;
            EXPECT_EQ(run.call(function, length), 'O');
            for (unsigned char ch : run.text) ASSERT_EQ(ch, kTextSentinel);
            for (const Le16& w : run.result) ASSERT_EQ(w.get(), kWordSentinel);
        }
    }
}

// The in-place functions: the given characters converted, the rest of the area untouched.
TEST(CharConvInPlace, ConvertsTheCountedCharacters) {
    struct Case {
        const char* name;
        char function;
        Bytes input;
        Bytes expected;
    };
    // In "A top bit ignored", C1 loses its top bit and becomes 41, "A", which is C1 in EBCDIC; FA
    // becomes 7A, "z", and gives A9. In the row for "R", the digits 1 and 2 give 72 and 73, the
    // second and third of the digit keys that start at "q".
    const Case cases[] = {
        {"X letters, blank, full stop", 'X', {0xC1, 0x81, 0x40, 0x4B}, {0x41, 0x61, 0x20, 0x2E}},
        {"X dollar, number sign, at sign", 'X', {0x5B, 0x7B, 0x7C}, {0x24, 0x23, 0x40}},
        {"X brackets and both exclamation marks", 'X', {0x4A, 0x5A, 0x4F, 0x6A}, {'[', ']', '!', '!'}},
        {"X both blanks and both line feeds", 'X', {0x40, 0x20, 0x15, 0x25}, {0x20, 0x20, 0x0A, 0x0A}},
        {"X no PC character", 'X', {0x41, 0xB0, 0xFF}, {0x7F, 0x7F, 0x7F}},
        {"A text", 'A', {'A', 'z', ' ', '0', '.', '!', '|'}, {0xC1, 0xA9, 0x40, 0xF0, 0x4B, 0x4F, 0x6A}},
        {"A top bit ignored", 'A', {0xC1, 0xFA, 0xA0}, {0xC1, 0xA9, 0x40}},
        {"A 80 has no EBCDIC character", 'A', {0x80}, {0x7F}},
        {"U national letters", 'U', {0x91, 0x9B, 0x86}, {0x92, 0x9D, 0x8F}},
        {"U accent dropped", 'U', {0x82, 0x90, 0x85, 0xE1}, {0x45, 0x45, 0x41, 0x53}},
        {"U ASCII", 'U', {'a', 'z', 'A', '1', '@', '{'}, {'A', 'Z', 'A', '1', '@', '{'}},
        {"L national letters", 'L', {0x92, 0x9D, 0x8F, 0xE9}, {0x91, 0x9B, 0x86, 0xED}},
        {"L keeps accents", 'L', {0x90, 0x82, 0x8E}, {0x82, 0x82, 0x84}},
        {"L ASCII", 'L', {'A', 'Z', 'a', '[', '@'}, {'a', 'z', 'a', '[', '@'}},
        {"R Aeble 12", 'R', {0x92, 0x62, 0x6C, 0x65, 0x20, 0x31, 0x32}, {0x5B, 0x42, 0x4C, 0x45, 0x20, 0x72, 0x73}},
        {"R quote, apostrophe, NUL", 'R', {'"', '\'', 0x00, '!'}, {' ', ' ', 0x00, '.'}},
        {"I every bit", 'I', {0x00, 0xFF, 0x5A, 0x0F}, {0xFF, 0x00, 0xA5, 0xF0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharConvRun run;
        std::copy(c.input.begin(), c.input.end(), run.text.begin());
        // The length is taken from the input, so `expected` must have as many bytes as `input` in
        // every row.
        EXPECT_EQ(run.call(c.function, static_cast<std::int16_t>(c.input.size())), ' ');
        EXPECT_EQ(run.bytes(c.input.size()), c.expected);
        // The sentinel is a character that the in-place functions change, so converting even one
        // character too many would show here.
        for (std::size_t i = c.input.size(); i < run.text.size(); ++i) ASSERT_EQ(run.text[i], kTextSentinel);
        for (const Le16& w : run.result) ASSERT_EQ(w.get(), kWordSentinel);
    }
}

TEST(CharConvInPlace, UpperCaseWithoutLengthTakesAll81Characters) {
    CharConvRun run;
    run.text.fill('q');
    // Two different letters at the front show that each position gets its own conversion, which a
    // uniform fill could not.
    run.text[0] = 'v';
    run.text[1] = 'e';
    EXPECT_EQ(run.call('U', std::nullopt), ' ');
    EXPECT_EQ(run.bytes(2), (Bytes{'V', 'E'}));
    for (int i = 2; i < kCharConvMax; ++i) ASSERT_EQ(run.text[i], 'Q');
}

TEST(CharConvInPlace, InvertTwiceRestoresTheText) {
    CharConvRun run;
    // Runs from 7 to 80 * 3 + 7 = 247 without wrapping, so the 81 bytes all differ and a misplaced
    // one would be noticed.
    for (int i = 0; i < kCharConvMax; ++i) run.text[i] = static_cast<unsigned char>(i * 3 + 7);
    auto before = run.text;
    run.call('I', std::nullopt);
    // Without this check a function that did nothing would pass, since the text would equal
    // `before` at the end in any case.
    EXPECT_NE(run.text, before);
    run.call('I', std::nullopt);
    EXPECT_EQ(run.text, before);
}

// The word functions: words low byte first, high byte 0 out and ignored in.
TEST(CharConvWords, ConvertBetweenCharactersAndWords) {
    struct Case {
        const char* name;
        char function;
        Bytes text_in;
        std::vector<Le16> words_in;
        Bytes text_out;
        std::vector<Le16> words_out;
    };
    // "V" and "C" read the text and write words, so their rows repeat the input as text_out to
    // show that it is left alone. "B" and "N" go the other way: the word 1241 gives "A" from its
    // low byte. For "N", 33 is the code of "a", so 3B, eight further, is "i", while 95 belongs to
    // no character and gives 7F.
    const Case cases[] = {
        {"V codes 0-255", 'V', {'A', 0xFF, 0x00}, {}, {'A', 0xFF, 0x00}, {{0x41, 0}, {0xFF, 0}, {0x00, 0}}},
        {"B low bytes, high ignored", 'B', {}, {{0x41, 0x12}, {0xFF, 0xFF}, {0x20, 0}}, {'A', 0xFF, ' '}, {}},
        {"C collating codes", 'C', {'A', 'a', ' ', 0x92}, {}, {'A', 'a', ' ', 0x92}, {{0x15, 0}, {0x33, 0}, {0x09, 0}, {0x2F, 0}}},
        {"N canonical characters, high ignored", 'N', {}, {{0x15, 0x77}, {0x3B, 0}, {0x09, 0xFF}, {0x95, 0}}, {'A', 'i', ' ', 0x7F}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharConvRun run;
        std::copy(c.text_in.begin(), c.text_in.end(), run.text.begin());
        std::copy(c.words_in.begin(), c.words_in.end(), run.result.begin());
        // The count comes from the longer of the two outputs, because "B" and "N" rows have no
        // words_out.
        const std::size_t n = std::max(c.text_out.size(), c.words_out.size());
        EXPECT_EQ(run.call(c.function, static_cast<std::int16_t>(n)), ' ');
        EXPECT_EQ(run.bytes(c.text_out.size()), c.text_out);
        for (std::size_t i = 0; i < c.words_out.size(); ++i) EXPECT_EQ(run.result[i], c.words_out[i]) << "word " << i + 1;
        // Whatever a row neither fills nor expects must still hold the sentinel; the larger size
        // is used so that input bytes are not mistaken for overrun.
        for (std::size_t i = std::max(c.text_in.size(), c.text_out.size()); i < run.text.size(); ++i)
            ASSERT_EQ(run.text[i], kTextSentinel);
        for (std::size_t i = std::max(c.words_in.size(), c.words_out.size()); i < run.result.size(); ++i)
            ASSERT_EQ(run.result[i].get(), kWordSentinel);
    }
}

// A length still has to be acceptable and not zero, but beyond that it makes no difference: 1, 5
// and the implied 81 all convert a single item.
TEST(CharConvWords, DAndEHandleOneCharacterAndOneWord) {
    struct Case {
        const char* name;
        std::optional<std::int16_t> length;
    };
    for (const Case& c : {Case{"length 1", 1}, Case{"length 5", 5}, Case{"without length", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        CharConvRun d;
        d.text[0] = 0xC1;
        // A second character that must not be converted: result[1] keeps its sentinel even when
        // the length is 5 or 81.
        d.text[1] = 'B';
        EXPECT_EQ(d.call('D', c.length), ' ');
        EXPECT_EQ(d.result[0], (Le16{0xC1, 0x00}));  // 193, never negative
        EXPECT_EQ(d.result[1].get(), kWordSentinel);
        EXPECT_EQ(d.text[0], 0xC1);

        CharConvRun e;
        e.result[0].set(0x1234);
        // The same trap for "E": if a second word were taken, text[1] would become "A".
        e.result[1].set(0x0041);
        EXPECT_EQ(e.call('E', c.length), ' ');
        EXPECT_EQ(e.text[0], 0x34);
        EXPECT_EQ(e.text[1], kTextSentinel);
        EXPECT_EQ(e.result[0].get(), 0x1234);
    }
}

// "D" without the length flag and "X" with the length 1 take a direct path: for every code the
// same as the general path gives ("D" with a length, "X" over two characters).
TEST(CharConvWords, TheOneCharacterFormsGiveTheGeneralResults) {
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const auto c = static_cast<unsigned char>(code);
        CharConvRun direct, general;
        direct.text[0] = general.text[0] = c;
        EXPECT_EQ(direct.call('D', std::nullopt), ' ');
        EXPECT_EQ(general.call('D', 1), ' ');
        EXPECT_EQ(direct.result[0], general.result[0]);
        EXPECT_EQ(direct.text, general.text);
        EXPECT_EQ(direct.result[1].get(), kWordSentinel);

        CharConvRun x1, x2;
        // The same character twice lets "X" run with length 2, past the one-character form, while
        // the first byte stays comparable.
        x1.text[0] = x2.text[0] = x2.text[1] = c;
        EXPECT_EQ(x1.call('X', 1), ' ');
        EXPECT_EQ(x2.call('X', 2), ' ');
        EXPECT_EQ(x1.text[0], x2.text[0]);
        EXPECT_EQ(x1.text[1], kTextSentinel);
        // A newly made run has sentinels in all its words, so this shows that neither path of "X"
        // writes any.
        EXPECT_EQ(x1.result, CharConvRun{}.result);
    }
    // A length whose low byte is 1 is still refused.
    CharConvRun run;
    // Stored as 01 01, which is 257. A direct path that tested just the low byte would take it for
    // length 1 and convert the first character.
    run.request.length = Le16{1, 1};
    run.request.status = '.';
    run.request.function = 'X';
    test::charconv(run.request, reinterpret_cast<char*>(run.text.data()), run.result.data());
    EXPECT_EQ(run.request.status, 'S');
    EXPECT_EQ(run.text[0], kTextSentinel);
}

TEST(CharConvWords, CThenNGivesBackLettersDigitsAndBlanks) {
    const std::string text = "Veld 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ \x92\x9D\x8F\x91\x9B\x86";
    // The copy below goes into a fixed area of 81 characters. The text has 76, so there is room
    // for five more.
    ASSERT_LE(text.size(), static_cast<std::size_t>(kCharConvMax));
    CharConvRun run;
    std::copy(text.begin(), text.end(), run.text.begin());
    const auto n = static_cast<std::int16_t>(text.size());
    run.call('C', n);
    // "C" leaves the text in place, so without clearing it an "N" that wrote nothing would still
    // appear to restore it.
    run.text.fill(0);
    EXPECT_EQ(run.call('N', n), ' ');
    EXPECT_EQ(std::string(run.text.begin(), run.text.begin() + n), text);
}

TEST(CharConvWords, CThenNFoldsSharedCodesToTheirRepresentative) {
    CharConvRun run;
    const Bytes text = {0x8B, 0x80, 0x90, 0xE9, 0xED, 0x0D, 0x0C, 0x19, 0xB0, 0x01, 0x09, 0x1B};
    // Matched to `text` by position: 0D and 0C both come back as 0A, 19 as 1A, B0 as DB and 01 as
    // 7F. Tab and escape have codes of their own and return unchanged.
    const Bytes back = {'i', 'C', 'E', 0x9D, 0x9B, 0x0A, 0x0A, 0x1A, 0xDB, 0x7F, 0x09, 0x1B};
    std::copy(text.begin(), text.end(), run.text.begin());
    run.call('C', static_cast<std::int16_t>(text.size()));
    // Reads the words that "C" has just left in `result`, so the two calls must use the same run
    // and the same count.
    run.call('N', static_cast<std::int16_t>(text.size()));
    EXPECT_EQ(run.bytes(text.size()), back);
}

TEST(CharConvWords, VThenBGivesBackEveryCode) {
    // The blocks start at 0, 81, 162 and 243. A call without a length always takes 81 characters,
    // so the last block runs past 255 and wraps: 243 + 80 = 323 is stored as 43. Those codes are
    // simply tested twice.
    for (int start = 0; start < 256; start += kCharConvMax) {
        CharConvRun run;
        for (int i = 0; i < kCharConvMax; ++i) run.text[i] = static_cast<unsigned char>(start + i);
        auto before = run.text;
        run.call('V', std::nullopt);
        // Cleared so that the text compared below can come only from the words "V" wrote.
        run.text.fill(0);
        run.call('B', std::nullopt);
        EXPECT_EQ(run.text, before);
    }
}

}  // namespace
}  // namespace veld
