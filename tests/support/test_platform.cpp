// The test platform: forwarding, recording and fault injection over the host.
#include "tests/support/test_platform.h"

#include "base/linkage.h"
#include "tests/support/host_environment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace veld::test {

namespace {

// A UTF-8 name as a path: on Windows a narrow name would be read in the ANSI code page.
std::filesystem::path utf8_path(const std::string& name) {
    // Copying the bytes into a u8string picks the path constructor that reads its input as UTF-8
    // on every system.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// Ends in a null pointer as an argv must, and has static storage, so the pointer handed to the
// host stays good for the whole run.
char* test_argv[] = {const_cast<char*>("veld"), nullptr};

}  // namespace

// The name is also the first word of each log entry. record() writes it and calls() searches for
// it, so both sides stay in step when a name changes here. A name must hold no space, since the
// space marks where the details begin.
const char* service_name(Service s) {
    switch (s) {
        case Service::command_tail: return "command_tail";
        case Service::write_stdout: return "write_stdout";
        case Service::write_stderr: return "write_stderr";
        case Service::environment: return "environment";
        case Service::get_attributes: return "get_attributes";
        case Service::delete_file: return "delete_file";
        case Service::rename_file: return "rename_file";
        case Service::system_date: return "system_date";
        case Service::system_time: return "system_time";
        case Service::open_file: return "open_file";
        case Service::create_file: return "create_file";
        case Service::read_file: return "read_file";
        case Service::write_file: return "write_file";
        case Service::seek_file: return "seek_file";
        case Service::close_file: return "close_file";
        case Service::allocate: return "allocate";
        case Service::call_program: return "call_program";
        case Service::open_host_file: return "open_host_file";
        case Service::read_host_file: return "read_host_file";
        case Service::write_host_file: return "write_host_file";
        case Service::close_host_file: return "close_host_file";
        case Service::open_host_folder: return "open_host_folder";
        case Service::make_host_folder: return "make_host_folder";
        case Service::look_in_host_folder: return "look_in_host_folder";
        case Service::close_host_folder: return "close_host_folder";
        case Service::create_host_file: return "create_host_file";
        case Service::open_host_stdin: return "open_host_stdin";
        case Service::set_host_file_time: return "set_host_file_time";
        case Service::commit_host_file: return "commit_host_file";
        case Service::discard_host_file: return "discard_host_file";
        case Service::expand_host_wildcards: return "expand_host_wildcards";
        case Service::write_host_stdout: return "write_host_stdout";
        case Service::write_host_stderr: return "write_host_stderr";
        case Service::host_terminal: return "host_terminal";
        case Service::host_file_size: return "host_file_size";
    }
    // Reached only by a value that is no enumerator. The switch has no default, which lets a
    // compiler warn when a new service gets no name.
    return "?";
}

namespace {

// The words the host gives for each kind, so an injected fault reads like a real one.
std::string host_words(HostError error) {
    switch (error) {
        case HostError::none: return "";
        case HostError::not_found: return "No such file or directory";
        case HostError::exists: return "File exists";
        case HostError::access_denied: return "Permission denied";
        case HostError::is_directory: return "Is a directory";
        case HostError::not_directory: return "Not a directory";
        case HostError::link: return "Too many levels of symbolic links";
        case HostError::no_space: return "No space left on device";
        case HostError::too_many_files: return "Too many open files";
        case HostError::broken_pipe: return "Broken pipe";
        case HostError::bad_handle: return "Bad file descriptor";
        case HostError::io_error: return "Input/output error";
        case HostError::not_regular: return "not a regular file";
        case HostError::in_use: return "the file is in use";
        case HostError::bad_name: return "not a file name";
        case HostError::other: return "Unknown error";
    }
    return "";
}

}  // namespace

// The host is given an argument count of one, the program name alone, so the test program's own
// arguments never reach it.
TestPlatform::TestPlatform() : host_(1, test_argv) {}

TestPlatform::~TestPlatform() = default;

// Filters the log by its first word. For read_file the entry "read_file 528" gives "528", and a
// bare "close_file" gives an empty string, so the result has one element per call even where there
// were no details.
std::vector<std::string> TestPlatform::calls(Service service) const {
    std::string prefix = service_name(service);
    std::vector<std::string> lines;
    for (const std::string& line : log) {
        if (line == prefix) lines.emplace_back();
        else if (line.size() > prefix.size() && line.compare(0, prefix.size(), prefix) == 0 &&
                 line[prefix.size()] == ' ')
            lines.push_back(line.substr(prefix.size() + 1));
    }
    return lines;
}

// Counts what is in the log now, so it starts again from zero after clear_log().
int TestPlatform::count(Service service) const { return static_cast<int>(calls(service).size()); }

// Forgets the entries only. Pending faults keep their countdowns, and the numbering of host-file
// calls used by before_host_call() goes on.
void TestPlatform::clear_log() { log.clear(); }

// Adds a fault beside those already waiting. Each fault counts the calls of its service on its
// own, and an nth below 1 acts like 1. Use this for services that answer with a DosError, and for
// call_program; those that answer with a HostStatus take theirs from fail_host().
void TestPlatform::fail(Service service, int nth, DosError error, bool and_later) {
    faults_.push_back(Fault{service, nth, and_later, error, std::nullopt});
}

void TestPlatform::store_only(int nth, std::size_t stored, bool and_later) {
    // The filled-in byte count is what tells do_write_file to cut the write short instead of
    // failing it; the error of 0 is then not looked at.
    faults_.push_back(Fault{Service::write_file, nth, and_later, 0, stored});
}

void TestPlatform::fail_host(Service service, int nth, HostError error, std::string message,
                             bool and_later) {
    if (message.empty()) message = host_words(error);
    // The DOS error stays 0 because the host services return the status set below. The service
    // must therefore be one that answers with a HostStatus.
    Fault f{service, nth, and_later, 0, std::nullopt};
    f.host = HostStatus{error, std::move(message)};
    faults_.push_back(std::move(f));
}

// Drops the faults still waiting, but faults_struck() keeps its total.
void TestPlatform::clear_faults() { faults_.clear(); }

void TestPlatform::script_attributes(const std::string& path, std::uint16_t attributes) {
    // An error of 0 in the second place marks a path that is found. The key is compared character
    // for character, so another spelling or case of the same path goes on to the host.
    scripted_attributes_[path] = {attributes, 0};
}

void TestPlatform::script_missing(const std::string& path, DosError error) {
    // The attributes of 0 are only a filler: with an error set, do_get_attributes leaves the
    // caller's variable alone.
    scripted_attributes_[path] = {0, error};
}

void TestPlatform::set_env(const std::string& name, const std::string& value) { env_[name] = value; }

// An entry without a value means "not set", which differs from no entry at all: the first hides a
// variable of the process, the second lets the host's answer through.
void TestPlatform::unset_env(const std::string& name) { env_[name] = std::nullopt; }

void TestPlatform::set_clock(LocalTime time) {
    // The time is captured by value, so the host's clock stands still at this moment until it is
    // set again.
    host_.set_clock([time] { return time; });
}

void TestPlatform::set_command_tail(const std::string& tail) { command_tail_ = tail; }

void TestPlatform::set_program(const std::string& name, std::function<std::uint16_t(char*)> program) {
    programs_[name] = std::move(program);
}

// Each logged service calls this first, before its faults and the host, so a call that fails is in
// the log too. It also starts the action waiting for this host-file call, if there is one.
void TestPlatform::record(Service service, std::string line) {
    std::string entry = service_name(service);
    if (!line.empty()) {
        entry += ' ';
        entry += line;
    }
    log.push_back(std::move(entry));
    // The test relies on the order of the enumerators: whatever stands from open_host_file to
    // discard_host_file in Service counts as a host-file call. A service added between the two
    // shifts the numbering that tests give to before_host_call().
    const bool host_file = service >= Service::open_host_file && service <= Service::discard_host_file;
    if (!host_file) return;
    // The counter moves on at every host-file call, whether an action waits or not, because the
    // actions are stored under absolute call numbers.
    auto it = before_host_call_.find(++host_calls_);
    if (it == before_host_call_.end()) return;
    // The action is taken out of the map before it runs, so it can call this platform or set up
    // another action without running twice or upsetting the iterator.
    std::function<void()> action = std::move(it->second);
    before_host_call_.erase(it);
    // This comes before the caller's strike(), so a fault that the action adds with nth 1 for the
    // same service already hits the present call.
    action();
}

void TestPlatform::before_host_call(int nth, std::function<void()> action) {
    // Turns "from now" into an absolute number: after 4 host-file calls, an nth of 2 is stored
    // under 6, so the fifth call passes and the sixth runs it. A second action for the same number
    // replaces the first.
    before_host_call_[host_calls_ + nth] = std::move(action);
}

// Moves every fault of the service on by one call and returns the one that hits, or null. With
// faults at nth 1 and nth 3, the first call uses up the first and takes the second from 3 to 2,
// the next call takes it to 1, and the third call is hit. It must be called once per service call,
// or the counts drift.
const TestPlatform::Fault* TestPlatform::strike(Service service) {
    const Fault* hit = nullptr;
    for (auto it = faults_.begin(); it != faults_.end();) {
        if (it->service != service) {
            ++it;
            continue;
        }
        if (it->countdown > 1) {
            --it->countdown;
            ++it;
            continue;
        }
        // When several faults fall due on the same call, the one added first decides the result
        // and the call counts as one strike. The others are still used up, unless they are lasting
        // ones.
        if (hit == nullptr) {
            // A copy is kept because the erase below destroys the original. The returned pointer
            // is good until the next strike overwrites it.
            struck_ = *it;
            hit = &struck_;
            ++struck_count_;
        }
        if (it->and_later) {
            // A lasting fault stays due, so it hits every later call until clear_faults().
            it->countdown = 1;
            ++it;
        } else {
            it = faults_.erase(it);
        }
    }
    return hit;
}

void TestPlatform::do_command_tail(CommandTail& tail) {
    record(Service::command_tail, "");
    if (!command_tail_) {
        host_.command_tail(tail);
        return;
    }
    // At most 126 characters are taken, so the carriage return lands at index 126 at the furthest.
    // A tail of 200 characters gives length_low 126; the length does not count the carriage
    // return.
    std::size_t n = std::min<std::size_t>(command_tail_->size(), 126);
    tail.length_high = 0;
    tail.length_low = static_cast<std::uint8_t>(n);
    std::copy_n(command_tail_->data(), n, tail.chars.data());
    tail.chars[n] = '\r';
}

void TestPlatform::do_write_stdout(std::string_view text, bool line_end) {
    // The log gets the bare text; the line end goes only to out. Nothing reaches the real standard
    // output, and no fault is looked for here.
    record(Service::write_stdout, std::string(text));
    out.append(text);
    if (line_end) out.append("\r\n");
}

void TestPlatform::do_write_stderr(std::string_view text) {
    // The text is left out of the log, which shows only that a call took place; tests read the
    // text from err.
    record(Service::write_stderr, "");
    err.append(text);
}

// The exception keeps the promise that this function never returns, and unwinds the code under
// test back to whoever catches it.
void TestPlatform::do_end_process(std::uint8_t status) { throw ProcessEnded{status}; }

std::size_t TestPlatform::do_environment(std::string_view name, std::span<char> value) {
    record(Service::environment, std::string(name));
    auto it = env_.find(std::string(name));
    if (it == env_.end()) return host_.environment(name, value);
    // An unset variable reports length 0, just as an empty one does, and the buffer is not
    // touched.
    if (!it->second) return 0;
    const std::string& v = *it->second;
    std::copy_n(v.data(), std::min(v.size(), value.size()), value.data());
    // The full length is returned even when the buffer was too small: a value of 10 characters and
    // a buffer of 4 copy 4 and return 10, so the caller can tell that it was cut.
    return v.size();
}

DosError TestPlatform::do_get_attributes(std::string_view path, std::uint16_t& attributes) {
    record(Service::get_attributes, std::string(path));
    // A fault that is due goes before the script, so a scripted path can still be made to fail.
    if (const Fault* f = strike(Service::get_attributes)) return f->error;
    auto it = scripted_attributes_.find(std::string(path));
    if (it != scripted_attributes_.end()) {
        if (it->second.second == 0) attributes = it->second.first;
        return it->second.second;
    }
    host_.get_attributes(path, attributes);
    // The host leaves its DOS error in return_code, so it is read straight after the call, before
    // another host call can replace it. The other DOS services here do the same.
    return host_.return_code;
}

DosError TestPlatform::do_delete_file(std::string_view path) {
    record(Service::delete_file, std::string(path));
    if (const Fault* f = strike(Service::delete_file)) return f->error;
    host_.delete_file(path);
    return host_.return_code;
}

DosError TestPlatform::do_rename_file(std::string_view old_path, std::string_view new_path) {
    record(Service::rename_file, std::string(old_path) + " " + std::string(new_path));
    if (const Fault* f = strike(Service::rename_file)) return f->error;
    host_.rename_file(old_path, new_path);
    return host_.return_code;
}

void TestPlatform::do_system_date(std::array<char, 6>& yymmdd) {
    record(Service::system_date, "");
    host_.system_date(yymmdd);
}

void TestPlatform::do_system_time(std::array<char, 8>& hhmmsshh) {
    record(Service::system_time, "");
    host_.system_time(hhmmsshh);
}

DosError TestPlatform::do_open_file(std::string_view path, FileAccess access, FileHandle& handle) {
    record(Service::open_file, std::string(path) + (access == FileAccess::read ? " read" : " read_write"));
    if (const Fault* f = strike(Service::open_file)) return f->error;
    // Only a handle that was really opened is remembered, so a failed open does not show up in
    // open_files().
    if (host_.open_file(path, access, handle)) open_handles_.insert(handle);
    return host_.return_code;
}

DosError TestPlatform::do_create_file(std::string_view path, FileHandle& handle) {
    record(Service::create_file, std::string(path));
    if (const Fault* f = strike(Service::create_file)) return f->error;
    if (host_.create_file(path, handle)) open_handles_.insert(handle);
    return host_.return_code;
}

DosError TestPlatform::do_read_file(FileHandle handle, std::span<char> buffer, std::size_t& count) {
    record(Service::read_file, std::to_string(buffer.size()));
    if (const Fault* f = strike(Service::read_file)) {
        // A failing read reports no bytes, so that an old value in count cannot pass for data.
        count = 0;
        return f->error;
    }
    host_.read_file(handle, buffer, count);
    return host_.return_code;
}

// The same service as read_file for the log and the faults: a read in place is a read.
DosError TestPlatform::do_read_file_in_place(FileHandle handle, std::span<char> buffer,
                                             std::span<const char>& bytes) {
    record(Service::read_file, std::to_string(buffer.size()));
    if (const Fault* f = strike(Service::read_file)) {
        bytes = {};
        return f->error;
    }
    host_.read_file_in_place(handle, buffer, bytes);
    return host_.return_code;
}

DosError TestPlatform::do_write_file(FileHandle handle, std::span<const char> bytes, std::size_t& count) {
    record(Service::write_file, std::to_string(bytes.size()));
    if (const Fault* f = strike(Service::write_file)) {
        count = 0;
        if (!f->stored) return f->error;
        // A short write succeeds with a smaller count: 10 stored of 40 asked writes the first 10
        // bytes and returns 0 with what the host counted. A limit above the size writes
        // everything, and a limit of 0 leaves the host out with count at 0.
        std::size_t n = std::min(*f->stored, bytes.size());
        if (n > 0 && !host_.write_file(handle, bytes.first(n), count)) return host_.return_code;
        return 0;
    }
    host_.write_file(handle, bytes, count);
    return host_.return_code;
}

DosError TestPlatform::do_seek_file(FileHandle handle, std::int64_t offset, SeekFrom from,
                                    std::int64_t& position) {
    record(Service::seek_file, std::to_string(offset));
    if (const Fault* f = strike(Service::seek_file)) return f->error;
    host_.seek_file(handle, offset, from, position);
    return host_.return_code;
}

DosError TestPlatform::do_close_file(FileHandle handle) {
    record(Service::close_file, "");
    // The fault is fetched first but returned last, so the real handle is closed either way and a
    // test of a failing close leaks nothing.
    const Fault* f = strike(Service::close_file);
    host_.close_file(handle);
    open_handles_.erase(handle);
    return f ? f->error : host_.return_code;
}

DosError TestPlatform::do_allocate(std::size_t bytes, void*& p) {
    record(Service::allocate, std::to_string(bytes));
    if (const Fault* f = strike(Service::allocate)) {
        p = nullptr;
        return f->error;
    }
    p = host_.allocate(bytes);
    // A null result holds no memory, so it must not raise held_blocks().
    if (p != nullptr) held_blocks_.insert(p);
    return host_.return_code;
}

void TestPlatform::do_release(void* p) {
    // Releasing is neither logged nor open to faults. A pointer that is not in the set changes
    // nothing there.
    held_blocks_.erase(p);
    host_.release(p);
}

bool TestPlatform::do_call_program(std::string_view name, char* block, std::uint16_t& code) {
    record(Service::call_program, std::string(name));
    if (const Fault* f = strike(Service::call_program)) {
        // For a call that did not take place, false is returned and code carries the DOS error
        // instead of a program's result.
        code = f->error;
        return false;
    }
    auto it = programs_.find(std::string(name));
    if (it != programs_.end()) {
        code = it->second(block);
        return true;
    }
    bool called = host_.call_program(name, block);
    code = host_.return_code;
    return called;
}

HostStatus TestPlatform::do_open_host_file(std::string_view path, HostFile& file) {
    record(Service::open_host_file, std::string(path));
    if (const Fault* f = strike(Service::open_host_file)) return f->host;
    HostStatus status = host_.open_host_file(path, file);
    if (status) open_handles_.insert(file);
    return status;
}

HostStatus TestPlatform::do_read_host_file(HostFile file, std::span<std::uint8_t> buffer, std::size_t& count) {
    record(Service::read_host_file, std::to_string(buffer.size()));
    // On a fault count keeps whatever the caller had in it; only the status tells that nothing was
    // read.
    if (const Fault* f = strike(Service::read_host_file)) return f->host;
    return host_.read_host_file(file, buffer, count);
}

HostStatus TestPlatform::do_write_host_file(HostFile file, std::span<const std::uint8_t> bytes) {
    record(Service::write_host_file, std::to_string(bytes.size()));
    if (const Fault* f = strike(Service::write_host_file)) return f->host;
    return host_.write_host_file(file, bytes);
}

HostStatus TestPlatform::do_close_host_file(HostFile file) {
    record(Service::close_host_file, "");
    // As in do_close_file, the host file is closed even when a fault is due, and the fault's
    // status wins over the host's.
    const Fault* f = strike(Service::close_host_file);
    HostStatus status = host_.close_host_file(file);
    open_handles_.erase(file);
    return f ? f->host : status;
}

HostStatus TestPlatform::do_open_host_stdin(HostFile& file) {
    record(Service::open_host_stdin, "");
    if (const Fault* f = strike(Service::open_host_stdin)) return f->host;
    HostStatus status = host_.open_host_stdin(file);
    // Standard input counts as an open file too, so it must be closed through this platform before
    // open_files() can reach zero.
    if (status) open_handles_.insert(file);
    return status;
}

HostStatus TestPlatform::do_set_host_file_time(HostFile file, const LocalTime& time) {
    char when[32];
    // A usual time such as "2001-02-03 04:05:06" takes 19 characters. snprintf cuts anything that
    // would pass the buffer's end.
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    record(Service::set_host_file_time, when);
    if (const Fault* f = strike(Service::set_host_file_time)) return f->host;
    return host_.set_host_file_time(file, time);
}

HostStatus TestPlatform::do_open_host_folder(std::string_view path, HostFolder& folder, bool& created) {
    record(Service::open_host_folder, std::string(path));
    if (const Fault* f = strike(Service::open_host_folder)) return f->host;
    HostStatus status = host_.open_host_folder(path, folder, created);
    // Folders share the set with files, so open_files() counts both.
    if (status) open_handles_.insert(folder);
    return status;
}

HostStatus TestPlatform::do_make_host_folder(HostFolder parent, std::string_view name, HostFolder& folder,
                                             bool& created) {
    record(Service::make_host_folder, std::string(name));
    if (const Fault* f = strike(Service::make_host_folder)) return f->host;
    HostStatus status = host_.make_host_folder(parent, name, folder, created);
    if (status) open_handles_.insert(folder);
    return status;
}

HostStatus TestPlatform::do_look_in_host_folder(HostFolder folder, std::string_view name, HostEntry& entry) {
    record(Service::look_in_host_folder, std::string(name));
    if (const Fault* f = strike(Service::look_in_host_folder)) return f->host;
    return host_.look_in_host_folder(folder, name, entry);
}

HostStatus TestPlatform::do_close_host_folder(HostFolder folder) {
    record(Service::close_host_folder, "");
    const Fault* f = strike(Service::close_host_folder);
    HostStatus status = host_.close_host_folder(folder);
    // Unlike a file, a folder leaves the set only when the host did close it, so one the host
    // refused to close still shows in open_files(). An injected fault does not change that.
    if (status) open_handles_.erase(folder);
    return f ? f->host : status;
}

HostStatus TestPlatform::do_create_host_file(HostFolder folder, HostFile& file) {
    // There is no name to log yet: the file gets its name in do_commit_host_file.
    record(Service::create_host_file, "");
    if (const Fault* f = strike(Service::create_host_file)) return f->host;
    HostStatus status = host_.create_host_file(folder, file);
    if (status) open_handles_.insert(file);
    return status;
}

HostStatus TestPlatform::do_commit_host_file(HostFile file, std::string_view name, bool replace) {
    record(Service::commit_host_file, std::string(name) + (replace ? " replace" : ""));
    // A failing commit still ends the file, as the host's own failure does: it is removed.
    if (const Fault* f = strike(Service::commit_host_file)) {
        // The result of the discard is dropped, since the caller must see the injected failure.
        host_.discard_host_file(file);
        open_handles_.erase(file);
        return f->host;
    }
    HostStatus status = host_.commit_host_file(file, name, replace);
    // The handle is forgotten whether the commit worked or not, because it is finished in both
    // cases and the caller has nothing left to close.
    open_handles_.erase(file);
    return status;
}

HostStatus TestPlatform::do_discard_host_file(HostFile file) {
    record(Service::discard_host_file, "");
    const Fault* f = strike(Service::discard_host_file);
    HostStatus status = host_.discard_host_file(file);
    open_handles_.erase(file);
    return f ? f->host : status;
}

HostStatus TestPlatform::do_expand_host_wildcards(std::string_view argument, std::vector<std::string>& paths) {
    record(Service::expand_host_wildcards, std::string(argument));
    if (const Fault* f = strike(Service::expand_host_wildcards)) return f->host;
    return host_.expand_host_wildcards(argument, paths);
}

bool TestPlatform::do_host_names_are_windows() {
    // An optional is needed because false is an answer of its own: it makes a test on Windows see
    // names treated as not Windows ones, while no value asks the host.
    return windows_names_ ? *windows_names_ : host_.host_names_are_windows();
}

HostStatus TestPlatform::do_write_host_stdout(std::string_view utf8) {
    // Only the byte count goes into the log; the text itself is collected in host_out and never
    // reaches the real stream.
    record(Service::write_host_stdout, std::to_string(utf8.size()));
    if (const Fault* f = strike(Service::write_host_stdout)) return f->host;
    host_out.append(utf8);
    return {};
}

HostStatus TestPlatform::do_write_host_stderr(std::string_view utf8) {
    record(Service::write_host_stderr, std::to_string(utf8.size()));
    if (const Fault* f = strike(Service::write_host_stderr)) return f->host;
    host_err.append(utf8);
    return {};
}

HostTerminal TestPlatform::do_host_terminal() {
    // The query is logged but has no error to return, so no fault is looked for.
    record(Service::host_terminal, "");
    return terminal_;
}

HostStatus TestPlatform::do_host_file_size(HostFile file, std::uint64_t& size) {
    record(Service::host_file_size, "");
    if (const Fault* f = strike(Service::host_file_size)) return f->host;
    return host_.host_file_size(file, size);
}

HostTerminal TestPlatform::do_host_error_terminal() { return error_terminal_; }

std::uint64_t TestPlatform::do_steady_milliseconds() {
    return steady_clock_ ? steady_clock_() : host_.steady_milliseconds();
}

TempDir::TempDir() {
    previous_ = std::filesystem::current_path().string();
    // A name nobody has taken: create_directory makes it only when it did not exist.
    std::random_device seed;
    // random_device gives 32 bits at a time, so two draws are joined into a 64-bit seed.
    std::mt19937_64 random{(static_cast<std::uint64_t>(seed()) << 32) ^ seed()};
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path candidate = base / ("veld-test-" + std::to_string(random() % 1000000000));
        std::error_code ec;
        // The result is false both for a name already taken and for a real error, and either way
        // another name is tried.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate.string();
            break;
        }
        // Gives up after 101 tries, so a temporary folder that cannot be written does not loop for
        // ever.
        if (attempt == 100) std::abort();
    }
    // From here on relative names in a test land in the new directory. This is state of the whole
    // process, so nested TempDirs must end in reverse order.
    std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The directory must be left before it is removed, as Windows does not delete a current
    // directory. Errors go into ec, since a destructor must not throw.
    std::filesystem::current_path(previous_, ec);
    // Read-only files and directories left by a test must not stop the cleanup.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

