// The CCSID table: the converter of each CCSID and whether its text holds SO/SI runs.
#include "savfile/text.h"

#include <cstdio>

namespace veld::savfile {

namespace {

struct Converter {
    Ccsid ccsid;
    std::string_view name;  // the converter's name of the CCSID's code page (iconv's)
    bool mixed;             // SO/SI double-byte runs
};

// Single-byte CCSIDs whose number is their code page's; the mixed ones by code page.
constexpr Converter kConverters[] = {
    {37, "IBM037", false},     {273, "IBM273", false},    {277, "IBM277", false},    {278, "IBM278", false},
    {280, "IBM280", false},    {284, "IBM284", false},    {285, "IBM285", false},    {297, "IBM297", false},
    {500, "IBM500", false},    {870, "IBM870", false},    {871, "IBM871", false},    {875, "IBM875", false},
    {1025, "IBM1025", false},  {1026, "IBM1026", false},  {1047, "IBM1047", false},  {1140, "IBM1140", false},
    {1141, "IBM1141", false},  {1142, "IBM1142", false},  {1143, "IBM1143", false},  {1144, "IBM1144", false},
    {1145, "IBM1145", false},  {1146, "IBM1146", false},  {1147, "IBM1147", false},  {1148, "IBM1148", false},
    {1149, "IBM1149", false},
    // Japanese: 5026 and 930 Katakana, 5035 and 939 Latin; 1390 and 1399 with the euro.
    {930, "IBM930", true},     {939, "IBM939", true},     {5026, "IBM930", true},    {5035, "IBM939", true},
    {1390, "IBM1390", true},   {1399, "IBM1399", true},
    // Korean, Simplified and Traditional Chinese.
    {933, "IBM933", true},     {935, "IBM935", true},     {937, "IBM937", true},     {1364, "IBM1364", true},
    {1388, "IBM1388", true},   {1371, "IBM1371", true},
};

const Converter* find(Ccsid ccsid) {
    for (const Converter& c : kConverters)
        if (c.ccsid == ccsid) return &c;
    return nullptr;
}

}  // namespace

std::optional<std::string_view> converter_name(Ccsid ccsid) {
    const Converter* c = find(ccsid);
    if (!c) return std::nullopt;
    return c->name;
}

bool is_mixed(Ccsid ccsid) {
    const Converter* c = find(ccsid);
    return c && c->mixed;
}

void append_escaped(std::uint8_t byte, std::string& out) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    out.append(text, 4);
}

}  // namespace veld::savfile
