// The description reader: one line an item, words with key=value options, nested saves kept on a
// stack of frames.
#include "tools/savefile_description.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "tools/description_private.h"

namespace veld::savgen {
namespace description {

// The state of one save file being described: its builder and what the next line may refer back
// to. A `nested` line pushes a new Frame and `end` pops it, so the enclosing file's last object,
// member and sequence stay as they were and its lines go on from there.
struct Frame {
    SaveFileBuilder builder;
    Entry* outer = nullptr;  // the nested entry of the enclosing file
    bool stream = false;     // its save as a payload stream at block 24
    // Line number of the `nested` line that opened this frame, for the error when its `end` never
    // comes. It stays 0 in the outermost frame.
    int line = 0;
    ObjectDesc* object = nullptr;       // the last object, for field lines
    MemberDesc* member = nullptr;       // the last member, for record lines
    const ObjectDesc* file = nullptr;   // the member's file
    std::uint32_t next_sequence = 100;  // of the next source line, in hundredths
};

// Takes one split line at a time and turns it into calls on the innermost frame's builder. The
// read_ functions share the signature that the kLines table stores. They report bad input as
// std::invalid_argument without a position, and parse_description() adds the line number.
class Reader {
public:
    // The outermost file's frame exists from the start and read_end() refuses to pop it, so
    // builder() and frame() have a frame to return while lines are read.
    Reader() { frames_.push_back(std::make_unique<Frame>()); }

    void line(std::vector<Word> words);

    // Call once, after the last line: the outermost builder is moved out. If frames are still
    // open, the error names the line of the innermost unclosed `nested`, not the last line of the
    // text.
    SaveFileBuilder finish() {
        if (frames_.size() > 1) throw DescriptionError(frames_.back()->line, "nested without end");
        return std::move(frames_.front()->builder);
    }

    // Number of the line being read, counted from 1. parse_description() raises it before each
    // line, and read_entry() copies it into the frame of a nested file.
    int line_ = 0;

    SaveFileBuilder& builder() { return frames_.back()->builder; }
    Frame& frame() { return *frames_.back(); }

    // Applies the words in order and checks the entry once at the end, so the check sees the
    // options together and not a half-set entry.
    static void entry_options(Entry& e, const Args& words) {
        for (const Word& w : words) apply_entry_option(e, w);
        e.check();
    }

    // The time and target are set before the options are applied, so a `save` line without options
    // still gives a complete header, and the same one on each run.
    void read_save(const std::string&, const Args& args) {
        SaveHeader h;
        h.time = parse_timestamp("2024-01-02T03:04:05");
        h.target = 0x46;
        apply_options(h, save_options(), args, nullptr, "save");
        builder().save_header(h);
    }

    // Options that are not the library's own land in `rest` and are then applied to the descriptor
    // entry, which is the builder's last entry right after library().
    void read_library(const std::string&, const Args& args) {
        Args options;
        Args names = split_positional(args, library_options(), true, options);
        if (names.size() != 1) throw std::invalid_argument("library needs one NAME");
        LibraryDesc l;
        l.name = names[0].key.ebcdic();
        Args rest;
        apply_options(l, library_options(), options, &rest, "library");
        builder().library(std::move(l));
        entry_options(builder().entries().back(), rest);
        // Forgetting the last object and member makes a `field` or `line` straight after this line
        // an error, instead of a change to something in the previous library.
        frame().object = nullptr;
        frame().member = nullptr;
    }

