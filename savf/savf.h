// savf: what a save file holds (`savf list`) and whether it is whole (`savf check`).
//
// Contract, stated once:
// - run() is one whole run of the command over the arguments after the program name; it
//   returns the exit status: 0 success; 1 a damaged file (check), a save that does not
//   restore on the release asked for or cannot tell (check --release), or a file that is not
//   a save file (list); 2 a usage error or a file that cannot be read; 3 an output that could
//   not be written. 2 wins over 1, and 3 over both (the run stops at the failed write).
// - Every file is read once, front to back, through the platform's host-file services;
//   nothing is ever written to a save file. Every message on standard error names the file.
// - Text is converted from EBCDIC by `decoder`: the CCSID of --ccsid when given, else the
//   CCSID the file gives for that text, else 37 (also for 65535). Text that does not convert
//   exactly is shown with its bytes escaped (\xHH) and reported on standard error.
// - Output is UTF-8 through the platform: a table sized to the terminal when standard output
//   is one (text is never cut otherwise, nor in --json and --csv).
#pragma once

#include <span>
#include <string_view>

#include "base/platform.h"
#include "savfile/text.h"

namespace veld::savf {

int run(Platform& platform, savfile::TextDecoder& decoder, std::span<const std::string_view> arguments);

}  // namespace veld::savf
