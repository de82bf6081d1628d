// savf: what a save file holds (`savf list`), whether it is whole (`savf check`), and its
// members as files (`savf extract`, savf/extract.h).
//
// Contract, stated once:
// - run() is one whole run of the command over the arguments after the program name; it
//   returns the exit status (savf/status.h, one table for every subcommand): 0 success; 1 a
//   damaged file (check, and list for the damage it meets), with --strict a structure not
//   understood, a save that does not restore on the release asked for or cannot tell (check
//   --release), a file that is not a save file, a pattern (or list's --type) that selects
//   nothing in the files read, a member that could not be decoded (extract); 2 a usage error
//   or a file that cannot be read; 3 an output that could not be written (extract: also a
//   file or folder). The highest wins
//   (list and check stop at a failed output, extract goes on with the other members).
// - What the reader does not understand, and its notes, go to standard error ("FILE: not
//   understood: ...", "FILE: note: ..."); check --strict puts the first on standard output as
//   problems.
// - list's arguments after the first FILE may be patterns (patterns/patterns.h), and --type
//   selects object types: what list shows of each file (table, JSON, CSV) is what they select
//   (view/view.h: Filter); the table ends with a totals line.
// - Every file is read once, front to back, through the platform's host-file services;
//   nothing is ever written to a save file. Every message on standard error names the file.
//   list and check read up to -j N files at once (default: the platform's cores), each on a
//   thread of its own, and say each in the order given.
// - Text is converted from EBCDIC by `decoder` with the view's rule (view/view.h): the CCSID
//   of --ccsid when given, else the CCSID the file gives for that text, else 37 (also for
//   65535). Text that does not convert exactly is shown with its bytes escaped (\xHH) and
//   reported on standard error.
// - Output is UTF-8 through the platform: a table sized to the terminal when standard output
//   is one (text is never cut otherwise, nor in --json and --csv); what extract writes goes
//   under the folder it is given, through the platform's host-file services.
#pragma once

#include <span>
#include <string_view>

#include "base/platform.h"
#include "savfile/text.h"

namespace veld::savf {

int run(Platform& platform, savfile::TextDecoder& decoder, std::span<const std::string_view> arguments);

}  // namespace veld::savf
