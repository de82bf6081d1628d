// The tree of a save's members: escaping of names into path components, the clash suffix of a
// folder, where each member goes, and the lines of a source member.
#include "view/tree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/dos_name.h"
#include "base/utf8.h"
#include "view/upcase_private.h"

namespace veld::view {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void escape_bytes(std::string& out, std::string_view bytes) {
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
}

// The length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
    return lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// A reserved device name of Windows (base/dos_name.h), alone or before a ".": any case.
bool reserved_device(std::string_view name) {
    const std::string_view base = name.substr(0, name.find('.'));
    for (std::string_view device : dos_name::kReservedDevices) {
        if (device.size() != base.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < base.size() && same; ++i) {
            const char c = base[i];
            same = (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == device[i];
        }
        if (same) return true;
    }
    return false;
}

// Names as a file system that ignores case compares them: each character of the Basic
// Multilingual Plane in its upper case by the one table of such a system (NTFS's is one table
// of upper cases, character by character: no folding of several characters into one), the
// rest as it is. A byte that starts no UTF-8 sequence stays itself.
std::string folded(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        const std::size_t n = std::min(sequence_length(lead), name.size() - i);
        char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = n > 1 || lead < 0x80;
        for (std::size_t k = 1; k < n && valid; ++k) {
            const auto t = static_cast<unsigned char>(name[i + k]);
            valid = (t & 0xC0) == 0x80;
            c = c << 6 | (t & 0x3F);
        }
        if (!valid) {
            out += name[i++];
            continue;
        }
        const char32_t u = upcase(c);
        if (u < 0x10000) append_utf8(out, u);
        else out.append(name.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

std::string escape_name(const savfile::DecodedText& name, const NameRules& rules) {
    if (name.empty()) return "%";
    // The name as units: each character (its UTF-8) or a byte that did not decode.
    struct Unit {
        std::string_view character;  // empty for a byte
        std::uint8_t byte = 0;
    };
    std::vector<Unit> units;
    name.visit(
        [&units](std::string_view characters) {
            for (std::size_t i = 0; i < characters.size();) {
                const auto lead = static_cast<unsigned char>(characters[i]);
                const std::size_t n = std::min(sequence_length(lead), characters.size() - i);
                units.push_back({characters.substr(i, n)});
                i += n;
            }
        },
        [&units](std::uint8_t byte) { units.push_back({{}, byte}); });
    // A device name is one of letters and digits, so a byte that did not decode is none of it.
    const bool device = rules.windows && reserved_device(name.utf8("\x01"));
    std::string out;
    for (std::size_t k = 0; k < units.size(); ++k) {
        const std::string_view ch = units[k].character;
        if (ch.empty()) {
            out += "%x";
            out += kHex[units[k].byte >> 4];
            out += kHex[units[k].byte & 15];
            continue;
        }
        const auto lead = static_cast<unsigned char>(ch[0]);
        const bool first = k == 0, last = k + 1 == units.size();
        bool escape = lead < 0x20 || lead == 0x7F || ch == "/" || ch == "\\" || ch == "%" || ch == "~" ||
                      (first && ch == ".") || (first && device);
        // U+0080..U+009F: C2 80..C2 9F
        if (ch.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(ch[1]) <= 0x9F) escape = true;
        if (rules.windows && ch.size() == 1 &&
            (std::string_view("<>:\"|?*").find(ch[0]) != std::string_view::npos || (last && (ch == " " || ch == "."))))
            escape = true;
        if (escape) escape_bytes(out, ch);
        else out.append(ch);
    }
    return out;
}

std::string escape_name(std::string_view utf8, const NameRules& rules) {
    return escape_name(savfile::DecodedText(utf8), rules);
}

std::string source_extension(const savfile::DecodedText& source_type, const NameRules& rules) {
    savfile::DecodedText lower;
    source_type.visit(
        [&lower](std::string_view characters) {
            std::string l(characters);
            for (char& c : l)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            lower.append(l);
        },
        [&lower](std::uint8_t byte) { lower.append_byte(byte); });
    lower.trim_padding();
    if (lower.empty()) return "txt";
    return escape_name(lower, rules);
}

std::string Folder::free_stem(const std::string& stem, std::initializer_list<std::string_view> suffixes) {
    for (std::uint64_t n = 1;; ++n) {
        const std::string candidate = n == 1 ? stem : stem + "~" + std::to_string(n);
        bool free = true;
        for (std::string_view s : suffixes) free = free && !taken_.contains(folded(candidate + std::string(s)));
        if (!free) continue;
        for (std::string_view s : suffixes) taken_.insert(folded(candidate + std::string(s)));
        return candidate;
    }
}

std::string Folder::folder(const std::string& escaped) {
    auto it = folders_.find(escaped);
    if (it != folders_.end()) return it->second;
    std::string name = free_stem(escaped, {""});
    folders_.emplace(escaped, name);
    return name;
}

std::string Folder::file(const std::string& stem, const std::string& extension) {
    const std::string suffix = "." + extension;
    return free_stem(stem, {suffix}) + suffix;
}

std::string Folder::stem_for(const std::string& stem, std::initializer_list<std::string_view> suffixes) {
    return free_stem(stem, suffixes);
}

std::string default_directory(std::string_view save_file, const NameRules& rules) {
    // Windows paths also part at "\" and after a drive ("C:x.savf").
    const std::string_view separators = rules.windows ? "/\\:" : "/";
    std::string_view base = save_file;
    while (base.size() > 1 && separators.find(base.back()) != std::string_view::npos) base.remove_suffix(1);
    if (const std::size_t slash = base.find_last_of(separators); slash != std::string_view::npos) base = base.substr(slash + 1);
    if (const std::size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
    return escape_name(base, rules);
}

std::vector<std::string> Tree::folders(std::span<const Place> nesting, const Decoded& library, const Decoded& file) {
    std::vector<std::string> out{directory_};
    auto down = [&](const Decoded& name) {
        const std::string& parent = out.back();
        out.push_back(parent + rules_.separator + folders_[parent].folder(escape_name(name, rules_)));
    };
    for (const Place& p : nesting) {
        down(p.library);
        down(p.save_file);
    }
    down(library);
    down(file);
    return out;
}

std::string Tree::source_file(const std::string& folder, const Decoded& member, const Decoded& source_type) {
    return folder + rules_.separator +
           folders_[folder].file(escape_name(member, rules_), source_extension(source_type, rules_));
}

std::string Tree::data_stem(const std::string& folder, const Decoded& member) {
    return folder + rules_.separator + folders_[folder].stem_for(escape_name(member, rules_), {".bin", ".fields.json"});
}

std::string Tree::table_stem(const std::string& folder, const Decoded& member, std::string_view extension) {
    std::string table = ".";
    table.append(extension);  // appended, not added: GCC 12 at -O3 warns of a bogus overlap in "." + s
    return folder + rules_.separator +
           folders_[folder].stem_for(escape_name(member, rules_), {table, ".bin", ".fields.json"});
}

MemberPlan plan_member(const savfile::MemberEntry& e, std::optional<savfile::Ccsid> forced, bool data) {
    using Kind = MemberPlan::Kind;
    if (!e.object) return {Kind::failed, 0, "its file is not described by a save descriptor before it"};
    const bool source = e.object->file_kind && e.object->file_kind->source;
    if (!source) return {data ? Kind::data : Kind::left_out, 0, ""};
    const savfile::Ccsid ccsid = savfile::source_text_ccsid(*e.object, forced);
    if (!savfile::known_ccsid(ccsid))
        return {Kind::failed, ccsid, "no converter for the CCSID of its text, " + std::to_string(ccsid)};
    return {Kind::source, ccsid, ""};
}

void SourceLines::record(std::uint64_t, std::span<const std::uint8_t> bytes) {
    std::optional<savfile::SourceRecord> r = savfile::source_record(bytes);
    if (!r) {
        short_ = true;
        return;
    }
    if (prefixes_) prefix_ = savfile::sequence_prefix_of(*r);
    // Single-byte text: its trailing blanks (40h in every EBCDIC code page) are left out before
    // it is converted, which saves converting them. In mixed text 4040h may be a double-byte
    // blank, which is kept.
    std::span<const std::uint8_t> text = r->text;
    if (!mixed_) {
        // Eight blanks at a time, then one.
        std::size_t n = text.size();
        while (n >= 8) {
            std::uint64_t eight;
            std::memcpy(&eight, text.data() + n - 8, 8);
            if (eight != 0x4040404040404040) break;
            n -= 8;
        }
        while (n > 0 && text[n - 1] == 0x40) --n;
        text = text.first(n);
    }
    const bool exact = decoder_.decode(text, ccsid_, text_) == savfile::TextResult::exact;
    if (!exact) ++undecodable_;
    text_.trim_padding();
    const std::string_view prefix(prefix_.data(), prefixes_ ? prefix_.size() : 0);
    // Most lines decode whole and are handed on as they are.
    if (exact) {
        std::string_view line = "";  // never a null pointer, even for an empty line
        text_.visit([&line](std::string_view characters) { line = characters; }, [](std::uint8_t) {});
        return sink_.line({prefix, line});
    }
    // A source line is the text as it is, a byte that did not decode written as \xHH: a
    // backslash of the source stays one, so the line is the source, not a reversible form.
    line_.clear();
    text_.visit([this](std::string_view characters) { line_ += characters; },
                [this](std::uint8_t byte) { line_ += "\\x" + savfile::hex(byte, 2); });
    sink_.line({prefix, line_});
}

void SourceFile::line(const SourceLine& line) {
    // Straight into the sink's buffer, without a copy of the line first.
    if (with_seq_) sink_.out(line.prefix);
    sink_.out(line.text);
    sink_.out("\n");
}

}  // namespace veld::view
