// savf index and savf find: their options (CLI11), the save files reached through the platform,
// and what the two print.
#include "savf/catalogue_commands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>

#include "catalogue/catalogue.h"
#include "patterns/patterns.h"
#include "savf/host_source.h"
#include "savf/options.h"
#include "view/view.h"

namespace veld::savf {

// One object serves both subcommands. The options of add_catalogue_commands are bound by reference
// to these fields, so parsing writes straight into them and the object must outlive the parse. The
// field catalogue is shared: whichever subcommand is given fills it.
struct CatalogueCommands {
    // The subcommands while the command line is parsed (the App that owns them goes then).
    CLI::App* index = nullptr;
    CLI::App* find = nullptr;
    // Stays none until catalogue_command_given has run after the parse; catalogue_usage_error and
    // run_catalogue_command choose by it.
    enum class Given : std::uint8_t { none, index, find };
    Given given = Given::none;
    std::string catalogue;
    // index
    std::vector<std::string> files;
    bool sources = false, remove = false, prune = false;
    // find
    std::string pattern;
    // A --type value is split at its commas while parsing, so "*PGM,*SRVPGM" arrives as two
    // entries. The text and grep values stay as typed and are split by words() later.
    std::vector<std::string> types, text, grep;
    std::string library, target_after;
    bool json = false, csv = false, no_formula_guard = false;
};

namespace {

// Splits each value at white space and joins the pieces into one list: the values "pay roll" and
// "tax" give pay, roll, tax. A value of blanks alone adds nothing, so the result can be empty
// though values were given.
std::vector<std::string> words(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    for (const std::string& v : values) {
        std::istringstream in(v);
        for (std::string w; in >> w;) out.push_back(w);
    }
    return out;
}

// Save files as the platform gives them.
class HostFiles final : public catalogue::Files {
public:
    HostFiles(Platform& platform, progress::Bar* bar) : platform_(platform), bar_(bar) {}
    // The source is constructed first and then asked whether that worked. On failure its error is
    // copied out before the source is destroyed and null is returned; on success error is left
    // untouched.
    std::unique_ptr<savfile::ByteSource> open(const std::string& path, savfile::ReadError& error) override {
        auto source = std::make_unique<HostSource>(platform_, path, bar_);
        if (source->ok()) return source;
        error = source->error();
        return nullptr;
    }
    // Opens the file only to learn the status and closes it at once. A file that is there but
    // cannot be opened for some other reason is not reported as gone.
    bool gone(const std::string& path) override {
        HostFile file = -1;
        HostStatus s = platform_.open_host_file(path, file);
        if (s) platform_.close_host_file(file);
        return s.error == HostError::not_found || s.error == HostError::not_directory;
    }

private:
    Platform& platform_;
    progress::Bar* bar_;
};

// What stands at the catalogue's path when it is no file at all (SQLite would only say "disk
// I/O error" of a folder).
std::optional<std::string> not_a_file(Platform& platform, const std::string& path) {
    HostFile file = -1;
    HostStatus s = platform.open_host_file(path, file);
    if (s) platform.close_host_file(file);
    if (s.error == HostError::is_directory) return "a folder, not a catalogue";
    if (s.error == HostError::not_regular) return "not a regular file, not a catalogue";
    // Other failures, a missing file among them, pass as no objection: index makes a catalogue
    // that is not there, and what else is wrong is left for Catalogue::open to report.
    return std::nullopt;
}

// Only exactly 1 takes the singular: 0 gives "0 objects", 1 gives "1 object".
std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Objects and members are named even when they are 0; the other counts appear only when there is
// something to tell.
std::string contents(const catalogue::Indexed& r) {
    std::string text = plural(r.objects, "object", "objects") + ", " + plural(r.members, "member", "members");
    // One save is left out of the count, so saves = 3 prints "2 saved save files". The test for
    // more than 1 also keeps the subtraction above zero.
    if (r.saves > 1) text += ", " + plural(r.saves - 1, "saved save file", "saved save files");
    if (r.lines > 0) text += ", " + plural(r.lines, "source line", "source lines");
    if (r.problems > 0) text += ", " + plural(r.problems, "problem", "problems");
    return text;
}

// A failure of the catalogue ends the run at once with not_written. Trouble with a single file
// only goes into the status, and the next file is still handled. Pruning comes after the files.
ExitStatus index(Platform& platform, Output& output, savfile::TextDecoder& decoder, const CatalogueCommands& c) {
    if (std::optional<std::string> why = not_a_file(platform, c.catalogue)) {
        output.error(c.catalogue + ": " + *why);
        output.flush();
        return ExitStatus::not_written;
    }
    catalogue::Failure failure;
    auto cat = catalogue::Catalogue::open(c.catalogue, catalogue::Catalogue::Access::write, failure);
    if (!cat) {
        output.error(c.catalogue + ": " + failure.message);
        output.flush();
        return ExitStatus::not_written;
    }
    HostFiles files(platform, output.progress());
    ExitStatus status = ExitStatus::ok;
    // Reports a catalogue failure and gives the status to return. Callers must return its result,
    // since the lambda itself ends nothing.
    auto stop = [&](const catalogue::Failure& f) {
        output.error(c.catalogue + ": " + f.message);
        output.flush();
        return ExitStatus::not_written;
    };
    if (c.remove) {
        for (const std::string& file : c.files) {
            catalogue::Removed r = cat->remove(file);
            if (r.failure) return stop(*r.failure);
            if (r.found) {
                output.out(file + ": removed\n");
            } else {
                output.error(file + ": not in the catalogue");
                // Folded into the status so far rather than returned, so the remaining files are
                // still taken out.
                status = worst(status, ExitStatus::unreadable);
            }
        }
    } else {
        catalogue::IndexOptions options;
        options.sources = c.sources;
        for (const std::string& file : c.files) {
            catalogue::Indexed r = cat->index(file, files, decoder, options);
            using Outcome = catalogue::Indexed::Outcome;
            switch (r.outcome) {
                // Leaves the whole function, not just the switch; it relies on failure being set
                // with this outcome. An unreadable file, in contrast, is recorded and the loop
                // goes on.
                case Outcome::failed: return stop(*r.failure);
                case Outcome::unreadable:
                    output.error(file + ": " + r.read_error->message + " (recorded as unreadable)");
                    status = worst(status, ExitStatus::unreadable);
                    break;
                case Outcome::unchanged: output.out(file + ": unchanged\n"); break;
                case Outcome::linked:
                    output.out(file + ": " + (r.replaced ? "changed, " : "") +
                               "already in the catalogue under another path, now under this one too\n");
                    break;
                case Outcome::added:
                    // A replaced file with 3 objects and no members prints "changed, added (3
                    // objects, 0 members)" after its name.
                    output.out(file + ": " + (r.replaced ? "changed, " : "") + "added (" + contents(r) + ")\n");
                    break;
            }
            // Tested apart from the outcome, so this message can follow any of the outcome lines
            // above.
            if (r.not_a_save_file) {
                output.error(file + ": not a save file: " + *r.not_a_save_file + " (recorded as such)");
                status = worst(status, ExitStatus::problems);
            }
            for (const std::string& note : r.notes) output.error(file + ": " + note);
            // When the output has failed, the run ends before the next file is indexed and before
            // any pruning.
            if (output.failed()) return ExitStatus::not_written;
        }
    }
    // Runs after adding and after removing alike. With no files given the loops above do nothing,
    // which is how --prune works alone.
    if (c.prune) {
        catalogue::Pruned p = cat->prune(files);
        if (p.failure) return stop(*p.failure);
        for (const std::string& path : p.paths) output.out(path + ": removed, the file is gone\n");
    }
    // Flushed before failed() is asked, so that a failure in writing the last lines counts too. A
    // failed output outranks the status gathered from the files.
    output.flush();
    return output.failed() ? ExitStatus::not_written : status;
}

// Only the first path is shown even when the save is known under several; "-" stands for none.
// With path a.savf and nested X the label is "a.savf > X".
std::string file_label(const catalogue::Hit& h) {
    std::string label = h.paths.empty() ? "-" : h.paths.front();
    if (h.nested) label += " > " + *h.nested;
    return label;
}

// Gives LIB/OBJECT or LIB/FILE(MEMBER), the same forms the PATTERN option takes.
std::string name_label(const catalogue::Hit& h) {
    std::string label = h.library + "/" + h.object;
    if (h.member) label += "(" + *h.member + ")";
    return label;
}

// An object whose type has no name is shown by its code in hexadecimal form.
std::string type_label(const catalogue::Hit& h) { return h.type ? *h.type : "0x" + h.type_code; }

// Two decimals in every case: 12.5 becomes "12.50". snprintf cuts a number too long for the array
// and still ends it with a zero byte.
std::string sequence_text(double sequence) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", sequence);
    return text;
}

// An absent value is written as null instead of leaving its key out, so hits of the same kind have
// the same keys.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// ordered_json keeps keys in the order they are inserted, so the order of these statements is the
// order in the output. The texts go in as they are, without the shown form that the table and CSV
// use, and every path is listed.
nlohmann::ordered_json hit_json(const catalogue::Hit& h) {
    using json = nlohmann::ordered_json;
    const bool line = h.kind == catalogue::Hit::Kind::line;
    json j;
    j["kind"] = line ? "line" : h.kind == catalogue::Hit::Kind::member ? "member" : "object";
    j["paths"] = h.paths;
    j["sha256"] = h.sha256;
    j["save"] = or_null(h.nested);
    j["target_release"] = or_null(h.target_release);
    j["library"] = h.library;
    j["object"] = h.object;
    j["member"] = or_null(h.member);
    j["type"] = or_null(h.type);
    j["type_code"] = h.type_code;
    if (line) {
        j["source_type"] = or_null(h.source_type);
        j["line"] = h.line;
        j["sequence"] = or_null(h.sequence);
        j["text"] = h.line_text;
        // A line hit ends here: its "text" is the source line, and the keys below, such as "size"
        // and "created", are absent rather than null.
        return j;
    }
    j["attribute"] = or_null(h.attribute);
    j["source_type"] = or_null(h.source_type);
    j["size"] = or_null(h.size);
    j["text"] = or_null(h.text);
    j["created"] = or_null(h.created);
    j["changed"] = or_null(h.changed);
    return j;
}

// The hits as a table (gathered, then fitted to the terminal), a JSON array or CSV rows (both
// written as they come).
class HitWriter final : public catalogue::HitSink {
public:
    HitWriter(Output& output, const CatalogueCommands& c, std::size_t width)
        : output_(output), format_(c.json ? Format::json : c.csv ? Format::csv : Format::table),
          lines_(!c.grep.empty()), guard_(!c.no_formula_guard), width_(width), array_(output),
          table_(lines_ ? std::vector<view::Column>{{"File", false, 2}, {"Member"}, {"Line", true}, {"Text", false, 1}}
                        : std::vector<view::Column>{{"Name"}, {"Type"}, {"Attribute", false, 3}, {"Target", false, 4},
                                                    {"Text", false, 1}, {"File", false, 2}}) {
        // The CSV header goes out at construction, so a search without hits still gives a header.
        // Its columns must stay in step with the rows written in hit().
        if (format_ == Format::csv) {
            if (lines_) output_.out("path,save,library,object,member,line,sequence,text\r\n");
            else
                output_.out("path,save,kind,library,object,member,type,type_code,attribute,source_type,target_release,"
                            "size,text,created,changed\r\n");
        }
    }

