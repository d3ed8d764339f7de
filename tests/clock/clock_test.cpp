// Calendar arithmetic across the dates where GPS software tends to fail.
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using platform::clock::CalendarTime;

// Checks the conversion between calendar time and Unix milliseconds in both directions, then a
// clock that the test moves by hand. Each DateCase pairs the two forms of one instant. The
// calendar's last field is the weekday counted from Sunday as 0, so 1 January 1970, a Thursday,
// carries 4.
struct DateCase {
    CalendarTime t;
    std::int64_t unix_ms;
};

class Calendar : public testing::TestWithParam<DateCase> {};

TEST_P(Calendar, ConvertsBothWays) {
    const auto& c = GetParam();
    EXPECT_EQ(platform::clock::from_calendar(c.t), c.unix_ms);
    EXPECT_EQ(platform::clock::to_calendar(c.unix_ms), c.t);
}

// The wraps lie 1024 weeks, 619315200000 ms, apart. The last case is one millisecond before the
// epoch, where division rounding toward zero would give day 0 instead of 31 December 1969.
INSTANTIATE_TEST_SUITE_P(
    Dates, Calendar,
    testing::Values(DateCase{{1970, 1, 1, 0, 0, 0, 0, 4}, 0},
                    DateCase{{1980, 1, 6, 0, 0, 0, 0, 0}, 315964800000},    // GPS epoch
                    DateCase{{1999, 8, 22, 0, 0, 0, 0, 0}, 935280000000},   // first week wrap
                    DateCase{{2000, 2, 29, 12, 0, 0, 0, 2}, 951825600000},  // leap 2000
                    DateCase{{2019, 4, 7, 0, 0, 0, 0, 0}, 1554595200000},   // second wrap
                    DateCase{{2038, 11, 21, 0, 0, 0, 0, 0}, 2173910400000}, // third wrap
                    DateCase{{2100, 3, 1, 0, 0, 0, 0, 1}, 4107542400000},   // 2100 no leap
                    DateCase{{1969, 12, 31, 23, 59, 59, 999, 3}, -1}),
    [](const auto& tp) {
        // Test names must be unique, so two cases on the same date would clash.
        const auto& when = tp.param.t;
        return std::to_string(when.year) + "_" + std::to_string(when.month) + "_" +
               std::to_string(when.day);
    });

TEST(FixedClock, StandsStillAndCanRefuseToBeSet) {
    platform::clock::FixedClock c(1000, 3600);
    c.advance_ms(500);
    EXPECT_EQ(c.now_ms(), 1500);
    EXPECT_EQ(c.utc_offset_s(0), 3600);
    EXPECT_EQ(c.set_ms(42), 0);
    EXPECT_EQ(c.now_ms(), 42);
    c.refuse_set = true;
    // Cleared so that the EPERM below must come from the refused call.
    errno = 0;
    EXPECT_EQ(c.set_ms(7), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(c.now_ms(), 42);
}

} // namespace
