// Receiver state: packet sequences into state, validity, staleness, weeks and leap seconds.
#include "rx/receiver_state.h"
#include "tests/rx/rx_packets.h"

#include "sim/sim_encode.h"
#include "sim/sim_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rxtest::record;

const rx::MonoTime t0 = rx::MonoTime{} + 1000s;

std::uint32_t feed(rx::ReceiverState& s, const sim::Pkt& p, rx::MonoTime now) {
    return rx::update(s, record(p), now);
}

// A simulated receiver past its first fix, and the state fed its broadcast set.
struct SimFixture : ::testing::Test {
    std::unique_ptr<sim::Receiver> rcv = std::make_unique<sim::Receiver>();
    rx::ReceiverState state;

    void start(sim::Config cfg = {}) {
        sim::init(*rcv, cfg);
        sim::advance(*rcv, 8000);
        ASSERT_TRUE(rcv->fix.valid);
    }
    void feed_cycle(rx::MonoTime now) {
        for (const sim::Pkt& p :
             {sim::enc_41(*rcv), sim::enc_46(*rcv), sim::enc_84(*rcv), sim::enc_56(*rcv),
              sim::enc_6D(*rcv), sim::enc_47(*rcv), sim::enc_45(*rcv)})
            feed(state, p, now);
        for (std::uint8_t prn : rcv->sky.chan_prn)
            if (prn != 0)
                feed(state, sim::enc_5C(*rcv, prn), now);
    }
};

TEST_F(SimFixture, BroadcastSetFillsTheState) {
    start();
    feed_cycle(t0);
    EXPECT_TRUE(rx::valid_time(state, t0));
    EXPECT_TRUE(rx::fix_valid(state, t0));
    EXPECT_EQ(state.time.week, sim::gps_week(*rcv));
    EXPECT_FALSE(state.time.week_was_10bit);
    EXPECT_NEAR(state.time.tow, sim::gps_tow(*rcv), 0.01);
    EXPECT_STREQ(state.position.source, "rpt_0x84");
    EXPECT_NEAR(state.position.lat_deg, 47.3769, 0.001);
    EXPECT_NEAR(state.position.lon_deg, 8.5417, 0.001);
    // The ECEF the model derives agrees with the simulator's own.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(state.position.ecef_m[i], rcv->fix.ecef[i], 60.0) << i;
    EXPECT_EQ(state.fix.mode, rx::FixMode::Fix3D);
    EXPECT_EQ(state.fix.sats_in_fix, rcv->fix.nsvs);
    EXPECT_NEAR(state.dops.pdop, rcv->fix.pdop, 1e-4);
    EXPECT_NEAR(state.timing.bias_ns, rcv->fix.bias_m / 299792458.0 * 1e9, 1e-3);

    const auto sats = rx::current_satellites(state, t0);
    int used = 0;
    for (const auto& sat : sats) {
        used += sat.used;
        const sim::Satellite& truth = rcv->sky.sats[static_cast<std::size_t>(sat.prn - 1)];
        EXPECT_TRUE(sat.has_position && sat.has_level) << sat.prn;
        EXPECT_NEAR(sat.el_deg, truth.el * 180 / M_PI, 1e-3) << sat.prn;
    }
    EXPECT_EQ(used, rcv->fix.nsvs);
    EXPECT_EQ(rx::firmware_version(state.versions), "3.07");
    EXPECT_EQ(rx::version_text(state.versions), "NAV 3.07 (21/11/2023), DSP 1.16 (2/6/2023)");

    // UTC = GPS epoch + week and tow - the offset of the report.
    const auto utc = rx::utc_time(state, t0);
    ASSERT_TRUE(utc);
    const double expect = 315964800.0 + sim::gps_week(*rcv) * 604800.0 + state.time.tow - 18;
    EXPECT_NEAR(std::chrono::duration<double>(utc->time_since_epoch()).count(), expect, 1e-3);
}

