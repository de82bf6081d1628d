// savf extract: the member hook's entries decoded and written under DIR, with the lines and
// the summary of what was written.
#include "savf/extract.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "patterns/patterns.h"
#include "savf/host_source.h"
#include "savfile/record.h"
#include "savfile/savfile.h"
#include "view/records.h"
#include "view/view.h"

namespace veld::savf {

namespace {

using json = nlohmann::ordered_json;

constexpr std::size_t kWriteBuffer = 64 * 1024;

// The time a member's files get: its last change, else its creation (a member never changed),
// in the saving system's local time, which is taken as this machine's; none when the save
// gives neither.
std::optional<LocalTime> member_time(const savfile::MemberEntry& e) {
    if (!e.row) return std::nullopt;
    const std::optional<savfile::DateTime>& when = e.row->changed ? e.row->changed : e.row->created;
    if (!when) return std::nullopt;
    return LocalTime{when->year, when->month, when->day, when->hour, when->minute, when->second,
                     when->microsecond ? *when->microsecond / 10'000 : 0};
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Words for what stands where --force would replace a file: only a file is replaced.
std::string in_the_way(HostEntry entry) {
    switch (entry) {
        case HostEntry::link: return "a symbolic link stands there (--force replaces only files)";
        case HostEntry::folder: return "a folder stands there (--force replaces only files)";
        case HostEntry::other: return "something that is not a file stands there (--force replaces only files)";
        case HostEntry::none:
        case HostEntry::file: break;
    }
    return "";
}

// Where a member's file goes: into its folder, to standard output (-p), or nowhere (what -p
// leaves out: the fields beside a member's records).
enum class Into : std::uint8_t { folder, standard_output, nowhere };

// A file being written: created under a temporary name in its folder, its bytes gathered in a
// buffer and written in large pieces, given the member's time after its last byte, and given its
// name only when it is complete, so that a failed write leaves nothing under the name. The
// first failure is kept and ends the writing. To standard output the bytes go on as they come
// (a failed output is the run's, said once), and nowhere they are dropped.
class OutFile final : public view::Sink {
public:
    OutFile(Platform& platform, HostFolder folder, std::string name, std::string path, Into into, Output& output,
            std::optional<LocalTime> time)
        : platform_(platform), folder_(folder), name_(std::move(name)), path_(std::move(path)), into_(into),
          output_(output), time_(time) {}
    ~OutFile() {
        if (file_) platform_.discard_host_file(*file_);
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // Starts the file, unless something stands at its name that may not be replaced (a file
    // without `force`; anything but a file with it); false with error() set.
    bool open(bool force) {
        if (into_ != Into::folder) return true;
        force_ = force;
        HostEntry there = HostEntry::none;
        HostStatus s = platform_.look_in_host_folder(folder_, name_, there);
        if (s && there != HostEntry::none) {
            error_ = force ? in_the_way(there) : "already there (--force replaces it)";
            if (error_->empty()) error_.reset();
            else return false;
        }
        HostFile file = -1;
        if (s) s = platform_.create_host_file(folder_, file);
        if (!s) {
            error_ = s.message;
            return false;
        }
        file_ = file;
        return true;
    }
    void out(std::string_view bytes) override { write(bytes); }
    void write(std::string_view bytes) {
        if (into_ == Into::standard_output) output_.out(bytes);
        if (!file_ || error_) return;
        buffer_.append(bytes);
        if (buffer_.size() >= kWriteBuffer) flush();
    }
    // Writes what is gathered and gives the file its name; false when anything failed, and then
    // nothing stands under the name.
    bool close() {
        if (!file_) return !error_;
        flush();
        const HostFile file = *file_;
        file_.reset();
        if (!error_ && time_)
            if (HostStatus s = platform_.set_host_file_time(file, *time_); !s)
                error_ = "its time could not be set: " + s.message;
        if (error_) {
            platform_.discard_host_file(file);
            *error_ += "; nothing is left under this name";
            return false;
        }
        HostStatus s = platform_.commit_host_file(file, name_, force_);
        if (s) return true;
        switch (s.error) {
            case HostError::exists: error_ = "already there (--force replaces it)"; break;
            case HostError::in_use: error_ = "the save file being read stands there; it is never replaced"; break;
            case HostError::link: error_ = in_the_way(HostEntry::link); break;
            case HostError::is_directory: error_ = in_the_way(HostEntry::folder); break;
            case HostError::not_regular: error_ = in_the_way(HostEntry::other); break;
            default: error_ = s.message + "; nothing is left under this name"; break;
        }
        return false;
    }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& error() const { return error_; }

private:
    void flush() {
        if (!file_ || error_ || buffer_.empty()) return;
        HostStatus s = platform_.write_host_file(
            *file_, {reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size()});
        buffer_.clear();
        if (!s) error_ = s.message;
    }

    Platform& platform_;
    HostFolder folder_;
    std::string name_;  // in its folder
    std::string path_;  // as the user is shown it
    Into into_;
    Output& output_;
    std::optional<LocalTime> time_;  // the member's, as local time
    bool force_ = false;
    std::optional<HostFile> file_;
    std::string buffer_;
    std::optional<std::string> error_;
};

// A folder held open, closed when the last member written in it lets it go (a member written
// on another thread may outlive the walk's stay in its folder).
class HeldFolder {
public:
    HeldFolder(Platform& platform, HostFolder handle) : platform_(platform), handle_(handle) {}
    ~HeldFolder() { platform_.close_host_folder(handle_); }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    HostFolder handle() const { return handle_; }

private:
    Platform& platform_;
    HostFolder handle_;
};

// The folders of the member being written, DIR first, each held open and each made through the
// handle of the one above it, so that nothing changed by path meanwhile (a folder moved away, a
// link put in its place) leads a later file out of DIR. Only the chain of the current member is
// held: members of one file come one after the other, and a folder reopened later is reached
// through the same chain again.
class Folders {
public:
    explicit Folders(Platform& platform) : platform_(platform) {}
    ~Folders() { close_below(0); }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    // Holds the folders of `paths` (outermost first, as the tree gives them); the last, or none
    // with the failure said once for the folder that could not be had.
    std::shared_ptr<HeldFolder> hold(const std::vector<std::string>& paths, std::string& failed_path, std::string& why) {
        std::size_t same = 0;
        while (same < chain_.size() && same < paths.size() && chain_[same].first == paths[same]) ++same;
        close_below(same);
        for (std::size_t i = same; i < paths.size(); ++i) {
            HostFolder folder = -1;
            bool created = false;
            HostStatus s = i == 0 ? platform_.open_host_folder(paths[0], folder, created)
                                  : platform_.make_host_folder(chain_.back().second->handle(),
                                                               paths[i].substr(paths[i - 1].size() + 1), folder, created);
            if (!s) {
                failed_path = paths[i];
                why = s.message;
                return nullptr;
            }
            chain_.emplace_back(paths[i], std::make_shared<HeldFolder>(platform_, folder));
        }
        return chain_.back().second;
    }

private:
    void close_below(std::size_t depth) {
        while (chain_.size() > depth) chain_.pop_back();
    }

    Platform& platform_;
    std::vector<std::pair<std::string, std::shared_ptr<HeldFolder>>> chain_;
};

// What the writing of one member says and counts, kept until it is its turn to be said: the
// members are said in their order whichever thread wrote them.
struct Result {
    struct Said {
        bool error;  // standard error, else standard output
        std::string text;
    };
    std::vector<Said> said;
    ExitStatus status = ExitStatus::ok;
    std::uint64_t source = 0, data = 0, failed = 0, left_out = 0;
    std::vector<json> written, failures;
    std::vector<std::string> reported;  // failures said, not to be repeated as findings
    std::exception_ptr thrown;          // what the writing threw, thrown again when said

    void out(std::string text) { said.push_back({false, std::move(text)}); }
    void error(std::string text) { said.push_back({true, std::move(text)}); }
};

// A member's body handed from the walk to the thread that writes the member: the walk reads
// it into pieces of a bounded queue (a member in flight holds at most kPieces of them), then
// gives what the body's end said. The writer reads it as the body itself.
class BodyQueue final : public savfile::EntryBody {
public:
    static constexpr std::size_t kPiece = 64 * 1024;
    static constexpr std::size_t kPieces = 16;

    // The walk's side: the whole body, then its end. Waits while the queue is full; stops
    // early when the writer has stopped reading (its decoder failed), as decode_member() does.
    void fill(savfile::EntryBody& body) {
        for (;;) {
            std::vector<std::uint8_t> piece;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stopped_ || pieces_.size() < kPieces; });
                if (stopped_) break;
                if (!spare_.empty()) {
                    piece = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            piece.resize(kPiece);
            const std::size_t got = body.read(piece);
            if (got == 0) break;
            piece.resize(got);
            std::lock_guard<std::mutex> lock(mutex_);
            pieces_.push_back(std::move(piece));
            changed_.notify_all();
        }
        std::optional<std::string> problem = body.finish();
        std::optional<std::string> shortfall = body.shortfall();
        std::lock_guard<std::mutex> lock(mutex_);
        problem_ = std::move(problem);
        shortfall_ = std::move(shortfall);
        ended_ = true;
        changed_.notify_all();
    }
    // Ends a body the walk will never give (the run is ending by an exception).
    void abandon() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ended_) return;
        problem_ = "the run ended before the member's data was read";
        ended_ = stopped_ = true;
        changed_.notify_all();
    }

    // The writer's side.
    std::size_t read(std::span<std::uint8_t> out) override {
        std::size_t given = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        while (given < out.size()) {
            changed_.wait(lock, [this] { return !pieces_.empty() || ended_; });
            if (pieces_.empty()) break;
            std::vector<std::uint8_t>& front = pieces_.front();
            const std::size_t n = std::min(out.size() - given, front.size() - at_);
            std::copy_n(front.data() + at_, n, out.data() + given);
            given += n;
            at_ += n;
            if (at_ == front.size()) {
                spare_.push_back(std::move(front));
                pieces_.pop_front();
                at_ = 0;
                changed_.notify_all();
            }
            if (given > 0) break;  // fewer bytes than asked are fine but at the end
        }
        return given;
    }
    std::optional<std::string> finish() override {
        std::unique_lock<std::mutex> lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return ended_; });
        pieces_.clear();
        return problem_;
    }
    std::optional<std::string> shortfall() const override { return shortfall_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> pieces_;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::size_t at_ = 0;  // read of the front piece
    bool stopped_ = false, ended_ = false;
    std::optional<std::string> problem_, shortfall_;
};

// A converter for the decoders of several threads: the tables are made through it once per
// decoder and CCSID, and mixed text converts through it run by run, one thread at a time.
class SharedConverter final : public savfile::RunConverter {
public:
    explicit SharedConverter(savfile::RunConverter& converter) : converter_(converter) {}
    bool converts(savfile::Ccsid ccsid) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return converter_.converts(ccsid);
    }
    std::size_t convert(savfile::Ccsid ccsid, savfile::Width width, std::span<const std::uint8_t> run,
                        std::string& utf8) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return converter_.convert(ccsid, width, run, utf8);
    }

