// Calls CHARCONV over 81-character and 81-word areas for the tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/test_platform.h"
#include "textutil/charconv.h"

namespace veld::test {

// CHARCONV as a run holds it, over a platform of its own.
inline void charconv(CharConvRequest& request, char* text, Le16* result) {
    static TestPlatform os;
    static CharConv module{os};
    module.call(request, text, result);
}

using Bytes = std::vector<unsigned char>;

// Bytes after the caller's data: changed by every in-place table and by "I".
inline constexpr unsigned char kTextSentinel = 0x90;
inline constexpr std::uint16_t kWordSentinel = 0xBEEF;

struct CharConvRun {
    CharConvRequest request;
    std::array<unsigned char, kCharConvMax> text;
    std::array<Le16, kCharConvMax> result;

    CharConvRun() {
        request.reserved = Text<4>("RSVD");
        text.fill(kTextSentinel);
        for (Le16& w : result) w.set(kWordSentinel);
    }
    // With a length: status "." and `length`; without: status blank (81).
    char call(char function, std::optional<std::int16_t> length) {
        request.function = function;
        if (length) {
            request.status = '.';
            request.length.set(static_cast<std::uint16_t>(*length));
        } else {
            request.status = ' ';
        }
        charconv(request, reinterpret_cast<char*>(text.data()), result.data());
        return request.status;
    }
    Bytes bytes(std::size_t n) const { return Bytes(text.begin(), text.begin() + n); }
};

// The whole 256-entry table behind an in-place function, read through CHARCONV.
inline std::array<unsigned char, 256> table_of(char function) {
    std::array<unsigned char, 256> out{};
    for (int start = 0; start < 256; start += kCharConvMax) {
        int n = std::min(kCharConvMax, 256 - start);
        CharConvRun run;
        for (int i = 0; i < n; ++i) run.text[i] = static_cast<unsigned char>(start + i);
        run.call(function, static_cast<std::int16_t>(n));
        for (int i = 0; i < n; ++i) out[start + i] = run.text[i];
    }
    return out;
}

// The collating code of every character, read through "C".
inline std::array<std::uint16_t, 256> collating_codes() {
    std::array<std::uint16_t, 256> out{};
    for (int start = 0; start < 256; start += kCharConvMax) {
        int n = std::min(kCharConvMax, 256 - start);
        CharConvRun run;
        for (int i = 0; i < n; ++i) run.text[i] = static_cast<unsigned char>(start + i);
        run.call('C', static_cast<std::int16_t>(n));
        for (int i = 0; i < n; ++i) out[start + i] = run.result[i].get();
    }
    return out;
}

// The canonical character of every collating code 0-255, read through "N".
inline std::array<unsigned char, 256> canonical_characters() {
    std::array<unsigned char, 256> out{};
    for (int start = 0; start < 256; start += kCharConvMax) {
        int n = std::min(kCharConvMax, 256 - start);
        CharConvRun run;
        for (int i = 0; i < n; ++i) run.result[i].set(static_cast<std::uint16_t>(start + i));
        run.call('N', static_cast<std::int16_t>(n));
        for (int i = 0; i < n; ++i) out[start + i] = run.text[i];
    }
    return out;
}

}  // namespace veld::test
