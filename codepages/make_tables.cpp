// Writes tables.cpp, the conversion tables of the EBCDIC code pages, from this machine's iconv.
//
// Usage: make_tables OUTPUT. Every byte of every code page is converted alone from the
// converter's initial state, and every pair of a mixed one alone after SO; each entry is the
// UTF-8 iconv gave, or none when it rejected the byte or pair. The output depends on nothing
// but iconv's answers: the same converters give the same file, byte for byte.
#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "codepages/codepages.h"

namespace {

using veld::codepages::Ccsid;
using veld::codepages::Entry;
using veld::codepages::kMaxPool;
using veld::codepages::kMaxSize;
using veld::codepages::kNoEntry;
using veld::codepages::kSizeBits;

// Builds the C++ source of the conversion tables by asking iconv about each byte, and each pair of
// the mixed code pages, one at a time. generate() walks the sources in CCSID order, convert() gets
// one answer, and Tables stores characters, pages and first-byte tables once each, handing back
// their indexes. Those indexes go into one initialiser row per code page, and Tables::source()
// prints everything after the last row is made. main() writes the file only when the whole text is
// ready.
struct Source {
    Ccsid ccsid;
    const char* converter;  // iconv's name
    bool mixed;
};

// By CCSID. Single-byte CCSIDs whose number is their code page's; the mixed ones of East Asia
// (5026 and 5035 are 930 and 939 for this purpose: the same code pages).
constexpr Source kSources[] = {
    {37, "IBM037", false},     {273, "IBM273", false},    {277, "IBM277", false},    {278, "IBM278", false},
    {280, "IBM280", false},    {284, "IBM284", false},    {285, "IBM285", false},    {297, "IBM297", false},
    {420, "IBM420", false},    {424, "IBM424", false},    {500, "IBM500", false},    {870, "IBM870", false},
    {871, "IBM871", false},    {875, "IBM875", false},    {930, "IBM930", true},     {933, "IBM933", true},
    {935, "IBM935", true},     {937, "IBM937", true},     {939, "IBM939", true},     {1025, "IBM1025", false},
    {1026, "IBM1026", false},  {1047, "IBM1047", false},  {1112, "IBM1112", false},  {1122, "IBM1122", false},
    {1123, "IBM1123", false},  {1130, "IBM1130", false},  {1132, "IBM1132", false},  {1137, "IBM1137", false},
    {1140, "IBM1140", false},  {1141, "IBM1141", false},  {1142, "IBM1142", false},  {1143, "IBM1143", false},
    {1144, "IBM1144", false},  {1145, "IBM1145", false},  {1146, "IBM1146", false},  {1147, "IBM1147", false},
    {1148, "IBM1148", false},  {1149, "IBM1149", false},  {1153, "IBM1153", false},  {1154, "IBM1154", false},
    {1155, "IBM1155", false},  {1156, "IBM1156", false},  {1157, "IBM1157", false},  {1158, "IBM1158", false},
    {1160, "IBM1160", false},  {1164, "IBM1164", false},  {1364, "IBM1364", true},   {1371, "IBM1371", true},
    {1388, "IBM1388", true},   {1390, "IBM1390", true},   {1399, "IBM1399", true},   {5026, "IBM930", true},
    {5035, "IBM939", true},
};

constexpr std::uint8_t kShiftOut = 0x0E;
constexpr std::uint8_t kShiftIn = 0x0F;

// The value iconv_open returns on failure. It is const and not constexpr because a
// reinterpret_cast is not allowed in a constant expression.
const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);

// What iconv makes of `bytes` as one character, from the initial state and after SO for a
// pair; none unless it converts them all.
std::optional<std::string> convert(iconv_t cd, const std::uint8_t* bytes, std::size_t n, bool after_shift_out) {
    char out[64];
    // A call without input puts the converter back in its initial state, so a shift or an error
    // from the previous conversion cannot affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (after_shift_out) {
        char shift = static_cast<char>(kShiftOut);
        char* in = &shift;
        std::size_t in_left = 1;
        char* to = out;
        std::size_t to_left = sizeof out;
        // The shift must be accepted and write nothing; otherwise the pair has no entry.
        if (iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1) || to != out) return std::nullopt;
    }
    char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes));
    std::size_t in_left = n;
    char* to = out;
    std::size_t to_left = sizeof out;
    // A rejected or incomplete sequence returns -1. A positive result only counts inexact
    // conversions, and those are accepted.
    if (iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1) || in_left != 0) return std::nullopt;
    // May be an empty string, which means accepted without output and is distinct from none.
    return std::string(out, static_cast<std::size_t>(to - out));
}