private:
    savfile::RunConverter& converter_;
    std::mutex mutex_;
};

class RawRecords final : public savfile::RecordSink {
public:
    explicit RawRecords(OutFile& out) : out_(out) {}
    void record(std::uint64_t, std::span<const std::uint8_t> bytes) override {
        out_.write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }

private:
    OutFile& out_;
};

class Extractor final : public savfile::MemberVisitor {
public:
    Extractor(Platform& platform, Output& output, savfile::TextDecoder& decoder, const ExtractOptions& o,
              std::string directory, view::NameRules rules, unsigned jobs)
        : platform_(platform), output_(output), decoder_(decoder), o_(o), texts_(decoder, o.ccsid),
          tree_(std::move(directory), rules), folders_(platform), matched_(o.patterns.size(), false),
          jobs_(std::max(1u, jobs)) {
        for (const std::string& text : o.patterns)
            if (std::optional<patterns::Pattern> p = patterns::parse(text, patterns::Slash::either).pattern)
                patterns_.push_back(std::move(*p));
            else
                patterns_.emplace_back();  // not reached: the command line checks them
        if (jobs_ == 1) return;
        shared_ = std::make_unique<SharedConverter>(decoder.converter());
        for (unsigned i = 0; i < jobs_; ++i) workers_.emplace_back([this] { work(); });
    }
    ~Extractor();
    Extractor(const Extractor&) = delete;
    Extractor& operator=(const Extractor&) = delete;

