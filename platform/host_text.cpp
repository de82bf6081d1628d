// The iconv text decoder: SO/SI runs are split here, iconv converts each.
#include "platform/host_text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/host_syscalls.h"

namespace veld {

namespace sys = host::sys;

using savfile::Ccsid;
using savfile::TextResult;

namespace {

constexpr std::uint8_t kShiftOut = 0x0E;
constexpr std::uint8_t kShiftIn = 0x0F;

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);

class IconvTextDecoder final : public savfile::TextDecoder {
public:
    IconvTextDecoder() = default;
    ~IconvTextDecoder() override {
        for (const Opened& o : opened_)
            if (o.cd != kNotOpen) sys::iconv_close(o.cd);
    }
    IconvTextDecoder(const IconvTextDecoder&) = delete;
    IconvTextDecoder& operator=(const IconvTextDecoder&) = delete;

    TextResult to_utf8(std::span<const std::uint8_t> ebcdic, Ccsid ccsid, std::string& utf8) override {
        utf8.clear();
        ccsid = savfile::text_ccsid(ccsid);
        Opened* converter = open(ccsid);
        if (converter == nullptr || converter->cd == kNotOpen) {
            for (std::uint8_t byte : ebcdic) savfile::append_escaped(byte, utf8);
            return TextResult::unknown_ccsid;
        }
        const iconv_t cd = converter->cd;
        if (!converter->mixed) return by_table(table(*converter), ebcdic, utf8);
        // The shifts are followed here, not left to iconv, which passes over a stray one
        // without a word; iconv converts the runs between them.
        const std::uint8_t* p = ebcdic.data();
        const std::size_t n = ebcdic.size();
        bool exact = true;
        bool double_byte = false;
        std::size_t i = 0;
        while (i < n) {
            std::size_t j = i;
            if (!double_byte) {
                while (j < n && p[j] != kShiftOut && p[j] != kShiftIn) ++j;
                exact &= convert(cd, p + i, j - i, 1, utf8);
                if (j == n) break;
                if (converter->mixed && p[j] == kShiftOut) {
                    double_byte = true;
                } else {
                    savfile::append_escaped(p[j], utf8);  // SO/SI in single-byte text, or SI outside a run
                    exact = false;
                }
                i = j + 1;
            } else {
                // No double-byte character holds 0Eh or 0Fh, so a shift ends the run wherever
                // it stands; half a character before it is escaped by convert().
                while (j < n && p[j] != kShiftOut && p[j] != kShiftIn) ++j;
                exact &= convert(cd, p + i, j - i, 2, utf8);
                if (j == n) break;  // a run the field's end cuts short keeps what it holds
                if (p[j] == kShiftIn) {
                    double_byte = false;
                } else {
                    savfile::append_escaped(p[j], utf8);  // SO inside a run
                    exact = false;
                }
                i = j + 1;
            }
        }
        return exact ? TextResult::exact : TextResult::undecodable;
    }

private:
    // A single-byte code page maps each byte on its own, so its conversion is a table of what
    // each byte converts to, built once with iconv: the same text as converting the whole field,
    // without a call per field. SO and SI are escaped there, as in single-byte text anywhere.
    struct ByteTable {
        struct Entry {
            char utf8[4];       // the character (or the escape \xHH), zero-padded
            std::uint8_t size;  // 1 to 4
            bool exact;
        };
        std::array<Entry, 256> entries{};
    };

    struct Opened {
        Ccsid ccsid;
        iconv_t cd;  // kNotOpen: tried, iconv could not open it
        bool mixed;  // SO/SI double-byte runs
        std::unique_ptr<ByteTable> table;  // single-byte: built on first use
    };

    static const ByteTable& table(Opened& converter) {
        std::unique_ptr<ByteTable>& t = converter.table;
        if (!t) {
            t = std::make_unique<ByteTable>();
            for (int b = 0; b < 256; ++b) {
                const auto byte = static_cast<std::uint8_t>(b);
                std::string utf8;
                bool exact = false;
                if (byte != kShiftOut && byte != kShiftIn) exact = convert(converter.cd, &byte, 1, 1, utf8);
                if (!exact || utf8.empty() || utf8.size() > 4) {  // escaped, as in a whole field
                    utf8.clear();
                    savfile::append_escaped(byte, utf8);
                    exact = false;
                }
                ByteTable::Entry& e = t->entries[byte];
                std::memcpy(e.utf8, utf8.data(), utf8.size());
                e.size = static_cast<std::uint8_t>(utf8.size());
                e.exact = exact;
            }
        }
        return *t;
    }

    static TextResult by_table(const ByteTable& t, std::span<const std::uint8_t> ebcdic, std::string& utf8) {
        bool exact = true;
        utf8.resize(ebcdic.size() * 4);
        char* out = utf8.data();
        for (std::uint8_t byte : ebcdic) {
            const ByteTable::Entry& e = t.entries[byte];
            std::memcpy(out, e.utf8, 4);  // room for 4 bytes a byte; the next overwrites the padding
            out += e.size;
            exact &= e.exact;
        }
        utf8.resize(static_cast<std::size_t>(out - utf8.data()));
        return exact ? TextResult::exact : TextResult::undecodable;
    }

    // The converter of the CCSID, opened on first use; nullptr when the table has none. Only
    // CCSIDs of the table are kept, so the list stays as small as the table.
    Opened* open(Ccsid ccsid) {
        for (Opened& o : opened_)
            if (o.ccsid == ccsid) return &o;
        std::optional<std::string_view> name = savfile::converter_name(ccsid);
        if (!name) return nullptr;
        opened_.push_back({ccsid, sys::iconv_open("UTF-8", std::string(*name).c_str()), savfile::is_mixed(ccsid), nullptr});
        return &opened_.back();
    }

    // Converts n bytes of one run, single-byte (unit 1) or double-byte (unit 2); a character
    // iconv cannot convert is escaped, byte by byte. False when one was.
    static bool convert(iconv_t cd, const std::uint8_t* bytes, std::size_t n, std::size_t unit, std::string& out) {
        if (n == 0) return true;
        char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes));
        std::size_t in_left = n;
        bool exact = true;
        start(cd, unit);
        while (in_left > 0) {
            char buffer[512];
            char* to = buffer;
            std::size_t to_left = sizeof buffer;
            std::size_t r = sys::iconv(cd, &in, &in_left, &to, &to_left);
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
            // EILSEQ, or EINVAL for a character cut short: escape it and go on after it.
            std::size_t bad = std::min(unit, in_left);
            for (std::size_t k = 0; k < bad; ++k) savfile::append_escaped(static_cast<std::uint8_t>(in[k]), out);
            in += bad;
            in_left -= bad;
            exact = false;
            start(cd, unit);
        }
        return exact;
    }

    // The converter in its initial state, then in double-byte mode for a double-byte run.
    static void start(iconv_t cd, std::size_t unit) {
        sys::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (unit == 1) return;
        char shift = static_cast<char>(kShiftOut);
        char* in = &shift;
        std::size_t in_left = 1;
        char buffer[16];
        char* to = buffer;
        std::size_t to_left = sizeof buffer;
        sys::iconv(cd, &in, &in_left, &to, &to_left);
    }

    std::vector<Opened> opened_;
};

}  // namespace

std::unique_ptr<savfile::TextDecoder> make_host_text_decoder() { return std::make_unique<IconvTextDecoder>(); }

}  // namespace veld
