// One run of savf: the command line, then each file read once and listed or checked.
#include "savf/savf.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "savf/extract.h"
#include "savf/host_source.h"
#include "savf/options.h"
#include "savf/output.h"
#include "savf/status.h"
#include "view/view.h"

namespace veld::savf {

namespace {

savfile::SaveFile read(Platform& platform, const std::string& file, savfile::Mode mode, const Options& o) {
    HostSource source(platform, file);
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
class Reads {
public:
    Reads(Platform& platform, const std::vector<std::string>& files, savfile::Mode mode, const Options& o, unsigned jobs)
        : platform_(platform), files_(files), mode_(mode), o_(o), jobs_(std::max(1u, jobs)) {
        if (jobs_ == 1 || files.size() < 2) return;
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
        if (threads_.empty()) return read(platform_, files_[i], mode_, o_);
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
                slot.save = read(platform_, files_[i], mode_, o_);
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

ExitStatus list(Platform& platform, Output& output, view::Texts& texts, const Options& o) {
    view::ListContext context{texts, o.members, 0, o.formula_guard};
    if (o.format == Format::table) {
        HostTerminal terminal = platform.host_terminal();
        if (terminal.is_terminal) context.width = static_cast<std::size_t>(std::max(terminal.columns, 20));
    }
    if (o.format == Format::csv) view::write_csv_header(output);
    view::JsonArray array(output);
    ExitStatus status = ExitStatus::ok;
    bool first = true;
    Reads reads(platform, o.files, savfile::Mode::list, o, o.jobs > 0 ? o.jobs : platform.host_cores());
    for (const std::string& file : o.files) {
        savfile::SaveFile save = reads.next();
        texts.use_mixed(savfile::mixed_text_ccsid(save));
        bool listable = !save.read_error && !save.not_a_save_file;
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
    Reads reads(platform, o.files, savfile::Mode::check, o, o.jobs > 0 ? o.jobs : platform.host_cores());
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
    if (o.command == Command::catalogue) return exit_code(run_catalogue_command(platform, output, decoder, *o.catalogue));
    // The files as the user means them: on Windows, where no shell does it, "*.savf" expanded.
    std::vector<std::string> files;
    for (const std::string& argument : o.command == Command::extract ? std::vector<std::string>{o.extract.file} : o.files) {
        std::vector<std::string> paths;
        if (HostStatus s = platform.expand_host_wildcards(argument, paths); !s) paths = {argument};
        files.insert(files.end(), paths.begin(), paths.end());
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
