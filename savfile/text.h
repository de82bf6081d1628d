// EBCDIC text by CCSID, converted to UTF-8: the CCSID table, the rule of mixed text, the one
// small interface through which a converter of runs is reached, and the decoded form of a text.
//
// Contract, stated once:
// - The CCSID table (known_ccsid, is_mixed) is the one list of the CCSIDs this library
//   converts and of whether each one's text is single-byte or mixed: mixed text holds
//   double-byte runs between shift-out (0Eh) and shift-in (0Fh). A CCSID the table lacks has
//   no conversion and is reported, never guessed. How a CCSID's characters are had is the
//   converter's business, not the table's.
// - A RunConverter converts one run of units of one width (single bytes, or double-byte
//   pairs) in one CCSID, holding no SO or SI. It appends the UTF-8 of what it can convert (valid
//   UTF-8, as every converter gives) and stops before the first unit without a character, which
//   the caller then has as its bytes.
// - A TextDecoder converts one field. Single-byte text goes by a table of what each of the 256
//   bytes converts to, made once per CCSID from the converter; SO and SI are undecodable there.
//   Mixed text is split here: single-byte runs, SO, a double-byte run, SI. A stray shift (SI
//   outside a run, SO inside one) and half a character before SI or at the end are
//   undecodable; a run the field's end cuts off without SI is not.
// - What it gives is a DecodedText: the characters, and every byte of an undecodable unit kept
//   as that byte where it stood, never written as characters here. So no two texts meet before
//   they are shown: each output writes the bytes its own way (the view shows them as \xHH and
//   a name's own backslash as \\, a file name has them as %xHH, ...), and the result says the
//   text did not come out exactly. A CCSID without a conversion gives the whole text as bytes.
// - Text fields are blank-padded: callers trim the result.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veld::savfile {

using Ccsid = std::uint16_t;

inline constexpr Ccsid kDefaultCcsid = 37;  // when a field gives none, or 65535
inline constexpr Ccsid kNoCcsid = 65535;

// The CCSID a field's text is converted with: the one it gives, or `fallback` when it gives
// none (0 or 65535).
constexpr Ccsid text_ccsid(Ccsid given, Ccsid fallback = kDefaultCcsid) {
    return given == 0 || given == kNoCcsid ? fallback : given;
}

// Whether the table has the CCSID.
bool known_ccsid(Ccsid ccsid);
// Whether the CCSID's text is mixed (SO/SI double-byte runs); false for one the table lacks.
bool is_mixed(Ccsid ccsid);

enum class Width : std::uint8_t { single = 1, double_byte = 2 };

class RunConverter {
public:
    virtual ~RunConverter() = default;
    // Whether it converts text of this CCSID (a CCSID of the table). Asked before any run of
    // the CCSID is given; the answer is kept by the caller.
    virtual bool converts(Ccsid ccsid) = 0;
    // Appends to `utf8` the text of the longest start of `run` it can convert and returns that
    // start's length in bytes, a whole number of units. The unit after it (or the half unit the
    // run ends in) has no character in the CCSID; the caller goes on after it.
    virtual std::size_t convert(Ccsid ccsid, Width width, std::span<const std::uint8_t> run, std::string& utf8) = 0;
};

enum class TextResult : std::uint8_t {
    exact,
    undecodable,    // some bytes could not be decoded; the text keeps them as bytes
    unknown_ccsid,  // no conversion for the CCSID; the whole text is bytes
};

// A text as decoded: runs of characters (UTF-8) and, each where it stood, the bytes that did
// not decode. Joined, trimmed and compared as a whole; each output then visits it and writes
// the bytes its own way.
class DecodedText {
public:
    DecodedText() = default;
    explicit DecodedText(std::string_view utf8) { append(utf8); }

    // Characters: valid UTF-8.
    void append(std::string_view utf8) { stored_.append(utf8); }
    void append_byte(std::uint8_t undecodable);
    void append(const DecodedText& other);

