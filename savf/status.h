// The exit statuses of savf, one table for list, check and extract and for the --help footer.
#pragma once

#include <string>

namespace veld::savf {

// A run ends with the highest status it met (worst()).
enum class ExitStatus : int {
    ok = 0,
    problems = 1,     // list, check: a file damaged, not a save file, not restoring on the release
                      // asked for or cannot tell, with --strict a structure not understood;
                      // extract: a member not decoded, a file that is not a save file, a
                      // pattern that selects nothing; index: a file that is not a save file;
                      // find: nothing found
    unreadable = 2,   // a usage error, or a file that cannot be read; index: a path --remove
                      // does not find; find: a catalogue that cannot be read
    not_written = 3,  // an output that could not be written; extract: also a file or folder;
                      // index: a catalogue that cannot be used or written
};

constexpr ExitStatus worst(ExitStatus a, ExitStatus b) { return a < b ? b : a; }
constexpr int exit_code(ExitStatus status) { return static_cast<int>(status); }

// What each status means, for the end of --help: one line a status, a second where extract's
// meaning differs.
std::string exit_status_help();

}  // namespace veld::savf
