// One run of savf: the command line, then each file read once and listed or checked.
#include "savf/savf.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "patterns/patterns.h"
#include "savf/extract.h"
#include "savf/host_source.h"
#include "savf/options.h"
#include "savf/output.h"
#include "savf/status.h"
#include "view/view.h"

namespace veld::savf {

namespace {

savfile::SaveFile read(Platform& platform, progress::Bar* bar, const std::string& file, savfile::Mode mode,
                       const Options& o) {
    HostSource source(platform, file, bar);
    if (!source.ok()) {
        savfile::SaveFile save;
        save.file_name = file;
        save.read_error = source.error();
        return save;
    }
    savfile::ReadOptions options;
    options.mode = mode;
    options.expansion = o.expansion;
    return savfile::read_save_file(source, file, options);
}

// The files read in turn, or on `jobs` threads at once: at most `jobs` files between the one
// handed over last and the last one read, so that several are in memory only as many threads
// as read them. They are handed over in the order given, whichever is read first.
//
// The progress bar is drawn by the reads of one file at a time and is not for several threads:
// where one is to be drawn and -j was not given, the files are read in turn, so that the bar
// follows each; with -j N given, or with no bar, several files are read on N threads (the
// platform's cores by default) and no bar is drawn. A single file is always read in turn.
class Reads {
public:
    Reads(Platform& platform, Output& output, const std::vector<std::string>& files, savfile::Mode mode,
          const Options& o)
        : platform_(platform), files_(files), mode_(mode), o_(o),
          jobs_(output.progress() && o.jobs == 0 ? 1u : std::max(1u, o.jobs > 0 ? o.jobs : platform.host_cores())) {
        if (jobs_ == 1 || files.size() < 2) {
            bar_ = output.progress();
            return;
        }
        slots_.resize(files.size());
        for (unsigned i = 0; i < std::min<std::size_t>(jobs_, files.size()); ++i) threads_.emplace_back([this] { work(); });
    }
    ~Reads() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    Reads(const Reads&) = delete;
    Reads& operator=(const Reads&) = delete;

    // The next file in the order given.
    savfile::SaveFile next() {
        const std::size_t i = given_++;
        if (threads_.empty()) return read(platform_, bar_, files_[i], mode_, o_);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return slots_[i].done; });
        Slot slot = std::move(slots_[i]);
        slots_[i] = Slot();
        handed_ = i + 1;
        changed_.notify_all();
        lock.unlock();
        if (slot.thrown) std::rethrow_exception(slot.thrown);
        return std::move(*slot.save);
    }

private:
    struct Slot {
        std::optional<savfile::SaveFile> save;
        std::exception_ptr thrown;
        bool done = false;
    };

    void work() {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || (next_ < files_.size() && next_ < handed_ + jobs_); });
                if (stopping_) return;
                i = next_++;
            }
            Slot slot;
            try {
                slot.save = read(platform_, nullptr, files_[i], mode_, o_);
            } catch (...) {
                slot.thrown = std::current_exception();
            }
            slot.done = true;
            std::lock_guard<std::mutex> lock(mutex_);
            slots_[i] = std::move(slot);
            changed_.notify_all();
        }
    }

    Platform& platform_;
    const std::vector<std::string>& files_;
    savfile::Mode mode_;
    const Options& o_;
    const unsigned jobs_;
    progress::Bar* bar_ = nullptr;  // the run's, when the files are read in turn
    std::size_t given_ = 0;   // handed over (the caller's own)
    std::mutex mutex_;        // guards what follows
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::size_t next_ = 0;    // the next file to read
    std::size_t handed_ = 0;  // files handed over
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

void report_notes(Output& output, view::Texts& texts, const std::string& file) {
    for (const std::string& note : texts.take_notes()) output.error(file + ": " + note);
}

// What the reader did not understand and what it notes, on standard error; `unread` false when
// --strict has put the first on standard output already.
void report_findings(Output& output, const savfile::SaveFile& save, view::Texts& texts, const std::string& file,
                     bool unread) {
    if (unread)
        for (const view::ProblemLine& p : view::problem_lines(save, texts, view::Findings::not_understood))
            output.error(file + ": not understood: " + p.text);
    for (const view::ProblemLine& p : view::problem_lines(save, texts, view::Findings::notes))
        output.error(file + ": note: " + p.text);
}

// What an argument after the first may be when nothing stands at its name: a file's name (one
// that holds a dot, "x.savf", "dir/x.savf", and `-`, standard input), else a pattern, or one
// written wrong when it holds what only a pattern holds (a wildcard, a parenthesis).
enum class Reading : std::uint8_t { file, pattern, malformed };
Reading reading(const std::string& argument) {
    if (argument == "-") return Reading::file;
    const bool pattern_characters = argument.find_first_of("*?()") != std::string::npos;
    if (!pattern_characters && argument.find('.') != std::string::npos) return Reading::file;
    if (patterns::parse(argument).pattern) return Reading::pattern;
    return pattern_characters ? Reading::malformed : Reading::file;
}

