// The host-file services (paths as users type them, folders held open, files committed under
// their names when complete): the rules and the handles, the same on every host, over the
// primitives of `native`.
#include "platform/dos/host_files.h"

#include <algorithm>
#include <new>
#include <thread>

#include "platform/dos/state.h"

namespace veld {

namespace dos {

namespace {

// The status for a file handle that is unknown, already ended, or open the other way. Reads, size
// and close take reading handles only; write, set time, commit and discard take writing handles
// only.
HostStatus bad_file() { return {HostError::bad_handle, "not an open file of this run"}; }
HostStatus bad_folder() { return {HostError::bad_handle, "not an open folder of this run"}; }

// One component name of a folder: none of "", "." and "..", nothing that would reach another
// folder, and what the host takes as a name.
bool component_name(std::string_view name) {
    // An empty name, "." and ".." are refused as whole names only: "a..b" goes on to the checks
    // below.
    if (name.empty() || name == "." || name == "..") return false;
    // An embedded NUL is refused because a host call taking a C string would stop there, so that
    // "a\0b" would name "a". Other characters are left to the host's own check below.
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    return native::component_name_ok(name);
}

HostStatus not_a_name(std::string_view name) {
    std::string words = "not a file name of its own: \"";
    words.append(name);
    words += '"';
    return {HostError::bad_name, words};
}

}  // namespace

HostFiles::~HostFiles() {
    // Files go before folders, since discarding an unfinished file needs its folder still open. A
    // file still being written here was never committed, so its temporary is discarded and nothing
    // appears under a final name.
    for (auto& [handle, f] : files_) {
        if (!f.writing) {
            native::close_host(f.file);
        } else if (Folder* in = folder(f.folder)) {
            native::discard_in(in->folder, f.file, f.temporary);
        } else {
            native::close_host(f.file);
        }
    }
    for (auto& [handle, d] : folders_) native::close_host(d.folder);
}

// Files and folders draw from the one counter, so a number never stands for both: a folder's
// handle passed as a file's finds nothing. A file being written also counts in its folder, which
// do_close_host_folder checks; a file being read belongs to no folder and is not counted.
HostFile HostFiles::add_file(File file) {
    const int handle = next_++;
    if (file.writing)
        if (Folder* in = folder(file.folder)) ++in->files;
    files_.emplace(handle, std::move(file));
    return handle;
}

HostFolder HostFiles::add_folder(native::File folder) {
    const int handle = next_++;
    folders_.emplace(handle, Folder{folder, 0});
    return handle;
}

// The pointer leads into the map and is good only until that entry is erased. It is given for
// reading and writing entries alike, so callers test `writing` themselves.
HostFiles::File* HostFiles::file(HostFile handle) {
    auto it = files_.find(handle);
    return it == files_.end() ? nullptr : &it->second;
}

HostFiles::Folder* HostFiles::folder(HostFolder handle) {
    auto it = folders_.find(handle);
    return it == folders_.end() ? nullptr : &it->second;
}

// Forgets the record only; the host's file is the caller's to close, commit or discard, so its
// handle has to be copied out first. Lowers the folder's count that add_file raised, which lets
// the folder be closed once its last written file is gone.
void HostFiles::drop_file(HostFile handle) {
    auto it = files_.find(handle);
    if (it == files_.end()) return;
    if (it->second.writing)
        if (Folder* in = folder(it->second.folder)) --in->files;
    files_.erase(it);
}

void HostFiles::drop_folder(HostFolder handle) { folders_.erase(handle); }

// Compares identities, not paths, so a file being read is recognised under another name too.
// Entries whose identity the host could not tell never match, and files being written are left
// out.
bool HostFiles::reading(const native::FileId& id) const {
    for (const auto& [handle, f] : files_)
        if (!f.writing && f.id && *f.id == id) return true;
    return false;
}

// The process number keeps runs going on at the same time apart, the counter the files of one run:
// with process 4711 and a count of 2 the name is ".partial-4711-3". A leftover of an earlier run
// with the same number can still collide, which do_create_host_file handles by trying the next
// name.
std::string HostFiles::next_temporary() {
    return ".partial-" + std::to_string(native::process_id()) + "-" + std::to_string(++temporaries_);
}

}  // namespace dos

namespace {

// A new handle for what the host opened; the host's file is closed again when the handle
// cannot be had.
template <class Add>
HostStatus keep(Add add, int& handle) {
    // Recording a handle allocates, and running out of memory is turned into a status here.
    // `handle` is then left as it was, and the caller still owns what the host opened.
    try {
        handle = add();
    } catch (const std::bad_alloc&) {
        return {HostError::other, "Cannot allocate memory"};
    }
    return {};
}

}  // namespace

// The lock is held from the open until the file is recorded, so a commit on another thread cannot
// look for files being read in between and miss this one. `f` stays a copy of the host's handle
// because `entry` is moved into the lambda's call and is not to be used for closing afterwards.
HostStatus HostPlatform::do_open_host_file(std::string_view path, HostFile& file) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    native::File f{};
    if (HostStatus s = native::open_reading(path, f); !s) return s;
    dos::HostFiles::File entry{};
    entry.file = f;
    native::FileId id{};
    if (native::file_id(f, id)) entry.id = id;
    HostStatus s = keep([&] { return state_->host_files.add_file(std::move(entry)); }, file);
    if (!s) native::close_host(f);
    return s;
}