    // Called by the catalogue's find for each hit. JSON and CSV are written right away, while
    // table rows are kept until finish(), because the column widths depend on all of them.
    void hit(const catalogue::Hit& h) override {
        ++hits_;
        // Every text in the shown form (view.h): a control character as \u00HH, so nothing from
        // a file moves the terminal's cursor or stands raw in a CSV field.
        auto sh = [](const std::string& t) { return view::shown_host(t); };
        auto opt = [](const std::optional<std::string>& t) { return t ? view::shown_host(*t) : std::string(); };
        // The CSV has only the first path, and an empty field when there is none, where the table
        // shows "-".
        const std::string path = h.paths.empty() ? "" : sh(h.paths.front());
        switch (format_) {
            case Format::json: array_.add(hit_json(h)); break;
            case Format::csv:
                if (lines_)
                    view::write_csv_row(output_, guard_,
                                        {path, opt(h.nested), sh(h.library), sh(h.object), opt(h.member),
                                         std::to_string(h.line), h.sequence ? sequence_text(*h.sequence) : "",
                                         sh(h.line_text)});
                else
                    view::write_csv_row(output_, guard_,
                                        {path, opt(h.nested), h.member ? "member" : "object", sh(h.library),
                                         sh(h.object), opt(h.member), opt(h.type), h.type_code, opt(h.attribute),
                                         opt(h.source_type), opt(h.target_release),
                                         h.size ? std::to_string(*h.size) : "", opt(h.text), opt(h.created),
                                         opt(h.changed)});
                break;
            case Format::table:
                // The cells must match the columns chosen in the constructor. In the second form a
                // member has "member" under Type and its source type under Attribute.
                if (lines_)
                    table_.add({sh(file_label(h)), sh(name_label(h)), std::to_string(h.line), sh(h.line_text)});
                else
                    table_.add({sh(name_label(h)), h.member ? "member" : type_label(h),
                                h.member ? opt(h.source_type) : opt(h.attribute), opt(h.target_release), opt(h.text),
                                sh(file_label(h))});
                break;
        }
    }