// The list arguments parted: the first names a save file; each after it is a pattern when it
// may be one and names nothing on the host (no file, no folder, no match of its wildcards on
// Windows), else it names save files. A pattern written wrong: why, for a usage error.
std::string part_list_arguments(Platform& platform, const std::vector<std::string>& arguments,
                                std::vector<std::string>& files, std::vector<std::string>& patterns) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::vector<std::string> paths;
        if (HostStatus s = platform.expand_host_wildcards(argument, paths); !s) paths = {argument};
        const Reading r = i > 0 && paths == std::vector<std::string>{argument} ? reading(argument) : Reading::file;
        if (r != Reading::file) {
            HostFile file = -1;
            HostStatus s = platform.open_host_file(argument, file);
            if (s) platform.close_host_file(file);
            if (s.error == HostError::not_found || s.error == HostError::not_directory) {
                if (r == Reading::malformed) return patterns::parse(argument).why;
                patterns.push_back(argument);
                continue;
            }
        }
        files.insert(files.end(), paths.begin(), paths.end());
    }
    return "";
}

// What a pattern or a type that selected nothing in the files listed is said as; the status.
ExitStatus report_unselected(Output& output, const view::Filter& filter, const Options& o) {
    const std::string where = o.files.size() == 1 ? o.files.front() + ": " : "";
    const std::string in = o.files.size() == 1 ? "" : " in the files listed";
    std::string types;
    for (const std::string& t : filter.types) types += (types.empty() ? "" : ",") + t;
    ExitStatus status = ExitStatus::ok;
    for (std::size_t i = 0; i < filter.patterns.size(); ++i) {
        if (i < filter.matched.size() && filter.matched[i]) continue;
        const std::string& text = filter.patterns[i].text;
        std::string line = where + "no object or member" + in + " matches " + text;
        if (!types.empty()) line += " among the objects of type " + types;
        // Taken as a pattern because no file has that name: it may be a file's name mistyped.
        if (text.find_first_of("*?(") == std::string::npos) line += "; no file has that name either";
        output.error(line);
        status = ExitStatus::problems;
    }
    if (filter.patterns.empty() && !filter.selected) {
        output.error(where + "no object" + in + " is of type " + types);
        status = ExitStatus::problems;
    }
    return status;
}

ExitStatus list(Platform& platform, Output& output, view::Texts& texts, const Options& o) {
    view::ListContext context{texts, o.members, 0, o.formula_guard};
    view::Filter filter;
    for (const std::string& p : o.patterns) filter.patterns.push_back(*patterns::parse(p).pattern);
    filter.types = o.types;
    if (!filter.selects_all()) context.filter = &filter;
    bool listed = false;  // a save was listed, so that what selected nothing is known
    if (o.format == Format::table) {
        HostTerminal terminal = platform.host_terminal();
        if (terminal.is_terminal) context.width = static_cast<std::size_t>(std::max(terminal.columns, 20));
    }
    if (o.format == Format::csv) view::write_csv_header(output);
    view::JsonArray array(output);
    ExitStatus status = ExitStatus::ok;
    bool first = true;
    Reads reads(platform, output, o.files, savfile::Mode::list, o);
    for (const std::string& file : o.files) {
        savfile::SaveFile save = reads.next();
        texts.use_mixed(savfile::mixed_text_ccsid(save));
        bool listable = !save.read_error && !save.not_a_save_file;
        listed = listed || listable;
        if (o.format == Format::json) {
            // Written after the file's messages, so that they are out before a failing output.
        } else if (listable && o.format == Format::csv) {
            view::write_csv(save, context, output);
        } else if (listable) {
            if (!first) output.out("\n");
            first = false;
            view::write_table(save, context, output);
        }
        if (save.read_error) {
            output.error(file + ": " + save.read_error->message);
            status = worst(status, ExitStatus::unreadable);
        } else if (save.not_a_save_file) {
            output.error(file + ": not a save file: " + *save.not_a_save_file);
            status = worst(status, ExitStatus::problems);
        } else {
            // A damaged file's listing may be incomplete: what was found is said, and the status says it.
            for (const view::ProblemLine& p : view::problem_lines(save, texts)) output.error(file + ": " + p.text);
            report_findings(output, save, texts, file, true);
            if (view::has_findings(save, view::Findings::damage) ||
                (o.strict && view::has_findings(save, view::Findings::not_understood)))
                status = worst(status, ExitStatus::problems);
        }
        // An object at a time: memory does not grow with the save's objects.
        if (o.format == Format::json) array.add(save, context);
        report_notes(output, texts, file);
        if (output.failed()) return ExitStatus::not_written;
    }
    if (o.format == Format::json) array.close();
    if (context.filter && listed) status = worst(status, report_unselected(output, filter, o));
    output.flush();
    return output.failed() ? ExitStatus::not_written : status;
}