// The host's handle is copied out under the lock and the record is not touched after it, so a long
// read does not hold up the other services.
HostStatus HostPlatform::do_read_host_file(HostFile file, std::span<std::uint8_t> buffer, std::size_t& count) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    const dos::HostFiles::File* f = state_->host_files.file(file);
    if (f == nullptr || f->writing) return dos::bad_file();
    const native::File host = f->file;
    lock.unlock();  // the file stays open: only its own caller closes it
    return native::read_host(host, buffer, count);
}

HostStatus HostPlatform::do_host_file_size(HostFile file, std::uint64_t& size) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    const dos::HostFiles::File* f = state_->host_files.file(file);
    if (f == nullptr || f->writing) return dos::bad_file();
    const native::File host = f->file;
    lock.unlock();  // the file stays open: only its own caller closes it
    return native::file_size(host, size);
}

// The record goes before the host's close, so the handle is spent even when that close reports an
// error. A file being written is refused: it ends by commit or discard.
HostStatus HostPlatform::do_close_host_file(HostFile file) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    const dos::HostFiles::File* f = state_->host_files.file(file);
    if (f == nullptr || f->writing) return dos::bad_file();
    const native::File host = f->file;
    state_->host_files.drop_file(file);
    return native::close_host(host);
}

HostStatus HostPlatform::do_open_host_stdin(HostFile& file) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    native::File f{};
    if (HostStatus s = native::open_stdin(f); !s) return s;
    dos::HostFiles::File entry{};
    entry.file = f;
    native::FileId id{};
    if (native::file_id(f, id)) entry.id = id;  // a redirected file is never replaced either
    HostStatus s = keep([&] { return state_->host_files.add_file(std::move(entry)); }, file);
    if (!s) native::close_host(f);
    return s;
}

// Has to come before the commit, which ends the handle whether it succeeds or not.
HostStatus HostPlatform::do_set_host_file_time(HostFile file, const LocalTime& time) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    const dos::HostFiles::File* f = state_->host_files.file(file);
    if (f == nullptr || !f->writing) return dos::bad_file();
    const native::File host = f->file;
    lock.unlock();  // the file stays open: only its own caller commits or discards it
    return native::set_file_time(host, time);
}

