// The characters of DOS file names, by class: one table from which each layer names the
// classes it uses. The record layer ends a name at a dot, a bracket (the start of a format
// suffix), a blank, a control character or punctuation, and lets wildcards through so that
// the platform answers "not found"; the platform finds no name that holds any of those but
// the dot, nor a wildcard or DEL. And the one list of the names that are devices, not files
// (the Windows platform refuses them as files).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cp865.h"

namespace veld::dos_name {

enum Class : std::uint8_t {
    kOrdinary = 0,
    kControl = 1 << 0,      // 00h-1Fh
    kBlank = 1 << 1,        // 20h
    kDot = 1 << 2,          // "." between name and extension
    kPunctuation = 1 << 3,  // : ; , = + / " < > |
    kBracket = 1 << 4,      // [ ]
    kWildcard = 1 << 5,     // ? *
    kDelete = 1 << 6,       // 7Fh
    kSeparator = 1 << 7,    // "\" between directories
};

inline constexpr std::array<std::uint8_t, 256> kClasses = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = kControl;
    t[' '] = kBlank;
    t['.'] = kDot;
    for (unsigned char c : {':', ';', ',', '=', '+', '/', '"', '<', '>', '|'}) t[c] = kPunctuation;
    t['['] = t[']'] = kBracket;
    t['?'] = t['*'] = kWildcard;
    t[0x7F] = kDelete;
    t['\\'] = kSeparator;
    return t;
}();

inline constexpr bool is(unsigned char c, std::uint8_t classes) { return (kClasses[c] & classes) != 0; }

// What ends a name or an extension in a record file's path field.
inline constexpr std::uint8_t kEndsFieldName = kControl | kBlank | kDot | kPunctuation | kBracket;
// What no DOS name on the disk may hold (the dot is the name/extension split).
inline constexpr std::uint8_t kNeverInName = kControl | kBlank | kPunctuation | kBracket | kWildcard | kDelete;

// A path component as a DOS name, with a trailing dot dropped ("NAME." is "NAME"), or nothing
// when it is not one: empty, a name over 8 or an extension over 3 characters, a second dot, or
// a character of kNeverInName.
inline std::optional<std::string_view> dos_component(std::string_view c) {
    for (char ch : c)
        if (is(static_cast<unsigned char>(ch), kNeverInName)) return std::nullopt;
    std::size_t dot = c.find('.');
    std::string_view name = c.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : c.substr(dot + 1);
    if (name.empty() || name.size() > 8 || ext.size() > 3) return std::nullopt;
    if (ext.find('.') != std::string_view::npos) return std::nullopt;
    return ext.empty() ? name : c;
}

// The reserved device names: a name that is one of these before its extension (any extension,
// or none) names the device, in any folder, and never a file.
inline constexpr std::array<std::string_view, 25> kReservedDevices = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "CLOCK$",
    "COM1", "COM2", "COM3", "COM4", "COM5",   "COM6",    "COM7",   "COM8", "COM9",
    "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",   "LPT6",    "LPT7",   "LPT8", "LPT9",
};

// Whether the DOS name (CP865) names a reserved device, compared by the upper-case rule of
// CHARCONV "U" as the names of the disk are.
inline bool is_reserved_device(std::string_view name) {
    const std::string base = cp865::upper(name.substr(0, name.find('.')));
    for (std::string_view device : kReservedDevices)
        if (base == device) return true;
    return false;
}

}  // namespace veld::dos_name
