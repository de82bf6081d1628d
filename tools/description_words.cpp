// The words of a description line and the values they give: numbers, bytes, times, names.
#include <cctype>
#include <limits>
#include <stdexcept>

#include "tools/description_private.h"
#include "tools/savefile_description.h"

namespace veld::savgen {
namespace description {

// Cuts a line into words and reads those words as typed values. split_words yields a key and an
// optional value for each word, with a flag beside each byte telling whether it came from a \xNN
// escape. The readers after it take one WordText and return a number, bytes, a time, a yes or no,
// or a sequence number; the plain numbers, and the repeat count of hex_bytes, end in parse_number.
// No state is kept between calls. Bad input throws std::invalid_argument, but hex_digit answers
// -1, which a caller must test before using the digit.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Quotes keep blanks inside a word but do not end it, so a"b c"d is the single word ab cd. An
// empty pair of quotes still makes a word, with no bytes and quoted set. A blank line gives no
// words.
std::vector<Word> split_words(std::string_view line) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        Word word;
        WordText* text = &word.key;
        bool in_quotes = false;
        for (; i < line.size() && (in_quotes || (line[i] != ' ' && line[i] != '\t')); ++i) {
            char c = line[i];
            if (c == '"') {
                in_quotes = !in_quotes;
                text->quoted = true;
                continue;
            }
            // Only the first unquoted = splits a word: a=b=c has key a and value b=c. From here
            // text points at the value, so later bytes and the quoted flag go there, and a= leaves
            // a value that is present but empty.
            if (c == '=' && !in_quotes && !word.value) {
                word.value.emplace();
                text = &*word.value;
                continue;
            }
            if (c == '\\' && i + 1 < line.size()) {
                char next = line[i + 1];
                // An escape works inside and outside quotes. If two hex digits do not follow, the
                // backslash is kept as an ordinary character.
                if ((next == 'x' || next == 'X') && i + 3 < line.size() && hex_digit(line[i + 2]) >= 0 &&
                    hex_digit(line[i + 3]) >= 0) {
                    text->bytes.push_back(static_cast<char>(hex_digit(line[i + 2]) * 16 + hex_digit(line[i + 3])));
                    // raw runs parallel to bytes, so every byte pushed needs its flag pushed too.
                    text->raw.push_back(true);
                    i += 3;
                    continue;
                }
                if (next == '"' || next == '\\') {
                    text->bytes.push_back(next);
                    text->raw.push_back(false);
                    ++i;
                    continue;
                }
            }
            text->bytes.push_back(c);
            text->raw.push_back(false);
        }
        if (in_quotes) throw std::invalid_argument("unterminated quotes");
        words.push_back(std::move(word));
    }
    return words;
}

// An optional count before * repeats the bytes: 3*0x4040 gives six bytes of 40h. The count is read
// by parse_number, so 1K*00 gives 1024 zero bytes, and a count of 0 gives an empty string.
std::string hex_bytes(std::string_view text) {
    std::int64_t repeat = 1;
    if (auto star = text.find('*'); star != std::string_view::npos) {
        repeat = parse_number(text.substr(0, star));
        if (repeat < 0) throw std::invalid_argument("negative repeat count");
        text.remove_prefix(star + 1);
    }
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.empty() || text.size() % 2 != 0) throw std::invalid_argument("hex bytes need an even number of digits");
    std::string one;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = hex_digit(text[i]);
        int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) throw std::invalid_argument("not hex: " + std::string(text));
        one.push_back(static_cast<char>(high * 16 + low));
    }
    std::string out;
    for (std::int64_t r = 0; r < repeat; ++r) out += one;
    return out;
}

// Quotes choose the reading: unquoted C1 is the one byte C1h, while quoted "C1" is text and goes
// through ebcdic().
std::string byte_value(const WordText& text) { return text.quoted ? text.ebcdic() : hex_bytes(text.plain()); }

std::uint64_t unsigned_number(const WordText& text) {
    std::int64_t n = parse_number(text.plain());
    if (n < 0) throw std::invalid_argument("negative number: " + text.plain());
    return static_cast<std::uint64_t>(n);
}

// The result refers into args, so it must not outlive them. A word of the form key=value is
// refused even when it stands alone.
const WordText& one(const Args& args, std::string_view keyword) {
    if (args.size() != 1 || args[0].value) throw std::invalid_argument(std::string(keyword) + " takes one value");
    return args[0].key;
}

