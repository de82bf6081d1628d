// The reader: block 0, the entry walk from block 8, descriptors, saved save files and the
// checks of `savf check`, over one sequential pass of the byte source.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "savfile/bytes_private.h"
#include "savfile/codes.h"
#include "savfile/descriptor_private.h"
#include "savfile/names_private.h"
#include "savfile/nested_private.h"
#include "savfile/savfile.h"
#include "savfile/stream_private.h"

namespace veld::savfile {

namespace {

constexpr std::uint64_t kHeaderBlocks = 8;
// A descriptor is held whole while it is read; one larger than this is not read.
constexpr std::uint64_t kDescriptorLimit = 64 * 1024 * 1024;
constexpr std::array<std::uint8_t, 4> kMarker{0xFF, 0xFF, 0xFF, 0xFF};

Text text_at(std::span<const std::uint8_t> p, std::size_t at, std::size_t n) {
    return Text{{p.begin() + static_cast<std::ptrdiff_t>(at), p.begin() + static_cast<std::ptrdiff_t>(at + n)},
                std::nullopt};
}

void add_format(SaveFile& save, BodyFormat format) {
    if (std::find(save.compression.begin(), save.compression.end(), format) == save.compression.end())
        save.compression.push_back(format);
}

struct EntryHeader {
    std::array<std::uint8_t, kBlock> bytes;
    std::uint64_t position = 0;  // in the stream
    std::uint16_t code = 0;
    std::uint32_t size = 0;        // blocks, header included, as if uncompressed
    std::uint32_t compressed = 0;  // bytes after the header; 0 when not compressed
    std::uint64_t block() const { return position / kBlock; }
    std::uint64_t expected_output() const { return (std::uint64_t{size} - 1) * kBlock; }
    std::span<const std::uint8_t, kBlock> span() const { return std::span<const std::uint8_t, kBlock>(bytes); }
};

class Walk {
public:
    Walk(Cursor& in, SaveFile& out, Findings& findings, const ReadOptions& options, int depth,
         std::vector<Nesting> nesting = {})
        : in_(in), out_(out), findings_(findings), options_(options), depth_(depth), nesting_(std::move(nesting)) {}

    void run();

private:
    bool checking() const { return options_.mode == Mode::check; }
    void problem(std::uint64_t block, std::string message, Findings::Kind kind = Findings::Kind::entry) {
        findings_.add(kind, Problem::At::block, block, std::move(message));
    }
    void read_block0();
    bool entry(bool first);  // false: the walk ends
    void body(const EntryHeader& h, Part& part);
    void descriptor(const EntryHeader& h, Part& part);
    void nested(const EntryHeader& h, Stream& body, std::uint64_t body_length);
    void member(const EntryHeader& h, Part& part);
    void tick(const EntryHeader& h);
    // The last *FILE object described so far whose name is the entry name's first 10 bytes.
    std::optional<std::size_t> file_object(const EntryHeader& h) const;
    void close_segment();
    void check_rest_zero(std::uint64_t walk_end);
    std::string report_decode(const EntryHeader& h, const BodyDecoder& decoder);

    Cursor& in_;
    SaveFile& out_;
    Findings& findings_;
    const ReadOptions& options_;
    int depth_;
    std::vector<Nesting> nesting_;

