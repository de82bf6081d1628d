// savf extract: the member hook's entries decoded and written under DIR, with the lines and
// the summary of what was written.
#include "savf/extract_private.h"

namespace veld::savf::extract_detail {

// The time a member's files get: its last change, else its creation (a member never changed),
// in the saving system's local time, which is taken as this machine's; none when the save
// gives neither.
static std::optional<LocalTime> member_time(const savfile::MemberEntry& e) {
    if (!e.row) return std::nullopt;
    const std::optional<savfile::DateTime>& when = e.row->changed ? e.row->changed : e.row->created;
    if (!when) return std::nullopt;
    return LocalTime{when->year, when->month, when->day, when->hour, when->minute, when->second,
                     when->microsecond ? *when->microsecond / 10'000 : 0};
}

// A pattern is matched against the names as `savf list` shows them: the library of the file's
// object (the save's when the save does not list the file), the file and the member.
bool Extractor::selected(const savfile::MemberEntry& e, const view::Decoded& file, const view::Decoded& member) {
    if (patterns_.empty()) return true;
    std::string library;
    texts_.keep_notes(false);  // a name converted to be matched, not shown: no note
    if (e.object) library = view::shown(name(e.object->library, "library"));
    else if (e.save.library) library = view::shown(name(*e.save.library, "library"));
    texts_.keep_notes(true);
    const std::string shown_file = view::shown(file), shown_member = view::shown(member);
    bool any = false;
    for (std::size_t i = 0; i < patterns_.size(); ++i)
        if (patterns_[i].selects_member(library, shown_file, shown_member)) matched_[i] = any = true;
    return any;
}

void Extractor::not_written(Result& r, const std::string& path, const std::string& why) {
    r.error(path + ": " + why);
    r.status = worst(r.status, ExitStatus::not_written);
}

std::optional<std::pair<std::string, std::shared_ptr<HeldFolder>>> Extractor::place(const savfile::MemberEntry& e,
                                                                                    const view::Decoded& library,
                                                                                    const view::Decoded& file,
                                                                                    Result& r) {
    std::vector<view::Tree::Place> nesting;
    for (const savfile::Nesting& n : e.nesting) nesting.push_back({name(n.library, "library"), name(n.save_file, "save file")});
    const std::vector<std::string> paths = tree_.folders(nesting, library, file);
    if (o_.to_stdout) return std::make_pair(paths.back(), std::shared_ptr<HeldFolder>());  // nothing is made
    std::string failed_path, why;
    std::shared_ptr<HeldFolder> held = folders_.hold(paths, failed_path, why);
    if (!held) {
        if (unmade_.insert(failed_path).second) not_written(r, failed_path, why);
        else r.status = worst(r.status, ExitStatus::not_written);
        return std::nullopt;
    }
    return std::make_pair(paths.back(), std::move(held));
}

void Extractor::failed(Result& r, std::uint64_t block, const view::Decoded& label, const std::string& why,
                       ExitStatus status, const std::string& after) const {
    r.error(o_.file + ": member " + view::shown(label) + " (block " + std::to_string(block) + "): " + why + after);
    r.reported.push_back(why);
    r.status = worst(r.status, status);
    ++r.failed;
    if (o_.json) {
        json failure;
        view::JsonTexts texts(failure);
        texts.set("member", label);
        failure["block"] = block;
        failure["reason"] = why;
        texts.finish();
        r.failures.push_back(std::move(failure));
    }
}

void Extractor::member(const savfile::MemberEntry& e, savfile::EntryBody& body) {
    // At most jobs_ members between the first not yet said and this one.
    say_ready();
    while (pending_.size() >= jobs_) {
        wait_for_front();
        say_ready();
    }
    auto p = std::make_unique<Pending>();
    std::unique_ptr<SourceJob> job = take(e, body, p->result);
    if (jobs_ == 1) {
        if (job) write_source(*job, body, decoder_, p->result);
        job.reset();
        return say(p->result);
    }
    // A member written here is said in its turn; a source member's body goes to its thread.
    BodyQueue* const queue = job ? &job->queue : nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        p->done = queue == nullptr;
        p->job = std::move(job);
        if (queue) queue_.push_back(p.get());
        pending_.push_back(std::move(p));
    }
    if (queue) {
        work_.notify_one();
        queue->fill(body);
    }
    say_ready();
}

std::unique_ptr<Extractor::SourceJob> Extractor::take(const savfile::MemberEntry& e, savfile::EntryBody& body,
                                                      Result& r) {
    const view::Decoded file = name(e.file, "file name"), member = name(e.member, "member name");
    view::Decoded label;
    for (const savfile::Nesting& n : e.nesting) {
        label.append(name(n.library, "library"));
        label.append("/");
        label.append(name(n.save_file, "save file"));
        label.append(": ");
    }
    label.append(file);
    label.append("/");
    label.append(member);
    if (!selected(e, file, member)) return nullptr;
    const view::MemberPlan plan = view::plan_member(e, o_.ccsid, o_.all || o_.data);
    if (plan.kind == view::MemberPlan::Kind::failed) {
        failed(r, e.block, label, plan.why, ExitStatus::problems);
        return nullptr;
    }
    if (plan.kind == view::MemberPlan::Kind::left_out) {
        ++r.left_out;
        return nullptr;
    }
    const view::Decoded library = e.save.library ? name(*e.save.library, "library") : view::Decoded();
    std::optional<std::pair<std::string, std::shared_ptr<HeldFolder>>> at = place(e, library, file, r);
    if (!at) {
        ++r.failed;
        return nullptr;
    }
    const Target target{e, body, label, library, file, member, at->first, std::move(at->second), member_time(e)};
    if (plan.kind == view::MemberPlan::Kind::source) return start_source(target, plan.ccsid, r);
    if (o_.data) write_table(target, r);
    else write_data(target, r);
    return nullptr;
}

// MEMBER.ext: opened where the walk is, so that files are made in member order.
std::unique_ptr<Extractor::SourceJob> Extractor::start_source(const Target& t, savfile::Ccsid ccsid, Result& r) {
    const savfile::MemberEntry& e = t.entry;
    const view::Decoded type = e.row && e.row->source_type ? name(*e.row->source_type, "source type") : view::Decoded();
    auto job = std::make_unique<SourceJob>(e);
    const std::string path = tree_.source_file(t.folder, t.member, type);
    job->out.emplace(platform_, t.handle(), path.substr(t.folder.size() + 1), shown_path(path), into(true), output_,
                     t.time);
    if (!job->out->open(o_.force)) {
        ++r.failed;
        not_written(r, job->out->path(), *job->out->error());
        return nullptr;
    }
    job->held = t.held;
    job->label = t.label;
    job->library = t.library;
    job->file = t.file;
    job->member = t.member;
    job->ccsid = ccsid;
    return job;
}

// The text of the active records, a line each.
void Extractor::write_source(SourceJob& job, savfile::EntryBody& body, savfile::TextDecoder& decoder,
                             Result& r) const {
    OutFile& out = *job.out;
    const savfile::Ccsid ccsid = job.ccsid;
    view::SourceFile text(out, o_.with_seq);
    view::SourceLines lines(decoder, ccsid, text);
    savfile::MemberDecoder d(lines);
    std::optional<std::string> problem = savfile::decode_member(job.entry, body, d);
    if (!problem && lines.too_short())
        problem = "its records (" + std::to_string(d.record_length().value_or(0)) +
                  " bytes) are too short for source records";
    if (!out.close()) {
        ++r.failed;
        return not_written(r, out.path(), *out.error());
    }
    if (problem)
        return failed(r, job.entry.block, job.label, *problem, ExitStatus::problems,
                      "; " + plural(d.records(), "record", "records") + " written to " + out.path() +
                          ", which is incomplete");
    if (lines.undecodable() > 0)
        r.error(out.path() + ": " + plural(lines.undecodable(), "line holds", "lines hold") +
                " bytes without a character in CCSID " + std::to_string(ccsid) + " (written as \\xHH)");
    ++r.source;
    if (!o_.json && !o_.to_stdout)
        r.out(view::shown_host(out.path()) + "  " + plural(d.records(), "record", "records") + "  CCSID " +
              std::to_string(ccsid) + "\n");
    // Kept only for the one document at the end.
    if (o_.json)
        r.written.push_back(
            written_json(out.path(), job.library, job.file, job.member, "source", d.records(), ccsid, nullptr));
}

json Extractor::written_json(const std::string& path, const view::Decoded& library, const view::Decoded& file,
                             const view::Decoded& member, const char* kind, std::uint64_t records,
                             std::optional<savfile::Ccsid> ccsid, const std::string* fields) {
    json j;
    view::JsonTexts texts(j);
    view::json_path(j, "path", path);
    texts.set("library", library);
    texts.set("file", file);
    texts.set("member", member);
    j["kind"] = kind;
    j["records"] = records;
    j["ccsid"] = ccsid ? json(*ccsid) : json(nullptr);
    if (fields) view::json_path(j, "fields", *fields);
    else j["fields"] = nullptr;
    texts.finish();
    return j;
}

ExitStatus Extractor::finish(const savfile::SaveFile& save) {
    while (!pending_.empty()) {
        wait_for_front();
        say_ready();
    }
    // What the walk found on its way (a damaged descriptor, a cut entry), but for what a
    // member's failure said already.
    if (!save.not_a_save_file && !save.read_error) {
        for (const view::ProblemLine& p : view::problem_lines(save, texts_))
            if (!p.problem || !reported_.contains(p.problem->message)) output_.error(o_.file + ": " + p.text);
        // What was not read (a saved save file nested too deep, a body past the budget ...).
        for (const view::ProblemLine& p : view::problem_lines(save, texts_, view::Findings::not_understood))
            if (!reported_.contains(p.problem->message)) output_.error(o_.file + ": not understood: " + p.text);
        for (const view::ProblemLine& p : view::problem_lines(save, texts_, view::Findings::notes))
            output_.error(o_.file + ": note: " + p.text);
    }
    for (const std::string& note : texts_.take_notes()) output_.error(o_.file + ": " + note);
    for (std::size_t i = 0; i < o_.patterns.size(); ++i)
        if (!matched_[i] && !save.read_error && !save.not_a_save_file) {
            output_.error(o_.file + ": no member matches " + o_.patterns[i]);
            status_ = worst(status_, ExitStatus::problems);
        }
    const std::uint64_t written = source_ + data_;
    std::string summary = plural(written, "member", "members") + " written to " + view::shown_host(tree_.directory()) + " (" +
                          std::to_string(source_) + " source, " + std::to_string(data_) + " data)";
    if (failed_ > 0) summary += ", " + plural(failed_, "member", "members") + " not written";
    if (left_out_ > 0)
        summary += ", " + plural(left_out_, "data member", "data members") + " left out (--all writes them)";
    if (o_.json) {
        json doc;
        view::json_path(doc, "save_file", o_.file);
        view::json_path(doc, "directory", tree_.directory());
        doc["members"] = std::move(written_);
        doc["failed"] = std::move(failures_);
        doc["written"] = written;
        doc["source"] = source_;
        doc["data"] = data_;
        doc["left_out"] = left_out_;
        output_.out(doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    } else if (!o_.to_stdout) {  // standard output holds the members' bytes alone
        output_.out(summary + "\n");
    }
    return status_;
}

}  // namespace veld::savf::extract_detail

namespace veld::savf {

using extract_detail::Extractor;

ExitStatus extract(Platform& platform, Output& output, savfile::TextDecoder& decoder, const ExtractOptions& o) {
    // The names of the host's file system, and the paths as its users write them: Windows's
    // where savf runs on Windows.
    view::NameRules rules = o.rules;
    if (platform.host_names_are_windows()) rules = {true, '\\'};
    const std::string directory = o.directory ? *o.directory : view::default_directory(o.file, rules);
    HostSource source(platform, o.file, output.progress());
    if (!source.ok()) {
        output.error(o.file + ": " + source.error().message);
        output.flush();
        return output.failed() ? ExitStatus::not_written : ExitStatus::unreadable;
    }
    // With -p the members' bytes go to standard output from the walk, one member after the
    // other, as one job writes them.
    const unsigned jobs = o.to_stdout ? 1 : o.jobs > 0 ? o.jobs : platform.host_cores();
    Extractor extractor(platform, output, decoder, o, directory, rules, jobs);
    savfile::ReadOptions options;
    options.members = &extractor;
    options.expansion = o.expansion;
    const savfile::SaveFile save = savfile::read_save_file(source, o.file, options);
    ExitStatus status = extractor.finish(save);
    if (save.read_error) {
        output.error(o.file + ": " + save.read_error->message);
        status = worst(status, ExitStatus::unreadable);
    } else if (save.not_a_save_file) {
        output.error(o.file + ": not a save file: " + *save.not_a_save_file);
        status = worst(status, ExitStatus::problems);
    }
    output.flush();
    return output.failed() ? ExitStatus::not_written : status;
}

}  // namespace veld::savf