    void member(const savfile::MemberEntry& e, savfile::EntryBody& body) override;
    ExitStatus finish(const savfile::SaveFile& save);

private:
    // A selected member and where its files go.
    struct Target {
        const savfile::MemberEntry& entry;
        savfile::EntryBody& body;
        view::Decoded label;  // "FILE/MEMBER", after "LIB/SAVF: " for each saved save file it lies in
        view::Decoded library, file, member;
        std::string folder;                  // DIR/[LIBRARY/SAVEFILE/...]LIBRARY/FILE
        std::shared_ptr<HeldFolder> held;    // that folder (none with -p)
        std::optional<LocalTime> time;       // its last change, else its creation
        HostFolder handle() const { return held ? held->handle() : HostFolder{-1}; }
    };
    // A source member once its file is open: what its writing needs, on whichever thread.
    struct SourceJob {
        explicit SourceJob(const savfile::MemberEntry& e) : entry(e) {
            std::copy(e.header.begin(), e.header.end(), header.begin());
            entry.header = std::span<const std::uint8_t, savfile::kBlock>(header);
        }
        std::shared_ptr<HeldFolder> held;  // let go after the file
        std::optional<OutFile> out;
        std::array<std::uint8_t, savfile::kBlock> header{};
        savfile::MemberEntry entry;        // its header the copy above; nothing else of it is read
        view::Decoded label, library, file, member;
        savfile::Ccsid ccsid = savfile::kDefaultCcsid;
        BodyQueue queue;                   // the body, when written on another thread
    };
    // A member's result, in member order, and the job still writing it.
    struct Pending {
        Result result;
        std::unique_ptr<SourceJob> job;
        bool done = false;
    };