    int descriptors_ = 0;
    std::array<std::uint8_t, 30> first_library_{};
    std::uint64_t first_saved_at_ = 0;
    std::uint8_t first_release_ = 0;
    std::uint8_t first_target_ = 0;
    // The entries the current descriptor expects, by key; ticked off as they come.
    std::uint64_t segment_block_ = 0;
    std::vector<ExpectedEntry> expected_;
    std::unordered_map<std::string, std::vector<std::size_t>> open_;
};

void Walk::read_block0() {
    std::span<const std::uint8_t> b0 = in_.peek(kBlock);
    if (b0.size() < kBlock) return;
    const std::uint64_t written = be64(b0.data());
    if (written != 0) out_.written = time_of_day(written);
    out_.header_records = be32(b0.data() + 8);
    out_.machine_model = text_at(b0, 0x10, 4);
    out_.machine_type = text_at(b0, 0x14, 4);
    out_.target_release = Release{b0[0x32]};
}

void Walk::run() {
    read_block0();
    const std::uint64_t header_bytes = kHeaderBlocks * kBlock;
    if (in_.skip(header_bytes) < header_bytes) {
        out_.not_a_save_file = "no entry header at block 8";
        return;
    }
    bool first = true;
    while (entry(first)) first = false;
    close_segment();
}

bool Walk::entry(bool first) {
    const std::uint64_t position = in_.position();
    std::span<const std::uint8_t> peeked = in_.peek(kBlock);
    const bool marked = peeked.size() >= 4 && std::equal(kMarker.begin(), kMarker.end(), peeked.begin());
    if (first && (!marked || peeked.size() < kBlock)) {
        out_.not_a_save_file = "no entry header at block 8";
        return false;
    }
    if (!marked) {
        if (checking()) check_rest_zero(position);
        return false;
    }
    if (peeked.size() < kBlock) {
        problem(position / kBlock, "the entry header is cut off by the end of the data");
        return false;
    }
    EntryHeader h;
    std::copy(peeked.begin(), peeked.end(), h.bytes.begin());
    h.position = position;
    h.code = be16(h.bytes.data() + 0x22);
    h.size = be32(h.bytes.data() + 0xCC);
    h.compressed = be32(h.bytes.data() + 0x174);
    in_.skip(kBlock);
    if (first && h.code != kDescriptorCode) problem(h.block(), "the first entry is not a save descriptor");
    if (h.size == 0) {
        problem(h.block(), "entry " + entry_name(h.span()) + " gives a size of 0 blocks");
        return false;
    }
    Part part(in_, h.compressed != 0 ? std::uint64_t{h.compressed} : h.expected_output());
    if (h.compressed != 0) {
        add_format(out_, body_format(in_.peek(std::min<std::size_t>(kFormatPrefix, h.compressed))));
    }
    body(h, part);
    part.skip(part.left());
    if (part.cut()) {
        problem(h.block(), "entry " + entry_name(h.span()) + " runs past the end of the data");
        return false;
    }
    if (h.compressed != 0) {
        std::span<const std::uint8_t> next = in_.peek(4);
        const bool header_follows = next.size() == 4 && std::equal(kMarker.begin(), kMarker.end(), next.begin());
        const std::uint64_t into_block = in_.position() % kBlock;
        if (!header_follows && into_block != 0) in_.skip(kBlock - into_block);
    }
    return true;
}

void Walk::body(const EntryHeader& h, Part& part) {
    if (h.code == kDescriptorCode) {
        if (h.expected_output() + kBlock <= kDescriptorLimit) return descriptor(h, part);
        problem(h.block(), "the descriptor is too large to read (" + std::to_string(h.size) + " blocks)");
    }
    if (h.code != kDescriptorCode) tick(h);
    if (h.code == kMemberData && options_.members) return member(h, part);
    if (h.code == kSavedSaveFile && depth_ < options_.nesting_limit) {
        if (h.compressed == 0) return nested(h, part, h.expected_output());
        Decoded decoded(part, h.expected_output());
        nested(h, decoded, h.expected_output());
        if (!decoded.finish()) report_decode(h, decoded.decoder());
        return;
    }
    if (h.compressed != 0 && checking()) {
        Decoded decoded(part, h.expected_output());
        if (!decoded.finish()) report_decode(h, decoded.decoder());
    }
}

std::string Walk::report_decode(const EntryHeader& h, const BodyDecoder& decoder) {
    if (decoder.error() == DecodeError::unknown_format) add_format(out_, BodyFormat::unknown);
    std::string message = "compressed entry " + entry_name(h.span()) + ": " + std::string(describe(decoder.error())) +
                          " at byte " + std::to_string(decoder.offset()) + " of its body (" +
                          std::to_string(decoder.output_size()) + " bytes decoded, " +
                          std::to_string(h.expected_output()) + " expected)";
    problem(h.block(), message);
    return message;
}

// A member-data entry's body for the visitor: the part, or the part decoded. finish() reads
// the rest once and reports a damaged compressed body to the findings as check does.
class MemberBody final : public EntryBody {
public:
    MemberBody(Part& part, Decoded* decoded, std::function<std::string(const BodyDecoder&)> report,
               std::string cut_message)
        : part_(part), decoded_(decoded), report_(std::move(report)), cut_message_(std::move(cut_message)) {}
    std::size_t read(std::span<std::uint8_t> out) override {
        return finished_ ? 0 : decoded_ ? decoded_->read(out) : part_.read(out);
    }
    std::optional<std::string> finish() override {
        if (finished_) return problem_;
        finished_ = true;
        if (decoded_ && !decoded_->finish()) problem_ = report_(decoded_->decoder());
        part_.skip(part_.left());
        if (!problem_ && part_.cut()) problem_ = cut_message_;
        return problem_;
    }

private:
    Part& part_;
    Decoded* decoded_;
    std::function<std::string(const BodyDecoder&)> report_;
    std::string cut_message_;
    bool finished_ = false;
    std::optional<std::string> problem_;
};

void Walk::member(const EntryHeader& h, Part& part) {
    std::optional<Decoded> decoded;
    if (h.compressed != 0) decoded.emplace(part, h.expected_output());
    MemberBody body(part, decoded ? &*decoded : nullptr,
                    [&](const BodyDecoder& decoder) { return report_decode(h, decoder); },
                    "entry " + entry_name(h.span()) + " runs past the end of the data");
    MemberEntry entry{out_, nesting_, h.span(), h.block(), text_at(h.bytes, 4, 10), text_at(h.bytes, 14, 10),
                      nullptr, nullptr, h.expected_output() + kBlock, h.compressed != 0};
    if (std::optional<std::size_t> i = file_object(h)) entry.object = &out_.objects[*i];
    if (entry.object)
        for (const Member& m : entry.object->members)
            if (m.name.bytes == entry.member.bytes) entry.row = &m;
    options_.members->member(entry, body);
    body.finish();
}

void Walk::descriptor(const EntryHeader& h, Part& part) {
    close_segment();
    std::vector<std::uint8_t> entry(h.bytes.begin(), h.bytes.end());
    std::optional<Decoded> decoded;
    if (h.compressed != 0) decoded.emplace(part, h.expected_output());
    Stream& from = decoded ? static_cast<Stream&>(*decoded) : static_cast<Stream&>(part);
    // Grown as the bytes come, so a size the data does not back costs nothing.
    std::uint8_t piece[16 * 1024];
    while (entry.size() < h.expected_output() + kBlock) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, h.expected_output() + kBlock - entry.size()));
        const std::size_t got = from.read({piece, want});
        entry.insert(entry.end(), piece, piece + got);
        if (got < want) break;
    }
    if (decoded && !decoded->finish()) report_decode(h, decoded->decoder());

    Descriptor d = parse_descriptor(entry, h.block(), findings_);
    ++descriptors_;
    segment_block_ = h.block();
    const std::uint8_t release = h.bytes[0x52], target = h.bytes[0x54];
    std::array<std::uint8_t, 30> library{};
    if (d.library) std::copy_n(d.library->bytes.begin(), 30, library.begin());
    if (descriptors_ == 1) {
        out_.release_saved_on = Release{release};
        out_.release_sublevel = h.bytes[0x53];
        // Block 0 of a save inside a saved save file leaves its target code 0; the
        // descriptor entry's header gives it too.
        if (!out_.target_release || out_.target_release->code == 0) out_.target_release = Release{target};
        out_.save_command = d.save_command;
        out_.library = d.library;
        out_.saved_at = d.saved_at;
        out_.system_name = d.system_name;
        out_.serial_number = d.serial_number;
        out_.asp_device = d.asp_device;
        first_library_ = library;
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
    if (d.object_count) out_.object_count = out_.object_count.value_or(0) + *d.object_count;
    for (Object& o : d.objects) {
        o.descriptor = descriptors_ - 1;
        out_.objects.push_back(std::move(o));
    }
    expected_ = std::move(d.expected);
    for (std::size_t i = 0; i < expected_.size(); ++i) open_[expected_[i].key].push_back(i);
}

