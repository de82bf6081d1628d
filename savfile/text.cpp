// The CCSID table, and the decoder of fields over a converter of runs: the byte tables of
// single-byte CCSIDs and the SO/SI rule of mixed text.
#include "savfile/text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "savfile/codes.h"

namespace veld::savfile {

namespace {

constexpr std::uint8_t kShiftOut = 0x0E;
constexpr std::uint8_t kShiftIn = 0x0F;

struct KnownCcsid {
    Ccsid ccsid;
    bool mixed;  // SO/SI double-byte runs
};

// Single-byte CCSIDs (each number is its code page's), then the mixed ones.
constexpr KnownCcsid kCcsids[] = {
    {37, false},   {273, false},  {277, false},  {278, false},  {280, false},  {284, false},  {285, false},
    {297, false},  {420, false},  {424, false},  {500, false},  {870, false},  {871, false},  {875, false},
    {1025, false}, {1026, false}, {1047, false}, {1112, false}, {1122, false}, {1123, false}, {1130, false},
    {1132, false}, {1137, false}, {1140, false}, {1141, false}, {1142, false}, {1143, false}, {1144, false},
    {1145, false}, {1146, false}, {1147, false}, {1148, false}, {1149, false}, {1153, false}, {1154, false},
    {1155, false}, {1156, false}, {1157, false}, {1158, false}, {1160, false}, {1164, false},
    // Japanese: 5026 and 930 Katakana, 5035 and 939 Latin; 1390 and 1399 with the euro.
    {930, true},   {939, true},   {5026, true},  {5035, true},  {1390, true},  {1399, true},
    // Korean, Simplified and Traditional Chinese.
    {933, true},   {935, true},   {937, true},   {1364, true},  {1388, true},  {1371, true},
};

const KnownCcsid* find(Ccsid ccsid) {
    for (const KnownCcsid& c : kCcsids)
        if (c.ccsid == ccsid) return &c;
    return nullptr;
}

// The form of a unit that could not be decoded: \xHH for each of its bytes.
void append_escaped(std::span<const std::uint8_t> unit, std::string& utf8) {
    for (std::uint8_t byte : unit) {
        utf8 += "\\x";
        utf8 += hex(byte, 2);
    }
}

TextResult escaped(std::span<const std::uint8_t> ebcdic, std::string& utf8) {
    append_escaped(ebcdic, utf8);
    return TextResult::unknown_ccsid;
}

// What each byte of a single-byte code page converts to: its UTF-8 (or its escape), so that a
// field converts without a call to the converter per field or per byte.
struct ByteTable {
    struct Entry {
        char utf8[4];       // the character (or the escape \xHH), zero-padded
        std::uint8_t size;  // 1 to 4
        bool exact;
    };
    std::array<Entry, 256> entries{};
};

TextResult by_table(const ByteTable& t, std::span<const std::uint8_t> ebcdic, std::string& utf8) {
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

}  // namespace

bool known_ccsid(Ccsid ccsid) { return find(ccsid) != nullptr; }

bool is_mixed(Ccsid ccsid) {
    const KnownCcsid* c = find(ccsid);
    return c && c->mixed;
}

struct TextDecoder::Known {
    Ccsid ccsid;
    bool converts;                     // the converter has the CCSID
    bool mixed;
    std::unique_ptr<ByteTable> table;  // single-byte: made on first use
};

TextDecoder::TextDecoder(RunConverter& converter) : converter_(converter) {}
TextDecoder::~TextDecoder() = default;

// Only CCSIDs of the table are kept, so the list stays as small as the table.
TextDecoder::Known* TextDecoder::known(Ccsid ccsid) {
    for (const std::unique_ptr<Known>& k : known_)
        if (k->ccsid == ccsid) return k.get();
    const KnownCcsid* c = find(ccsid);
    if (!c) return nullptr;
    known_.push_back(std::make_unique<Known>(Known{ccsid, converter_.converts(ccsid), c->mixed, nullptr}));
    return known_.back().get();
}

bool TextDecoder::run(Ccsid ccsid, Width width, std::span<const std::uint8_t> bytes, std::string& utf8) {
    bool exact = true;
    while (!bytes.empty()) {
        bytes = bytes.subspan(std::min(converter_.convert(ccsid, width, bytes, utf8), bytes.size()));
        if (bytes.empty()) break;
        const std::size_t unit = std::min<std::size_t>(static_cast<std::size_t>(width), bytes.size());
        append_escaped(bytes.first(unit), utf8);
        bytes = bytes.subspan(unit);
        exact = false;
    }
    return exact;
}

// The shifts are followed here, not left to the converter (iconv passes over a stray one
// without a word); the converter converts the runs between them.
bool TextDecoder::mixed(Known& k, std::span<const std::uint8_t> ebcdic, std::string& utf8) {
    const std::uint8_t* p = ebcdic.data();
    const std::size_t n = ebcdic.size();
    bool exact = true;
    bool double_byte = false;
    std::size_t i = 0;
    while (i < n) {
        // No double-byte character holds 0Eh or 0Fh, so a shift ends a run wherever it stands;
        // half a character before it is undecodable.
        std::size_t j = i;
        while (j < n && p[j] != kShiftOut && p[j] != kShiftIn) ++j;
        exact &= run(k.ccsid, double_byte ? Width::double_byte : Width::single, ebcdic.subspan(i, j - i), utf8);
        if (j == n) break;  // a double-byte run the field's end cuts short keeps what it holds
        if (p[j] == (double_byte ? kShiftIn : kShiftOut)) {
            double_byte = !double_byte;
        } else {
            append_escaped(ebcdic.subspan(j, 1), utf8);  // SI outside a run, SO inside one
            exact = false;
        }
        i = j + 1;
    }
    return exact;
}

void TextDecoder::make_table(Known& k) {
    k.table = std::make_unique<ByteTable>();
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t byte[1] = {static_cast<std::uint8_t>(b)};
        std::string one;
        bool exact = false;
        if (byte[0] != kShiftOut && byte[0] != kShiftIn)
            exact = converter_.convert(k.ccsid, Width::single, byte, one) == 1 && !one.empty() && one.size() <= 4;
        if (!exact) {  // escaped, as in mixed text
            one.clear();
            append_escaped(byte, one);
        }
        ByteTable::Entry& e = k.table->entries[byte[0]];
        std::memcpy(e.utf8, one.data(), one.size());
        e.size = static_cast<std::uint8_t>(one.size());
        e.exact = exact;
    }
}

TextResult TextDecoder::to_utf8(std::span<const std::uint8_t> ebcdic, Ccsid ccsid, std::string& utf8) {
    utf8.clear();
    Known* k = known(text_ccsid(ccsid));
    if (!k || !k->converts) return escaped(ebcdic, utf8);
    if (k->mixed) return mixed(*k, ebcdic, utf8) ? TextResult::exact : TextResult::undecodable;
    if (!k->table) make_table(*k);
    return by_table(*k->table, ebcdic, utf8);
}

}  // namespace veld::savfile
