// savf without the catalogue: the two subcommands are not there.
#include "savf/catalogue_commands.h"

namespace veld::savf {

struct CatalogueCommands {};

bool has_catalogue_commands() { return false; }
std::shared_ptr<CatalogueCommands> add_catalogue_commands(CLI::App&) { return nullptr; }
bool catalogue_command_given(CatalogueCommands*) { return false; }
std::string catalogue_usage_error(const CatalogueCommands&) { return ""; }
ExitStatus run_catalogue_command(Platform&, Output&, savfile::TextDecoder&, const CatalogueCommands&) {
    return ExitStatus::unreadable;
}

}  // namespace veld::savf
