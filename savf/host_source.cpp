// The byte source over the platform: one host file, read front to back in the reader's blocks.
#include "savf/host_source.h"

namespace veld::savf {

HostSource::HostSource(Platform& platform, std::string_view path) : platform_(platform) {
    HostFile file = -1;
    HostStatus s = platform_.open_host_file(path, file);
    if (s) file_ = file;
    else error_ = s.message;
}

HostSource::~HostSource() {
    // A file only read: a failing close loses nothing.
    if (file_) platform_.close_host_file(*file_);
}

savfile::ReadResult HostSource::read(std::span<std::uint8_t> buffer) {
    if (!file_) return {0, error_};
    std::size_t count = 0;
    HostStatus s = platform_.read_host_file(*file_, buffer, count);
    if (!s) return {0, s.message};
    return {count, std::nullopt};
}

}  // namespace veld::savf
