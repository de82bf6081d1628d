// Reading one save descriptor entry: library section (in either layout), object entries, field
// lists, file records, member lists and member rows, every offset checked against the entry.
#include "savfile/descriptor_private.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <unordered_map>

#include "savfile/bytes_private.h"
#include "savfile/codes.h"
#include "savfile/names_private.h"

namespace veld::savfile {

namespace {

constexpr std::size_t kObjectEntry = 151;
constexpr std::size_t kObjectsAt = 0x70;       // the object entries, after the library section's header
constexpr std::size_t kOlderObjectsAt = 0x50;  // the same in the older layout (target release below 40h)
constexpr std::size_t kMemberListRow = 32;
constexpr std::uint32_t kFieldEntry = 0x51;  // up to the CCSID at +4Fh
constexpr std::uint32_t kJournaled = 0x40;   // file record +0Ch: the file is journaled

std::optional<DateTime> stamp(const Bytes& b, std::uint64_t at) {
    std::span<const std::uint8_t> digits = b.span(at, 13);
    return digits.empty() ? std::nullopt : cyymmdd_time(digits);
}

// Field list: u32 length + bytes, repeated; [0] text, [1] creation data, [2] creator and
// system, [3] references, [4] attribute.
constexpr int kFields = 5;

// Where a field list ends: after its last whole field.
std::uint64_t field_list_end(const Bytes& sec, std::uint64_t at) {
    for (int field = 0; field < kFields; ++field) {
        std::optional<std::uint32_t> length = sec.u(at, 4);
        if (!length || !sec.has(at + 4, *length)) break;
        at += 4 + std::uint64_t{*length};
    }
    return at;
}

void read_field_list(const Bytes& sec, std::uint64_t at, Object& object) {
    for (int field = 0; field < kFields; ++field) {
        std::optional<std::uint32_t> length = sec.u(at, 4);
        if (!length || !sec.has(at + 4, *length)) return;
        const std::uint64_t data = at + 4;
        const Bytes f(sec.span(data, *length));
        switch (field) {
            case 0: object.text = f.text(0, *length); break;
            case 1:
                if (f.has(43, 6)) object.created_release = f.text(43, 6);
                object.created = stamp(f, 49);
                break;
            case 2:
                if (f.has(0, 10)) object.creator = f.text(0, 10);
                if (f.has(10, 8)) object.created_on_system = f.text(10, 8);
                break;
            case 4: object.attribute = f.text(0, *length < 10 ? *length : 10); break;
            default: break;
        }
        at = data + *length;
    }
}

// The byte ranges of the library section that objects' field lists and file records were
// read from. Each range belongs to one object: an object whose range overlaps one read before
// is reported and its range not read again, so that entries pointing at the same bytes cost
// no more than the bytes themselves (the work and the expected entries stay within the
// section's size).
class Claims {
public:
    // True when [at, end) is free, and it is then taken for `what` ("the file record of X").
    bool claim(std::uint64_t at, std::uint64_t end, std::string what, std::uint64_t block, Findings& findings) {
        if (end <= at) return true;
        auto next = taken_.lower_bound(at);
        const Range* over = nullptr;
        if (next != taken_.end() && next->first < end) over = &next->second;
        if (next != taken_.begin() && std::prev(next)->second.end > at) over = &std::prev(next)->second;
        if (over) {
            findings.add(Findings::Kind::other, Problem::At::block, block,
                         what + " overlaps " + over->what + ", so it is not read");
            return false;
        }
        taken_.emplace(at, Range{end, std::move(what)});
        return true;
    }

private:
    struct Range {
        std::uint64_t end;
        std::string what;
    };
    std::map<std::uint64_t, Range> taken_;  // by start
};

// A member row: u32 length, member name (10) ..., offsets from the length field.
Member read_member_row(const Bytes& row, std::span<const std::uint8_t> name) {
    Member m;
    m.name = Text{{name.begin(), name.end()}, std::nullopt};
    if (std::optional<std::uint32_t> length = row.u(0x2E, 1)) {
        std::optional<std::uint32_t> ccsid = row.u(0x61, 2);
        const std::uint32_t n = *length < 50 ? *length : 50;
        m.text = row.text(0x2F, n);
        if (m.text && ccsid && *ccsid != 0) m.text->ccsid = static_cast<Ccsid>(*ccsid);
    }
    m.created = stamp(row, 0x63);
    m.records_current = row.u(0x91, 4);
    m.records_deleted = row.u(0x95, 4);
    m.source_type = row.text(0xA1, 10);
    m.changed = stamp(row, 0xB5);
    return m;
}

// The record format of a file: +64h its name (10), +6Eh the level identifier (13), +7Bh text
// (50), +ADh u16 field count, then the fields from +AFh, each with its entry length first.
void read_record_format(const Bytes& sec, std::uint64_t format, Object& object, std::uint64_t block,
                        Findings& findings) {
    std::optional<std::uint32_t> count = sec.u(format + 0xAD, 2);
    if (!count) return;
    object.record_format = sec.text(format + 0x64, 10);
    std::uint64_t at = format + 0xAF;
    for (std::uint32_t i = 0; i < *count; ++i) {
        std::optional<std::uint32_t> length = sec.u(at, 2);
        if (!length || *length < kFieldEntry || !sec.has(at, *length)) {
            findings.add(Findings::Kind::other, Problem::At::block, block,
                         "the field list of " + invariant_name(object.name.bytes) +
                             " does not fit the descriptor (field " + std::to_string(i + 1) + " of " +
                             std::to_string(*count) + ")");
            return;
        }
        Field f;
        f.name = *sec.text(at + 2, 10);
        f.type = static_cast<std::uint16_t>(*sec.u(at + 0x16, 2));
        f.offset = static_cast<std::uint16_t>(*sec.u(at + 0x19, 2));
        f.length = static_cast<std::uint16_t>(*sec.u(at + 0x1D, 2));
        f.digits = static_cast<std::uint16_t>(*sec.u(at + 0x1F, 2));
        f.decimals = static_cast<std::uint16_t>(*sec.u(at + 0x21, 2));
        if (const std::uint32_t ccsid = *sec.u(at + 0x4F, 2); ccsid != 0) f.ccsid = static_cast<Ccsid>(ccsid);
        object.fields.push_back(std::move(f));
        at += *length;
    }
}

// A *FILE object's file record, its member list and its member rows (16-byte aligned in the
// area that +14h points to, each found by its length and its name).
//
// The member list is `count` 32-byte rows at record + u32(+4h) + 10h. After them a journaled
// file (+0Ch has 40h; it then names its journal at +20h) has a journal section, its length
// in its first u16 (the journal, its attached receiver and its ASP: seen in an SQL
// collection's tables and indexes); then the field list starts. A file that is not journaled
// has its list end right at the field list, the same place as record + u32(+4h) + 10h in
// every file seen. A journaled file whose list and section do not end at the field list is
// not understood; for the others a list that does not fit is damage.
void read_file_record(const Bytes& sec, std::uint32_t record, std::uint32_t field_list, Object& object,
                      Descriptor& d, Claims& claims, std::uint64_t block, Findings& findings) {
    const std::string name = invariant_name(object.name.bytes);
    std::optional<std::uint32_t> count = sec.u(record, 4);
    std::optional<std::uint32_t> flags = sec.u(std::uint64_t{record} + 0x40, 2);
    std::optional<std::uint32_t> rows_at = sec.u(std::uint64_t{record} + 0x14, 4);
    if (!count || !flags || !rows_at) {
        findings.add(Findings::Kind::other, Problem::At::block, block, "the file record of " + name + " lies outside the descriptor");
        return;
    }
    object.file_kind = FileKind{(*flags & 0x2000) != 0, (*flags & 0x0800) != 0, (*flags & 0x0200) != 0};
    object.record_length = sec.u(std::uint64_t{record} + 0x180, 2);
    if (std::optional<std::uint32_t> format_at = sec.u(std::uint64_t{record} + 0x10, 4); format_at && *format_at != 0)
        read_record_format(sec, std::uint64_t{record} + *format_at, object, block, findings);
    const std::uint64_t list_bytes = std::uint64_t{*count} * kMemberListRow;
    std::uint64_t list = 0;
    if (sec.u(std::uint64_t{record} + 0x0C, 4).value_or(0) & kJournaled) {
        const std::uint64_t list_at = std::uint64_t{record} + sec.u(std::uint64_t{record} + 4, 4).value_or(0) + 0x10;
        const std::optional<std::uint32_t> journal = sec.u(list_at + list_bytes, 2);
        if (!journal || list_at + list_bytes + *journal != field_list || list_at < std::uint64_t{record} + 0x42) {
            findings.not_understood(Findings::Kind::other, Problem::At::block, block,
                                    "the member list of " + name +
                                        " (a journaled file): its rows and journal section do not end at its field list");
            FileName file{};
            std::copy_n(object.name.bytes.begin(), std::min<std::size_t>(10, object.name.bytes.size()), file.begin());
            d.unchecked_files.insert(file);
            return;
        }
        list = list_at;
    } else {
        if (field_list < std::uint64_t{record} + 0x42 || list_bytes > field_list - (std::uint64_t{record} + 0x42) ||
            !sec.has(field_list - list_bytes, list_bytes)) {
            findings.add(Findings::Kind::other, Problem::At::block, block,
                         "the member list of " + name + " does not fit its file record");
            return;
        }
        list = field_list - list_bytes;
    }
    // Its member rows and its member list lie in [record, field_list).
    if (!claims.claim(record, field_list, "the file record of " + name, block, findings)) return;
    std::unordered_map<std::string, std::size_t> wanted;  // member name -> index in members
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t row = list + std::uint64_t{i} * kMemberListRow;
        std::span<const std::uint8_t> names = sec.span(row, 20);
        const std::uint16_t code = static_cast<std::uint16_t>(*sec.u(row + 30, 2));
        d.expected.add_member(names, code);
        if (code == kMemberData) {
            std::span<const std::uint8_t> member = names.subspan(10);
            std::string member_name(member.begin(), member.end());
            if (wanted.emplace(member_name, object.members.size()).second)
                object.members.push_back(Member{Text{{member.begin(), member.end()}, std::nullopt}, {}, {}, {}, {}, {}, {}});
        }
    }
    // Rows start 16 bytes into the area (a header of zeros seen) and lie before the list.
    const std::uint64_t area = std::uint64_t{record} + *rows_at + 16;
    for (std::uint64_t at = area; !wanted.empty() && at + 14 <= list; at += 16) {
        std::optional<std::uint32_t> length = sec.u(at, 4);
        if (!length || *length < 0x70 || *length > list - at) continue;
        std::span<const std::uint8_t> member_name = sec.span(at + 4, 10);
        auto it = wanted.find(std::string(member_name.begin(), member_name.end()));
        if (it == wanted.end()) continue;
        object.members[it->second] = read_member_row(Bytes(sec.span(at, *length)), member_name);
        wanted.erase(it);
    }
}

// Whether a field list of all five fields stands at `at`: how an object entry of the older
// layout is told from the bytes of the newer one.
bool whole_field_list(const Bytes& sec, std::uint64_t at) {
    for (int field = 0; field < kFields; ++field) {
        std::optional<std::uint32_t> length = sec.u(at, 4);
        if (!length || !sec.has(at + 4, *length)) return false;
        at += 4 + std::uint64_t{*length};
    }
    return true;
}

// Where the objects go, and the room the run has for them.
struct Keeper {
    Descriptor& d;
    DescriptorRoom& room;
    std::vector<Object>& objects;
    int index;

