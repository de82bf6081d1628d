// Names and texts converted by the CCSID rule, trimmed by the one rule, and the notes on those
// that did not convert.
#include "view/view.h"

#include <algorithm>

namespace veld::view {

namespace {

// Picks a CCSID for each text, converts it and gathers notes on what did not convert. convert()
// does the choosing, decoding and trimming, and leaves escaped_shift_ behind for note() to read,
// so a text's note has to be made before the next text is converted. Notes pile up in notes_ until
// take_notes() empties it.
constexpr std::uint8_t kShiftOut = 0x0E;
constexpr std::uint8_t kShiftIn = 0x0F;

bool gives_none(const savfile::Text& text) { return savfile::text_ccsid(text.ccsid.value_or(0), 0) == 0; }

bool shifted(const savfile::Text& text) {
    return std::find(text.bytes.begin(), text.bytes.end(), kShiftOut) != text.bytes.end();
}

}  // namespace

savfile::Ccsid Texts::ccsid_for(const savfile::Text& text) const {
    if (forced_) return *forced_;
    // Only reached without a forced CCSID, which wins over everything, even a CCSID the text
    // itself gives.
    if (mixed_ && gives_none(text) && shifted(text)) return mixed_->ccsid;
    return savfile::text_ccsid(text.ccsid.value_or(0));
}

void Texts::use_mixed(std::optional<savfile::MixedCcsid> mixed) {
    mixed_ = mixed;
    // A new mixed CCSID may be announced once more; convert() notes it for the first text it
    // applies to.
    mixed_noted_ = false;
}

Decoded Texts::convert(const savfile::Text& text, savfile::Ccsid& ccsid, savfile::TextResult& result) {
    ccsid = ccsid_for(text);
    Decoded decoded;
    const bool double_byte_without_ccsid = gives_none(text) && shifted(text);
    escaped_shift_ = double_byte_without_ccsid && !forced_ && !mixed_;
    result = escaped_shift_ ? escape_shifted(text.bytes, ccsid, decoded) : decoder_.decode(text.bytes, ccsid, decoded);
    // Not escaped here means forced_ or mixed_ is set, so mixed_ can be dereferenced below
    // whenever forced_ is empty.
    if (double_byte_without_ccsid && !escaped_shift_ && !mixed_noted_ && keep_notes_) {
        mixed_noted_ = true;
        std::string how = forced_ ? "--ccsid " + std::to_string(ccsid)
                                  : "CCSID " + std::to_string(ccsid) +
                                        (mixed_->from_member_texts ? ", the mixed CCSID most of its member texts give"
                                                                   : ", the mixed CCSID of its source files' text");
        notes_.push_back("texts that give no CCSID but hold double-byte text are converted with " + how);
    }
    decoded.trim_padding();
    return decoded;
}

savfile::TextResult Texts::escape_shifted(std::span<const std::uint8_t> ebcdic, savfile::Ccsid ccsid,
                                          Decoded& decoded) {
    // convert() comes here only for text with a shift-out, so some bytes always stay bytes and the
    // result is never exact.
    savfile::TextResult result = savfile::TextResult::undecodable;
    // The field's padding (trailing blanks and NULs) is padding here too: a shifted part that
    // no shift-in ends stops before it.
    std::size_t filled = ebcdic.size();
    while (filled > 0 && (ebcdic[filled - 1] == 0x40 || ebcdic[filled - 1] == 0x00)) --filled;
    Decoded piece;
    for (std::size_t i = 0; i < ebcdic.size();) {
        std::size_t end = i;
        if (ebcdic[i] != kShiftOut) {
            while (end < ebcdic.size() && ebcdic[end] != kShiftOut) ++end;
            if (decoder_.decode(ebcdic.subspan(i, end - i), ccsid, piece) == savfile::TextResult::unknown_ccsid)
                result = savfile::TextResult::unknown_ccsid;
            decoded.append(piece);
        } else {
            // Shift-out to shift-in (or the end): every byte kept as a byte, none as a letter.
            while (end < ebcdic.size() && ebcdic[end] != kShiftIn) ++end;
            // With a shift-in, it is taken along. Without one, 0E 42 C1 40 40 has filled = 3:
            // three bytes are kept and the two blanks go round the loop as ordinary text, to be
            // trimmed by convert(). As 0E is not padding, filled lies beyond i and the loop moves
            // on.
            end = end < ebcdic.size() ? end + 1 : filled;
            for (std::size_t k = i; k < end; ++k) decoded.append_byte(ebcdic[k]);
        }
        i = end;
    }
    return result;
}

void Texts::note(const std::string& where, savfile::Ccsid ccsid, savfile::TextResult result) {
    if (!keep_notes_) return;
    std::string message = where;
    // Tested first because escape_shifted() can also return unknown_ccsid, while escaped_shift_ is
    // set.
    if (result == savfile::TextResult::unknown_ccsid)
        message += ": no converter for CCSID " + std::to_string(ccsid);
    else if (escaped_shift_)
        message += ": double-byte text without a CCSID, and the save gives no mixed CCSID (--ccsid names one)";
    else
        message += ": not decodable in CCSID " + std::to_string(ccsid);
    message += " (shown with \\xHH for the bytes)";
    notes_.push_back(std::move(message));
}

std::vector<std::string> Texts::take_notes() {
    std::vector<std::string> notes;
    // mixed_noted_ is left alone, so taking the notes does not make the mixed CCSID note appear
    // again.
    notes.swap(notes_);
    return notes;
}

}  // namespace veld::view