// The path is fixed from the current directory at this moment, so a TempDir meant to hold the
// folder has to be made first.
ProgramFolder::ProgramFolder() : path_((std::filesystem::current_path() / "programs").string()) {
    std::filesystem::create_directories(path_);
    // An empty PATH is treated like a missing one: previous_ stays without a value and the
    // destructor removes the variable.
    if (std::string path = host_env("PATH"); !path.empty()) previous_ = path;
    set_host_env("PATH", path_);
}

ProgramFolder::~ProgramFolder() {
    if (previous_) set_host_env("PATH", *previous_);
    else unset_host_env("PATH");
}

void ProgramFolder::put(const std::string& from, const std::string& name, unsigned mode) const {
    std::string to = path_ + "/" + name;
    // An earlier program of the same name is replaced. A failing copy throws by itself, so the
    // mode is set only on a file that is there.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    // The mode as chmod sets it; on Windows only the owner's write bit tells (the read-only attribute).
    std::error_code ec;
    // The cast works because the values of std::filesystem::perms are the POSIX mode bits, so 0755
    // means the same in both.
    std::filesystem::permissions(to, static_cast<std::filesystem::perms>(mode), ec);
    if (ec) throw std::runtime_error("chmod " + to);
}

void TempDir::write_file(const std::string& name, const std::string& bytes) {
    std::ofstream f(utf8_path(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file gives an empty string, just as an empty file does; exists() tells the two apart.
std::string TempDir::read_file(const std::string& name) {
    std::ifstream f(utf8_path(name), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool TempDir::exists(const std::string& name) {
    std::error_code ec;
    return std::filesystem::exists(utf8_path(name), ec);
}

std::vector<std::string> TempDir::names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(utf8_path(folder))) {
        std::u8string name = entry.path().filename().u8string();
        out.emplace_back(name.begin(), name.end());
    }
    // Directory iteration has no fixed order, so the names are sorted to be compared with a fixed
    // list. The order is by bytes: "B" comes before "a".
    std::sort(out.begin(), out.end());
    return out;
}

void TempDir::set_read_only(const std::string& name, bool read_only) {
    namespace fs = std::filesystem;
    constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    // All three write bits are taken away but only the owner's is given back: a file with mode
    // 0664 goes to 0444 and then to 0644.
    fs::permissions(name, read_only ? kWrite : fs::perms::owner_write,
                    read_only ? fs::perm_options::remove : fs::perm_options::add);
}

void TempDir::write_at(const std::string& name, std::int64_t offset, const std::string& bytes) {
    // Opening for both reading and writing keeps the present contents and fails if the file does
    // not exist; writing alone would empty it.
    std::fstream f(name, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream stays failed once a step has failed, so this one test covers the open, the seek,
    // the write and the flush.
    if (!f.flush()) throw std::runtime_error("cannot write " + name + " at " + std::to_string(offset));
}

std::string TempDir::read_at(const std::string& name, std::int64_t offset, std::size_t n) {
    std::ifstream f(name, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(n, '\0');
    f.read(bytes.data(), static_cast<std::streamsize>(n));
    // Cuts the result to what was really read: asking for 10 bytes when 4 remain gives 4, and a
    // missing file or an offset past the end gives an empty string.
    bytes.resize(static_cast<std::size_t>(f.gcount()));
    return bytes;
}

}  // namespace veld::test
