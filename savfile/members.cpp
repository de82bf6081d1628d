// Member-data entries on the walk: handed to the caller's visitor, or, in check, decoded by the
// same decoder so that a member that does not decode is found.
#include <functional>

#include "savfile/names_private.h"
#include "savfile/walk_private.h"

namespace veld::savfile {

namespace {

Text text_at(std::span<const std::uint8_t> p, std::size_t at, std::size_t n) {
    return Text{{p.begin() + static_cast<std::ptrdiff_t>(at), p.begin() + static_cast<std::ptrdiff_t>(at + n)},
                std::nullopt};
}

// A member-data entry's body for the visitor: the part, or the part decoded. finish() reads
// the rest once and reports a damaged compressed body to the findings as check does.
class MemberBody final : public EntryBody {
public:
    MemberBody(Part& part, Decoded* decoded, std::uint64_t expected,
               std::function<std::optional<std::string>(const Decoded&)> report, std::string cut_message)
        : part_(part), decoded_(decoded), expected_(expected), report_(std::move(report)),
          cut_message_(std::move(cut_message)) {}
    std::size_t read(std::span<std::uint8_t> out) override {
        return finished_ ? 0 : decoded_ ? decoded_->read(out) : part_.read(out);
    }
    std::optional<std::string> finish() override {
        if (finished_) return problem_;
        finished_ = true;
        if (decoded_ && !decoded_->finish()) problem_ = report_(*decoded_);
        part_.skip(part_.left());
        if (!problem_ && part_.cut()) problem_ = cut_message_;
        if (!problem_ && decoded_ && decoded_->covered() > 0) {
            const std::uint64_t got = decoded_->decoder().output_size();
            shortfall_ = "its last " + std::to_string(got < expected_ ? expected_ - got : 0) +
                         " bytes lie under the save's closing check value, not in the file";
        }
        return problem_;
    }
    std::optional<std::string> shortfall() const override { return shortfall_; }

private:
    Part& part_;
    Decoded* decoded_;
    std::uint64_t expected_;
    std::function<std::optional<std::string>(const Decoded&)> report_;
    std::string cut_message_;
    bool finished_ = false;
    std::optional<std::string> problem_;
    std::optional<std::string> shortfall_;
};

// Check's sink: the records are decoded and dropped.
class Dropped final : public RecordSink {
public:
    void record(std::uint64_t, std::span<const std::uint8_t>) override {}
};

}  // namespace

void Walk::member(const EntryHeader& h, Part& part) {
    std::optional<Decoded> decoded;
    if (h.compressed != 0) decoded.emplace(part, h.expected_output(), run_.budget);
    MemberBody body(part, decoded ? &*decoded : nullptr, h.expected_output(),
                    [&](const Decoded& d) { return report_decode(h, d); },
                    "entry " + entry_name(h.span()) + " runs past the end of the data");
    MemberEntry entry{out_, nesting_, h.span(), h.block(), text_at(h.bytes, 4, 10), text_at(h.bytes, 14, 10),
                      nullptr, nullptr, h.expected_output() + kBlock, h.compressed != 0};
    if (std::optional<std::size_t> i = file_object(h)) entry.object = &out_.objects[*i];
    if (entry.object)
        for (const Member& m : entry.object->members)
            if (m.name.bytes == entry.member.bytes) entry.row = &m;
    if (options_.members) {
        options_.members->member(entry, body);
        body.finish();
        return;
    }
    // Check: "whole" means every member decodes, as extract decodes it.
    Dropped dropped;
    MemberDecoder decoder(dropped);
    std::optional<std::string> failed = decode_member(entry, body, decoder);
    // The body's own problems are in the findings already (a cut entry once the walk goes on).
    // A member whose last bytes the closing check value covers is as whole as its file allows.
    if (!failed || failed == body.finish() || part.cut()) return;
    const std::string name = entry_name(h.span());
    if (body.shortfall()) findings_.note(Problem::At::block, h.block(), "member " + name + " does not decode to its end: " + *failed);
    else problem(h.block(), "member " + name + " does not decode: " + *failed);
}

}  // namespace veld::savfile
