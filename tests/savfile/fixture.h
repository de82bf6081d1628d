// Small save files built in the test: a stream of blocks with block 0, entries and
// descriptors laid out as the reader expects, turned into 528-byte records with trailers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "savfile/savfile.h"

namespace veld::savfile::test {

using Bytes = std::vector<std::uint8_t>;

// The invariant characters in EBCDIC (CCSID 37) and back; others become '?'.
inline std::uint8_t to_e(char c) {
    if (c >= 'A' && c <= 'I') return static_cast<std::uint8_t>(0xC1 + (c - 'A'));
    if (c >= 'J' && c <= 'R') return static_cast<std::uint8_t>(0xD1 + (c - 'J'));
    if (c >= 'S' && c <= 'Z') return static_cast<std::uint8_t>(0xE2 + (c - 'S'));
    if (c >= 'a' && c <= 'i') return static_cast<std::uint8_t>(0x81 + (c - 'a'));
    if (c >= 'j' && c <= 'r') return static_cast<std::uint8_t>(0x91 + (c - 'j'));
    if (c >= 's' && c <= 'z') return static_cast<std::uint8_t>(0xA2 + (c - 's'));
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(0xF0 + (c - '0'));
    switch (c) {
        case '*': return 0x5C;
        case '.': return 0x4B;
        case '_': return 0x6D;
        default: return 0x40;
    }
}

inline std::string ascii(const std::vector<std::uint8_t>& e) {
    std::string out;
    for (std::uint8_t b : e) {
        char c = '?';
        for (int i = 32; i < 127; ++i)
            if (to_e(static_cast<char>(i)) == b && (b != 0x40 || i == ' ')) {
                c = static_cast<char>(i);
                break;
            }
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The text of an optional field, trimmed; "<none>" when the file gives none.
inline std::string ascii(const std::optional<Text>& t) { return t ? ascii(t->bytes) : "<none>"; }

// "P12": a name and a number, appended in turn (GCC 12 at -O3 takes "P" + std::to_string(n) for
// an overlapping copy, -Wrestrict).
inline std::string numbered(std::string_view prefix, std::size_t n) {
    std::string name(prefix);
    name += std::to_string(n);
    return name;
}

inline void put(Bytes& b, std::size_t at, std::uint64_t value, int width) {
    if (b.size() < at + static_cast<std::size_t>(width)) b.resize(at + static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

inline void put_text(Bytes& b, std::size_t at, std::string_view s, std::size_t width) {
    if (b.size() < at + width) b.resize(at + width);
    for (std::size_t i = 0; i < width; ++i) b[at + i] = i < s.size() ? to_e(s[i]) : 0x40;
}

inline void put_bytes(Bytes& b, std::size_t at, const Bytes& s) {
    if (b.size() < at + s.size()) b.resize(at + s.size());
    std::copy(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

inline constexpr std::uint64_t kTimestamp = 0x8000000000000000ULL;  // 2000-01-01 00:00:00

struct FixtureMember {
    std::string file, member;
    std::uint16_t code = 0x0B90;
    std::string text;
    std::uint16_t ccsid = 37;
    std::string source_type;
    std::uint32_t current = 0;
};

struct FixtureObject {
    std::string name;
    std::uint16_t type = 0x0201;
    std::string owner = "QPGMR";
    std::uint32_t size = 8192;
    std::string text;
    std::string attribute;
    std::vector<FixtureMember> members;  // *FILE: the member list and member rows
    // *FILE: journaled (file record +0Ch 40h), a journal section of this many bytes after the
    // member list (its length in its first u16); 0: not journaled.
    std::uint16_t journal_section = 0;
};

struct FixtureDescriptor {
    std::string library = "MYLIB";
    std::uint8_t command = 0x02;
    std::uint64_t saved_at = kTimestamp;
    std::optional<std::uint32_t> count;  // the objects' number when not given
    std::vector<FixtureObject> objects;
    // *FILE objects' record format fields, by object index (names as ASCII bytes).
    std::vector<std::vector<Field>> fields;
    // The older layout of saves whose target release is below 40h: the library section at
    // data offset 100h of the space, a 50h-byte header (no ASP device, no system name).
    bool older = false;
};

// The bytes of a descriptor entry: header, blocks 1-7, space header at block 8, the library
// section at block 16, object entries, then each object's file record and field list.
inline Bytes descriptor_entry(const FixtureDescriptor& d, std::uint8_t release = 0x46, std::uint8_t target = 0x45) {
    Bytes e(512);
    put(e, 0, 0xFFFFFFFF, 4);
    put_text(e, 4, "QSRDSSPC.1", 30);
    put(e, 0x22, 0x19DB, 2);
    e[0x52] = release;
    e[0x54] = target;
    e.resize(16 * 512);
    put(e, 8 * 512 + 0x1D, d.older ? 0x100 : 0x1000, 3);
    const std::size_t sec = d.older ? 8 * 512 + 0x100 : 16 * 512;
    const std::size_t objects_at = d.older ? 0x50 : 0x70;
    Bytes s(objects_at);
    s[0] = d.command;
    s[1] = static_cast<std::uint8_t>(d.older ? 0x41 : target + 3);
    put_text(s, 2, d.library, 30);
    put(s, 0x20, 0x0401, 2);
    put(s, 0x22, d.saved_at, 8);
    put(s, 0x2A, d.count.value_or(static_cast<std::uint32_t>(d.objects.size())), 4);
    put_text(s, 0x33, "  1234567", 9);
    if (!d.older) {
        put_text(s, 0x50, "*SYSBAS", 10);
        put_text(s, 0x65, "SYSTEM1", 8);
    }
    std::size_t next = objects_at + 151 * d.objects.size();
    next = (next + 15) / 16 * 16;
    for (std::size_t i = 0; i < d.objects.size(); ++i) {
        const FixtureObject& o = d.objects[i];
        const std::size_t at = objects_at + 151 * i;
        put_text(s, at, o.name, 30);
        put(s, at + 0x1E, o.type, 2);
        put_text(s, at + 0x20, o.owner, 30);
        put(s, at + 0x43, o.size, 4);
        if (o.type == 0x1901) {
            const std::size_t record = next;
            put(s, record, o.members.size(), 4);
            put(s, record + 0x14, 0x1F0, 4);
            put(s, record + 0x40, 0xC000, 2);
            std::size_t row = record + 0x200;
            for (const FixtureMember& m : o.members) {
                if (m.code != 0x0B90) continue;
                s.resize(row + 0xE0);
                put(s, row, 0xD0, 4);
                put_text(s, row + 4, m.member, 10);
                s[row + 0x2E] = static_cast<std::uint8_t>(m.text.size());
                put_text(s, row + 0x2F, m.text, 50);
                put(s, row + 0x61, m.ccsid, 2);
                put_text(s, row + 0x63, "1200102030405", 13);
                put(s, row + 0x91, m.current, 4);
                put(s, row + 0x95, 0, 4);
                put_text(s, row + 0xA1, m.source_type, 10);
                put_text(s, row + 0xB5, "1210203040506", 13);
                row += 0xE0;
            }
            put(s, record + 4, row - record - 0x10, 4);  // the member list, 10h bytes on
            for (const FixtureMember& m : o.members) {
                put_text(s, row, m.file, 10);
                put_text(s, row + 10, m.member, 10);
                put_text(s, row + 20, "", 10);
                put(s, row + 30, m.code, 2);
                row += 32;
            }
            if (o.journal_section > 0) {
                put(s, record + 0x0C, 0x40, 4);
                put_text(s, record + 0x20, "QSQJRN    " + d.library, 20);
                put(s, row, o.journal_section, 2);
                put_text(s, row + 8, "QSQJRN    " + d.library, 20);
                s.resize(std::max(s.size(), row + o.journal_section));
                row += o.journal_section;
            }
            put(s, at + 0x47, record, 4);
            next = row;
        }
        put(s, at + 0x4B, next, 4);
        // [0] text, [1] creation data, [2] creator and system, [3] references, [4] attribute
        put(s, next, o.text.size(), 4);
        put_text(s, next + 4, o.text, o.text.size());
        next += 4 + o.text.size();
        put(s, next, 168, 4);
        put_text(s, next + 4, "", 168);
        put_text(s, next + 4 + 43, "V7R4M0", 6);
        put_text(s, next + 4 + 49, "1191231235959", 13);
        next += 4 + 168;
        put(s, next, 18, 4);
        put_text(s, next + 4, "OWNER     SYSTEM1", 18);
        next += 4 + 18;
        put(s, next, 0, 4);
        next += 4;
        put(s, next, 10, 4);
        put_text(s, next + 4, o.attribute, 10);
        next += 4 + 10;
        next = (next + 15) / 16 * 16;
        const std::vector<Field> none;
        const std::vector<Field>& fields = i < d.fields.size() ? d.fields[i] : none;
        if (o.type == 0x1901 && !fields.empty()) {  // the record format area after it
            const std::size_t record = static_cast<std::size_t>((s[at + 0x47] << 24) | (s[at + 0x48] << 16) |
                                                                (s[at + 0x49] << 8) | s[at + 0x4A]);
            put(s, record + 0x10, next - record, 4);
            put_text(s, next + 0x64, o.name, 10);
            put(s, next + 0xAD, fields.size(), 2);
            std::size_t f = next + 0xAF;
            for (const Field& field : fields) {
                s.resize(f + 0x90);
                put(s, f, 0x90, 2);
                put_text(s, f + 2, std::string(field.name.bytes.begin(), field.name.bytes.end()), 10);
                put_text(s, f + 12, std::string(field.name.bytes.begin(), field.name.bytes.end()), 10);
                put(s, f + 0x16, field.type, 2);
                put(s, f + 0x19, field.offset, 2);
                put(s, f + 0x1B, field.offset, 2);
                put(s, f + 0x1D, field.length, 2);
                put(s, f + 0x1F, field.digits, 2);
                put(s, f + 0x21, field.decimals, 2);
                put(s, f + 0x4F, field.ccsid.value_or(0), 2);
                f += 0x90;
            }
            next = (f + 15) / 16 * 16;
        }
    }
    s.resize(std::max(s.size(), next));
    put_bytes(e, sec, s);
    e.resize((e.size() + 511) / 512 * 512);
    put(e, 0xCC, e.size() / 512, 4);
    put(e, 0x48, e.size() / 512 - 1, 4);
    return e;
}

// An entry of `blocks` blocks (header included) whose body is a repeated byte.
inline Bytes object_entry(std::string_view name, std::uint16_t code, std::uint32_t blocks, std::uint8_t fill = 0x5A) {
    Bytes e(std::size_t{blocks} * 512, fill);
    std::fill(e.begin(), e.begin() + 512, 0);
    put(e, 0, 0xFFFFFFFF, 4);
    put_text(e, 4, name, 30);
    put(e, 0x22, code, 2);
    put(e, 0x48, blocks - 1, 4);
    e[0x52] = 0x46;
    e[0x54] = 0x45;
    put(e, 0xCC, blocks, 4);
    return e;
}

// A compressed entry: header with the sizes, then the body as given.
inline Bytes compressed_entry(std::string_view name, std::uint16_t code, std::uint32_t blocks, const Bytes& body) {
    Bytes e = object_entry(name, code, 1);
    put(e, 0xCC, blocks, 4);
    put(e, 0x48, (body.size() + 511) / 512, 4);
    put(e, 0x174, body.size(), 4);
    e.insert(e.end(), body.begin(), body.end());
    return e;
}

// A member-data entry: header, the counts at +1128h/+1138h/+1140h, the record area at
// +1000h + H x 512 with its header (0003h, the slot length) and slot 0 (blanks, 00h), then one
// slot per (status, record) given, each record blank-padded to `record_length`.
struct FixtureSlot {
    std::uint8_t status = 0x80;
    Bytes record;
};
inline Bytes member_entry(std::string_view file, std::string_view member, std::uint16_t record_length,
                          const std::vector<FixtureSlot>& slots, std::uint16_t area_block = 8) {
    std::string name(file);
    name.resize(10, ' ');
    name += member;
    Bytes e = object_entry(name, 0x0B90, 1);
    e.resize(0x1000 + std::size_t{area_block} * 512, 0);
    put(e, 0x1002, area_block, 2);
    std::uint64_t deleted = 0;
    for (const FixtureSlot& s : slots) deleted += s.status == 0xC0;
    put(e, 0x1128, slots.size(), 8);
    put(e, 0x1138, deleted, 8);
    put(e, 0x1140, slots.size() + 4, 8);
    const std::size_t area = e.size();
    const std::size_t slot = std::size_t{record_length} + 1;
    e.resize(area + 0x20 + slot * (slots.size() + 1), 0x40);
    std::fill(e.begin() + static_cast<std::ptrdiff_t>(area), e.begin() + static_cast<std::ptrdiff_t>(area + 0x20), 0);
    put(e, area, 0x0003, 2);
    put(e, area + 0x1A, slot, 2);
    e[area + 0x20] = 0x00;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::size_t at = area + 0x20 + (i + 1) * slot;
        e[at] = slots[i].status;
        std::copy_n(slots[i].record.begin(), std::min<std::size_t>(slots[i].record.size(), record_length),
                    e.begin() + static_cast<std::ptrdiff_t>(at + 1));
    }
    e.resize((e.size() + 511) / 512 * 512, 0);
    put(e, 0xCC, e.size() / 512, 4);
    put(e, 0x48, e.size() / 512 - 1, 4);
    return e;
}

// A source record: the sequence and date as F-zoned digits, then the text (CCSID 37 letters).
inline Bytes source_line(std::string_view seq6, std::string_view date6, std::string_view text) {
    Bytes r;
    for (char c : seq6) r.push_back(to_e(c));
    for (char c : date6) r.push_back(to_e(c));
    for (char c : text) r.push_back(to_e(c));
    return r;
}

// An entry's body (the bytes after its header) as literal control-byte runs of 63 bytes.
inline Bytes literal_runs(const Bytes& entry) {
    Bytes body;
    for (std::size_t i = 512; i < entry.size(); i += 63) {
        const std::size_t n = std::min<std::size_t>(63, entry.size() - i);
        body.push_back(static_cast<std::uint8_t>(n));
        body.insert(body.end(), entry.begin() + static_cast<std::ptrdiff_t>(i),
                    entry.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    return body;
}

// Control-byte runs that give `bytes` blanks.
inline Bytes blank_runs(std::size_t bytes) {
    Bytes b;
    for (; bytes > 0; bytes -= std::min<std::size_t>(bytes, 63)) b.push_back(static_cast<std::uint8_t>(0x80 | std::min<std::size_t>(bytes, 63)));
    return b;
}

// The stream of a save: block 0 (timestamp, record count, machine, target), blocks 1-7,
// then the entries, each directly after the one before, or at the next 512 boundary (zeros
// between) when added with `pad`.
struct SaveStream {
    Bytes bytes = Bytes(8 * 512);
    explicit SaveStream(std::uint8_t target = 0x45) {
        put(bytes, 0, kTimestamp + 0x1000, 8);
        put_text(bytes, 0x10, "42A", 4);
        put_text(bytes, 0x14, "8286", 4);
        bytes[0x32] = target;
    }
    SaveStream& add(const Bytes& entry, bool pad = false) {
        bytes.insert(bytes.end(), entry.begin(), entry.end());
        if (pad) bytes.resize((bytes.size() + 511) / 512 * 512);
        return *this;
    }
};

// The records of a stream: each block with its trailer (record number, and for an
// all-zero block the check data of block 0's timestamp and record number x 2000h).
inline Bytes records(Bytes stream, bool set_count = true) {
    stream.resize((stream.size() + 511) / 512 * 512);
    const std::size_t n = stream.size() / 512;
    if (set_count) {
        put(stream, 8, n, 4);
        put(stream, 0x3C, n, 4);
    }
    Bytes file;
    for (std::size_t r = 0; r < n; ++r) {
        Bytes rec(stream.begin() + static_cast<std::ptrdiff_t>(r * 512),
                  stream.begin() + static_cast<std::ptrdiff_t>((r + 1) * 512));
        rec.resize(528);
        put(rec, 512, r + 1, 4);
        if (std::all_of(rec.begin(), rec.begin() + 512, [](std::uint8_t b) { return b == 0; })) {
            std::copy(stream.begin(), stream.begin() + 8, rec.begin() + 516);
            put(rec, 524, static_cast<std::uint32_t>((r + 1) * 0x2000), 4);
        }
        file.insert(file.end(), rec.begin(), rec.end());
    }
    return file;
}

inline SaveFile read(const Bytes& file, Mode mode = Mode::check, std::size_t chunk = SIZE_MAX) {
    MemorySource source(file, chunk);
    return read_save_file(source, "T.SAV", {mode, 4});
}

inline std::vector<std::string> messages(const std::vector<Problem>& problems) {
    std::vector<std::string> out;
    for (const Problem& p : problems) {
        const char* at = p.at == Problem::At::record ? "record " : p.at == Problem::At::block ? "block " : "file";
        out.push_back(std::string(at) + (p.at == Problem::At::file ? "" : std::to_string(p.number)) + ": " + p.message);
    }
    return out;
}
inline std::vector<std::string> messages(const SaveFile& s) { return messages(s.problems); }

}  // namespace veld::savfile::test
