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

class Reader {
public:
    Reader() { frames_.push_back(std::make_unique<Frame>()); }

    void line(std::vector<Word> words) {
        Word& first = words.front();
        std::string keyword = first.key.plain();
        // "truncate=100" reads as "truncate 100".
        std::vector<Word> args;
        if (first.value) args.push_back(Word{*first.value, std::nullopt});
        for (std::size_t i = 1; i < words.size(); ++i) args.push_back(std::move(words[i]));
        SaveFileBuilder& b = frames_.back()->builder;
        if (keyword == "format") {
            std::string f = one(args, "format").plain();
            if (f != "plain" && f != "realistic") throw std::invalid_argument("format is plain or realistic");
            b.realistic(f == "realistic");
        } else if (keyword == "seed") {
            b.seed(unsigned_number(one(args, "seed")));
        } else if (keyword == "header") {
            if (args.size() == 1 && args[0].value && args[0].key.plain() == "records") {
                b.header_records(unsigned_number(*args[0].value));
            } else {
                b.header_records(unsigned_number(one(args, "header")));
            }
        } else if (keyword == "entry" || keyword == "nested") {
            if (args.empty() || args[0].value) throw std::invalid_argument(keyword + " needs a name first");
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
        } else if (keyword == "end") {
            if (frames_.size() == 1) throw std::invalid_argument("end without nested");
            std::unique_ptr<Frame> inner = std::move(frames_.back());
            frames_.pop_back();
            inner->outer->nested(inner->builder);
            inner->outer->check();
        } else if (keyword == "raw") {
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
        } else if (keyword == "patch") {
            if (args.size() != 2 || args[0].value || args[1].value) throw std::invalid_argument("patch needs OFFSET VALUE");
            b.patch(unsigned_number(args[0].key), byte_value(args[1].key));
        } else if (keyword == "append") {
            b.append(byte_value(one(args, "append")));
        } else if (keyword == "truncate") {
            b.truncate(unsigned_number(one(args, "truncate")));
        } else {
            throw std::invalid_argument("unknown line " + keyword);
        }
    }

    SaveFileBuilder finish() {
        if (frames_.size() > 1) throw DescriptionError(frames_.back()->line, "nested without end");
        return std::move(frames_.front()->builder);
    }

    int line_ = 0;

private:
    static const WordText& one(const std::vector<Word>& args, const std::string& keyword) {
        if (args.size() != 1 || args[0].value) throw std::invalid_argument(keyword + " takes one value");
        return args[0].key;
    }

    static void option(Entry& e, const Word& w) {
        std::string key = w.key.plain();
        if (!w.value) {
            if (key == "packed") {
                e.packed();
            } else if (key == "sparse") {
                e.sparse();
            } else {
                throw std::invalid_argument("unknown entry flag " + key);
            }
            return;
        }
        const WordText& v = *w.value;
        if (key == "code") {
            std::string bytes = hex_bytes(v.plain());
            if (bytes.size() != 2) throw std::invalid_argument("code is 4 hex digits");
            e.code(static_cast<std::uint8_t>(bytes[0]), static_cast<std::uint8_t>(bytes[1]));
        } else if (key == "records") {
            e.records(unsigned_number(v));
        } else if (key == "emit") {
            e.emit(unsigned_number(v));
        } else if (key == "count") {
            e.count(parse_number(v.plain()));
        } else if (key == "descriptor") {
            e.descriptor_ebcdic(v.ebcdic());
        } else if (key == "compressed") {
            std::uint64_t n = unsigned_number(v);
            if (n > std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument("compressed length over 32 bits");
            e.compressed(static_cast<std::uint32_t>(n));
        } else if (key == "fill") {
            if (v.plain() != "zero" && v.plain() != "pattern") throw std::invalid_argument("fill is zero or pattern");
            e.fill(v.plain() == "zero" ? Fill::zero : Fill::pattern);
        } else {
            throw std::invalid_argument("unknown entry option " + key);
        }
    }

    std::vector<std::unique_ptr<Frame>> frames_;
};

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
