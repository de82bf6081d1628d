// Fuzz target: the record-file layer's path and suffix parser, through open with an arbitrary
// 80-character path field.
//
// Input: one option byte (the open mode, the declared record length 40 or 528, whether the
// file is optional), then up to 80 bytes of path field (blank-padded), then the bytes of the
// files that exist in the scratch directory beforehand (FUZZ.SAV, FUZZ.INF and SUB\FUZZ.TXT).
// The platform refuses every path that could leave the scratch directory. Checks: the open
// gives one of the statuses the layer defines for an open; a refused open leaves the file
// closed (a read gives "95"); an open file serves one read or write and closes with "00".
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "recfile/record_file.h"

using veld::fuzz::check;

namespace {

bool one_of(const veld::Text<2>& status, std::initializer_list<const char*> codes) {
    for (const char* code : codes)
        if (status == code) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static veld::fuzz::ScratchDir dir{"path"};
    if (size == 0) return 0;
    dir.clear();
    const std::uint8_t options = data[0];
    const char* rest = reinterpret_cast<const char*>(data) + 1;
    const std::size_t path_size = std::min<std::size_t>(size - 1, 80);
    const std::string path(rest, path_size);
    const std::string contents(rest + path_size, size - 1 - path_size);
    veld::fuzz::write_file("fuzz.sav", contents);
    veld::fuzz::write_file("fuzz.inf", contents);
    std::filesystem::create_directory("sub");
    veld::fuzz::write_file("sub/fuzz.txt", contents);

    const veld::OpenMode modes[] = {veld::OpenMode::input, veld::OpenMode::output,
                                    veld::OpenMode::input_output, veld::OpenMode::extend};
    const veld::OpenMode mode = modes[options & 3];
    const std::size_t length = (options & 4) ? 528 : 40;
    const bool optional = (options & 8) != 0;

    veld::fuzz::JailPlatform os;
    veld::RecordFiles files{os};
    std::unique_ptr<char[]> buffer(new char[length]);
    std::fill_n(buffer.get(), length, 'X');
    veld::RecordFile file{files, std::span<char>(buffer.get(), length), optional};
    file.path_field.assign(path);

    files.open(file, mode);
    check(one_of(file.file_status, {"00", "91", "92", "94", "96", "97", "9I"}),
          "open gives a status the layer does not define for an open");
    check(file.exception == (file.file_status[0] != '0'), "exception does not follow the status");
    if (file.file_status != "00") {
        files.read_next(file);
        check(file.file_status == "95", "a read after a refused open is not 95");
        files.close(file);
        check(file.file_status == "95", "a close after a refused open is not 95");
        return 0;
    }

    files.open(file, mode);
    check(file.file_status == "95" || (mode == veld::OpenMode::input && optional),
          "a second open of an open file is not 95");
    if (mode == veld::OpenMode::input || mode == veld::OpenMode::input_output) {
        files.read_next(file);
        check(one_of(file.file_status, {"00", "10"}), "a read of an open file gives neither 00 nor 10");
    }
    if (mode != veld::OpenMode::input) {
        std::fill_n(buffer.get(), length, 'X');
        files.write(file, static_cast<std::uint16_t>(length));
        check(file.file_status == "00", "a write of an open file is not 00");
    }
    files.close(file);
    check(file.file_status == "00", "a close of an open file is not 00");
    return 0;
}