std::uint32_t u32_number(const WordText& v, const char* what) {
    std::uint64_t n = unsigned_number(v);
    // Tested before the cast, which would otherwise turn 4294967296 into 0.
    if (n > std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument(std::string(what) + " over 32 bits");
    return static_cast<std::uint32_t>(n);
}

std::uint16_t u16_number(const WordText& v, const char* what) {
    std::uint64_t n = unsigned_number(v);
    if (n > 0xFFFF) throw std::invalid_argument(std::string(what) + " over 16 bits");
    return static_cast<std::uint16_t>(n);
}

std::uint8_t byte_number(const WordText& v) {
    std::uint64_t n = unsigned_number(v);
    if (n > 0xFF) throw std::invalid_argument("a byte value over 255: " + v.plain());
    return static_cast<std::uint8_t>(n);
}

std::uint64_t time_value(const WordText& v) {
    const std::string t = v.plain();
    if (t.starts_with("0x") || t.starts_with("0X")) {
        const std::string bytes = hex_bytes(t);
        if (bytes.size() != 8) throw std::invalid_argument("a raw time is 16 hex digits");
        std::uint64_t value = 0;
        // Without the unsigned cast, a byte of 80h or more could be sign-extended and overwrite
        // the bytes already gathered above it.
        for (char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
        return value;
    }
    return parse_timestamp(t);
}

bool yes_no(const WordText& v) {
    if (v.plain() != "yes" && v.plain() != "no") throw std::invalid_argument("yes or no: " + v.plain());
    return v.plain() == "yes";
}

// Gives hundredths: 12.5 becomes 1250 and 7 becomes 700. The largest result is 999999, from
// 9999.99.
std::uint32_t sequence_number(const WordText& v) {
    const std::string t = v.plain();
    const std::size_t dot = t.find('.');
    std::string whole = t.substr(0, dot), part = dot == std::string::npos ? "" : t.substr(dot + 1);
    if (whole.empty() || whole.size() > 4 || part.size() > 2 || whole.find_first_not_of("0123456789") != std::string::npos ||
        part.find_first_not_of("0123456789") != std::string::npos) {
        throw std::invalid_argument("a sequence number is NNNN.NN: " + t);
    }
    // Zeros go on the right because .5 means 50 hundredths, not 5. This also gives stoul digits to
    // read when there was no fraction.
    part.resize(2, '0');
    return static_cast<std::uint32_t>(std::stoul(whole) * 100 + std::stoul(part));
}

}  // namespace description

using description::hex_digit;

// Reads a sign, an optional 0x, digits and a binary suffix: -0x10 is -16 and 2K or 2KiB is 2048.
std::int64_t parse_number(std::string_view text) {
    std::string_view t = text;
    bool negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.starts_with("0x") || t.starts_with("0X")) {
        base = 16;
        t.remove_prefix(2);
    }
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < t.size(); ++i) {
        int d = hex_digit(t[i]);
        // In base 10 the letters a to f have values of 10 or more and stop the loop; they are then
        // refused as a suffix.
        if (d < 0 || d >= base) break;
        // Checked before multiplying, since unsigned overflow would wrap silently.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / base) {
            throw std::invalid_argument("number too large: " + std::string(text));
        }
        value = value * base + d;
    }
    // Catches an empty text, a lone sign, a bare 0x and a suffix without digits.
    if (i == 0) throw std::invalid_argument("not a number: " + std::string(text));
    std::string_view suffix = t.substr(i);
    int shift = 0;
    if (!suffix.empty()) {
        std::string s(suffix);
        // KiB is cut to K, but KB keeps two letters and is refused by the switch.
        if (s.size() == 3 && (s[1] == 'i' || s[1] == 'I') && (s[2] == 'B' || s[2] == 'b')) s.resize(1);
        switch (s.size() == 1 ? std::toupper(static_cast<unsigned char>(s[0])) : 0) {
            case 'K': shift = 10; break;
            case 'M': shift = 20; break;
            case 'G': shift = 30; break;
            case 'T': shift = 40; break;
            default: throw std::invalid_argument("not a number: " + std::string(text));
        }
    }
    if (shift > 0 && value > (std::numeric_limits<std::uint64_t>::max() >> shift)) {
        throw std::invalid_argument("number too large: " + std::string(text));
    }
    value <<= shift;
    // The negative range reaches one further, so -9223372036854775808 is accepted.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0)) {
        throw std::invalid_argument("number too large: " + std::string(text));
    }
    // The subtraction is done unsigned because negating the lowest signed value would overflow.
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

}  // namespace veld::savgen
