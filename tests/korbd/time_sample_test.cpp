// The time service's arithmetic: the UTC second a timing packet names, the gate on the receiver
// state, leap flags, sample offsets, pulse pairing with a fake edge source, and the bytes the
// SOCK and SHM readers take.
#include "korbd/chrony_sock.h"
#include "korbd/shm_refclock.h"
#include "korbd/time_sample.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using korbd::PacketNames;
using korbd::Suppress;
using korbd::TimingPacket;
using namespace std::chrono_literals;

// Sets just the week, time of week and UTC offset and leaves the flag at its default, so
// packet_utc_second works the second out from the GPS fields. utc_form sets the flag to choose the
// other path.
TimingPacket gps_form(std::uint16_t week, std::uint32_t tow, std::int16_t offset) {
    TimingPacket p;
    p.week = week;
    p.tow = tow;
    p.utc_offset = offset;
    return p;
}

// Builds a packet whose calendar fields are to be read as UTC. The values go in unchecked, so a
// row can hand over 29 February 2025, hour 24 or second 60 and see packet_utc_second refuse it.
TimingPacket utc_form(int y, int mo, int d, int h, int mi, int s) {
    TimingPacket p;
    p.flag = 0x01;
    // The offset is filled in but must not be subtracted: the fields are UTC already. 2024-02-29
    // 12:00:00 has to give 1709208000 exactly, not 18 s less.
    p.utc_offset = 18;
    p.year = y, p.month = mo, p.day = d, p.hour = h, p.minute = mi, p.second = s;
    // Week and time of week that would say something else: the UTC fields win.
    p.week = 1;
    p.tow = 5;
    return p;
}

// Checks the second both packet forms name, and that a packet naming no usable second gives
// nullopt instead of a nearby value. That covers an offset of 0, taken as not known yet, a time of
// week of 604800, and second 60, which has no Unix number of its own.
TEST(PacketUtcSecond, GpsAndUtcFormsWeeksAndCalendar) {
    struct Row {
        const char* what;
        TimingPacket p;
        std::optional<std::int64_t> want;
    };
    // The first row by hand: 2450 * 604800 + 414018 = 1482174018 GPS seconds; adding 315964800 for
    // the GPS epoch and taking off the 18 s offset gives 1798138800.
    const Row rows[] = {
        {"GPS form: 2026-12-24T19:00:00Z", gps_form(2450, 414018, 18), 1798138800},
        {"10-bit week resolved against the pivot", gps_form(402, 414018, 18), 1798138800},
        {"last second of a GPS week", gps_form(2345, 604799, 18), 1734825581},
        {"first second of the next week", gps_form(2346, 0, 18), 1734825582},
        {"GPS form without a UTC offset yet", gps_form(2450, 414018, 0), std::nullopt},
        {"time of week out of range", gps_form(2450, 604800, 18), std::nullopt},
        {"UTC form: leap day 2024-02-29", utc_form(2024, 2, 29, 12, 0, 0), 1709208000},
        {"UTC form: end of leap day 2028", utc_form(2028, 2, 29, 23, 59, 59), 1835481599},
        {"UTC form: 2025 has no 29 February", utc_form(2025, 2, 29, 12, 0, 0), std::nullopt},
        {"UTC form: the leap second itself", utc_form(2026, 12, 31, 23, 59, 60), std::nullopt},
        {"UTC form: hour 24", utc_form(2026, 12, 31, 24, 0, 0), std::nullopt},
        {"UTC form: before the GPS epoch", utc_form(1979, 12, 31, 0, 0, 0), std::nullopt},
    };
    // 2400 is the pivot for short week numbers. Week 402 could be 402, 1426, 2450 or 3474, and
    // 2450 is the first of these at or after the pivot, so the second row gives the same second as
    // the first.
    for (const Row& r : rows)
        EXPECT_EQ(korbd::packet_utc_second(r.p, 2400), r.want) << r.what;
}

// A receiver state a sample may go out from; each row spoils one thing.
rx::ReceiverState good_state(rx::MonoTime now) {
    // The UTC parameters (s.utc) are left unset on purpose: the row that takes the offset from
    // them and the leap test's first check both start from a state without them.
    rx::ReceiverState s;
    // The caller's now goes into both stamps, so their age is exactly zero when gate is asked with
    // the same now. Rows make a report old by moving its host time back.
    s.time.stamp = {true, true, now, 414018};
    // Week 2450, time of week 414018 and offset 18 are 2026-12-24T19:00:00Z, one week before the
    // leap second that the leap test schedules.
    s.time.week = 2450;
    s.time.tow = 414018;
    s.time.utc_offset = 18;
    s.time.utc_offset_valid = true;
    s.timing.stamp = {true, true, now, 414018};
    s.timing.has_supplemental = true;
    s.timing.pps_generated = true;
    s.timing.receiver_mode = 0;
    s.timing.decoding_status = 0;
    return s;
}

