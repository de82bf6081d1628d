// The option tables of the description lines: each option's name, its form and meaning for the
// help, and what it sets.
#include <stdexcept>

#include "tools/description_private.h"
#include "tools/savefile_description.h"

namespace veld::savgen::description {

namespace {

// Turns the words of a description line into settings on the thing that line makes. There is one
// table per target type, and each row holds an option's key, its help texts, whether it is a flag,
// and a captureless function that converts the word's value and stores it. The tables are handed
// out as spans: the shared templates look words up in them, and the help is rendered from the same
// rows, so a new row changes both. Words are applied from left to right, which matters where one
// option builds on another, as fault does on compress.
const Option<Entry> kEntryOptions[] = {
    {"code", "code=HHHH", "the two code bytes at 35-36 (default 0000)", false,
     [](Entry& e, const WordText& v) {
         // The bytes keep the order in which the digits were written: 19F0 gives 19h and then F0h.
         std::string bytes = hex_bytes(v.plain());
         // The length has to be checked before indexing. With one byte, bytes[1] would read the
         // string's terminating zero, and code=19 would quietly become 1900h.
         if (bytes.size() != 2) throw std::invalid_argument("code is 4 hex digits");
         // The casts read each char as 0 to 255, so F0h is passed as 240 even where char is
         // signed.
         e.code(static_cast<std::uint8_t>(bytes[0]), static_cast<std::uint8_t>(bytes[1]));
     }},
    {"records", "records=N", "N records written and N as the count (N ≥ 1)", false,
     [](Entry& e, const WordText& v) { e.records(unsigned_number(v)); }},
    {"emit", "emit=N", "only the number of records written (default 9, or what the data needs)", false,
     [](Entry& e, const WordText& v) { e.emit(unsigned_number(v)); }},
    {"count", "count=V", "only the count at 205-208, low 32 bits: `0`, `8`, `-1`, `0x7FFFFFFF`, ...", false,
     [](Entry& e, const WordText& v) { e.count(parse_number(v.plain())); }},
    {"descriptor", "descriptor=TEXT", "10 characters at 259-268 of the entry's 9th record", false,
     [](Entry& e, const WordText& v) { e.descriptor_ebcdic(v.ebcdic()); }},
    {"compressed", "compressed=N",
     "the 512-byte header and N pseudo-random bytes; the next entry starts at the next 512-byte boundary of the "
     "payload stream; the count defaults to an overstated 1 + 2·⌈N/512⌉",
     false, [](Entry& e, const WordText& v) { e.compressed(u32_number(v, "compressed length")); }},
    {"packed", "packed", "(compressed) the next entry starts right after the bytes, inside a record", true,
     [](Entry& e, const WordText&) { e.packed(); }},
    {"fill", "fill=zero\\|pattern", "what the records after the header hold (default zero)", false,
     [](Entry& e, const WordText& v) {
         // Other values are refused first, so the choice below can test for zero alone and take
         // everything else as pattern.
         if (v.plain() != "zero" && v.plain() != "pattern") throw std::invalid_argument("fill is zero or pattern");
         e.fill(v.plain() == "zero" ? Fill::zero : Fill::pattern);
     }},
    {"sparse", "sparse", "records from the 10th on are left as a hole (zeros, no trailers)", true,
     [](Entry& e, const WordText&) { e.sparse(); }},
    {"stream", "stream",
     "(nested) the inner save stored as a saved save file holds it: its payload stream without trailers from "
     "block 24 of the entry, its block 0's record count and target zero, entry block 9 +0 and +4 its records, "
     "+8 24 + them; a *FILE of the last library named as the entry's first 10 characters lists the entry "
     "(1390h) in its member list",
     true, [](Entry&, const WordText&) { throw std::invalid_argument("stream is for nested entries"); }},
    {"saved", "saved=RELEASE", "release code of the saving system at +52h (default: the save's target)", false,
     [](Entry& e, const WordText& v) { e.saved_release(parse_release(v.plain())); }},
    {"sublevel", "sublevel=N", "the byte at +53h (a sub-level of the saving release)", false,
     [](Entry& e, const WordText& v) { e.sublevel(byte_number(v)); }},
    {"target", "target=RELEASE", "target-release code at +54h (default: the save's)", false,
     [](Entry& e, const WordText& v) { e.target_release(parse_release(v.plain())); }},
    {"time", "time=TIME", "the header's timestamp at +C0h (default: the save's)", false,
     [](Entry& e, const WordText& v) { e.time(time_value(v)); }},
    {"compress", "compress=runs\\|lz\\|trs",
     "the body (the entry's blocks after its header, as described) stored compressed in control-byte runs, "
     "chunked LZ or chunked 12-bit dictionary codes (\"LD_TRS\"); the count stays the size as if uncompressed",
     false,
     [](Entry& e, const WordText& v) {
         const std::string c = v.plain();
         // The last branch is a throw expression, which a conditional may hold without changing
         // its type. The result is therefore always one of the three encodings, and an unknown
         // name leaves the entry as it was.
         const BodyEncoding encoding = c == "runs" ? BodyEncoding::runs
                                       : c == "lz" ? BodyEncoding::chunked_lz
                                       : c == "trs" ? BodyEncoding::chunked_trs
                                                    : throw std::invalid_argument("compress is runs, lz or trs");
         // Encoding and fault are set together by one call, so the entry's present fault is passed
         // back in. This option changes the encoding without choosing a fault of its own.
         e.compress(encoding, e.body_fault());
     }},
    {"fault", "fault=truncated\\|copy-before-start\\|too-long",
     "(with compress) a damaged body: cut to half its length; the first copy of the first LZ chunk reaching "
     "before the start; or the count one block short of what the body gives",
     false,
     [](Entry& e, const WordText& v) {
         const std::string f = v.plain();
         // BodyFault::none cannot be chosen by name: each accepted word stands for a real fault,
         // and leaving the option out is the way to ask for a sound body. An unknown word throws
         // here, before the check for compress, so that is the message the user sees when both are
         // wrong.
         const BodyFault fault = f == "truncated"           ? BodyFault::truncated
                                 : f == "copy-before-start" ? BodyFault::copy_before_start
                                 : f == "too-long"          ? BodyFault::too_long
                                                            : throw std::invalid_argument("unknown fault " + f);
         // The fault is stored along with an encoding, so there must be one already. Since words
         // are applied in line order, "compress=lz fault=truncated" works and "fault=truncated
         // compress=lz" throws.
         if (!e.body_encoding()) throw std::invalid_argument("fault needs compress= first");
         // The encoding is read back and set again unchanged, with only the fault replaced.
         // Whether the two fit together is not checked here: copy-before-start with runs gets past
         // this line, and encode_body is the one that refuses it.
         e.compress(*e.body_encoding(), fault);
     }},
};

// The object types known by name; any other is given as four hex digits.
struct TypeName {
    std::string_view name;
    // Two single bytes in the order of the four hex digits, so no byte order comes into play: 190A
    // is {0x19, 0x0A}.
    std::uint8_t code[2];
};
// A name added here is accepted at once, but the help text of the type option lists the names by
// hand and has to be extended too.
constexpr TypeName kTypeNames[] = {
    {"*PGM", {0x02, 0x01}},    {"*SRVPGM", {0x02, 0x03}}, {"*LIB", {0x04, 0x01}},    {"*JRNRCV", {0x07, 0x01}},
    {"*FILE", {0x19, 0x01}},   {"*DTAARA", {0x19, 0x0A}}, {"*BNDDIR", {0x19, 0x37}},
};

// Sets both type bytes from a known name or from hex. Names are tried first and must match
// exactly, including the star and the capitals; whatever does not match is read as hex digits. So
// *DTAARA and 190A both leave 19h and 0Ah in the object.
void object_type(ObjectDesc& o, const WordText& v) {
    for (const TypeName& t : kTypeNames) {
        if (t.name == v.plain()) {
            o.type[0] = t.code[0];
            o.type[1] = t.code[1];
            return;
        }
    }
    // A type missing from the table can still be described by its code, which is stored without
    // asking whether such a type exists.
    const std::string bytes = hex_bytes(v.plain());
    // The check comes before either byte is stored, so a value of the wrong length leaves the type
    // untouched.
    if (bytes.size() != 2) throw std::invalid_argument("type is a name (*PGM ...) or 4 hex digits");
    o.type[0] = static_cast<std::uint8_t>(bytes[0]);
    o.type[1] = static_cast<std::uint8_t>(bytes[1]);
}

// The model and type texts are stored as typed, without translation at this point, unlike the
// library and object texts below, which become EBCDIC as they are read.
const Option<SaveHeader> kSaveOptions[] = {
    {"time", "time=TIME", "when the save was written, block 0 +0 (default 2024-01-02T03:04:05)", false,
     [](SaveHeader& h, const WordText& v) { h.time = time_value(v); }},
    {"model", "model=TEXT", "machine model, block 0 +10h (4 characters)", false,
     [](SaveHeader& h, const WordText& v) { h.model = v.plain(); }},
    {"type", "type=TEXT", "machine type, block 0 +14h (4 characters)", false,
     [](SaveHeader& h, const WordText& v) { h.type = v.plain(); }},
    {"target", "target=RELEASE", "target-release code, block 0 +32h (default V7R4M0)", false,
     [](SaveHeader& h, const WordText& v) { h.target = parse_release(v.plain()); }},
};

// These rows only record what the line says. The objects option sets the announced count and adds
// no objects, so a save can be described whose count differs from its contents.
const Option<LibraryDesc> kLibraryOptions[] = {
    {"command", "command=SAVLIB\\|SAVOBJ\\|N", "the save command, section +0 (default SAVLIB: 02)", false,
     [](LibraryDesc& l, const WordText& v) {
         // The two names are tested before the number, so any byte value can be given as well:
         // command=2 stores the same 02h as SAVLIB.
         l.command = v.plain() == "SAVLIB" ? 0x02 : v.plain() == "SAVOBJ" ? 0x01 : byte_number(v);
     }},
    {"time", "time=TIME", "when the save started, section +22h (default: the save's time)", false,
     [](LibraryDesc& l, const WordText& v) { l.time = time_value(v); }},
    {"target", "target=RELEASE", "the format code at +1 is this code + 3 (default: the save's target)", false,
     [](LibraryDesc& l, const WordText& v) { l.target = parse_release(v.plain()); }},
    {"serial", "serial=TEXT", "system serial number, +33h (9)", false,
     [](LibraryDesc& l, const WordText& v) { l.serial = v.ebcdic(); }},
    {"asp", "asp=TEXT", "ASP device, +50h (10; default *SYSBAS)", false,
     [](LibraryDesc& l, const WordText& v) { l.asp = v.ebcdic(); }},
    {"system", "system=TEXT", "system name, +65h (8)", false,
     [](LibraryDesc& l, const WordText& v) { l.system = v.ebcdic(); }},
    {"objects", "objects=N", "the object count at +2Ah (default: the objects described)", false,
     [](LibraryDesc& l, const WordText& v) { l.object_count = u32_number(v, "object count"); }},
};

// Some settings go into the object entry itself (desc), the others into ObjectSpec for later use.
// The object's text is always converted to CCSID 37; the ccsid option concerns a source file's
// text field and does not alter it. Options held as std::optional, such as entry and flags, stay
// empty unless given, so a default can still be told from an explicit value. keyed and logical add
// their bits with OR, so both together give 2200h in either order, while flags is kept apart from
// them.
const Option<ObjectSpec> kObjectOptions[] = {
    {"type", "type=*PGM\\|HHHH",
     "object type: *PGM 0201, *SRVPGM 0203, *LIB 0401, *JRNRCV 0701, *FILE 1901, *DTAARA 190A, *BNDDIR 1937, or "
     "any code",
     false, [](ObjectSpec& o, const WordText& v) { object_type(o.desc, v); }},
    {"owner", "owner=NAME", "owner, object entry +20h (default QSECOFR)", false,
     [](ObjectSpec& o, const WordText& v) { o.desc.owner = v.ebcdic(); }},
    {"attribute", "attribute=TEXT", "attribute, field list [4] (RPGLE, CLLE, PF, SAVF, PROD ...)", false,
     [](ObjectSpec& o, const WordText& v) { o.desc.attribute = v.ebcdic(); }},
    {"text", "text=TEXT", "the object's text, field list [0] (CCSID 37)", false,
     [](ObjectSpec& o, const WordText& v) { o.desc.text = v.in_ccsid(37); }},
    {"size", "size=N", "object entry +43h (bytes; for a file a small count)", false,
     [](ObjectSpec& o, const WordText& v) { o.desc.size = u32_number(v, "size"); }},
    {"created", "created=TIME", "creation time, field list [1] +49 (default: the save's time)", false,
     [](ObjectSpec& o, const WordText& v) { o.desc.created = time_value(v); }},
    {"release", "release=VxRxMx", "release created on, field list [1] +43 (default: the target)", false,
     [](ObjectSpec& o, const WordText& v) { o.desc.created_release = v.plain(); }},
    {"creator", "creator=NAME", "creator, field list [2] (default: the owner)", false,
     [](ObjectSpec& o, const WordText& v) { o.desc.creator = v.ebcdic(); }},
    {"system", "system=NAME", "system created on, field list [2] (default: the library's)", false,
     [](ObjectSpec& o, const WordText& v) { o.desc.created_system = v.ebcdic(); }},
    {"references", "references=N", "N zero bytes as field list [3]", false,
     [](ObjectSpec& o, const WordText& v) { o.desc.references = u32_number(v, "references"); }},
    {"entry", "entry=yes\\|no",
     "whether the object has an entry of its own (default yes, but no for *FILE and *LIB)", false,
     [](ObjectSpec& o, const WordText& v) { o.entry = yes_no(v); }},
    {"records", "records=N", "records of the object's entry (default 9)", false,
     [](ObjectSpec& o, const WordText& v) { o.records = unsigned_number(v); }},
    {"source", "source", "(file) a source file: flag 0800h and the fields SRCSEQ, SRCDAT, SRCDTA", true,
     [](ObjectSpec& o, const WordText&) { o.source = true; }},
    {"reclen", "reclen=N", "(source file) record length (default 92: 80 characters of text)", false,
     [](ObjectSpec& o, const WordText& v) { o.record_length = u16_number(v, "record length"); }},
    {"ccsid", "ccsid=N", "(source file) CCSID of the text field, also the text's code page (default 37)", false,
     [](ObjectSpec& o, const WordText& v) { o.ccsid = u16_number(v, "CCSID"); }},
    {"keyed", "keyed", "(file) flag 0200h", true, [](ObjectSpec& o, const WordText&) { o.more_flags |= 0x0200; }},
    {"logical", "logical", "(file) flag 2000h", true, [](ObjectSpec& o, const WordText&) { o.more_flags |= 0x2000; }},
    {"flags", "flags=HHHH", "(file) the flags word as given", false,
     [](ObjectSpec& o, const WordText& v) {
         const std::string bytes = hex_bytes(v.plain());
         // Exactly two bytes make the word; a shorter value would otherwise be filled up from the
         // string's terminating zero.
         if (bytes.size() != 2) throw std::invalid_argument("flags is 4 hex digits");
         // The first byte becomes the high half, so 0880 gives 08h << 8 | 80h = 0880h. The casts
         // to unsigned char are needed where char is signed: 80h would be extended to a negative
         // int, and the OR would turn the high half into FFh.
         o.flags = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
     }},
    {"format", "format=NAME", "(file) record format name (default: the file's name)", false,
     [](ObjectSpec& o, const WordText& v) { o.desc.format_name = v.ebcdic(); }},
};

// Each row stores one property and does not compare it with the others, so the words may come in
// any order. The offset stays empty unless given, which is what lets it follow the previous field.
const Option<FieldSpec> kFieldOptions[] = {
    {"type",
     "type=binary\\|float\\|zoned\\|packed\\|char\\|graphic\\|open\\|date\\|time\\|timestamp\\|varchar\\|vargraphic\\|varopen\\|HHHH",
     "the field's type code", false,
     [](FieldSpec& f, const WordText& v) {
         const std::string t = v.plain();
         // The varying types are the base codes with the kVarying bit added, so a varchar differs
         // from a char by that bit alone.
         const std::pair<std::string_view, std::uint16_t> names[] = {
             {"binary", kBinary},   {"float", kFloat},  {"zoned", kZoned},
             {"packed", kPacked},   {"char", kCharacter}, {"graphic", kGraphic},
             {"open", kOpen},       {"date", kDate},    {"time", kTime},
             {"timestamp", kTimestamp}, {"varchar", kVarying | kCharacter}, {"vargraphic", kVarying | kGraphic},
             {"varopen", kVarying | kOpen}};
         for (const auto& [name, code] : names) {
             if (name == t) {
                 f.desc.type = code;
                 return;
             }
         }
         // Reached when no name matched. The digits give the code directly, high byte first, which
         // also allows types that have no name in the list.
         const std::string bytes = hex_bytes(t);
         if (bytes.size() != 2) throw std::invalid_argument("a field type is a name or 4 hex digits");
         // As with the flags word, the bytes must be unsigned before they are joined, or a low
         // byte of 80h and above would overwrite the high one.
         f.desc.type = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
     }},
    {"length", "length=N", "bytes in the record", false,
     [](FieldSpec& f, const WordText& v) { f.desc.length = u16_number(v, "length"); }},
    {"digits", "digits=N", "digits of a numeric field", false,
     [](FieldSpec& f, const WordText& v) { f.desc.digits = u16_number(v, "digits"); }},
    {"decimals", "decimals=N", "decimals of a numeric field", false,
     [](FieldSpec& f, const WordText& v) { f.desc.decimals = u16_number(v, "decimals"); }},
    {"offset", "offset=N", "offset in the record (default: after the previous field)", false,
     [](FieldSpec& f, const WordText& v) { f.offset = u16_number(v, "offset"); }},
    {"ccsid", "ccsid=N", "the field's CCSID (default 37 for char, open, their varying forms, date, time and timestamp; 1200 for graphic and vargraphic; else 0)", false,
     [](FieldSpec& f, const WordText& v) { f.desc.ccsid = u16_number(v, "CCSID"); }},
};

// The member text is kept as the unconverted word, because its CCSID may come later on the same
// line; converting it here would make the result depend on the order of text and ccsid. The area
// is a block number, not an offset: the default 8 means 1000h + 8 x 512 = 2000h.
const Option<MemberSpec> kMemberOptions[] = {
    {"srctype", "srctype=NAME", "source type, member row +A1h (RPGLE, CLLE, PF, DSPF ...)", false,
     [](MemberSpec& m, const WordText& v) { m.desc.source_type = v.ebcdic(); }},
    {"text", "text=TEXT", "member text, row +2Fh, in the text's CCSID", false,
     [](MemberSpec& m, const WordText& v) { m.text = v; }},
    {"ccsid", "ccsid=N", "the text's CCSID, row +61h (default 37)", false,
     [](MemberSpec& m, const WordText& v) { m.desc.text_ccsid = u16_number(v, "CCSID"); }},
    {"created", "created=TIME", "row +63h (default: the save's time)", false,
     [](MemberSpec& m, const WordText& v) { m.desc.created = time_value(v); }},
    {"changed", "changed=TIME", "row +B5h (default: the save's time)", false,
     [](MemberSpec& m, const WordText& v) { m.desc.changed = time_value(v); }},
    {"area", "area=H", "the record area at +1000h + H x 512 (default 8)", false,
     [](MemberSpec& m, const WordText& v) { m.desc.area_block = u16_number(v, "H"); }},
    {"capacity", "capacity=N", "the capacity at +1140h (default: the slots written)", false,
     [](MemberSpec& m, const WordText& v) { m.desc.capacity = unsigned_number(v); }},
    {"entry", "entry=yes\\|no", "whether the member-data entry is written (default yes)", false,
     [](MemberSpec& m, const WordText& v) { m.desc.has_entry = yes_no(v); }},
    {"listed", "listed=yes\\|no", "whether the file's member list names it (default yes)", false,
     [](MemberSpec& m, const WordText& v) { m.desc.listed = yes_no(v); }},
};

// The sequence number is held in hundredths, so 12.5 becomes 1250. It stays empty when not given,
// so that the line can continue from the previous number. The date is kept as its digits in text
// form.
const Option<LineSpec> kLineOptions[] = {
    {"seq", "seq=NNNN.NN", "sequence number, zoned (6,2) (default: the previous + 1.00, from 1.00)", false,
     [](LineSpec& l, const WordText& v) { l.sequence = sequence_number(v); }},
    {"date", "date=YYMMDD", "change date, zoned (6,0) (default 000000)", false,
     [](LineSpec& l, const WordText& v) { l.date = v.plain(); }},
    {"deleted", "deleted", "the slot is deleted (C0h) instead of in use (80h)", true,
     [](LineSpec& l, const WordText&) { l.deleted = true; }},
};

}  // namespace

// The arrays last as long as the program, so these spans stay valid wherever they are kept. The
// stream row only throws when applied, yet it has to be in the table: that is how the help shows
// it and how split_positional knows the bare word as a flag.
std::span<const Option<Entry>> entry_options() { return kEntryOptions; }
std::span<const Option<SaveHeader>> save_options() { return kSaveOptions; }
std::span<const Option<LibraryDesc>> library_options() { return kLibraryOptions; }
std::span<const Option<ObjectSpec>> object_options() { return kObjectOptions; }
std::span<const Option<FieldSpec>> field_options() { return kFieldOptions; }
std::span<const Option<MemberSpec>> member_options() { return kMemberOptions; }
std::span<const Option<LineSpec>> line_options() { return kLineOptions; }

// Applies a single word to an entry. Unlike apply_options it has no list for leftover words, so an
// unknown key is an error at once.
void apply_entry_option(Entry& e, const Word& w) {
    const std::string key = w.key.plain();
    for (const Option<Entry>& kind : kEntryOptions) {
        if (kind.name != key) continue;
        // True when the word's shape does not fit the row. "packed=1" fails because a flag has a
        // value (true != false), "emit" alone because an option has none (false != true); "packed"
        // and "emit=3" pass.
        if (kind.flag != !w.value) {
            throw std::invalid_argument(kind.flag ? "entry flag " + key + " takes no value"
                                                  : "entry option " + key + " needs a value");
        }
        // The function needs a WordText in either case, so a flag is handed its own key, which the
        // flag rows ignore.
        kind.apply(e, w.value ? *w.value : w.key);
        return;
    }
    // No row has this key, so only the word's shape is known: "foo=1" is reported as an option and
    // "foo" as a flag.
    throw std::invalid_argument((w.value ? "unknown entry option " : "unknown entry flag ") + key);
}

}  // namespace veld::savgen::description
