// The path field of a record file: drive, directory, name, extension and format suffix.
#include <algorithm>

#include "base/cp865.h"
#include "base/dos_name.h"
#include "recfile/record_file_private.h"

namespace veld::recfile {

namespace {

constexpr std::uint32_t kMaxBufferKb = 63;
constexpr std::size_t kMaxDirectory = 63;
constexpr std::size_t kMaxName = 8;
constexpr std::size_t kMaxExtension = 3;
constexpr std::size_t kFieldSize = Text<80>::size();

// What ends a name or an extension; a directory name may hold dots.
bool ends_name(unsigned char c) { return dos_name::is(c, dos_name::kEndsFieldName); }
bool ends_directory_name(unsigned char c) { return dos_name::is(c, dos_name::kEndsFieldName & ~dos_name::kDot); }

bool is_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The byte at `i`, a blank beyond the field.
unsigned char byte_at(const Text<80>& field, std::size_t i) { return i < kFieldSize ? field.byte(i) : ' '; }

// Decimal digits from `at`, saturating far above any valid value.
std::uint32_t digits(const Text<80>& field, std::size_t& at, bool& any) {
    std::uint32_t value = 0;
    any = false;
    while (at < kFieldSize && is_digit(field.byte(at))) {
        value = std::min<std::uint32_t>(value * 10 + (field.byte(at) - '0'), 10'000'000);
        any = true;
        ++at;
    }
    return value;
}

// "[" [letter] [record length] [":" buffer size] "]" from `at`, which holds "[".
bool parse_suffix(const Text<80>& field, std::size_t at, ParsedPath& out) {
    auto byte = [&](std::size_t i) { return byte_at(field, i); };
    ++at;
    bool any = false;
    std::uint32_t buffer = 0;
    unsigned char c = byte(at);
    if (is_ascii_letter(c)) {
        out.letter = static_cast<char>(cp865::to_upper(c));
        if (std::string_view("BCDFNRTUV").find(out.letter) == std::string_view::npos) return false;
        ++at;
        std::uint32_t length = digits(field, at, any);
        if (any) {
            if (length == 0 || length > 65535) return false;
            out.record_length = length;
        }
        if (byte(at) == ':') {
            ++at;
            buffer = digits(field, at, any);
        }
    } else if (is_digit(c)) {
        buffer = digits(field, at, any);  // a digit first is the buffer size
    } else if (c == ':') {
        ++at;
        buffer = digits(field, at, any);
    } else {
        return false;  // "[]" and every other character
    }
    if (byte(at) != ']') return false;
    if (buffer > 0) {
        std::uint32_t kb = buffer <= kMaxBufferKb ? buffer : (buffer + kKilobyte - 1) / kKilobyte;
        out.buffer_bytes = std::min(kb, kMaxBufferKb) * kKilobyte;
    }
    return true;
}

}  // namespace

// [drive ":"] [directory "\"] name ["." extension] [suffix], then anything.
bool parse_path(const Text<80>& field, ParsedPath& out) {
    auto byte = [&](std::size_t i) { return byte_at(field, i); };
    std::size_t start = is_ascii_letter(byte(0)) && byte(1) == ':' ? 2 : 0;
    // The directory part runs to the last "\" before the end of the name.
    std::size_t name_start = start;
    for (std::size_t i = start; i < kFieldSize && !ends_directory_name(byte(i)); ++i)
        if (byte(i) == '\\') name_start = i + 1;
    if (name_start - start > kMaxDirectory) return false;
    std::size_t at = name_start;
    while (at < kFieldSize && !ends_name(byte(at))) ++at;
    if (at == name_start || at - name_start > kMaxName) return false;
    if (byte(at) == '.') {
        std::size_t extension = ++at;
        while (at < kFieldSize && !ends_name(byte(at))) ++at;
        if (at - extension > kMaxExtension) return false;
    }
    std::copy_n(field.view().data(), at, out.host.data());
    cp865::fold(cp865::kLowerCase, std::span<char>(out.host.data(), at));
    out.host_length = at;
    if (byte(at) == '[') return parse_suffix(field, at, out);
    return true;
}

}  // namespace veld::recfile
