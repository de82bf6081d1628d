// The reader: block 0, the entry walk from block 8, descriptors, saved save files and the
// checks of `savf check`, over one sequential pass of the byte source.
#include <algorithm>
#include <array>
#include <cstring>

#include "savfile/bytes_private.h"
#include "savfile/codes.h"
#include "savfile/descriptor_private.h"
#include "savfile/names_private.h"
#include "savfile/nested_private.h"
#include "savfile/savfile.h"
#include "savfile/stream_private.h"
#include "savfile/walk_private.h"

namespace veld::savfile {

namespace {

// A descriptor is held whole while it is read; one larger than this is not read.
constexpr std::uint64_t kDescriptorLimit = 64 * 1024 * 1024;
constexpr std::array<std::uint8_t, 4> kMarker{0xFF, 0xFF, 0xFF, 0xFF};
// Target release codes below this are saves of the older layout (34h, 37h, 38h seen).
constexpr std::uint8_t kNewerLayout = 0x40;
// A control-run byte gives at most 63 bytes, and no run crosses a 512-byte block of the output.
constexpr std::uint64_t kMostPerRunByte = 63;

// Nothing here checks the range: callers pass offsets inside a whole block, so at + n stays within
// p.
Text text_at(std::span<const std::uint8_t> p, std::size_t at, std::size_t n) {
    return Text{{p.begin() + static_cast<std::ptrdiff_t>(at), p.begin() + static_cast<std::ptrdiff_t>(at + n)},
                std::nullopt};
}

// A format goes in at its first sight only, so the list holds no duplicates and keeps the order in
// which the entries showed them.
void add_format(SaveFile& save, BodyFormat format) {
    if (std::find(save.compression.begin(), save.compression.end(), format) == save.compression.end())
        save.compression.push_back(format);
}

// The entry codes that tick() accepts on the strength of their file alone, when the descriptor's
// rows for that file could not be checked.
bool by_file(std::uint16_t code) { return code == kMemberData || code == kAccessPath || code == kSavedSaveFile; }

// "256 MiB", "64 KiB".
std::string size_text(std::uint64_t bytes) {
    // The shift drops the remainder, so a size just under 1 MiB reads "1023 KiB" and one and a
    // half MiB reads "1 MiB".
    return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes >> 10) + " KiB";
}

}  // namespace

// While the budget is over nothing is recorded, because data left undecoded by the budget would
// otherwise look like damage. The entry that passed the budget is reported by entry() instead.
void Walk::problem(std::uint64_t block, std::string message, Findings::Kind kind) {
    if (!run_.budget.over()) findings_.add(kind, Problem::At::block, block, std::move(message));
}

// The budget silences this as it does problem(), so a caller that wants to report the budget
// itself must call resume() first.
void Walk::not_understood(std::uint64_t block, std::string message) {
    if (!run_.budget.over()) findings_.not_understood(Findings::Kind::entry, Problem::At::block, block, std::move(message));
}

void Walk::read_block0() {
    // Block 0 is only peeked at. The cursor stays at 0, which is what lets run() skip all the
    // header blocks in one step afterwards.
    std::span<const std::uint8_t> b0 = in_.peek(kBlock);
    if (b0.size() < kBlock) return;
    const std::uint64_t written = be64(b0.data());
    // A stored time of 0 means none was given and leaves the field unset, rather than turning into
    // the clock's first moment.
    if (written != 0) out_.written = time_of_day(written);
    out_.header_records = be32(b0.data() + 8);
    out_.machine_model = text_at(b0, 0x10, 4);
    out_.machine_type = text_at(b0, 0x14, 4);
    out_.target_release = Release{b0[0x32]};
}

// Reads the header, then entries until entry() says stop. An end reached by damage and an ordinary
// end both come through close_segment(), but a source too short for the header blocks leaves
// before it, as no descriptor has been seen.
void Walk::run() {
    read_block0();
    const std::uint64_t header_bytes = kHeaderBlocks * kBlock;
    if (in_.skip(header_bytes) < header_bytes) {
        out_.not_a_save_file = "no entry header at block 8";
        return;
    }
    bool first = true;
    while (entry(first)) first = false;
    // descriptor() closes the segment before its own, so the last segment of the save has nobody
    // else to report its unmatched rows.
    close_segment();
}

