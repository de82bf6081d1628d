// Tests of the description reader: each line kind against the same file made through the API, and its errors.
#include "tools/savefile_description.h"

#include "tools/presets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace veld::savgen {
namespace {

// Checks the description reader from four sides: the bytes it leads to, the line its errors name,
// the numbers it accepts, and the README copy of its reference text. The tests share no state and
// are mostly tables of cases walked by one loop, so a new rule is usually covered by adding a row.
// Byte checks build one file from text and one through SaveFileBuilder calls, then compare the
// finished outputs, so the reader is held to the builder's behaviour and not to stored bytes.
TEST(SavgenDescription, LinesGiveTheSameBytesAsTheApi) {
    struct Case {
        const char* label;
        const char* text;
        std::function<void(SaveFileBuilder&)> api;
    } cases[] = {
        {"entry fields", "entry QSRDSSPC.1 code=19DB records=12 descriptor=ABCDEFGHIJ\n",
         [](SaveFileBuilder& b) { b.entry("QSRDSSPC.1", 0x19, 0xDB).records(12).descriptor("ABCDEFGHIJ"); }},
        {"counts", "entry A count=-1\nentry B count=0x7FFFFFFF emit=10\nentry C count=0\n",
         [](SaveFileBuilder& b) {
             b.entry("A").count(-1);
             b.entry("B").count(0x7FFFFFFF).emit(10);
             b.entry("C").count(0);
         }},
        {"quotes, escapes, nordic", "  # comment\n\nentry \"Ø B\\\"\\x13\" code=0a0B descriptor=\"\\x00 å\"\r\n",
         [](SaveFileBuilder& b) {
             // Escapes are raw bytes, so \x13 is added after the EBCDIC conversion and not passed
             // through it. The leading zero byte needs its explicit length of 1, since a plain
             // literal would end there and give an empty string.
             b.entry_ebcdic(to_ebcdic("\x9D B\"") + "\x13", 0x0A, 0x0B).descriptor_ebcdic(std::string("\0", 1).append(to_ebcdic(" \x86")));
         }},
        {"raw, patch, append, truncate",
         "header 3\nentry A\nraw 205 7FFFFFFF\nraw 1 \"AB\" record=9\nraw 528 0xFF\npatch 10 4*EE\nappend 3*00\ntruncate=2000\n",
         [](SaveFileBuilder& b) {
             // Bare digits are hex bytes, with or without 0x, while quoted text is converted: "AB"
             // becomes C1 C2. The option record=9 turns into the first argument of the
             // three-argument raw.
             b.header_records(3).entry("A").raw(205, "\x7F\xFF\xFF\xFF").raw(9, 1, "\xC1\xC2").raw(528, "\xFF");
             // A repeat such as 4*EE means four bytes of EE. The three zeros need a counted
             // string, because a literal would stop at its first zero.
             b.patch(10, "\xEE\xEE\xEE\xEE").append(std::string(3, '\0')).truncate(2000);
         }},
        {"realistic compressed", "format realistic\nseed 7\nentry A code=0201 compressed=700 packed\nentry B compressed=10 records=40\nentry C fill=pattern sparse records=12\n",
         [](SaveFileBuilder& b) {
             b.realistic().seed(7).entry("A", 2, 1).compressed(700).packed();
             b.entry("B").compressed(10).records(40);
             b.entry("C").fill(Fill::pattern).sparse().records(12);
         }},
        {"nested", "format realistic\nnested SAVF records=20\n  entry IN1\n  header 2\nend\nraw 40 AA\nentry AFTER\n",
         [](SaveFileBuilder& b) {
             SaveFileBuilder inner;
             // The text sets the format once, outside the nested block, yet the inner builder must
             // be made realistic too: the block inherits it.
             inner.realistic().entry("IN1");
             inner.header_records(2);
             // The nested line gives no code, so the reader has to supply 13 90 itself. The raw
             // line after "end" belongs to SAVF again, not to IN1.
             b.realistic().entry("SAVF", 0x13, 0x90).records(20).nested(inner).raw(40, "\xAA");
             b.entry("AFTER");
         }},
    };
    for (const Case& c : cases) {
        SaveFileBuilder expected;
        c.api(expected);
        // Comparing inside EXPECT_TRUE keeps a failure down to the case label instead of a dump of
        // both files.
        EXPECT_TRUE(parse_description(c.text).build() == expected.build()) << c.label;
    }
}

TEST(SavgenDescription, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        int line;
    } cases[] = {
        {"entry A\nentry B colour=red\n", 2},
        {"entry A code=0A\n", 1},
        {"entry A code=GG00\n", 1},
        {"\nraw 1 00\n", 2},
        {"entry A\nraw 0 00\n", 2},
        {"entry A\nraw 1 0\n", 2},
        {"end\n", 1},
        {"entry A\nnested B\nentry C\n", 2},
        {"entry \"A\n", 1},
        {"entry A|B\n", 1},
        {"format fancy\n", 1},
        {"bogus\n", 1},
        {"entry A records=0\n", 1},
        {"entry A records=-3\n", 1},
        {"entry\n", 1},
        {"entry ABCDEFGHIJKLMNOPQRSTUVWXYZ12345\n", 1},
        {"entry A\nentry B records=8 descriptor=X\n", 2},
        {"entry A compressed=10 descriptor=X\n", 1},
        {"nested A records=9\nentry B records=9\nend\n", 3},
        {"member F M\n", 1},
        {"library L\nobject F type=*FILE\nlibrary L\nmember F M\n", 4},
        {"library L\nobject F type=*FILE\nfield A type=char length=4\nmember F M\nline \"x\"\n", 5},
        {"library L\nobject F type=*FILE source\nmember F M\nrecord \"x\"\nline seq=1.234 \"x\"\n", 5},
        {"library L\nobject F type=*FILE source reclen=20\nmember F M\nline \"123456789\"\n", 4},
        {"library L\nobject P type=*PGM source\n", 2},
        {"library L\nobject P type=*PGM\nfield A length=1\n", 3},
        {"entry A fault=truncated\n", 1},
        {"entry A compress=runs fill=pattern\n", 1},
        {"entry A compress=runs fault=copy-before-start\n", 1},
        {"save target=V6R1M0\n", 1},
        {"save time=2024-02-30T00:00:0x\n", 1},
        {"library L\nobject F type=*FILE source ccsid=5026\nmember F M\nline \"x\"\n", 4},
        {"entry A\ntrailer 0 number=1\n", 2},
        {"entry A\ntrailer 1 flip=17\n", 2},
        {"unused\n", 1},
        {"library L\nobject F type=*FILE\nfield A type=binary length=4\nmember F M\nrow 1 2\n", 5},
        {"library L\nobject F type=*FILE\nfield A type=zoned length=2\nmember F M\nrow x\n", 5},
        {"library L\nobject F type=*FILE\nfield A type=graphic length=2 ccsid=300\nmember F M\nrow \"A\"\n", 5},
        {"row 1\n", 1},
    };
    for (const Case& c : cases) {
        try {
            parse_description(c.text);
            // Reached only when parsing succeeds. The failure is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const DescriptionError& e) {
            EXPECT_EQ(e.line(), c.line) << c.text << ": " << e.what();
        }
    }
}

