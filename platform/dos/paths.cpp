// The DOS path mapping, and the services that take nothing but a path: attributes, delete and
// rename.
#include "platform/dos/paths.h"

#include <string>

#include "base/cp865.h"
#include "base/dos_name.h"
#include "platform/dos/state.h"

namespace veld {

namespace dos {

namespace {

template <class View>
bool is_dot_or_dot_dot(View name) {
    return (name.size() == 1 && name[0] == '.') || (name.size() == 2 && name[0] == '.' && name[1] == '.');
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<native::Path> match(const native::Charset& charset, const native::Path& dir, std::string_view name,
                                  DosError* error) {
    const std::string wanted = cp865::upper(name);
    native::Directory directory;
    DosError unreadable = kOk;
    if (!directory.open(dir, unreadable)) {
        if (error != nullptr && unreadable != kOk) *error = unreadable;
        return std::nullopt;
    }
    std::optional<native::Path> best;
    std::string cp865;
    native::PathView host_name;
    while (directory.next(host_name)) {
        if (is_dot_or_dot_dot(host_name)) continue;
        if (!charset.to_cp865(host_name, cp865)) continue;  // no CP865 form: never a match
        if (cp865.size() != wanted.size() || cp865::upper(cp865) != wanted) continue;
        if (!best || host_name < native::PathView(*best)) best = native::Path(host_name);
    }
    return best;
}

DosError map_path(const native::Charset& charset, std::string_view dos, HostPath& out) {
    out = HostPath{};
    std::string_view drive;
    if (dos.size() >= 2 && dos[1] == ':' && is_drive_letter(dos[0])) {
        drive = dos.substr(0, 2);
        dos.remove_prefix(2);
    }
    const bool from_root = !dos.empty() && dos[0] == '\\';
    if (from_root) dos.remove_prefix(1);
    native::Path path = native::start_path(charset, drive, from_root);
    for (;;) {
        std::size_t sep = dos.find('\\');
        std::string_view component = dos.substr(0, sep);
        bool last = sep == std::string_view::npos;
        DosError missing = last ? kFileNotFound : kPathNotFound;
        if (is_dot_or_dot_dot(component)) {
            path = native::join(path, charset.to_host(component));
            out.found = true;
        } else {
            std::optional<std::string_view> name = dos_name::dos_component(component);
            if (!name) return missing;
            // A device is never a file, whatever folder it is named in.
            if (native::kReservedDevicesAreNoFiles && dos_name::is_reserved_device(*name))
                return last ? kAccessDenied : kPathNotFound;
            DosError unreadable = kOk;
            std::optional<native::Path> host_name = match(charset, path, *name, &unreadable);
            if (unreadable != kOk) return unreadable;
            out.found = host_name.has_value();
            if (host_name) path = native::join(path, *host_name);
            else if (last) path = native::join(path, charset.to_host(*name));
            else return kPathNotFound;
        }
        if (last) break;
        if (!native::is_directory(path)) return kPathNotFound;
        dos.remove_prefix(sep + 1);
    }
    out.path = std::move(path);
    return kOk;
}

DosError existing(const native::Charset& charset, std::string_view dos, HostPath& out, native::Stat& st) {
    if (DosError e = map_path(charset, dos, out)) return e;
    if (!out.found) return kFileNotFound;
    return native::stat(out.path, st);
}

}  // namespace dos

DosError HostPlatform::do_get_attributes(std::string_view path, std::uint16_t& attributes) {
    dos::HostPath host;
    native::Stat st;
    if (DosError e = dos::existing(state_->charset, path, host, st)) return e;
    if (st.directory) attributes = dos::kAttrDirectory;
    else if (st.read_only) attributes = dos::kAttrReadOnly;
    else attributes = dos::kAttrArchive;
    return dos::kOk;
}

DosError HostPlatform::do_delete_file(std::string_view path) {
    dos::HostPath host;
    native::Stat st;
    if (DosError e = dos::existing(state_->charset, path, host, st)) return e;
    // Read-only for every user, as on DOS: checked here, as an administrator or root bypasses it.
    if (st.directory || st.read_only) return dos::kAccessDenied;
    return native::remove(host.path);
}

DosError HostPlatform::do_rename_file(std::string_view old_path, std::string_view new_path) {
    dos::HostPath from;
    dos::HostPath to;
    native::Stat st;
    if (DosError e = dos::existing(state_->charset, old_path, from, st)) return e;
    if (DosError e = dos::map_path(state_->charset, new_path, to)) return e;
    if (to.found) return dos::kAccessDenied;
    if (st.id) state_->handles.changed(*st.id);
    return native::rename(from.path, to.path, st);
}

}  // namespace veld