using PageEntries = std::array<Entry, 256>;
using PageOf = std::array<std::uint16_t, 256>;

// Gathers the pool, the pages and the first-byte tables. Each kind pairs a map, which finds an
// equal item already stored, with a sequence that keeps the order of first use; the returned
// numbers are positions in that sequence, so nothing may be reordered or removed.
class Tables {
public:
    Tables() {
        PageEntries none;
        none.fill(kNoEntry);
        // Must be the first page stored: index 0 is what a zero-filled PageOf points to, and what
        // the double-byte lookup takes as having no characters.
        page(none, "no characters");
        page_of(PageOf{});  // 0: a single-byte code page's, every first byte on page 0
    }

    std::uint16_t page(const PageEntries& entries, const std::string& label) {
        // The index offered is the size before the insertion, which is the position push_back then
        // fills. An equal page already present keeps its index and its first label.
        auto [it, added] = page_index_.try_emplace(entries, static_cast<std::uint16_t>(pages_.size()));
        if (added) {
            // Stops while the 16-bit index still fits: the last page accepted has index 65534.
            if (pages_.size() == 0xFFFF) throw std::runtime_error("more than 65535 pages");
            pages_.push_back(entries);
            labels_.push_back(label);
        } else if (it->second != 0) {
            // Uses of page 0 are not counted, since it stands for every first byte without
            // characters.
            ++shared_[it->second];
        }
        return it->second;
    }

    std::uint16_t page_of(const PageOf& pages) {
        // Needs no limit check: it is called once per source and once by the constructor, far
        // fewer times than a 16-bit index can hold.
        auto [it, added] = page_of_index_.try_emplace(pages, static_cast<std::uint16_t>(page_of_.size()));
        if (added) page_of_.push_back(pages);
        return it->second;
    }

    Entry entry(const std::optional<std::string>& utf8) {
        if (!utf8) return kNoEntry;
        // The size has only the low four bits of an entry.
        if (utf8->size() > kMaxSize) throw std::runtime_error("a character of more than 15 bytes");
        auto [it, added] = offsets_.try_emplace(*utf8, static_cast<std::uint32_t>(pool_.size()));
        if (added) {
            pool_strings_.push_back(*utf8);
            pool_ += *utf8;
            // Keeps offsets within the upper 28 bits. Since offset plus size stays below the
            // limit, no entry can have all bits set and be mistaken for kNoEntry.
            if (pool_.size() >= kMaxPool) throw std::runtime_error("the pool is too large");
        }
        // For example, three bytes at offset 100 give 100 << 4 | 3 = 1603; utf8_of gets the offset
        // back as 1603 >> 4 = 100 and the size as 1603 & 15 = 3.
        return it->second << kSizeBits | static_cast<Entry>(utf8->size());
    }

    std::string source(const std::vector<std::string>& rows) const;

private:
    std::map<PageEntries, std::uint16_t> page_index_;
    std::vector<PageEntries> pages_;
    // Parallel to pages_: the label of the code page, or of the code page and first byte, that
    // stored the page first.
    std::vector<std::string> labels_;
    std::map<std::uint16_t, int> shared_;  // pages used again, and how often
    std::map<PageOf, std::uint16_t> page_of_index_;
    std::vector<PageOf> page_of_;
    std::map<std::string, std::uint32_t> offsets_;
    // The same bytes as pool_, still divided into characters, so that source() can break lines
    // between them.
    std::vector<std::string> pool_strings_;
    std::string pool_;
};