// Spoils a good state in one respect per row and expects the matching reason, or nullopt where
// samples may still go out. The passing rows matter as much as the others: they keep the gate from
// growing too strict.
TEST(Gate, EachReasonAndWhatDoesNotStopSamples) {
    // Read once and shared by the rows and the gate call, so the ages of 10 s and 5 s are exact
    // and do not depend on how long the test takes.
    const rx::MonoTime now = rx::MonoClock::now();
    struct Row {
        const char* what;
        // A std::function rather than a plain function pointer, because the rows that age a stamp
        // capture now.
        std::function<void(rx::ReceiverState&)> spoil;
        std::optional<Suppress> want;
    };
    const Row rows[] = {
        {"all good", [](rx::ReceiverState&) {}, std::nullopt},
        {"time not valid", [](rx::ReceiverState& s) { s.time.stamp.valid = false; },
         Suppress::NoTime},
        {"time 10 s old", [&](rx::ReceiverState& s) { s.time.stamp.host = now - 10s; },
         Suppress::NoTime},
        {"no UTC offset", [](rx::ReceiverState& s) { s.time.utc_offset_valid = false; },
         Suppress::NoUtcOffset},
        {"offset from the UTC parameters",
         [](rx::ReceiverState& s) {
             // The time report has no offset here, and the gate must fall back on dt_ls from the
             // UTC parameters. The row above, without those parameters, is held back.
             s.time.utc_offset_valid = false;
             // Valid, but stamped with the clock's epoch instead of now: the row expects a pass
             // without claiming that the parameters are recent.
             s.utc.stamp = {true, true, {}, 0};
             s.utc.dt_ls = 18;
         },
         std::nullopt},
        {"no supplemental timing", [](rx::ReceiverState& s) { s.timing.has_supplemental = false; },
         Suppress::NoTimingStatus},
        {"timing status 5 s old", [&](rx::ReceiverState& s) { s.timing.stamp.host = now - 5s; },
         Suppress::NoTimingStatus},
        {"no GPS time yet", [](rx::ReceiverState& s) { s.timing.decoding_status = 1; },
         Suppress::NotDoingFixes},
        {"PDOP too high", [](rx::ReceiverState& s) { s.timing.decoding_status = 3; },
         Suppress::NotDoingFixes},
        {"two satellites, not holding",
         [](rx::ReceiverState& s) { s.timing.decoding_status = 0x0A; }, Suppress::NotDoingFixes},
        {"two satellites, overdetermined clock",
         [](rx::ReceiverState& s) {
             // The same status as the row above, which is held back. Only the receiver mode
             // differs, so the gate has to look at the two together.
             s.timing.decoding_status = 0x0A;
             s.timing.receiver_mode = 7;
         },
         std::nullopt},
        {"no usable satellite, overdetermined clock",
         [](rx::ReceiverState& s) {
             // Mode 7 excuses having few satellites but not having none: status 0x08 stays blocked
             // where 0x0A passed.
             s.timing.decoding_status = 0x08;
             s.timing.receiver_mode = 7;
         },
         Suppress::NotDoingFixes},
        {"no PPS", [](rx::ReceiverState& s) { s.timing.pps_generated = false; }, Suppress::NoPps},
        {"not tracking",
         [](rx::ReceiverState& s) { s.timing.minor_alarms = rx::AlarmSatelliteTracking; },
         Suppress::NotTracking},
        {"antenna open",
         [](rx::ReceiverState& s) { s.timing.minor_alarms = korbd::kAlarmAntennaOpen; },
         Suppress::Antenna},
        {"antenna shorted",
         [](rx::ReceiverState& s) { s.timing.minor_alarms = korbd::kAlarmAntennaShort; },
         Suppress::Antenna},
        {"survey, leap pending, almanac: time still good",
         [](rx::ReceiverState& s) {
             // Three alarms at once that say nothing against the time. A gate that refused any
             // nonzero alarm word would stop samples during a survey or in the weeks before a leap
             // second.
             s.timing.minor_alarms =
                 rx::AlarmSelfSurvey | rx::AlarmLeapSecondPending | rx::AlarmAlmanac;
         },
         std::nullopt},
    };
    // Each row spoils its own fresh copy, so one row's damage cannot hide or cause the result of
    // the next.
    for (const Row& r : rows) {
        rx::ReceiverState s = good_state(now);
        r.spoil(s);
        EXPECT_EQ(korbd::gate(s, now), r.want) << r.what;
    }
}

