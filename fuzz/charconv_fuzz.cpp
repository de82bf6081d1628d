// Fuzz target: CHARCONV on arbitrary request blocks and areas.
//
// Input: the 8-byte CharConvRequest, then the text (81 bytes), then the result words (81 of
// them, 162 bytes); missing bytes are zeros. The text and result areas are allocated with
// exactly as many characters and words as the request gives (its length when the flag is ".",
// else 81), so any access beyond them is caught. Checks: the status is " ", "O" or "S"; a
// refusal (and a length of 0) converts nothing; `reserved`, `function` and `length` never
// change; a function leaves alone the area it only reads or does not use; "I" twice gives the
// text back.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "textutil/charconv.h"

using veld::fuzz::check;

namespace {

veld::CharConv& charconv() {
    static veld::HostPlatform os{0, nullptr};
    static veld::CharConv module{os};
    return module;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kBlock = sizeof(veld::CharConvRequest);
    constexpr std::size_t kText = veld::kCharConvMax;
    constexpr std::size_t kResult = veld::kCharConvMax * 2;
    unsigned char bytes[kBlock + kText + kResult] = {};
    std::memcpy(bytes, data, std::min(size, sizeof bytes));

    veld::CharConvRequest request;
    std::memcpy(&request, bytes, kBlock);
    const veld::CharConvRequest before = request;
    std::size_t count = kText;
    if (request.status == '.') {
        int length = request.length.get_signed();
        // Areas of the length given; a refused or empty length still gets one character.
        count = length >= 1 && length <= veld::kCharConvMax ? static_cast<std::size_t>(length) : 1;
    }
    auto text = std::make_unique<char[]>(count);
    auto result = std::make_unique<veld::Le16[]>(count);
    std::memcpy(text.get(), bytes + kBlock, count);
    std::memcpy(static_cast<void*>(result.get()), bytes + kBlock + kText, count * 2);
    const std::string text_before(text.get(), count);
    const std::string result_before(reinterpret_cast<const char*>(result.get()), count * 2);

    charconv().call(request, text.get(), result.get());

    const std::string text_after(text.get(), count);
    const std::string result_after(reinterpret_cast<const char*>(result.get()), count * 2);
    check(request.reserved == before.reserved, "reserved changed");
    check(request.function == before.function, "function changed");
    check(request.length == before.length, "length changed");
    check(request.status == ' ' || request.status == 'O' || request.status == 'S', "status not blank, O or S");
    const bool empty = before.status == '.' && before.length.get_signed() == 0;
    const char f = before.function;
    if (request.status != ' ' || empty) {
        check(text_after == text_before && result_after == result_before, "a refused or empty request converted");
        if (request.status == 'S')
            check(before.status == '.' && (before.length.get_signed() < 0 || before.length.get_signed() > 81),
                  "S for a good length");
        if (request.status == 'O')
            check(std::string_view("XAULRICNVBDE").find(f) == std::string_view::npos, "O for a known function");
        return 0;
    }
    check(std::string_view("XAULRICNVBDE").find(f) != std::string_view::npos, "an unknown function was served");
    if (std::string_view("XAULRINBE").find(f) != std::string_view::npos)
        check(result_after == result_before, "the result changed for a function that only writes text");
    if (std::string_view("CVD").find(f) != std::string_view::npos)
        check(text_after == text_before, "the text changed for a function that only reads it");
    if (f == 'E') check(text_after.substr(1) == text_before.substr(1), "E changed more than one character");
    if (f == 'D') check(result_after.substr(2) == result_before.substr(2), "D changed more than one word");
    if (f == 'V' || f == 'C')
        for (std::size_t i = 0; i < count; ++i) check(result[i].hi == 0, "a code word with a high byte");
    if (f == 'I') {
        request = before;
        charconv().call(request, text.get(), result.get());
        check(std::string(text.get(), count) == text_before, "I twice does not give the text back");
    }
    return 0;
}