    view::Decoded name(const savfile::Text& t, const char* what) {
        return texts_.convert(t, [&] { return std::string(what); });
    }
    bool selected(const savfile::MemberEntry& e, const view::Decoded& file, const view::Decoded& member);
    // What the member is and where it goes; a source member's job when it is to be written
    // (on another thread when there are several).
    std::unique_ptr<SourceJob> take(const savfile::MemberEntry& e, savfile::EntryBody& body, Result& r);
    // The member's folder, made with the folders above it and held; none when one could not be
    // made (said once for each folder). With -p nothing is made and no folder is held.
    std::optional<std::pair<std::string, std::shared_ptr<HeldFolder>>> place(const savfile::MemberEntry& e,
                                                                             const view::Decoded& library,
                                                                             const view::Decoded& file, Result& r);
    // The file `path` in the target's folder; with -p standard output, and nowhere for what
    // only describes the records (`records` false).
    Into into(bool records) const {
        return !o_.to_stdout ? Into::folder : records ? Into::standard_output : Into::nowhere;
    }
    // With -p a file is named by where it would be written, below DIR.
    std::string shown_path(const std::string& path) const {
        return o_.to_stdout ? "standard output (" + path.substr(tree_.directory().size() + 1) + ")" : path;
    }
    OutFile out_file(const Target& t, const std::string& path, bool records = true) {
        return OutFile(platform_, t.handle(), path.substr(t.folder.size() + 1), shown_path(path), into(records),
                       output_, t.time);
    }
    std::unique_ptr<SourceJob> start_source(const Target& t, savfile::Ccsid ccsid, Result& r);
    // Decodes and writes the member, on any thread: it touches nothing but the job and `r`.
    void write_source(SourceJob& job, savfile::EntryBody& body, savfile::TextDecoder& decoder, Result& r) const;
    void write_data(const Target& t, Result& r);
    void write_table(const Target& t, Result& r);
    json fields_document(const Target& t, std::optional<std::uint16_t> record_length, std::uint64_t records);
    // `why` as the reader would report it; `after` what became of the member's file.
    void failed(Result& r, std::uint64_t block, const view::Decoded& label, const std::string& why, ExitStatus status,
                const std::string& after = "") const;
    static void not_written(Result& r, const std::string& path, const std::string& why);
    static json written_json(const std::string& path, const view::Decoded& library, const view::Decoded& file,
                             const view::Decoded& member, const char* kind, std::uint64_t records,
                             std::optional<savfile::Ccsid> ccsid, const std::string* fields);

