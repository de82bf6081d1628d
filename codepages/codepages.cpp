// The code page of a CCSID, among the generated ones.
#include "codepages/codepages.h"

#include <algorithm>

#include "codepages/tables.h"

namespace veld::codepages {

std::span<const CodePage> all() { return {tables::kCodePages, tables::kCodePageCount}; }

const CodePage* find(Ccsid ccsid) {
    const std::span<const CodePage> pages = all();
    auto it = std::lower_bound(pages.begin(), pages.end(), ccsid,
                               [](const CodePage& page, Ccsid c) { return page.ccsid < c; });
    return it != pages.end() && it->ccsid == ccsid ? &*it : nullptr;
}

}  // namespace veld::codepages
