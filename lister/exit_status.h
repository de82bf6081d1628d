// The exit statuses of veld and what each means: the one table that `--help` prints and that
// the README and the man page show.
#pragma once

#include <string_view>

namespace veld {

struct ExitStatusRow {
    int status;
    std::string_view meaning;  // one line of plain text, as the README's table has it
};

inline constexpr ExitStatusRow kExitStatuses[] = {
    {0, "the listing was written, or no argument was given (nothing is done)"},
    {1, "a file error was met and logged: the listing is not written or incomplete"},
    {2, "the save file was not found (a message on standard output)"},
    {99, "fatal internal error (a message on standard error)"},
};

}  // namespace veld
