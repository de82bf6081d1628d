// The table converter: each byte, or each pair of a double-byte run, looked up in its table.
#include "codepages/converter.h"

namespace veld::codepages {

std::size_t TableConverter::convert(savfile::Ccsid ccsid, savfile::Width width, std::span<const std::uint8_t> run,
                                    std::string& utf8) {
    const CodePage* code_page = page(ccsid);
    if (code_page == nullptr) return 0;
    const std::size_t n = run.size();
    std::size_t i = 0;
    if (width == savfile::Width::single) {
        for (; i < n; ++i) {
            const std::optional<std::string_view> character = code_page->single_byte[run[i]];
            if (!character) break;
            utf8.append(*character);
        }
        return i;
    }
    for (; i + 1 < n; i += 2) {
        const std::optional<std::string_view> character = code_page->double_byte(run[i], run[i + 1]);
        if (!character) break;
        utf8.append(*character);
    }
    return i;
}

}  // namespace veld::codepages
