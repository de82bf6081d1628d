// The description reader: one line an item, words with key=value options.
#include "tools/savefile_description.h"

#include <cctype>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace veld::savgen {

namespace {

// Text of a word: its bytes, which of them came from \xNN escapes (EBCDIC as they stand), and
// whether any part was quoted.
struct WordText {
    std::string bytes;
    std::vector<bool> raw;
    bool quoted = false;

    std::string plain() const { return bytes; }
    // Translated to EBCDIC, escapes as given.
    std::string ebcdic() const {
        std::string out;
        std::size_t i = 0;
        while (i < bytes.size()) {
            std::size_t j = i;
            while (j < bytes.size() && raw[j] == raw[i]) ++j;
            std::string_view run(bytes.data() + i, j - i);
            out += raw[i] ? std::string(run) : to_ebcdic(run);
            i = j;
        }
        return out;
    }
};

struct Word {
    WordText key;
    std::optional<WordText> value;  // after an unquoted "="
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<Word> split_words(std::string_view line) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        Word word;
        WordText* text = &word.key;
        bool in_quotes = false;
        for (; i < line.size() && (in_quotes || (line[i] != ' ' && line[i] != '\t')); ++i) {
            char c = line[i];
            if (c == '"') {
                in_quotes = !in_quotes;
                text->quoted = true;
                continue;
            }
            if (c == '=' && !in_quotes && !word.value) {
                word.value.emplace();
                text = &*word.value;
                continue;
            }
            if (c == '\\' && i + 1 < line.size()) {
                char next = line[i + 1];
                if ((next == 'x' || next == 'X') && i + 3 < line.size() && hex_digit(line[i + 2]) >= 0 &&
                    hex_digit(line[i + 3]) >= 0) {
                    text->bytes.push_back(static_cast<char>(hex_digit(line[i + 2]) * 16 + hex_digit(line[i + 3])));
                    text->raw.push_back(true);
                    i += 3;
                    continue;
                }
                if (next == '"' || next == '\\') {
                    text->bytes.push_back(next);
                    text->raw.push_back(false);
                    ++i;
                    continue;
                }
            }
            text->bytes.push_back(c);
            text->raw.push_back(false);
        }
        if (in_quotes) throw std::invalid_argument("unterminated quotes");
        words.push_back(std::move(word));
    }
    return words;
}

// Unquoted bytes as hex: "7FFFFFFF", "0x0A0B", or COUNT*HEX for a repeated run ("100*00").
std::string hex_bytes(std::string_view text) {
    std::int64_t repeat = 1;
    if (auto star = text.find('*'); star != std::string_view::npos) {
        repeat = parse_number(text.substr(0, star));
        if (repeat < 0) throw std::invalid_argument("negative repeat count");
        text.remove_prefix(star + 1);
    }
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.empty() || text.size() % 2 != 0) throw std::invalid_argument("hex bytes need an even number of digits");
    std::string one;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = hex_digit(text[i]);
        int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) throw std::invalid_argument("not hex: " + std::string(text));
        one.push_back(static_cast<char>(high * 16 + low));
    }
    std::string out;
    for (std::int64_t r = 0; r < repeat; ++r) out += one;
    return out;
}

// A byte value: quoted text is translated to EBCDIC, anything else is hex.
std::string byte_value(const WordText& text) { return text.quoted ? text.ebcdic() : hex_bytes(text.plain()); }

std::uint64_t unsigned_number(const WordText& text) {
    std::int64_t n = parse_number(text.plain());
    if (n < 0) throw std::invalid_argument("negative number: " + text.plain());
    return static_cast<std::uint64_t>(n);
}

struct Frame {
    SaveFileBuilder builder;
    Entry* outer = nullptr;  // the nested entry of the enclosing file
    int line = 0;
};

class Reader;

// The words after a line's keyword ("truncate=100" reads as "truncate 100").
using Args = std::vector<Word>;

// One kind of line: its keyword, its form and meaning as the help shows them, and its reader.
struct LineKind {
    std::string_view keyword;
    std::string_view form;
    std::string_view meaning;
    void (Reader::*read)(const std::string& keyword, const Args& args);
};

