// Fixed-width fields shared by every parameter block: blank-padded text and
// 16-bit binary words stored low byte first.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veld {

// N characters of text, padded with blanks on the right. Comparison is
// byte-wise over the full width. Default-constructed text is all blanks.
template <std::size_t N>
struct Text {
    std::array<char, N> bytes = blanks();

    static constexpr std::array<char, N> blanks() {
        std::array<char, N> b{};
        b.fill(' ');
        return b;
    }

    constexpr Text() = default;
    constexpr Text(std::string_view s) { assign(s); }  // NOLINT: fields read like the values they hold

    static constexpr std::size_t size() { return N; }
    constexpr char* data() { return bytes.data(); }
    constexpr const char* data() const { return bytes.data(); }
    constexpr char& operator[](std::size_t i) { return bytes[i]; }
    constexpr char operator[](std::size_t i) const { return bytes[i]; }
    constexpr unsigned char byte(std::size_t i) const { return static_cast<unsigned char>(bytes[i]); }

    // Copies s, cut to N characters, and pads the rest with blanks.
    constexpr void assign(std::string_view s) {
        std::size_t n = std::min(s.size(), N);
        std::copy_n(s.data(), n, bytes.data());
        std::fill(bytes.begin() + n, bytes.end(), ' ');
    }
    constexpr void fill(char c) { bytes.fill(c); }
    constexpr void clear() { bytes.fill(' '); }

    constexpr std::string_view view() const { return {bytes.data(), N}; }
    // The text without its trailing blanks.
    constexpr std::string_view trimmed() const {
        std::size_t n = N;
        while (n > 0 && bytes[n - 1] == ' ') --n;
        return {bytes.data(), n};
    }
    // The text up to its first blank (the whole field when it has none).
    constexpr std::string_view up_to_blank() const {
        std::size_t n = 0;
        while (n < N && bytes[n] != ' ') ++n;
        return {bytes.data(), n};
    }
    constexpr bool is_blank() const {
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' '; });
    }

    friend constexpr bool operator==(const Text&, const Text&) = default;
    // Equal to s padded with blanks to N characters (s longer than N never is).
    constexpr bool operator==(std::string_view s) const {
        if (s.size() > N) return false;
        if (view().substr(0, s.size()) != s) return false;
        for (std::size_t i = s.size(); i < N; ++i)
            if (bytes[i] != ' ') return false;
        return true;
    }
};

// A 16-bit binary field, low byte first, whatever the host's byte order.
struct Le16 {
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;

    constexpr std::uint16_t get() const { return static_cast<std::uint16_t>(lo | (hi << 8)); }
    constexpr std::int16_t get_signed() const { return static_cast<std::int16_t>(get()); }
    constexpr void set(std::uint16_t v) {
        lo = static_cast<std::uint8_t>(v & 0xFF);
        hi = static_cast<std::uint8_t>(v >> 8);
    }
    friend constexpr bool operator==(const Le16&, const Le16&) = default;
};

static_assert(sizeof(Text<8>) == 8 && alignof(Text<8>) == 1);
static_assert(sizeof(Le16) == 2 && alignof(Le16) == 1);

}  // namespace veld
