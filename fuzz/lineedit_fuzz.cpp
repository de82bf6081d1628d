// Fuzz target: LINEEDIT on arbitrary request blocks.
//
// The input bytes are the 168-byte LineEditRequest (function, status, number, line, argument;
// missing bytes are blanks), in a block of exactly that size. Checks: the status is " " or "O";
// a refusal changes nothing; `reserved` and `function` never change; only "W" writes the
// argument; the number returned is what the function defines (the trimmed length of the new
// line for most functions, one more for "A", a position or count of at most 80 otherwise).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "textutil/lineedit.h"

using veld::fuzz::check;

namespace {

std::size_t trimmed_length(const veld::Text<80>& line) { return line.trimmed().size(); }

veld::LineEdit& lineedit() {
    static veld::HostPlatform os{0, nullptr};
    static veld::LineEdit module{os};
    return module;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto request = std::make_unique<veld::LineEditRequest>();
    std::memset(reinterpret_cast<char*>(request.get()), ' ', sizeof(veld::LineEditRequest));
    std::memcpy(reinterpret_cast<char*>(request.get()), data, std::min(size, sizeof(veld::LineEditRequest)));
    const veld::LineEditRequest before = *request;

    lineedit().call(*request);

    const veld::LineEditRequest& after = *request;
    check(after.reserved == before.reserved, "reserved changed");
    check(after.function == before.function, "function changed");
    check(after.status == ' ' || after.status == 'O', "status neither blank nor O");
    if (after.status == 'O') {
        check(after.number == before.number && after.line == before.line && after.argument == before.argument,
              "a refused request changed the block");
        return 0;
    }
    const char f = before.function;
    check(std::string_view("SLDTFRMAXCEPOIBUGW").find(f) != std::string_view::npos,
          "an unknown function code was served");
    if (f != 'W') check(after.argument == before.argument, "the argument changed");
    if (f == 'S' || f == 'G') check(after.line == before.line, "the line changed");
    const std::size_t number = after.number.get();
    switch (f) {
        case 'A': check(number == trimmed_length(after.line) + 1, "A: number is not L + 1"); break;
        case 'E':
        case 'G':
        case 'W': check(number <= 80, "number above 80"); break;
        default: check(number == trimmed_length(after.line), "number is not the trimmed length"); break;
    }
    if (f == 'W') check(number == 80 || trimmed_length(after.line) <= number, "W: the line holds more than the word");
    return 0;
}
