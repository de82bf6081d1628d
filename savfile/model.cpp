// The tables and conversions of the data model: timestamps, release codes, save commands,
// object type names, and the release question.
#include "savfile/model.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace veld::savfile {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
constexpr std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
    // Dates before 1970 give a negative count: 1928-08-23 is day -15106.
    return std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}}
        .time_since_epoch()
        .count();
}

constexpr std::int64_t kMicrosPerDay = 86'400'000'000;

// 1928-08-23 12:03:06.314752 in microseconds since 1970-01-01 00:00:00.
const std::int64_t kEpoch = days_from_civil(1928, 8, 23) * kMicrosPerDay +
                            ((12 * 60 + 3) * 60 + 6) * std::int64_t{1'000'000} + 314752;

// `month` must be 1..12, because month - 1 indexes kDays; cyymmdd_time tests that range before it
// calls. February has 28 days in 1900 and 29 in 2000.
int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

struct ReleaseName {
    std::uint8_t code;
    std::string_view name;
};
// Only the codes seen in real files; the rule beyond them is not settled.
constexpr std::array<ReleaseName, 4> kReleases{{
    {0x44, "V7R2M0"},
    {0x45, "V7R3M0"},
    {0x46, "V7R4M0"},
    {0x47, "V7R5M0"},
}};

struct TypeName {
    std::uint16_t code;
    std::string_view name;
};
// The certain object types. A confirmed code is one line here.
constexpr std::array<TypeName, 7> kTypes{{
    {0x0201, "*PGM"},
    {0x0203, "*SRVPGM"},
    {0x0401, "*LIB"},
    {0x0701, "*JRNRCV"},
    {0x1901, "*FILE"},
    {0x190A, "*DTAARA"},
    {0x1937, "*BNDDIR"},
}};

}  // namespace

std::string iso8601(const DateTime& t) {
    char buffer[48];
    // This tests whether a fraction is present, not its value, so a microsecond of 0 still prints
    // ".000000".
    if (t.microsecond)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06d", t.year, t.month, t.day, t.hour,
                      t.minute, t.second, *t.microsecond);
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                      t.minute, t.second);
    return buffer;
}

// The shift drops the low 12 bits. For 8000000000000000h it leaves 2^51 microseconds, which is
// 26062 days and 11:56:53.685248. Added to the epoch's 12:03:06.314752 that makes exactly one more
// day, so the day is -15106 + 26063 = 10957, or 2000-01-01 at midnight.
DateTime time_of_day(std::uint64_t value) {
    // value / 4096 < 2^52 microseconds: about 142 years, so every value lands before 2071.
    const std::int64_t micros = kEpoch + static_cast<std::int64_t>(value >> 12);
    std::int64_t days = micros / kMicrosPerDay;
    std::int64_t rest = micros % kMicrosPerDay;
    // Integer division truncates toward zero, so a time before 1970 can leave a negative
    // remainder. Borrowing a day brings it back into 0..kMicrosPerDay - 1: for -1 microsecond, day
    // 0 and rest -1 become day -1 and 86399999999, which is 1969-12-31 23:59:59.999999.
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
        // Each byte must be F0h..F9h before F0h is taken off, so the arithmetic below works on
        // 0..9 only.
        if (digits[i] < 0xF0 || digits[i] > 0xF9) return std::nullopt;
        d[i] = digits[i] - 0xF0;
    }
    auto two = [&](std::size_t at) { return d[at] * 10 + d[at + 1]; };
    DateTime t;
    // The first digit adds whole centuries to 1900: the digits 1240501130459 give 1900 + 100 + 24
    // = 2024, then month 05, day 01 and 13:04:59.
    t.year = 1900 + 100 * d[0] + two(1);
    t.month = two(3);
    t.day = two(5);
    t.hour = two(7);
    t.minute = two(9);
    t.second = two(11);
    // The month tests must stay ahead of days_in_month, which would index outside its table for
    // month 0 or 13. Digit pairs cannot be negative, so the time needs upper bounds only; a second
    // of 60 is refused.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

std::optional<std::string_view> release_name(std::uint8_t code) {
    for (const ReleaseName& r : kReleases)
        if (r.code == code) return r.name;
    return std::nullopt;
}

std::optional<std::string_view> Release::name() const { return release_name(code); }

std::optional<std::uint8_t> release_code(std::string_view name) {
    // The length test makes name[i] valid for the six characters compared below.
    if (name.size() != 6) return std::nullopt;
    for (const ReleaseName& r : kReleases) {
        bool same = true;
        for (std::size_t i = 0; i < 6; ++i) {
            char c = name[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            same = same && c == r.name[i];
        }
        if (same) return r.code;
    }
    return std::nullopt;
}

std::optional<std::string_view> SaveCommand::name() const {
    switch (code) {
        case 0x01: return "SAVOBJ";
        case 0x02: return "SAVLIB";
        default: return std::nullopt;
    }
}

std::string_view type_name(std::uint16_t code) {
    for (const TypeName& t : kTypes)
        if (t.code == code) return t.name;
    return {};
}

std::string_view field_type_name(std::uint16_t type) {
    switch (type) {
        case 0x0002: return "zoned";
        case 0x0003: return "packed";
        case 0x0004: return "character";
        case 0x0006: return "open";
        case 0x000D: return "timestamp";
        default: return {};
    }
}

Restores restores_on(const SaveFile& save, std::uint8_t release) {
    // Codes are compared by order only when both are in kReleases. A target of 45h on release 46h
    // gives yes, 47h on 46h gives no, and an unlisted code on either side gives cannot_tell.
    if (!save.target_release || !save.target_release->name() || !release_name(release)) return Restores::cannot_tell;
    return save.target_release->code <= release ? Restores::yes : Restores::no;
}

}  // namespace veld::savfile
