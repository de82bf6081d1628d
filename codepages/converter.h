// savfile's converter of EBCDIC runs over the built-in code-page tables: what every front end
// converts text with, on every platform, with no iconv at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "codepages/codepages.h"
#include "savfile/text.h"

namespace veld::codepages {

class TableConverter final : public savfile::RunConverter {
public:
    // A CCSID converts when the tables have its code page.
    bool converts(savfile::Ccsid ccsid) override { return page(ccsid) != nullptr; }
    std::size_t convert(savfile::Ccsid ccsid, savfile::Width width, std::span<const std::uint8_t> run,
                        std::string& utf8) override;

private:
    // The code page of the CCSID; the last one found is kept, since runs of one CCSID come in a row.
    const CodePage* page(savfile::Ccsid ccsid) {
        if (last_ == nullptr || last_->ccsid != ccsid) last_ = find(ccsid);
        return last_;
    }

    const CodePage* last_ = nullptr;
};

}  // namespace veld::codepages
