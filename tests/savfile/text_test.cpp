// EBCDIC text by CCSID without any host converter: the CCSID table, and the text decoder's rule
// of mixed text and its escapes over a small converter of the test's own, which also records
// the runs it is given.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "savfile/text.h"
#include "tests/savfile/decoded_notation.h"

namespace veld::savfile {
namespace {

// A converter for CCSIDs 37 (single-byte) and 5026 (mixed) that knows a few characters: the
// letters A to C and the blank, and the double-byte 4040h, 4541h and 4542h. 57h and FFFFh, like
// every other unit, have none.
class FewCharacters final : public RunConverter {
public:
    struct Call {
        Width width;
        std::string run;  // the bytes as hex
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    int asked = 0;

    bool converts(Ccsid ccsid) override {
        ++asked;
        return ccsid == 37 || ccsid == 5026;
    }
    std::size_t convert(Ccsid, Width width, std::span<const std::uint8_t> run, std::string& utf8) override {
        static const std::map<std::uint16_t, std::string> kSingle{{0xC1, "A"}, {0xC2, "B"}, {0xC3, "C"}, {0x40, " "}};
        static const std::map<std::uint16_t, std::string> kDouble{
            {0x4040, "\u3000"}, {0x4541, "\u4E00"}, {0x4542, "\u4E8C"}};
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string hex;
        for (std::uint8_t b : run) {
            hex += kDigits[b >> 4];
            hex += kDigits[b & 15];
        }
        calls.push_back({width, hex});
        const std::size_t unit = width == Width::single ? 1 : 2;
        std::size_t done = 0;
        for (; done + unit <= run.size(); done += unit) {
            const std::uint16_t code =
                unit == 1 ? run[done] : static_cast<std::uint16_t>(run[done] << 8 | run[done + 1]);
            const auto& table = unit == 1 ? kSingle : kDouble;
            auto it = table.find(code);
            if (it == table.end()) break;
            utf8 += it->second;
        }
        return done;
    }
};

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(CcsidTable, MixedCcsidsAndTheOnesItKnows) {
    for (Ccsid mixed : {5026, 5035, 1390, 1399, 930, 939}) EXPECT_TRUE(is_mixed(mixed)) << mixed;
    for (Ccsid single : {37, 277, 500, 1140, 1234}) EXPECT_FALSE(is_mixed(single)) << single;
    for (Ccsid known : {37, 273, 277, 500, 1047, 1142, 5026, 5035, 1390, 1399, 933, 935, 937})
        EXPECT_TRUE(known_ccsid(known)) << known;
    for (Ccsid unknown : {0, 1234, 65535}) EXPECT_FALSE(known_ccsid(unknown)) << unknown;
}

TEST(TextCcsid, NoneGivesTheFallback) {
    EXPECT_EQ(text_ccsid(277), 277);
    EXPECT_EQ(text_ccsid(kNoCcsid), kDefaultCcsid);
    EXPECT_EQ(text_ccsid(0), kDefaultCcsid);
    EXPECT_EQ(text_ccsid(kNoCcsid, 500), 500);
}

struct RuleCase {
    const char* name;
    std::string ebcdic;
    Ccsid ccsid;
    std::string utf8;
    TextResult result;
    std::vector<FewCharacters::Call> runs;  // what the converter is given, for mixed text
    friend void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }
};

class MixedTextRule : public ::testing::TestWithParam<RuleCase> {};

// The shifts are the decoder's: the converter gets each run between them, single- or
// double-byte, never a shift; every unit it has no character for comes back as its bytes.
TEST_P(MixedTextRule, SplitsAtTheShiftsAndKeepsAsBytesWhatHasNoCharacter) {
    const RuleCase& c = GetParam();
    FewCharacters converter;
    TextDecoder decoder(converter);
    DecodedText decoded(std::string_view("left over"));
    EXPECT_EQ(decoder.decode(bytes(c.ebcdic), c.ccsid, decoded), c.result);
    EXPECT_EQ(notation(decoded), c.utf8);
    EXPECT_EQ(decoded.exact(), c.result == TextResult::exact);
    if (c.ccsid == 5026) {
        EXPECT_EQ(converter.calls, c.runs);
    }
}

using W = Width;
INSTANTIATE_TEST_SUITE_P(
    Texts, MixedTextRule,
    ::testing::Values(
        RuleCase{"SingleByte", "\xC1\x40\xC2", 37, "A B", TextResult::exact, {}},
        RuleCase{"SingleByteWithoutCharacter", "\xC1\x57\xC2", 37, "A\\x57B", TextResult::undecodable, {}},
        RuleCase{"ShiftsInSingleByteText", std::string("\xC1\x0E\x45\x41\x0F", 5), 37, "A\\x0E\\x45\\x41\\x0F",
                 TextResult::undecodable, {}},
        RuleCase{"Mixed", std::string("\xC1\x0E\x45\x41\x45\x42\x0F\xC2", 8), 5026, "A\u4E00\u4E8CB",
                 TextResult::exact, {{W::single, "C1"}, {W::double_byte, "45414542"}, {W::single, "C2"}}},
        RuleCase{"PairWithoutCharacter", std::string("\x0E\xFF\xFF\x45\x41\x0F", 6), 5026, "\\xFF\\xFF\u4E00",
                 TextResult::undecodable, {{W::double_byte, "FFFF4541"}, {W::double_byte, "4541"}}},
        RuleCase{"HalfCharacterBeforeShiftIn", std::string("\x0E\x45\x41\x45\x0F\xC1", 6), 5026, "\u4E00\\x45A",
                 TextResult::undecodable, {{W::double_byte, "454145"}, {W::single, "C1"}}},
        RuleCase{"RunCutByTheFieldEnd", std::string("\xC1\x0E\x45\x41", 4), 5026, "A\u4E00", TextResult::exact,
                 {{W::single, "C1"}, {W::double_byte, "4541"}}},
        RuleCase{"ShiftInOutsideARun", std::string("\xC1\x0F\xC2", 3), 5026, "A\\x0FB", TextResult::undecodable,
                 {{W::single, "C1"}, {W::single, "C2"}}},
        RuleCase{"ShiftOutInsideARun", std::string("\x0E\x0E\x40\x40\x0F", 5), 5026, "\\x0E\u3000",
                 TextResult::undecodable, {{W::double_byte, "4040"}}},
        RuleCase{"UnknownCcsid", "\xC1\x7B", 1234, "\\xC1\\x7B", TextResult::unknown_ccsid, {}},
        // The bytes of the form a decoded text holds a byte in are bytes like any other.
        RuleCase{"BytesLikeTheHeldForm", "\xED\xB0\x80", 1234, "\\xED\\xB0\\x80", TextResult::unknown_ccsid, {}},
        RuleCase{"KnownCcsidTheConverterLacks", "\xC1\x7B", 277, "\\xC1\\x7B", TextResult::unknown_ccsid, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The converter is asked about a CCSID of the table once, whatever the texts; a CCSID the table
// lacks is not asked about at all. An empty text in a CCSID without a converter still says so.
TEST(TextDecoder, AsksTheConverterOnceACcsid) {
    FewCharacters converter;
    TextDecoder decoder(converter);
    DecodedText text;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(decoder.decode(bytes("\xC1"), 37, text), TextResult::exact);
        EXPECT_EQ(decoder.decode(bytes(""), 277, text), TextResult::unknown_ccsid);
        EXPECT_EQ(decoder.decode(bytes("\xC1"), 1234, text), TextResult::unknown_ccsid);
    }
    EXPECT_EQ(converter.asked, 2);
}

// The pieces of a decoded text as the test sees them: "c:" and a run of characters, "b:" and
// a byte that did not decode.
std::vector<std::string> pieces(const DecodedText& text) {
    std::vector<std::string> out;
    text.visit([&out](std::string_view characters) { out.push_back("c:" + std::string(characters)); },
               [&out](std::uint8_t b) { out.push_back("b:" + std::to_string(b)); });
    return out;
}

// A byte that did not decode stays a byte: a text whose characters read "A\x0E" and one of
// "A" and the byte 0Eh are two texts, however alike a notation writes them.
TEST(DecodedText, KeepsBytesApartFromCharacters) {
    const DecodedText characters(std::string_view("A\\x0E"));
    DecodedText with_byte(std::string_view("A"));
    with_byte.append_byte(0x0E);
    EXPECT_EQ(notation(characters), notation(with_byte));
    EXPECT_NE(characters, with_byte);
    EXPECT_TRUE(characters.exact());
    EXPECT_FALSE(with_byte.exact());
    EXPECT_EQ(pieces(characters), (std::vector<std::string>{"c:A\\x0E"}));
    EXPECT_EQ(pieces(with_byte), (std::vector<std::string>{"c:A", "b:14"}));
    EXPECT_EQ(with_byte.utf8("?"), "A?");

    // Joined, the bytes stay where they stood.
    DecodedText label = with_byte;
    label.append("/");
    label.append(with_byte);
    EXPECT_EQ(pieces(label), (std::vector<std::string>{"c:A", "b:14", "c:/A", "b:14"}));
}

// The padding goes, never a byte that did not decode, whatever its value.
TEST(DecodedText, TrimsPaddingOnly) {
    for (std::uint8_t held : {0x00, 0x20, 0x40, 0xFF}) {
        DecodedText t(std::string_view("  A"));
        t.append_byte(held);
        t.append(std::string_view(" \0 ", 3));
        t.trim_padding();
        t.trim_leading_blanks();
        EXPECT_EQ(pieces(t), (std::vector<std::string>{"c:A", "b:" + std::to_string(held)})) << int{held};
    }
    DecodedText blanks(std::string_view("   "));
    blanks.trim_padding();
    EXPECT_TRUE(blanks.empty());
}

// Every byte value a single-byte field can hold comes back as itself when it has no
// character, and the decoder's table gives each one where it stood.
TEST(DecodedText, EveryByteComesBackAsItself) {
    FewCharacters converter;
    TextDecoder decoder(converter);
    std::string field;
    for (int b = 0; b < 256; ++b) field += static_cast<char>(b);
    DecodedText text;
    EXPECT_EQ(decoder.decode(bytes(field), 37, text), TextResult::undecodable);
    std::string back;
    text.visit(
        [&back](std::string_view characters) {
            back += '[';
            back.append(characters);
            back += ']';
        },
               [&back](std::uint8_t b) { back += static_cast<char>(b); });
    std::string expected;
    for (int b = 0; b < 256; ++b) {
        if (b == 0x40) expected += "[ ]";
        else if (b >= 0xC1 && b <= 0xC3) expected += b == 0xC1 ? "[ABC]" : "";
        else expected += static_cast<char>(b);
    }
    EXPECT_EQ(back, expected);
}

}  // namespace
}  // namespace veld::savfile