    // The threads that write source members, and the order in which members are said.
    void work();
    void say(Result& r);      // a member's messages and counts, in its turn
    void say_ready();         // every finished member at the front
    void wait_for_front();    // until the first member not yet said is finished

    Platform& platform_;
    Output& output_;
    savfile::TextDecoder& decoder_;
    const ExtractOptions& o_;
    view::Texts texts_;
    view::Tree tree_;
    Folders folders_;
    std::set<std::string> unmade_;  // folders that could not be made (said once)
    std::vector<patterns::Pattern> patterns_;  // of o_.patterns, in their order
    std::vector<bool> matched_;
    std::set<std::string> reported_;  // failures already said, not to repeat them as findings
    ExitStatus status_ = ExitStatus::ok;
    std::uint64_t source_ = 0, data_ = 0, left_out_ = 0, failed_ = 0;
    json written_ = json::array();
    json failures_ = json::array();

    const unsigned jobs_;
    std::unique_ptr<SharedConverter> shared_;
    std::mutex mutex_;                  // guards what follows, and each Pending's `done`
    std::condition_variable work_, done_;
    std::deque<Pending*> queue_;        // jobs not yet taken by a thread
    bool stopping_ = false;
    std::deque<std::unique_ptr<Pending>> pending_;  // not yet said, in member order (the walk's own)
    std::vector<std::thread> workers_;
};

Extractor::~Extractor() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Only when the run ends by an exception is a member still being handed over.
        for (const std::unique_ptr<Pending>& p : pending_)
            if (p->job) p->job->queue.abandon();
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void Extractor::work() {
    savfile::TextDecoder decoder(*shared_);
    for (;;) {
        Pending* p = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            p = queue_.front();
            queue_.pop_front();
        }
        try {
            write_source(*p->job, p->job->queue, decoder, p->result);
        } catch (...) {
            p->result.thrown = std::current_exception();
        }
        p->job->queue.finish();  // the walk is done with the job before it goes
        {
            std::lock_guard<std::mutex> lock(mutex_);
            p->job.reset();  // the file, then its folder, let go
            p->done = true;
        }
        done_.notify_all();
    }
}

void Extractor::say(Result& r) {
    if (r.thrown) std::rethrow_exception(r.thrown);
    for (const Result::Said& s : r.said) {
        if (s.error) output_.error(s.text);
        else output_.out(s.text);
    }
    status_ = worst(status_, r.status);
    source_ += r.source;
    data_ += r.data;
    failed_ += r.failed;
    left_out_ += r.left_out;
    for (json& j : r.written) written_.push_back(std::move(j));
    for (json& j : r.failures) failures_.push_back(std::move(j));
    reported_.insert(r.reported.begin(), r.reported.end());
}

void Extractor::say_ready() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pending_.empty() || !pending_.front()->done) return;
        }
        const std::unique_ptr<Pending> p = std::move(pending_.front());
        pending_.pop_front();
        say(p->result);
    }
}

void Extractor::wait_for_front() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_.front()->done; });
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

