// The command line of savf, parsed with CLI11 into Options.
#include "savf/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>

#include "savfile/codes.h"

namespace veld::savf {

namespace {

#ifndef SAVF_VERSION
#define SAVF_VERSION "1.0"
#endif

// A number of times, from 1 on.
std::string times(const std::string& text) {
    const bool digits = !text.empty() && text.size() <= 19 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits && std::stoull(text) >= 1 ? "" : "'" + text + "' is not a number from 1 on";
}

bool names_subcommand(std::string_view first) {
    if (has_catalogue_commands() && (first == "index" || first == "find")) return true;
    return first == "list" || first == "check" || first == "extract" || first == "-h" || first == "--help" || first == "--version";
}

std::string usage_message(const CLI::App* app, const CLI::Error& e) {
    std::string text = "savf: ";
    text += e.what();
    text += "\nRun '";
    text += app->get_name();
    text += " --help' for more information.\n";
    return text;
}

}  // namespace

bool release_form(std::string_view text) { return savfile::release_level(text).has_value(); }

Parsed parse_arguments(std::span<const std::string_view> arguments) {
    Options o;
    std::string release;
    int ccsid = 0;
    bool want_json = false;
    bool want_csv = false;
    bool no_members = false;
    bool no_formula_guard = false;

    CLI::App app{"Tells what an IBM i save file holds and whether it is whole.", "savf"};
    app.set_version_flag("--version", "savf " SAVF_VERSION);
    app.require_subcommand(1);
    app.failure_message(usage_message);
    app.footer("`savf FILE...` is `savf list FILE...`.\n\n" + exit_status_help());

    CLI::App* list = app.add_subcommand("list", "List the objects of each save file (the default)");
    list->add_option("FILE", o.files, "Save files")->required();
    CLI::Option* json = list->add_flag("--json", want_json, "Write one JSON document: an array of save files");
    CLI::Option* csv = list->add_flag("--csv", want_csv, "Write CSV (RFC 4180): one row per object and member");
    json->excludes(csv);
    list->add_flag("--no-formula-guard", no_formula_guard,
                   "CSV: leave texts that start with = + - @ ' as they are (no ' before them)")
        ->needs(csv);
    list->add_flag("--no-members", no_members, "Leave out the members of database files");
    list->add_option("--ccsid", ccsid, "Convert all text from this CCSID")->check(CLI::Range(1, 65534));
    list->add_flag("--strict", o.strict, "Exit with 1 also when a structure is not understood");
    const std::string expansion_help = "Decode at most N times the bytes read, and at least 1 GiB (default " +
                                       std::to_string(savfile::kExpansionLimit) + ")";
    list->add_option("--max-expansion", o.expansion, expansion_help)->check(times);

    CLI::App* check = app.add_subcommand("check", "Check that each save file is whole");
    check->add_option("FILE", o.files, "Save files")->required();
    check->add_option("--release", release, "Also tell whether the save restores on this release (VxRyMz)");
    check->add_flag("--strict", o.strict, "Exit with 1 also when a structure is not understood");
    check->add_option("--max-expansion", o.expansion, expansion_help)->check(times);

    CLI::App* extract = app.add_subcommand("extract", "Write the source members as UTF-8 files (and with --all the data members)");
    ExtractOptions& x = o.extract;
    int extract_ccsid = 0;
    std::string directory;
    extract->add_option("FILE", x.file, "Save file")->required();
    extract->add_option("PATTERN", x.patterns, "Members to write: FILE/MEMBER, * and ? in either, any case")
        ->check([](const std::string& p) { return valid_pattern(p) ? "" : "'" + p + "' is not FILE/MEMBER"; });
    extract->add_option("-o", directory, "Folder to write into (default: the save file's name without extension)");
    extract->add_option("--ccsid", extract_ccsid, "Convert all text from this CCSID")->check(CLI::Range(1, 65534));
    extract->add_flag("--with-seq", x.with_seq, "Begin each line with the sequence number and date (SSSS.SS YYMMDD)");
    extract->add_flag("--all", x.all, "Also write data members: MEMBER.bin and MEMBER.fields.json");
    extract->add_flag("--force", x.force, "Replace files that are already there");
    extract->add_flag("--json", x.json, "Write what was written as one JSON document");
    extract->add_option("--max-expansion", x.expansion, expansion_help)->check(times);

    o.catalogue = add_catalogue_commands(app);

    std::vector<std::string> reversed(arguments.begin(), arguments.end());
    if (!reversed.empty() && !names_subcommand(reversed.front())) reversed.insert(reversed.begin(), "list");
    std::reverse(reversed.begin(), reversed.end());

    Parsed result;
    try {
        app.parse(reversed);
        if (check->parsed() && check->count("--release") > 0 && !savfile::release_level(std::string_view(release)))
            throw CLI::ValidationError("--release", "'" + release + "' is not a release (VxRyMz, e.g. V7R3M0)");
        if (ccsid != 0 && !savfile::known_ccsid(static_cast<savfile::Ccsid>(ccsid)))
            throw CLI::ValidationError("--ccsid", "no converter for CCSID " + std::to_string(ccsid));
        if (extract_ccsid != 0 && !savfile::known_ccsid(static_cast<savfile::Ccsid>(extract_ccsid)))
            throw CLI::ValidationError("--ccsid", "no converter for CCSID " + std::to_string(extract_ccsid));
        if (catalogue_command_given(o.catalogue.get()))
            if (std::string why = catalogue_usage_error(*o.catalogue); !why.empty()) throw CLI::ValidationError(why);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        int status = app.exit(e, out, err);
        result.out = out.str();
        result.err = err.str();
        result.status = status == 0 ? ExitStatus::ok : ExitStatus::unreadable;
        return result;
    }

    o.command = check->parsed() ? Command::check : extract->parsed() ? Command::extract : Command::list;
    if (catalogue_command_given(o.catalogue.get())) o.command = Command::catalogue;
    if (extract->parsed()) {
        if (extract_ccsid != 0) x.ccsid = static_cast<savfile::Ccsid>(extract_ccsid);
        if (extract->count("-o") > 0) x.directory = directory;
    }
    if (list->parsed()) {
        o.format = want_json ? Format::json : want_csv ? Format::csv : Format::table;
        o.members = !no_members;
        o.formula_guard = !no_formula_guard;
        if (ccsid != 0) o.ccsid = static_cast<savfile::Ccsid>(ccsid);
    }
    if (check->parsed() && check->count("--release") > 0) o.release = savfile::release_level(std::string_view(release));
    result.options = std::move(o);
    return result;
}

}  // namespace veld::savf