// Takes one entry from its header to the start of the next and returns false when the walk must
// end. The header fixes the size, a Part confines body() to the entry's own bytes, and whatever
// body() leaves unread is skipped, so the next call starts in the right place however little was
// decoded.
bool Walk::entry(bool first) {
    const std::uint64_t position = in_.position();
    std::span<const std::uint8_t> peeked = in_.peek(kBlock);
    // Four bytes are enough to recognise a header, so one cut off by the end of the data is told
    // apart from the zeros that follow the last entry.
    const bool marked = peeked.size() >= 4 && std::equal(kMarker.begin(), kMarker.end(), peeked.begin());
    if (first && (!marked || peeked.size() < kBlock)) {
        out_.not_a_save_file = "no entry header at block 8";
        return false;
    }
    // For an entry after the first, no marker is the normal end of the walk. Only a check goes on
    // to look at what lies behind it.
    if (!marked) {
        if (checking()) check_rest_zero(position);
        return false;
    }
    if (peeked.size() < kBlock) {
        problem(position / kBlock, "the entry header is cut off by the end of the data");
        cut_ = true;
        return false;
    }
    EntryHeader h;
    // The header is copied before the cursor moves on, because its fields and its name are still
    // needed once the body has been read.
    std::copy(peeked.begin(), peeked.end(), h.bytes.begin());
    h.position = position;
    h.code = be16(h.bytes.data() + 0x22);
    h.compressed = be32(h.bytes.data() + 0x174);
    in_.skip(kBlock);
    if (first) {
        // Block 0 of a save inside a saved save file leaves its target code 0; the entry
        // headers give it too.
        const std::uint8_t target = out_.target_release && out_.target_release->code != 0 ? out_.target_release->code
                                                                                           : h.bytes[0x54];
        // Settled at the first entry and kept for the whole walk. A target of 38h is below 40h and
        // selects the older layout; a target of 0 in both places tells nothing and counts as
        // newer.
        older_ = target != 0 && target < kNewerLayout;
    }
    const std::uint64_t given = be32(h.bytes.data() + 0xCC);
    const std::uint64_t body_blocks = be32(h.bytes.data() + 0x48);
    // A size counts the header block too. An uncompressed entry of the older layout gets it from
    // its body, so 24 body blocks make a size of 25. The sum is done in 64 bits and can't wrap for
    // the largest 32-bit count.
    h.size = older_ && h.compressed == 0 ? 1 + body_blocks : given;
    if (first && h.code != kDescriptorCode) problem(h.block(), "the first entry is not a save descriptor");
    // Since the header alone makes 1, a size of 0 gives no way to find the next entry, and the
    // walk ends here.
    if (h.size == 0) {
        problem(h.block(), "entry " + entry_name(h.span()) + " gives a size of 0 blocks");
        return false;
    }
    // The two counts are compared only where both describe the same thing: in the older layout the
    // size was just derived from the body count, and for a compressed entry the size is the one it
    // would have uncompressed.
    if (!older_ && h.compressed == 0 && given != 1 + body_blocks)
        problem(h.block(), "entry " + entry_name(h.span()) + " gives its size as " + std::to_string(given) +
                               " blocks and its body as " + std::to_string(body_blocks));
    // At depth 0 a compressed body never takes the save's closing check value as its own.
    Part part(in_, h.compressed != 0 ? std::uint64_t{h.compressed} : h.expected_output(),
              depth_ == 0 && h.compressed != 0 ? kClosingValue : 0);
    if (h.compressed != 0) {
        // The prefix is peeked at, so the decoder still gets it. The minimum keeps a tiny body
        // from being judged by the bytes of what follows it: a body of 3 bytes shows at most 3.
        add_format(out_, body_format(in_.peek(std::min<std::size_t>(kFormatPrefix, h.compressed))));
    }
    body(h, part);
    if (run_.budget.over()) {
        // Nothing more of it is decoded; at depth 0 the walk goes on with the next entry, whose
        // decoding the budget allows again as the bytes read grow.
        if (depth_ > 0) return false;
        // This must come before the message, which is dropped while the budget is over.
        run_.budget.resume();
        not_understood(h.block(), "entry " + entry_name(h.span()) + " expands more than " +
                                      std::to_string(run_.budget.ratio()) +
                                      " times the bytes read so far: not decoded further");
    }
    // body() may return early for many reasons; this brings the cursor to the end of the entry in
    // each of those cases, and it is also how an entry longer than the data comes to light.
    part.skip(part.left());
    if (part.cut()) {
        problem(h.block(), "entry " + entry_name(h.span()) + " runs past the end of the data");
        cut_ = true;
        return false;
    }
    // A compressed body ends at a byte, not at a block. The next header is accepted right there;
    // otherwise the cursor goes to the next block boundary. With 512-byte blocks, position 1300 is
    // 276 bytes into its block, so 236 more are skipped, to 1536.
    if (h.compressed != 0) {
        std::span<const std::uint8_t> next = in_.peek(4);
        const bool header_follows = next.size() == 4 && std::equal(kMarker.begin(), kMarker.end(), next.begin());
        const std::uint64_t into_block = in_.position() % kBlock;
        if (!header_follows && into_block != 0) in_.skip(kBlock - into_block);
    }
    return true;
}