// The receiver falls back from 3D to 2D, then to no fix, then to no time: the state follows
// what it says, never what it said before.
TEST(ReceiverState, ValidityFollowsTheReceiver) {
    struct Case {
        const char* what;
        std::vector<sim::Pkt> packets;
        bool time, utc, fix;
    };
    const double lat = 0.8, lon = 0.15;
    const Case cases[] = {
        {"good time and fix",
         {rxtest::gps_time(1000.5, 2450, 18), rxtest::health(0),
          rxtest::lla_double(lat, lon, 400, 0, 1000)},
         true,
         true,
         true},
        {"no time yet: tow -1", {rxtest::gps_time(-1, 2450, 0)}, false, false, false},
        {"tow past the week", {rxtest::gps_time(604800, 2450, 18)}, false, false, false},
        {"week before 1980", {rxtest::gps_time(1000, -2, 18)}, false, false, false},
        {"offset not yet known", {rxtest::gps_time(1000, 2450, 0)}, true, false, false},
        {"offset from the UTC parameters",
         {rxtest::gps_time(1000, 2450, 0), rxtest::utc_params(18, 2450, 7, 18, 2450)},
         true,
         true,
         false},
        {"not doing fixes withdraws the fix",
         {rxtest::gps_time(1000, 2450, 18), rxtest::lla_double(lat, lon, 400, 0, 1000),
          rxtest::health(8)},
         true,
         true,
         false},
        {"a fix reported while not doing fixes is no fix",
         {rxtest::health(3), rxtest::lla_double(lat, lon, 400, 0, 1000)},
         false,
         false,
         false},
        {"a week past 9999 is no time (its seconds overflow the UTC clock)",
         {rxtest::gps_time(1000, 60000, 18)},
         false,
         false,
         false},
        {"'no GPS time' withdraws the time",
         {rxtest::gps_time(1000, 2450, 18), rxtest::health(1)},
         false,
         false,
         false},
        {"timing receiver, decoding status not 0",
         {rxtest::timing_ab(1000, 2450, 18), rxtest::timing_ac(8, 0)},
         true,
         true,
         false},
        {"timing receiver doing fixes",
         {rxtest::timing_ab(1000, 2450, 18), rxtest::timing_ac(0, 0)},
         true,
         true,
         true},
    };
    for (const Case& c : cases) {
        rx::ReceiverState s;
        for (const auto& p : c.packets)
            EXPECT_NE(feed(s, p, t0), rx::ChangedNothing) << c.what;
        EXPECT_EQ(rx::valid_time(s, t0), c.time) << c.what;
        EXPECT_EQ(rx::utc_time(s, t0).has_value(), c.utc) << c.what;
        EXPECT_EQ(rx::fix_valid(s, t0), c.fix) << c.what;
    }
}

TEST(ReceiverState, ValuesGoStaleAfterTheirAge) {
    rx::ReceiverState s;
    feed(s, rxtest::gps_time(1000, 2450, 18), t0);
    feed(s, rxtest::lla_double(0.8, 0.15, 400, 0, 1000), t0);
    sim::Pkt levels(0x47);
    levels.u8(0, 1).u8(1, 14).f32(2, 45.0);
    feed(s, levels, t0);

    EXPECT_TRUE(rx::fix_valid(s, t0 + 5s));
    EXPECT_FALSE(rx::fix_valid(s, t0 + 5001ms));
    EXPECT_FALSE(rx::valid_time(s, t0 + 5001ms));
    EXPECT_FALSE(rx::satellites_stale(s, t0 + 30s));
    EXPECT_EQ(rx::current_satellites(s, t0 + 30s).size(), 1u);
    EXPECT_TRUE(rx::satellites_stale(s, t0 + 30001ms));
    EXPECT_TRUE(rx::current_satellites(s, t0 + 30001ms).empty());

    // The ages are settings; the stamps keep the time of the packet.
    s.settings.fix_max_age = 1s;
    EXPECT_FALSE(rx::fix_valid(s, t0 + 1001ms));
    EXPECT_EQ(s.position.stamp.host, t0);
    EXPECT_DOUBLE_EQ(s.position.stamp.receiver_tow, 1000);

    // Never received is stale, not valid.
    rx::ReceiverState empty;
    EXPECT_TRUE(rx::position_stale(empty, t0));
    EXPECT_FALSE(rx::valid_time(empty, t0));
}

