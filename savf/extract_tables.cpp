// savf extract of data members: MEMBER.bin with MEMBER.fields.json (--all), and the table
// forms MEMBER.csv and MEMBER.json (--data).

#include "savf/extract_private.h"

namespace veld::savf::extract_detail {

// MEMBER.fields.json: the member's names, its record length and count, the file's field list.
json Extractor::fields_document(const Target& t, std::optional<std::uint16_t> record_length, std::uint64_t records) {
    const savfile::MemberEntry& e = t.entry;
    json list = json::array();
    for (const savfile::Field& f : e.object->fields) {
        const std::string_view type = savfile::field_type_name(f.type);
        json field;
        view::JsonTexts field_texts(field);
        field_texts.set("name", name(f.name, "field name"));
        field["type"] = type.empty() ? json(nullptr) : json(std::string(type));
        field["type_code"] = f.type;
        field["offset"] = f.offset;
        field["length"] = f.length;
        field["digits"] = f.digits;
        field["decimals"] = f.decimals;
        field["ccsid"] = f.ccsid ? json(*f.ccsid) : json(nullptr);
        field_texts.finish();
        list.push_back(std::move(field));
    }
    json doc;
    view::JsonTexts doc_texts(doc);
    doc_texts.set("library", t.library);
    doc_texts.set("file", t.file);
    doc_texts.set("member", t.member);
    if (e.object->record_format) doc_texts.set("record_format", name(*e.object->record_format, "record format"));
    else doc["record_format"] = nullptr;
    doc["record_length"] = record_length ? json(*record_length) : json(nullptr);
    doc["records"] = records;
    doc["fields"] = std::move(list);
    doc_texts.finish();
    return doc;
}

// MEMBER.bin, the active records back to back as stored, and MEMBER.fields.json, the fields of
// the file's field list.
void Extractor::write_data(const Target& t, Result& r) {
    const savfile::MemberEntry& e = t.entry;
    const std::string data_stem = tree_.data_stem(t.folder, t.member);
    OutFile out = out_file(t, data_stem + ".bin");
    OutFile fields = out_file(t, data_stem + ".fields.json", false);
    if (!out.open(o_.force)) {
        ++r.failed;
        return not_written(r, out.path(), *out.error());
    }
    if (!fields.open(o_.force)) {
        ++r.failed;
        return not_written(r, fields.path(), *fields.error());
    }
    RawRecords raw(out);
    savfile::MemberDecoder d(raw);
    std::optional<std::string> problem = savfile::decode_member(e, t.body, d);
    fields.write(fields_document(t, d.record_length(), d.records()).dump(2, ' ', false, json::error_handler_t::replace) +
                 "\n");
    // The fields without their records would describe nothing: they are kept only with them.
    const bool records_ok = out.close();
    if (!records_ok || !fields.close()) {
        ++r.failed;
        return records_ok ? not_written(r, fields.path(), *fields.error()) : not_written(r, out.path(), *out.error());
    }
    if (problem)
        return failed(r, e.block, t.label, *problem, ExitStatus::problems,
                      "; " + plural(d.records(), "record", "records") + " written to " + out.path() +
                          ", which is incomplete");
    ++r.data;
    if (!o_.json && !o_.to_stdout)
        r.out(view::shown_host(out.path()) + "  " + plural(d.records(), "record", "records") + "  fields in " +
                    view::shown_host(fields.path()) + "\n");
    if (o_.json) r.written.push_back(written_json(out.path(), t.library, t.file, t.member, "data", d.records(), std::nullopt, &fields.path()));
}

// MEMBER.csv (MEMBER.json): the active records, a row each, each field by its type. A member
// whose records the field list does not lay out is written as --all writes it, MEMBER.bin and
// MEMBER.fields.json, and a note says why. Each file goes through the member's held folder and
// is committed as every file is.
void Extractor::write_table(const Target& t, Result& r) {
    const savfile::MemberEntry& e = t.entry;
    const view::TableFormat format = *o_.data;
    const std::string extension = format == view::TableFormat::csv ? "csv" : "json";
    const std::string stem = tree_.table_stem(t.folder, t.member, extension);
    const view::TableOptions options{o_.ccsid, o_.keep_blanks, o_.formula_guard};

    // The files are opened once the layout is known, before the first record is written.
    class Rows final : public savfile::RowSink {
    public:
        Rows(Extractor& x, const Target& t, const std::string& stem, const std::string& extension,
             view::TableFormat format, const view::TableOptions& options)
            : x_(x), t_(t), stem_(stem), extension_(extension), format_(format), options_(options) {}

        void layout(const savfile::RecordLayout& layout) override {
            if (layout.understood()) {
                if (!open(table_, stem_ + "." + extension_)) return;
                writer_.emplace(format_, x_.decoder_, x_.texts_, t_.entry.object->fields, options_, *table_);
                writer_->begin();
            } else {
                why_ = layout.why;
                if (open(raw_, stem_ + ".bin")) open(fields_, stem_ + ".fields.json", false);
            }
        }
        void row(std::uint64_t, std::span<const std::uint8_t> record,
                 std::span<const std::span<const std::uint8_t>> fields) override {
            if (writer_) writer_->row(fields);
            else if (raw_) raw_->write({reinterpret_cast<const char*>(record.data()), record.size()});
        }

        Extractor& x_;
        const Target& t_;
        const std::string& stem_;
        const std::string& extension_;
        view::TableFormat format_;
        const view::TableOptions& options_;
        std::optional<OutFile> table_, raw_, fields_;
        std::optional<view::TableWriter> writer_;
        std::optional<std::string> why_;  // of records written as they are stored

    private:
        bool open(std::optional<OutFile>& file, const std::string& path, bool records = true) {
            file.emplace(x_.platform_, t_.handle(), path.substr(t_.folder.size() + 1), x_.shown_path(path),
                         x_.into(records), x_.output_, t_.time);
            return file->open(x_.o_.force);
        }
    };

    Rows rows(*this, t, stem, extension, format, options);
    savfile::TableDecoder d(e.object->fields, rows);
    std::optional<std::string> problem = savfile::decode_table(e, t.body, d);
    const std::uint64_t records = d.records().records();
    const OutFile* second = nullptr;  // MEMBER.fields.json beside MEMBER.bin
    if (rows.table_) {
        if (rows.writer_) rows.writer_->end();
        if (!rows.table_->close()) {
            ++r.failed;
            return not_written(r, rows.table_->path(), *rows.table_->error());
        }
    } else {
        OutFile& raw = *rows.raw_;
        // The records are not written without their fields (whose file could not be made), nor
        // the fields kept without their records, as write_data() keeps them.
        if (rows.fields_ && rows.fields_->error()) {
            ++r.failed;
            return not_written(r, rows.fields_->path(), *rows.fields_->error());
        }
        if (rows.fields_)
            rows.fields_->write(fields_document(t, d.records().record_length(), records)
                                    .dump(2, ' ', false, json::error_handler_t::replace) +
                                "\n");
        const bool records_ok = raw.close();
        if (!records_ok || !rows.fields_->close()) {
            ++r.failed;
            return records_ok ? not_written(r, rows.fields_->path(), *rows.fields_->error())
                              : not_written(r, raw.path(), *raw.error());
        }
        second = &*rows.fields_;
    }
    const OutFile& out = rows.table_ ? *rows.table_ : *rows.raw_;
    if (problem)
        return failed(r, e.block, t.label, *problem, ExitStatus::problems,
                      "; " + plural(records, "record", "records") + " written to " + out.path() +
                          ", which is incomplete");
    const std::string member = o_.file + ": member " + view::shown(t.label) + ": ";
    if (rows.why_)
        r.error(member + "its records are not laid out as its field list says (" + *rows.why_ +
                      "): written as they are stored, " + view::shown_host(out.path()) + " and " +
                      view::shown_host(second->path()));
    if (rows.writer_)
        for (const std::string& note : rows.writer_->notes()) r.error(member + note);
    ++r.data;
    if (!o_.json && !o_.to_stdout) {
        std::string line = view::shown_host(out.path()) + "  " + plural(records, "record", "records");
        if (second) line += "  fields in " + view::shown_host(second->path());
        else line += "  " + plural(e.object->fields.size(), "field", "fields");
        r.out(line + "\n");
    }
    if (o_.json)
        r.written.push_back(written_json(out.path(), t.library, t.file, t.member, "data", records, std::nullopt, second ? &second->path() : nullptr));
}

}  // namespace veld::savf::extract_detail