// Chooses what is done with an entry by its code and the options. It need not consume the body,
// since entry() skips the rest. The older layout's compressed entries are turned away first,
// because the later branches rely on expected_output().
void Walk::body(const EntryHeader& h, Part& part) {
    if (h.compressed != 0 && older_) {
        // The size as if uncompressed is +CCh in the newer layout only.
        if (h.code != kDescriptorCode) tick(h);
        return not_understood(h.block(), "compressed entry " + entry_name(h.span()) +
                                             ": its size as if uncompressed is not known in a save whose target "
                                             "release is below 40h, so it is not decoded");
    }
    if (h.code == kDescriptorCode) {
        // One block is added because descriptor() holds the header in front of the body in the
        // same buffer.
        if (h.expected_output() + kBlock <= kDescriptorLimit) return descriptor(h, part);
        problem(h.block(), "the descriptor is too large to read (" + std::to_string(h.size) + " blocks)");
    }
    if (h.code != kDescriptorCode) tick(h);
    if (h.code == kMemberData && (options_.members || checking())) return member(h, part);
    if (h.code == kSavedSaveFile) {
        // With a limit of 2, the walks at depths 0 and 1 read the saved save files they meet, and
        // the walk at depth 2 only reports them.
        if (depth_ >= options_.nesting_limit)
            return not_understood(h.block(), "saved save file " + entry_name(h.span()) +
                                                 " is not read: saved save files are read " +
                                                 std::to_string(options_.nesting_limit) + " levels deep, and it lies deeper");
        if (h.compressed == 0) return nested(h, part, h.expected_output());
        Decoded decoded(part, h.expected_output(), run_.budget);
        nested(h, decoded, h.expected_output());
        // finish() waits until nested() has taken what it needs from the decoder, so a decoding
        // error is reported after the findings about the inner save.
        if (!decoded.finish()) report_decode(h, decoded);
        return;
    }
    // For the remaining entries the decoded bytes themselves are not used; decoding serves to find
    // out whether the body is sound, so it is done only for a check.
    if (h.compressed != 0 && checking()) {
        Decoded decoded(part, h.expected_output(), run_.budget);
        if (!decoded.finish()) report_decode(h, decoded);
    }
}

