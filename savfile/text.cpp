// The CCSID table and the iconv text decoder: SO/SI runs are split here, iconv converts each.
#include "savfile/text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

namespace veld::savfile {

namespace {

struct Converter {
    Ccsid ccsid;
    std::string_view name;  // iconv's name of the CCSID's code page
    bool mixed;             // SO/SI double-byte runs
};

// Single-byte CCSIDs whose number is their code page's; the mixed ones by code page.
constexpr Converter kConverters[] = {
    {37, "IBM037", false},     {273, "IBM273", false},    {277, "IBM277", false},    {278, "IBM278", false},
    {280, "IBM280", false},    {284, "IBM284", false},    {285, "IBM285", false},    {297, "IBM297", false},
    {500, "IBM500", false},    {870, "IBM870", false},    {871, "IBM871", false},    {875, "IBM875", false},
    {1025, "IBM1025", false},  {1026, "IBM1026", false},  {1047, "IBM1047", false},  {1140, "IBM1140", false},
    {1141, "IBM1141", false},  {1142, "IBM1142", false},  {1143, "IBM1143", false},  {1144, "IBM1144", false},
    {1145, "IBM1145", false},  {1146, "IBM1146", false},  {1147, "IBM1147", false},  {1148, "IBM1148", false},
    {1149, "IBM1149", false},
    // Japanese: 5026 and 930 Katakana, 5035 and 939 Latin; 1390 and 1399 with the euro.
    {930, "IBM930", true},     {939, "IBM939", true},     {5026, "IBM930", true},    {5035, "IBM939", true},
    {1390, "IBM1390", true},   {1399, "IBM1399", true},
    // Korean, Simplified and Traditional Chinese.
    {933, "IBM933", true},     {935, "IBM935", true},     {937, "IBM937", true},     {1364, "IBM1364", true},
    {1388, "IBM1388", true},   {1371, "IBM1371", true},
};

constexpr std::size_t kConverterCount = std::size(kConverters);

constexpr std::uint8_t kShiftOut = 0x0E;
constexpr std::uint8_t kShiftIn = 0x0F;

const Converter* find(Ccsid ccsid) {
    for (const Converter& c : kConverters)
        if (c.ccsid == ccsid) return &c;
    return nullptr;
}

void escape(std::uint8_t byte, std::string& out) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    out.append(text, 4);
}

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);

class IconvTextDecoder final : public TextDecoder {
public:
    IconvTextDecoder() { opened_.fill(kNotOpen); }
    ~IconvTextDecoder() override {
        for (iconv_t cd : opened_)
            if (cd != kNotOpen) iconv_close(cd);
    }
    IconvTextDecoder(const IconvTextDecoder&) = delete;
    IconvTextDecoder& operator=(const IconvTextDecoder&) = delete;

    TextResult to_utf8(std::span<const std::uint8_t> ebcdic, Ccsid ccsid, std::string& utf8) override {
        utf8.clear();
        ccsid = text_ccsid(ccsid);
        const Converter* converter = find(ccsid);
        iconv_t cd = converter ? open(*converter) : kNotOpen;
        if (cd == kNotOpen) {
            for (std::uint8_t byte : ebcdic) escape(byte, utf8);
            return TextResult::unknown_ccsid;
        }
        if (!converter->mixed) return by_table(table(*converter, cd), ebcdic, utf8);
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
                    escape(p[j], utf8);  // SO/SI in single-byte text, or SI outside a run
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
                    escape(p[j], utf8);  // SO inside a run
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
            char utf8[4];        // the character (or the escape \xHH), zero-padded
            std::uint8_t size;   // 1 to 4
            bool exact;
        };
        std::array<Entry, 256> entries{};
    };

    const ByteTable& table(const Converter& converter, iconv_t cd) {
        std::unique_ptr<ByteTable>& t = tables_[static_cast<std::size_t>(&converter - kConverters)];
        if (!t) {
            t = std::make_unique<ByteTable>();
            for (int b = 0; b < 256; ++b) {
                const auto byte = static_cast<std::uint8_t>(b);
                std::string utf8;
                bool exact = false;
                if (byte != kShiftOut && byte != kShiftIn) exact = convert(cd, &byte, 1, 1, utf8);
                if (!exact || utf8.empty() || utf8.size() > 4) {  // escaped, as in a whole field
                    utf8.clear();
                    escape(byte, utf8);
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

    iconv_t open(const Converter& converter) {
        std::size_t index = static_cast<std::size_t>(&converter - kConverters);
        if (!tried_[index]) {
            tried_[index] = true;
            opened_[index] = iconv_open("UTF-8", std::string(converter.name).c_str());
        }
        return opened_[index];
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
            std::size_t r = iconv(cd, &in, &in_left, &to, &to_left);
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
            // EILSEQ, or EINVAL for a character cut short: escape it and go on after it.
            std::size_t bad = std::min(unit, in_left);
            for (std::size_t k = 0; k < bad; ++k) escape(static_cast<std::uint8_t>(in[k]), out);
            in += bad;
            in_left -= bad;
            exact = false;
            start(cd, unit);
        }
        return exact;
    }

    // The converter in its initial state, then in double-byte mode for a double-byte run.
    static void start(iconv_t cd, std::size_t unit) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (unit == 1) return;
        char shift = static_cast<char>(kShiftOut);
        char* in = &shift;
        std::size_t in_left = 1;
        char buffer[16];
        char* to = buffer;
        std::size_t to_left = sizeof buffer;
        iconv(cd, &in, &in_left, &to, &to_left);
    }

    std::array<iconv_t, kConverterCount> opened_;
    std::array<bool, kConverterCount> tried_{};
    std::array<std::unique_ptr<ByteTable>, kConverterCount> tables_;
};

}  // namespace

std::optional<std::string_view> converter_name(Ccsid ccsid) {
    const Converter* c = find(ccsid);
    if (!c) return std::nullopt;
    return c->name;
}

bool is_mixed(Ccsid ccsid) {
    const Converter* c = find(ccsid);
    return c && c->mixed;
}

std::unique_ptr<TextDecoder> make_host_text_decoder() { return std::make_unique<IconvTextDecoder>(); }

}  // namespace veld::savfile