// Walks one state through a scheduled leap. The flag is 1 for an inserted second, 2 for a removed
// one and 0 otherwise, and depends on the second asked about as well as on the receiver's
// parameters. The steps build on each other, so their order matters.
TEST(LeapFlag, OnlyDuringTheDayTheScheduledLeapEnds) {
    const rx::MonoTime now = rx::MonoClock::now();
    rx::ReceiverState s = good_state(now); // 2026-12-24
    // Midnight UTC at the start of 2026-12-31 and of the day after. The checks sit on both edges
    // of this day, where an error of one second would show.
    const std::int64_t dec31 = 1798675200, jan1 = dec31 + 86400;
    EXPECT_EQ(korbd::leap_flag(s, dec31), 0) << "no UTC parameters";
    s.timing.minor_alarms = rx::AlarmLeapSecondPending;
    EXPECT_EQ(korbd::leap_flag(s, dec31), 0) << "the alarm alone gives no direction";
    s.utc.stamp = {true, true, now, 0};
    s.utc.dt_ls = 18;
    // The count going from 18 to 19 makes it an insertion. The alarm only says that a leap is
    // coming, so the direction has to come from comparing dt_lsf with dt_ls.
    s.utc.dt_lsf = 19;
    s.utc.wn_lsf = 2451; // Thursday 2026-12-31
    // Days count from 1 for Sunday. Week 2451 begins on Sunday 2026-12-27, so day 5 is Thursday
    // the 31st, and the leap comes at the end of that day.
    s.utc.dn = 5;
    EXPECT_EQ(korbd::leap_flag(s, dec31), 1);
    EXPECT_EQ(korbd::leap_flag(s, dec31 + 86399), 1);
    EXPECT_EQ(korbd::leap_flag(s, dec31 - 1), 0) << "the day before";
    EXPECT_EQ(korbd::leap_flag(s, jan1), 0) << "after the leap";
    // GPS midnight comes 18 s before UTC's: the flag stays on to the end of the UTC day.
    s.time.week = 2451;
    s.time.tow = 5 * 86400; // GPS 00:00:00 of Friday, UTC 23:59:42 of Thursday
    EXPECT_EQ(korbd::leap_flag(s, dec31 + 86399 - 17), 1);
    // The inserted second in the GPS form: old offset, naming the next day's first second.
    TimingPacket leap = gps_form(2451, 5 * 86400 + 18, 18);
    // 5 * 86400 + 18 with the old offset 18 comes out at Friday 00:00:00 UTC, the same Unix second
    // as the packet after it. Unix time has no separate number for the inserted second.
    EXPECT_EQ(korbd::packet_utc_second(leap, 2400), jan1);
    EXPECT_TRUE(korbd::is_inserted_second(s, leap, jan1));
    TimingPacket after = gps_form(2451, 5 * 86400 + 19, 19);
    // One GPS second later the offset has become 19, so the difference, and with it the named
    // second, is unchanged. Only is_inserted_second can tell the two packets apart.
    EXPECT_EQ(korbd::packet_utc_second(after, 2400), jan1);
    EXPECT_FALSE(korbd::is_inserted_second(s, after, jan1));
    // The last ordinary second, 23:59:59: the offset is still the old one, but the packet names
    // the day before the change, so the old offset alone must not be enough.
    EXPECT_FALSE(korbd::is_inserted_second(s, gps_form(2451, 5 * 86400 + 17, 18), jan1 - 1));
    // A count falling from 18 to 17 removes a second. The week and day of the leap stay as set
    // above, so only the direction changes.
    s.utc.dt_lsf = 17;
    EXPECT_EQ(korbd::leap_flag(s, dec31 + 3600), 2);
    s.utc.dt_lsf = 18;
    EXPECT_EQ(korbd::leap_flag(s, dec31 + 3600), 0) << "no change of count";
}

