// The DOS path mapping: drive, directories and names matched to the host's names by the
// upper-case rule, the same for every service that takes a path; private to platform/.
#pragma once

#include <optional>
#include <string_view>

#include "base/dos_error.h"
#include "platform/native.h"

namespace veld::dos {

// A DOS path as the host names it: `found` tells whether it names an existing file or
// directory; when not, `path` is the name to create.
struct HostPath {
    native::Path path;
    bool found = false;
};

// The host name in directory `dir` matching the DOS name `name` (CP865) by the "U" rule; the
// first in the host's order of several. A directory that cannot be read leaves its error in
// `error` (a missing one is not found, which the callers report as they must).
std::optional<native::Path> match(const native::Charset& charset, const native::Path& dir, std::string_view name,
                                  DosError* error = nullptr);

// The one mapping of a DOS path (base/platform.h, "Paths").
DosError map_path(const native::Charset& charset, std::string_view dos, HostPath& out);

// An existing file or directory, or the error a service reports for it.
DosError existing(const native::Charset& charset, std::string_view dos, HostPath& out, native::Stat& st);

}  // namespace veld::dos
