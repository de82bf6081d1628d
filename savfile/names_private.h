// Names from the file as the findings show them: the one EBCDIC-to-ASCII rule of the messages.
//
// Internal to savfile/. Messages name objects and entries before any CCSID is chosen, so they
// show only the characters every EBCDIC code page has in the same place (letters, digits,
// blank, "_" and ".") and every other byte as \xHH: a name is never shown as something it is
// not.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "savfile/codes.h"
#include "savfile/savfile.h"

namespace veld::savfile {

// A name as its bytes stand, in invariant characters, trailing blanks left out.
inline std::string invariant_name(std::span<const std::uint8_t> name) {
    std::string out;
    while (!name.empty() && name.back() == 0x40) name = name.first(name.size() - 1);
    for (std::uint8_t c : name) {
        char ch = 0;
        if (c >= 0xC1 && c <= 0xC9) ch = static_cast<char>('A' + (c - 0xC1));
        else if (c >= 0xD1 && c <= 0xD9) ch = static_cast<char>('J' + (c - 0xD1));
        else if (c >= 0xE2 && c <= 0xE9) ch = static_cast<char>('S' + (c - 0xE2));
        else if (c >= 0xF0 && c <= 0xF9) ch = static_cast<char>('0' + (c - 0xF0));
        else if (c == 0x40) ch = ' ';
        else if (c == 0x6D) ch = '_';
        else if (c == 0x4B) ch = '.';
        if (ch != 0) {
            out += ch;
        } else {
            out += "\\x";
            out += hex(c, 2);
        }
    }
    return out;
}

// The name of an entry header (+4, 30 bytes). Member data, access paths and saved save files
// give two names of 10, file then member (or save file then library): "FILE/MEMBER".
inline std::string entry_name(std::span<const std::uint8_t, kBlock> header) {
    std::span<const std::uint8_t> name = std::span<const std::uint8_t>(header).subspan(4, 30);
    const bool two = name[9] == 0x40 && std::any_of(name.begin() + 10, name.end(), [](std::uint8_t c) { return c != 0x40; });
    return two ? invariant_name(name.first(10)) + "/" + invariant_name(name.subspan(10)) : invariant_name(name);
}

}  // namespace veld::savfile
