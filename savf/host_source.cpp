// The byte source over the platform: one host file, read front to back in the reader's blocks.
#include "savf/host_source.h"

namespace veld::savf {

namespace {

savfile::ReadError read_error(const HostStatus& s) {
    using Kind = savfile::ReadError::Kind;
    Kind kind = Kind::failed;
    switch (s.error) {
        case HostError::not_found:
        case HostError::not_directory: kind = Kind::not_found; break;
        case HostError::access_denied: kind = Kind::access_denied; break;
        case HostError::is_directory:
        case HostError::not_regular:
        case HostError::link: kind = Kind::not_a_file; break;
        default: break;
    }
    return {kind, s.message};
}

}  // namespace

HostSource::HostSource(Platform& platform, std::string_view path) : platform_(platform) {
    HostFile file = -1;
    HostStatus s = path == kStandardInput ? platform_.open_host_stdin(file) : platform_.open_host_file(path, file);
    if (s) file_ = file;
    else error_ = read_error(s);
}

HostSource::~HostSource() {
    // A file only read: a failing close loses nothing.
    if (file_) platform_.close_host_file(*file_);
}

savfile::ReadResult HostSource::read(std::span<std::uint8_t> buffer) {
    if (!file_) return {0, error_};
    std::size_t count = 0;
    HostStatus s = platform_.read_host_file(*file_, buffer, count);
    if (!s) return {0, read_error(s)};
    return {count, std::nullopt};
}

}  // namespace veld::savf
