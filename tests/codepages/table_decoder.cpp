// The table decoder: SO/SI split here, each byte and pair looked up in the code page's tables.
#include "tests/codepages/table_decoder.h"

#include "codepages/codepages.h"

namespace veld::codepages::test {

namespace {

using savfile::TextResult;

// Turns a field's bytes into UTF-8 and reports whether all of them converted. to_utf8 picks the
// code page and hands the bytes to one of two walks, single_byte or mixed, which append to the
// same string and return false once they have escaped anything. Nothing is kept between calls, so
// a run left open in one field does not reach the next.
constexpr std::uint8_t kShiftOut = 0x0E;
constexpr std::uint8_t kShiftIn = 0x0F;

class TableDecoder final : public savfile::TextDecoder {
public:
    TextResult to_utf8(std::span<const std::uint8_t> ebcdic, savfile::Ccsid ccsid, std::string& utf8) override {
        utf8.clear();
        const CodePage* page = find(savfile::text_ccsid(ccsid));
        if (page == nullptr) {
            // Without a page every byte is escaped, so the output still stands for the whole
            // field.
            for (std::uint8_t byte : ebcdic) savfile::append_escaped(byte, utf8);
            return TextResult::unknown_ccsid;
        }
        const bool exact = page->mixed ? mixed(*page, ebcdic, utf8) : single_byte(*page, ebcdic, utf8);
        return exact ? TextResult::exact : TextResult::undecodable;
    }

private:
    static bool single_byte(const CodePage& page, std::span<const std::uint8_t> ebcdic, std::string& utf8) {
        bool exact = true;
        for (std::uint8_t byte : ebcdic) {
            const auto character = page.single_byte[byte];
            // The test for a missing entry must come before the two that dereference it.
            if (byte == kShiftOut || byte == kShiftIn || !character || character->empty() || character->size() > 4) {
                savfile::append_escaped(byte, utf8);
                exact = false;
            } else {
                utf8 += *character;
            }
        }
        return exact;
    }

    // In 930 the bytes 0E 45 41 0F 81 give 一ｱ: 0E opens a run, 45 41 is read as a pair, 0F closes
    // the run and 81 is a single byte again.
    static bool mixed(const CodePage& page, std::span<const std::uint8_t> ebcdic, std::string& utf8) {
        bool exact = true;
        bool in_run = false;
        const std::size_t n = ebcdic.size();
        for (std::size_t i = 0; i < n;) {
            const std::uint8_t byte = ebcdic[i];
            if (byte == kShiftOut || byte == kShiftIn) {
                // Only one shift is valid at a time: SO outside a run, SI inside one.
                if (byte == (in_run ? kShiftIn : kShiftOut)) {
                    in_run = !in_run;
                } else {
                    savfile::append_escaped(byte, utf8);  // SI outside a run, SO inside one
                    exact = false;
                }
                ++i;
            } else if (!in_run) {
                const auto character = page.single_byte[byte];
                if (character) {
                    // An empty entry adds no text but still counts as converted, so exact stays
                    // true.
                    utf8 += *character;
                } else {
                    savfile::append_escaped(byte, utf8);
                    exact = false;
                }
                ++i;
            } else if (i + 1 == n || ebcdic[i + 1] == kShiftOut || ebcdic[i + 1] == kShiftIn) {
                // Only this byte is consumed, so a shift after it still acts: in 0E 45 0F the 45
                // is escaped and the 0F closes the run.
                savfile::append_escaped(byte, utf8);  // half a pair
                exact = false;
                ++i;
            } else {
                const auto character = page.double_byte(byte, ebcdic[i + 1]);
                if (character) {
                    utf8 += *character;
                } else {
                    savfile::append_escaped(byte, utf8);
                    savfile::append_escaped(ebcdic[i + 1], utf8);
                    exact = false;
                }
                i += 2;
            }
        }
        // A run still open here does not make the result inexact.
        return exact;
    }
};

}  // namespace

std::unique_ptr<savfile::TextDecoder> make_table_decoder() { return std::make_unique<TableDecoder>(); }

}  // namespace veld::codepages::test