void Walk::tick(const EntryHeader& h) {
    if (descriptors_ == 0) return;
    auto it = open_.find(entry_key(h.span(), h.code));
    if (it == open_.end() || it->second.empty()) {
        problem(h.block(), "entry " + entry_name(h.span()) + " is not described by the descriptor before it");
        return;
    }
    expected_[it->second.back()].seen = true;
    it->second.pop_back();
}

void Walk::close_segment() {
    for (const ExpectedEntry& e : expected_)
        if (!e.seen) problem(segment_block_, "the descriptor lists " + e.what + ", which has no entry");
    expected_.clear();
    open_.clear();
}

void Walk::check_rest_zero(std::uint64_t walk_end) {
    for (;;) {
        const std::uint64_t at = in_.position();
        std::span<const std::uint8_t> piece = in_.take(Cursor::kCapacity);
        if (piece.empty()) return;
        auto nonzero = std::find_if(piece.begin(), piece.end(), [](std::uint8_t b) { return b != 0; });
        if (nonzero != piece.end()) {
            const std::uint64_t block = (at + static_cast<std::uint64_t>(nonzero - piece.begin())) / kBlock;
            problem(walk_end / kBlock,
                    "the entry walk ends here, but block " + std::to_string(block) + " after it is not zero",
                    Findings::Kind::other);
            return;
        }
    }
}

std::optional<std::size_t> Walk::file_object(const EntryHeader& h) const {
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
    if (!found.found) {
        if (!found.empty) problem(h.block(), "saved save file " + entry_name(h.span()) + ": no save found inside it");
        n.save.records = 0;
        out_.nested.push_back(std::move(n));
        return;
    }
    const std::uint64_t rest = found.blocks * kBlock - found.first_blocks.size();
    Prefixed inner(std::move(found.first_blocks), body, rest);
    n.save.records = found.blocks;
    n.save.size = found.blocks * kRecordLength;
    {
        Findings findings(n.save);
        Cursor cursor(inner);
        std::vector<Nesting> nesting = nesting_;
        nesting.push_back(Nesting{n.library, n.save_file, n.block});
        Walk walk(cursor, n.save, findings, options_, depth_ + 1, std::move(nesting));
        walk.run();
        findings.close();
    }
    out_.nested.push_back(std::move(n));
}

}  // namespace

SaveFile read_save_file(ByteSource& source, std::string file_name, const ReadOptions& options) {
    SaveFile out;
    out.file_name = std::move(file_name);
    Findings findings(out);
    RecordStream records(source, findings, options.mode == Mode::check);
    {
        Cursor cursor(records);
        Walk walk(cursor, out, findings, options, 0);
        walk.run();
    }
    records.finish();
    out.size = records.bytes();
    out.records = records.records();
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
    if (out.not_a_save_file)
        findings.add(Findings::Kind::other, Problem::At::block, kHeaderBlocks, *out.not_a_save_file);
    if (reason) out.not_a_save_file = reason;
    findings.close();
    return out;
}

}  // namespace veld::savfile