// Whether the save restores on the release asked for, and the words for it.
std::pair<savfile::Restores, std::string> restores(const savfile::SaveFile& save, const Options& o) {
    const savfile::ReleaseLevel asked = *o.release;
    // VxRyMz appended in turn (GCC 12 warns wrongly of "V" + ... at -O3).
    std::string name(1, 'V');
    name += std::to_string(asked.version);
    name += 'R';
    name += std::to_string(asked.release);
    name += 'M';
    name += std::to_string(asked.modification);
    std::string target = save.target_release ? "target release " + view::release_text(*save.target_release) : "";
    savfile::Restores answer = save.not_a_save_file ? savfile::Restores::cannot_tell
                                                    : savfile::restores_on(save, asked);
    switch (answer) {
        case savfile::Restores::yes: return {answer, "restores on " + name + " (" + target + ")"};
        case savfile::Restores::no: return {answer, "does not restore on " + name + " (" + target + ")"};
        case savfile::Restores::cannot_tell: break;
    }
    return {answer, "cannot tell whether it restores on " + name + " (" +
                        (target.empty() ? "no target release" : target + " unknown") + ")"};
}

ExitStatus check(Platform& platform, Output& output, view::Texts& texts, const Options& o) {
    ExitStatus status = ExitStatus::ok;
    Reads reads(platform, output, o.files, savfile::Mode::check, o);
    for (const std::string& file : o.files) {
        savfile::SaveFile save = reads.next();
        texts.use_mixed(savfile::mixed_text_ccsid(save));
        if (save.read_error) {
            output.error(file + ": " + save.read_error->message);
            status = worst(status, ExitStatus::unreadable);
            if (output.failed()) return ExitStatus::not_written;
            continue;
        }
        std::vector<std::string> problems;
        if (save.not_a_save_file) {
            problems.push_back("not a save file: " + *save.not_a_save_file);
        } else {
            for (const view::ProblemLine& p : view::problem_lines(save, texts)) problems.push_back(p.text);
            // With --strict what is not understood is as good as damage: the file is not known whole.
            if (o.strict)
                for (const view::ProblemLine& p : view::problem_lines(save, texts, view::Findings::not_understood))
                    problems.push_back("not understood: " + p.text);
        }
        // Standard output has the lines as standard error would: the file as a host string,
        // the rest shown already.
        const std::string shown_file = view::shown_host(file);
        if (problems.empty()) output.out(shown_file + ": ok\n");
        for (const std::string& p : problems) output.out(shown_file + ": " + view::shown_host(p) + "\n");
        if (!problems.empty()) status = worst(status, ExitStatus::problems);
        if (!save.not_a_save_file) report_findings(output, save, texts, file, !o.strict);
        if (o.release) {
            auto [answer, words] = restores(save, o);
            output.out(shown_file + ": " + words + "\n");
            if (answer != savfile::Restores::yes) status = worst(status, ExitStatus::problems);
        }
        report_notes(output, texts, file);
        if (output.failed()) return ExitStatus::not_written;
    }
    output.flush();
    return output.failed() ? ExitStatus::not_written : status;
}

}  // namespace

int run(Platform& platform, savfile::TextDecoder& decoder, std::span<const std::string_view> arguments) {
    Output output(platform);
    Parsed parsed = parse_arguments(arguments);
    if (!parsed.options) {
        if (!parsed.out.empty()) output.out(parsed.out);
        output.flush();
        if (!parsed.err.empty()) output.error_text(parsed.err);
        return exit_code(output.failed() ? ExitStatus::not_written : parsed.status);
    }
    Options& o = *parsed.options;
    // Long reads show their progress on standard error when it is a terminal (progress/progress.h).
    if (auto bar = progress::make_bar(platform, o.quiet)) output.show_progress(std::move(bar), platform.host_terminal().is_terminal);
    if (o.command == Command::catalogue) return exit_code(run_catalogue_command(platform, output, decoder, *o.catalogue));
    // The files as the user means them: on Windows, where no shell does it, "*.savf" expanded.
    std::vector<std::string> files;
    if (o.command == Command::list) {
        if (std::string why = part_list_arguments(platform, o.files, files, o.patterns); !why.empty()) {
            output.error_text("savf: " + view::shown_host(why) + "\nRun 'savf --help' for more information.\n");
            return exit_code(output.failed() ? ExitStatus::not_written : ExitStatus::unreadable);
        }
    } else {
        for (const std::string& argument : o.command == Command::extract ? std::vector<std::string>{o.extract.file} : o.files) {
            std::vector<std::string> paths;
            if (HostStatus s = platform.expand_host_wildcards(argument, paths); !s) paths = {argument};
            files.insert(files.end(), paths.begin(), paths.end());
        }
    }
    if (o.command == Command::extract) {
        if (files.size() != 1) {
            output.error_text("savf: " + view::shown_host(o.extract.file) + " names " + std::to_string(files.size()) +
                              " files; extract takes one save file\nRun 'savf --help' for more information.\n");
            return exit_code(output.failed() ? ExitStatus::not_written : ExitStatus::unreadable);
        }
        o.extract.file = files.front();
        return exit_code(extract(platform, output, decoder, o.extract));
    }
    o.files = std::move(files);
    view::Texts texts(decoder, o.ccsid);
    return exit_code(o.command == Command::list ? list(platform, output, texts, o) : check(platform, output, texts, o));
}

}  // namespace veld::savf