TEST(SavgenDescription, Numbers) {
    struct Case {
        const char* text;
        // Must be 64 bits wide: 0x80000000 has to stay positive, and 5GiB is 5368709120.
        std::int64_t value;
    } cases[] = {
        {"0", 0}, {"12", 12}, {"-1", -1}, {"0x7FFFFFFF", 0x7FFFFFFF}, {"0x80000000", 0x80000000},
        {"1K", 1024}, {"1G", 1ll << 30}, {"5GiB", 5ll << 30}, {"2m", 2ll << 20},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << c.text;
    // Overflow counts as a bad argument as well. 8E is 8 * 2^60 = 2^63, one past the largest
    // signed 64-bit value, so the digits fit and only the scaling overflows.
    for (const char* bad : {"", "x", "0x", "12Q", "99999999999999999999", "-", "8E"}) {
        EXPECT_THROW(parse_number(bad), std::invalid_argument) << bad;
    }
}

// The README's description format and preset list are a copy of what the tables give.
TEST(SavgenDescription, ReadmeHoldsTheReference) {
    std::ifstream in(std::string(VELD_SOURCE_DIR) + "/tools/README.md", std::ios::binary);
    ASSERT_TRUE(in);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Ends with the newline after the opening marker, so the compared text starts at the first
    // generated line.
    const std::string begin = "mksavf --help; a test keeps this copy equal to the tables it is made from -->\n";
    const std::string end = "<!-- end of generated -->";
    const std::size_t from = readme.find(begin);
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = readme.find(end, from);
    ASSERT_NE(to, std::string::npos);
    // With from at 100, a marker of 20 characters and to at 500, this takes 380 characters
    // starting at 120.
    EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()),
              description_reference() + "\nPresets:\n\n" + presets_reference())
        << "copy the output of mksavf --help into tools/README.md";
}

}  // namespace
}  // namespace veld::savgen
