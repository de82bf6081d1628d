// Every entry of every table against this machine's iconv: each byte of every code page,
// each of the 65,536 pairs of every mixed one (those iconv rejects included).
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>
#include <vector>

#include "codepages/codepages.h"
#include "tests/support/iconv_text.h"
#include "savfile/text.h"

namespace veld::codepages {
namespace {

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);

class Converter {
public:
    explicit Converter(std::string_view name) : cd_(iconv_open("UTF-8", std::string(name).c_str())) {}
    ~Converter() {
        if (cd_ != kNotOpen) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool open() const { return cd_ != kNotOpen; }

    // The UTF-8 of the bytes as iconv converts them from its initial state, after `prefix`
    // (SO for a pair): none when it does not convert them all.
    std::optional<std::string> convert(std::vector<std::uint8_t> prefix, std::vector<std::uint8_t> bytes) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        if (!prefix.empty() && !run(prefix, out)) return std::nullopt;
        if (!out.empty()) return std::nullopt;
        if (!run(bytes, out)) return std::nullopt;
        return out;
    }

private:
    bool run(std::vector<std::uint8_t>& bytes, std::string& out) {
        char buffer[64];
        char* in = reinterpret_cast<char*>(bytes.data());
        std::size_t in_left = bytes.size();
        char* to = buffer;
        std::size_t to_left = sizeof buffer;
        const bool converted = iconv(cd_, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        return converted && in_left == 0;
    }

    iconv_t cd_;
};

std::optional<std::string> text(std::optional<std::string_view> utf8) {
    if (!utf8) return std::nullopt;
    return std::string(*utf8);
}

std::string hex(int code, int digits) {
    char s[8];
    std::snprintf(s, sizeof s, "%0*X", digits, code);
    return s;
}

class Tables : public ::testing::TestWithParam<CodePage> {};

TEST_P(Tables, EveryByteIsWhatIconvMakesOfItAlone) {
    const CodePage& page = GetParam();
    Converter iconv(page.converter);
    ASSERT_TRUE(iconv.open()) << page.converter;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        ASSERT_EQ(text(page.single_byte[byte]), iconv.convert({}, {byte})) << "byte " << hex(b, 2);
    }
}

TEST_P(Tables, EveryPairIsWhatIconvMakesOfItAfterShiftOut) {
    const CodePage& page = GetParam();
    Converter iconv(page.converter);
    ASSERT_TRUE(iconv.open()) << page.converter;
    int characters = 0;
    for (int code = 0; code < 0x10000; ++code) {
        const auto first = static_cast<std::uint8_t>(code >> 8);
        const auto second = static_cast<std::uint8_t>(code);
        const bool shift = first == 0x0E || first == 0x0F || second == 0x0E || second == 0x0F;
        const std::optional<std::string> expected =
            page.mixed && !shift ? iconv.convert({0x0E}, {first, second}) : std::nullopt;
        ASSERT_EQ(text(page.double_byte(first, second)), expected) << "pair " << hex(code, 4);
        characters += expected.has_value();
    }
    if (page.mixed) {
        EXPECT_GT(characters, 0);  // iconv took the pairs after SO as double-byte
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, Tables, ::testing::ValuesIn(all().begin(), all().end()),
                         [](const auto& info) { return std::to_string(info.param.ccsid); });

// savfile's table of CCSIDs and the code pages are the same list: every CCSID the reader knows
// converts through the tables, each made from the converter of its code page.
TEST(CodePages, AreTheCcsidsOfTheTextTable) {
    for (int c = 0; c < 0x10000; ++c) {
        const auto ccsid = static_cast<Ccsid>(c);
        const CodePage* page = find(ccsid);
        ASSERT_EQ(page != nullptr, savfile::known_ccsid(ccsid)) << ccsid;
        if (page == nullptr) continue;
        EXPECT_EQ(page->converter, veld::test::iconv_name(ccsid).value_or("")) << ccsid;
        EXPECT_EQ(page->mixed, savfile::is_mixed(ccsid)) << ccsid;
    }
}

}  // namespace
}  // namespace veld::codepages
