// EBCDIC text by CCSID, converted to UTF-8: the CCSID table, the rule of mixed text, and the
// one small interface through which a converter of runs is reached.
//
// Contract, stated once:
// - The CCSID table (known_ccsid, is_mixed) is the one list of the CCSIDs this library
//   converts and of whether each one's text is single-byte or mixed: mixed text holds
//   double-byte runs between shift-out (0Eh) and shift-in (0Fh). A CCSID the table lacks has
//   no conversion and is reported, never guessed. How a CCSID's characters are had is the
//   converter's business, not the table's.
// - A RunConverter converts one run of units of one width (single bytes, or double-byte
//   pairs) in one CCSID, holding no SO or SI. It appends the UTF-8 of what it can convert and
//   stops before the first unit without a character, which the caller then has as its bytes.
// - A TextDecoder converts one field. Single-byte text goes by a table of what each of the 256
//   bytes converts to, made once per CCSID from the converter; SO and SI are undecodable there.
//   Mixed text is split here: single-byte runs, SO, a double-byte run, SI. A stray shift (SI
//   outside a run, SO inside one) and half a character before SI or at the end are
//   undecodable; a run the field's end cuts off without SI is not.
// - Every undecodable unit is written as \xHH for each of its bytes, so nothing is dropped
//   silently, and the result says the text did not come out exactly; a CCSID without a
//   conversion gives the whole text that way.
// - Text fields are blank-padded: callers trim the UTF-8 result.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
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
    undecodable,    // some bytes could not be decoded; they are escaped in the text
    unknown_ccsid,  // no conversion for the CCSID; the whole text is escaped
};

class TextDecoder {
public:
    explicit TextDecoder(RunConverter& converter);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // Replaces `utf8` with the text; a CCSID of 0 or 65535 converts as kDefaultCcsid.
    TextResult to_utf8(std::span<const std::uint8_t> ebcdic, Ccsid ccsid, std::string& utf8);

private:
    struct Known;
    Known* known(Ccsid ccsid);  // none for a CCSID the table lacks
    void make_table(Known& k);  // of a single-byte CCSID: what each byte converts to
    bool mixed(Known& k, std::span<const std::uint8_t> ebcdic, std::string& utf8);
    bool run(Ccsid ccsid, Width width, std::span<const std::uint8_t> run, std::string& utf8);

    RunConverter& converter_;
    std::vector<std::unique_ptr<Known>> known_;  // the CCSIDs met, each asked of the converter once
};

}  // namespace veld::savfile
