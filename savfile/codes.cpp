// The tables of codes and their names: object types, release codes, save commands, field types.
#include "savfile/codes.h"

#include <array>
#include <cstdio>

namespace veld::savfile {

namespace {

struct ReleaseName {
    std::uint8_t code;
    std::string_view name;
};
// Only the codes seen in real files; the rule beyond them is not settled.
constexpr std::array<ReleaseName, 4> kReleases{{
    {0x44, "V7R2M0"},
    {0x45, "V7R3M0"},
    {0x46, "V7R4M0"},
    {0x47, "V7R5M0"},
}};

struct TypeName {
    std::uint16_t code;
    std::string_view name;
};
// The certain object types. A confirmed code is one line here.
constexpr std::array<TypeName, 7> kTypes{{
    {0x0201, "*PGM"},
    {0x0203, "*SRVPGM"},
    {kLibType, "*LIB"},
    {0x0701, "*JRNRCV"},
    {kFileType, "*FILE"},
    {0x190A, "*DTAARA"},
    {0x1937, "*BNDDIR"},
}};

}  // namespace

std::string_view type_name(std::uint16_t code) {
    for (const TypeName& t : kTypes)
        if (t.code == code) return t.name;
    return {};
}

std::optional<std::string_view> release_name(std::uint8_t code) {
    for (const ReleaseName& r : kReleases)
        if (r.code == code) return r.name;
    return std::nullopt;
}

std::optional<std::uint8_t> release_code(std::string_view name) {
    if (name.size() != 6) return std::nullopt;
    for (const ReleaseName& r : kReleases) {
        bool same = true;
        for (std::size_t i = 0; i < 6; ++i) {
            char c = name[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            same = same && c == r.name[i];
        }
        if (same) return r.code;
    }
    return std::nullopt;
}

std::optional<std::string_view> save_command_name(std::uint8_t code) {
    switch (code) {
        case 0x01: return "SAVOBJ";
        case 0x02: return "SAVLIB";
        default: return std::nullopt;
    }
}

std::string_view field_type_name(std::uint16_t type) {
    switch (type) {
        case kBinaryField: return "binary";
        case kFloatField: return "float";
        case kZonedField: return "zoned";
        case kPackedField: return "packed";
        case kCharacterField: return "character";
        case kGraphicField: return "graphic";
        case kOpenField: return "open";
        case kDateField: return "date";
        case kTimeField: return "time";
        case kTimestampField: return "timestamp";
        case kVaryingField | kCharacterField: return "varying character";
        case kVaryingField | kGraphicField: return "varying graphic";
        case kVaryingField | kOpenField: return "varying open";
        default: return {};
    }
}

std::string hex(std::uint32_t value, int digits) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace veld::savfile
