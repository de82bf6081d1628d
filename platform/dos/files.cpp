// The DOS file services: open, create, read, write, seek and close over the host's files, with
// the handles and read-ahead of dos/handles.h.
#include "platform/dos/paths.h"
#include "platform/dos/state.h"
#include "platform/dos/write_loop.h"

namespace veld {

DosError HostPlatform::do_open_file(std::string_view path, FileAccess access, FileHandle& handle) {
    dos::HostPath host;
    if (DosError e = dos::map_path(state_->charset, path, host)) return e;
    if (!host.found) return dos::kFileNotFound;
    const bool writing = access == FileAccess::read_write;
    native::File file{};
    std::optional<native::FileId> identity;
    if (DosError e = native::open_existing(host.path, writing, file, identity)) return e;
    return state_->handles.keep(file, writing, identity, handle);
}

DosError HostPlatform::do_create_file(std::string_view path, FileHandle& handle) {
    dos::HostPath host;
    if (DosError e = dos::map_path(state_->charset, path, host)) return e;
    native::File file{};
    std::optional<native::FileId> identity;
    if (DosError e = native::create(host.path, host.found, file, identity)) return e;
    if (DosError e = state_->handles.keep(file, true, identity, handle)) return e;
    if (identity) state_->handles.changed(*identity);  // emptied: no buffer of it may hold the old bytes
    return dos::kOk;
}

DosError HostPlatform::do_read_file(FileHandle handle, std::span<char> buffer, std::size_t& count) {
    count = 0;
    return state_->handles.read(handle, buffer, count);  // one lookup: 6 for no handle of ours
}

DosError HostPlatform::do_read_file_in_place(FileHandle handle, std::span<char> buffer,
                                             std::span<const char>& bytes) {
    return state_->handles.read_in_place(handle, buffer, bytes);  // one lookup: 6 for no handle of ours
}

DosError HostPlatform::do_write_file(FileHandle handle, std::span<const char> bytes, std::size_t& count) {
    count = 0;
    dos::Handles::Open* open = state_->handles.find(handle);
    // A handle opened for reading is no handle to write to.
    if (open == nullptr || !open->writable) return dos::kInvalidHandle;
    if (!bytes.empty() && open->identity) state_->handles.changed(*open->identity);
    const native::File file = open->file;
    // A full disk is no failure here: the count tells.
    native::Error err = dos::write_all(bytes, count, true, [file](const char* p, std::size_t n, std::size_t& stored) {
        return native::write_once(file, p, n, stored);
    });
    if (err != 0) return native::dos_error(err, dos::Op::write);
    return dos::kOk;
}

DosError HostPlatform::do_seek_file(FileHandle handle, std::int64_t offset, SeekFrom from,
                                    std::int64_t& position) {
    dos::Handles::Open* open = state_->handles.find(handle);
    if (open == nullptr) return dos::kInvalidHandle;
    if (DosError e = open->ahead.seeking(open->file)) return e;
    return native::seek(open->file, offset, from, position);
}

DosError HostPlatform::do_close_file(FileHandle handle) {
    std::optional<native::File> file = state_->handles.remove(handle);
    if (!file) return dos::kInvalidHandle;
    return native::close(*file);
}

}  // namespace veld
