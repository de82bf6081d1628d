// The CCSID table, the decoded form of a text, and the decoder of fields over a converter of
// runs: the byte tables of single-byte CCSIDs and the SO/SI rule of mixed text.
#include "savfile/text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/utf8.h"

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

// What each byte of a single-byte code page converts to: its UTF-8, or for a byte without a
// character the byte as a DecodedText holds it, so that a field converts without a call to the
// converter per field or per byte.
struct ByteTable {
    struct Entry {
        char utf8[4];       // the character (or the held byte), zero-padded
        std::uint8_t size;  // 1 to 4
        bool exact;
    };
    std::array<Entry, 256> entries{};
    // The byte's character when it is one byte of UTF-8 (most of any code page's text) in the
    // low byte, and 100h when it is not: a field of such bytes alone converts a byte to a byte.
    std::array<std::uint16_t, 256> single{};
};

// Whether `s` is one character of valid UTF-8 (no surrogate, nothing above U+10FFFF, no
// overlong form): what a table entry may hold.
bool one_character(std::string_view s) {
    if (s.empty() || s.size() > 4) return false;
    const auto b = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const std::size_t n = b(0) < 0x80                    ? 1
                          : b(0) >= 0xC2 && b(0) <= 0xDF ? 2
                          : b(0) >= 0xE0 && b(0) <= 0xEF ? 3
                          : b(0) >= 0xF0 && b(0) <= 0xF4 ? 4
                                                         : 0;
    if (n != s.size()) return false;
    for (std::size_t i = 1; i < n; ++i)
        if ((b(i) & 0xC0) != 0x80) return false;
    if (n == 3 && b(0) == 0xE0 && b(1) < 0xA0) return false;   // overlong
    if (n == 3 && b(0) == 0xED && b(1) >= 0xA0) return false;  // a surrogate
    if (n == 4 && b(0) == 0xF0 && b(1) < 0x90) return false;   // overlong
    if (n == 4 && b(0) == 0xF4 && b(1) >= 0x90) return false;  // above U+10FFFF
    return true;
}

// Writes the field into `stored` by the table; whether every byte had its character.
bool by_table(const ByteTable& t, std::span<const std::uint8_t> ebcdic, std::string& stored) {
    // First as if every byte were one byte of UTF-8: the steps are independent of one
    // another, so they run several at a time; a byte that is not undoes it.
    // Eight bytes at a time through locals, which the output cannot alias; one look-up a byte.
    const std::size_t n = ebcdic.size();
    stored.resize(n);
    char* out = stored.data();
    const std::uint8_t* in = ebcdic.data();
    unsigned wider = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint8_t b[8];
        char c[8];
        std::memcpy(b, in + i, 8);
        for (int k = 0; k < 8; ++k) {
            const std::uint16_t e = t.single[b[k]];
            c[k] = static_cast<char>(e);
            wider |= e;
        }
        std::memcpy(out + i, c, 8);
    }
    for (; i < n; ++i) {
        const std::uint16_t e = t.single[in[i]];
        out[i] = static_cast<char>(e);
        wider |= e;
    }
    wider >>= 8;
    if (wider == 0) return true;
    bool exact = true;
    stored.resize(ebcdic.size() * 4);
    out = stored.data();
    for (std::uint8_t byte : ebcdic) {
        const ByteTable::Entry& e = t.entries[byte];
        std::memcpy(out, e.utf8, 4);  // room for 4 bytes a byte; the next overwrites the padding
        out += e.size;
        exact &= e.exact;
    }
    stored.resize(static_cast<std::size_t>(out - stored.data()));
    return exact;
}

}  // namespace

bool known_ccsid(Ccsid ccsid) { return find(ccsid) != nullptr; }

bool is_mixed(Ccsid ccsid) {
    const KnownCcsid* c = find(ccsid);
    return c && c->mixed;
}

void DecodedText::append_byte(std::uint8_t undecodable) {
    char held[3];
    hold(undecodable, held);
    stored_.append(held, 3);
    ++bytes_;
}

void DecodedText::append(const DecodedText& other) {
    stored_ += other.stored_;
    bytes_ += other.bytes_;
}

std::string DecodedText::utf8(std::string_view mark) const {
    if (bytes_ == 0) return stored_;
    std::string out;
    out.reserve(stored_.size());
    visit([&out](std::string_view characters) { out += characters; }, [&out, mark](std::uint8_t) { out += mark; });
    return out;
}

void DecodedText::trim_padding() {
    while (!stored_.empty() && (stored_.back() == ' ' || stored_.back() == '\0')) stored_.pop_back();
}

void DecodedText::trim_leading_blanks() { stored_.erase(0, std::min(stored_.find_first_not_of(' '), stored_.size())); }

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

