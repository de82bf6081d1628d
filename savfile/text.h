// EBCDIC text by CCSID, converted to UTF-8 behind one small interface.
//
// Contract, stated once:
// - converter_name() is the one table from a CCSID to the name of its code page's converter
//   (37 -> "IBM037", 277 -> "IBM277", 5026 -> "IBM930", ...); a CCSID it lacks has none and
//   is reported, never guessed.
// - is_mixed() tells the CCSIDs whose text holds shift-out/shift-in (0Eh/0Fh) double-byte
//   runs. In their text a stray shift (SI outside a run, SO inside one) and half a character
//   before SI or at the end are undecodable; a run the field's end cuts off without SI is not.
// - A TextDecoder converts one field's bytes to UTF-8. The result says whether the text came
//   out exactly; when it did not (a byte without a character, SO/SI in a single-byte CCSID,
//   a CCSID without a converter), `utf8` still holds a readable form in which every byte
//   that could not be decoded is written as \xHH, so nothing is dropped silently.
// - Text fields are blank-padded: callers trim trailing blanks of the UTF-8 result.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veld::savfile {

using Ccsid = std::uint16_t;

inline constexpr Ccsid kDefaultCcsid = 37;    // when a field gives none, or 65535
inline constexpr Ccsid kNoCcsid = 65535;

// The CCSID a field's text is converted with: the one it gives, or `fallback` when it gives
// none (0 or 65535).
constexpr Ccsid text_ccsid(Ccsid given, Ccsid fallback = kDefaultCcsid) {
    return given == 0 || given == kNoCcsid ? fallback : given;
}

std::optional<std::string_view> converter_name(Ccsid ccsid);
bool is_mixed(Ccsid ccsid);

enum class TextResult : std::uint8_t {
    exact,
    undecodable,    // some bytes could not be decoded; they are escaped in the text
    unknown_ccsid,  // no converter for the CCSID; the whole text is escaped
};

class TextDecoder {
public:
    virtual ~TextDecoder() = default;
    // Replaces `utf8` with the text; a CCSID of 0 or 65535 converts as kDefaultCcsid.
    virtual TextResult to_utf8(std::span<const std::uint8_t> ebcdic, Ccsid ccsid, std::string& utf8) = 0;
};

// Appends the form of a byte that could not be decoded, \xHH, as every decoder writes it.
void append_escaped(std::uint8_t byte, std::string& utf8);

// The decoder of the host is the platform's (platform/host_text.h: make_host_text_decoder);
// nothing here calls the operating system.

}  // namespace veld::savfile
