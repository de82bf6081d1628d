// The meanings of the exit statuses, as --help gives them.
#include "savf/status.h"

namespace veld::savf {

namespace {

// Builds the exit-status text of --help from one table, taking each number from the enum through
// exit_code(). exit_status_help() walks the rows once and compares each only with the one before,
// so a status whose rows were split up would have its number printed twice.
struct Meaning {
    ExitStatus status;
    // Ends in ": " because the meaning is appended straight after it, with no separator added.
    const char* subcommands;  // "" for every one
    const char* meaning;
};

// In the order --help gives them; a status's lines follow each other.
constexpr Meaning kMeanings[] = {
    {ExitStatus::ok, "", "success"},
    {ExitStatus::problems, "list, check: ", "a damaged file, or one that is not a save file"},
    {ExitStatus::problems, "list, check --strict: ", "also a structure not understood"},
    {ExitStatus::problems, "check --release: ", "a save that does not restore there, or cannot tell"},
    {ExitStatus::problems, "list: ", "a pattern or --type that selects nothing"},
    {ExitStatus::problems, "extract: ",
     "a member that could not be decoded, a file that is not a save file, a pattern that selects nothing"},
    {ExitStatus::problems, "index: ", "a file that is not a save file (recorded); find: nothing found"},
    {ExitStatus::unreadable, "", "a usage error, or a file that cannot be read"},
    {ExitStatus::unreadable, "index: ", "a file recorded as unreadable, a path --remove does not find; find: a catalogue that cannot be read"},
    {ExitStatus::not_written, "", "an output that cannot be written"},
    {ExitStatus::not_written, "extract: ", "also a file or folder that cannot be written, or is there without --force"},
    {ExitStatus::not_written, "index: ", "also a catalogue that cannot be used or written"},
};

}  // namespace

std::string exit_status_help() {
    std::string text = "Exit status (the highest wins):";
    const Meaning* previous = nullptr;
    // By reference, since `previous` keeps the row's address into the next pass; a copy would be
    // gone by then.
    for (const Meaning& m : kMeanings) {
        // Five blanks match the width of "  1  ", so a second row for status 1 lines up under the
        // first; this holds while statuses have one digit.
        if (previous && previous->status == m.status) text += "\n     ";
        else text += "\n  " + std::to_string(exit_code(m.status)) + "  ";
        text += m.subcommands;
        text += m.meaning;
        previous = &m;
    }
    // No newline follows the last meaning.
    return text;
}

}  // namespace veld::savf