void TextDecoder::run(Ccsid ccsid, Width width, std::span<const std::uint8_t> bytes, DecodedText& text) {
    while (!bytes.empty()) {
        bytes = bytes.subspan(std::min(converter_.convert(ccsid, width, bytes, text.stored_), bytes.size()));
        if (bytes.empty()) break;
        const std::size_t unit = std::min<std::size_t>(static_cast<std::size_t>(width), bytes.size());
        for (std::uint8_t byte : bytes.first(unit)) text.append_byte(byte);
        bytes = bytes.subspan(unit);
    }
}

// The shifts are followed here, not left to the converter (iconv passes over a stray one
// without a word); the converter converts the runs between them.
void TextDecoder::mixed(Known& k, std::span<const std::uint8_t> ebcdic, DecodedText& text) {
    const std::uint8_t* p = ebcdic.data();
    const std::size_t n = ebcdic.size();
    bool double_byte = false;
    std::size_t i = 0;
    while (i < n) {
        // No double-byte character holds 0Eh or 0Fh, so a shift ends a run wherever it stands;
        // half a character before it is undecodable.
        std::size_t j = i;
        while (j < n && p[j] != kShiftOut && p[j] != kShiftIn) ++j;
        run(k.ccsid, double_byte ? Width::double_byte : Width::single, ebcdic.subspan(i, j - i), text);
        if (j == n) break;  // a double-byte run the field's end cuts short keeps what it holds
        if (p[j] == (double_byte ? kShiftIn : kShiftOut)) double_byte = !double_byte;
        else text.append_byte(p[j]);  // SI outside a run, SO inside one
        i = j + 1;
    }
}

void TextDecoder::make_table(Known& k) {
    k.table = std::make_unique<ByteTable>();
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t byte[1] = {static_cast<std::uint8_t>(b)};
        std::string one;
        bool exact = false;
        if (byte[0] != kShiftOut && byte[0] != kShiftIn)
            exact = converter_.convert(k.ccsid, Width::single, byte, one) == 1 && one_character(one);
        if (!exact) {  // held as the byte, as in mixed text
            one.assign(3, '\0');
            DecodedText::hold(byte[0], one.data());
        }
        ByteTable::Entry& e = k.table->entries[byte[0]];
        std::memcpy(e.utf8, one.data(), one.size());
        e.size = static_cast<std::uint8_t>(one.size());
        e.exact = exact;
        k.table->single[byte[0]] = static_cast<std::uint16_t>(
            static_cast<unsigned char>(one[0]) | (exact && one.size() == 1 ? 0 : 0x100));
    }
}

TextResult TextDecoder::decode(std::span<const std::uint8_t> ebcdic, Ccsid ccsid, DecodedText& text) {
    text.stored_.clear();
    text.bytes_ = 0;
    Known* k = known(text_ccsid(ccsid));
    if (!k || !k->converts) {
        for (std::uint8_t byte : ebcdic) text.append_byte(byte);
        return TextResult::unknown_ccsid;
    }
    if (k->mixed) {
        mixed(*k, ebcdic, text);
    } else {
        if (!k->table) make_table(*k);
        if (!by_table(*k->table, ebcdic, text.stored_))  // the bytes held are counted only then
            for (std::uint8_t byte : ebcdic) text.bytes_ += !k->table->entries[byte].exact;
    }
    return text.exact() ? TextResult::exact : TextResult::undecodable;
}

TextResult TextDecoder::decode_double_byte(std::span<const std::uint8_t> pairs, Ccsid mixed, DecodedText& text) {
    text.stored_.clear();
    text.bytes_ = 0;
    Known* k = known(mixed);
    if (!k || !k->converts || !k->mixed) {
        for (std::uint8_t byte : pairs) text.append_byte(byte);
        return TextResult::unknown_ccsid;
    }
    run(k->ccsid, Width::double_byte, pairs, text);
    return text.exact() ? TextResult::exact : TextResult::undecodable;
}

DecodedText utf16be_text(std::span<const std::uint8_t> bytes) {
    DecodedText text;
    std::string run;  // characters not yet appended
    auto unit = [&](std::size_t i) { return static_cast<char32_t>(bytes[i] << 8 | bytes[i + 1]); };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
            append_utf8(run, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00));
            i += 2;
        } else if (u >= 0xD800 && u < 0xE000) {
            text.append(run);
            run.clear();
            text.append_byte(bytes[i]);
            text.append_byte(bytes[i + 1]);
        } else {
            append_utf8(run, u);
        }
    }
    text.append(run);
    if (bytes.size() % 2 != 0) text.append_byte(bytes.back());
    return text;
}

}  // namespace veld::savfile
