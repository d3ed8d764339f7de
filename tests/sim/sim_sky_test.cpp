// The sky, the fix and GPS time of the model, over long runs of receiver time.
#include "sim_fixture.h"

#include "sim/sim_sky.h"

#include <algorithm>
#include <cmath>
#include <set>

using simtest::Bench;
using simtest::Packet;

// Drives the receiver model through spans of its own time and checks that sky, position and
// calendar stay plausible. Each test fills a sim::Config, builds a Bench from it and lets it run
// before reading anything, so that satellites are tracked or the week has wrapped. The sky test
// looks straight into the model's state, while the other two decode report packets by byte offset.
TEST(SimSky, AnHourOfSkyMovesTracksAtMostTwelveAndLevelsFollowElevation) {
    for (const int count : {24, 32}) {
        SCOPED_TRACE(count);
        sim::Config cfg;
        cfg.satellites = count;
        Bench b(cfg);
        b.run(5000);
        std::set<int> seen;
        // This satellite is followed by PRN for the whole hour, even if it loses the channel. The
        // channel must be occupied by now, as PRNs count from 1.
        const int watch = b.rx().sky.chan_prn[0];
        auto direction = [&] {
            const sim::Satellite& s = b.rx().sky.sats[static_cast<std::size_t>(watch - 1)];
            // A unit vector in east, north and up, which is free of the jump that azimuth makes at
            // north.
            return std::array<double, 3>{std::cos(s.el) * std::sin(s.az),
                                         std::cos(s.el) * std::cos(s.az), std::sin(s.el)};
        };
        const auto start = direction();
        for (int minute = 0; minute < 60; ++minute) {
            b.run(60000);
            b.bytes();
            const sim::Sky& sky = b.rx().sky;
            int tracked = 0;
            for (std::uint8_t prn : sky.chan_prn) {
                if (prn == 0)
                    continue;
                ++tracked;
                seen.insert(prn);
                const sim::Satellite& s = sky.sats[prn - 1u];
                EXPECT_GT(s.el, 0.0);
                EXPECT_NEAR(s.level, sim::level_for_elevation(s.el), 2.0);
            }
            EXPECT_GE(tracked, 5);
            EXPECT_LE(tracked, 12);
            EXPECT_EQ(b.rx().fix.status, 0) << "minute " << minute;
        }
        EXPECT_GT(seen.size(), 8u); // satellites rose and set
        const auto end = direction();
        // The dot product of two unit vectors is the cosine of the angle between them; 0.2 radians
        // is about 11 degrees.
        const double moved = std::acos(start[0] * end[0] + start[1] * end[1] + start[2] * end[2]);
        EXPECT_GT(moved, 0.2); // about 30 degrees of orbit an hour
    }
}

TEST(SimSky, PositionScattersAroundTheStartAndTheClockDrifts) {
    sim::Config cfg;
    cfg.lat_deg = -33.9;
    cfg.lon_deg = 151.2;
    cfg.alt_m = 40.0;
    cfg.seed = 7;
    Bench b(cfg);
    b.run(5000);
    b.cmd({0x35, 0x12, 0x00, 0x00, 0x00}); // LLA, double
    double sum_lat = 0, sum_alt = 0, spread = 0;
    // The first report sets bias0 and later ones overwrite bias1, which ends as the last clock
    // bias.
    float bias0 = 0, bias1 = 0;
    const auto out = b.run(600000);
    int n = 0;
    for (const Packet& p : out) {
        ASSERT_EQ(p.code, 0x84);
        const double lat = simtest::f64(p, 0) * 180.0 / 3.14159265358979;
        sum_lat += lat;
        sum_alt += simtest::f64(p, 16);
        // A degree of latitude is about 111 km, so an error of 0.00001 degrees counts as 1.11 m.
        spread = std::max(spread, std::fabs(lat - cfg.lat_deg) * 111000.0);
        (n == 0 ? bias0 : bias1) = static_cast<float>(simtest::f64(p, 24));
        EXPECT_NEAR(simtest::f64(p, 8) * 180.0 / 3.14159265358979, 151.2, 1e-3);
        ++n;
    }
    ASSERT_EQ(n, 600);
    EXPECT_NEAR(sum_lat / n, -33.9, 2e-5);
    EXPECT_NEAR(sum_alt / n, 40.0, 3.0);
    EXPECT_GT(spread, 0.5); // noisy, but not wild
    EXPECT_LT(spread, 20.0);
    // 600 reports a second apart span 599 intervals.
    EXPECT_NEAR(bias1 - bias0, cfg.clock_drift_mps * 599.0, 5.0);
}

TEST(SimTime, WeekRolloversAndCalendarOfTheTimingPacket) {
    struct Case {
        std::uint16_t week;
        double tow;
        int year, month, day, hour;
    };
    const std::vector<Case> cases = {
        {1023, 604790.0, 1999, 8, 22, 0},  // the first 1024-week wrap
        {2047, 604790.0, 2019, 4, 7, 0},   // the second
        {3071, 604790.0, 2038, 11, 21, 0}, // the third
        {1051, 172790.0, 2000, 2, 29, 0},  // leap day of a leap century
        {6269, 86390.0, 2100, 3, 1, 0},    // 2100 is not a leap year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.week);
        sim::Config cfg;
        cfg.start_week = c.week;
        cfg.start_tow = c.tow;
        Bench b(cfg);
        b.run(10000);
        b.bytes();
        const Packet ab = b.ask({0x8E, 0xAB, 0x00});
        ASSERT_EQ(ab.data.size(), 17u);
        // The run lasts ten seconds. From 604790 it reaches 604800, a full week, so the week goes
        // up by one and the time of week returns to 0; from 172790 it reaches 172800, a midnight
        // within the same week.
        const bool wraps = c.tow + 10.0 >= 604800.0;
        const int week = c.week + (wraps ? 1 : 0);
        EXPECT_EQ((ab.data[5] << 8) | ab.data[6], week);
        EXPECT_EQ(simtest::u32(ab, 1), static_cast<std::uint32_t>(wraps ? 0.0 : c.tow + 10.0));
        EXPECT_EQ(ab.data[9], 0); // GPS time
        // In UTC, 18 seconds behind, the same instant would still be in hour 23 of the day before.
        EXPECT_EQ(ab.data[12], c.hour);
        EXPECT_EQ(ab.data[13], c.day);
        EXPECT_EQ(ab.data[14], c.month);
        EXPECT_EQ((ab.data[15] << 8) | ab.data[16], c.year);
        const Packet t = b.ask({0x21});
        EXPECT_EQ(simtest::i16(t, 4), week);
        EXPECT_FLOAT_EQ(simtest::f32(t, 6), 18.0f);
    }
    sim::Config old;
    old.start_week = 2047;
    old.start_tow = 604799.0;
    old.week_mod_1024 = true;
    Bench b(old);
    b.run(2000);
    // Two seconds carry week 2047 into 2048, which modulo 1024 is 0.
    EXPECT_EQ(simtest::i16(b.ask({0x21}), 4), 0);
}
