// savf extract, private to its files: the Extractor and what its parts share (the file being
// written, the held folders, a member's result, the -j N body queue and converter).
#pragma once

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

namespace veld::savf::extract_detail {

using json = nlohmann::ordered_json;

constexpr std::size_t kWriteBuffer = 64 * 1024;

inline std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Words for what stands where --force would replace a file: only a file is replaced.
inline std::string in_the_way(HostEntry entry) {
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

}  // namespace veld::savf::extract_detail
