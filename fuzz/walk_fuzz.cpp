// Fuzz target: the whole walk of veld over arbitrary save-file bytes, through the real modules
// wired as main wires them.
//
// The input becomes FUZZ.SAV in a scratch directory, and `veld FUZZ` runs in-process. Checks:
// the run returns; the save file is unchanged; a file that carries the protected-file
// signature is refused (no listing, non-zero status); otherwise the status is 0 and FUZZ.INF is
// a well-formed listing: lines of at most 40 characters, nothing below the blank, one line per
// entry start as the record counts place them (for a file without compressed entries), each
// starting with its entry's code bytes in hexadecimal.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lister/run.h"
#include "platform/host_platform.h"

namespace {

using veld::fuzz::check;

constexpr std::size_t kRecord = 528;

// Byte `position` (from 1) of record `record` (from 1) as the walk sees it: a short last
// record is padded with blanks.
unsigned char byte_at(const std::string& file, std::int64_t record, int position) {
    std::size_t offset = static_cast<std::size_t>(record - 1) * kRecord + static_cast<std::size_t>(position - 1);
    return offset < file.size() ? static_cast<unsigned char>(file[offset]) : ' ';
}

// Whether a record begins with FFFFFFFFh, as the header of an entry saved with data
// compression does. Such entries are walked by their compressed length, not by their record
// count, and may start inside a record.
bool has_entry_marker(const std::string& file) {
    for (std::size_t offset = 0; offset + 4 <= file.size(); offset += kRecord)
        if (file.compare(offset, 4, "\xFF\xFF\xFF\xFF") == 0) return true;
    return false;
}

// The first record of every entry: record 9, then each entry's record count on (at least 9).
std::vector<std::int64_t> entry_starts(const std::string& file) {
    std::vector<std::int64_t> starts;
    const std::int64_t records = static_cast<std::int64_t>((file.size() + kRecord - 1) / kRecord);
    for (std::int64_t first = 9; first <= records;) {
        starts.push_back(first);
        std::uint32_t count = 0;
        for (int position = 205; position <= 208; ++position) count = count << 8 | byte_at(file, first, position);
        std::int64_t occupied = static_cast<std::int32_t>(count);
        first += occupied > 9 ? occupied : 9;
    }
    return starts;
}

void check_listing(const std::string& listing, const std::string& save_file) {
    const char* hex = "0123456789ABCDEF";
    // Without compressed entries every entry start is known from the record counts; with them
    // only the first, and each entry takes more than 512 bytes of the file.
    const bool by_counts = !has_entry_marker(save_file);
    std::vector<std::int64_t> starts = entry_starts(save_file);
    const std::int64_t records = static_cast<std::int64_t>((save_file.size() + kRecord - 1) / kRecord);
    const std::size_t most_lines = by_counts ? starts.size() : static_cast<std::size_t>(std::max<std::int64_t>(records - 8, 0));
    check(!listing.empty() && listing.back() == '\x1A', "the listing does not end in 1Ah");
    std::string text = listing.substr(0, listing.size() - 1);
    if (starts.empty()) {
        check(text.empty(), "a listing without entries holds lines");
        return;
    }
    check(!text.empty() && text.back() == '\r', "the last line does not end in CR");
    text.pop_back();
    std::size_t line_number = 0;
    std::size_t begin = 0;
    for (;;) {
        std::size_t end = text.find("\r\n", begin);
        std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        check(line_number < most_lines, "more lines than entries");
        check(line.size() >= 4 && line.size() <= 40, "a line is shorter than 4 or longer than 40");
        for (char c : line) check(static_cast<unsigned char>(c) >= 0x20, "a line holds a control character");
        check(line.size() == 4 || line.substr(4, 2) == "  ", "no two blanks after the code");
        for (int k = 0; k < 2 && (by_counts || line_number == 0); ++k) {
            unsigned char v = byte_at(save_file, starts[line_number], 35 + k);
            check(line[2 * k] == hex[v >> 4] && line[2 * k + 1] == hex[v & 15], "wrong code digits");
        }
        ++line_number;
        if (end == std::string::npos) break;
        begin = end + 2;
    }
    check(by_counts ? line_number == starts.size() : line_number >= 1, "fewer lines than entries");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static veld::fuzz::ScratchDir dir{"walk"};
    dir.clear();
    const std::string save_file(reinterpret_cast<const char*>(data), size);
    veld::fuzz::write_file("FUZZ.SAV", save_file);

    int status = 0;
    {
        veld::fuzz::CommandLine command{"FUZZ"};
        veld::HostPlatform os{command.argc(), command.argv()};
        status = veld::VeldRun{os}.run();
    }

    check(veld::fuzz::read_file("FUZZ.SAV") == save_file, "the save file changed");
    bool protected_file = size >= 2 && data[0] >= 'A' && data[0] <= 'Z' && data[1] == 0x1A;
    if (protected_file) {
        check(status != 0, "a protected save file was listed with status 0");
        check(!veld::fuzz::exists("fuzz.inf"), "a listing was made for a protected save file");
        return 0;
    }
    check(status == 0, "the walk ended with a non-zero status");
    check_listing(veld::fuzz::read_file("fuzz.inf"), save_file);
    return 0;
}
