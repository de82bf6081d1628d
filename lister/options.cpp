// `--help` and `--version`: the usage text and the version line.
#include "lister/options.h"

#include <string>
#include <string_view>

#include "lister/exit_status.h"

namespace veld {

namespace {

// Compared while compiling: a macro value of exactly "." selects the first help text, and any
// other value the second. The test below is a plain if, so both texts must compile in every build.
constexpr bool kModuleBesideProgram = std::string_view(VELD_INSTALLED_MODULE_RELDIR) == ".";

// Builds the whole text in one string, so that answer_option() can write it with a single call;
// the exit statuses come from the shared table, and a row added there shows up here by itself.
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
        // Pads the status to four columns: "0" gets three blanks and "99" two. The subtraction is
        // unsigned, so a status of more than four characters would wrap to a huge count and make
        // the string constructor throw.
        text += "  " + status + std::string(4 - status.size(), ' ');
        text += row.meaning;
        text += '\n';
    }
    // Where the platform looks for the module: the installation's module folder on Linux, the
    // program's own folder on Windows (cmake/hosts.cmake).
    if (kModuleBesideProgram) {
        text +=
            "\n"
            "File errors are not shown: they go to the error-log module errlogd" VELD_MODULE_SUFFIX ",\n"
            "looked for beside veld" VELD_EXECUTABLE_SUFFIX ", then in the folders of PATH given with\n"
            "their full path (never in the current folder, nor through a relative PATH\n"
            "entry). It appends them to veld-errors.log in the current folder, or to the\n"
            "file VELD_ERRLOG names; without the module nothing is logged. See README.txt.\n";
    } else {
        text +=
            "\n"
            "File errors are not shown: they go to the error-log module errlogd" VELD_MODULE_SUFFIX ", looked\n"
            "for in the module folder of the installation,\n"
            "  <folder of veld>/" VELD_MODULE_RELDIR ",\n"
            "then in the absolute directories of PATH. It appends them to veld-errors.log\n"
            "in the current directory, or to the file VELD_ERRLOG names. See man veld.\n";
    }
    return text;
}

}  // namespace

bool answer_option(Platform& os, int argc, const char* const* argv) {
    // Anything but one argument is left to the run. The null tests come first because building a
    // string_view from a null pointer is undefined.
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
