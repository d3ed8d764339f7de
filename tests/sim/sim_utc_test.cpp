// UTC of the model: leap seconds inserted and deleted as the timing packets, the UTC
// parameters and the leap-pending alarm show them.
#include "sim_fixture.h"

#include "sim/sim_utc.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

using simtest::Bench;
using simtest::i16;
using simtest::Packet;

// GPS second of UTC hh:mm:ss on a day, under a count of 18.
std::int64_t gps_of(std::int64_t day, int h, int m, int s) {
    // Days count from 1970-01-01, and 3657 is 1980-01-06, where GPS time begins; midnight of that
    // day gives 18. Since the count is fixed, the cases below reach times in or after a leap by
    // adding seconds to a time before it.
    return (day - 3657) * 86400 + h * 3600 + m * 60 + s + 18;
}

TEST(SimUtc, CalendarDaysRoundTripAndBadDatesAreRefused) {
    std::int64_t d = 0;
    ASSERT_TRUE(sim::days_from_civil(1980, 1, 6, d));
    EXPECT_EQ(d, 3657);
    ASSERT_TRUE(sim::days_from_civil(2016, 12, 31, d));
    EXPECT_EQ((d - 3657) / 7, 1929); // the last leap second's week and day (Saturday)
    // The GPS epoch was a Sunday, so the remainder plus one runs from 1 for Sunday to 7 for
    // Saturday.
    EXPECT_EQ((d - 3657) % 7 + 1, 7);
    // Steps of 97 days, no multiple of 7, land on varied weekdays and months over about 200 years,
    // past 2100 with its missing leap day.
    for (std::int64_t day = 3657; day < 3657 + 200 * 366; day += 97) {
        const sim::Civil c = sim::civil_from_gps((day - 3657) * 86400);
        ASSERT_TRUE(sim::days_from_civil(c.year, c.month, c.day, d));
        EXPECT_EQ(d, day);
    }
    // In turn: 29 February of a common year, month 13, 31 April, day 0, and a date before the GPS
    // epoch.
    for (const auto& [y, m, dd] :
         {std::array{2025, 2, 29}, {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}, {1979, 12, 31}})
        EXPECT_FALSE(sim::days_from_civil(y, m, dd, d)) << y << "-" << m << "-" << dd;
    EXPECT_TRUE(sim::days_from_civil(2024, 2, 29, d));
}

TEST(SimUtc, InsertedAndDeletedSecondsOnTheCalendar) {
    std::int64_t day = 0;
    ASSERT_TRUE(sim::days_from_civil(2026, 12, 31, day));
    // The sign inserts or deletes one second at the end of the given UTC day.
    const sim::LeapSchedule insert{1, day}, remove{-1, day};
    // An inserted second keeps the old offset and shows as 23:59:60; the new offset of 19 starts
    // with 00:00:00. A deleted one drops 23:59:59, so 23:59:58 is followed by 00:00:00 under 17.
    // Without a leap, midnight comes at once and the offset stays 18.
    const struct {
        sim::LeapSchedule leap;
        std::int64_t gps;
        int offset;
        const char* hms;
    } cases[] = {
        {insert, gps_of(day, 23, 59, 59), 18, "23:59:59"},
        {insert, gps_of(day, 23, 59, 59) + 1, 18, "23:59:60"},
        {insert, gps_of(day, 23, 59, 59) + 2, 19, "00:00:00"},
        {remove, gps_of(day, 23, 59, 58), 18, "23:59:58"},
        {remove, gps_of(day, 23, 59, 58) + 1, 17, "00:00:00"},
        {{}, gps_of(day, 23, 59, 59) + 1, 18, "00:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::utc_offset_at(c.gps, 18, c.leap), c.offset) << c.hms;
        const sim::Civil u = sim::utc_civil(c.gps, 18, c.leap);
        char hms[16];
        std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", u.hour, u.minute, u.second);
        EXPECT_EQ(std::string(hms), c.hms);
    }
}

// A timing receiver across an inserted second: the timing packet's calendar, its UTC offset,
// the alarm, and the UTC parameters before and after.
TEST(SimUtc, TimingReceiverAnnouncesAndCrossesALeapSecond) {
    std::int64_t day = 0;
    ASSERT_TRUE(sim::days_from_civil(2026, 12, 31, day));
    sim::Config cfg;
    cfg.personality = sim::Personality::Timing;
    cfg.acquisition_ms = 0;
    cfg.leap = {1, day};
    // Ten seconds before UTC midnight, GPS time is already 00:00:08 of the next day, so week and
    // time of week are taken from this sum and not from the day.
    const std::int64_t start = gps_of(day, 23, 59, 50);
    cfg.start_week = static_cast<std::uint16_t>(start / 604800);
    cfg.start_tow = static_cast<double>(start % 604800);
    Bench b(cfg);
    b.rx().cur.pps_timebase = 1; // calendar in UTC

    const Packet before = b.ask({0x2F});
    ASSERT_EQ(before.code, 0x4F);
    EXPECT_EQ(i16(before, 12), 18);
    EXPECT_EQ(i16(before, 20), static_cast<int>((day - 3657) / 7));
    // The leap day is 17161 days after the GPS epoch, or 2451 weeks and 4 days, so week 2451 and
    // day 5 are announced.
    EXPECT_EQ(i16(before, 22), static_cast<int>((day - 3657) % 7) + 1);
    EXPECT_EQ(i16(before, 24), 19);

    std::vector<std::string> seconds;
    std::vector<int> offsets;
    std::vector<bool> pending;
    // Thirteen single seconds lead from 23:59:50 past 0:0:1, with one of them used up by the
    // inserted second.
    for (int s = 0; s < 13; ++s)
        for (const Packet& p : b.run(1000)) {
            if (p.sub() == 0xAB) {
                seconds.push_back(std::to_string(p.data[12]) + ":" + std::to_string(p.data[11]) +
                                  ":" + std::to_string(p.data[10]));
                offsets.push_back(i16(p, 7));
            } else if (p.sub() == 0xAC) {
                pending.push_back((simtest::u32(p, 8) & 0xFFFF) >> 7 & 1);
            }
        }
    const std::vector<std::string> want_s = {"23:59:58", "23:59:59", "23:59:60", "0:0:0", "0:0:1"};
    auto at = std::find(seconds.begin(), seconds.end(), "23:59:58");
    ASSERT_NE(at, seconds.end());
    ASSERT_GE(seconds.end() - at, 5);
    EXPECT_EQ(std::vector<std::string>(at, at + 5), want_s);
    // The three lists are taken to grow by one entry a second, so that this index names the same
    // second in each.
    const auto i = static_cast<std::size_t>(at - seconds.begin());
    EXPECT_EQ(offsets[i + 2], 18); // the inserted second still counts 18
    EXPECT_EQ(offsets[i + 3], 19);
    ASSERT_GT(pending.size(), i + 3);
    EXPECT_TRUE(pending[i]);
    EXPECT_FALSE(pending[i + 3]);

    const Packet after = b.ask({0x2F});
    EXPECT_EQ(i16(after, 12), 19);
    // Once the leap is past, the current and the announced count agree.
    EXPECT_EQ(i16(after, 24), 19);
}

} // namespace