// Turns a failed decoding into a finding and returns its text. It returns nothing when the only
// loss is the few bytes that the closing check value overwrote, which is a note about the save and
// not damage to the entry.
std::optional<std::string> Walk::report_decode(const EntryHeader& h, const Decoded& decoded) {
    const BodyDecoder& decoder = decoded.decoder();
    // Not recorded here: entry() reports the budget once for the whole entry.
    if (run_.budget.over()) return "its decoding passed the budget of what a run may decode";
    if (decoder.error() == DecodeError::unknown_format) add_format(out_, BodyFormat::unknown);
    const std::string name = entry_name(h.span());
    const std::string counts = " (" + std::to_string(decoder.output_size()) + " bytes decoded, " +
                               std::to_string(h.expected_output()) + " expected)";
    if (const std::uint64_t covered = decoded.covered(); covered > 0) {
        // The body reaches into the closing check value, which was written over its last bytes.
        const std::uint64_t missing = h.expected_output() - decoder.output_size();
        // The decoder merely ran out of input, as opposed to meeting a code it could not accept.
        const bool clean = decoder.error() == DecodeError::too_short;
        // The loss must be small enough for the covered bytes to explain. With 4 bytes covered, at
        // most 4 * 63 = 252 output bytes may be absent; from 9 covered bytes on, the limit of less
        // than one block is the tighter one.
        if (clean && decoder.format() == BodyFormat::control_runs && missing < kBlock &&
            missing <= kMostPerRunByte * covered) {
            // What the covered bytes held is not known; every such body seen ends in runs of zeros.
            findings_.note(Problem::At::block, h.block(),
                           "the last " + std::to_string(covered) + " bytes of compressed entry " + name +
                               " lie under the save's closing check value: the last " + std::to_string(missing) +
                               " of its " + std::to_string(h.expected_output()) + " bytes are not in the file");
            return std::nullopt;
        }
        // A cleanly ended control-run body that lacks more than the covered bytes could give
        // passes this test by and is reported below as an ordinary problem.
        if (!clean || decoder.format() != BodyFormat::control_runs) {
            std::string message = "compressed entry " + name + ": the last " + std::to_string(covered) +
                                  " bytes of its body lie under the save's closing check value, so how it ends is "
                                  "not known" + counts;
            not_understood(h.block(), message);
            return message;
        }
    }
    std::string message = "compressed entry " + name + ": " + std::string(describe(decoder.error())) + " at byte " +
                          std::to_string(decoder.offset()) + " of its body" + counts;
    problem(h.block(), message);
    return message;
}

void Walk::descriptor(const EntryHeader& h, Part& part) {
    // Must come first: the rows still open belong to the previous descriptor and are reported at
    // its block, which segment_block_ holds until it is replaced below.
    close_segment();
    // The header stays in front of the body, so the parser gets the entry as it lies in the save.
    std::vector<std::uint8_t> entry(h.bytes.begin(), h.bytes.end());
    std::optional<Decoded> decoded;
    if (h.compressed != 0) decoded.emplace(part, h.expected_output(), run_.budget);
    Stream& from = decoded ? static_cast<Stream&>(*decoded) : static_cast<Stream&>(part);
    // Grown as the bytes come, so a size the data does not back costs nothing.
    std::uint8_t piece[16 * 1024];
    while (entry.size() < h.expected_output() + kBlock) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, h.expected_output() + kBlock - entry.size()));
        const std::size_t got = from.read({piece, want});
        entry.insert(entry.end(), piece, piece + got);
        // A short read ends the loop without a message. The parser gets what arrived, and the cut
        // or the decoding error is reported elsewhere.
        if (got < want) break;
    }
    if (decoded && !decoded->finish()) report_decode(h, *decoded);

    Descriptor d = parse_descriptor(entry, h.block(), older_, findings_, run_.room, out_.objects, descriptors_);
    ++descriptors_;
    segment_block_ = h.block();
    const std::uint8_t release = h.bytes[0x52], target = h.bytes[0x54];
    // Libraries are compared as 30 raw bytes. The array stays zero when the descriptor names none.
    std::array<std::uint8_t, 30> library{};
    if (d.library) std::copy_n(d.library->bytes.begin(), 30, library.begin());
    // The first descriptor speaks for the whole save; later ones are only compared with it, and
    // one that gives no library is not compared at all.
    if (descriptors_ == 1) {
        out_.release_saved_on = Release{release};
        out_.release_sublevel = h.bytes[0x53];
        // Block 0 of a save inside a saved save file leaves its target code 0; the descriptor
        // entry's header gives it too.
        if (!out_.target_release || out_.target_release->code == 0) out_.target_release = Release{target};
        out_.save_command = d.save_command;
        out_.library = d.library;
        out_.saved_at = d.saved_at;
        out_.system_name = d.system_name;
        out_.serial_number = d.serial_number;
        out_.asp_device = d.asp_device;
        first_library_ = library;
        // An absent time is kept as 0, so two descriptors that both lack one agree.
        first_saved_at_ = d.saved_at_raw.value_or(0);
        first_release_ = release;
        first_target_ = target;
    } else if (d.library) {
        if (library != first_library_) problem(h.block(), "this descriptor names another library than the first");
        if (d.saved_at_raw.value_or(0) != first_saved_at_)
            problem(h.block(), "this descriptor gives another save time than the first");
        if (release != first_release_ || target != first_target_)
            problem(h.block(), "this descriptor's entry gives other release codes than the first's");
    }
    // The counts of the descriptors add up: 3 and then 5 make 8. If no descriptor gives a count,
    // the total stays unset instead of becoming 0.
    if (d.object_count) out_.object_count = out_.object_count.value_or(0) + *d.object_count;
    if (d.left_out > 0)
        not_understood(h.block(), std::to_string(d.left_out) + " objects of this descriptor are not listed: a run keeps " +
                                      size_text(run_.room.limit) + " of descriptors");
    // From here on tick() measures the entries against this descriptor's rows, until the next
    // descriptor or the end of the walk closes the segment.
    expected_ = std::move(d.expected);
    unchecked_files_ = std::move(d.unchecked_files);
    unchecked_ = d.unchecked;
}

