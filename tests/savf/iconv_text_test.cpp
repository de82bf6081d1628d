// EBCDIC text through the test converter over iconv (tests/support/iconv_text.h): the
// conversions and kept bytes of the text decoder over it, the name of each CCSID's converter,
// and a converter the host lacks.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/posix/syscalls.h"
#include "tests/support/iconv_text.h"
#include "savfile/text.h"
#include "tests/savfile/decoded_notation.h"

namespace veld::savf {
namespace {

using veld::test::iconv_name;
using veld::test::make_iconv_converter;

using savfile::Ccsid;
using savfile::kDefaultCcsid;
using savfile::kNoCcsid;
using savfile::TextResult;

// savfile's decoder over the converter under test.
struct Decoder {
    std::unique_ptr<savfile::RunConverter> converter = make_iconv_converter();
    savfile::TextDecoder decoder{*converter};
    savfile::TextDecoder* operator->() { return &decoder; }
};

struct TextCase {
    const char* name;
    std::string ebcdic;
    Ccsid ccsid;
    std::string utf8;
    TextResult result;
    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class Conversion : public ::testing::TestWithParam<TextCase> {};

TEST_P(Conversion, GivesTheTextAndSaysWhetherItIsExact) {
    Decoder decoder;
    const TextCase& c = GetParam();
    savfile::DecodedText text(std::string_view("left over"));
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.ebcdic.data()), c.ebcdic.size());
    EXPECT_EQ(decoder->decode(bytes, c.ccsid, text), c.result);
    EXPECT_EQ(savfile::notation(text), c.utf8);
    // The converter is kept: a second conversion gives the same.
    EXPECT_EQ(decoder->decode(bytes, c.ccsid, text), c.result);
    EXPECT_EQ(savfile::notation(text), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Conversion,
    ::testing::Values(
        TextCase{"Invariant37", "\xC8\x85\x93\x93\x96\x40\xF1\xF2", 37, "Hello 12", TextResult::exact},
        TextCase{"National37", "\x7B\x7C\x5B\x4A\x5A", 37, "#@$¢!", TextResult::exact},
        TextCase{"National277", "\x7B\x7C\x5B\x4A\x5A", 277, "ÆØÅ#¤", TextResult::exact},
        TextCase{"Euro1142", "\x5A", 1142, "€", TextResult::exact},
        TextCase{"NoCcsidIs37", "\x7B\x7C", kNoCcsid, "#@", TextResult::exact},
        TextCase{"ZeroIs37", "\x7B\x7C", 0, "#@", TextResult::exact},
        TextCase{"Empty", "", 37, "", TextResult::exact},
        TextCase{"ShiftsInSingleByteText", std::string("\xC1\x0E\x45\x41\x0F\xC2", 6), 37,
                 "A\\x0Eá\u00A0\\x0FB", TextResult::undecodable},
        TextCase{"Mixed5026", std::string("\xC1\x0E\x45\x41\x45\x42\x0F\xC2", 8), 5026, "A一二B", TextResult::exact},
        TextCase{"Mixed5035LowerCase", std::string("\x81\x0E\x40\x40\x45\x41\x0F\x82", 8), 5035, "a\u3000一b",
                 TextResult::exact},
        TextCase{"MixedRunCutByTheFieldEnd", std::string("\xC1\x0E\x45\x41", 4), 5026, "A一", TextResult::exact},
        TextCase{"MixedBadCharacter", std::string("\x0E\xFF\xFF\x45\x41\x0F", 6), 5026, "\\xFF\\xFF一",
                 TextResult::undecodable},
        TextCase{"MixedHalfCharacterBeforeShiftIn", std::string("\x0E\x45\x41\x45\x0F\xC1", 6), 5026, "一\\x45A",
                 TextResult::undecodable},
        TextCase{"MixedHalfCharacterAtTheEnd", std::string("\x0E\x45\x41\x45", 4), 5026, "一\\x45",
                 TextResult::undecodable},
        TextCase{"MixedShiftInOutsideARun", std::string("\xC1\x0F\xC2", 3), 5026, "A\\x0FB", TextResult::undecodable},
        TextCase{"MixedShiftOutInsideARun", std::string("\x0E\x0E\x45\x41\x0F", 5), 5026, "\\x0E一",
                 TextResult::undecodable},
        TextCase{"MixedSingleByteWithoutCharacter", "\xC1\x57\xC2", 5026, "A\\x57B", TextResult::undecodable},
        TextCase{"UnknownCcsid", "\xC1\x7B", 1234, "\\xC1\\x7B", TextResult::unknown_ccsid}),
    [](const auto& info) { return std::string(info.param.name); });

// Every CCSID of the table has its converter on this host.
TEST(CcsidTable, EveryConverterIsThere) {
    Decoder decoder;
    const Ccsid listed[] = {37,   273,  277,  278,  280,  284,  285,  297,  500,  870,  871,  875,  1025,
                            1026, 1047, 1140, 1141, 1142, 1143, 1144, 1145, 1146, 1147, 1148, 1149, 930,
                            939,  5026, 5035, 1390, 1399, 933,  935,  937,  1364, 1371, 1388};
    const std::uint8_t letters[] = {0xC1, 0xC2, 0xF1};
    for (Ccsid ccsid : listed) {
        EXPECT_TRUE(iconv_name(ccsid).has_value()) << ccsid;
        savfile::DecodedText text;
        EXPECT_EQ(decoder->decode(letters, ccsid, text), TextResult::exact) << ccsid;
        EXPECT_EQ(text, savfile::DecodedText(std::string_view("AB1"))) << ccsid;
    }
}

// A single-byte code page converts by a table of its bytes: each byte but SO and SI, in one
// field, gives what iconv gives for the whole field.
TEST(CcsidTable, SingleByteTextIsWhatIconvMakesOfTheWholeField) {
    Decoder decoder;
    std::vector<std::uint8_t> field;
    for (int b = 0x40; b < 256; ++b) field.push_back(static_cast<std::uint8_t>(b));
    for (Ccsid ccsid : {Ccsid{37}, Ccsid{273}, Ccsid{277}, Ccsid{500}, Ccsid{870}, Ccsid{1047}, Ccsid{1142}}) {
        iconv_t cd = iconv_open("UTF-8", iconv_name(ccsid)->c_str());
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << ccsid;
        std::vector<std::uint8_t> in = field;
        std::string whole(in.size() * 4, '\0');
        char* ip = reinterpret_cast<char*>(in.data());
        char* op = whole.data();
        std::size_t il = in.size(), ol = whole.size();
        const bool converted = iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1);
        iconv_close(cd);
        whole.resize(whole.size() - ol);
        savfile::DecodedText text;
        const TextResult result = decoder->decode(field, ccsid, text);
        const std::string utf8 = savfile::notation(text);
        if (converted) {
            EXPECT_EQ(result, TextResult::exact) << ccsid;
            EXPECT_EQ(utf8, whole) << ccsid;
        } else {  // a byte without a character: the text up to it is the same
            EXPECT_EQ(result, TextResult::undecodable) << ccsid;
            EXPECT_EQ(utf8.substr(0, whole.size()), whole) << ccsid;
        }
    }
}

TEST(CcsidTable, ConverterNames) {
    EXPECT_EQ(iconv_name(37), "IBM037");
    EXPECT_EQ(iconv_name(277), "IBM277");
    EXPECT_EQ(iconv_name(5026), "IBM930");
    EXPECT_EQ(iconv_name(5035), "IBM939");
    EXPECT_EQ(iconv_name(1390), "IBM1390");
    EXPECT_FALSE(iconv_name(1234).has_value());
    EXPECT_FALSE(iconv_name(kNoCcsid).has_value());
}

int g_iconv_opens = 0;
iconv_t no_converter(const char*, const char*) {
    ++g_iconv_opens;
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
}

// The decoder reaches iconv through the platform's syscall table: a converter the host cannot
// open is tried once, and the text comes out as its bytes, whole.
TEST(IconvConverter, AConverterTheHostCannotOpenLeavesTheTextAsItsBytes) {
    Decoder decoder;
    ASSERT_TRUE(posix::replace_syscall("iconv_open", &no_converter));
    const std::uint8_t bytes[] = {0xC1, 0x7B};
    savfile::DecodedText text;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(decoder->decode(bytes, 37, text), TextResult::unknown_ccsid);
        EXPECT_EQ(savfile::notation(text), "\\xC1\\x7B");
    }
    posix::restore_syscalls();
    EXPECT_EQ(g_iconv_opens, 1);
}

}  // namespace
}  // namespace veld::savf
