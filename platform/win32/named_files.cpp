// The host-file services on Windows: not provided (savf, their one user, is not built for
// Windows); each is refused as the platform interface's own default refuses it.
#include "platform/dos/state.h"

namespace veld {

HostStatus HostPlatform::do_open_host_file(std::string_view path, HostFile& file) {
    return Platform::do_open_host_file(path, file);
}
HostStatus HostPlatform::do_read_host_file(HostFile file, std::span<std::uint8_t> buffer, std::size_t& count) {
    return Platform::do_read_host_file(file, buffer, count);
}
HostStatus HostPlatform::do_create_host_file(std::string_view path, HostFile& file) {
    return Platform::do_create_host_file(path, file);
}
HostStatus HostPlatform::do_replace_host_file(std::string_view path, HostFile& file) {
    return Platform::do_replace_host_file(path, file);
}
HostStatus HostPlatform::do_write_host_file(HostFile file, std::span<const std::uint8_t> bytes) {
    return Platform::do_write_host_file(file, bytes);
}
HostStatus HostPlatform::do_close_host_file(HostFile file) { return Platform::do_close_host_file(file); }
HostStatus HostPlatform::do_make_host_directory(std::string_view path, bool& created) {
    return Platform::do_make_host_directory(path, created);
}
HostStatus HostPlatform::do_write_host_stdout(std::string_view utf8) { return Platform::do_write_host_stdout(utf8); }
HostStatus HostPlatform::do_write_host_stderr(std::string_view utf8) { return Platform::do_write_host_stderr(utf8); }
HostTerminal HostPlatform::do_host_terminal() { return Platform::do_host_terminal(); }

}  // namespace veld