HostStatus HostPlatform::do_write_host_file(HostFile file, std::span<const std::uint8_t> bytes) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    const dos::HostFiles::File* f = state_->host_files.file(file);
    if (f == nullptr || !f->writing) return dos::bad_file();
    const native::File host = f->file;
    lock.unlock();  // the file stays open: only its own caller commits or discards it
    return native::write_host(host, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

HostStatus HostPlatform::do_open_host_folder(std::string_view path, HostFolder& folder, bool& created) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    native::File f{};
    if (HostStatus s = native::open_folder(path, f, created); !s) return s;
    HostStatus s = keep([&] { return state_->host_files.add_folder(f); }, folder);
    if (!s) native::close_host(f);
    return s;
}

// The parent is only looked up, not consumed: both handles are open afterwards and each is closed
// on its own.
HostStatus HostPlatform::do_make_host_folder(HostFolder parent, std::string_view name, HostFolder& folder,
                                             bool& created) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    const dos::HostFiles::Folder* in = state_->host_files.folder(parent);
    if (in == nullptr) return dos::bad_folder();
    if (!dos::component_name(name)) return dos::not_a_name(name);
    native::File f{};
    if (HostStatus s = native::make_folder_in(in->folder, name, f, created); !s) return s;
    HostStatus s = keep([&] { return state_->host_files.add_folder(f); }, folder);
    if (!s) native::close_host(f);
    return s;
}

// What stands under the name is told as an entry kind; the identity the host call also gives
// matters only to a commit and is dropped here.
HostStatus HostPlatform::do_look_in_host_folder(HostFolder folder, std::string_view name, HostEntry& entry) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    const dos::HostFiles::Folder* in = state_->host_files.folder(folder);
    if (in == nullptr) return dos::bad_folder();
    if (!dos::component_name(name)) return dos::not_a_name(name);
    std::optional<native::FileId> id;
    return native::look_in(in->folder, name, entry, id);
}

HostStatus HostPlatform::do_close_host_folder(HostFolder folder) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    const dos::HostFiles::Folder* in = state_->host_files.folder(folder);
    if (in == nullptr) return dos::bad_folder();
    // A folder is held while a file is being written in it: its commit needs it.
    if (in->files > 0) return {HostError::in_use, "a file is being written in the folder"};
    const native::File host = in->folder;
    state_->host_files.drop_folder(folder);
    return native::close_host(host);
}

// The file starts under a temporary name in the folder where it will end, and the final name is
// given only at the commit. Until then the folder's count keeps the folder from being closed.
HostStatus HostPlatform::do_create_host_file(HostFolder folder, HostFile& file) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    const dos::HostFiles::Folder* in = state_->host_files.folder(folder);
    if (in == nullptr) return dos::bad_folder();
    // A name taken meanwhile (another run, or one left by a run that was killed) is passed
    // over; a folder that takes none of a hundred fresh names is no place to write.
    HostStatus s;
    for (int attempt = 0; attempt < 100; ++attempt) {
        dos::HostFiles::File entry{};
        entry.writing = true;
        entry.folder = folder;
        entry.temporary = state_->host_files.next_temporary();
        s = native::create_in(in->folder, entry.temporary, entry.file);
        // Only a taken name is worth another try; each round asks for a fresh one. Any other
        // failure would meet the next name as well and is returned at once.
        if (s.error == HostError::exists) continue;
        if (!s) return s;
        const native::File host = entry.file;
        // Copied because `entry` is moved into the record, while a failure to record it still
        // needs the name to discard the file.
        const std::string temporary = entry.temporary;
        s = keep([&] { return state_->host_files.add_file(std::move(entry)); }, file);
        if (!s) native::discard_in(in->folder, host, temporary);
        return s;
    }
    // Reached only when all hundred names were taken, so this is the last "exists" status.
    return s;
}