// One entry option; `flag` options take no value.
struct OptionKind {
    std::string_view name;
    std::string_view form;
    std::string_view meaning;
    bool flag;
    void (*apply)(Entry& e, const WordText& value);
};

const WordText& one(const Args& args, std::string_view keyword) {
    if (args.size() != 1 || args[0].value) throw std::invalid_argument(std::string(keyword) + " takes one value");
    return args[0].key;
}

std::uint32_t u32_number(const WordText& v, const char* what) {
    std::uint64_t n = unsigned_number(v);
    if (n > std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument(std::string(what) + " over 32 bits");
    return static_cast<std::uint32_t>(n);
}

const OptionKind kEntryOptions[] = {
    {"code", "code=HHHH", "the two code bytes at 35-36 (default 0000)", false,
     [](Entry& e, const WordText& v) {
         std::string bytes = hex_bytes(v.plain());
         if (bytes.size() != 2) throw std::invalid_argument("code is 4 hex digits");
         e.code(static_cast<std::uint8_t>(bytes[0]), static_cast<std::uint8_t>(bytes[1]));
     }},
    {"records", "records=N", "N records written and N as the count (N ≥ 1)", false,
     [](Entry& e, const WordText& v) { e.records(unsigned_number(v)); }},
    {"emit", "emit=N", "only the number of records written (default 9, or what the data needs)", false,
     [](Entry& e, const WordText& v) { e.emit(unsigned_number(v)); }},
    {"count", "count=V", "only the count at 205-208, low 32 bits: `0`, `8`, `-1`, `0x7FFFFFFF`, ...", false,
     [](Entry& e, const WordText& v) { e.count(parse_number(v.plain())); }},
    {"descriptor", "descriptor=TEXT", "10 characters at 259-268 of the entry's 9th record", false,
     [](Entry& e, const WordText& v) { e.descriptor_ebcdic(v.ebcdic()); }},
    {"compressed", "compressed=N",
     "the 512-byte header and N pseudo-random bytes; the next entry starts at the next 512-byte boundary of the "
     "payload stream; the count defaults to an overstated 1 + 2·⌈N/512⌉",
     false, [](Entry& e, const WordText& v) { e.compressed(u32_number(v, "compressed length")); }},
    {"packed", "packed", "(compressed) the next entry starts right after the bytes, inside a record", true,
     [](Entry& e, const WordText&) { e.packed(); }},
    {"fill", "fill=zero\\|pattern", "what the records after the header hold (default zero)", false,
     [](Entry& e, const WordText& v) {
         if (v.plain() != "zero" && v.plain() != "pattern") throw std::invalid_argument("fill is zero or pattern");
         e.fill(v.plain() == "zero" ? Fill::zero : Fill::pattern);
     }},
    {"sparse", "sparse", "records from the 10th on are left as a hole (zeros, no trailers)", true,
     [](Entry& e, const WordText&) { e.sparse(); }},
};

class Reader {
public:
    Reader() { frames_.push_back(std::make_unique<Frame>()); }

    void line(std::vector<Word> words);

    SaveFileBuilder finish() {
        if (frames_.size() > 1) throw DescriptionError(frames_.back()->line, "nested without end");
        return std::move(frames_.front()->builder);
    }

    int line_ = 0;

    SaveFileBuilder& builder() { return frames_.back()->builder; }

    void read_format(const std::string&, const Args& args) {
        std::string f = one(args, "format").plain();
        if (f != "plain" && f != "realistic") throw std::invalid_argument("format is plain or realistic");
        builder().realistic(f == "realistic");
    }

    void read_seed(const std::string&, const Args& args) { builder().seed(unsigned_number(one(args, "seed"))); }

    void read_header(const std::string&, const Args& args) {
        if (args.size() == 1 && args[0].value && args[0].key.plain() == "records") {
            builder().header_records(unsigned_number(*args[0].value));
        } else {
            builder().header_records(unsigned_number(one(args, "header")));
        }
    }

    void read_entry(const std::string& keyword, const Args& args) {
        if (args.empty() || args[0].value) throw std::invalid_argument(keyword + " needs a name first");
        SaveFileBuilder& b = builder();
        Entry& e = b.entry_ebcdic(args[0].key.ebcdic());
        if (keyword == "nested") e.code(0x13, 0x90);
        for (std::size_t i = 1; i < args.size(); ++i) option(e, args[i]);
        e.check();
        if (keyword == "nested") {
            auto frame = std::make_unique<Frame>();
            frame->builder.realistic(b.format().realistic).seed(b.format().seed);
            frame->outer = &e;
            frame->line = line_;
            frames_.push_back(std::move(frame));
        }
    }

    void read_end(const std::string&, const Args&) {
        if (frames_.size() == 1) throw std::invalid_argument("end without nested");
        std::unique_ptr<Frame> inner = std::move(frames_.back());
        frames_.pop_back();
        inner->outer->nested(inner->builder);
        inner->outer->check();
    }

    void read_raw(const std::string&, const Args& args) {
        SaveFileBuilder& b = builder();
        if (b.entries().empty()) throw std::invalid_argument("raw before any entry");
        if (args.size() < 2 || args[0].value || args[1].value) {
            throw std::invalid_argument("raw needs POSITION VALUE [record=N]");
        }
        std::uint64_t record = 1;
        for (std::size_t i = 2; i < args.size(); ++i) {
            if (args[i].key.plain() != "record" || !args[i].value) {
                throw std::invalid_argument("unknown raw option " + args[i].key.plain());
            }
            record = unsigned_number(*args[i].value);
        }
        b.entries().back().raw(record, unsigned_number(args[0].key), byte_value(args[1].key));
    }

    void read_patch(const std::string&, const Args& args) {
        if (args.size() != 2 || args[0].value || args[1].value) throw std::invalid_argument("patch needs OFFSET VALUE");
        builder().patch(unsigned_number(args[0].key), byte_value(args[1].key));
    }

    void read_append(const std::string&, const Args& args) { builder().append(byte_value(one(args, "append"))); }

    void read_truncate(const std::string&, const Args& args) {
        builder().truncate(unsigned_number(one(args, "truncate")));
    }

private:
    static void option(Entry& e, const Word& w) {
        const std::string key = w.key.plain();
        for (const OptionKind& kind : kEntryOptions) {
            if (kind.name != key) continue;
            if (kind.flag != !w.value) {
                throw std::invalid_argument(kind.flag ? "entry flag " + key + " takes no value"
                                                      : "entry option " + key + " needs a value");
            }
            kind.apply(e, w.value ? *w.value : w.key);
            return;
        }
        throw std::invalid_argument((w.value ? "unknown entry option " : "unknown entry flag ") + key);
    }

    std::vector<std::unique_ptr<Frame>> frames_;
};

const LineKind kLines[] = {
    {"format", "format plain\\|realistic",
     "realistic: trailers with the record number (bytes 513-516, big-endian, from 1), record 1 bytes 9-12 the "
     "file's record count, entry headers with FFFFFFFFh at 1-4, the count of following 512-byte blocks at 73-76, "
     "`L/D OBJECT DESCRIPTOR` (EBCDIC) at 151-171 and the compressed length at 373-376. Default plain: only name, "
     "code, count and descriptor, everything else zero",
     &Reader::read_format},
    {"seed", "seed N", "seed of the pseudo-random bytes (default 1)", &Reader::read_seed},
    {"header", "header N", "number of header records (default 8; 0 and more allowed)", &Reader::read_header},
    {"entry", "entry NAME [options]", "one entry, name at 5-34 (EBCDIC, blank padded), options below",
     &Reader::read_entry},
    {"nested", "nested NAME [options]",
     "an entry (code 1390 unless given) whose data is the save file described by the following lines, up to a "
     "line `end`",
     &Reader::read_entry},
    {"end", "end", "ends the lines of a `nested` entry", &Reader::read_end},
    {"raw", "raw POS VALUE [record=N]",
     "bytes at position POS (1-528) of the last entry's first (or Nth) record; in an entry that starts inside a "
     "record, positions count in the payload stream (1-512)",
     &Reader::read_raw},
    {"patch", "patch OFFSET VALUE", "bytes at a file offset (from 0), over everything else", &Reader::read_patch},
    {"append", "append VALUE", "bytes after the last record (a size that is not a multiple of 528)",
     &Reader::read_append},
    {"truncate", "truncate BYTES", "the file cut at this size, at any byte", &Reader::read_truncate},
};

void Reader::line(std::vector<Word> words) {
    Word& first = words.front();
    std::string keyword = first.key.plain();
    Args args;
    if (first.value) args.push_back(Word{*first.value, std::nullopt});
    for (std::size_t i = 1; i < words.size(); ++i) args.push_back(std::move(words[i]));
    for (const LineKind& kind : kLines) {
        if (kind.keyword == keyword) return (this->*kind.read)(keyword, args);
    }
    throw std::invalid_argument("unknown line " + keyword);
}

constexpr std::string_view kIntroduction =
    "One item a line; blank lines and lines starting with `#` are ignored. Words are separated by\n"
    "blanks; `\"...\"` quotes blanks and `=`; inside a word `\\\"` and `\\\\` stand for `\"` and `\\`, and\n"
    "`\\xNN` is one raw byte (EBCDIC as it stands, not translated). Names and texts are in code page\n"
    "865 or UTF-8 and are translated to EBCDIC: letters, digits, blank, `. _ / $ # @ - , ( ) + * & % ' = : ; ? \" < > !`\n"
    "with their common EBCDIC codes, and `Æ Ø Å æ ø å` where EBCDIC code page 277 has them\n"
    "(`7B 7C 5B C0 6A D0`, the codes of `# @ $ { ! }` to the lister). Numbers are decimal or `0x` hex,\n"
    "may be negative, and may end in K, M, G. Byte values are hex (`7FFFFFFF`, `100*00` = 100 zero\n"
    "bytes) or, quoted, EBCDIC text (`\"ABC\"`).\n";

void table(std::string& out, std::string_view head, auto&& rows) {
    out += "| ";
    out += head;
    out += " | meaning |\n|---|---|\n";
    for (const auto& row : rows) {
        out += "| `";
        out += row.form;
        out += "` | ";
        out += row.meaning;
        out += " |\n";
    }
}

}  // namespace