// MEMBER.fields.json: the member's names, its record length and count, the file's field list.
json Extractor::fields_document(const Target& t, std::optional<std::uint16_t> record_length, std::uint64_t records) {
    const savfile::MemberEntry& e = t.entry;
    json list = json::array();
    for (const savfile::Field& f : e.object->fields) {
        const std::string_view type = savfile::field_type_name(f.type);
        json field;
        view::JsonTexts field_texts(field);
        field_texts.set("name", name(f.name, "field name"));
        field["type"] = type.empty() ? json(nullptr) : json(std::string(type));
        field["type_code"] = f.type;
        field["offset"] = f.offset;
        field["length"] = f.length;
        field["digits"] = f.digits;
        field["decimals"] = f.decimals;
        field["ccsid"] = f.ccsid ? json(*f.ccsid) : json(nullptr);
        field_texts.finish();
        list.push_back(std::move(field));
    }
    json doc;
    view::JsonTexts doc_texts(doc);
    doc_texts.set("library", t.library);
    doc_texts.set("file", t.file);
    doc_texts.set("member", t.member);
    if (e.object->record_format) doc_texts.set("record_format", name(*e.object->record_format, "record format"));
    else doc["record_format"] = nullptr;
    doc["record_length"] = record_length ? json(*record_length) : json(nullptr);
    doc["records"] = records;
    doc["fields"] = std::move(list);
    doc_texts.finish();
    return doc;
}

// MEMBER.bin, the active records back to back as stored, and MEMBER.fields.json, the fields of
// the file's field list.
void Extractor::write_data(const Target& t, Result& r) {
    const savfile::MemberEntry& e = t.entry;
    const std::string data_stem = tree_.data_stem(t.folder, t.member);
    OutFile out = out_file(t, data_stem + ".bin");
    OutFile fields = out_file(t, data_stem + ".fields.json", false);
    if (!out.open(o_.force)) {
        ++r.failed;
        return not_written(r, out.path(), *out.error());
    }
    if (!fields.open(o_.force)) {
        ++r.failed;
        return not_written(r, fields.path(), *fields.error());
    }
    RawRecords raw(out);
    savfile::MemberDecoder d(raw);
    std::optional<std::string> problem = savfile::decode_member(e, t.body, d);
    fields.write(fields_document(t, d.record_length(), d.records()).dump(2, ' ', false, json::error_handler_t::replace) +
                 "\n");
    // The fields without their records would describe nothing: they are kept only with them.
    const bool records_ok = out.close();
    if (!records_ok || !fields.close()) {
        ++r.failed;
        return records_ok ? not_written(r, fields.path(), *fields.error()) : not_written(r, out.path(), *out.error());
    }
    if (problem)
        return failed(r, e.block, t.label, *problem, ExitStatus::problems,
                      "; " + plural(d.records(), "record", "records") + " written to " + out.path() +
                          ", which is incomplete");
    ++r.data;
    if (!o_.json && !o_.to_stdout)
        r.out(view::shown_host(out.path()) + "  " + plural(d.records(), "record", "records") + "  fields in " +
                    view::shown_host(fields.path()) + "\n");
    if (o_.json) r.written.push_back(written_json(out.path(), t.library, t.file, t.member, "data", d.records(), std::nullopt, &fields.path()));
}