// For packets that follow their pulse the offset is the named second minus the arrival plus the
// configured delay. With NextPps the named second has not begun yet, so one more second comes off:
// -0.0015 becomes -1.0015.
TEST(SerialSample, OffsetIsNamedSecondMinusArrivalPlusDelay) {
    struct Row {
        PacketNames names;
        double delay;
        double want;
    };
    const Row rows[] = {
        {PacketNames::PreviousPps, 0, -0.0015},
        {PacketNames::PreviousPps, 0.001, -0.0005},
        {PacketNames::NextPps, 0, -1.0015},
    };
    // 1.5 ms into the named second. A delay of 1 ms accounts for part of that and leaves -0.0005.
    const timespec arrival{1798138800, 1500000};
    for (const Row& r : rows) {
        const korbd::Sample s = korbd::serial_sample(1798138800, r.names, arrival, r.delay, 1);
        EXPECT_NEAR(s.offset, r.want, 1e-9);
        // The stamp stays the raw arrival time. The delay belongs in the offset alone; moving the
        // stamp as well would count it twice.
        EXPECT_EQ(s.system.tv_sec, arrival.tv_sec);
        EXPECT_EQ(s.system.tv_nsec, arrival.tv_nsec);
        EXPECT_FALSE(s.pulse);
        EXPECT_EQ(s.leap, 1);
    }
}

// A fake edge source as a list of edges the pairer sees, one per packet.
TEST(PulsePairer, PairsEachNewEdgeOnceWithThePacketThatNamesIt) {
    // The rows count from this second, and the edges are given in whole seconds and nanoseconds so
    // that offsets of a few microseconds stay exact.
    const std::int64_t t0 = 1798138800;
    struct Step {
        const char* what;
        std::int64_t named;
        long arrival_ns; // after the named second
        std::optional<korbd::Edge> edge;
        // The sign is the reverse of a serial sample's, where the offset is true minus system. A
        // late edge is therefore positive here.
        std::optional<double> want; // pulse offset: system - true
    };
    // The rows run in order through one pairer. The second repeats sequence 1 and must be refused.
    // In the fifth the edge is 1.00153 s older than the packet, just over the limit of one second;
    // in the sixth it comes 0.5 ms after the packet, so it cannot be the pulse that packet names.
    const Step steps[] = {
        {"edge 20 us late", t0, 1500000, korbd::Edge{{t0, 20000}, 1}, 20e-6},
        {"the same edge again", t0 + 1, 1500000, korbd::Edge{{t0, 20000}, 1}, std::nullopt},
        {"no edge", t0 + 2, 1500000, std::nullopt, std::nullopt},
        {"edge 30 us early", t0 + 3, 1500000, korbd::Edge{{t0 + 2, 999970000}, 2}, -30e-6},
        {"edge older than a second", t0 + 5, 1500000, korbd::Edge{{t0 + 3, 999970000}, 3},
         std::nullopt},
        {"edge after the packet", t0 + 6, 1500000, korbd::Edge{{t0 + 6, 2000000}, 4}, std::nullopt},
        {"edge 3 s before the packet", t0 + 7, 1500000, korbd::Edge{{t0 + 4, 10000}, 5},
         std::nullopt},
    };
    // Kept across the rows, since refusing a repeated edge needs the memory of the last sequence
    // number.
    korbd::PulsePairer p;
    int unpaired = 0;
    for (const Step& s : steps) {
        const timespec arrival{static_cast<time_t>(s.named), s.arrival_ns};
        const auto got = p.pair(s.named, PacketNames::PreviousPps, arrival, s.edge, 0);
        if (!s.want) {
            EXPECT_FALSE(got) << s.what;
            ++unpaired;
            continue;
        }
        ASSERT_TRUE(got) << s.what;
        EXPECT_TRUE(got->pulse);
        EXPECT_NEAR(got->offset, *s.want, 1e-9) << s.what;
        // A pulse sample is stamped with the edge's time, not the packet's arrival, because the
        // offset was measured at the edge.
        EXPECT_EQ(got->system.tv_sec, s.edge->time.tv_sec);
    }
    // Both kinds of miss count: packets with no edge at all and packets whose edge was refused.
    // Here that makes five of the seven rows.
    EXPECT_EQ(p.unpaired(), static_cast<std::uint64_t>(unpaired));

    // With the arrival on the same wrong clock as the edge, a 3 s error pairs by fraction.
    korbd::PulsePairer q;
    // Edge and arrival are 1.49 ms apart, so the age test passes although both are 3 s behind the
    // named second. Whole seconds drop out of the pulse offset and 10 us remain.
    const auto got = q.pair(t0, PacketNames::PreviousPps, timespec{t0 - 3, 1500000},
                            korbd::Edge{{t0 - 3, 10000}, 9}, 0);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->offset, 10e-6, 1e-9);
    // next_pps: the edge before the packet is the second before the named one.
    const auto next = q.pair(t0 + 2, PacketNames::NextPps, timespec{t0 + 1, 900000000},
                             korbd::Edge{{t0 + 1, 5000}, 10}, 0);
    // The edge is 0.899995 s older than the packet, still inside the limit, and 5 us after its own
    // second. The new sequence number 10 lets the same pairer accept it.
    ASSERT_TRUE(next);
    EXPECT_NEAR(next->offset, 5e-6, 1e-9);
}

