// The exit statuses of veld and what each means: the one table that `--help` prints, that the
// README and the man page show, and whose values VELD's stop returns.
#pragma once

#include <string_view>

namespace veld {

struct ExitStatusRow {
    int status;
    std::string_view meaning;  // one line of plain text, as the README's table has it
};

inline constexpr int kExitDone = 0;
inline constexpr int kExitFileError = 1;
inline constexpr int kExitNotFound = 2;
inline constexpr int kExitFatal = 99;

// The status tells the failure the run met, never how its report went: whether the error-log
// module is installed changes only whether a line is logged.
inline constexpr ExitStatusRow kExitStatuses[] = {
    {kExitDone, "the listing was written, or no argument was given (nothing is done)"},
    {kExitFileError, "a file error: the save file cannot be opened or the listing is incomplete"},
    {kExitNotFound, "the save file was not found (a message on standard output)"},
    {kExitFatal, "fatal internal error (a message on standard error)"},
};

}  // namespace veld
