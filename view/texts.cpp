// Names and texts converted by the CCSID rule, trimmed by the one rule, and the notes on those
// that did not convert.
#include "view/view.h"

namespace veld::view {

savfile::Ccsid Texts::ccsid_for(const savfile::Text& text) const {
    return forced_ ? *forced_ : savfile::text_ccsid(text.ccsid.value_or(0));
}

Decoded Texts::convert(const savfile::Text& text, savfile::Ccsid& ccsid, savfile::TextResult& result) {
    ccsid = ccsid_for(text);
    Decoded decoded;
    result = decoder_.decode(text.bytes, ccsid, decoded);
    decoded.trim_padding();
    return decoded;
}

void Texts::note(const std::string& where, savfile::Ccsid ccsid, savfile::TextResult result) {
    std::string message = where;
    if (result == savfile::TextResult::unknown_ccsid)
        message += ": no converter for CCSID " + std::to_string(ccsid);
    else
        message += ": not decodable in CCSID " + std::to_string(ccsid);
    message += " (shown with \\xHH for the bytes)";
    notes_.push_back(std::move(message));
}

std::vector<std::string> Texts::take_notes() {
    std::vector<std::string> notes;
    notes.swap(notes_);
    return notes;
}

}  // namespace veld::view
