// The records of a data member as a table, the same for every front end: each field's value in
// its text form, the CSV and the JSON of the rows, and the notes on what did not come out as a
// value.
//
// Contract, stated once:
// - The text form of a value (savfile/record.h gives the values): a number as its exact
//   decimal text ("-12.50"); a float in the shortest form that reads back to it ("0.1",
//   "1e+300"; "NaN", "Infinity", "-Infinity"); a text in UTF-8, a fixed-length text without its
//   padding unless `keep_blanks`; a date as 2024-05-01, a time as 13:04:05, a timestamp as
//   2024-05-01T13:04:05.123456 (the fraction as stored); bytes that are no value as upper-case
//   hexadecimal, two digits a byte.
// - CSV (RFC 4180, UTF-8, CRLF): a header row of the field names, then one row per record. A
//   text is in the shown form (view.h) and under the formula guard, as every CSV of the view;
//   numbers, floats, dates, times and hex are not texts, so a negative number keeps its sign.
// - JSON: an array with one object per record on a line of its own, its keys the field names
//   in order. Numbers are JSON numbers written exactly as their decimal text (nothing rounded
//   through a double), floats JSON numbers (NaN and the infinities, which JSON lacks, as the
//   strings above), everything else a string; texts by the view's JSON rule ("undecodable"
//   at the end of a record whose texts did not all decode).
// - Notes, one per field and kind, at the end: a type written as hex, values that were not
//   values of their type (written as hex), texts that did not decode exactly, graphic text
//   whose CCSID has no conversion. Each names the field and how many values it concerns.
// - Memory is one record's texts, whatever the number of records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "savfile/record.h"
#include "view/view.h"

namespace veld::view {

// The text form of a number, float or date/time value, or the hex of bytes; none for a text.
std::optional<std::string> value_text(const savfile::FieldValue& value);

struct TableOptions {
    std::optional<savfile::Ccsid> forced;  // --ccsid: wins over the CCSID of every EBCDIC text
    bool keep_blanks = false;
    bool formula_guard = true;
};

enum class TableFormat : std::uint8_t { csv, json };

class TableWriter {
public:
    // `names` converts the field names (notes on them go there).
    TableWriter(TableFormat format, savfile::TextDecoder& decoder, Texts& names,
                std::span<const savfile::Field> fields, const TableOptions& options, Sink& sink);

    void begin();  // the header row, or the array's start
    // A record: the bytes of each field, in the order of the field list.
    void row(std::span<const std::span<const std::uint8_t>> fields);
    void end();    // the array's end

    // The notes, "field NAME: ...", each once, in the order of the fields.
    std::vector<std::string> notes() const;

private:
    struct Counts {
        bool not_decoded = false;
        bool no_conversion = false;
        std::uint64_t invalid = 0;
        std::uint64_t undecodable = 0;
    };
    std::string csv_cell(std::size_t i, const savfile::FieldValue& value);
    std::string json_value(std::size_t i, const savfile::FieldValue& value, nlohmann::ordered_json& texts_of_row,
                           JsonTexts& texts);
    const savfile::DecodedText& text_of(std::size_t i, const savfile::FieldValue& value);
    void count(std::size_t i, const savfile::FieldValue& value);

    TableFormat format_;
    savfile::TextDecoder& decoder_;
    std::span<const savfile::Field> fields_;
    TableOptions options_;
    Sink& sink_;
    std::vector<Decoded> names_;
    std::vector<std::string> keys_;  // the names as JSON strings
    std::vector<Counts> counts_;
    std::uint64_t rows_ = 0;
    savfile::DecodedText text_;
    std::string line_;
};

}  // namespace veld::view
