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
// Only the codes real files establish. 42h: a saved save file's inner save gives 42h as its
// target and writes "V6R1M0" as its target's text; 43h: a save of 2017 with release and target
// 43h whose every object was created on V7R1M0 on the saving system, between 42h and 44h. The
// others as seen beside the objects' creation releases.
constexpr std::array<ReleaseName, 6> kReleases{{
    {0x42, "V6R1M0"},
    {0x43, "V7R1M0"},
    {0x44, "V7R2M0"},
    {0x45, "V7R3M0"},
    {0x46, "V7R4M0"},
    {0x47, "V7R5M0"},
}};

struct TypeName {
    std::uint16_t code;
    std::string_view name;
};
// The object types matched to objects of the same name and text that projects' own build
// scripts create (CRTCMD, CRTPNLGRP, CRTRPGMOD, CRTJOBD, CRTWSCST, CRTMSGF ...), or named by
// the save itself: a save of integrated-file-system objects writes "*STMF" beside the code of
// its stream file. *JRN, *USRSPC and *TBL from one object each, which two published type tables
// name alike. A confirmed code is one line here.
constexpr std::array<TypeName, 17> kTypes{{
    {0x0201, "*PGM"},
    {0x0203, "*SRVPGM"},
    {0x0301, "*MODULE"},
    {kLibType, "*LIB"},
    {0x0701, "*JRNRCV"},
    {kJournalType, "*JRN"},
    {0x0E03, "*MSGF"},
    {kFileType, "*FILE"},
    {0x1903, "*JOBD"},
    {0x1905, "*CMD"},
    {0x1906, "*TBL"},
    {0x190A, "*DTAARA"},
    {0x1915, "*PNLGRP"},
    {0x1934, "*USRSPC"},
    {0x1937, "*BNDDIR"},
    {0x1938, "*WSCST"},
    {kStreamFileType, "*STMF"},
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

std::optional<ReleaseLevel> release_level(std::string_view name) {
    if (name.size() != 6) return std::nullopt;
    auto letter = [&](std::size_t at, char want) { return name[at] == want || name[at] == want - 'A' + 'a'; };
    auto digit = [&](std::size_t at) { return name[at] >= '0' && name[at] <= '9'; };
    if (!letter(0, 'V') || !digit(1) || !letter(2, 'R') || !digit(3) || !letter(4, 'M') || !digit(5)) return std::nullopt;
    return ReleaseLevel{name[1] - '0', name[3] - '0', name[5] - '0'};
}

std::optional<ReleaseLevel> release_level(std::uint8_t code) {
    std::optional<std::string_view> name = release_name(code);
    return name ? release_level(*name) : std::nullopt;
}

std::optional<std::string_view> save_command_name(std::uint8_t code) {
    switch (code) {
        case 0x01: return "SAVOBJ";
        case 0x02: return "SAVLIB";
        case kSaveOfStreamFiles: return "SAV";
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
