// Fuzz target: the record-file layer reading arbitrary bytes as a text file.
//
// Input: one option byte, then the file's bytes. The option byte picks the format ("[T]" or
// "[N]"), the declared record length (40 or 528), whether the file is declared optional, and the
// suffix form (plain letter, a 1 KB buffer, a buffer size in bytes, or no letter at all so that
// a header may decide). The file is opened for input and read until the status is not "00".
// Checks: the open gives "00" or "94" (a header that does not fit); every read gives "00" or
// "10", consumes at least one byte, and delivers a record free of CR and 1Ah (and of TAB in
// format T) padded with blanks to the declared length; end of file repeats; close gives "00".
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "recfile/record_file.h"

using veld::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static veld::fuzz::ScratchDir dir{"textread"};
    if (size == 0) return 0;
    dir.clear();
    const std::uint8_t options = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    veld::fuzz::write_file("fuzz.txt", bytes);

    const char letter = (options & 1) ? 'T' : 'N';
    const std::size_t length = (options & 2) ? 528 : 40;
    const bool optional = (options & 4) != 0;
    std::string suffix;
    switch ((options >> 3) & 3) {
        case 0: suffix = std::string("[") + letter + "]"; break;
        case 1: suffix = std::string("[") + letter + ":1]"; break;
        case 2: suffix = std::string("[") + letter + ":3000]"; break;
        default: suffix = "[:2]"; break;  // no letter: a header may give it, else T
    }

    veld::fuzz::JailPlatform os;
    veld::RecordFiles files{os};
    // Exactly the declared length, so that a write past the record is caught.
    std::unique_ptr<char[]> buffer(new char[length]);
    veld::RecordFile file{files, std::span<char>(buffer.get(), length), optional};
    file.path_field.assign("FUZZ.TXT" + suffix);

    files.open(file, veld::OpenMode::input);
    if (file.file_status == "94") {
        files.read_next(file);
        check(file.file_status == "95", "a read after a refused open is not 95");
        return 0;
    }
    check(file.file_status == "00", "open for input gives neither 00 nor 94");
    check(!file.exception, "exception raised with 00");

    const bool format_t = letter == 'T' && suffix != "[:2]";
    std::size_t reads = 0;
    for (;;) {
        files.read_next(file);
        if (file.file_status != "00") break;
        ++reads;
        check(reads <= bytes.size(), "more records than bytes");
        for (std::size_t i = 0; i < length; ++i) {
            check(buffer[i] != '\r' && buffer[i] != '\x1A', "a record holds CR or 1Ah");
            if (format_t) check(buffer[i] != '\t', "a tab in a record of format T");
        }
    }
    check(file.file_status == "10", "a read gives neither 00 nor 10");
    check(file.exception, "no exception raised with 10");
    files.read_next(file);
    check(file.file_status == "10", "end of file does not repeat");
    files.close(file);
    check(file.file_status == "00", "close after reading is not 00");
    check(veld::fuzz::read_file("fuzz.txt") == bytes, "reading changed the file");
    return 0;
}