// Ends the handle in every case once it is found to be a writing one: the file is either committed
// or discarded, and a refused commit cannot be tried again under another name. The lock is held
// throughout, so no file can be opened for reading through these services between the check and
// the rename.
HostStatus HostPlatform::do_commit_host_file(HostFile file, std::string_view name, bool replace) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    dos::HostFiles::File* f = state_->host_files.file(file);
    if (f == nullptr || !f->writing) return dos::bad_file();
    // Taken out first, because drop_file erases the entry `f` points to. The folder's own record
    // stays, and with it the handle that the rename or discard needs.
    dos::HostFiles::File taken = std::move(*f);
    state_->host_files.drop_file(file);
    const dos::HostFiles::Folder* in = state_->host_files.folder(taken.folder);
    if (in == nullptr) return dos::bad_folder();  // not reached: a folder is held while it has files
    HostStatus refused;
    if (!dos::component_name(name)) refused = dos::not_a_name(name);
    // Without `replace` nothing is looked up beforehand: the commit itself reports a name that is
    // taken.
    if (refused.ok() && replace) {
        // Only a regular file's entry is replaced, and never the file being read. What stands
        // there may change before the rename; the rename replaces an entry whatever it is then,
        // and writes through none.
        HostEntry there = HostEntry::none;
        std::optional<native::FileId> id;
        refused = native::look_in(in->folder, name, there, id);
        if (refused.ok()) switch (there) {
                case HostEntry::none:
                case HostEntry::file: break;
                case HostEntry::link: refused = {HostError::link, "a symbolic link stands there"}; break;
                case HostEntry::folder: refused = {HostError::is_directory, "a folder stands there"}; break;
                case HostEntry::other: refused = {HostError::not_regular, "something that is not a file stands there"}; break;
            }
        // Where the host tells no identity, this check is passed over.
        if (refused.ok() && there == HostEntry::file && id && state_->host_files.reading(*id))
            refused = {HostError::in_use, "the save file being read stands there"};
    }
    if (!refused.ok()) {
        // The discard's own status is dropped, so that the caller learns why the name was refused.
        native::discard_in(in->folder, taken.file, taken.temporary);
        return refused;
    }
    HostStatus s = native::commit_in(in->folder, taken.file, taken.temporary, name, replace);
    if (s.error == HostError::exists && !replace) return {HostError::exists, "something stands there already"};
    return s;
}

// The handle is spent even when the host's discard fails; that failure is returned.
HostStatus HostPlatform::do_discard_host_file(HostFile file) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    dos::HostFiles::File* f = state_->host_files.file(file);
    if (f == nullptr || !f->writing) return dos::bad_file();
    dos::HostFiles::File taken = std::move(*f);
    state_->host_files.drop_file(file);
    const dos::HostFiles::Folder* in = state_->host_files.folder(taken.folder);
    if (in == nullptr) return dos::bad_folder();
    return native::discard_in(in->folder, taken.file, taken.temporary);
}

HostStatus HostPlatform::do_expand_host_wildcards(std::string_view argument, std::vector<std::string>& paths) {
    return native::expand_wildcards(argument, paths);
}

bool HostPlatform::do_host_names_are_windows() { return native::kWindowsNames; }

// The lock keeps two threads from using the stream's carry at once. Output and error each have
// their own, so text written to one does not disturb the other.
HostStatus HostPlatform::do_write_host_stdout(std::string_view utf8) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    return native::write_standard(dos::Stream::output, utf8, state_->host_files.carry(dos::Stream::output));
}

HostStatus HostPlatform::do_write_host_stderr(std::string_view utf8) {
    std::unique_lock<std::mutex> lock = state_->host_files.lock();
    return native::write_standard(dos::Stream::error, utf8, state_->host_files.carry(dos::Stream::error));
}

HostTerminal HostPlatform::do_host_terminal() { return native::terminal(dos::Stream::output); }

HostTerminal HostPlatform::do_host_error_terminal() { return native::terminal(dos::Stream::error); }

std::uint64_t HostPlatform::do_steady_milliseconds() { return native::steady_milliseconds(); }

// The standard library gives 0 when the number of cores is not known; callers then get 1, so the
// result can be used as a thread count or divisor.
unsigned HostPlatform::do_host_cores() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace veld
