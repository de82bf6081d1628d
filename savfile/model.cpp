// The times of the data model (time-of-day values, CYYMMDDHHMMSS digits), the mixed CCSID a
// save offers its texts, and the release question.
#include "savfile/savfile.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

namespace veld::savfile {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
constexpr std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
    // The count is negative for dates before 1970: 1928-08-23 gives -15106, so kEpoch is negative
    // too.
    return std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}}
        .time_since_epoch()
        .count();
}

constexpr std::int64_t kMicrosPerDay = 86'400'000'000;

// 1928-08-23 12:03:06.314752 in microseconds since 1970-01-01 00:00:00.
const std::int64_t kEpoch = days_from_civil(1928, 8, 23) * kMicrosPerDay +
                            ((12 * 60 + 3) * 60 + 6) * std::int64_t{1'000'000} + 314752;

// `month` must be 1..12, since it indexes the table unchecked; cyymmdd_time() tests the month
// before it calls here.
int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::string iso8601(const DateTime& t) {
    char buffer[48];
    if (t.microsecond)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06d", t.year, t.month, t.day, t.hour,
                      t.minute, t.second, *t.microsecond);
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                      t.minute, t.second);
    return buffer;
}

// The low 12 bits are dropped by the shift. For 8000000000000000h it leaves 2^51 microseconds, and
// adding the negative kEpoch gives 946,684,800,000,000: day 10957 with no rest, 2000-01-01
// 00:00:00.
DateTime time_of_day(std::uint64_t value) {
    // value / 4096 < 2^52 microseconds: about 142 years, so every value lands before 2071.
    const std::int64_t micros = kEpoch + static_cast<std::int64_t>(value >> 12);
    std::int64_t days = micros / kMicrosPerDay;
    std::int64_t rest = micros % kMicrosPerDay;
    // Division truncates toward zero, so a time before 1970 leaves a negative rest; borrowing a
    // day brings it into 0..kMicrosPerDay-1. Value 0 first gives day -15105 and a negative rest,
    // then day -15106 at 12:03:06.314752.
    if (rest < 0) {
        rest += kMicrosPerDay;
        --days;
    }
    DateTime t;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    t.year = static_cast<int>(date.year());
    t.month = static_cast<int>(static_cast<unsigned>(date.month()));
    t.day = static_cast<int>(static_cast<unsigned>(date.day()));
    const std::int64_t seconds = rest / 1'000'000;
    t.hour = static_cast<int>(seconds / 3600);
    t.minute = static_cast<int>(seconds / 60 % 60);
    t.second = static_cast<int>(seconds % 60);
    t.microsecond = static_cast<int>(rest % 1'000'000);
    return t;
}

std::optional<DateTime> cyymmdd_time(std::span<const std::uint8_t> digits) {
    if (digits.size() != 13) return std::nullopt;
    std::array<int, 13> d{};
    for (std::size_t i = 0; i < 13; ++i) {
        // Only the EBCDIC digits F0h..F9h pass, so a blank-filled field (40h) yields no time.
        if (digits[i] < 0xF0 || digits[i] > 0xF9) return std::nullopt;
        d[i] = digits[i] - 0xF0;
    }
    auto two = [&](std::size_t at) { return d[at] * 10 + d[at + 1]; };
    DateTime t;
    // The century digit counts hundreds from 1900: digits 1 24 give 1900 + 100 + 24 = 2024.
    t.year = 1900 + 100 * d[0] + two(1);
    t.month = two(3);
    t.day = two(5);
    t.hour = two(7);
    t.minute = two(9);
    t.second = two(11);
    // The month tests must stay ahead of days_in_month(), as the short circuit keeps a bad month
    // from indexing its table.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

namespace {

// The CCSIDs met, with how often, in the order first met.
using Tally = std::vector<std::pair<Ccsid, std::uint64_t>>;

// New CCSIDs go at the end, and most() relies on that order to settle ties.
void count(Tally& tally, Ccsid ccsid) {
    for (auto& [c, n] : tally)
        if (c == ccsid) return void(++n);
    tally.emplace_back(ccsid, 1);
}

// Nested saves add to the same two tallies, at whatever depth they lie. A member text counts once
// per member, a source field once per file.
void tally_mixed(const SaveFile& save, Tally& texts, Tally& fields) {
    for (const Object& o : save.objects) {
        for (const Member& m : o.members)
            if (m.text && m.text->ccsid && is_mixed(*m.text->ccsid)) count(texts, *m.text->ccsid);
        if (o.file_kind && o.file_kind->source) {
            const Ccsid field = source_text_ccsid(o, std::nullopt);
            if (is_mixed(field)) count(fields, field);
        }
    }
    for (const NestedSave& n : save.nested) tally_mixed(n.save, texts, fields);
}

// max_element returns the first of equal maxima, so a tie goes to the CCSID met first; an empty
// tally gives none.
std::optional<Ccsid> most(const Tally& tally) {
    const auto best = std::max_element(tally.begin(), tally.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return best == tally.end() ? std::nullopt : std::optional<Ccsid>(best->first);
}

}  // namespace

// Member texts outrank source fields whatever the counts: one mixed text wins over ten mixed
// fields. The flag tells which tally decided.
std::optional<MixedCcsid> mixed_text_ccsid(const SaveFile& save) {
    Tally texts, fields;
    tally_mixed(save, texts, fields);
    if (std::optional<Ccsid> c = most(texts)) return MixedCcsid{*c, true};
    if (std::optional<Ccsid> c = most(fields)) return MixedCcsid{*c, false};
    return std::nullopt;
}

Restores restores_on(const SaveFile& save, ReleaseLevel release) {
    std::optional<ReleaseLevel> target = save.target_release ? release_level(save.target_release->code) : std::nullopt;
    // A save without a target release, or with a code that has no level, is left undecided rather
    // than refused.
    if (!target) return Restores::cannot_tell;
    return *target <= release ? Restores::yes : Restores::no;
}

}  // namespace veld::savfile
