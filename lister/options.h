// The two options of veld, `--help` and `--version`, answered before any run starts.
//
// A command line is an option only when its one and only argument is exactly "--help" or
// "--version"; every other command line, "--HELP", "--help " and "--help x" among them, names a
// save file as before. `--version` writes "veld X.Y.Z" and a line feed; `--help` a short usage
// text with the exit statuses of lister/exit_status.h. Both go to standard output as plain
// lines ended by a line feed, and the caller then ends the process with 0.
#pragma once

#include "base/platform.h"

namespace veld {

// argv as main receives it (argv[0] the program). True when the command line was an option and
// its answer has been written; false, with nothing written, otherwise.
bool answer_option(Platform& os, int argc, const char* const* argv);

}  // namespace veld
