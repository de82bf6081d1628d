// The descriptors of the host-file services (paths as the user types them) on the POSIX host;
// private to platform/.
#pragma once

#include <vector>

#include "base/platform.h"

namespace veld::posix {

// The descriptors opened by the host-file services and not yet closed; closed with the platform.
class NamedFiles {
public:
    NamedFiles() = default;
    ~NamedFiles();
    NamedFiles(const NamedFiles&) = delete;
    NamedFiles& operator=(const NamedFiles&) = delete;

    bool known(int fd) const;
    // Records the descriptor as a handle; closes it when it cannot be recorded.
    HostStatus keep(int fd, HostFile& file);
    // Forgets the descriptor (it is being closed).
    void drop(int fd);
    // Whether one of the descriptors is the file of `fd` (the same device and inode).
    bool holds_file_of(int fd) const;

private:
    std::vector<int> fds_;
};

}  // namespace veld::posix
