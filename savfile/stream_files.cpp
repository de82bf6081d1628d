// The descriptor of a save of integrated-file-system objects: its chain of tagged records read
// into stream file objects with their paths.
//
// What one save of this kind (a saved save file inside a fix package, holding one stream file)
// shows, and the rule read from it; a descriptor that does not follow it is not understood:
// - The data area starts with the save command 14h, a byte, u16 the offset of the first record,
//   and at +4 the time the save started (the save file's block 0 is written two seconds later).
// - A record is a tag of three EBCDIC letters and a zero byte, a byte n, then n fields of five
//   bytes: one byte and a u32 offset in the data area (0: none).
// - "HDR": the save's header (serial number, releases as text, system name); field 0 is the
//   first directory.
// - "DIR": a directory; field 0 the next directory, field 1 its first link, field 2 its path
//   (u32 length in bytes, then UTF-16BE).
// - "LNK": a name in the directory; field 0 the next link, field 1 its name (5 bytes of
//   language and country, "ENUUS", then u32 length and UTF-16BE), field 7 the entry that holds
//   the object: u32 1, the entry code (1E01h, with "*STMF" written beside it in the record)
//   and the 30-byte entry name (the file's ID, which the entry header carries as its name).
#include <set>

#include "savfile/descriptor_private.h"

namespace veld::savfile {

namespace {

constexpr std::uint8_t kHdr[4] = {0xC8, 0xC4, 0xD9, 0x00};  // "HDR"
constexpr std::uint8_t kDir[4] = {0xC4, 0xC9, 0xD9, 0x00};  // "DIR"
constexpr std::uint8_t kLnk[4] = {0xD3, 0xD5, 0xD2, 0x00};  // "LNK"
constexpr std::size_t kField = 5;

// The fields of the record with this tag at `at`; none when another stands there.
std::optional<std::vector<std::uint32_t>> record(const Bytes& area, std::uint64_t at, const std::uint8_t (&tag)[4]) {
    std::span<const std::uint8_t> head = area.span(at, 5);
    if (at == 0 || head.empty() || !std::equal(tag, tag + 4, head.begin())) return std::nullopt;
    const std::size_t n = head[4];
    if (!area.has(at + 5, n * kField)) return std::nullopt;
    std::vector<std::uint32_t> fields(n);
    for (std::size_t i = 0; i < n; ++i) fields[i] = *area.u(at + 5 + i * kField + 1, 4);
    return fields;
}

// u32 length in bytes, then that much UTF-16BE.
std::optional<DecodedText> utf16_text(const Bytes& area, std::uint64_t at) {
    std::optional<std::uint32_t> length = area.u(at, 4);
    if (!length || *length % 2 != 0 || !area.has(at + 4, *length)) return std::nullopt;
    return utf16be_text(area.span(at + 4, *length));
}

}  // namespace

std::optional<std::string> read_stream_file_save(const Bytes& area, Descriptor& d, std::vector<Object>& objects) {
    if (std::optional<std::uint64_t> started = area.u64(4); started && *started != 0) {
        d.saved_at_raw = started;
        d.saved_at = time_of_day(*started);
    }
    std::optional<std::vector<std::uint32_t>> header = record(area, area.u(2, 2).value_or(0), kHdr);
    if (!header || header->empty()) return "no header record (\"HDR\") where its first record should be";
    // Each record is read once: a chain that comes back to one is not understood.
    std::set<std::uint64_t> seen;
    for (std::uint64_t dir_at = (*header)[0]; dir_at != 0;) {
        std::optional<std::vector<std::uint32_t>> dir = record(area, dir_at, kDir);
        if (!dir || dir->size() < 3 || !seen.insert(dir_at).second)
            return "no directory record (\"DIR\") at " + std::to_string(dir_at) + " of its data";
        std::optional<DecodedText> path = utf16_text(area, (*dir)[2]);
        if (!path) return "the path of the directory record at " + std::to_string(dir_at);
        for (std::uint64_t link_at = (*dir)[1]; link_at != 0;) {
            std::optional<std::vector<std::uint32_t>> link = record(area, link_at, kLnk);
            if (!link || link->size() < 8 || !seen.insert(link_at).second)
                return "no link record (\"LNK\") at " + std::to_string(link_at) + " of its data";
            std::optional<DecodedText> name = utf16_text(area, std::uint64_t{(*link)[1]} + 5);
            const std::uint64_t held = (*link)[7];
            if (!name || area.u(held, 4) != 1u || !area.has(held + 4, 32))
                return "the name or the entry of the link record at " + std::to_string(link_at);
            Object o;
            o.type = static_cast<std::uint16_t>(*area.u(held + 4, 2));
            o.name = *area.text(held + 6, 30);
            o.path = *path;
            o.path->append(DecodedText("/"));
            o.path->append(*name);
            d.expected.add_object(o.name.bytes, o.type);
            objects.push_back(std::move(o));
            link_at = (*link)[0];
        }
        dir_at = (*dir)[0];
    }
    return std::nullopt;
}

}  // namespace veld::savfile
