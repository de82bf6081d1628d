// LINEEDIT: edits one 80-character line by a one-letter function code.
#include "textutil/lineedit.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>


namespace veld {
namespace {

// Carries out one edit per call on a blank-padded line of fixed width inside the request.
// LineEdit::call takes the number, the argument character and the text length first, checks the
// limits of the chosen function, and changes the line only after that, so a refusal alters nothing
// but the status. The helpers edit the line in place and fill freed places with blanks, which
// keeps the text length meaningful. The result goes back in the same number field that brought the
// count.
constexpr std::size_t kWidth = 80;
using Line = Text<kWidth>;

// The position of the last character that is not a blank; 0 for a blank line.
std::size_t text_length(const Line& line) { return line.trimmed().size(); }

// Moves the characters from `from` on to position 0 and blanks the freed end.
void shift_left(Line& line, std::size_t from) {
    // std::copy may not start writing inside the range it reads, which an offset of 0 would cause.
    if (from == 0) return;
    std::copy(line.bytes.begin() + from, line.bytes.end(), line.bytes.begin());
    std::fill(line.bytes.end() - from, line.bytes.end(), ' ');
}

// Returns 80 when the whole line is this character; shift_left then blanks it all.
std::size_t leading(const Line& line, char c) {
    std::size_t k = 0;
    while (k < kWidth && line[k] == c) ++k;
    return k;
}

// Needs n of at most 80, which the callers ensure.
void truncate(Line& line, std::size_t n) { std::fill(line.bytes.begin() + n, line.bytes.end(), ' '); }

void right_justify(Line& line, std::size_t n, char c) {
    std::size_t l = text_length(line);
    if (l >= n) return truncate(line, n);
    // The ranges can overlap with the target further right, so the copy runs from the end. "123"
    // in 6 moves to indexes 3 to 5.
    std::copy_backward(line.bytes.begin(), line.bytes.begin() + l, line.bytes.begin() + n);
    std::fill(line.bytes.begin(), line.bytes.begin() + (n - l), c);
}

void centre(Line& line, std::size_t n, char c) {
    std::size_t l = text_length(line);
    if (l >= n) return truncate(line, n);
    // Rounds down, which leaves an odd spare place for the right side.
    std::size_t p = (n - l) / 2;
    Line out;
    std::fill(out.bytes.begin(), out.bytes.begin() + p, c);
    std::copy_n(line.bytes.begin(), l, out.bytes.begin() + p);
    std::fill(out.bytes.begin() + p + l, out.bytes.begin() + 2 * p + l, c);
    // For "AB" in 7, p is 2 and the fill ends before index 6, which is set here. With an even
    // difference this repeats a character already there.
    out[n - 1] = c;  // the odd position when n - l is odd
    line = out;
}

// Splits off the first word: the line keeps it, the argument gets the rest
// from the delimiter on. Returns the word length (80 when there is no
// delimiter).
std::size_t split_word(Line& line, Line& argument, char delimiter) {
    shift_left(line, leading(line, delimiter));
    std::size_t k = 0;
    while (k < kWidth && line[k] != delimiter) ++k;
    // The delimiter is passed by value, so clearing the argument it came from does not change it.
    argument.clear();
    std::copy(line.bytes.begin() + k, line.bytes.end(), argument.bytes.begin());
    truncate(line, k);
    return k;
}

std::size_t find_in(const Line& line, const Line& argument) {
    // A blank line has length 0; the minimum of 1 makes it search for one blank.
    std::size_t m = std::max<std::size_t>(text_length(line), 1);
    std::string_view pattern = line.view().substr(0, m);
    for (std::size_t p = 0; p + m <= kWidth; ++p)
        if (argument.view().substr(p, m) == pattern) return p + 1;
    return 0;
}

}  // namespace

void LineEdit::call(LineEditRequest& request) {
    CallGuard guard{os_, active_, "LINEEDIT"};
    Line& line = request.line;
    // Read before done writes the result over it.
    const std::size_t n = request.number.get();
    const char c = request.argument[0];
    std::size_t l = text_length(line);

    auto refuse = [&request] { request.status = 'O'; };
    auto done = [&request](std::size_t result) {
        request.status = ' ';
        request.number.set(static_cast<std::uint16_t>(result));
    };

    switch (request.function) {
    case 'S': return done(l);
    case 'L': shift_left(line, leading(line, c)); return done(text_length(line));
    case 'D':
        if (n > kWidth) return refuse();
        shift_left(line, n);
        return done(text_length(line));
    case 'T':
        if (n > kWidth) return refuse();
        truncate(line, n);
        return done(text_length(line));
    case 'F':
        if (n > kWidth) return refuse();
        line.clear();
        std::fill_n(line.bytes.begin(), n, c);
        return done(text_length(line));
    case 'R':
        if (n > kWidth) return refuse();
        right_justify(line, n, c);
        return done(text_length(line));
    case 'M':
        if (n > kWidth) return refuse();
        centre(line, n, c);
        return done(text_length(line));
    case 'A':
        if (n == 0 || n > kWidth) return refuse();
        // Copies 81 - n characters, so the argument reaches exactly to the end of the line: 78 of
        // them for n = 3.
        std::copy_n(request.argument.bytes.begin(), kWidth + 1 - n, line.bytes.begin() + (n - 1));
        return done(text_length(line) + 1);
    case 'X':
        if (n == 0 || n > kWidth) return refuse();
        // Leaves out the last character, which has no place to go. For n = 80 the range is empty.
        std::copy_backward(line.bytes.begin() + (n - 1), line.bytes.end() - 1, line.bytes.end());
        line[n - 1] = c;
        return done(text_length(line));
    case 'C':
        std::copy_n(request.argument.bytes.begin(), kWidth - l, line.bytes.begin() + l);
        return done(text_length(line));
    case 'E': {
        // A count beyond the line is taken as the whole line.
        std::size_t count = std::min(n != 0 ? n : l, kWidth);
        const char to = request.argument[1];
        for (std::size_t i = 0; i < count; ++i)
            if (line[i] == c) line[i] = to;
        // Returns the count and not the text length, even if the replacement made blanks at the
        // end.
        return done(count);
    }
    case 'P': {
        // Does not pass the reading index, so packing in place overwrites no character still to be
        // read.
        std::size_t out = 0;
        for (std::size_t i = 0; i < l; ++i)
            if (line[i] != c) line[out++] = line[i];
        truncate(line, out);
        // Measured again because out can be larger: removing "-" from "A -" keeps two characters,
        // but the second is a blank.
        return done(text_length(line));
    }
    case 'O':
        std::replace(line.bytes.begin(), line.bytes.begin() + l, c, ' ');
        return done(text_length(line));
    case 'I':
        std::reverse(line.bytes.begin(), line.bytes.begin() + l);
        return done(text_length(line));
    case 'B':
        // Both brackets must fit; with l at most 78, the closing one lands at index 79 or before.
        if (l > kWidth - 2) return refuse();
        std::copy_backward(line.bytes.begin(), line.bytes.begin() + l, line.bytes.begin() + l + 1);
        line[0] = c;
        line[l + 1] = c;
        return done(text_length(line));
    case 'U':
        if (l < 2) return refuse();
        std::copy(line.bytes.begin() + 1, line.bytes.begin() + (l - 1), line.bytes.begin());
        // The text moved one place left and lost two characters, so its last two old places are
        // blanked. With l = 2 nothing moves and both characters go.
        line[l - 2] = ' ';
        line[l - 1] = ' ';
        return done(text_length(line));
    case 'G': return done(find_in(line, request.argument));
    case 'W': return done(split_word(line, request.argument, c));
    default: return refuse();
    }
}

}  // namespace veld