// Receivers send 0x46 when asked or when it changes: a status speaks for the reports of the
// next 30 s (the satellite age), not for ever. The timing report's decoding status is the
// same code, renewed every second.
TEST(ReceiverState, AStatusSpeaksWhileRecent) {
    rx::ReceiverState s;
    feed(s, rxtest::health(8), t0);
    feed(s, rxtest::gps_time(1000, 2450, 18), t0 + 10s);
    feed(s, rxtest::lla_double(0.8, 0.15, 400, 0, 1000), t0 + 10s);
    EXPECT_FALSE(rx::fix_valid(s, t0 + 10s));
    EXPECT_EQ(s.fix.mode, rx::FixMode::NoFix);
    feed(s, rxtest::lla_double(0.8, 0.15, 400, 0, 1021), t0 + 31s);
    EXPECT_TRUE(rx::fix_valid(s, t0 + 31s));

    feed(s, rxtest::health(1), t0 + 40s);
    feed(s, rxtest::gps_time(1030, 2450, 18), t0 + 41s);
    EXPECT_FALSE(rx::valid_time(s, t0 + 41s));
    feed(s, rxtest::timing_ac(0, 0), t0 + 42s); // "doing fixes" replaces "no GPS time"
    feed(s, rxtest::gps_time(1031, 2450, 18), t0 + 42s);
    EXPECT_TRUE(rx::valid_time(s, t0 + 42s));
    EXPECT_NE(feed(s, rxtest::timing_ac(1, 0), t0 + 43s) & rx::ChangedTime, 0u);
    EXPECT_FALSE(rx::valid_time(s, t0 + 43s));
}