// The struct goes out as raw bytes, so size and field offsets are part of the protocol. The
// numbers assume a 16-byte timeval, as on 64-bit Linux.
TEST(SockSample, LayoutAndSubMicrosecondRemainder) {
    EXPECT_EQ(sizeof(korbd::SockSample), 40u);
    EXPECT_EQ(offsetof(korbd::SockSample, offset), 16u);
    EXPECT_EQ(offsetof(korbd::SockSample, pulse), 24u);
    EXPECT_EQ(offsetof(korbd::SockSample, leap), 28u);
    EXPECT_EQ(offsetof(korbd::SockSample, magic), 36u);
    korbd::Sample s;
    s.system = {1000, 123456789};
    s.offset = -0.0015;
    s.leap = 2;
    const korbd::SockSample d = korbd::sock_sample(s);
    EXPECT_EQ(d.tv.tv_sec, 1000);
    // The timeval holds microseconds only: 123456789 ns is cut to 123456 us. The lost 789 ns must
    // move into the offset, or the sample would be wrong by that much.
    EXPECT_EQ(d.tv.tv_usec, 123456);
    // True time at the truncated stamp is the same moment: 789 ns more offset.
    EXPECT_NEAR(d.offset, -0.0015 + 789e-9, 1e-12);
    EXPECT_EQ(d.pulse, 0);
    EXPECT_EQ(d.leap, 2);
    EXPECT_EQ(d.magic, 0x534f434b);
    s.pulse = true;
    // Same truncation, opposite correction: the pulse offset is system minus true, so making the
    // system stamp 789 ns earlier makes the offset 789 ns smaller.
    s.offset = 20e-6; // system - true
    const korbd::SockSample p = korbd::sock_sample(s);
    EXPECT_EQ(p.pulse, 1);
    EXPECT_NEAR(p.offset, 20e-6 - 789e-9, 1e-12);
}

// The segment holds two full times instead of an offset, so fill_shm has to add the offset to the
// system time and keep the nanoseconds between 0 and 999999999. Size and offsets are checked
// because another process reads the same memory.
TEST(ShmSample, TrueTimeIsSystemPlusOffsetInBothResolutions) {
    EXPECT_EQ(sizeof(korbd::ShmTime), 96u);
    EXPECT_EQ(offsetof(korbd::ShmTime, valid), 48u);
    EXPECT_EQ(offsetof(korbd::ShmTime, clock_nsec), 52u);
    struct Row {
        timespec system;
        double offset;
        time_t want_sec;
        unsigned want_nsec;
    };
    // The second row by hand: 1000.000001 - 0.0015 = 999.998501, stored as 999 s and 998501000 ns.
    const Row rows[] = {
        {{1000, 1500000}, -0.0015, 1000, 0},
        {{1000, 1000}, -0.0015, 999, 998501000},   // borrows a second
        {{1000, 999000000}, 0.002, 1001, 1000000}, // carries one
        {{1000, 1500000}, -1.0015, 999, 0},        // next_pps form
    };
    for (const Row& r : rows) {
        korbd::ShmTime t{};
        korbd::Sample s;
        s.system = r.system;
        s.offset = r.offset;
        s.leap = 1;
        korbd::fill_shm(t, s);
        EXPECT_EQ(t.clock_sec, r.want_sec);
        // Compared exactly, without a tolerance: the offset is a double, and cutting it instead of
        // rounding could leave the result one nanosecond short.
        EXPECT_EQ(t.clock_nsec, r.want_nsec);
        EXPECT_EQ(t.clock_usec, static_cast<int>(r.want_nsec / 1000)); // chrony checks this
        // The receive time is the system time unchanged. The offset goes into the clock time only,
        // so the difference between the two is the offset.
        EXPECT_EQ(t.receive_sec, r.system.tv_sec);
        EXPECT_EQ(t.receive_nsec, static_cast<unsigned>(r.system.tv_nsec));
        EXPECT_EQ(t.receive_usec, static_cast<int>(r.system.tv_nsec / 1000));
        EXPECT_EQ(t.leap, 1);
    }
}

} // namespace
