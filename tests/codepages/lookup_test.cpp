// The code pages' tables as a decoder reads them: characters of each kind iconv gives (one code
// point, two, beyond the BMP, nothing), bytes and pairs without one, and CCSIDs found or not.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "codepages/codepages.h"

namespace veld::codepages {
namespace {

// Reads single entries of the code page tables and compares them with UTF-8 written out in the
// cases, so no converter is opened. Each case names a CCSID and a byte or a pair; the Lookup test
// finds the page and reads its single-byte or double-byte side. The Find test covers the step
// before that, from CCSID to page, for CCSIDs with a page and some without.
struct LookupCase {
    const char* name;
    Ccsid ccsid;
    int code;        // a byte, or a pair (first byte high)
    bool pair;
    std::optional<std::string> utf8;
    friend void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }
};

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, GivesWhatIconvGives) {
    const LookupCase& c = GetParam();
    const CodePage* page = find(c.ccsid);
    ASSERT_NE(page, nullptr);
    // 0x4541 is looked up as 0x45 and 0x41: the shift gives the first byte, the cast keeps the low
    // eight bits for the second.
    const auto utf8 = c.pair ? page->double_byte(static_cast<std::uint8_t>(c.code >> 8), static_cast<std::uint8_t>(c.code))
                             : page->single_byte[static_cast<std::uint8_t>(c.code)];
    // Presence is compared before text, since an empty entry (0x0E in 930) and no entry (0x45 in
    // 420) are different results; it also makes *c.utf8 below valid.
    ASSERT_EQ(utf8.has_value(), c.utf8.has_value());
    if (utf8) {
        EXPECT_EQ(std::string(*utf8), *c.utf8);
    }
}

// Nul37 builds its string by count because the literal "\0" would convert to an empty string.
INSTANTIATE_TEST_SUITE_P(
    Entries, Lookup,
    ::testing::Values(
        LookupCase{"Letter37", 37, 0xC1, false, "A"},
        LookupCase{"National277", 277, 0x5B, false, "Å"},
        LookupCase{"Euro1140", 1140, 0x9F, false, "€"},
        LookupCase{"Nul37", 37, 0x00, false, std::string(1, '\0')},
        LookupCase{"ShiftOutIsAControlIn37", 37, 0x0E, false, "\x0E"},
        LookupCase{"ShiftOutAloneIsNothingIn930", 930, 0x0E, false, ""},
        LookupCase{"NoCharacter420", 420, 0x45, false, std::nullopt},
        LookupCase{"NoSingleByteCharacter930", 930, 0x57, false, std::nullopt},
        LookupCase{"Katakana930", 930, 0x81, false, "ｱ"},
        LookupCase{"LowerCase939", 939, 0x81, false, "a"},
        LookupCase{"Kanji930", 930, 0x4541, true, "一"},
        LookupCase{"Kanji5026IsThe930s", 5026, 0x4541, true, "一"},
        LookupCase{"IdeographicSpace939", 939, 0x4040, true, "\u3000"},
        LookupCase{"TwoCodePoints1390", 1390, 0xECB5, true, "\u304B\u309A"},
        LookupCase{"BeyondTheBmp1399", 1399, 0xB342, true, "\U0002000B"},
        LookupCase{"Hangul933", 933, 0x8861, true, "가"},
        LookupCase{"NoPairCharacter930", 930, 0xFFFF, true, std::nullopt},
        LookupCase{"PairWithAShift935", 935, 0x0F41, true, std::nullopt},
        LookupCase{"PairOfASingleByteCodePage", 37, 0x4541, true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Find, EveryCodePageByItsCcsidAndNoneForOthers) {
    // Compares addresses: find must return the very element of all(), not an equal copy.
    for (const CodePage& page : all()) EXPECT_EQ(find(page.ccsid), &page) << page.ccsid;
    for (Ccsid other : {0, 1, 36, 38, 838, 1234, 5025, 5027, 65535}) EXPECT_EQ(find(other), nullptr) << other;
}

}  // namespace
}  // namespace veld::codepages
