// GPS time arithmetic: weeks and times of week, their wrap at the week's end, and the calendar.
// The programs and the platform clock all count with these; each keeps its own texts.
#pragma once

#include <cmath>
#include <cstdint>

namespace korb::gps_time {

inline constexpr std::int64_t kWeekSeconds = 604800;
inline constexpr std::int64_t kDaySeconds = 86400;
inline constexpr std::int64_t kGpsEpochUnixS = 315964800; // 1980-01-06 00:00:00 UTC
inline constexpr std::int64_t kGpsEpochUnixDays = kGpsEpochUnixS / kDaySeconds;

// A time of week the receiver can mean: 0 <= tow < one week. Not a number is no time.
constexpr bool tow_valid(double tow) {
    return tow >= 0.0 && tow < static_cast<double>(kWeekSeconds);
}

struct WeekTow {
    std::int64_t week = 0;
    double tow = 0;
};

// Seconds since the GPS epoch as week and time of week. The week is rounded down, so a time
// before the epoch has a negative week and still a time of week in range. Not a number (or
// beyond any clock) gives week 0 and a time of week that is not valid.
inline WeekTow split_week_tow(double gps_seconds) {
    const double week = std::floor(gps_seconds / static_cast<double>(kWeekSeconds));
    if (!(std::fabs(week) < 1e15))
        return {0, std::nan("")};
    return {static_cast<std::int64_t>(week),
            gps_seconds - week * static_cast<double>(kWeekSeconds)};
}

struct TowParts {
    bool ok = false; // false outside a week; the rest is then zero
    int day = 0;     // 0 = Sunday
    int hour = 0, minute = 0;
    double second = 0; // with its fraction
};

// Day, hour and minute from the whole seconds of a time of week.
inline TowParts tow_parts(double tow) {
    TowParts p;
    if (!tow_valid(tow))
        return p;
    const std::int64_t whole = static_cast<std::int64_t>(tow);
    p.ok = true;
    p.day = static_cast<int>(whole / kDaySeconds);
    p.hour = static_cast<int>(whole / 3600 % 24);
    p.minute = static_cast<int>(whole / 60 % 60);
    p.second = std::fmod(tow, 60.0);
    return p;
}

// The step from one time of week to the next, the short way round: a receiver whose week
// ends between the two steps forward by a few seconds, not back by a week.
inline double unwrap_tow(double from, double to) {
    constexpr double week = static_cast<double>(kWeekSeconds);
    double d = std::fmod(to - from, week);
    if (d >= week / 2)
        d -= week;
    else if (d < -week / 2)
        d += week;
    return d;
}

// ---- The calendar: proleptic Gregorian, days counted from 1970-01-01 -------------------------

struct CivilDate {
    int year = 1970, month = 1, day = 1; // month 1..12, day 1..31
    constexpr bool operator==(const CivilDate&) const = default;
};

constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    CivilDate c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
    return c;
}

// 0 = Sunday; 1970-01-01 was a Thursday.
constexpr int weekday_from_days(std::int64_t days) {
    return static_cast<int>(((days % 7) + 11) % 7);
}

static_assert(days_from_civil(1980, 1, 6) == kGpsEpochUnixDays);
static_assert(weekday_from_days(kGpsEpochUnixDays) == 0, "GPS weeks begin on a Sunday");

} // namespace korb::gps_time
