// Fuzz target: the fields of database records decoded by type and written as table rows.
//
// Input: a byte choosing the field's type, one its length (1-64), one its decimals and one its
// CCSID (from a list that has single-byte, mixed, double-byte, UTF-16 and unknown ones), then
// the record's bytes, cut into records of that length. Checks: every value decodes without
// reading past its bytes; a number is decimal text with as many decimals as the field has; the
// hex of bytes is two digits a byte; a row of CSV is valid UTF-8 with no control character but
// its CR LF; a row of JSON parses and has a key for every field; decoding is the same however
// often it is done.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "codepages/converter.h"
#include "savfile/record.h"
#include "view/records.h"

namespace {

using veld::savfile::Field;
using veld::savfile::FieldValue;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

constexpr std::uint16_t kTypes[] = {0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006,
                                    0x000B, 0x000C, 0x000D, 0x8004, 0x4004, 0x0007};
constexpr veld::savfile::Ccsid kCcsids[] = {0, 37, 277, 65535, 5026, 930, 1399, 300, 16684, 834, 1200, 13488, 1234};

struct Collect final : veld::view::Sink {
    std::string text;
    void out(std::string_view utf8) override { text.append(utf8); }
};

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

bool decimal_text(const std::string& s, std::size_t decimals) {
    std::size_t i = s.starts_with('-') ? 1 : 0;
    const std::size_t point = s.find('.');
    if ((point == std::string::npos) != (decimals == 0)) return false;
    if (point != std::string::npos && s.size() - point - 1 != decimals) return false;
    for (; i < s.size(); ++i)
        if (i != point && (s[i] < '0' || s[i] > '9')) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    Field f;
    f.name = veld::savfile::Text{{0xC6}, std::nullopt};
    f.type = kTypes[data[0] % std::size(kTypes)];
    f.length = static_cast<std::uint16_t>(data[1] % 64 + 1);
    f.decimals = static_cast<std::uint16_t>(data[2] % 8);
    if (const veld::savfile::Ccsid c = kCcsids[data[3] % std::size(kCcsids)]; c != 0) f.ccsid = c;
    const std::vector<Field> fields = {f};
    const std::span<const std::uint8_t> bytes(data + 4, size - 4);

    veld::codepages::TableConverter converter;
    veld::savfile::TextDecoder decoder(converter);
    veld::view::Texts names(decoder, std::nullopt);
    for (std::size_t at = 0; at + f.length <= bytes.size(); at += f.length) {
        const std::span<const std::uint8_t> field = bytes.subspan(at, f.length);
        const FieldValue v = veld::savfile::decode_field(f, field);
        const FieldValue again = veld::savfile::decode_field(f, field);
        check(v.kind == again.kind && v.number == again.number, "decoding twice gives another value");
        if (v.kind == FieldValue::Kind::number) check(decimal_text(v.number, f.decimals), "a number that is no decimal text");
        if (v.kind == FieldValue::Kind::bytes || v.kind == FieldValue::Kind::text)
            check(v.bytes.data() >= field.data() && v.bytes.data() + v.bytes.size() <= field.data() + field.size(),
                  "a value's bytes outside the field");
        if (v.kind == FieldValue::Kind::bytes) check(veld::view::value_text(v)->size() == 2 * v.bytes.size(), "hex of another length");

        const std::span<const std::uint8_t> cells[] = {field};
        for (veld::view::TableFormat format : {veld::view::TableFormat::csv, veld::view::TableFormat::json}) {
            Collect out;
            veld::view::TableWriter writer(format, decoder, names, fields, {}, out);
            writer.begin();
            writer.row(cells);
            writer.end();
            check(valid_utf8(out.text), "a table that is not UTF-8");
            if (format == veld::view::TableFormat::csv) {
                const std::string_view row = std::string_view(out.text).substr(out.text.find("\r\n") + 2);
                check(row.ends_with("\r\n"), "a CSV row without its end");
                for (char c : row.substr(0, row.size() - 2))
                    check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a control character in a CSV row");
            } else {
                const nlohmann::json parsed = nlohmann::json::parse(out.text, nullptr, false);
                check(!parsed.is_discarded() && parsed.is_array() && parsed.size() == 1 && parsed[0].contains("F"),
                      "a JSON row that does not parse, or lacks its field");
            }
        }
    }
    return 0;
}