    // To be called once, after the last hit. CSV has nothing left to write by then, and an empty
    // table prints nothing, not even its title line.
    void finish() {
        if (format_ == Format::json) array_.close();
        if (format_ != Format::table || table_.empty()) return;
        table_.layout(0, width_);
        output_.out(table_.title_line());
        output_.out("\n");
        for (std::size_t i = 0; i < table_.size(); ++i) {
            output_.out(table_.line(i));
            output_.out("\n");
        }
    }
    std::uint64_t hits() const { return hits_; }

private:
    Output& output_;
    Format format_;
    // Must stay declared before table_: members are initialised in order of declaration, and the
    // columns of table_ are chosen by this one.
    bool lines_;
    bool guard_;
    std::size_t width_;
    view::JsonArray array_;
    view::Table table_;
    std::uint64_t hits_ = 0;
};

// Unlike index, a catalogue that cannot be opened or searched gives unreadable here; not_written
// is kept for a failure of the output itself.
ExitStatus find(Platform& platform, Output& output, const CatalogueCommands& c) {
    if (std::optional<std::string> why = not_a_file(platform, c.catalogue)) {
        output.error(c.catalogue + ": " + *why);
        output.flush();
        return output.failed() ? ExitStatus::not_written : ExitStatus::unreadable;
    }
    catalogue::Failure failure;
    auto cat = catalogue::Catalogue::open(c.catalogue, catalogue::Catalogue::Access::read, failure);
    if (!cat) {
        output.error(c.catalogue + ": " + failure.message);
        output.flush();
        return output.failed() ? ExitStatus::not_written : ExitStatus::unreadable;
    }
    catalogue::Query q;
    // The option's check has already refused a pattern that does not parse, so this second parse
    // yields one. Without a PATTERN the query's pattern stays unset.
    if (!c.pattern.empty()) q.pattern = patterns::parse(c.pattern).pattern;
    for (const std::string& t : c.types) q.types.push_back(t);
    if (!c.library.empty()) q.library = c.library;
    q.text = words(c.text);
    if (!c.target_after.empty()) q.target_after = c.target_after;
    q.grep = words(c.grep);
    // Stays 0 for JSON, CSV and output that is no terminal. A terminal gets at least 20: 0 columns
    // become 20, 132 stay 132.
    std::size_t width = 0;
    if (!c.json && !c.csv) {
        HostTerminal terminal = platform.host_terminal();
        if (terminal.is_terminal) width = static_cast<std::size_t>(std::max(terminal.columns, 20));
    }
    // Made only once the catalogue is open, because the constructor may already write the CSV
    // header; a failed open thus leaves no header behind.
    HitWriter writer(output, c, width);
    if (std::optional<catalogue::Failure> f = cat->find(q, writer)) {
        output.error(c.catalogue + ": " + f->message);
        output.flush();
        return output.failed() ? ExitStatus::not_written : ExitStatus::unreadable;
    }
    writer.finish();
    // Explains an empty --grep result when the catalogue was filled without --sources. It adds a
    // message only; the status below is the same as for other searches without hits.
    if (writer.hits() == 0 && !q.grep.empty() && !cat->has_source_lines())
        output.error(c.catalogue + ": holds no source lines (savf index --sources stores them)");
    output.flush();
    if (output.failed()) return ExitStatus::not_written;
    // Finding nothing has a status of its own, so a caller can tell it from success without
    // reading the output.
    return writer.hits() > 0 ? ExitStatus::ok : ExitStatus::problems;
}

}  // namespace

