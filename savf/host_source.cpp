// The byte source over the platform: one host file, read front to back in the reader's blocks.
#include "savf/host_source.h"

#include "view/view.h"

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

HostSource::HostSource(Platform& platform, std::string_view path, progress::Bar* bar)
    : platform_(platform), bar_(bar) {
    HostFile file = -1;
    HostStatus s = path == kStandardInput ? platform_.open_host_stdin(file) : platform_.open_host_file(path, file);
    if (s) file_ = file;
    else error_ = read_error(s);
    if (!file_) bar_ = nullptr;
    if (!bar_) return;
    // No size (a pipe): the bar shows bytes and rate only.
    std::uint64_t size = 0;
    std::optional<std::uint64_t> total;
    if (platform_.host_file_size(*file_, size)) total = size;
    bar_->begin(view::shown_host(path), total);
}

HostSource::~HostSource() {
    if (bar_) bar_->end();
    // A file only read: a failing close loses nothing.
    if (file_) platform_.close_host_file(*file_);
}

savfile::ReadResult HostSource::read(std::span<std::uint8_t> buffer) {
    if (!file_) return {0, error_};
    std::size_t count = 0;
    HostStatus s = platform_.read_host_file(*file_, buffer, count);
    if (!s) return {0, read_error(s)};
    if (bar_) bar_->advance(count);
    return {count, std::nullopt};
}

}  // namespace veld::savf
