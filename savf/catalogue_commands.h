// savf index and savf find: the command lines of the catalogue's two subcommands and their
// runs. In a build without the catalogue (no SQLite, and every Windows build) the functions
// are there and add nothing: the subcommands are then unknown.
//
// Contract, stated once:
// - `savf index CATALOGUE [--sources] FILE...` indexes each file (catalogue/catalogue.h); with
//   --remove the files are taken out instead; --prune (alone or with files) takes out every
//   path whose file is gone. One line per file on standard output, what went wrong on standard
//   error. Status (savf/status.h, the highest wins): problems, a file that is not a save file
//   (it is recorded); unreadable, a file that cannot be read (recorded as such) or, with
//   --remove, a path the catalogue does not hold; not_written, the catalogue cannot be used
//   or written (then the run stops).
// - `savf find CATALOGUE [--type T] [--library L] [--text WORDS] [--target-after VxRyMz]
//   [PATTERN]` lists the objects and members found, `--grep WORDS` the source lines; as a
//   table fitted to the terminal, --json or --csv. Status: ok, something found; problems,
//   nothing found; unreadable, a usage error or a catalogue that cannot be read.
#pragma once

#include <memory>

#include "base/platform.h"
#include "savf/output.h"
#include "savf/status.h"
#include "savfile/text.h"

namespace CLI {
class App;
}

namespace veld::savf {

struct CatalogueCommands;

// Whether this savf has the two subcommands.
bool has_catalogue_commands();
// Adds them to the command line (none without the catalogue).
std::shared_ptr<CatalogueCommands> add_catalogue_commands(CLI::App& app);
// After parsing (and only then: the parser's subcommands are not kept): whether one of them was
// given; what is wrong with its options, if anything.
bool catalogue_command_given(CatalogueCommands* commands);
std::string catalogue_usage_error(const CatalogueCommands& commands);

ExitStatus run_catalogue_command(Platform& platform, Output& output, savfile::TextDecoder& decoder,
                                 const CatalogueCommands& commands);

}  // namespace veld::savf
