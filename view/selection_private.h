// What a listing shows of a save under a Filter (view.h): the same rows for the table, JSON and CSV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "view/view.h"

namespace veld::view {

class Selection {
public:
    // All of the save: no filter, or the saved save file it lies in is selected whole.
    Selection() = default;
    // The save's objects, members and saved save files as the context's filter selects them
    // (all without one), the filter's patterns marked for what they select. The names are
    // converted without notes: what is shown says them when it is written.
    Selection(const savfile::SaveFile& save, ListContext& context, const std::string& where);

    bool any() const;
    bool object(std::size_t i) const { return all_ || objects_[i] != Shown::hidden; }
    bool member(std::size_t i, std::size_t m) const {
        return all_ || objects_[i] == Shown::whole || (objects_[i] == Shown::part && members_[i][m]);
    }
    bool nested_shown(std::size_t n) const;
    const Selection& nested(std::size_t n) const;

private:
    enum class Shown : std::uint8_t { hidden, part, whole };
    struct Nested;

    bool all_ = true;
    std::vector<Shown> objects_;
    std::vector<std::vector<bool>> members_;  // of an object shown in part
    std::vector<Nested> nested_;
};

struct Selection::Nested {
    bool shown = false;
    Selection selection;
};

inline bool Selection::nested_shown(std::size_t n) const { return all_ || nested_[n].shown; }
inline const Selection& Selection::nested(std::size_t n) const { return all_ ? *this : nested_[n].selection; }

// The totals of a table, counted as its rows are written.
class Totals {
public:
    void object(const savfile::Object& object);
    void member() { ++members_; }
    // "Total: 6 objects (2 *DTAARA, 2 *FILE, 2 *JRNRCV), 4 members, 73728 bytes (2 objects give
    // no size)\n"; without `members`, no count of members. With a width, broken between its
    // parts into lines of at most so many columns where the parts allow, the lines after the
    // first under the first part's end.
    std::string lines(bool members, std::size_t width) const;

private:
    std::map<std::string, std::uint64_t> types_;
    std::uint64_t objects_ = 0, members_ = 0, bytes_ = 0, unsized_ = 0;
};

}  // namespace veld::view