bool has_catalogue_commands() { return true; }

// The options refer to fields of the returned object, so the caller must hold it until the parse
// is over. The subcommand pointers in it belong to app and are good only as long as app lives.
std::shared_ptr<CatalogueCommands> add_catalogue_commands(CLI::App& app) {
    auto c = std::make_shared<CatalogueCommands>();
    c->index = app.add_subcommand("index", "Add save files to a catalogue (an SQLite database), or take them out");
    c->index->add_option("CATALOGUE", c->catalogue, "The catalogue (made when it is not there)")->required();
    // Not required, because --prune may stand alone; catalogue_usage_error refuses the
    // combinations that lack files.
    c->index->add_option("FILE", c->files, "Save files");
    c->index->add_flag("--sources", c->sources, "Also store the lines of every source member, for find --grep");
    c->index->add_flag("--remove", c->remove, "Take the files out of the catalogue instead");
    c->index->add_flag("--prune", c->prune, "Take out every save file whose file is gone");

    c->find = app.add_subcommand("find", "Find objects, members and source lines in a catalogue");
    c->find->add_option("CATALOGUE", c->catalogue, "The catalogue")->required();
    c->find->add_option("PATTERN", c->pattern, "LIB/OBJECT, OBJECT, LIB/FILE(MEMBER) or FILE(MEMBER); * and ?, any case")
        ->check([](const std::string& p) {
            patterns::Parsed parsed = patterns::parse(p);
            // CLI11 takes an empty string as acceptance and any other text as the error message.
            return parsed.pattern ? std::string() : parsed.why;
        });
    // Each of these takes one value an occurrence, so that a pattern after it stays a pattern.
    c->find->add_option("--type", c->types, "Object types, e.g. *PGM,*SRVPGM")->delimiter(',')->allow_extra_args(false);
    c->find->add_option("--library", c->library, "Library (* and ?)");
    c->find->add_option("--text", c->text, "Words the object's or member's text holds")->allow_extra_args(false);
    c->find->add_option("--target-after", c->target_after,
                        "Only saves whose target release is later than this one (VxRyMz)");
    c->find->add_option("--grep", c->grep, "Find the source lines that hold these words (index --sources)")
        ->allow_extra_args(false);
    CLI::Option* json = c->find->add_flag("--json", c->json, "Write one JSON document: an array of what was found");
    CLI::Option* csv = c->find->add_flag("--csv", c->csv, "Write CSV (RFC 4180): one row for each thing found");
    // With both refused at the parse, it does not matter that HitWriter looks at json before csv.
    json->excludes(csv);
    // The guard is on by default and this flag turns it off; given without --csv it is a usage
    // error.
    c->find->add_flag("--no-formula-guard", c->no_formula_guard,
                      "CSV: leave texts that start with = + - @ ' as they are (no ' before them)")
        ->needs(csv);
    return c;
}

