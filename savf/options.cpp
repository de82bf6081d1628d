// The command line of savf, parsed with CLI11 into Options.
#include "savf/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>

#include "patterns/patterns.h"
#include "savf/host_source.h"
#include "savfile/codes.h"

namespace veld::savf {

namespace {

#ifndef SAVF_VERSION
// Stands in only when the build defines no version. It must be a string literal, since the version
// flag joins it to "savf " by literal concatenation.
#define SAVF_VERSION "1.0"
#endif

// --ccsid N: a number from 1 to 65534 (CLI11's own check would say "Value abc not in range").
std::optional<savfile::Ccsid> ccsid_value(const std::string& text) {
    // The digit test refuses signs, blanks and an empty text, and the limit of five characters
    // keeps std::stoi from overflowing and throwing. Leading zeros count towards the five: "00037"
    // gives 37, "000037" is refused.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int n = std::stoi(text);
    // Five digits can still be out of range: 0, 65535 and 99999 pass the test above and are
    // refused here.
    if (n < 1 || n > 65534) return std::nullopt;
    return static_cast<savfile::Ccsid>(n);
}

// The CCSID given with --ccsid, checked; none when the option is not there.
std::optional<savfile::Ccsid> checked_ccsid(const CLI::App* sub, const std::string& text) {
    // The count decides, not the text, so a run without the option yields nullopt and a text that
    // was given is always checked.
    if (!sub->parsed() || sub->count("--ccsid") == 0) return std::nullopt;
    const std::optional<savfile::Ccsid> ccsid = ccsid_value(text);
    // Two different errors: 70000 is no CCSID at all, while a number within the range can still
    // lack a converter. Both are CLI11 errors, so this must be called inside the try of
    // parse_arguments().
    if (!ccsid) throw CLI::ValidationError("--ccsid", "'" + text + "' is not a CCSID (a number from 1 to 65534)");
    if (!savfile::known_ccsid(*ccsid)) throw CLI::ValidationError("--ccsid", "no converter for CCSID " + text);
    return ccsid;
}

// What a subcommand was given and does not take: an unknown option, said as one (before CLI11
// would say that FILE is missing, which it checks first).
void refuse_extras(const CLI::App* sub) {
    // The caller passes each subcommand in turn; one that was not chosen has nothing to refuse.
    if (!sub->parsed()) return;
    const std::vector<std::string> extras = sub->remaining();
    if (extras.empty()) return;
    // Only the first leftover is named, and a leading "-" decides whether it is called an option
    // or an argument.
    const bool option = extras.front().starts_with("-");
    throw CLI::ExtrasError(std::string(option ? "unknown option " : "unexpected argument ") + extras.front(),
                           CLI::ExitCodes::ExtrasError);
}

// FILE, which CLI11 is not asked to require so that an unknown option is said first.
void require_files(const CLI::App* sub, bool given) {
    if (sub->parsed() && !given) throw CLI::RequiredError("no save file given (FILE)", CLI::ExitCodes::RequiredError);
}

// A number of times, from 1 on.
std::string times(const std::string& text) {
    // Nineteen digits are at most 9999999999999999999, which is below 2^64, so std::stoull cannot
    // throw on a text that passes.
    const bool digits = !text.empty() && text.size() <= 19 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // As a CLI11 check, it returns an empty text to accept the value and the reason to refuse it.
    // The conversion runs only when the digit test held; "0" passes that test and is refused here.
    return digits && std::stoull(text) >= 1 ? "" : "'" + text + "' is not a number from 1 on";
}

// Standard input is read once: "-" twice would read an empty second file.
void refuse_stdin_twice(const CLI::App* sub, const std::vector<std::string>& files) {
    // For list, the files still hold the patterns too, but only an argument that is exactly "-"
    // counts, so a pattern such as "A-*" does not.
    if (sub->parsed() && std::count(files.begin(), files.end(), std::string(kStandardInput)) > 1)
        throw CLI::ValidationError("FILE", "- (standard input) can be given once");
}

// Where extract writes: "-o -" is no folder (standard output is -p), and the save file read from
// standard input has no name to make a folder's from.
void refuse_extract_targets(const CLI::App* extract, const ExtractOptions& x, const std::string& directory) {
    const bool into = extract->count("-o") > 0;
    if (into && directory == kStandardInput)
        throw CLI::ValidationError("-o", "- is no folder; -p (--stdout) writes the members to standard output");
    // With -p no folder is needed, so "extract - -p" passes, as does "extract - -o DIR"; a bare
    // "extract -" is refused.
    if (x.file == kStandardInput && !into && !x.to_stdout)
        throw CLI::ValidationError("FILE", "a save file from standard input (-) needs -o DIR, or -p for standard output");
}

// Tells which first arguments leave the command line as it is; any other gets "list" put before
// it. A save file named "check" therefore has to be given as "savf list check". Without the
// catalogue, "index" and "find" are taken as files to list.
bool names_subcommand(std::string_view first) {
    if (has_catalogue_commands() && (first == "index" || first == "find")) return true;
    return first == "list" || first == "check" || first == "extract" || first == "-h" || first == "--help" || first == "--version";
}

// CLI11 calls this from app.exit() for errors only; the texts of --help and --version do not pass
// through it.
std::string usage_message(const CLI::App* app, const CLI::Error& e) {
    std::string text = "savf: ";
    text += e.what();
    text += "\nRun '";
    text += app->get_name();
    text += " --help' for more information.\n";
    return text;
}

}  // namespace

// Uses the same parser that later fills Options::release, so a text accepted here is sure to give
// a level there.
bool release_form(std::string_view text) { return savfile::release_level(text).has_value(); }

// Works in three steps: declare the options, parse and check, then copy the results into Options.
// CLI11 keeps references to `o` and to the local variables, so they must stay in place until
// parsing is over, and `o` is moved out only at the end. The checks CLI11 cannot make throw its
// own error types within the same try, so every usage error takes one way out.
Parsed parse_arguments(std::span<const std::string_view> arguments) {
    Options o;
    std::string release;
    std::string ccsid;
    bool want_json = false;
    bool want_csv = false;
    bool no_members = false;
    bool no_formula_guard = false;

    CLI::App app{"Tells what an IBM i save file holds and whether it is whole.", "savf"};
    app.set_version_flag("--version", "savf " SAVF_VERSION);
    // Exactly one subcommand is accepted. That is why list and check can bind the same fields
    // (files, strict, expansion, jobs) without one overwriting the other.
    app.require_subcommand(1);
    app.failure_message(usage_message);
    app.footer("`savf FILE...` is `savf list FILE...`. A FILE of - is standard input, read once\n"
               "(cat x.savf | savf list -; savf extract - -p < x.savf).\n\n" +
               exit_status_help());

    CLI::App* list = app.add_subcommand("list", "List the objects of each save file (the default)");
    list->add_option("FILE", o.files,
                     "Save files (- reads standard input); after the first, also patterns of what to list: LIB/OBJECT, OBJECT, "
                     "LIB/FILE(MEMBER) or FILE(MEMBER), * and ?, any case (an argument that names no file)");
    CLI::Option* json = list->add_flag("--json", want_json, "Write one JSON document: an array of save files");
    CLI::Option* csv = list->add_flag("--csv", want_csv, "Write CSV (RFC 4180): one row per object and member");
    // Giving both is a usage error, so the choice of format after parsing never has to rank them.
    json->excludes(csv);
    list->add_flag("--no-formula-guard", no_formula_guard,
                   "CSV: leave texts that start with = + - @ ' as they are (no ' before them)")
        ->needs(csv);
    list->add_flag("--no-members", no_members, "Leave out the members of database files");
    list->add_option("--ccsid", ccsid, "Convert all text from this CCSID")->type_name("N");
    list->allow_extras();
    list->add_flag("--strict", o.strict, "Exit with 1 also when a structure is not understood");
    const std::string expansion_help = "Decode at most N times the bytes read, and at least 1 GiB (default " +
                                       std::to_string(savfile::kExpansionLimit) + ")";
    list->add_option("--max-expansion", o.expansion, expansion_help)->type_name("N")->check(times);
    // What list selects: patterns among the FILE arguments (savf/run.cpp tells them apart),
    // object types here; one value an occurrence, so that a file after it stays a file.
    list->add_option("--type", o.types, "Only objects of these types, e.g. *PGM,*SRVPGM")
        ->type_name("TYPE,...")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->check([](const std::string& t) { return patterns::type_error(t); });
    const char* const files_at_once = "Read this many files at once (default: the number of cores)";
    // The range starts at 1, so 0 cannot be typed and keeps its meaning in Options: the number of
    // cores.
    list->add_option("-j,--jobs", o.jobs, files_at_once)->type_name("N")->check(CLI::Range(1u, 1024u));

    CLI::App* check = app.add_subcommand("check", "Check that each save file is whole");
    check->add_option("FILE", o.files, "Save files (- reads standard input)");
    // Bound to a local text; its form is checked after parsing, and only then is it turned into a
    // level.
    check->add_option("--release", release, "Also tell whether the save restores on this release (VxRyMz)")
        ->type_name("VxRyMz");
    check->add_flag("--strict", o.strict, "Exit with 1 also when a structure is not understood");
    check->add_option("--max-expansion", o.expansion, expansion_help)->type_name("N")->check(times);
    check->add_option("-j,--jobs", o.jobs, files_at_once)->type_name("N")->check(CLI::Range(1u, 1024u));
    check->allow_extras();

    CLI::App* extract = app.add_subcommand("extract", "Write the source members as UTF-8 files (and with --all or --data the data members)");
    // An alias into `o`, so these options write straight into the result; it must not be used once
    // `o` has been moved from.
    ExtractOptions& x = o.extract;
    std::string extract_ccsid;
    std::string directory;
    extract->add_option("FILE", x.file, "Save file (- reads standard input, and then -o or -p is needed)");
    // FILE takes a single argument, so each further positional one lands here: "extract a.savf
    // LIB/X" has one file and one pattern. The check hands on the parser's reason, where an empty
    // text means accepted.
    extract->add_option("PATTERN", x.patterns,
                        "Members to write: LIB/FILE(MEMBER), FILE(MEMBER), the members of LIB/OBJECT or OBJECT, "
                        "or FILE/MEMBER; * and ?, any case")
        ->check([](const std::string& p) { return patterns::parse(p, patterns::Slash::either).why; });
    CLI::Option* into = extract->add_option("-o", directory, "Folder to write into (default: the save file's name without extension)")
        ->type_name("DIR");
    CLI::Option* to_stdout = extract->add_flag("-p,--stdout", x.to_stdout,
                                               "Write the members' text (data with --all or --data) to standard output, nothing to disk");
    // -p together with -o is refused here, so refuse_extract_targets() never has to weigh one
    // against the other.
    to_stdout->excludes(into);
    extract->add_option("--ccsid", extract_ccsid, "Convert all text from this CCSID")->type_name("N");
    extract->allow_extras();
    extract->add_flag("--with-seq", x.with_seq, "Begin each line with the sequence number and date (SSSS.SS YYMMDD)");
    extract->add_flag("--all", x.all, "Also write data members: MEMBER.bin and MEMBER.fields.json");
    std::string data;
    // Only these two spellings pass, which lets the code after parsing take whatever is not "csv"
    // as JSON.
    extract->add_option("--data", data, "Write data members as tables instead: MEMBER.csv or MEMBER.json, each field by its type")
        ->type_name("csv|json")
        ->check([](const std::string& f) { return f == "csv" || f == "json" ? "" : "'" + f + "' is not csv or json"; });
    // Fetched as a pointer because needs() takes the option itself; the flags that depend on it
    // are refused when --data is not given.
    CLI::Option* data_option = extract->get_option("--data");
    extract->add_flag("--keep-blanks", x.keep_blanks, "With --data, keep the trailing blanks of character fields")
        ->needs(data_option);
    bool extract_no_guard = false;
    extract->add_flag("--no-formula-guard", extract_no_guard,
                      "With --data csv, leave texts that start with = + - @ ' as they are (no ' before them)")
        ->needs(data_option);
    extract->add_flag("--force", x.force, "Replace files that are already there")->excludes(to_stdout);
    extract->add_flag("--json", x.json, "Write what was written as one JSON document")->excludes(to_stdout);
    extract->add_option("--max-expansion", x.expansion, expansion_help)->type_name("N")->check(times);
    extract->add_option("-j,--jobs", x.jobs, "Write this many members at once (default: the number of cores)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));

    // Has to come before the --quiet loops, since the second one finds "index" only once it is
    // registered. The result is null in a build without the catalogue.
    o.catalogue = add_catalogue_commands(app);
    const char* quiet_help = "Show no progress bar on standard error";
    for (CLI::App* sub : {list, check, extract}) sub->add_flag("--quiet", o.quiet, quiet_help);
    // A filter gives an empty list when there is no "index", where a lookup by name would throw.
    for (CLI::App* sub : app.get_subcommands([](CLI::App* s) { return s->get_name() == "index"; }))
        sub->add_flag("--quiet", o.quiet, quiet_help);

    // CLI11 takes a vector of arguments in reverse, the first one last. "a.savf --json" becomes
    // "list a.savf --json" and is then turned into "--json", "a.savf", "list", so "list" has to be
    // inserted before the reversal. With no arguments nothing is inserted, and the missing
    // subcommand is the error.
    std::vector<std::string> reversed(arguments.begin(), arguments.end());
    if (!reversed.empty() && !names_subcommand(reversed.front())) reversed.insert(reversed.begin(), "list");
    std::reverse(reversed.begin(), reversed.end());

    Parsed result;
    std::optional<savfile::Ccsid> list_ccsid;
    try {
        app.parse(reversed);
        // Leftovers are looked at before missing files, so a mistyped option is named even when no
        // FILE was given.
        for (const CLI::App* sub : {list, check, extract}) refuse_extras(sub);
        require_files(list, !o.files.empty());
        require_files(check, !o.files.empty());
        require_files(extract, !x.file.empty());
        // extract is left out because it takes only one FILE.
        for (const CLI::App* sub : {list, check}) refuse_stdin_twice(sub, o.files);
        if (extract->parsed()) refuse_extract_targets(extract, x, directory);
        if (check->parsed() && check->count("--release") > 0 && !release_form(release))
            throw CLI::ValidationError("--release", "'" + release + "' is not a release (VxRyMz, e.g. V7R3M0)");
        list_ccsid = checked_ccsid(list, ccsid);
        x.ccsid = checked_ccsid(extract, extract_ccsid);
        // The test for a given command comes first because the pointer may be null and is
        // dereferenced on the next line.
        if (catalogue_command_given(o.catalogue.get()))
            if (std::string why = catalogue_usage_error(*o.catalogue); !why.empty()) throw CLI::ValidationError(why);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        // --help and --version also arrive here as exceptions, with exit code 0 and their text in
        // `out`; real errors write to `err`. Any other CLI11 code is folded into `unreadable`, and
        // `options` stays empty to tell the caller not to run.
        int status = app.exit(e, out, err);
        result.out = out.str();
        result.err = err.str();
        result.status = status == 0 ? ExitStatus::ok : ExitStatus::unreadable;
        return result;
    }

    // A catalogue command falls through to `list` here, so the next line has to come after this
    // one to correct it.
    o.command = check->parsed() ? Command::check : extract->parsed() ? Command::extract : Command::list;
    if (catalogue_command_given(o.catalogue.get())) o.command = Command::catalogue;
    if (extract->parsed()) {
        // Copied only when -o was given, so that its absence stays visible to the code that picks
        // the default folder.
        if (extract->count("-o") > 0) x.directory = directory;
        if (!data.empty()) x.data = data == "csv" ? view::TableFormat::csv : view::TableFormat::json;
        x.formula_guard = !extract_no_guard;
    }
    if (list->parsed()) {
        o.format = want_json ? Format::json : want_csv ? Format::csv : Format::table;
        o.members = !no_members;
        o.formula_guard = !no_formula_guard;
        o.ccsid = list_ccsid;
    }
    // The level cannot be missing here, as a text of the wrong form has already thrown above.
    if (check->parsed() && check->count("--release") > 0) o.release = savfile::release_level(std::string_view(release));
    result.options = std::move(o);
    return result;
}

}  // namespace veld::savf
