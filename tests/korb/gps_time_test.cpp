// GPS time arithmetic: week ends, times of week out of range, leap days, the calendar round trip.
#include "korb/k_gps_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

namespace gt = korb::gps_time;

// Pins down the week arithmetic and calendar conversions of korb::gps_time with tables of inputs
// and expected results. A valid time of week lies in [0, 604800), and the splitting, part and
// unwrapping tests build on that half-open range. The calendar tests check day numbers counted
// from 1970-01-01 against fixed dates, then walk a long run of days to prove both conversions
// agree. The tests share no state, so they can run in any order.
TEST(GpsTime, TimeOfWeekValidOnlyInsideTheWeek) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double tow;
        bool valid;
    } cases[] = {{0.0, true},     {604799.999, true}, {604800.0, false},
                 {-0.001, false}, {-1.0, false},      {1e300, false},
                 {inf, false},    {-inf, false},      {std::nan(""), false}};
    for (const auto& c : cases)
        EXPECT_EQ(gt::tow_valid(c.tow), c.valid) << c.tow;
}

// The week is a floor, not a truncation, so the remainder is never negative: -0.5 s gives week -1
// and 604799.5, because -604800 + 604799.5 = -0.5.
TEST(GpsTime, SplitRoundsTheWeekDown) {
    const struct {
        double seconds;
        std::int64_t week;
        double tow;
    } cases[] = {
        {0.0, 0, 0.0},        {604799.5, 0, 604799.5},
        {604800.0, 1, 0.0},   {2048.0 * 604800 + 3600.25, 2048, 3600.25},
        {-0.5, -1, 604799.5}, {-604800.0, -1, 0.0},
    };
    for (const auto& c : cases) {
        const gt::WeekTow wt = gt::split_week_tow(c.seconds);
        EXPECT_EQ(wt.week, c.week) << c.seconds;
        EXPECT_DOUBLE_EQ(wt.tow, c.tow) << c.seconds;
        EXPECT_TRUE(gt::tow_valid(wt.tow)) << c.seconds;
    }
    // NaN and infinity have no week, and 1e300 / 604800 is far beyond std::int64_t. Week 0 is also
    // a real week, so callers must detect the failure through the invalid time of week.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
        const gt::WeekTow wt = gt::split_week_tow(bad);
        EXPECT_EQ(wt.week, 0) << bad;
        EXPECT_FALSE(gt::tow_valid(wt.tow)) << bad;
    }
}

TEST(GpsTime, PartsOfATimeOfWeek) {
    const struct {
        double tow;
        bool ok;
        int day, hour, minute;
        double second;
    } cases[] = {
        {0.0, true, 0, 0, 0, 0.0},
        {86399.75, true, 0, 23, 59, 59.75},
        {86400.0, true, 1, 0, 0, 0.0},
        {6 * 86400.0 + 13 * 3600 + 7 * 60 + 5.5, true, 6, 13, 7, 5.5},
        {604799.5, true, 6, 23, 59, 59.5},
        {604800.0, false, 0, 0, 0, 0.0},
        {-0.25, false, 0, 0, 0, 0.0},
        {std::nan(""), false, 0, 0, 0, 0.0},
    };
    // A rejected time must still give zeros in every part, so ok alone tells it from midnight at
    // the start of the week. The largest composite case is 518400 + 46800 + 420 + 5.5 = 565625.5,
    // which is day 6, 13:07:05.5.
    for (const auto& c : cases) {
        const gt::TowParts p = gt::tow_parts(c.tow);
        EXPECT_EQ(p.ok, c.ok) << c.tow;
        EXPECT_EQ(p.day, c.day) << c.tow;
        EXPECT_EQ(p.hour, c.hour) << c.tow;
        EXPECT_EQ(p.minute, c.minute) << c.tow;
        EXPECT_DOUBLE_EQ(p.second, c.second) << c.tow;
    }
}

// Steps fall in [-302400, 302400). From 604795 to 5 the raw difference is -604790, and adding a
// week gives 10. Exactly half a week is ambiguous and counts as backwards in both directions.
TEST(GpsTime, UnwrapTakesTheShortWayAcrossTheWeekEnd) {
    const struct {
        double from, to, step;
    } cases[] = {
        {100.0, 101.0, 1.0},        {101.0, 100.0, -1.0},      {604795.0, 5.0, 10.0},
        {5.0, 604795.0, -10.0},     {604799.5, 0.5, 1.0},      {0.0, 302400.0, -302400.0},
        {302400.0, 0.0, -302400.0}, {0.0, 302399.0, 302399.0}, {7.0, 7.0, 0.0},
        {10.0, 10.0 + 604800, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(gt::unwrap_tow(c.from, c.to), c.step) << c.from << " -> " << c.to;
}

TEST(GpsTime, CalendarDates) {
    const struct {
        int year, month, day;
        std::int64_t days; // since 1970-01-01
        // Sunday is 0. Day 0 is a Thursday, so day -1 must give 3, which a plain remainder of a
        // negative number would miss.
        int weekday;
    } cases[] = {
        {1970, 1, 1, 0, 4},
        {1969, 12, 31, -1, 3},
        {1980, 1, 6, 3657, 0},             // the GPS epoch, a Sunday
        {1999, 8, 22, 3657 + 1024 * 7, 0}, // the first week rollover
        {2019, 4, 7, 3657 + 2048 * 7, 0},  // the second
        {2000, 2, 29, 11016, 2},           // a leap day of a century divisible by 400
        {2100, 3, 1, 47541, 1},            // 2100 has no 29 February
        {2024, 2, 29, 19782, 4},
        {1900, 3, 1, -25508, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gt::days_from_civil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month;
        // The extra parentheses keep the commas of the braced date from splitting the macro's
        // arguments.
        EXPECT_EQ(gt::civil_from_days(c.days), (gt::CivilDate{c.year, c.month, c.day})) << c.days;
        EXPECT_EQ(gt::weekday_from_days(c.days), c.weekday) << c.days;
    }
    EXPECT_EQ(gt::days_from_civil(2100, 3, 1) - gt::days_from_civil(2100, 2, 28), 1);
}

TEST(GpsTime, CalendarRoundTripsDayByDay) {
    // Starts one day before the loop so that its first pass has a predecessor. The range reaches
    // about 2190 years either side of 1970, so negative years are covered too.
    gt::CivilDate prev = gt::civil_from_days(-800001);
    for (std::int64_t d = -800000; d <= 800000; ++d) {
        const gt::CivilDate c = gt::civil_from_days(d);
        ASSERT_EQ(gt::days_from_civil(c.year, c.month, c.day), d);
        // Each day follows the one before: next day, or the first of the next month or year.
        const bool next_day = c.year == prev.year && c.month == prev.month && c.day == prev.day + 1;
        const bool next_month = c.year == prev.year && c.month == prev.month + 1 && c.day == 1;
        const bool next_year = c.year == prev.year + 1 && c.month == 1 && c.day == 1 &&
                               prev.month == 12 && prev.day == 31;
        ASSERT_TRUE(next_day || next_month || next_year) << d;
        prev = c;
    }
}

} // namespace
