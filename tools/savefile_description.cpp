// The description reader: one line an item, words with key=value options.
#include "tools/savefile_description.h"

#include <cctype>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace veld::savgen {

namespace {

// Text of a word: its bytes, which of them came from \xNN escapes (EBCDIC as they stand), and
// whether any part was quoted.
struct WordText {
    std::string bytes;
    std::vector<bool> raw;
    bool quoted = false;

    std::string plain() const { return bytes; }
    // Translated to EBCDIC, escapes as given.
    std::string ebcdic() const {
        return converted([](std::string_view run) { return to_ebcdic(run); });
    }
    // UTF-8 text in a CCSID's code page, escapes as given.
    std::string in_ccsid(std::uint16_t ccsid) const {
        return converted([ccsid](std::string_view run) { return to_ccsid(run, ccsid); });
    }

private:
    template <typename Convert>
    std::string converted(Convert convert) const {
        std::string out;
        std::size_t i = 0;
        while (i < bytes.size()) {
            std::size_t j = i;
            while (j < bytes.size() && raw[j] == raw[i]) ++j;
            std::string_view run(bytes.data() + i, j - i);
            out += raw[i] ? std::string(run) : convert(run);
            i = j;
        }
        return out;
    }
};

struct Word {
    WordText key;
    std::optional<WordText> value;  // after an unquoted "="
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<Word> split_words(std::string_view line) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        Word word;
        WordText* text = &word.key;
        bool in_quotes = false;
        for (; i < line.size() && (in_quotes || (line[i] != ' ' && line[i] != '\t')); ++i) {
            char c = line[i];
            if (c == '"') {
                in_quotes = !in_quotes;
                text->quoted = true;
                continue;
            }
            if (c == '=' && !in_quotes && !word.value) {
                word.value.emplace();
                text = &*word.value;
                continue;
            }
            if (c == '\\' && i + 1 < line.size()) {
                char next = line[i + 1];
                if ((next == 'x' || next == 'X') && i + 3 < line.size() && hex_digit(line[i + 2]) >= 0 &&
                    hex_digit(line[i + 3]) >= 0) {
                    text->bytes.push_back(static_cast<char>(hex_digit(line[i + 2]) * 16 + hex_digit(line[i + 3])));
                    text->raw.push_back(true);
                    i += 3;
                    continue;
                }
                if (next == '"' || next == '\\') {
                    text->bytes.push_back(next);
                    text->raw.push_back(false);
                    ++i;
                    continue;
                }
            }
            text->bytes.push_back(c);
            text->raw.push_back(false);
        }
        if (in_quotes) throw std::invalid_argument("unterminated quotes");
        words.push_back(std::move(word));
    }
    return words;
}

// Unquoted bytes as hex: "7FFFFFFF", "0x0A0B", or COUNT*HEX for a repeated run ("100*00").
std::string hex_bytes(std::string_view text) {
    std::int64_t repeat = 1;
    if (auto star = text.find('*'); star != std::string_view::npos) {
        repeat = parse_number(text.substr(0, star));
        if (repeat < 0) throw std::invalid_argument("negative repeat count");
        text.remove_prefix(star + 1);
    }
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.empty() || text.size() % 2 != 0) throw std::invalid_argument("hex bytes need an even number of digits");
    std::string one;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = hex_digit(text[i]);
        int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) throw std::invalid_argument("not hex: " + std::string(text));
        one.push_back(static_cast<char>(high * 16 + low));
    }
    std::string out;
    for (std::int64_t r = 0; r < repeat; ++r) out += one;
    return out;
}

// A byte value: quoted text is translated to EBCDIC, anything else is hex.
std::string byte_value(const WordText& text) { return text.quoted ? text.ebcdic() : hex_bytes(text.plain()); }

std::uint64_t unsigned_number(const WordText& text) {
    std::int64_t n = parse_number(text.plain());
    if (n < 0) throw std::invalid_argument("negative number: " + text.plain());
    return static_cast<std::uint64_t>(n);
}

struct Frame {
    SaveFileBuilder builder;
    Entry* outer = nullptr;  // the nested entry of the enclosing file
    bool stream = false;     // its save as a payload stream at block 24
    int line = 0;
    ObjectDesc* object = nullptr;       // the last object, for field lines
    MemberDesc* member = nullptr;       // the last member, for record lines
    const ObjectDesc* file = nullptr;   // the member's file
    std::uint32_t next_sequence = 100;  // of the next source line, in hundredths
};

class Reader;

