// The rows a filter selects of a save, and the totals line of the table.
#include "view/selection_private.h"

#include <algorithm>

namespace veld::view {

namespace {

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// The early return leaves all_ true and the vectors empty, which the accessors allow for by
// testing all_ before they index.
Selection::Selection(const savfile::SaveFile& save, ListContext& context, const std::string& where) {
    if (!context.filter || context.filter->selects_all()) return;
    Filter& f = *context.filter;
    // Grown but not reset, so marks from earlier saves and from the nested calls below add up in
    // the one filter.
    if (f.matched.size() < f.patterns.size()) f.matched.resize(f.patterns.size(), false);
    all_ = false;
    const bool keep = context.texts.keeps_notes();
    // The old setting is put back at the end; a nested call finds notes off and leaves them off.
    context.texts.keep_notes(false);
    objects_.assign(save.objects.size(), Shown::hidden);
    members_.resize(save.objects.size());
    std::vector<std::string> types;
    for (const std::string& t : f.types) types.push_back(patterns::type_key(t));
    for (std::size_t i = 0; i < save.objects.size(); ++i) {
        const savfile::Object& o = save.objects[i];
        // The type test comes before the patterns, so an object of another type marks no pattern
        // as matched and stays hidden at this point.
        if (!types.empty() && std::find(types.begin(), types.end(), patterns::type_key(type_text(o.type))) == types.end())
            continue;
        const ObjectTexts t = object_texts(o, i, context.texts, where);
        const std::string library = shown(t.library), name = shown(t.shown_name());
        bool whole = f.patterns.empty();
        // No break at a match: each pattern that fits must be marked, not just the first.
        for (std::size_t k = 0; k < f.patterns.size(); ++k)
            if (f.patterns[k].matches_object(library, name)) whole = f.matched[k] = true;
        if (whole) {
            objects_[i] = Shown::whole;
            continue;
        }
        std::vector<bool> chosen(o.members.size(), false);
        bool some = false;
        for (std::size_t m = 0; m < o.members.size(); ++m) {
            const std::string member = shown(member_texts(o.members[m], t, context.texts, where).name);
            for (std::size_t k = 0; k < f.patterns.size(); ++k)
                if (f.patterns[k].selects_member(library, name, member)) chosen[m] = some = f.matched[k] = true;
        }
        if (some) {
            objects_[i] = Shown::part;
            members_[i] = std::move(chosen);
        }
    }
    // A saved save file selected whole shows all its save; another shows what is selected in
    // it, and its object then stands above it.
    nested_.resize(save.nested.size());
    for (std::size_t n = 0; n < save.nested.size(); ++n) {
        const savfile::NestedSave& ns = save.nested[n];
        const bool placed = ns.object && *ns.object < save.objects.size();
        if (placed && objects_[*ns.object] == Shown::whole) {
            // The default Selection left here selects everything, so the nested save is shown
            // whole and its names are not matched.
            nested_[n].shown = true;
            continue;
        }
        const std::string label = nested_texts(ns, context.texts, where).label;
        nested_[n].selection = Selection(ns.save, context, inside(where, label));
        nested_[n].shown = nested_[n].selection.any();
        if (nested_[n].shown && placed && objects_[*ns.object] == Shown::hidden) {
            objects_[*ns.object] = Shown::part;
            // member() indexes members_ for an object shown in part, so it needs a flag for each
            // member; false keeps them out of the listing.
            members_[*ns.object].assign(save.objects[*ns.object].members.size(), false);
        }
    }
    context.texts.keep_notes(keep);
    if (any()) f.selected = true;
}

bool Selection::any() const {
    if (all_) return true;
    return std::any_of(objects_.begin(), objects_.end(), [](Shown s) { return s != Shown::hidden; }) ||
           std::any_of(nested_.begin(), nested_.end(), [](const Nested& n) { return n.shown; });
}

void Totals::object(const savfile::Object& object) {
    ++objects_;
    ++types_[type_text(object.type)];
    // An object without a size is counted apart, so the byte total covers the sized ones and lines
    // can say how many gave none.
    if (object.size) bytes_ += *object.size;
    else ++unsized_;
}

std::string Totals::lines(bool members, std::size_t width) const {
    // The parts, each kept whole on a line, with what follows each; appended in turn, not
    // "(" + ...: GCC 12 warns wrongly of that at -O3.
    std::vector<std::string> parts{"Total:", plural(objects_, "object", "objects")};
    std::size_t type = 0;
    for (const auto& [name, count] : types_) {
        std::string part;
        if (type == 0) part += '(';
        part += std::to_string(count);
        part += ' ';
        part += name;
        // The last type closes the bracket: 2 *FILE and 1 *PGM become "(2 *FILE," and "1 *PGM)".
        part += ++type == types_.size() ? ')' : ',';
        parts.push_back(std::move(part));
    }
    if (members) {
        // The comma joins the part before it, so a line break cannot put it at the start of a
        // line.
        parts.back() += ",";
        parts.push_back(plural(members_, "member", "members"));
    }
    parts.back() += ",";
    parts.push_back(plural(bytes_, "byte", "bytes"));
    if (unsized_ > 0) {
        std::string part(1, '(');
        part += plural(unsized_, "object gives", "objects give");
        part += " no size)";
        parts.push_back(std::move(part));
    }
    const std::size_t hang = parts.front().size() + 1;
    std::string text, line;
    for (const std::string& part : parts) {
        if (line.empty()) {
            line = part;
        } else if (width > 0 && line.size() + 1 + part.size() > width) {
            // With width 30, "Total: 6 objects (2 *DTAARA," takes 28 columns and "2 *FILE," would
            // make it 37, so that part starts a new line under the 6. A part too long for the
            // width gets a line to itself, uncut.
            text += line + "\n";
            line = std::string(hang, ' ') + part;
        } else {
            line += " " + part;
        }
    }
    return text + line + "\n";
}

}  // namespace veld::view