// Printable ASCII and the characters of the scripts as they stand; controls, the quote, the
// backslash, the question mark and the invisible formatting characters (bidirectional marks
// among them) as octal escapes.
bool as_it_stands(std::uint32_t c) {
    // A bare quote or backslash would change the literal, and two question marks can begin a
    // trigraph in older language modes.
    if (c < 0x80) return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?';
    if (c < 0xA0) return false;
    // The whole punctuation block is escaped, visible dashes and quotation marks included; this
    // changes how the literal looks, not its bytes.
    if (c >= 0x2000 && c <= 0x206F) return false;
    if (c >= 0xFE00 && c <= 0xFE0F) return false;
    // From U+FFF0 up, only characters beyond the BMP pass, without the tag and variation selector
    // range: U+FFFD is escaped, U+20000 is not.
    if (c == 0xFEFF || c >= 0xFFF0) return c >= 0x10000 && !(c >= 0xE0000 && c <= 0xE0FFF);
    return true;
}

void write_literal(const std::string& utf8, std::string& out) {
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        // The lead byte tells the length of the UTF-8 sequence.
        std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Keeps a sequence cut short from being read past the end of the string.
        if (i + n > utf8.size()) n = utf8.size() - i;
        // The mask keeps the lead byte's payload: 1Fh for two bytes, 0Fh for three, 07h for four.
        // For E3 81 82 the lead leaves 3, and the loop makes it 3042h.
        std::uint32_t c = n == 1 ? lead : lead & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
        if (as_it_stands(c)) {
            out.append(utf8, i, n);
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                char octal[5];
                // Always three digits: an octal escape takes no more than three, so a digit that
                // follows in the pool is not drawn into it.
                std::snprintf(octal, sizeof octal, "\\%03o", static_cast<std::uint8_t>(utf8[i + k]));
                out += octal;
            }
        }
        i += n;
    }
}

std::string number(Entry e) { return e == kNoEntry ? "N" : std::to_string(e); }

std::string hex2(int v) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
}

// Lays out the pool, pages and first-byte tables before kCodePages, because its rows name all
// three. `rows` must come from this same object, since they hold its indexes.
std::string Tables::source(const std::vector<std::string>& rows) const {
    std::ostringstream s;
    s << "// The EBCDIC code pages' conversion tables to UTF-8, as iconv converts each byte and pair.\n"
         "// Written by codepages/make_tables.cpp from the build machine's iconv, never by hand\n"
         "// (`cmake --build build --target codepage-tables` writes it again; a test compares).\n"
         "#include \"codepages/tables.h\"\n\n"
         "#include <iterator>\n\n"
         "namespace veld::codepages::tables {\n\n"
         "namespace {\n"
         "constexpr Entry N = kNoEntry;\n"
         "}  // namespace\n\n";

    s << "// " << pool_strings_.size() << " characters, " << pool_.size() << " bytes.\n";
    s << "const char kPool[] =";
    std::string line;
    std::size_t at = 0;
    std::size_t line_at = 0;
    for (const std::string& utf8 : pool_strings_) {
        std::string piece;
        write_literal(utf8, piece);
        // Breaks before a piece that would take the literal past 96 bytes, so neither a character
        // nor an escape is split. The compiler joins the adjacent literals again.
        if (!line.empty() && line.size() + piece.size() > 96) {
            s << "\n    /* " << line_at << " */ \"" << line << '"';
            line.clear();
        }
        if (line.empty()) line_at = at;
        line += piece;
        // Counts pool bytes, not the length as written: a control escaped as four characters adds
        // 1. The number printed before each literal is therefore the offset an entry holds.
        at += utf8.size();
    }
    if (!line.empty()) s << "\n    /* " << line_at << " */ \"" << line << '"';
    s << ";\n\n";

    s << "// " << pages_.size() << " pages: each page of a single-byte table, of a double-byte table's\n"
         "// first byte; an entry is the UTF-8's offset in kPool << " << kSizeBits << " | its size, or N.\n";
    s << "const Page kPages[] = {\n";
    for (std::size_t p = 0; p < pages_.size(); ++p) {
        s << "    // " << p << ": " << labels_[p];
        // Tells how many later requests were met by this same page.
        if (auto it = shared_.find(static_cast<std::uint16_t>(p)); it != shared_.end())
            s << " (and " << it->second << " more)";
        s << "\n    {\n";
        for (int row = 0; row < 256; row += 16) {
            s << "        /* " << hex2(row) << " */";
            for (int k = 0; k < 16; ++k) s << ' ' << number(pages_[p][row + k]) << ',';
            s << '\n';
        }
        s << "    },\n";
    }
    s << "};\n\n";

    s << "// " << page_of_.size() << " double-byte tables: each first byte's page (0 for a single-byte code page).\n";
    s << "const std::uint16_t kPageOf[][256] = {\n";
    for (std::size_t t = 0; t < page_of_.size(); ++t) {
        s << "    // " << t << "\n    {\n";
        for (int row = 0; row < 256; row += 16) {
            s << "        /* " << hex2(row) << " */";
            for (int k = 0; k < 16; ++k) s << ' ' << page_of_[t][row + k] << ',';
            s << '\n';
        }
        s << "    },\n";
    }
    s << "};\n\n";

    // With constinit the generated file compiles only if the table is initialised at compile time,
    // so it can be used during other static initialisation.
    s << "constinit const CodePage kCodePages[] = {\n";
    for (const std::string& row : rows) s << "    " << row << ",\n";
    s << "};\n"
         "const std::size_t kCodePageCount = std::size(kCodePages);\n\n"
         "}  // namespace veld::codepages::tables\n";
    return s.str();
}

