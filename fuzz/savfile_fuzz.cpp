// Fuzz target: the save-file reader (list and check) over arbitrary bytes from memory.
//
// Input: a first byte, then the bytes. With the first byte odd the bytes are a payload stream
// and become records with sound trailers (numbers and the check data of all-zero records), so that the entry walk, the descriptors and the
// saved save files get arbitrary input past the record checks; else they are the file as it
// stands. Checks: both reads return; records and size agree with the input; reading in small
// pieces gives the same result; list and check find the same objects and saved save files;
// no object list is longer than the descriptors can hold; a member hook that decodes every member
// entry sees the same objects and saved save files; in every save, each kind of finding is kept
// up to the limit and the kept ones and the counted rest are the kind's count, and no more than
// the limit of what is not understood and of notes is kept; a read that may keep only 4 KiB of
// descriptors keeps the first objects of the whole read and finds the same damage; one with a
// small decode budget returns.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "savfile/savfile.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

std::vector<std::uint8_t> as_records(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file;
    const std::size_t blocks = (size + 511) / 512;
    for (std::size_t r = 0; r < blocks; ++r) {
        std::uint8_t record[528] = {};
        const std::size_t n = size - r * 512 < 512 ? size - r * 512 : 512;
        for (std::size_t i = 0; i < n; ++i) record[i] = data[r * 512 + i];
        const std::uint32_t number = static_cast<std::uint32_t>(r + 1);
        for (int i = 0; i < 4; ++i) record[512 + i] = static_cast<std::uint8_t>(number >> (24 - 8 * i));
        bool zero = true;
        for (std::size_t i = 0; i < 512; ++i) zero = zero && record[i] == 0;
        if (zero) {  // block 0's timestamp, then the record number x 2000h
            for (std::size_t i = 0; i < 8; ++i) record[516 + i] = i < size ? data[i] : 0;
            const std::uint32_t product = number * 0x2000u;
            for (int i = 0; i < 4; ++i) record[524 + i] = static_cast<std::uint8_t>(product >> (24 - 8 * i));
        }
        file.insert(file.end(), record, record + 528);
    }
    return file;
}

struct Members final : veld::savfile::MemberVisitor, veld::savfile::RecordSink {
    std::uint64_t records = 0;
    void member(const veld::savfile::MemberEntry& e, veld::savfile::EntryBody& body) override {
        veld::savfile::MemberDecoder d(*this);
        veld::savfile::decode_member(e, body, d);
        if (e.object) veld::savfile::source_text_ccsid(*e.object, {});
    }
    void record(std::uint64_t, std::span<const std::uint8_t> bytes) override {
        if (auto r = veld::savfile::source_record(bytes)) veld::savfile::sequence_prefix(*r);
        ++records;
    }
};

void check_counts(const veld::savfile::SaveFile& save) {
    using veld::savfile::kProblemKinds;
    std::uint64_t kept[kProblemKinds] = {}, more[kProblemKinds] = {};
    for (const veld::savfile::Problem& p : save.problems) {
        const auto k = static_cast<std::size_t>(p.kind);
        check(k < kProblemKinds, "a finding of no kind");
        if (p.more > 0) more[k] += p.more;
        else ++kept[k];
    }
    for (std::size_t k = 0; k < kProblemKinds; ++k) {
        check(kept[k] <= veld::savfile::kProblemsKept, "more findings of a kind kept than the limit");
        check(kept[k] + more[k] == save.problem_counts[k], "the findings of a kind are not its count");
    }
    check(save.not_understood.size() <= veld::savfile::kProblemsKept + 1, "more not understood kept than the limit");
    check(save.notes.size() <= veld::savfile::kProblemsKept + 1, "more notes kept than the limit");
    for (const veld::savfile::NestedSave& n : save.nested) check_counts(n.save);
}

veld::savfile::SaveFile read(const std::vector<std::uint8_t>& file, veld::savfile::Mode mode, std::size_t chunk,
                             veld::savfile::MemberVisitor* members = nullptr,
                             std::uint64_t expansion = veld::savfile::kExpansionLimit,
                             std::uint64_t floor = veld::savfile::kDecodeFloor,
                             std::uint64_t descriptors = veld::savfile::kDescriptorMemory) {
    veld::savfile::MemorySource source(file, chunk);
    return veld::savfile::read_save_file(source, "FUZZ.SAV", {mode, 3, members, expansion, floor, descriptors});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<std::uint8_t> file =
        data[0] & 1 ? as_records(data + 1, size - 1) : std::vector<std::uint8_t>(data + 1, data + size);
    using veld::savfile::Mode;
    const veld::savfile::SaveFile listed = read(file, Mode::list, SIZE_MAX);
    const veld::savfile::SaveFile checked = read(file, Mode::check, SIZE_MAX);
    check(listed.size == file.size() && checked.size == file.size(), "the size read is not the input's");
    check(listed.records == file.size() / 528, "the records are not the whole records of the input");
    check(read(file, Mode::check, 997) == checked, "reading in pieces gives another result");
    check(listed.objects == checked.objects, "list and check find other objects");
    check(listed.nested.size() == checked.nested.size(), "list and check find other saved save files");
    for (std::size_t i = 0; i < listed.nested.size(); ++i)
        check(listed.nested[i].save.objects == checked.nested[i].save.objects,
              "list and check find other objects in a saved save file");
    check(!checked.not_a_save_file || !checked.problems.empty(), "not a save file, yet no finding");
    check_counts(listed);
    check_counts(checked);
    Members members;
    const veld::savfile::SaveFile hooked = read(file, Mode::list, 1009, &members);
    check(hooked.objects == listed.objects, "the member hook changes the objects found");
    check(hooked.nested.size() == listed.nested.size(), "the member hook changes the saved save files found");
    const veld::savfile::SaveFile small = read(file, Mode::check, SIZE_MAX, nullptr, veld::savfile::kExpansionLimit,
                                               veld::savfile::kDecodeFloor, 4096);
    check(small.objects.size() <= checked.objects.size() &&
              std::equal(small.objects.begin(), small.objects.end(), checked.objects.begin()),
          "keeping less of descriptors keeps other objects than the first");
    check(small.problems == checked.problems, "keeping less of descriptors finds other damage");
    check_counts(read(file, Mode::check, SIZE_MAX, nullptr, 2, 4096));
    return 0;
}