TEST(ReceiverState, TenBitWeeksResolveAgainstThePivot) {
    struct Case {
        int received, pivot, full;
    };
    const Case cases[] = {
        {2450, 2450, 2450}, // already full
        {1024, 2450, 1024}, // full weeks are never moved
        {402, 2450, 2450},  // 2450 mod 1024
        {401, 2450, 3473},  // one before the pivot: the next era
        {1023, 2450, 3071}, {0, 2450, 3072}, {0, 2048, 2048}, {-1, 2450, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rx::resolve_week(c.received, c.pivot), c.full)
            << c.received << " against " << c.pivot;
    // The default pivot is the build date: not before this code was written.
    EXPECT_GE(rx::build_week(), 2450);
}

// A 10-bit receiver across the 1024-week rollover, and the end of a week: the resolved time
// runs on by one second each second.
TEST(ReceiverState, WeekRolloversKeepTimeContinuous) {
    rx::ReceiverState s;
    s.settings.week_pivot = 2000; // raw 1023 is 2047, raw 0 is 2048
    const std::pair<std::uint32_t, unsigned> reports[] = {
        {604798, 1023}, {604799, 1023}, {0, 0}, {1, 0}};
    std::optional<rx::UtcTime> last;
    rx::MonoTime now = t0;
    for (const auto& [tow, week] : reports) {
        feed(s, rxtest::timing_ab(tow, week, 18), now);
        const auto utc = rx::utc_time(s, now);
        ASSERT_TRUE(utc) << tow;
        EXPECT_TRUE(s.time.week_was_10bit);
        if (last) {
            EXPECT_EQ(*utc - *last, std::chrono::nanoseconds(1s)) << tow;
        }
        last = utc;
        now += 1s;
    }
    EXPECT_EQ(s.time.week, 2048);

    // The simulator's 10-bit firmware gives the same full week as its full-week firmware.
    sim::Config cfg;
    cfg.week_mod_1024 = true;
    auto rcv = std::make_unique<sim::Receiver>();
    sim::init(*rcv, cfg);
    sim::advance(*rcv, 8000);
    rx::ReceiverState fed;
    fed.settings.week_pivot = cfg.start_week - 100;
    feed(fed, sim::enc_41(*rcv), t0);
    EXPECT_EQ(fed.time.week, cfg.start_week);
}

// A receiver that changes its position output between LLA and ECEF, single and double: the
// source follows the last report and both frames stay consistent.
TEST_F(SimFixture, SwitchingPositionReportTypes) {
    start();
    struct Step {
        sim::Pkt (*encode)(const sim::Receiver&);
        const char* source;
        bool dbl;
        double tolerance_m;
    };
    const Step steps[] = {
        {sim::enc_84, "rpt_0x84", true, 0.01},     {sim::enc_42, "rpt_0x42", false, 2.0},
        {sim::enc_4A, "rpt_0x4A", false, 2.0},     {sim::enc_83, "rpt_0x83", true, 0.01},
        {sim::enc_8F20, "rpt_0x8F20", true, 0.01},
    };
    for (const Step& st : steps) {
        const auto changed = feed(state, st.encode(*rcv), t0);
        EXPECT_TRUE(changed & rx::ChangedPosition) << st.source;
        EXPECT_STREQ(state.position.source, st.source);
        EXPECT_EQ(state.position.double_precision, st.dbl) << st.source;
        const auto back =
            rx::lla_to_ecef(state.position.lat_deg, state.position.lon_deg, state.position.alt_m);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], state.position.ecef_m[i], 1e-3) << st.source;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(state.position.ecef_m[i], rcv->fix.ecef[i], st.tolerance_m + 50.0)
                << st.source << " " << i;
    }
    EXPECT_EQ(state.position.altitude, rx::AltitudeReference::Unknown); // no 0x55 yet

    // The I/O options say what the altitude is above and which time the tags are in.
    sim::Pkt io(0x55);
    io.u8(0, 0x16).u8(1, 0x02).u8(2, 0x01).u8(3, 0);
    EXPECT_EQ(feed(state, io, t0), rx::ChangedIoOptions);
    feed(state, sim::enc_84(*rcv), t0);
    EXPECT_EQ(state.position.altitude, rx::AltitudeReference::MeanSeaLevel);
    EXPECT_TRUE(state.position.time_of_fix_utc);
    feed(state, sim::enc_83(*rcv), t0);
    EXPECT_EQ(state.position.altitude, rx::AltitudeReference::Ellipsoid);
    feed(state, sim::enc_8F20(*rcv), t0);

    // 0x8F-20 also carries time (with its own offset byte), velocity and the satellites used.
    EXPECT_STREQ(state.time.source, "rpt_0x8F20");
    EXPECT_EQ(state.time.utc_offset, 18);
    EXPECT_STREQ(state.velocity.source, "rpt_0x8F20");
    EXPECT_TRUE(state.velocity.has_ecef);
    const auto ecef = rx::enu_to_ecef_velocity(state.velocity.enu_mps, state.position.lat_deg,
                                               state.position.lon_deg);
    const auto enu = rx::ecef_to_enu_velocity(ecef, state.position.lat_deg, state.position.lon_deg);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(enu[i], state.velocity.enu_mps[i], 1e-9);
}