void Walk::tick(const EntryHeader& h) {
    // Entries before any descriptor, or under one marked unchecked, have no list to be held
    // against. The short circuit also keeps expected_ untouched in those cases.
    if (descriptors_ == 0 || unchecked_ || expected_.tick(h.span(), h.code)) return;
    FileName file{};
    std::copy_n(h.bytes.begin() + 4, file.size(), file.begin());
    // The file's name and library stand in the header from byte 4. An entry of such a file passes,
    // because its rows were not available to tick.
    if (by_file(h.code) && unchecked_files_.contains(file)) return;
    problem(h.block(), "entry " + entry_name(h.span()) + " is not described by the descriptor before it");
}

void Walk::close_segment() {
    // A member row names an entry of the stream; an object of another type than those saved
    // by their description alone may, for all that is known, be saved without one (but in a
    // walk cut short its entry may be in what is missing: the cut says it).
    expected_.each_missing([&](const std::string& what, bool member) {
        if (member) problem(segment_block_, "the descriptor lists " + what + ", which has no entry");
        else if (!cut_) not_understood(segment_block_, "the descriptor lists " + what + ", which has no entry of its own");
    });
    // Clearing the rows makes a second call harmless, which matters because both descriptor() and
    // run() call this.
    expected_ = ExpectedEntries();
    unchecked_files_.clear();
    unchecked_ = false;
}

void Walk::check_rest_zero(std::uint64_t walk_end) {
    // At depth 0 the last bytes of the stream are the closing check value, not zero: a byte
    // that is not zero is damage only when as many bytes follow it.
    const std::uint64_t exempt = depth_ == 0 ? kClosingValue : 0;
    std::optional<std::uint64_t> first_nonzero;
    // Reading stops once the outcome is settled. Were the exempt length 24 and the first nonzero
    // byte at 1000, it would go on until the position passed 1024; without a nonzero byte it goes
    // on to the end.
    while (!first_nonzero || *first_nonzero + exempt >= in_.position()) {
        // Noted before take(), which moves the position past the piece.
        const std::uint64_t at = in_.position();
        std::span<const std::uint8_t> piece = in_.take(Cursor::kCapacity);
        if (piece.empty()) break;
        auto nonzero = std::find_if(piece.begin(), piece.end(), [](std::uint8_t b) { return b != 0; });
        if (!first_nonzero && nonzero != piece.end()) first_nonzero = at + static_cast<std::uint64_t>(nonzero - piece.begin());
    }
    // The comparison is strict, so a closing value that ends exactly at the end of the data is let
    // through. The finding sits at the block where the walk ended, and its text names the block of
    // the stray byte.
    if (first_nonzero && *first_nonzero + exempt < in_.position())
        problem(walk_end / kBlock,
                "the entry walk ends here, but block " + std::to_string(*first_nonzero / kBlock) + " after it is not zero",
                Findings::Kind::other);
}