    // Reads the options into a local ObjectSpec first, because the flags, the fields and the
    // question of an own entry depend on the type, which an option may set anywhere on the line.
    void read_object(const std::string&, const Args& args) {
        Args options;
        Args names = split_positional(args, object_options(), true, options);
        if (names.size() != 1) throw std::invalid_argument("object needs one NAME");
        ObjectSpec o;
        o.desc.name = names[0].key.ebcdic();
        o.desc.owner = to_ebcdic("QSECOFR");
        Args rest;
        apply_options(o, object_options(), options, &rest, "object");
        // The type is compared as its two code bytes: 1901h is *FILE and 0401h is *LIB.
        const bool is_file = o.desc.type[0] == 0x19 && o.desc.type[1] == 0x01;
        const bool is_library = o.desc.type[0] == 0x04 && o.desc.type[1] == 0x01;
        if (!is_file && (o.source || o.more_flags || o.flags)) throw std::invalid_argument("file options on an object that is not *FILE");
        o.desc.file = is_file;
        // Explicit flags replace the whole value, the source bit included. Otherwise it is built
        // up: C000h for a plain file, C800h with `source`, plus any further flag bits. read_line()
        // later tests the 0800h bit, so explicit flags without it make the file refuse `line`.
        o.desc.file_flags = o.flags ? *o.flags : static_cast<std::uint16_t>(0xC000 | o.more_flags | (o.source ? 0x0800 : 0));
        if (o.source) o.desc.fields = source_fields(o.record_length, o.ccsid);
        // An explicit choice wins. Without one, files and libraries get no entry of their own and
        // other types do.
        const bool entry = o.entry.value_or(!is_file && !is_library);
        // What is left in `rest` could only belong to an entry. Without one the words would be
        // dropped silently, so they are refused.
        if (!entry && !rest.empty()) throw std::invalid_argument("entry options on an object without an entry");
        ObjectDesc& d = builder().object(std::move(o.desc), entry, o.records);
        // Must come right after object(): the new entry is found as the last one in the builder.
        if (entry) entry_options(builder().entries().back(), rest);
        frame().object = &d;
        // Records belong to a member, so after a new object they need a new `member` line first.
        frame().member = nullptr;
    }

    // Adds a field to the frame's last object, which must be a *FILE. Fields keep the order of
    // their lines, and read_row() matches its values to them by that order.
    void read_field(const std::string&, const Args& args) {
        ObjectDesc* file = frame().object;
        if (!file || !file->file) throw std::invalid_argument("field without a *FILE object before it");
        Args options;
        Args names = split_positional(args, field_options(), false, options);
        if (names.size() != 1) throw std::invalid_argument("field needs one NAME");
        FieldSpec f;
        f.desc.name = names[0].key.ebcdic();
        // FFFFh stands for "no CCSID chosen" until the options are read. The default can't be set
        // earlier because it depends on the type.
        f.desc.ccsid = 0xFFFF;
        apply_options(f, field_options(), options, nullptr, "field");
        if (f.desc.length == 0) throw std::invalid_argument("field needs length=N");
        if (f.desc.ccsid == 0xFFFF) {
            // The varying bit is masked off so that a varying field gets the same default as its
            // fixed form: 1200 for graphic, 37 for character, open, date, time and timestamp, 0
            // for the rest.
            const std::uint16_t base = f.desc.type & ~kVarying;
            const bool text = base == kCharacter || base == kOpen || f.desc.type == kDate || f.desc.type == kTime ||
                              f.desc.type == kTimestamp;
            f.desc.ccsid = base == kGraphic ? 1200 : text ? 37 : 0;
        }
        // Without an explicit offset the field starts at the record length reached so far. This
        // has to be read before push_back(), or the field would count itself.
        f.desc.offset = f.offset ? *f.offset : file->record_length();
        file->fields.push_back(f.desc);
    }

    // Adds a member to a file of the last library and makes it the target of the record lines that
    // follow. The file is looked up by name, so it need not be the last object.
    void read_member(const std::string&, const Args& args) {
        Args options;
        Args names = split_positional(args, member_options(), true, options);
        if (names.size() != 2) throw std::invalid_argument("member needs FILE MEMBER");
        SaveFileBuilder& b = builder();
        if (b.libraries().empty()) throw std::invalid_argument("member before any library");
        const std::string file_name = names[0].key.ebcdic();
        const ObjectDesc* file = nullptr;
        // Names are compared as EBCDIC bytes. The loop runs to the end, so of several files with
        // the same name the last one is taken.
        for (const ObjectDesc& o : b.libraries().back().objects) {
            if (o.file && o.name == file_name) file = &o;
        }
        if (!file) throw std::invalid_argument("no *FILE " + names[0].key.plain() + " in the last library");
        MemberSpec m;
        m.desc.name = names[1].key.ebcdic();
        // File and member share one entry name, 10 bytes for each. A longer file name would run
        // into the member's part.
        if (m.desc.name.size() > 10 || file_name.size() > 10) throw std::invalid_argument("file and member names have 10 characters at most");
        Args rest;
        apply_options(m, member_options(), options, &rest, "member");
        // Converted only after all options are read, so the text's CCSID may stand before or after
        // the text on the line.
        if (m.text) m.desc.text = m.text->in_ccsid(m.desc.text_ccsid);
        // Copied now because m.desc is moved into the builder below, while the answer is needed
        // once more after that.
        const bool entry = m.desc.has_entry;
        if (!entry && !rest.empty()) throw std::invalid_argument("entry options on a member without an entry");
        // Member and file are set together. current_member() checks only the member, and its
        // callers rely on the file being set too. Sequence numbers start again at 100, which is
        // 1.00.
        frame().member = &b.member(file_name, std::move(m.desc));
        frame().file = file;
        frame().next_sequence = 100;
        if (entry) entry_options(b.entries().back(), rest);
    }

