// The one write loop of the platform: files, standard streams and host files are all written
// through it, over the host's one-call write; private to platform/.
#pragma once

#include <cstddef>
#include <span>

#include "platform/native.h"

namespace veld::dos {

// Writes `units` through write_once(units, size, stored), which makes one host call and says
// how many units it stored, until all are stored; `count` is what was stored. A full disk (an
// error the host calls one, or a write that stores nothing) ends the loop short with no error
// when `full_disk_is_short`, and is an error (native::kFullDisk for a write of nothing)
// otherwise. Any other error ends the loop with it. The result is 0 or the host's error.
template <class Unit, class WriteOnce>
native::Error write_all(std::span<const Unit> units, std::size_t& count, bool full_disk_is_short,
                        WriteOnce write_once) {
    count = 0;
    while (count < units.size()) {
        std::size_t stored = 0;
        if (native::Error err = write_once(units.data() + count, units.size() - count, stored)) {
            if (full_disk_is_short && native::is_full_disk(err)) break;
            return err;
        }
        if (stored == 0) {
            if (full_disk_is_short) break;
            return native::kFullDisk;
        }
        count += stored;
    }
    return 0;
}

}  // namespace veld::dos
