// The text of a save file in UTF-8: one CCSID rule for every name and text, and the notes on
// text that did not convert exactly.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "savfile/model.h"
#include "savfile/text.h"

namespace veld::savf {

class Texts {
public:
    // `forced`: the CCSID of --ccsid, which wins over any the file gives.
    Texts(savfile::TextDecoder& decoder, std::optional<savfile::Ccsid> forced)
        : decoder_(decoder), forced_(forced) {}

    // --ccsid when given; else the text's own CCSID; 37 when it has none or 65535.
    savfile::Ccsid ccsid_for(const savfile::Text& text) const;

    // The text in UTF-8 without its trailing blanks (and trailing NULs, the padding of a
    // field never filled). When it does not convert exactly, the result holds \xHH for the
    // bytes that did not, and a note is kept naming the field: `where()` is asked for its
    // name only then ("object QGPL/PAYROLL text").
    template <class Where>
    std::string convert(const savfile::Text& text, Where&& where) {
        savfile::Ccsid ccsid = 0;
        savfile::TextResult result = savfile::TextResult::exact;
        std::string utf8 = convert(text, ccsid, result);
        if (result != savfile::TextResult::exact) note(where(), ccsid, result);
        return utf8;
    }
    template <class Where>
    std::optional<std::string> convert(const std::optional<savfile::Text>& text, Where&& where) {
        if (!text) return std::nullopt;
        return convert(*text, where);
    }

    // The notes kept since the last call, as message texts (without the file name).
    std::vector<std::string> take_notes();

private:
    std::string convert(const savfile::Text& text, savfile::Ccsid& ccsid, savfile::TextResult& result);
    void note(const std::string& where, savfile::Ccsid ccsid, savfile::TextResult result);

    savfile::TextDecoder& decoder_;
    std::optional<savfile::Ccsid> forced_;
    std::vector<std::string> notes_;
};

}  // namespace veld::savf
