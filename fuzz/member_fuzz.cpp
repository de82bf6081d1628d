// Fuzz target: the member-data decoder over arbitrary entries.
//
// Input: a first byte (the piece size the second pass feeds), then the entry's bytes from
// +1000h on (the first 1000h bytes, which the decoder skips, are zeros), so that the counts,
// H and the record area lie within reach. Checks: fed whole and in pieces the decoder gives the
// same records and the same result; every record has the record length; no more records than
// the slots in use; a problem exactly when feed() or finish() said false.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "savfile/savfile.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

struct Kept final : veld::savfile::RecordSink {
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> records;
    void record(std::uint64_t slot, std::span<const std::uint8_t> bytes) override {
        records.emplace_back(slot, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
};

struct Run {
    Kept kept;
    bool ok = false;
    std::optional<std::string> problem;
    std::optional<std::uint16_t> record_length;
    std::optional<std::uint64_t> slots;
};

void decode(const std::vector<std::uint8_t>& entry, std::size_t piece, Run& run) {
    veld::savfile::MemberDecoder d(run.kept);
    bool ok = true;
    for (std::size_t at = 0; at < entry.size() && ok; at += piece)
        ok = d.feed(std::span<const std::uint8_t>(entry).subspan(at, std::min(piece, entry.size() - at)));
    run.ok = ok && d.finish();
    run.problem = d.problem();
    run.record_length = d.record_length();
    run.slots = d.slots_in_use();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<std::uint8_t> entry(0x1000, 0);
    entry.insert(entry.end(), data + 1, data + size);
    Run whole, pieces;
    decode(entry, entry.size(), whole);
    decode(entry, std::size_t{data[0]} + 1, pieces);
    check(whole.ok == pieces.ok && whole.problem == pieces.problem, "pieces give another result");
    check(whole.kept.records == pieces.kept.records, "pieces give other records");
    check(whole.ok != whole.problem.has_value(), "a problem without a failure, or the reverse");
    for (const auto& [slot, bytes] : whole.kept.records) {
        check(whole.record_length && bytes.size() == *whole.record_length, "a record of another length");
        check(whole.slots && slot >= 1 && slot <= *whole.slots, "a record outside the slots in use");
    }
    return 0;
}
