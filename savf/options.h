// The command line of savf: subcommands, files and options, parsed with CLI11.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "savf/catalogue_commands.h"
#include "savf/extract.h"
#include "savf/status.h"
#include "savfile/codes.h"
#include "savfile/text.h"

namespace veld::savf {

enum class Command : std::uint8_t { list, check, extract, catalogue };
enum class Format : std::uint8_t { table, json, csv };

struct Options {
    Command command = Command::list;
    std::vector<std::string> files;          // list: save files, and patterns after the first (savf/run.cpp)
    std::vector<std::string> patterns;       // list: patterns/patterns.h, parted from `files` by run()
    std::vector<std::string> types;          // list --type: object types as typed (*PGM, pgm, 0x0C01)
    Format format = Format::table;
    bool members = true;                     // false with --no-members
    bool formula_guard = true;               // false with --no-formula-guard (CSV)
    std::optional<savfile::Ccsid> ccsid;     // --ccsid
    std::optional<savfile::ReleaseLevel> release;  // check --release
    bool strict = false;                     // list, check --strict: what is not understood counts
    std::uint64_t expansion = savfile::kExpansionLimit;  // --max-expansion
    bool quiet = false;                      // --quiet: no progress bar (list, check, extract, index)
    unsigned jobs = 0;                       // list, check -j: files read at once; 0 the platform's cores
    ExtractOptions extract;                  // savf extract
    std::shared_ptr<CatalogueCommands> catalogue;  // savf index, savf find (savf/catalogue_commands.h)
};

// What the command line asks for: options to run with, or a text to show and the status
// to end with (--help and --version on standard output with ok, a usage error on standard
// error with unreadable).
struct Parsed {
    std::optional<Options> options;
    std::string out;
    std::string err;
    ExitStatus status = ExitStatus::ok;
};

// Whether a text is a release as typed: VxRxMx, one digit each, any case.
bool release_form(std::string_view text);

// `savf FILE...` is `savf list FILE...`: list is the subcommand unless the first argument
// names another one or asks for help or the version.
Parsed parse_arguments(std::span<const std::string_view> arguments);

}  // namespace veld::savf