// MEMBER.csv (MEMBER.json): the active records, a row each, each field by its type. A member
// whose records the field list does not lay out is written as --all writes it, MEMBER.bin and
// MEMBER.fields.json, and a note says why. Each file goes through the member's held folder and
// is committed as every file is.
void Extractor::write_table(const Target& t, Result& r) {
    const savfile::MemberEntry& e = t.entry;
    const view::TableFormat format = *o_.data;
    const std::string extension = format == view::TableFormat::csv ? "csv" : "json";
    const std::string stem = tree_.table_stem(t.folder, t.member, extension);
    const view::TableOptions options{o_.ccsid, o_.keep_blanks, o_.formula_guard};

    // The files are opened once the layout is known, before the first record is written.
    class Rows final : public savfile::RowSink {
    public:
        Rows(Extractor& x, const Target& t, const std::string& stem, const std::string& extension,
             view::TableFormat format, const view::TableOptions& options)
            : x_(x), t_(t), stem_(stem), extension_(extension), format_(format), options_(options) {}

        void layout(const savfile::RecordLayout& layout) override {
            if (layout.understood()) {
                if (!open(table_, stem_ + "." + extension_)) return;
                writer_.emplace(format_, x_.decoder_, x_.texts_, t_.entry.object->fields, options_, *table_);
                writer_->begin();
            } else {
                why_ = layout.why;
                if (open(raw_, stem_ + ".bin")) open(fields_, stem_ + ".fields.json", false);
            }
        }
        void row(std::uint64_t, std::span<const std::uint8_t> record,
                 std::span<const std::span<const std::uint8_t>> fields) override {
            if (writer_) writer_->row(fields);
            else if (raw_) raw_->write({reinterpret_cast<const char*>(record.data()), record.size()});
        }

        Extractor& x_;
        const Target& t_;
        const std::string& stem_;
        const std::string& extension_;
        view::TableFormat format_;
        const view::TableOptions& options_;
        std::optional<OutFile> table_, raw_, fields_;
        std::optional<view::TableWriter> writer_;
        std::optional<std::string> why_;  // of records written as they are stored

    private:
        bool open(std::optional<OutFile>& file, const std::string& path, bool records = true) {
            file.emplace(x_.platform_, t_.handle(), path.substr(t_.folder.size() + 1), x_.shown_path(path),
                         x_.into(records), x_.output_, t_.time);
            return file->open(x_.o_.force);
        }
    };

    Rows rows(*this, t, stem, extension, format, options);
    savfile::TableDecoder d(e.object->fields, rows);
    std::optional<std::string> problem = savfile::decode_table(e, t.body, d);
    const std::uint64_t records = d.records().records();
    const OutFile* second = nullptr;  // MEMBER.fields.json beside MEMBER.bin
    if (rows.table_) {
        if (rows.writer_) rows.writer_->end();
        if (!rows.table_->close()) {
            ++r.failed;
            return not_written(r, rows.table_->path(), *rows.table_->error());
        }
    } else {
        OutFile& raw = *rows.raw_;
        // The records are not written without their fields (whose file could not be made), nor
        // the fields kept without their records, as write_data() keeps them.
        if (rows.fields_ && rows.fields_->error()) {
            ++r.failed;
            return not_written(r, rows.fields_->path(), *rows.fields_->error());
        }
        if (rows.fields_)
            rows.fields_->write(fields_document(t, d.records().record_length(), records)
                                    .dump(2, ' ', false, json::error_handler_t::replace) +
                                "\n");
        const bool records_ok = raw.close();
        if (!records_ok || !rows.fields_->close()) {
            ++r.failed;
            return records_ok ? not_written(r, rows.fields_->path(), *rows.fields_->error())
                              : not_written(r, raw.path(), *raw.error());
        }
        second = &*rows.fields_;
    }
    const OutFile& out = rows.table_ ? *rows.table_ : *rows.raw_;
    if (problem)
        return failed(r, e.block, t.label, *problem, ExitStatus::problems,
                      "; " + plural(records, "record", "records") + " written to " + out.path() +
                          ", which is incomplete");
    const std::string member = o_.file + ": member " + view::shown(t.label) + ": ";
    if (rows.why_)
        r.error(member + "its records are not laid out as its field list says (" + *rows.why_ +
                      "): written as they are stored, " + view::shown_host(out.path()) + " and " +
                      view::shown_host(second->path()));
    if (rows.writer_)
        for (const std::string& note : rows.writer_->notes()) r.error(member + note);
    ++r.data;
    if (!o_.json && !o_.to_stdout) {
        std::string line = view::shown_host(out.path()) + "  " + plural(records, "record", "records");
        if (second) line += "  fields in " + view::shown_host(second->path());
        else line += "  " + plural(e.object->fields.size(), "field", "fields");
        r.out(line + "\n");
    }
    if (o_.json)
        r.written.push_back(written_json(out.path(), t.library, t.file, t.member, "data", records, std::nullopt, second ? &second->path() : nullptr));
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

}  // namespace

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