std::optional<std::size_t> Walk::file_object(const EntryHeader& h) const {
    // Searched from the back, so when several descriptors list a file of this name, the one listed
    // last is taken. The countdown also copes with an empty list.
    for (std::size_t i = out_.objects.size(); i-- > 0;) {
        const Object& o = out_.objects[i];
        if (o.type == kFileType && o.name.bytes.size() >= 10 &&
            std::equal(o.name.bytes.begin(), o.name.bytes.begin() + 10, h.bytes.begin() + 4))
            return i;
    }
    return std::nullopt;
}

// The contents of a saved save file, walked as a save of its own (nested_private.h).
void Walk::nested(const EntryHeader& h, Stream& body, std::uint64_t body_length) {
    NestedSave n;
    n.save_file = text_at(h.bytes, 4, 10);
    n.library = text_at(h.bytes, 14, 10);
    n.block = h.block();
    n.object = file_object(h);
    InnerSave found = find_inner_save(body, body_length);
    // An empty save file is a normal thing and gets no message. Either way an item with 0 records
    // is added, so the saved save file still appears in the result.
    if (!found.found) {
        if (!found.empty) problem(h.block(), "saved save file " + entry_name(h.span()) + ": no save found inside it");
        n.save.records = 0;
        out_.nested.push_back(std::move(n));
        return;
    }
    // Must be worked out before the next line moves first_blocks away. find_inner_save() gives at
    // least 9 blocks when it finds a save, so this can't go below 0; 20 blocks leave 11 to come
    // from the body.
    const std::uint64_t rest = found.blocks * kBlock - found.first_blocks.size();
    Prefixed inner(std::move(found.first_blocks), body, rest);
    n.save.records = found.blocks;
    // The size the inner save would have as a file of its own: 20 blocks count as 20 * 528 = 10560
    // bytes.
    n.save.size = found.blocks * kRecordLength;
    {
        // The inner walk writes into n.save through references, so this scope ends, with its
        // findings closed, before n is moved into the list.
        Findings findings(n.save);
        Cursor cursor(inner);
        std::vector<Nesting> nesting = nesting_;
        nesting.push_back(Nesting{n.library, n.save_file, n.block});
        // The options and the run are shared with the outer walk, so the budget and the room for
        // descriptors hold for all depths together. The greater depth also tells the inner walk
        // that no closing check value ends its data.
        Walk walk(cursor, n.save, findings, options_, run_, depth_ + 1, std::move(nesting));
        walk.run();
        findings.close();
    }
    out_.nested.push_back(std::move(n));
}

// Walks the save, then judges the file as a whole. The order matters: totals are asked for after
// finish(), and the comparisons of size and record count use those totals.
SaveFile read_save_file(ByteSource& source, std::string file_name, const ReadOptions& options) {
    SaveFile out;
    out.file_name = std::move(file_name);
    Findings findings(out);
    RecordStream records(source, findings, options.mode == Mode::check);
    {
        Run run(records, options);
        Cursor cursor(records);
        Walk walk(cursor, out, findings, options, run, 0);
        walk.run();
    }
    records.finish();
    out.size = records.bytes();
    out.records = records.records();
    // Nothing is said about size or record count after a read error, as the totals would only show
    // how far the reading got.
    if (records.read_error()) {
        out.read_error = records.read_error();
        findings.close();
        return out;
    }
    std::optional<std::string> reason;
    if (out.size == 0) {
        reason = "the file is empty";
        findings.add(Findings::Kind::other, Problem::At::file, 0, *reason);
    } else if (out.size % kRecordLength != 0) {
        reason = "size is not a multiple of 528";
        findings.add(Findings::Kind::other, Problem::At::file, 0,
                     "the size, " + std::to_string(out.size) + " bytes, is not a multiple of 528");
    }
    if (out.header_records && *out.header_records != out.records)
        findings.add(Findings::Kind::other, Problem::At::record, 1,
                     "the header gives " + std::to_string(*out.header_records) + " records, the file has " +
                         std::to_string(out.records));
    // The walk's own reason is recorded as a finding before the next step may replace it. An empty
    // file thus has both findings, while the result gives "the file is empty" as its reason.
    if (out.not_a_save_file)
        findings.add(Findings::Kind::other, Problem::At::block, kHeaderBlocks, *out.not_a_save_file);
    if (reason) out.not_a_save_file = reason;
    findings.close();
    return out;
}

}  // namespace veld::savfile
