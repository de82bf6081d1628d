// One run of savf: the command line, then each file read once and listed or checked.
#include "savf/savf.h"

#include <algorithm>

#include "savf/extract.h"
#include "savf/host_source.h"
#include "savf/listing.h"
#include "savf/options.h"
#include "savf/output.h"
#include "savf/texts.h"
#include "savfile/model.h"

namespace veld::savf {

namespace {

// Exit statuses; a higher one wins.
constexpr int kOk = 0;
// Statuses are combined with std::max, so one damaged file among unreadable ones still ends in 2.
constexpr int kDamaged = 1;
constexpr int kUnreadable = 2;
// Not combined like the others: the run returns it as soon as a failed output is seen.
constexpr int kOutputFailed = 3;

savfile::SaveFile read(Platform& platform, const std::string& file, savfile::Mode mode) {
    HostSource source(platform, file);
    if (!source.ok()) {
        // A file that cannot be opened comes back as a save with only its name and read_error, so
        // callers test one field for both kinds of read failure.
        savfile::SaveFile save;
        save.file_name = file;
        save.read_error = source.error();
        return save;
    }
    savfile::ReadOptions options;
    options.mode = mode;
    return savfile::read_save_file(source, file, options);
}

// Every problem of the save and of the saves inside it, as "block 9: ..." or
// "saved save file LIB/SAVF: block 9: ...".
void collect_problems(const savfile::SaveFile& save, Texts& texts, const std::string& where,
                      std::vector<std::string>& out) {
    // A save's own problems come before those of the saves inside it, and each level adds to
    // `where`. A problem two levels down reads "saved save file A/B: saved save file C/D: record
    // 12: ...".
    for (const savfile::Problem& p : save.problems) out.push_back(where + problem_text(p));
    for (const savfile::NestedSave& n : save.nested) {
        std::string inner = where + "saved save file " + nested_label(n, texts, where) + ": ";
        if (n.save.not_a_save_file) out.push_back(inner + "not a save file: " + *n.save.not_a_save_file);
        collect_problems(n.save, texts, inner, out);
    }
}

// One save file of the JSON array, written as it is read so that memory does not grow with
// the number of files; the bytes are those of the whole array dumped with an indent of 2.
void write_json_element(nlohmann::ordered_json element, bool first, Output& output) {
    nlohmann::ordered_json one = nlohmann::ordered_json::array();
    one.push_back(std::move(element));
    // With `replace`, bytes that are not valid UTF-8 become U+FFFD where dump() would otherwise
    // throw.
    const std::string text = one.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    output.out(first ? "[\n" : ",\n");
    // The element is dumped inside an array of one to get its indent of 2. The text is "[\n", the
    // body and "\n]", so 2 characters go from the front and 4 from the length.
    output.out(std::string_view(text).substr(2, text.size() - 4));  // without "[\n" and "\n]"
}

void report_notes(Output& output, Texts& texts, const std::string& file) {
    // The file name is added here, so the notes have to be taken before the next file is read.
    for (const std::string& note : texts.take_notes()) output.error(file + ": " + note);
}

int list(Platform& platform, Output& output, Texts& texts, const Options& o) {
    ListContext context{texts, o.members, 0};
    if (o.format == Format::table) {
        HostTerminal terminal = platform.host_terminal();
        // At least 20 columns, also when the terminal reports 0, which the layout would take as no
        // limit.
        if (terminal.is_terminal) context.width = static_cast<std::size_t>(std::max(terminal.columns, 20));
    }
    // Written once, ahead of all files, and so present even when none of them can be listed.
    if (o.format == Format::csv) write_csv_header(output);
    int status = kOk;
    bool first = true;
    for (const std::string& file : o.files) {
        savfile::SaveFile save = read(platform, file, savfile::Mode::list);
        bool listable = !save.read_error && !save.not_a_save_file;
        std::optional<nlohmann::ordered_json> element;
        if (o.format == Format::json) {
            // Built for unreadable files and for those that are not saves too, so each file has
            // its element in the array.
            element = save_json(save, context);
        } else if (listable && o.format == Format::csv) {
            write_csv(save, context, output);
        } else if (listable) {
            // `first` changes only when a table is written, so a file that fails before the first
            // table leaves no blank line at the top.
            if (!first) output.out("\n");
            first = false;
            write_table(save, context, output);
        }
        if (save.read_error) {
            output.error(file + ": " + *save.read_error);
            status = std::max(status, kUnreadable);
        } else if (save.not_a_save_file) {
            output.error(file + ": not a save file: " + *save.not_a_save_file);
            status = std::max(status, kDamaged);
        } else {
            std::vector<std::string> problems;
            // Problems of a readable save are told on standard error but leave the status as it
            // is; `savf check` is what turns them into 1.
            collect_problems(save, texts, "", problems);
            for (const std::string& p : problems) output.error(file + ": " + p);
        }
        report_notes(output, texts, file);
        // After the file's messages, so that they are out before a failing standard output.
        if (element) write_json_element(std::move(*element), first, output);
        if (element) first = false;
        // error() flushes, so a broken standard output may show up while messages are written; the
        // remaining files are then not read.
        if (output.failed()) return kOutputFailed;
    }
    // Elements end without a line end, because the next one starts with ",\n"; the last is closed
    // here.
    if (o.format == Format::json) output.out(first ? "[]\n" : "\n]\n");
    output.flush();
    return output.failed() ? kOutputFailed : status;
}

// Whether the save restores on the release asked for, and the words for it.
std::pair<savfile::Restores, std::string> restores(const savfile::SaveFile& save, const Options& o) {
    // The caller has made sure that --release was given.
    const std::string& asked = *o.release;
    if (!o.release_code)
        return {savfile::Restores::cannot_tell,
                "cannot tell whether it restores on " + asked + " (a release this version does not know)"};
    std::string name = release_text(savfile::Release{*o.release_code});
    std::string target = save.target_release ? "target release " + release_text(*save.target_release) : "";
    // A file that is not a save has nothing to compare, so restores_on() is not asked.
    savfile::Restores answer = save.not_a_save_file ? savfile::Restores::cannot_tell
                                                    : savfile::restores_on(save, *o.release_code);
    switch (answer) {
        case savfile::Restores::yes: return {answer, "restores on " + name + " (" + target + ")"};
        case savfile::Restores::no: return {answer, "does not restore on " + name + " (" + target + ")"};
        case savfile::Restores::cannot_tell: break;
    }
    // Names what was lacking: "(no target release)" when the save has none, else for instance
    // "(target release 0x43 unknown)".
    return {answer, "cannot tell whether it restores on " + name + " (" +
                        (target.empty() ? "no target release" : target + " unknown") + ")"};
}

int check(Platform& platform, Output& output, Texts& texts, const Options& o) {
    int status = kOk;
    for (const std::string& file : o.files) {
        savfile::SaveFile save = read(platform, file, savfile::Mode::check);
        if (save.read_error) {
            output.error(file + ": " + *save.read_error);
            status = std::max(status, kUnreadable);
            if (output.failed()) return kOutputFailed;
            // An unreadable file gets neither an "ok" nor a --release line.
            continue;
        }
        std::vector<std::string> problems;
        if (save.not_a_save_file) problems.push_back("not a save file: " + *save.not_a_save_file);
        else collect_problems(save, texts, "", problems);
        if (problems.empty()) output.out(file + ": ok\n");
        // Findings are the result of `check`, so they go to standard output, while `list` sends
        // the same texts to standard error.
        for (const std::string& p : problems) output.out(file + ": " + p + "\n");
        if (!problems.empty()) status = std::max(status, kDamaged);
        if (o.release) {
            auto [answer, words] = restores(save, o);
            output.out(file + ": " + words + "\n");
            // "Cannot tell" counts like "no", so status 0 means that every file is known to
            // restore.
            if (answer != savfile::Restores::yes) status = std::max(status, kDamaged);
        }
        report_notes(output, texts, file);
        if (output.failed()) return kOutputFailed;
    }
    // Output smaller than one piece is still held here, and a failure to write it shows only after
    // this.
    output.flush();
    return output.failed() ? kOutputFailed : status;
}

}  // namespace

int run(Platform& platform, savfile::TextDecoder& decoder, std::span<const std::string_view> arguments) {
    Output output(platform);
    Parsed parsed = parse_arguments(arguments);
    if (!parsed.options) {
        if (!parsed.out.empty()) output.out(parsed.out);
        output.flush();
        if (!parsed.err.empty()) output.error_text(parsed.err);
        return output.failed() ? kOutputFailed : parsed.status;
    }
    const Options& o = *parsed.options;
    // Only `list` fills o.ccsid, so `check` converts without an override; `extract` gets the
    // decoder and carries its CCSID in its own options.
    Texts texts(decoder, o.ccsid);
    if (o.command == Command::extract) return extract(platform, output, decoder, o.extract);
    return o.command == Command::list ? list(platform, output, texts, o) : check(platform, output, texts, o);
}

}  // namespace veld::savf