// The first call must come after the parse and while the App still lives. It keeps the answer in
// given and clears both pointers, so later calls no longer touch the subcommands. Called before
// the parse, it would fix the answer at none.
bool catalogue_command_given(CatalogueCommands* c) {
    if (!c) return false;
    if (c->index && c->find) {
        c->given = c->index->parsed() ? CatalogueCommands::Given::index
                   : c->find->parsed() ? CatalogueCommands::Given::find
                                       : CatalogueCommands::Given::none;
        c->index = c->find = nullptr;
    }
    return c->given != CatalogueCommands::Given::none;
}

// Checks the combinations the option definitions leave open; an empty string means there is
// nothing to object to. It needs catalogue_command_given to have run, since with none it checks
// nothing.
std::string catalogue_usage_error(const CatalogueCommands& c) {
    if (c.given == CatalogueCommands::Given::index) {
        // Tested before the rule on --prune, so --remove --prune without files is refused although
        // --prune alone is accepted.
        if (c.remove && c.files.empty()) return "index: --remove takes out the save files given; none is given";
        if (c.files.empty() && !c.prune) return "index: give save files, or --prune";
        if (c.sources && c.remove) return "index: --sources goes with adding files, not with --remove";
    }
    if (c.given == CatalogueCommands::Given::find) {
        if (!c.target_after.empty() && !release_form(c.target_after))
            return "--target-after: '" + c.target_after + "' is not a release (VxRyMz, e.g. V7R3M0)";
        // A --grep of blanks alone would leave the query without words while HitWriter, which
        // looks at the raw option, sets up columns for source lines. Refusing it here keeps the
        // two in agreement.
        if (!c.grep.empty() && words(c.grep).empty()) return "--grep: no words given";
    }
    return "";
}

// Anything but index goes to find, so this is to be called only after catalogue_command_given
// returned true and catalogue_usage_error had no objection.
ExitStatus run_catalogue_command(Platform& platform, Output& output, savfile::TextDecoder& decoder,
                                 const CatalogueCommands& c) {
    if (c.given == CatalogueCommands::Given::index) return index(platform, output, decoder, c);
    return find(platform, output, c);
}

}  // namespace veld::savf
