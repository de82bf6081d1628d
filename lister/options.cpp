// `--help` and `--version`: the usage text and the version line.
#include "lister/options.h"

#include <string>
#include <string_view>

#include "lister/exit_status.h"

namespace veld {

namespace {

// Builds the text anew on each call, taking the status lines from kExitStatuses, so a row added to
// that table appears here without a change.
std::string usage_text() {
    std::string text =
        "Usage: veld NAME\n"
        "       veld --help | --version\n"
        "\n"
        "Lists the objects of the IBM i save file NAME.SAV (528-byte records, copied\n"
        "byte for byte) into the listing NAME.INF beside it, in the current directory.\n"
        "Only the first 8 characters of NAME are used, upper-cased; file names are\n"
        "matched without regard to case. The listing is DOS text in code page 865.\n"
        "\n"
        "Exit status:\n";
    for (const ExitStatusRow& row : kExitStatuses) {
        std::string status = std::to_string(row.status);
        // Pads the number to four characters so that the meanings line up: "0" gets three blanks,
        // "99" two. The subtraction is unsigned, so a status of five or more characters would wrap
        // to a huge count and make the string constructor throw.
        text += "  " + status + std::string(4 - status.size(), ' ');
        text += row.meaning;
        text += '\n';
    }
    // VELD_MODULE_RELDIR is joined to its neighbours at compile time, so it must be defined as a
    // string literal.
    text +=
        "\n"
        "File errors are not shown: they go to the error-log module errlogd.so, looked\n"
        "for in the module folder of the installation,\n"
        "  <folder of veld>/" VELD_MODULE_RELDIR ",\n"
        "then in the absolute directories of PATH. It appends them to veld-errors.log\n"
        "in the current directory, or to the file VELD_ERRLOG names. See man veld.\n";
    return text;
}

}  // namespace

bool answer_option(Platform& os, int argc, const char* const* argv) {
    // The order matters: argv[1] is read only once the count and argv itself have passed.
    if (argc != 2 || argv == nullptr || argv[1] == nullptr) return false;
    std::string_view argument = argv[1];
    if (argument == "--version") {
        os.write_stdout("veld " VELD_VERSION "\n", false);
        return true;
    }
    if (argument == "--help") {
        os.write_stdout(usage_text(), false);
        return true;
    }
    return false;
}

}  // namespace veld
