// The handles of the host-file services (paths as users type them, folders held open), the same
// on every host over the primitives of `native` (named_files.cpp of each host); private to
// platform/. The rules themselves are at the top of base/platform.h.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/platform.h"
#include "platform/native.h"

namespace veld::dos {

class HostFiles {
public:
    HostFiles() = default;
    // What is still open is closed, and a file not committed removed (folders last).
    ~HostFiles();
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;

    // A file open for reading, or one being written under a temporary name in a folder.
    struct File {
        native::File file;
        bool writing = false;
        HostFolder folder = -1;  // writing: where it is
        std::string temporary;   // writing: its name there until it is committed
        std::optional<native::FileId> id;  // reading: which file it is
    };
    struct Folder {
        native::File folder;
        int files = 0;  // files being written in it
    };

    HostFile add_file(File file);
    HostFolder add_folder(native::File folder);
    File* file(HostFile handle);
    Folder* folder(HostFolder handle);
    void drop_file(HostFile handle);
    void drop_folder(HostFolder handle);
    // Whether a file open for reading is this file.
    bool reading(const native::FileId& id) const;
    // A temporary name not given out before in this run.
    std::string next_temporary();
    // What a standard stream keeps of a character cut between two writes (Windows's console).
    std::string& carry(Stream stream) { return carry_[stream == Stream::output ? 0 : 1]; }

    // Held by each host-file service while it uses the handles, so that several threads may
    // call them: a read or a write holds it only to find its file, so that the bytes of
    // different files move at the same time; the calls that make, name or close files and
    // folders hold it to the end (a folder is then never closed under a commit in it).
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

private:
    // Numbers of their own, never given out twice in a run, far from any descriptor or DOS
    // handle, so a stale or foreign number reaches nothing.
    int next_ = 0x10000;
    std::uint64_t temporaries_ = 0;
    std::map<int, File> files_;
    std::map<int, Folder> folders_;
    std::string carry_[2];
    std::mutex mutex_;
};

}  // namespace veld::dos
