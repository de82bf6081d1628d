// Fuzz target: EBCDIC text decoded by CCSID and written in each of its forms.
//
// Input: a byte choosing the CCSID (one of the table's, or one it lacks), then the field's bytes.
// The text is decoded over the built-in tables and checked in every form it goes out in:
// the shown form of the table and the messages (valid UTF-8, no control character, and read
// back it is the decoded text again, so no two texts are shown alike; its start with a
// limit is a start of it), the file-name form (one path component, never "." or "..", no
// separator or control, and read back the decoded text again, by the rules of both hosts), and
// the JSON of the text (valid UTF-8). The result says "exact" exactly when no byte was kept,
// and a CCSID without a converter keeps every byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "codepages/converter.h"
#include "view/tree.h"
#include "savfile/text.h"
#include "view/view.h"

namespace {

using veld::savfile::DecodedText;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

constexpr veld::savfile::Ccsid kCcsids[] = {37,   273,  277,  280,  284,  297,  420,  424,  500, 870,
                                            875,  1025, 1026, 1047, 1140, 1142, 1148, 930,  939, 5026,
                                            5035, 1390, 1399, 933,  935,  937,  1364, 1388, 1371, 1234};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<int> hex_pair(std::string_view s, std::size_t at) {
    if (at + 2 > s.size() || hex_digit(s[at]) < 0 || hex_digit(s[at + 1]) < 0) return std::nullopt;
    return hex_digit(s[at]) * 16 + hex_digit(s[at + 1]);
}

bool has_control(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) return true;
        if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
    }
    return false;
}

bool valid_utf8(const std::string& s) {
    try {
        (void)nlohmann::json(s).dump();
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
    return true;
}

// The shown form read back: \\ a backslash, \xHH a byte that did not decode, \u00HH a control
// character; none when it is not that form.
std::optional<DecodedText> unshown(std::string_view s) {
    DecodedText text;
    std::string run;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '\\') {
            run += s[i++];
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '\\') {
            run += '\\';
            i += 2;
        } else if (i + 1 < s.size() && s[i + 1] == 'x' && hex_pair(s, i + 2)) {
            text.append(run);
            run.clear();
            text.append_byte(static_cast<std::uint8_t>(*hex_pair(s, i + 2)));
            i += 4;
        } else if (s.substr(i + 1, 3) == "u00" && hex_pair(s, i + 4)) {
            const int c = *hex_pair(s, i + 4);
            if (c >= 0x80) {  // C1: its UTF-8
                run += static_cast<char>(0xC0 | c >> 6);
                run += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                run += static_cast<char>(c);
            }
            i += 6;
        } else {
            return std::nullopt;
        }
    }
    text.append(run);
    return text;
}

// The file-name form read back: %xHH a byte that did not decode, %HH a byte of a character.
std::optional<DecodedText> unescaped(std::string_view s) {
    if (s == "%") return DecodedText();
    DecodedText text;
    std::string run;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '%') {
            run += s[i++];
        } else if (i + 1 < s.size() && s[i + 1] == 'x' && hex_pair(s, i + 2)) {
            text.append(run);
            run.clear();
            text.append_byte(static_cast<std::uint8_t>(*hex_pair(s, i + 2)));
            i += 4;
        } else if (hex_pair(s, i + 1)) {
            run += static_cast<char>(*hex_pair(s, i + 1));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    text.append(run);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static veld::codepages::TableConverter converter;
    static veld::savfile::TextDecoder decoder(converter);
    const veld::savfile::Ccsid ccsid = kCcsids[data[0] % std::size(kCcsids)];
    DecodedText text;
    const veld::savfile::TextResult result = decoder.decode({data + 1, size - 1}, ccsid, text);
    if (result == veld::savfile::TextResult::unknown_ccsid)
        check(text.exact() == (size == 1), "a text without a converter is not all bytes");
    else
        check((result == veld::savfile::TextResult::exact) == text.exact(), "the result and the text disagree on exact");

    const std::string shown = veld::view::shown(text);
    check(valid_utf8(shown), "the shown form is not valid UTF-8");
    check(!has_control(shown), "the shown form holds a control character");
    check(unshown(shown) == text, "the shown form does not read back as the text");
    const std::string start = veld::view::shown(text, 10);
    check(shown.compare(0, start.size(), start) == 0, "the start of the shown form is not its start");

    for (bool windows : {false, true}) {
        const std::string name = veld::view::escape_name(text, veld::view::NameRules{windows});
        check(!name.empty() && name != "." && name != "..", "a file name that is none or a folder of its own");
        check(name.find('/') == std::string::npos && name.find('\\') == std::string::npos, "a separator in a name");
        check(!has_control(name), "a control character in a name");
        check(unescaped(name) == text, "the file name does not read back as the text");
    }

    nlohmann::ordered_json j;
    veld::view::JsonTexts texts(j);
    texts.set("text", text);
    texts.finish();
    check(valid_utf8(j.dump()), "the JSON of the text is not valid UTF-8");
    return 0;
}
