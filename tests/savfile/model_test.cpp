// The tables and conversions of the model: timestamps, CYYMMDDHHMMSS times, release codes,
// save commands, type names and the release question.
#include <gtest/gtest.h>

#include "tests/savfile/fixture.h"

namespace veld::savfile::test {
namespace {

// The value counts microseconds in its upper 52 bits, with 2000-01-01 at the midpoint
// 0x8000000000000000. Zero lies 2^51 microseconds (about 26,062.5 days) earlier, which gives the
// 1928 date, and the all-ones value lies 2^51 - 1 microseconds later, in 2071.
TEST(SavfileModel, TimeOfDayCountsFrom1928) {
    struct Case {
        std::uint64_t value;
        const char* time;
    };
    for (const Case& c : {
             // Shifting by 12 turns microseconds into the value's unit: 86'400'000'000 << 12 is
             // one day, 1 << 12 one microsecond. 0xFFF is still less than one, so it must be
             // dropped, not rounded up.
             Case{0x8000000000000000ULL, "2000-01-01T00:00:00.000000"},
             Case{0, "1928-08-23T12:03:06.314752"},
             Case{0x8000000000000000ULL + (86'400'000'000ULL << 12), "2000-01-02T00:00:00.000000"},
             Case{0x8000000000000000ULL - (1ULL << 12), "1999-12-31T23:59:59.999999"},
             Case{0x8000000000000000ULL + 0xFFF, "2000-01-01T00:00:00.000000"},  // below a microsecond
             Case{0xFFFFFFFFFFFFFFFFULL, "2071-05-10T11:56:53.685247"},
             Case{0xA47245F35D10F108ULL, "2020-04-25T23:11:35.178511"},  // block 0 of IBMISAVF.SAV
         })
        EXPECT_EQ(iso8601(time_of_day(c.value)), c.time) << std::hex << c.value;
}

TEST(SavfileModel, CyymmddTimesAreDigitsOfAValidTime) {
    // Each character goes through to_e because the function under test takes the bytes as a save
    // holds them, in EBCDIC; a shorter string gives fewer bytes, which is how the length is
    // tested.
    auto t = [](const char* s) {
        Bytes b;
        for (const char* p = s; *p; ++p) b.push_back(to_e(*p));
        std::optional<DateTime> d = cyymmdd_time(b);
        return d ? iso8601(*d) : std::string("<none>");
    };
    // The leading digit is the century: 1 with year 20 is 1900 + 100 + 20 = 2020, while the 0 with
    // 99 in the next case stays in 1999.
    EXPECT_EQ(t("1200228005728"), "2020-02-28T00:57:28");
    EXPECT_EQ(t("0991231235959"), "1999-12-31T23:59:59");
    EXPECT_EQ(t("1200229000000"), "2020-02-29T00:00:00");
    EXPECT_EQ(t("1210229000000"), "<none>");  // no 29 February in 2021
    // Month 13, then day 0, hour 24 and a blank in the last place: each has the full 13
    // characters, so only the check of the values can turn it down.
    EXPECT_EQ(t("1201301000000"), "<none>");
    EXPECT_EQ(t("1200100000000"), "<none>");
    EXPECT_EQ(t("1200101240000"), "<none>");
    EXPECT_EQ(t("120010100006 "), "<none>");
    EXPECT_EQ(t("120010100006"), "<none>");  // 12 digits
    // Thirteen zero bytes have the right length but are not EBCDIC digits (0xF0 to 0xF9), so they
    // give no time.
    EXPECT_EQ(cyymmdd_time(Bytes(13, 0)), std::nullopt);
}

TEST(SavfileModel, ReleaseCodesKnownAreNamedOthersAreNot) {
    EXPECT_EQ(release_name(0x44), "V7R2M0");
    EXPECT_EQ(release_name(0x45), "V7R3M0");
    EXPECT_EQ(release_name(0x46), "V7R4M0");
    EXPECT_EQ(release_name(0x47), "V7R5M0");
    EXPECT_EQ(release_name(0x43), "V7R1M0");
    EXPECT_EQ(release_name(0x42), "V6R1M0");
    // 0x41 and 0x48 are the neighbours of the known run 0x42 to 0x47; a code outside it must stay
    // unnamed rather than be extrapolated.
    EXPECT_EQ(release_name(0x41), std::nullopt);
    EXPECT_EQ(release_name(0x38), std::nullopt);  // seen, but nothing in the file says which
    EXPECT_EQ(release_name(0x48), std::nullopt);
    EXPECT_EQ(release_code("V7R3M0"), 0x45);
    EXPECT_EQ(release_code("v7r5m0"), 0x47);
    EXPECT_EQ(release_code("V7R6M0"), std::nullopt);
    EXPECT_EQ(release_code("V7R3"), std::nullopt);
    EXPECT_EQ(SaveCommand{1}.name(), "SAVOBJ");
    EXPECT_EQ(SaveCommand{2}.name(), "SAVLIB");
    EXPECT_EQ(SaveCommand{9}.name(), std::nullopt);
    EXPECT_EQ(SaveCommand{0x14}.name(), "SAV");
}

TEST(SavfileModel, TypeNamesOnlyForTheCertainCodes) {
    EXPECT_EQ(type_name(0x0201), "*PGM");
    EXPECT_EQ(type_name(0x0203), "*SRVPGM");
    EXPECT_EQ(type_name(0x0401), "*LIB");
    EXPECT_EQ(type_name(0x0701), "*JRNRCV");
    EXPECT_EQ(type_name(0x1901), "*FILE");
    EXPECT_EQ(type_name(0x190A), "*DTAARA");
    EXPECT_EQ(type_name(0x1937), "*BNDDIR");
    // An unknown type gives an empty string, not an empty optional. Both codes sit beside known
    // ones (0x19DB shares the 0x19 of *FILE), so the whole 16-bit code has to match.
    EXPECT_EQ(type_name(0x0202), "");
    EXPECT_EQ(type_name(0x19DB), "");
}

// Any release is compared with the target, version first, then release, then modification;
// only a target whose code is not known cannot be told.
TEST(SavfileModel, RestoresWhenTheTargetIsNotLater) {
    struct Case {
        std::optional<std::uint8_t> target;
        const char* release;
        Restores expected;
    };
    // 0x46 is V7R4M0: V7R3M1 is refused because the release decides before the modification is
    // looked at, and V8R0M0 passes on its version alone.
    for (const Case& c : {Case{0x45, "V7R3M0", Restores::yes}, Case{0x44, "v7r5m0", Restores::yes},
                          Case{0x46, "V7R3M1", Restores::no}, Case{0x46, "V7R4M1", Restores::yes},
                          Case{0x46, "V7R6M0", Restores::yes}, Case{0x46, "V8R0M0", Restores::yes},
                          Case{0x46, "V6R1M0", Restores::no}, Case{0x42, "V6R1M1", Restores::yes},
                          Case{0x43, "V6R1M1", Restores::no}, Case{0x43, "V7R1M0", Restores::yes},
                          Case{0x38, "V7R5M0", Restores::cannot_tell}, Case{0x48, "V9R9M9", Restores::cannot_tell},
                          Case{std::nullopt, "V7R3M0", Restores::cannot_tell}}) {
        SaveFile s;
        if (c.target) s.target_release = Release{*c.target};
        // The dereference relies on each release in the table parsing. The string_view picks the
        // overload that parses a name, the uint8_t below the one that looks up a code.
        EXPECT_EQ(restores_on(s, *release_level(std::string_view(c.release))), c.expected)
            << int(c.target.value_or(0)) << " on " << c.release;
    }
    EXPECT_EQ(release_level(std::string_view("V7R3")), std::nullopt);
    EXPECT_EQ(release_level(std::string_view("V7R3MX")), std::nullopt);
    EXPECT_EQ(release_level(std::uint8_t{0x38}), std::nullopt);
}

// The mixed CCSID a save offers its texts without one: the one most member texts give (a
// saved save file's too; single-byte ones do not count), else that of most source text fields.
TEST(SavfileModel, MixedCcsidOfMostMemberTextsElseOfTheSourceFields) {
    auto member = [](std::optional<Ccsid> ccsid) {
        Member m;
        m.text = Text{{0xC1}, ccsid};
        return m;
    };
    auto source_file = [&](Ccsid field, std::vector<Member> members) {
        Object o;
        o.type = 0x1901;
        o.file_kind = FileKind{false, true, false};
        // Only the last value, the field's CCSID, varies; it matters when no member text gives a
        // mixed one.
        o.fields = {Field{{}, 0x0006, 12, 80, 0, 0, field}};
        o.members = std::move(members);
        return o;
    };
    struct Case {
        const char* name;
        std::vector<Object> objects;
        std::vector<Object> nested;
        // The flag is true when member texts gave the CCSID, false when a source field did. In the
        // first case 37 occurs three times but is single-byte, so 1399 wins with two against one
        // for 930.
        std::optional<MixedCcsid> expected;
    } cases[] = {
        {"most member texts", {source_file(5026, {member(1399), member(37), member(930), member(1399), member(37), member(37)})},
         {}, MixedCcsid{1399, true}},
        {"equally many: the first", {source_file(5026, {member(930), member(1399)})}, {}, MixedCcsid{930, true}},
        {"a saved save file's count too", {source_file(5026, {member(930)})},
         {source_file(37, {member(1399), member(1399)})}, MixedCcsid{1399, true}},
        {"no mixed member text: the source field", {source_file(5026, {member(37), member(std::nullopt)})}, {},
         MixedCcsid{5026, false}},
        {"neither", {source_file(37, {member(277)})}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SaveFile s;
        s.objects = c.objects;
        if (!c.nested.empty()) {
            s.nested.emplace_back();
            s.nested[0].save.objects = c.nested;
        }
        EXPECT_EQ(mixed_text_ccsid(s), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace veld::savfile::test