    // The member that record lines add to, or an error that names the keyword in `what`. Lines
    // such as `entry` don't reset it, so records may still follow them.
    MemberDesc& current_member(const char* what) {
        if (!frame().member) throw std::invalid_argument(std::string(what) + " without a member before it");
        return *frame().member;
    }

    // Adds one source record. The file must have the source bit and exactly three fields, as the
    // text's CCSID is taken from the third.
    void read_line(const std::string&, const Args& args) {
        MemberDesc& m = current_member("line");
        const ObjectDesc& file = *frame().file;
        if (file.fields.size() != 3 || !(file.file_flags & 0x0800)) throw std::invalid_argument("line in a member of a file that is not a source file");
        Args options;
        Args text = split_positional(args, line_options(), false, options);
        if (text.size() > 1) throw std::invalid_argument("line takes one TEXT (quote blanks)");
        LineSpec l;
        apply_options(l, line_options(), options, nullptr, "line");
        // Sequences are in hundredths and each line sets the start for the next. The first lines
        // get 100 and 200; if the third states 250, the fourth gets 350. Deleted lines use up a
        // number too.
        const std::uint32_t sequence = l.sequence ? *l.sequence : frame().next_sequence;
        frame().next_sequence = sequence + 100;
        // A `line` without TEXT is valid and gives a record with empty text.
        const std::string ebcdic = text.empty() ? std::string() : text[0].key.in_ccsid(file.fields[2].ccsid);
        m.slots.push_back({l.deleted ? kSlotDeleted : kSlotUsed, source_record(sequence, l.date, ebcdic, file.record_length())});
    }

    // Adds a record from its raw bytes, in any file and without looking at its fields. A value
    // longer than the record is refused; a shorter one goes into the slot as it is, without
    // padding here.
    void read_record(const std::string&, const Args& args) {
        MemberDesc& m = current_member("record");
        Args options;
        Args value = split_positional(args, line_options(), false, options);
        if (value.size() != 1) throw std::invalid_argument("record needs VALUE [deleted]");
        LineSpec l;
        apply_options(l, line_options(), options, nullptr, "record");
        std::string bytes = byte_value(value[0].key);
        if (bytes.size() > frame().file->record_length()) throw std::invalid_argument("record longer than the file's records");
        m.slots.push_back({l.deleted ? kSlotDeleted : kSlotUsed, std::move(bytes)});
    }

    // Builds one record from typed values. The count must equal the number of fields, because
    // values are matched by position and a missing one would shift all that follow.
    void read_row(const std::string&, const Args& args) {
        MemberDesc& m = current_member("row");
        const ObjectDesc& file = *frame().file;
        Args options;
        Args values = split_positional(args, line_options(), false, options);
        if (values.size() != file.fields.size())
            throw std::invalid_argument("row needs a VALUE for each of the file's " + std::to_string(file.fields.size()) +
                                        " fields");
        LineSpec l;
        apply_options(l, line_options(), options, nullptr, "row");
        // The record starts as EBCDIC blanks at full length, so bytes that no field covers stay
        // 40h. Each field then overwrites its own range at its offset.
        std::string record(file.record_length(), '\x40');
        for (std::size_t i = 0; i < values.size(); ++i) {
            const FieldDesc& f = file.fields[i];
            const std::string bytes = field_bytes(f, field_value(f, values[i].key));
            record.replace(f.offset, bytes.size(), bytes);
        }
        m.slots.push_back({l.deleted ? kSlotDeleted : kSlotUsed, std::move(record)});
    }