std::int64_t parse_number(std::string_view text) {
    std::string_view t = text;
    bool negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.starts_with("0x") || t.starts_with("0X")) {
        base = 16;
        t.remove_prefix(2);
    }
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < t.size(); ++i) {
        int d = hex_digit(t[i]);
        if (d < 0 || d >= base) break;
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / base) {
            throw std::invalid_argument("number too large: " + std::string(text));
        }
        value = value * base + d;
    }
    if (i == 0) throw std::invalid_argument("not a number: " + std::string(text));
    std::string_view suffix = t.substr(i);
    int shift = 0;
    if (!suffix.empty()) {
        std::string s(suffix);
        if (s.size() == 3 && (s[1] == 'i' || s[1] == 'I') && (s[2] == 'B' || s[2] == 'b')) s.resize(1);
        switch (s.size() == 1 ? std::toupper(static_cast<unsigned char>(s[0])) : 0) {
            case 'K': shift = 10; break;
            case 'M': shift = 20; break;
            case 'G': shift = 30; break;
            case 'T': shift = 40; break;
            default: throw std::invalid_argument("not a number: " + std::string(text));
        }
    }
    if (shift > 0 && value > (std::numeric_limits<std::uint64_t>::max() >> shift)) {
        throw std::invalid_argument("number too large: " + std::string(text));
    }
    value <<= shift;
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0)) {
        throw std::invalid_argument("number too large: " + std::string(text));
    }
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

std::string description_reference() {
    std::string out(kIntroduction);
    out += "\n";
    table(out, "line", kLines);
    out += "\nEntry options:\n\n";
    table(out, "option", kEntryOptions);
    out += "\nA `key=value` form works for the line keyword too: `truncate=1000`.\n";
    return out;
}

SaveFileBuilder parse_description(std::string_view text) {
    Reader reader;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++reader.line_;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        try {
            reader.line(split_words(line));
        } catch (const DescriptionError&) {
            throw;
        } catch (const std::invalid_argument& e) {
            throw DescriptionError(reader.line_, e.what());
        }
    }
    return reader.finish();
}

}  // namespace veld::savgen