    // Keeps the object when the run has room for it (and for the slot it takes in a list that
    // grows by half); counts it otherwise.
    void keep(Object&& o) {
        o.descriptor = index;
        const std::uint64_t bytes = held_bytes(o) + sizeof(Object);
        if (d.left_out > 0 || room.held + d.expected.bytes() + bytes > room.limit) {
            ++d.left_out;
            return;
        }
        room.held += bytes;
        if (objects.size() == objects.capacity()) objects.reserve(objects.size() + objects.size() / 2 + 16);
        objects.push_back(std::move(o));
    }
};

}  // namespace

Descriptor parse_descriptor(std::span<const std::uint8_t> entry, std::uint64_t block, bool older, Findings& findings,
                            DescriptorRoom& room, std::vector<Object>& kept, int index) {
    Descriptor d;
    Keeper keeper{d, room, kept, index};
    const Bytes e(entry);
    const std::size_t objects_at = older ? kOlderObjectsAt : kObjectsAt;
    // Block 8 of the entry is a space header; +1Dh..+1Fh the offset of the space's data.
    std::optional<std::uint32_t> data = e.u(8 * kBlock + 0x1D, 3);
    if (!data || !e.has(8 * kBlock + std::uint64_t{*data}, objects_at)) {
        findings.add(Findings::Kind::other, Problem::At::block, block, "the descriptor has no library section");
        return d;
    }
    const Bytes sec(e.span(8 * kBlock + *data, entry.size() - 8 * kBlock - *data));
    d.save_command = SaveCommand{static_cast<std::uint8_t>(*sec.u(0, 1))};
    if (d.save_command->code == kSaveOfStreamFiles) {
        std::vector<Object> objects;
        if (std::optional<std::string> why = read_stream_file_save(sec, d, objects)) {
            findings.not_understood(Findings::Kind::other, Problem::At::block, block,
                                    "the descriptor of a save of integrated-file-system objects: " + *why);
            d.unchecked = true;
        }
        for (Object& o : objects) keeper.keep(std::move(o));
        d.expected.seal();
        return d;
    }
    d.library = sec.text(2, 30);
    d.saved_at_raw = sec.u64(0x22);
    if (*d.saved_at_raw != 0) d.saved_at = time_of_day(*d.saved_at_raw);
    d.object_count = sec.u(0x2A, 4);
    d.serial_number = sec.text(0x33, 9);
    if (!older) {
        d.asp_device = sec.text(0x50, 10);
        d.system_name = sec.text(0x65, 8);
    }
    const std::uint64_t count = *d.object_count;
    if (older && count > 0 && !whole_field_list(sec, sec.u(objects_at + 0x4B, 4).value_or(0))) {
        findings.not_understood(Findings::Kind::other, Problem::At::block, block,
                                "the object entries of this descriptor (target release below 40h): the first "
                                "points at no field list");
        d.unchecked = true;
        return d;
    }

    // The object entries end where the first data they point to starts.
    std::uint64_t limit = sec.size();
    std::uint64_t i = 0;
    Claims claims;
    for (; i < count && objects_at + (i + 1) * kObjectEntry <= limit; ++i) {
        const std::uint64_t at = objects_at + i * kObjectEntry;
        Object o;
        o.library = *d.library;
        o.name = *sec.text(at, 30);
        o.type = static_cast<std::uint16_t>(*sec.u(at + 0x1E, 2));
        o.owner = sec.text(at + 0x20, 30);
        const std::uint32_t record = *sec.u(at + 0x47, 4);
        const std::uint32_t field_list = *sec.u(at + 0x4B, 4);
        if (o.type != kFileType) o.size = sec.u(at + 0x43, 4);
        if (claims.claim(field_list, field_list_end(sec, field_list), "the field list of " + invariant_name(o.name.bytes),
                         block, findings))
            read_field_list(sec, field_list, o);
        if (o.type == kFileType && older) {
            // No *FILE of the older layout has been seen: its file record is not known.
            findings.not_understood(Findings::Kind::other, Problem::At::block, block,
                                    "the file record of " + invariant_name(o.name.bytes) + " (target release below 40h)");
            FileName file{};
            std::copy_n(o.name.bytes.begin(), 10, file.begin());
            d.unchecked_files.insert(file);
        } else if (o.type == kFileType) {
            read_file_record(sec, record, field_list, o, d, claims, block, findings);
        } else if (o.type != kLibType && o.type != kJournalType) {
            // A *LIB is only described; so is a *JRN (its attributes are in its record).
            d.expected.add_object(o.name.bytes, o.type);
        }
        keeper.keep(std::move(o));
        if (field_list >= objects_at) limit = std::min<std::uint64_t>(limit, field_list);
        if (record >= objects_at) limit = std::min<std::uint64_t>(limit, record);
    }
    if (i < count)
        findings.add(Findings::Kind::other, Problem::At::block, block,
                     "the descriptor counts " + std::to_string(count) + " objects but has room for " +
                         std::to_string(i));
    d.expected.seal();
    return d;
}

}  // namespace veld::savfile