std::string generate() {
    Tables tables;
    std::vector<std::string> rows;
    Ccsid previous = 0;
    for (const Source& source : kSources) {
        // find() searches by halves, so CCSIDs must rise strictly. A duplicate fails here too, and
        // so does 0, the starting value.
        if (source.ccsid <= previous) throw std::runtime_error("the code pages are not in CCSID order");
        previous = source.ccsid;
        iconv_t cd = iconv_open("UTF-8", source.converter);
        if (cd == kNotOpen) throw std::runtime_error(std::string("iconv has no converter ") + source.converter);

        PageEntries single{};
        // An int counter, since an eight-bit one would wrap from 255 to 0 and never end the loop.
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            single[byte] = tables.entry(convert(cd, &byte, 1, false));
        }
        const std::uint16_t single_page = tables.page(single, source.converter);

        // Left all zero for a single-byte code page, which makes page_of() below return table 0.
        PageOf page_of{};
        if (source.mixed) {
            for (int first = 0; first < 256; ++first) {
                PageEntries entries;
                for (int second = 0; second < 256; ++second) {
                    const std::uint8_t pair[2] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)};
                    // The shift bytes are ruled out before iconv is asked, because it would take
                    // them as changes of state and not as half of a character.
                    const bool shift = first == kShiftOut || first == kShiftIn || second == kShiftOut || second == kShiftIn;
                    entries[second] = shift ? kNoEntry : tables.entry(convert(cd, pair, 2, true));
                }
                // A first byte with no valid pair gives a page equal to page 0 and gets that index
                // back.
                page_of[first] = tables.page(entries, std::string(source.converter) + " " + hex2(first) + "xx");
            }
        }
        iconv_close(cd);

        const std::uint16_t double_table = tables.page_of(page_of);
        // The fields follow the order of CodePage. The first row is {37, false, "IBM037",
        // {kPages[1], kPool}, {kPages, kPageOf[0], kPool}}: page 1 because the constructor took
        // page 0.
        rows.push_back("{" + std::to_string(source.ccsid) + ", " + (source.mixed ? "true" : "false") + ", \"" +
                       source.converter + "\", {kPages[" + std::to_string(single_page) + "], kPool}, {kPages, kPageOf[" +
                       std::to_string(double_table) + "], kPool}}");
    }
    return tables.source(rows);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tables OUTPUT\n");
        return 2;
    }
    std::string text;
    try {
        // Done before the output is opened, so a missing converter or an exceeded limit leaves an
        // existing file as it was.
        text = generate();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_tables: %s\n", e.what());
        return 1;
    }
    // Binary mode keeps line ends the same on every platform.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the check, because buffered bytes may fail to be written only at this point.
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_tables: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
