// What the DOS rules and the host primitives beneath them speak of alike; private to platform/.
#pragma once

#include <cstdint>

namespace veld::dos {

// What a failing host call was doing: a few host errors mean different DOS errors for
// different operations (an I/O error is a read fault on a read and a write fault on a write; a
// full disk on a create is a full directory).
enum class Op : std::uint8_t {
    path,  // attribute query, delete, rename, open, create
    lock,  // taking the sharing lock of an open (Linux)
    read,
    write,
    seek,
    close,
};

enum class Stream : std::uint8_t { output, error };

// The entry point of a called program: its one parameter block in, the return code out.
using ProgramEntry = int (*)(char*);

}  // namespace veld::dos
