// GETPARM: the command line as the lister sees it, from a real process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lister/getparm.h"
#include "tests/support/run_process.h"
#include "tests/support/test_platform.h"

namespace veld {
namespace {

// The loop variable is unsigned so that bytes from 80h up still index the table: 91h gives
// digits[9] and digits[1], "91". With a signed char the shift could give a negative index. The
// form matches the probe's "%02X".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

// The text must have at most 120 bytes: past that the unsigned subtraction wraps and the string
// constructor throws.
std::string padded(const std::string& text) { return text + std::string(120 - text.size(), ' '); }

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string area;  // CP865 bytes before padding to 120
    friend void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }
};

class GetParmProcess : public ::testing::TestWithParam<ArgumentCase> {};

// The probe fills its area with '#' before the call, so the blanks expected here prove that
// GETPARM wrote the padding itself.
TEST_P(GetParmProcess, AreaFromRealArguments) {
    std::vector<std::string> argv{test::built_program("tests/lister/getparm_probe")};
    for (const std::string& a : GetParam().arguments) argv.push_back(a);
    test::ProcessResult r = test::run_process(argv);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, hex(padded(GetParam().area)) + "\n");
}

// Two different letters show where a cut falls: the first 70 characters are 45 A and 25 B.
const std::string k90 = std::string(45, 'A') + std::string(45, 'B');

// The blank before the first argument counts towards the 80: Over80Cut keeps that blank and 79
// letters, then loses the blank. The UTF-8 literals are split because a hex escape would otherwise
// take the "b" of "ble" as another digit.
INSTANTIATE_TEST_SUITE_P(
    Arguments, GetParmProcess,
    ::testing::Values(
        ArgumentCase{"NoArgument", {}, ""},
        ArgumentCase{"OneName", {"NAME"}, "NAME"},
        ArgumentCase{"LeadingBlanksRemoved", {"   NAME"}, "NAME"},
        ArgumentCase{"BlanksOnly", {"   "}, ""},
        ArgumentCase{"EmptyArgument", {""}, ""},
        ArgumentCase{"TabIsKept", {"\tNAME"}, "\tNAME"},
        ArgumentCase{"InnerBlanksKept", {"AB", "CD  EF"}, "AB CD  EF"},
        // The tail is a blank and 9 more blanks before 90 letters: its first
        // 80 characters are taken before the 10 blanks go.
        ArgumentCase{"CutAt80BeforeBlanksGo", {std::string(9, ' ') + k90}, k90.substr(0, 70)},
        ArgumentCase{"Over80Cut", {k90}, k90.substr(0, 79)},
        ArgumentCase{"NationalLetters", {"\xC3\xA6" "ble", "\xC3\x98L"}, "\x91" "ble \x9D" "L"},
        ArgumentCase{"NoCp865FormBecomesQuestionMark", {"a\xE2\x82\xACz"}, "a?z"}),
    [](const auto& info) { return std::string(info.param.name); });

// The tail as DOS would hand it, straight from the platform.
struct TailCase {
    const char* name;
    std::string tail;
    std::string area;
    friend void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }
};

class GetParmTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(GetParmTail, AreaFromTail) {
    test::TestPlatform os;
    os.set_command_tail(GetParam().tail);
    LineEdit lineedit{os};
    GetParm getparm{os, lineedit};
    Text<120> area;
    area.fill('#');
    // Starts at a value other than 0, so the check after the call shows that GETPARM sets the
    // code.
    os.return_code = 7;
    getparm.call(area);
    EXPECT_EQ(area.view(), padded(GetParam().area));
    EXPECT_EQ(os.return_code, 0);
}

// LongTailCut has 126 characters; the first 80 are 10 blanks and 70 Y, and the blanks then go. In
// ControlCharacterFirst the 01h comes first and stops the removal, so the blank behind it stays.
INSTANTIATE_TEST_SUITE_P(
    Tails, GetParmTail,
    ::testing::Values(TailCase{"Empty", "", ""}, TailCase{"BlankAndName", " NAME", "NAME"},
                      TailCase{"NoLeadingBlank", "NAME", "NAME"},
                      TailCase{"ControlCharacterFirst", "\x01 NAME", "\x01 NAME"},
                      TailCase{"Exactly80", " " + std::string(79, 'X'), std::string(79, 'X')},
                      TailCase{"LongTailCut", std::string(10, ' ') + std::string(116, 'Y'),
                               std::string(70, 'Y')}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veld