    // A row's value as field_bytes() takes it: numbers as written, texts in their encoding.
    static std::string field_value(const FieldDesc& f, const WordText& v) {
        const std::uint16_t base = f.type & ~kVarying;
        switch (base) {
            case kBinary:
            case kFloat:
            case kZoned:
            // A plain numeric type passes the number on as written, for field_bytes() to encode.
            // With the varying bit set, type and base differ and the value is read as bytes
            // instead.
            case kPacked: return f.type == base ? v.plain() : byte_value(v);
            case kGraphic: {
                // `raw` tells for each byte whether it came from an escape. Text without escapes
                // becomes UTF-16 in CCSID 1200 or 13488, and a value made only of escapes is taken
                // as it is in any CCSID. A mix is refused, as its plain characters and its bytes
                // would need different handling.
                const bool escaped = std::find(v.raw.begin(), v.raw.end(), true) != v.raw.end();
                if (!escaped && (f.ccsid == 1200 || f.ccsid == 13488)) return to_utf16(v.plain());
                if (escaped && std::find(v.raw.begin(), v.raw.end(), false) == v.raw.end()) return v.bytes;
                throw std::invalid_argument("a graphic value in CCSID " + std::to_string(f.ccsid) + " is \\xNN escapes");
            }
            case kCharacter:
            case kOpen:
            case kDate:
            case kTime:
            // CCSID 0 and FFFFh name no encoding to convert to, so such text is written in 37.
            case kTimestamp: return v.in_ccsid(f.ccsid == 0 || f.ccsid == 0xFFFF ? 37 : f.ccsid);
            default: return byte_value(v);
        }
    }

    // Adds a slot without bytes. Slots are kept in line order, so this one holds its place between
    // the records around it.
    void read_unused(const std::string&, const Args& args) {
        if (!args.empty()) throw std::invalid_argument("unused takes nothing");
        current_member("unused").slots.push_back({kSlotUnused, {}});
    }

    // Turns a record number into the file offset of its trailer and leaves the change to the
    // builder's patch and flip. RECORD must be a bare word; the options after it may be combined
    // or repeated.
    void read_trailer(const std::string&, const Args& args) {
        if (args.empty() || args[0].value) throw std::invalid_argument("trailer needs RECORD first");
        const std::uint64_t record = unsigned_number(args[0].key);
        // Checked before the subtraction below, which is unsigned and would wrap at 0.
        if (record == 0) throw std::invalid_argument("records count from 1");
        // The trailer follows the record's 512 payload bytes in a record of 528: record 1 has it
        // at offset 512, record 2 at 528 + 512 = 1040.
        const std::uint64_t trailer = (record - 1) * kRecordLength + kPayloadLength;
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string key = args[i].key.plain();
            if (key == "number" && args[i].value) {
                builder().patch(trailer, be32(static_cast<std::int64_t>(unsigned_number(*args[i].value))));
            } else if (key == "flip" && args[i].value) {
                const std::uint64_t position = unsigned_number(*args[i].value);
                if (position < 1 || position > kTrailerLength) throw std::invalid_argument("a trailer byte is 1-16");
                // Positions count from 1, so flip=1 hits the first trailer byte. Flips are applied
                // after patches whatever their order here: number=5 with flip=4 writes 00000005h
                // and then turns the last byte into FAh.
                builder().flip(trailer + position - 1);
            } else {
                throw std::invalid_argument("unknown trailer option " + key);
            }
        }
    }

    // OFFSET and MASK must be bare words. The mask is read as hex digits without a prefix, so 01
    // inverts only the lowest bit, and leaving it out inverts the whole byte.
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

    // Takes the count as `header N` or as `header records=N`.
    void read_header(const std::string&, const Args& args) {
        if (args.size() == 1 && args[0].value && args[0].key.plain() == "records") {
            builder().header_records(unsigned_number(*args[0].value));
        } else {
            builder().header_records(unsigned_number(one(args, "header")));
        }
    }