// The words after a line's keyword ("truncate=100" reads as "truncate 100").
using Args = std::vector<Word>;

// One kind of line: its keyword, its form and meaning as the help shows them, and its reader.
struct LineKind {
    std::string_view keyword;
    std::string_view form;
    std::string_view meaning;
    void (Reader::*read)(const std::string& keyword, const Args& args);
};

// One option of a line, for the thing T the line makes; `flag` options take no value.
template <typename T>
struct Option {
    std::string_view name;
    std::string_view form;
    std::string_view meaning;
    bool flag;
    void (*apply)(T& target, const WordText& value);
};

const WordText& one(const Args& args, std::string_view keyword) {
    if (args.size() != 1 || args[0].value) throw std::invalid_argument(std::string(keyword) + " takes one value");
    return args[0].key;
}

std::uint32_t u32_number(const WordText& v, const char* what) {
    std::uint64_t n = unsigned_number(v);
    if (n > std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument(std::string(what) + " over 32 bits");
    return static_cast<std::uint32_t>(n);
}

std::uint16_t u16_number(const WordText& v, const char* what) {
    std::uint64_t n = unsigned_number(v);
    if (n > 0xFFFF) throw std::invalid_argument(std::string(what) + " over 16 bits");
    return static_cast<std::uint16_t>(n);
}

std::uint8_t byte_number(const WordText& v) {
    std::uint64_t n = unsigned_number(v);
    if (n > 0xFF) throw std::invalid_argument("a byte value over 255: " + v.plain());
    return static_cast<std::uint8_t>(n);
}

// A time as YYYY-MM-DDTHH:MM:SS[.ffffff], or its 8 bytes as 0x and 16 hex digits.
std::uint64_t time_value(const WordText& v) {
    const std::string t = v.plain();
    if (t.starts_with("0x") || t.starts_with("0X")) {
        const std::string bytes = hex_bytes(t);
        if (bytes.size() != 8) throw std::invalid_argument("a raw time is 16 hex digits");
        std::uint64_t value = 0;
        for (char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
        return value;
    }
    return parse_timestamp(t);
}

bool yes_no(const WordText& v) {
    if (v.plain() != "yes" && v.plain() != "no") throw std::invalid_argument("yes or no: " + v.plain());
    return v.plain() == "yes";
}

const Option<Entry> kEntryOptions[] = {
    {"code", "code=HHHH", "the two code bytes at 35-36 (default 0000)", false,
     [](Entry& e, const WordText& v) {
         std::string bytes = hex_bytes(v.plain());
         if (bytes.size() != 2) throw std::invalid_argument("code is 4 hex digits");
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
    {"compress", "compress=runs\\|lz",
     "the body (the entry's blocks after its header, as described) stored compressed in control-byte runs or "
     "chunked LZ; the count stays the size as if uncompressed",
     false,
     [](Entry& e, const WordText& v) {
         if (v.plain() != "runs" && v.plain() != "lz") throw std::invalid_argument("compress is runs or lz");
         e.compress(v.plain() == "runs" ? BodyFormat::runs : BodyFormat::chunked_lz, e.body_fault());
     }},
    {"fault", "fault=truncated\\|copy-before-start\\|too-long",
     "(with compress) a damaged body: cut to half its length; the first copy of the first LZ chunk reaching "
     "before the start; or the count one block short of what the body gives",
     false,
     [](Entry& e, const WordText& v) {
         const std::string f = v.plain();
         const BodyFault fault = f == "truncated"           ? BodyFault::truncated
                                 : f == "copy-before-start" ? BodyFault::copy_before_start
                                 : f == "too-long"          ? BodyFault::too_long
                                                            : throw std::invalid_argument("unknown fault " + f);
         if (!e.body_format()) throw std::invalid_argument("fault needs compress= first");
         e.compress(*e.body_format(), fault);
     }},
};


// The object types known by name; any other is given as four hex digits.
struct TypeName {
    std::string_view name;
    std::uint8_t code[2];
};
constexpr TypeName kTypeNames[] = {
    {"*PGM", {0x02, 0x01}},    {"*SRVPGM", {0x02, 0x03}}, {"*LIB", {0x04, 0x01}},    {"*JRNRCV", {0x07, 0x01}},
    {"*FILE", {0x19, 0x01}},   {"*DTAARA", {0x19, 0x0A}}, {"*BNDDIR", {0x19, 0x37}},
};

void object_type(ObjectDesc& o, const WordText& v) {
    for (const TypeName& t : kTypeNames) {
        if (t.name == v.plain()) {
            o.type[0] = t.code[0];
            o.type[1] = t.code[1];
            return;
        }
    }
    const std::string bytes = hex_bytes(v.plain());
    if (bytes.size() != 2) throw std::invalid_argument("type is a name (*PGM ...) or 4 hex digits");
    o.type[0] = static_cast<std::uint8_t>(bytes[0]);
    o.type[1] = static_cast<std::uint8_t>(bytes[1]);
}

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

const Option<LibraryDesc> kLibraryOptions[] = {
    {"command", "command=SAVLIB\\|SAVOBJ\\|N", "the save command, section +0 (default SAVLIB: 02)", false,
     [](LibraryDesc& l, const WordText& v) {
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

// An object line's settings beyond the object entry itself.
struct ObjectSpec {
    ObjectDesc desc;
    std::optional<bool> entry;
    std::uint64_t records = 9;
    bool source = false;
    std::uint16_t record_length = 92;
    std::uint16_t ccsid = 37;
    std::optional<std::uint16_t> flags;
    std::uint16_t more_flags = 0;
};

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
         if (bytes.size() != 2) throw std::invalid_argument("flags is 4 hex digits");
         o.flags = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
     }},
    {"format", "format=NAME", "(file) record format name (default: the file's name)", false,
     [](ObjectSpec& o, const WordText& v) { o.desc.format_name = v.ebcdic(); }},
};

// A field line's settings; the offset follows the previous field unless given.
struct FieldSpec {
    FieldDesc desc;
    std::optional<std::uint16_t> offset;
};

const Option<FieldSpec> kFieldOptions[] = {
    {"type", "type=zoned\\|packed\\|char\\|open\\|timestamp\\|HHHH", "the field's type code", false,
     [](FieldSpec& f, const WordText& v) {
         const std::string t = v.plain();
         const std::pair<std::string_view, std::uint16_t> names[] = {
             {"zoned", kZoned}, {"packed", kPacked}, {"char", kCharacter}, {"open", kOpen}, {"timestamp", kTimestamp}};
         for (const auto& [name, code] : names) {
             if (name == t) {
                 f.desc.type = code;
                 return;
             }
         }
         const std::string bytes = hex_bytes(t);
         if (bytes.size() != 2) throw std::invalid_argument("a field type is a name or 4 hex digits");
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
    {"ccsid", "ccsid=N", "the field's CCSID (default 37 for char and open, else 0)", false,
     [](FieldSpec& f, const WordText& v) { f.desc.ccsid = u16_number(v, "CCSID"); }},
};

// A member line's settings; the text waits for its CCSID.
struct MemberSpec {
    MemberDesc desc;
    std::optional<WordText> text;
};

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

struct LineSpec {
    std::optional<std::uint32_t> sequence;
    std::string date = "000000";
    bool deleted = false;
};

// A sequence number as digits with up to 2 decimals ("12", "12.5", "0012.50"), in hundredths.
std::uint32_t sequence_number(const WordText& v) {
    const std::string t = v.plain();
    const std::size_t dot = t.find('.');
    std::string whole = t.substr(0, dot), part = dot == std::string::npos ? "" : t.substr(dot + 1);
    if (whole.empty() || whole.size() > 4 || part.size() > 2 || whole.find_first_not_of("0123456789") != std::string::npos ||
        part.find_first_not_of("0123456789") != std::string::npos) {
        throw std::invalid_argument("a sequence number is NNNN.NN: " + t);
    }
    part.resize(2, '0');
    return static_cast<std::uint32_t>(std::stoul(whole) * 100 + std::stoul(part));
}

const Option<LineSpec> kLineOptions[] = {
    {"seq", "seq=NNNN.NN", "sequence number, zoned (6,2) (default: the previous + 1.00, from 1.00)", false,
     [](LineSpec& l, const WordText& v) { l.sequence = sequence_number(v); }},
    {"date", "date=YYMMDD", "change date, zoned (6,0) (default 000000)", false,
     [](LineSpec& l, const WordText& v) { l.date = v.plain(); }},
    {"deleted", "deleted", "the slot is deleted (C0h) instead of in use (80h)", true,
     [](LineSpec& l, const WordText&) { l.deleted = true; }},
};

// Applies the words to `target` by its table; words the table lacks go to `rest` when given.
template <typename T, std::size_t N>
void apply_options(T& target, const Option<T> (&table)[N], const Args& words, std::vector<Word>* rest,
                   std::string_view what) {
    for (const Word& w : words) {
        const std::string key = w.key.plain();
        const Option<T>* found = nullptr;
        for (const Option<T>& o : table) {
            if (o.name == key) found = &o;
        }
        if (!found) {
            if (!rest) throw std::invalid_argument("unknown " + std::string(what) + " option " + key);
            rest->push_back(w);
            continue;
        }
        if (found->flag != !w.value) {
            throw std::invalid_argument(std::string(what) + " option " + key + (found->flag ? " takes no value" : " needs a value"));
        }
        found->apply(target, w.value ? *w.value : w.key);
    }
}

// The words that are not options: those without "=" that no table names as a flag, and quoted ones.
template <typename T, std::size_t N>
Args split_positional(const Args& args, const Option<T> (&table)[N], bool entry_options, Args& options) {
    Args positional;
    for (const Word& w : args) {
        bool flag = false;
        for (const Option<T>& o : table) flag = flag || (o.flag && o.name == w.key.plain());
        if (entry_options) {
            for (const Option<Entry>& o : kEntryOptions) flag = flag || (o.flag && o.name == w.key.plain());
        }
        if (!w.value && (w.key.quoted || !flag)) {
            positional.push_back(w);
        } else {
            options.push_back(w);
        }
    }
    return positional;
}

class Reader {
public:
    Reader() { frames_.push_back(std::make_unique<Frame>()); }

    void line(std::vector<Word> words);

    SaveFileBuilder finish() {
        if (frames_.size() > 1) throw DescriptionError(frames_.back()->line, "nested without end");
        return std::move(frames_.front()->builder);
    }

    int line_ = 0;

    SaveFileBuilder& builder() { return frames_.back()->builder; }
    Frame& frame() { return *frames_.back(); }

    static void entry_options(Entry& e, const Args& words) {
        for (const Word& w : words) option(e, w);
        e.check();
    }

    void read_save(const std::string&, const Args& args) {
        SaveHeader h;
        h.time = parse_timestamp("2024-01-02T03:04:05");
        h.target = 0x46;
        apply_options(h, kSaveOptions, args, nullptr, "save");
        builder().save_header(h);
    }

    void read_library(const std::string&, const Args& args) {
        Args options;
        Args names = split_positional(args, kLibraryOptions, true, options);
        if (names.size() != 1) throw std::invalid_argument("library needs one NAME");
        LibraryDesc l;
        l.name = names[0].key.ebcdic();
        Args rest;
        apply_options(l, kLibraryOptions, options, &rest, "library");
        builder().library(std::move(l));
        entry_options(builder().entries().back(), rest);
        frame().object = nullptr;
        frame().member = nullptr;
    }

    void read_object(const std::string&, const Args& args) {
        Args options;
        Args names = split_positional(args, kObjectOptions, true, options);
        if (names.size() != 1) throw std::invalid_argument("object needs one NAME");
        ObjectSpec o;
        o.desc.name = names[0].key.ebcdic();
        o.desc.owner = to_ebcdic("QSECOFR");
        Args rest;
        apply_options(o, kObjectOptions, options, &rest, "object");
        const bool is_file = o.desc.type[0] == 0x19 && o.desc.type[1] == 0x01;
        const bool is_library = o.desc.type[0] == 0x04 && o.desc.type[1] == 0x01;
        if (!is_file && (o.source || o.more_flags || o.flags)) throw std::invalid_argument("file options on an object that is not *FILE");
        o.desc.file = is_file;
        o.desc.file_flags = o.flags ? *o.flags : static_cast<std::uint16_t>(0xC000 | o.more_flags | (o.source ? 0x0800 : 0));
        if (o.source) o.desc.fields = source_fields(o.record_length, o.ccsid);
        const bool entry = o.entry.value_or(!is_file && !is_library);
        if (!entry && !rest.empty()) throw std::invalid_argument("entry options on an object without an entry");
        ObjectDesc& d = builder().object(std::move(o.desc), entry, o.records);
        if (entry) entry_options(builder().entries().back(), rest);
        frame().object = &d;
        frame().member = nullptr;
    }

    void read_field(const std::string&, const Args& args) {
        ObjectDesc* file = frame().object;
        if (!file || !file->file) throw std::invalid_argument("field without a *FILE object before it");
        Args options;
        Args names = split_positional(args, kFieldOptions, false, options);
        if (names.size() != 1) throw std::invalid_argument("field needs one NAME");
        FieldSpec f;
        f.desc.name = names[0].key.ebcdic();
        f.desc.ccsid = 0xFFFF;
        apply_options(f, kFieldOptions, options, nullptr, "field");
        if (f.desc.length == 0) throw std::invalid_argument("field needs length=N");
        if (f.desc.ccsid == 0xFFFF) f.desc.ccsid = f.desc.type == kCharacter || f.desc.type == kOpen ? 37 : 0;
        f.desc.offset = f.offset ? *f.offset : file->record_length();
        file->fields.push_back(f.desc);
    }

    void read_member(const std::string&, const Args& args) {
        Args options;
        Args names = split_positional(args, kMemberOptions, true, options);
        if (names.size() != 2) throw std::invalid_argument("member needs FILE MEMBER");
        SaveFileBuilder& b = builder();
        if (b.libraries().empty()) throw std::invalid_argument("member before any library");
        const std::string file_name = names[0].key.ebcdic();
        const ObjectDesc* file = nullptr;
        for (const ObjectDesc& o : b.libraries().back().objects) {
            if (o.file && o.name == file_name) file = &o;
        }
        if (!file) throw std::invalid_argument("no *FILE " + names[0].key.plain() + " in the last library");
        MemberSpec m;
        m.desc.name = names[1].key.ebcdic();
        if (m.desc.name.size() > 10 || file_name.size() > 10) throw std::invalid_argument("file and member names have 10 characters at most");
        Args rest;
        apply_options(m, kMemberOptions, options, &rest, "member");
        if (m.text) m.desc.text = m.text->in_ccsid(m.desc.text_ccsid);
        const bool entry = m.desc.has_entry;
        if (!entry && !rest.empty()) throw std::invalid_argument("entry options on a member without an entry");
        frame().member = &b.member(file_name, std::move(m.desc));
        frame().file = file;
        frame().next_sequence = 100;
        if (entry) entry_options(b.entries().back(), rest);
    }

    MemberDesc& current_member(const char* what) {
        if (!frame().member) throw std::invalid_argument(std::string(what) + " without a member before it");
        return *frame().member;
    }

    void read_line(const std::string&, const Args& args) {
        MemberDesc& m = current_member("line");
        const ObjectDesc& file = *frame().file;
        if (file.fields.size() != 3 || !(file.file_flags & 0x0800)) throw std::invalid_argument("line in a member of a file that is not a source file");
        Args options;
        Args text = split_positional(args, kLineOptions, false, options);
        if (text.size() > 1) throw std::invalid_argument("line takes one TEXT (quote blanks)");
        LineSpec l;
        apply_options(l, kLineOptions, options, nullptr, "line");
        const std::uint32_t sequence = l.sequence ? *l.sequence : frame().next_sequence;
        frame().next_sequence = sequence + 100;
        const std::string ebcdic = text.empty() ? std::string() : text[0].key.in_ccsid(file.fields[2].ccsid);
        m.slots.push_back({l.deleted ? kSlotDeleted : kSlotUsed, source_record(sequence, l.date, ebcdic, file.record_length())});
    }

    void read_record(const std::string&, const Args& args) {
        MemberDesc& m = current_member("record");
        Args options;
        Args value = split_positional(args, kLineOptions, false, options);
        if (value.size() != 1) throw std::invalid_argument("record needs VALUE [deleted]");
        LineSpec l;
        apply_options(l, kLineOptions, options, nullptr, "record");
        std::string bytes = byte_value(value[0].key);
        if (bytes.size() > frame().file->record_length()) throw std::invalid_argument("record longer than the file's records");
        m.slots.push_back({l.deleted ? kSlotDeleted : kSlotUsed, std::move(bytes)});
    }

    void read_unused(const std::string&, const Args& args) {
        if (!args.empty()) throw std::invalid_argument("unused takes nothing");
        current_member("unused").slots.push_back({kSlotUnused, {}});
    }

    void read_trailer(const std::string&, const Args& args) {
        if (args.empty() || args[0].value) throw std::invalid_argument("trailer needs RECORD first");
        const std::uint64_t record = unsigned_number(args[0].key);
        if (record == 0) throw std::invalid_argument("records count from 1");
        const std::uint64_t trailer = (record - 1) * kRecordLength + kPayloadLength;
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string key = args[i].key.plain();
            if (key == "number" && args[i].value) {
                builder().patch(trailer, be32(static_cast<std::int64_t>(unsigned_number(*args[i].value))));
            } else if (key == "flip" && args[i].value) {
                const std::uint64_t position = unsigned_number(*args[i].value);
                if (position < 1 || position > kTrailerLength) throw std::invalid_argument("a trailer byte is 1-16");
                builder().flip(trailer + position - 1);
            } else {
                throw std::invalid_argument("unknown trailer option " + key);
            }
        }
    }

    void read_flip(const std::string&, const Args& args) {
        if (args.empty() || args.size() > 2 || args[0].value || (args.size() == 2 && args[1].value)) {
            throw std::invalid_argument("flip needs OFFSET [MASK]");
        }
        std::uint8_t mask = 0xFF;
        if (args.size() == 2) {
            const std::string bytes = hex_bytes(args[1].key.plain());
            if (bytes.size() != 1) throw std::invalid_argument("a mask is 2 hex digits");
            mask = static_cast<std::uint8_t>(bytes[0]);
        }
        builder().flip(unsigned_number(args[0].key), mask);
    }

    void read_format(const std::string&, const Args& args) {
        std::string f = one(args, "format").plain();
        if (f != "plain" && f != "realistic") throw std::invalid_argument("format is plain or realistic");
        builder().realistic(f == "realistic");
    }

    void read_seed(const std::string&, const Args& args) { builder().seed(unsigned_number(one(args, "seed"))); }

    void read_header(const std::string&, const Args& args) {
        if (args.size() == 1 && args[0].value && args[0].key.plain() == "records") {
            builder().header_records(unsigned_number(*args[0].value));
        } else {
            builder().header_records(unsigned_number(one(args, "header")));
        }
    }

    void read_entry(const std::string& keyword, const Args& args) {
        if (args.empty() || args[0].value) throw std::invalid_argument(keyword + " needs a name first");
        SaveFileBuilder& b = builder();
        Entry& e = b.entry_ebcdic(args[0].key.ebcdic());
        if (keyword == "nested") e.code(0x13, 0x90);
        bool stream = false;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (keyword == "nested" && args[i].key.plain() == "stream" && !args[i].value) {
                stream = true;
                continue;
            }
            option(e, args[i]);
        }
        e.check();
        if (keyword == "nested" && !b.libraries().empty()) {
            // A saved save file of the last library lists the entry in its member list.
            std::string name = args[0].key.ebcdic();
            name.resize(kNameLength, '\x40');
            for (ObjectDesc& o : b.libraries().back().objects) {
                std::string file = o.name;
                file.resize(10, '\x40');
                if (o.file && name.compare(0, 10, file) == 0) o.saved_contents.push_back(name.substr(10, 10));
            }
        }
        if (keyword == "nested") {
            auto frame = std::make_unique<Frame>();
            frame->stream = stream;
            frame->builder.realistic(b.format().realistic).seed(b.format().seed);
            if (b.format().save) frame->builder.save_header(*b.format().save);
            frame->outer = &e;
            frame->line = line_;
            frames_.push_back(std::move(frame));
        }
    }

    void read_end(const std::string&, const Args&) {
        if (frames_.size() == 1) throw std::invalid_argument("end without nested");
        std::unique_ptr<Frame> inner = std::move(frames_.back());
        frames_.pop_back();
        if (inner->stream) {
            inner->outer->nested_stream(inner->builder);
        } else {
            inner->outer->nested(inner->builder);
        }
        inner->outer->check();
    }

    void read_raw(const std::string&, const Args& args) {
        SaveFileBuilder& b = builder();
        if (b.entries().empty()) throw std::invalid_argument("raw before any entry");
        if (args.size() < 2 || args[0].value || args[1].value) {
            throw std::invalid_argument("raw needs POSITION VALUE [record=N]");
        }
        std::uint64_t record = 1;
        for (std::size_t i = 2; i < args.size(); ++i) {
            if (args[i].key.plain() != "record" || !args[i].value) {
                throw std::invalid_argument("unknown raw option " + args[i].key.plain());
            }
            record = unsigned_number(*args[i].value);
        }
        b.entries().back().raw(record, unsigned_number(args[0].key), byte_value(args[1].key));
    }

    void read_patch(const std::string&, const Args& args) {
        if (args.size() != 2 || args[0].value || args[1].value) throw std::invalid_argument("patch needs OFFSET VALUE");
        builder().patch(unsigned_number(args[0].key), byte_value(args[1].key));
    }

    void read_append(const std::string&, const Args& args) { builder().append(byte_value(one(args, "append"))); }

    void read_truncate(const std::string&, const Args& args) {
        builder().truncate(unsigned_number(one(args, "truncate")));
    }

private:
    static void option(Entry& e, const Word& w) {
        const std::string key = w.key.plain();
        for (const Option<Entry>& kind : kEntryOptions) {
            if (kind.name != key) continue;
            if (kind.flag != !w.value) {
                throw std::invalid_argument(kind.flag ? "entry flag " + key + " takes no value"
                                                      : "entry option " + key + " needs a value");
            }
            kind.apply(e, w.value ? *w.value : w.key);
            return;
        }
        throw std::invalid_argument((w.value ? "unknown entry option " : "unknown entry flag ") + key);
    }

    std::vector<std::unique_ptr<Frame>> frames_;
};

const LineKind kLines[] = {
    {"format", "format plain\\|realistic",
     "realistic: trailers with the record number (bytes 513-516, big-endian, from 1), record 1 bytes 9-12 the "
     "file's record count, entry headers with FFFFFFFFh at 1-4, the count of following 512-byte blocks at 73-76, "
     "`L/D OBJECT DESCRIPTOR` (EBCDIC) at 151-171 and the compressed length at 373-376. Default plain: only name, "
     "code, count and descriptor, everything else zero",
     &Reader::read_format},
    {"seed", "seed N", "seed of the pseudo-random bytes (default 1)", &Reader::read_seed},
    {"header", "header N", "number of header records (default 8; 0 and more allowed)", &Reader::read_header},
    {"entry", "entry NAME [options]", "one entry, name at 5-34 (EBCDIC, blank padded), options below",
     &Reader::read_entry},
    {"nested", "nested NAME [options]",
     "an entry (code 1390 unless given) whose data is the save file described by the following lines, up to a "
     "line `end`",
     &Reader::read_entry},
    {"end", "end", "ends the lines of a `nested` entry", &Reader::read_end},
    {"raw", "raw POS VALUE [record=N]",
     "bytes at position POS (1-528) of the last entry's first (or Nth) record; in an entry that starts inside a "
     "record, positions count in the payload stream (1-512)",
     &Reader::read_raw},
    {"save", "save [options]",
     "block 0's header fields (save options below); it also turns on the trailers' check data of all-zero "
     "records and the entry headers' releases and time, and gives the defaults of the structures' times and "
     "releases",
     &Reader::read_save},
    {"library", "library NAME [options]",
     "a descriptor entry (QSRDSSPC.1, 19DB) with the library section for NAME; the objects that follow belong "
     "to it; a second `library` line is a second descriptor (library and entry options)",
     &Reader::read_library},
    {"object", "object NAME [options]",
     "an object of the last library: its 151-byte object entry and field list, for a *FILE its file record, "
     "and, unless it is a *FILE or *LIB, an entry of its own with its type as the code (object and entry "
     "options)",
     &Reader::read_object},
    {"field", "field NAME [options]", "a field of the last (data) file's record format (field options)",
     &Reader::read_field},
    {"member", "member FILE MEMBER [options]",
     "a member of the database file FILE of the last library: its member row, its row in the member list and "
     "its member-data entry (0B90, named FILE + MEMBER) holding the records that follow (member and entry "
     "options)",
     &Reader::read_member},
    {"line", "line [options] TEXT",
     "a source record of the last member: sequence, date and TEXT (UTF-8) in the file's CCSID, blank padded "
     "(line options)",
     &Reader::read_line},
    {"record", "record VALUE [deleted]", "a record of the last member: the bytes, blank padded",
     &Reader::read_record},
    {"unused", "unused", "a never-used slot (00h and zeros) in the last member", &Reader::read_unused},
    {"trailer", "trailer RECORD [number=N] [flip=P]",
     "damage record RECORD's trailer (from 1): the record number written as N, or trailer byte P (1-16) XORed "
     "with FFh",
     &Reader::read_trailer},
    {"flip", "flip OFFSET [MASK]", "the byte at a file offset XORed with MASK (default FF), after everything else",
     &Reader::read_flip},
    {"patch", "patch OFFSET VALUE", "bytes at a file offset (from 0), over everything else", &Reader::read_patch},
    {"append", "append VALUE", "bytes after the last record (a size that is not a multiple of 528)",
     &Reader::read_append},
    {"truncate", "truncate BYTES", "the file cut at this size, at any byte", &Reader::read_truncate},
};

void Reader::line(std::vector<Word> words) {
    Word& first = words.front();
    std::string keyword = first.key.plain();
    Args args;
    if (first.value) args.push_back(Word{*first.value, std::nullopt});
    for (std::size_t i = 1; i < words.size(); ++i) args.push_back(std::move(words[i]));
    for (const LineKind& kind : kLines) {
        if (kind.keyword == keyword) return (this->*kind.read)(keyword, args);
    }
    throw std::invalid_argument("unknown line " + keyword);
}

constexpr std::string_view kIntroduction =
    "One item a line; blank lines and lines starting with `#` are ignored. Words are separated by\n"
    "blanks; `\"...\"` quotes blanks and `=`; inside a word `\\\"` and `\\\\` stand for `\"` and `\\`, and\n"
    "`\\xNN` is one raw byte (EBCDIC as it stands, not translated). Names and texts are in code page\n"
    "865 or UTF-8 and are translated to EBCDIC: letters, digits, blank, `. _ / $ # @ - , ( ) + * & % ' = : ; ? \" < > !`\n"
    "with their common EBCDIC codes, and `Æ Ø Å æ ø å` where EBCDIC code page 277 has them\n"
    "(`7B 7C 5B C0 6A D0`, the codes of `# @ $ { ! }` to the lister). Numbers are decimal or `0x` hex,\n"
    "may be negative, and may end in K, M, G. Byte values are hex (`7FFFFFFF`, `100*00` = 100 zero\n"
    "bytes) or, quoted, EBCDIC text (`\"ABC\"`).\n";

constexpr std::string_view kTimes =
    "\nTIME is `YYYY-MM-DDTHH:MM:SS[.ffffff]` (local time of the saving system) or the 8 bytes as `0x` and 16\n"
    "hex digits; RELEASE is `V7R2M0` to `V7R9M0` (codes 44h and up) or a code `0xNN`. Texts of objects are\n"
    "written in CCSID 37, member texts and source lines in their CCSID (37, 277 or 500), from UTF-8.\n";

void table(std::string& out, std::string_view head, auto&& rows) {
    out += "| ";
    out += head;
    out += " | meaning |\n|---|---|\n";
    for (const auto& row : rows) {
        out += "| `";
        out += row.form;
        out += "` | ";
        out += row.meaning;
        out += " |\n";
    }
}

}  // namespace

std::int64_t parse_number(std::string_view text) {
    std::string_view t = text;
    bool negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.starts_with("0x") || t.starts_with("0X")) {
        base = 16;
        t.remove_prefix(2);
    }
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < t.size(); ++i) {
        int d = hex_digit(t[i]);
        if (d < 0 || d >= base) break;
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / base) {
            throw std::invalid_argument("number too large: " + std::string(text));
        }
        value = value * base + d;
    }
    if (i == 0) throw std::invalid_argument("not a number: " + std::string(text));
    std::string_view suffix = t.substr(i);
    int shift = 0;
    if (!suffix.empty()) {
        std::string s(suffix);
        if (s.size() == 3 && (s[1] == 'i' || s[1] == 'I') && (s[2] == 'B' || s[2] == 'b')) s.resize(1);
        switch (s.size() == 1 ? std::toupper(static_cast<unsigned char>(s[0])) : 0) {
            case 'K': shift = 10; break;
            case 'M': shift = 20; break;
            case 'G': shift = 30; break;
            case 'T': shift = 40; break;
            default: throw std::invalid_argument("not a number: " + std::string(text));
        }
    }
    if (shift > 0 && value > (std::numeric_limits<std::uint64_t>::max() >> shift)) {
        throw std::invalid_argument("number too large: " + std::string(text));
    }
    value <<= shift;
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0)) {
        throw std::invalid_argument("number too large: " + std::string(text));
    }
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

std::string description_reference() {
    std::string out(kIntroduction);
    out += "\n";
    table(out, "line", kLines);
    out += "\nEntry options:\n\n";
    table(out, "option", kEntryOptions);
    out += kTimes;
    out += "\nSave options:\n\n";
    table(out, "option", kSaveOptions);
    out += "\nLibrary options:\n\n";
    table(out, "option", kLibraryOptions);
    out += "\nObject options:\n\n";
    table(out, "option", kObjectOptions);
    out += "\nField options:\n\n";
    table(out, "option", kFieldOptions);
    out += "\nMember options:\n\n";
    table(out, "option", kMemberOptions);
    out += "\nLine and record options:\n\n";
    table(out, "option", kLineOptions);
    out += "\nA `key=value` form works for the line keyword too: `truncate=1000`.\n";
    return out;
}

SaveFileBuilder parse_description(std::string_view text) {
    Reader reader;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++reader.line_;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        try {
            reader.line(split_words(line));
        } catch (const DescriptionError&) {
            throw;
        } catch (const std::invalid_argument& e) {
            throw DescriptionError(reader.line_, e.what());
        }
    }
    return reader.finish();
}

}  // namespace veld::savgen
