// The table of a data member: the text forms of field values, its CSV and JSON rows, and the
// notes on its fields.
#include "view/records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace veld::view {

namespace {

using savfile::FieldValue;

std::string two(int v) {
    char out[8];
    std::snprintf(out, sizeof out, "%02d", v);
    return out;
}

std::string date_text(const FieldValue::Parts& p) {
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", p.year, p.month, p.day);
    return out;
}

std::string time_text(const FieldValue::Parts& p) { return two(p.hour) + ":" + two(p.minute) + ":" + two(p.second); }

// The shortest digits that read back to the same value (of a binary32, as one), written in
// fixed form from 1e-7 to below 1e21 and in exponent form outside (as JavaScript writes
// numbers). By printf and strtod, which every library the program and the page are built with
// has (not all have std::to_chars for floats); the C locale is the only one they run in.
std::string real_text(const FieldValue& v) {
    // NaN and the infinities leave first: NaN equals nothing, so the search below could not
    // confirm any digits for it, and their printf forms have no exponent for strchr to find.
    if (std::isnan(v.real)) return "NaN";
    if (std::isinf(v.real)) return v.real < 0 ? "-Infinity" : "Infinity";
    if (v.real == 0) return std::signbit(v.real) ? "-0" : "0";
    char out[64];
    auto reads_back = [&](int digits) {
        std::snprintf(out, sizeof out, "%.*e", digits - 1, v.real);
        const double back = std::strtod(out, nullptr);
        // A binary32 is compared after narrowing, so 0.1f needs one digit; compared as a double,
        // its widened value 0.10000000149011612 would need 17.
        return v.single ? static_cast<float>(back) == static_cast<float>(v.real) : back == v.real;
    };
    // More digits never read back worse, so the fewest are found by halving: 17 always do.
    int low = 1, high = 17;
    // high is a count known to read back and the counts below low are known to fail, so the two
    // meet at the fewest, after at most five probes for 1 to 17.
    while (low < high) {
        const int middle = (low + high) / 2;
        if (reads_back(middle)) high = middle;
        else low = middle + 1;
    }
    const int digits = low;
    // The buffer still holds the last probe, which may have had another number of digits, so the
    // chosen form is printed again.
    std::snprintf(out, sizeof out, "%.*e", digits - 1, v.real);
    const double magnitude = std::fabs(v.real);
    if (magnitude < 1e-7 || magnitude >= 1e21) return out;
    const int exponent = std::atoi(std::strchr(out, 'e') + 1);
    // The decimals are the digits left after the point: 12.5 has 3 digits and exponent 1, so 3 - 1
    // - 1 = 1 decimal; 1500 has 2 digits and exponent 3, and the resulting -2 is raised to 0.
    std::snprintf(out, sizeof out, "%.*f", std::max(0, digits - 1 - exponent), v.real);
    return out;
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::optional<std::string> value_text(const FieldValue& v) {
    switch (v.kind) {
        case FieldValue::Kind::number: return v.number;
        case FieldValue::Kind::real: return real_text(v);
        case FieldValue::Kind::date: return date_text(v.parts);
        case FieldValue::Kind::time: return time_text(v.parts);
        case FieldValue::Kind::timestamp:
            return date_text(v.parts) + "T" + time_text(v.parts) + (v.parts.fraction.empty() ? "" : "." + v.parts.fraction);
        case FieldValue::Kind::bytes: return hex_text(v.bytes);
        case FieldValue::Kind::text: return std::nullopt;
    }
    return std::nullopt;
}

// The decoder, the fields and the sink are held by reference or span, so they must outlive the
// writer. names_, keys_ and counts_ run parallel to fields_, one entry per field, and share its
// index.
TableWriter::TableWriter(TableFormat format, savfile::TextDecoder& decoder, Texts& names,
                         std::span<const savfile::Field> fields, const TableOptions& options, Sink& sink)
    : format_(format), decoder_(decoder), fields_(fields), options_(options), sink_(sink), counts_(fields.size()) {
    for (const savfile::Field& f : fields) {
        names_.push_back(names.convert(f.name, [] { return std::string("field name"); }));
        keys_.push_back(nlohmann::ordered_json(names_.back().utf8("\uFFFD")).dump());
    }
}

void TableWriter::begin() {
    // No line break here: each row starts with its own, so an array without rows closes as [] on
    // one line.
    if (format_ == TableFormat::json) return sink_.out("[");
    line_.clear();
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (i > 0) line_ += ',';
        line_ += csv_field(shown(names_[i]), options_.formula_guard);
    }
    line_ += "\r\n";
    sink_.out(line_);
}

void TableWriter::end() {
    if (format_ == TableFormat::json) sink_.out(rows_ == 0 ? "]\n" : "\n]\n");
}

// The reference is to text_, which the next call overwrites, so the result must be used before
// another value is decoded. A call for an inexact text adds to the count, hence one call per
// value.
const savfile::DecodedText& TableWriter::text_of(std::size_t i, const FieldValue& v) {
    if (savfile::decode_text(decoder_, v, options_.forced, options_.keep_blanks, text_) != savfile::TextResult::exact)
        ++counts_[i].undecodable;
    return text_;
}

// The first two causes are flags because their notes give no number; invalid values are counted,
// since their note says how many there were.
void TableWriter::count(std::size_t i, const FieldValue& v) {
    if (v.kind != FieldValue::Kind::bytes) return;
    switch (v.why) {
        case FieldValue::Why::not_decoded: counts_[i].not_decoded = true; break;
        case FieldValue::Why::no_conversion: counts_[i].no_conversion = true; break;
        case FieldValue::Why::invalid: ++counts_[i].invalid; break;
        case FieldValue::Why::none: break;
    }
}

std::string TableWriter::csv_cell(std::size_t i, const FieldValue& v) {
    if (std::optional<std::string> text = value_text(v)) return csv_field(*text, false);
    return csv_field(shown(text_of(i, v)), options_.formula_guard);
}

// Gives the value as finished JSON, which row appends unchanged: numbers and finite floats without
// quotes, the other forms through dump, which quotes and escapes them.
std::string TableWriter::json_value(std::size_t i, const FieldValue& v, nlohmann::ordered_json& texts_of_row,
                                    JsonTexts& texts) {
    switch (v.kind) {
        case FieldValue::Kind::number: return v.number;
        case FieldValue::Kind::real:
            if (std::isfinite(v.real)) return real_text(v);
            return nlohmann::ordered_json(real_text(v)).dump();
        case FieldValue::Kind::text: {
            const std::string key = names_[i].utf8("\uFFFD");
            texts.set(key, text_of(i, v));
            // With the replace handler, ill-formed UTF-8 becomes U+FFFD; the default handler would
            // throw.
            return texts_of_row[key].dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        }
        // Date, time, timestamp and bytes arrive here, and value_text has a form for each, so the
        // optional can be dereferenced.
        default: return nlohmann::ordered_json(*value_text(v)).dump();
    }
}

void TableWriter::row(std::span<const std::span<const std::uint8_t>> fields) {
    line_.clear();
    if (format_ == TableFormat::csv) {
        for (std::size_t i = 0; i < fields.size() && i < fields_.size(); ++i) {
            const FieldValue v = savfile::decode_field(fields_[i], fields[i]);
            count(i, v);
            if (i > 0) line_ += ',';
            line_ += csv_cell(i, v);
        }
        line_ += "\r\n";
    } else {
        nlohmann::ordered_json texts = nlohmann::ordered_json::object();
        JsonTexts undecodable(texts);
        // rows_ is still 0 during the first record, so the comma goes before each later one and
        // none is left hanging at the end.
        line_ += rows_ == 0 ? "\n  {" : ",\n  {";
        for (std::size_t i = 0; i < fields.size() && i < fields_.size(); ++i) {
            const FieldValue v = savfile::decode_field(fields_[i], fields[i]);
            count(i, v);
            if (i > 0) line_ += ", ";
            // The object is put together by hand because its numbers must keep their exact text,
            // which a JSON value holding them as doubles could lose.
            line_ += keys_[i];
            line_ += ": ";
            line_ += json_value(i, v, texts, undecodable);
        }
        // Must come after the last field is set and before the lookup, which expects the collected
        // entries in texts.
        undecodable.finish();
        if (texts.contains("undecodable")) {
            line_ += ", \"undecodable\": {";
            bool first = true;
            for (const auto& [key, shown_form] : texts["undecodable"].items()) {
                if (!first) line_ += ", ";
                first = false;
                line_ += nlohmann::ordered_json(key).dump() + ": " + shown_form.dump();
            }
            line_ += "}";
        }
        line_ += "}";
    }
    // Counted after the line is built, since the separator above depends on the old value; end
    // uses the same count to tell whether there were rows.
    ++rows_;
    sink_.out(line_);
}

std::vector<std::string> TableWriter::notes() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Counts& c = counts_[i];
        const savfile::Field& f = fields_[i];
        const std::string field = "field " + shown(names_[i]);
        if (c.not_decoded) {
            // A type without a name is given by its code, as "(type 1234h)"; a named one gets its
            // name, a comma and the code.
            const std::string_view type = savfile::field_type_name(f.type);
            out.push_back(field + " (" + (type.empty() ? "type " : std::string(type) + ", ") + savfile::hex(f.type, 4) +
                          "h) is written as hex: the type is not decoded");
        }
        if (c.no_conversion)
            out.push_back(field + " is written as hex: no conversion for its graphic CCSID " +
                          std::to_string(f.ccsid.value_or(0)));
        if (c.invalid > 0)
            out.push_back(field + ": " + plural(c.invalid, "value is", "values are") + " not " +
                          std::string(savfile::field_type_name(f.type)) + " (written as hex)");
        if (c.undecodable > 0)
            out.push_back(field + ": " + plural(c.undecodable, "value holds", "values hold") +
                          " bytes without a character in its CCSID (" +
                          (format_ == TableFormat::csv ? "written as \\xHH)" : "U+FFFD, and under \"undecodable\")"));
    }
    return out;
}

}  // namespace veld::view