    bool empty() const { return stored_.empty(); }
    // Whether every byte decoded, so the text is its characters alone.
    bool exact() const { return bytes_ == 0; }

    // The text in order: `characters(std::string_view)` for each run of characters (none
    // empty), `byte(std::uint8_t)` for each byte that did not decode.
    template <class Characters, class Byte>
    void visit(Characters&& characters, Byte&& byte) const;

    // The characters with `mark` where each byte that did not decode stood.
    std::string utf8(std::string_view mark) const;

    // The padding of a field: trailing blanks and NULs (the rest of a field never filled);
    // leading blanks (a right-aligned field).
    void trim_padding();
    void trim_leading_blanks();

    bool operator==(const DecodedText&) const = default;

private:
    friend class TextDecoder;

    // Each byte B that did not decode is held as the three bytes ED, B0h + (B >> 6), 80h + (B &
    // 3Fh): the UTF-8 form of U+DC00 + B, a lone surrogate that no valid UTF-8 holds, so it
    // never stands for a character. Trimming stops before it (it ends in 80h-BFh).
    static constexpr unsigned char kLead = 0xED;
    static bool held_byte(std::string_view s, std::size_t i) {
        return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == kLead &&
               (static_cast<unsigned char>(s[i + 1]) & 0xFC) == 0xB0;
    }
    static std::uint8_t byte_at(std::string_view s, std::size_t i) {
        return static_cast<std::uint8_t>((static_cast<unsigned char>(s[i + 1]) & 3) << 6 |
                                         (static_cast<unsigned char>(s[i + 2]) & 0x3F));
    }
    static void hold(std::uint8_t byte, char out[3]) {
        out[0] = static_cast<char>(kLead);
        out[1] = static_cast<char>(0xB0 | byte >> 6);
        out[2] = static_cast<char>(0x80 | (byte & 0x3F));
    }

    std::string stored_;
    std::size_t bytes_ = 0;  // held bytes
};

// UTF-16, big-endian, as text: pairs of surrogates joined; a unit that is no character (a lone
// surrogate) and an odd last byte are kept as their bytes.
DecodedText utf16be_text(std::span<const std::uint8_t> bytes);

template <class Characters, class Byte>
void DecodedText::visit(Characters&& characters, Byte&& byte) const {
    const std::string_view s = stored_;
    if (bytes_ == 0) {
        if (!s.empty()) characters(s);
        return;
    }
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (!held_byte(s, i)) {
            ++i;
            continue;
        }
        if (i > run) characters(s.substr(run, i - run));
        byte(byte_at(s, i));
        i += 3;
        run = i;
    }
    if (run < s.size()) characters(s.substr(run));
}

class TextDecoder {
public:
    explicit TextDecoder(RunConverter& converter);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // Replaces `text` with the decoded field; a CCSID of 0 or 65535 converts as kDefaultCcsid.
    TextResult decode(std::span<const std::uint8_t> ebcdic, Ccsid ccsid, DecodedText& text);
    // Replaces `text` with double-byte characters alone (pairs without shifts, as a graphic
    // field holds them) in the double-byte part of the mixed CCSID `mixed`; a pair without a
    // character is kept as its two bytes, an odd last byte as itself.
    TextResult decode_double_byte(std::span<const std::uint8_t> pairs, Ccsid mixed, DecodedText& text);

    // What it converts through (another decoder over the same converter shares its tables).
    RunConverter& converter() const { return converter_; }

private:
    struct Known;
    Known* known(Ccsid ccsid);  // none for a CCSID the table lacks
    void make_table(Known& k);  // of a single-byte CCSID: what each byte converts to
    void mixed(Known& k, std::span<const std::uint8_t> ebcdic, DecodedText& text);
    void run(Ccsid ccsid, Width width, std::span<const std::uint8_t> run, DecodedText& text);

    RunConverter& converter_;
    std::vector<std::unique_ptr<Known>> known_;  // the CCSIDs met, each asked of the converter once
};

}  // namespace veld::savfile
