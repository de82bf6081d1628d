// A source member's records to its lines of UTF-8.
#include "view/source_lines.h"

#include "view/view.h"

namespace veld::view {

void SourceLines::record(std::uint64_t, std::span<const std::uint8_t> bytes) {
    std::optional<savfile::SourceRecord> r = savfile::source_record(bytes);
    if (!r) {
        short_ = true;
        return;
    }
    prefix_ = savfile::sequence_prefix(*r);
    // Single-byte text: its trailing blanks (40h in every EBCDIC code page) are left out before
    // it is converted, which saves converting them. In mixed text 4040h may be a double-byte
    // blank, which is kept.
    std::span<const std::uint8_t> text = r->text;
    if (!mixed_)
        while (!text.empty() && text.back() == 0x40) text = text.first(text.size() - 1);
    if (decoder_.to_utf8(text, ccsid_, text_) != savfile::TextResult::exact) ++undecodable_;
    trim_padding(text_);
    sink_.line({prefix_, text_});
}

}  // namespace veld::view
