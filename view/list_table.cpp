// The table of a save: a header block and a table of objects, members and nested saves under
// their file.
#include <algorithm>
#include <map>

#include "view/selection_private.h"
#include "view/view.h"

namespace veld::view {

namespace {

const std::string kNotGiven = "-";

std::string given(const std::optional<Decoded>& text) { return text ? shown(*text) : kNotGiven; }
// A cell of a table: only as much of the text as the table may show (Table::add cuts the rest).
std::string cell(const Decoded& text) { return shown(text, kLongestCell + 1); }
// An unset text leaves its cell empty, unlike the header block, where given() puts a dash.
std::string cell(const std::optional<Decoded>& text) { return text ? cell(*text) : ""; }

template <class T, class F>
std::string given(const std::optional<T>& value, F&& words) {
    return value ? words(*value) : kNotGiven;
}

// The column, counted from the indent, where the values of the header block begin.
constexpr std::size_t kLabelWidth = 18;

// Writes one line of the header block. "Records:" takes 8 characters and gets 10 blanks. A label
// may have at most 16 characters to keep a blank before its value, which "Release saved on" just
// meets. Trailing blanks are removed, so an empty value leaves only the label.
void field(Sink& output, std::size_t indent, std::string_view label, const std::string& value) {
    std::string line(indent, ' ');
    line += label;
    line += ':';
    if (label.size() + 1 < kLabelWidth) line.append(kLabelWidth - label.size() - 1, ' ');
    line += value;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    output.out(line);
    output.out("\n");
}

// Joins type and model with a hyphen only if both are given; one alone stands by itself, and
// without either the dash is shown.
std::string machine(const SaveTexts& t) {
    if (t.machine_type && t.machine_model) return shown(*t.machine_type) + "-" + shown(*t.machine_model);
    if (t.machine_type) return shown(*t.machine_type);
    if (t.machine_model) return shown(*t.machine_model);
    return kNotGiven;
}

// Whether the last line written is blank; the rows written are counted in `totals`.
bool write_save(const savfile::SaveFile& save, const Selection& selection, ListContext& context, Sink& output,
                Totals& totals, std::size_t indent, const std::string& where, const std::string& file_label,
                const std::string& file_shown) {
    // Works in this order: header block, measuring pass, printing pass with the nested saves of
    // each object below its rows, then the nested saves that belong to no object. Nested saves go
    // through this same function with a deeper indent and the same `totals`.
    SaveTexts st = save_texts(save, context.texts, where);
    auto release = [](const savfile::Release& r) { return release_text(r); };
    auto number = [](auto n) { return std::to_string(n); };
    auto time = [](const savfile::DateTime& t) { return time_text(t); };
    field(output, indent, file_label, file_shown);
    field(output, indent, "Records", std::to_string(save.records));
    // Only the file line and the record count are shown then; neither is blank, hence false.
    if (save.records == 0 && save.objects.empty() && save.nested.empty()) return false;  // an empty save file
    auto command = [](const savfile::SaveCommand& c) { return command_text(c); };
    field(output, indent, "Save command", given(save.save_command, command));
    field(output, indent, "Library", given(st.library));
    field(output, indent, "Saved at", given(save.saved_at, time));
    field(output, indent, "Release saved on", given(save.release_saved_on, release));
    field(output, indent, "Target release", given(save.target_release, release));
    field(output, indent, "System name", given(st.system_name));
    field(output, indent, "Serial number", given(st.serial_number));
    field(output, indent, "Machine", machine(st));
    field(output, indent, "Compressed", compression_text(save.compression));
    field(output, indent, "Objects", given(save.object_count, number));

    Table objects({{"Library"}, {"Object"}, {"Type"}, {"Attribute", false, 3}, {"Owner", false, 2}, {"Size", true},
                   {"Text", false, 1}});
    Table members({{"Member"}, {"Source type"}, {"Text", false, 1}, {"Created"}, {"Changed"}});
    // The rows are made twice, once to measure the columns and once to print them, so that no
    // row is held however many objects the save keeps.
    auto object_row = [&](std::size_t i, ObjectTexts& t) {
        // Hands back the object's texts through `t` as well, since the member rows need its label.
        // Both passes use this function, so the widths measured are those of the cells printed.
        const savfile::Object& o = save.objects[i];
        t = object_texts(o, i, context.texts, where);
        return std::vector<std::string>{cell(t.library),     cell(t.shown_name()), type_text(o.type),
                                        cell(t.attribute),   cell(t.owner),        o.size ? std::to_string(*o.size) : "",
                                        cell(t.text)};
    };
    auto member_row = [&](const savfile::Member& m, const ObjectTexts& t) {
        MemberTexts mt = member_texts(m, t, context.texts, where);
        return std::vector<std::string>{cell(mt.name), cell(mt.source_type), cell(mt.text),
                                        m.created ? time_text(*m.created) : "", m.changed ? time_text(*m.changed) : ""};
    };
    // Starts from the title's width, as the column is at least that wide, and is used below to
    // place the member tables.
    std::size_t library_width = display_width("Library");
    for (std::size_t i = 0; i < save.objects.size(); ++i) {
        if (!selection.object(i)) continue;
        ObjectTexts t;
        std::vector<std::string> row = object_row(i, t);
        // A cell may hold one more than the longest width shown, so that the table can tell that
        // it must be cut; the extra must not count here.
        library_width = std::max(library_width, std::min(display_width(row[0]), kLongestCell));
        objects.measure(row);
        // All the members of the save are measured into one table, so the member rows under
        // different objects line up.
        if (context.members)
            for (std::size_t m = 0; m < save.objects[i].members.size(); ++m)
                if (selection.member(i, m)) members.measure(member_row(save.objects[i].members[m], t));
    }
    // Entries with the same key keep the order of insertion, so the saved save files of one object
    // appear in the order of save.nested.
    std::multimap<std::size_t, std::size_t> nested_at;  // object, nested save
    std::vector<std::size_t> nested_alone;
    for (std::size_t n = 0; n < save.nested.size(); ++n) {
        if (!selection.nested_shown(n)) continue;
        const savfile::NestedSave& ns = save.nested[n];
        // An index beyond the objects is treated like none at all: the nested save is listed after
        // the table instead of being lost.
        if (ns.object && *ns.object < save.objects.size()) nested_at.emplace(*ns.object, n);
        else nested_alone.push_back(n);
    }

    bool blank = false;
    bool shows_any = false;
    // Without a selected object the title line is left out too, rather than standing over nothing.
    for (std::size_t i = 0; i < save.objects.size() && !shows_any; ++i) shows_any = selection.object(i);
    if (shows_any) {
        std::size_t member_indent = indent + library_width + 2;
        // The columns can be set only after every row has been measured, and must be before the
        // first title or row is printed.
        objects.layout(indent, context.width);
        members.layout(member_indent, context.width);
        output.out("\n");
        output.out(objects.title_line());
        output.out("\n");
        for (std::size_t i = 0; i < save.objects.size(); ++i) {
            if (!selection.object(i)) continue;
            // What these conversions had to say was said when they were measured.
            context.texts.keep_notes(false);
            ObjectTexts t;
            output.out(objects.line(object_row(i, t)));
            output.out("\n");
            blank = false;
            totals.object(save.objects[i]);
            const std::vector<savfile::Member>& ms = save.objects[i].members;
            // The member title is printed above the first selected member of each object, so an
            // object without one gets no title.
            bool titled = false;
            for (std::size_t m = 0; context.members && m < ms.size(); ++m) {
                if (!selection.member(i, m)) continue;
                if (!titled) {
                    output.out(members.title_line());
                    output.out("\n");
                    titled = true;
                }
                output.out(members.line(member_row(ms[m], t)));
                output.out("\n");
                totals.member();
            }
            // Switched on again before the nested saves below, whose texts are converted for the
            // first time in the call for them; left off, their notes would be lost.
            context.texts.keep_notes(true);
            auto range = nested_at.equal_range(i);
            for (auto it = range.first; it != range.second; ++it) {
                const savfile::NestedSave& ns = save.nested[it->second];
                std::string label = nested_texts(ns, context.texts, where).label;
                output.out("\n");
                // The result is not needed here, because a line end is written after it in any
                // case and the last line is then blank.
                write_save(ns.save, selection.nested(it->second), context, output, totals, indent + 4,
                           inside(where, label), "Saved save file", label);
                output.out("\n");
                blank = true;
            }
        }
    }
    for (std::size_t n : nested_alone) {
        const savfile::NestedSave& ns = save.nested[n];
        std::string label = nested_texts(ns, context.texts, where).label;
        output.out("\n");
        // Nothing is written after this nested save, so whether the last line is blank is whatever
        // its own call says.
        blank = write_save(ns.save, selection.nested(n), context, output, totals, indent + 4, inside(where, label),
                           "Saved save file", label);
    }
    return blank;
}

}  // namespace

// Lists the file with everything in it, then one set of totals for the whole listing, collected by
// the nested calls through the shared `totals`.
void write_table(const savfile::SaveFile& save, ListContext& context, Sink& output) {
    const Selection selection(save, context, "");
    Totals totals;
    const bool blank = write_save(save, selection, context, output, totals, 0, "", "File", shown_host(save.file_name));
    // Every row of the listing counted, those of saved save files too, after all of them.
    if (save.objects.empty() && save.nested.empty()) return;
    // Puts a blank line before the totals unless the listing already ended with one, as it does
    // after an object's saved save file.
    if (!blank) output.out("\n");
    output.out(totals.lines(context.members, context.width));
}

}  // namespace veld::view