    // Serves both `entry` and `nested` and tells them apart by the keyword. For `nested` it also
    // opens a frame, so the lines up to `end` describe the inner file.
    void read_entry(const std::string& keyword, const Args& args) {
        if (args.empty() || args[0].value) throw std::invalid_argument(keyword + " needs a name first");
        SaveFileBuilder& b = builder();
        Entry& e = b.entry_ebcdic(args[0].key.ebcdic());
        // Set before the options, so that a code given on the line replaces it.
        if (keyword == "nested") e.code(0x13, 0x90);
        bool stream = false;
        for (std::size_t i = 1; i < args.size(); ++i) {
            // `stream` says how read_end() stores the inner file and is no option of the entry
            // itself, so it is kept out of apply_entry_option(). On an `entry` line it gets no
            // such treatment.
            if (keyword == "nested" && args[i].key.plain() == "stream" && !args[i].value) {
                stream = true;
                continue;
            }
            apply_entry_option(e, args[i]);
        }
        e.check();
        if (keyword == "nested" && !b.libraries().empty()) {
            // A saved save file of the last library lists the entry in its member list.
            std::string name = args[0].key.ebcdic();
            // Padding to full length makes both parts safe to cut out: bytes 0-9 are the file's
            // name and 10-19 the member's. The file name is padded to 10 as well, so that a file
            // AB does not match an entry that starts with ABC.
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
            // The inner file starts with the format, seed and save header that the enclosing file
            // has at this moment. Lines inside the nested part can change them, and later changes
            // outside no longer reach it.
            frame->builder.realistic(b.format().realistic).seed(b.format().seed);
            if (b.format().save) frame->builder.save_header(*b.format().save);
            // The pointer is used again at `end`. Until then lines go to the inner builder, so the
            // enclosing file gets no new entries in between.
            frame->outer = &e;
            frame->line = line_;
            frames_.push_back(std::move(frame));
        }
    }

    // Closes the innermost file and hands its builder to the entry that waits for it. The frame is
    // moved out before the pop, which keeps the inner builder alive for that step.
    void read_end(const std::string&, const Args&) {
        if (frames_.size() == 1) throw std::invalid_argument("end without nested");
        std::unique_ptr<Frame> inner = std::move(frames_.back());
        frames_.pop_back();
        if (inner->stream) {
            inner->outer->nested_stream(inner->builder);
        } else {
            inner->outer->nested(inner->builder);
        }
        // Checked a second time, because at the `nested` line the entry did not have its contents
        // yet.
        inner->outer->check();
    }

    // Overlays bytes on the last entry, which may equally come from a `library`, `object` or
    // `member` line. Without record=N the position counts in the entry's first record.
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
    // Innermost last. Frames are held by pointer so that their builders, and what points into
    // them, stay in place when the vector grows.
    std::vector<std::unique_ptr<Frame>> frames_;
};

// Each row has the keyword, its syntax, its help text and the function that reads it.
// Reader::line() dispatches from the same rows that the reference is made of, so a new keyword
// needs only a row and a function. The backslash before a bar keeps it from ending a Markdown
// table cell.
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
    {"row", "row VALUE... [deleted]",
     "a record of the last member from a value for each field, in the order of the fields, by type (row values "
     "below)",
     &Reader::read_row},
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

std::span<const LineKind> line_kinds() { return kLines; }

// Needs at least one word; parse_description() skips blank and comment lines before calling it. A
// value attached to the keyword becomes the first argument, so `seed=5` reads like `seed 5`. An
// unknown keyword throws.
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

}  // namespace description

// Reads the text line by line and stops at the first error. Blank lines and comments are counted
// too, so the numbers match those of an editor. A last line without a newline is read like the
// others, and a carriage return at a line's end is dropped.
SaveFileBuilder parse_description(std::string_view text) {
    description::Reader reader;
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
            reader.line(description::split_words(line));
        } catch (const DescriptionError&) {
            throw;
        } catch (const std::invalid_argument& e) {
            throw DescriptionError(reader.line_, e.what());
        }
    }
    return reader.finish();
}

}  // namespace veld::savgen