TEST(ReceiverState, LeapSecondSchedule) {
    using namespace std::chrono;
    struct Case {
        const char* what;
        std::vector<sim::Pkt> packets;
        rx::LeapKind kind;
        sys_days day;
        bool pending;
    };
    const sys_days none{};
    // Week 2450 starts Sunday 2026-12-20; day 7 is Saturday 2026-12-26.
    const Case cases[] = {
        {"insert at the end of day 7",
         {rxtest::gps_time(1000, 2450, 18), rxtest::utc_params(18, 2450, 7, 19, 2450)},
         rx::LeapKind::Insert,
         sys_days{2026y / December / 26d},
         true},
        {"delete, with an 8-bit week",
         {rxtest::gps_time(1000, 2450, 18),
          rxtest::utc_params(18, 2450 % 256 + 1, 1, 17, 2450 % 256)},
         rx::LeapKind::Delete,
         sys_days{2026y / December / 27d},
         true},
        {"event already past",
         {rxtest::gps_time(604000, 2450, 18), rxtest::utc_params(18, 2450, 2, 19, 2450)},
         rx::LeapKind::None,
         none,
         false},
        {"no change scheduled",
         {rxtest::gps_time(1000, 2450, 18), rxtest::utc_params(18, 1929, 7, 18, 2450)},
         rx::LeapKind::None,
         none,
         false},
        {"day outside 1..7",
         {rxtest::utc_params(18, 2450, 0, 19, 2450)},
         rx::LeapKind::None,
         none,
         false},
        {"alarm bit alone: pending, direction unknown",
         {rxtest::timing_ac(0, rx::AlarmLeapSecondPending)},
         rx::LeapKind::None,
         none,
         true},
    };
    for (const Case& c : cases) {
        rx::ReceiverState s;
        for (const auto& p : c.packets)
            feed(s, p, t0);
        const rx::LeapEvent e = rx::next_leap(s);
        EXPECT_EQ(e.kind, c.kind) << c.what;
        if (c.kind != rx::LeapKind::None) {
            EXPECT_EQ(e.day, c.day) << c.what;
        }
        EXPECT_EQ(rx::leap_pending(s), c.pending) << c.what;
    }
}

TEST(ReceiverState, TimingReceiverFields) {
    rx::ReceiverState s;
    const auto changed =
        feed(s, rxtest::timing_ac(0, rx::AlarmSelfSurvey | rx::AlarmAlmanac, -42.25), t0);
    EXPECT_EQ(changed, rx::ChangedTiming | rx::ChangedPosition | rx::ChangedHealth);
    EXPECT_EQ(s.health.status_code, 0);
    EXPECT_TRUE(s.timing.has_supplemental);
    EXPECT_DOUBLE_EQ(s.timing.bias_ns, -42.25);
    EXPECT_DOUBLE_EQ(s.timing.bias_rate_ppb, -0.25);
    EXPECT_DOUBLE_EQ(s.timing.pps_quantization_ns, -3.5);
    EXPECT_TRUE(s.timing.pps_generated);
    EXPECT_EQ(s.timing.receiver_mode, 7);
    EXPECT_EQ(s.timing.survey_progress, 100);
    EXPECT_EQ(s.timing.minor_alarms, rx::AlarmSelfSurvey | rx::AlarmAlmanac);
    EXPECT_STREQ(s.position.source, "rpt_0x8FAC");
    EXPECT_NEAR(s.position.lat_deg, 0.8 * 180 / M_PI, 1e-12);
}

// Bytes that are no decodable report change nothing and count nothing.
TEST(ReceiverState, RejectedPacketsChangeNothing) {
    rx::ReceiverState s;
    feed(s, rxtest::gps_time(1000, 2450, 18), t0);
    const auto before = s.packets;
    sim::Pkt short41(0x41);
    short41.size(9);
    sim::Pkt unknown(0x99);
    unknown.size(4);
    sim::Pkt ref_alt(0x4A); // the 9-byte form is a setting, not a position
    ref_alt.size(9);
    sim::Pkt too_many(0x6D); // 13 satellites
    too_many.u8(0, 0xD4).size(30);
    for (const auto& p : {short41, unknown, ref_alt, too_many})
        EXPECT_EQ(feed(s, p, t0 + 1s), rx::ChangedNothing) << int(p.code);
    korb::KORBPKT partial = record(rxtest::gps_time(5, 2450, 18));
    partial.status = korb::ParseData;
    EXPECT_EQ(rx::update(s, partial, t0 + 1s), rx::ChangedNothing);
    EXPECT_EQ(s.packets, before);
    EXPECT_DOUBLE_EQ(s.time.tow, 1000);
    EXPECT_FALSE(s.position.stamp.set);
}

} // namespace
