// The text of a source member as savf extract writes it, line by line, for every front end
// that shows or stores it (the command's files, the catalogue's source lines).
//
// Contract, stated once:
// - One line per record handed over (the active records, in order): its text after the
//   sequence number and date, in UTF-8 in the CCSID given, trailing padding removed (the one
//   trimming rule of view.h); with it the sequence number and date as "SSSS.SS YYMMDD ".
//   Bytes that do not convert stand as \xHH and are counted. A record shorter than a source
//   record's sequence number and date gives no line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "savfile/savfile.h"

namespace veld::view {

// One line of a source member: the sequence number and date ("SSSS.SS YYMMDD ") and the text.
struct SourceLine {
    std::string_view prefix;
    std::string_view text;
};

class LineSink {
public:
    virtual void line(const SourceLine& line) = 0;

protected:
    ~LineSink() = default;
};

// The records of a source member to lines (savfile's MemberDecoder hands it the records).
class SourceLines final : public savfile::RecordSink {
public:
    SourceLines(savfile::TextDecoder& decoder, savfile::Ccsid ccsid, LineSink& sink)
        : decoder_(decoder), ccsid_(ccsid), mixed_(savfile::is_mixed(ccsid)), sink_(sink) {}
    void record(std::uint64_t slot, std::span<const std::uint8_t> bytes) override;

    // A record shorter than a source record's sequence number and date was met (and left out).
    bool too_short() const { return short_; }
    // Lines that hold bytes without a character in the CCSID.
    std::uint64_t undecodable() const { return undecodable_; }

private:
    savfile::TextDecoder& decoder_;
    savfile::Ccsid ccsid_;
    bool mixed_;
    LineSink& sink_;
    std::string prefix_, text_;
    bool short_ = false;
    std::uint64_t undecodable_ = 0;
};

}  // namespace veld::view
