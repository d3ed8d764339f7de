// Navigation, time and status answers of the model read back by the library's parse
// operations, and compared with the model's own fix and sky.
#include "sim_fixture.h"

#include "sim/sim_geo.h"

#include "korb/k_rpt_nav.h"
#include "korb/k_rpt_status.h"

#include <cmath>
#include <map>

using simtest::Bench;
using simtest::Packet;

namespace {

// Six seconds are run and discarded so that the receiver has a fix and satellites on its channels
// before a test asks for them.
Bench tracking(sim::Personality p = sim::Personality::Nav) {
    sim::Config cfg;
    cfg.personality = p;
    Bench b(cfg);
    b.run(6000);
    b.packets();
    return b;
}

// The last second's reports by identifier (and subcode for superpackets).
std::map<int, korb::KORBPKT> one_second(Bench& b) {
    std::map<int, korb::KORBPKT> m;
    // The key is the code in the high byte and the subcode, or 0, in the low one: 0x84 is filed
    // under 0x8400, superpacket 0x8F with subcode 0x20 under 0x8F20. If a report comes twice in
    // the second, the later one replaces the earlier.
    for (const Packet& p : b.run(1000))
        m[p.code * 256 + (p.sub() < 0 ? 0 : p.sub())] = p.record();
    return m;
}

} // namespace

TEST(SimNavDecode, PositionAndVelocityReportsOfEveryPrecisionAgreeWithTheFix) {
    Bench b = tracking();
    b.cmd({0x35, 0x13, 0x03, 0x00, 0x00}); // ECEF and LLA, double; both velocities
    b.cmd({0x8E, 0x20, 0x01});
    b.cmd({0x8E, 0x23, 0x01});
    b.cmd({0x8E, 0x19, 'E'});
    auto r = one_second(b);
    // This refers to the receiver's live fix, so the comparisons must come before time is advanced
    // again. The ask() calls below only feed commands and leave the clock alone.
    const sim::Fix& fix = b.rx().fix;

    double lat = 0, lon = 0, alt = 0, bias = 0;
    float tof = 0;
    ASSERT_EQ(korb::rpt_0x84(r[0x8400], lat, lon, alt, bias, tof), 0);
    EXPECT_DOUBLE_EQ(lat, fix.lat);
    EXPECT_DOUBLE_EQ(lon, fix.lon);
    EXPECT_DOUBLE_EQ(alt, fix.alt);
    EXPECT_FLOAT_EQ(tof, static_cast<float>(fix.tow));
    std::array<double, 3> ecef{};
    double bias83 = 0;
    ASSERT_EQ(korb::rpt_0x83(r[0x8300], ecef, bias83, tof), 0);
    const auto want = sim::lla_to_ecef(lat, lon, alt);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(ecef[i], want[i], 1e-3);
    EXPECT_DOUBLE_EQ(bias83, bias);

    std::array<float, 3> enu{}, xyz{};
    float drift = 0, tof2 = 0;
    ASSERT_EQ(korb::rpt_0x56(r[0x5600], enu, drift, tof2), 0);
    ASSERT_EQ(korb::rpt_0x43(r[0x4300], xyz, drift, tof2), 0);
    // Turning the east-north-up velocity back into ECEF at the fix's position ties the two
    // velocity reports to each other. Both carry floats, hence the looser tolerance.
    const auto back = sim::enu_to_ecef({enu[0], enu[1], enu[2]}, fix.lat, fix.lon);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(xyz[i], back[i], 1e-5);

    // The superpackets carry the same fix in their scaled integers.
    std::uint8_t id = 0, info = 0, nsvs = 0;
    double lat20 = 0, lon20 = 0, alt20 = 0, tof20 = 0;
    std::array<double, 3> vel20{};
    std::int16_t week = 0, datum = 0;
    std::array<std::uint8_t, 8> prns{};
    std::array<std::uint16_t, 8> iodc{};
    ASSERT_EQ(korb::rpt_0x8F20(r[0x8F20], id, info, lat20, lon20, alt20, vel20, tof20, week, nsvs,
                               prns, iodc, datum),
              0);
    EXPECT_NEAR(lat20, lat, 2e-9);
    EXPECT_NEAR(lon20, lon, 2e-9);
    EXPECT_NEAR(alt20, alt, 1e-3);
    EXPECT_NEAR(vel20[0], enu[0], 0.005);
    EXPECT_DOUBLE_EQ(tof20, fix.tow);
    EXPECT_EQ(week, 2345);
    EXPECT_EQ(datum, 0);
    EXPECT_EQ(info & 0x04, 0); // 3-D
    ASSERT_GE(nsvs, 4);
    // PRNs count from 1 and the satellite table from 0, hence the - 1u. The issue of data in 0x5B
    // is 8 bits wide and equals the low byte of the longer IODC: 0x12D there would be 0x2D here.
    for (std::size_t k = 0; k < nsvs; ++k) {
        EXPECT_GE(b.rx().sky.sats[prns[k] - 1u].channel, 0);
        // The ephemeris status of the satellite names the same issue of data.
        const Packet st = b.ask({0x3B, prns[k]});
        std::uint8_t sv = 0, health = 0, iode = 0, fit = 0;
        float toc = 0, toe = 0, acc = 0;
        ASSERT_EQ(korb::rpt_0x5B(st.record(), sv, health, iode, fit, toc, toe, acc), 0);
        EXPECT_EQ(iode, iodc[k] & 0xFF);
    }
    std::uint32_t tow23 = 0, ulon = 0;
    std::uint16_t week23 = 0;
    std::uint8_t utc = 0, fix_type = 0;
    std::int32_t ilat = 0, ialt = 0;
    std::int16_t e = 0, n = 0, u = 0;
    ASSERT_EQ(
        korb::rpt_0x8F23(r[0x8F23], id, tow23, week23, utc, fix_type, ilat, ulon, ialt, e, n, u),
        0);
    EXPECT_EQ(tow23, static_cast<std::uint32_t>(fix.tow));
    EXPECT_EQ(utc, 18);
    // The factor is pi / 2^31, which turns the scaled integer into radians. The tolerance of 2e-9
    // is a little more than one step of it, about 13 mm on the ground.
    EXPECT_NEAR(ilat * 1.462918079267163e-09, lat, 2e-9);

    std::uint8_t band = 0;
    std::int16_t zone = 0;
    double north = 0, east = 0, ualt = 0, ubias = 0;
    ASSERT_EQ(korb::rpt_0x8F18(r[0x8F18], band, zone, north, east, ualt, ubias, tof), 0);
    EXPECT_EQ(band, 'T'); // 47 degrees north
    EXPECT_EQ(zone, 32);
    EXPECT_NEAR(north, 5247000.0, 3000.0);
    EXPECT_NEAR(east, 465000.0, 3000.0);

    // Single precision: the same position within a float's resolution.
    b.cmd({0x35, 0x03, 0x00, 0x00, 0x00});
    // Going from 0x13 to 0x03 clears the bit that selects doubles. The UTM superpacket follows it
    // as well, arriving as 0x8F17 instead of 0x8F18 without a new 0x8E command. Another second has
    // passed, so the comparisons below read the fix afresh.
    r = one_second(b);
    float flat = 0, flon = 0, falt = 0, fbias = 0;
    std::array<float, 3> fxyz{};
    ASSERT_EQ(korb::rpt_0x4A(r[0x4A00], flat, flon, falt, fbias, tof), 0);
    ASSERT_EQ(korb::rpt_0x42(r[0x4200], fxyz, tof), 0);
    EXPECT_NEAR(flat, b.rx().fix.lat, 1e-6);
    // At about 4.7 million metres neighbouring floats are 0.5 m apart, so a metre is as tight as
    // this can sensibly be.
    EXPECT_NEAR(fxyz[2], b.rx().fix.ecef[2], 1.0);
    float north17 = 0, east17 = 0, alt17 = 0, bias17 = 0;
    ASSERT_EQ(korb::rpt_0x8F17(r[0x8F17], band, zone, north17, east17, alt17, bias17, tof), 0);
    EXPECT_EQ(zone, 32);
}

TEST(SimNavDecode, TimeAndStatusReportsAgreeWithTheSky) {
    Bench b = tracking();
    float tow = 0, utc = 0;
    std::int16_t week = 0;
    ASSERT_EQ(korb::rpt_0x41(b.ask({0x21}).record(), tow, utc, week), 0);
    EXPECT_FLOAT_EQ(tow, static_cast<float>(sim::gps_tow(b.rx())));
    EXPECT_EQ(week, 2345);
    EXPECT_FLOAT_EQ(utc, 18.0f);

    const auto health = b.cmd({0x26});
    ASSERT_EQ(health.size(), 2u);
    // Status and error start at 9 so that the zeros expected below must come from the parsed
    // report.
    std::uint8_t status = 9, error = 9, machine = 0, s1 = 0, s2 = 0;
    ASSERT_EQ(korb::rpt_0x46(health[0].record(), status, error), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(korb::rpt_0x4B(health[1].record(), machine, s1, s2), 0);
    EXPECT_EQ(s2 & 1, 1);

    // A reference to the live sky: the checks after the later run(1000) see the satellites of that
    // moment.
    const sim::Sky& sky = b.rx().sky;
    const auto channels = b.cmd({0x3C, 0x00});
    ASSERT_EQ(channels.size(), 12u);
    for (std::size_t ch = 0; ch < channels.size(); ++ch) {
        std::uint8_t prn = 0, slot = 0, chan = 0, acq = 0, eph = 0, old = 0, ims = 0, bad = 0,
                     coll = 0;
        float level = 0, last = 0, el = 0, az = 0;
        ASSERT_EQ(korb::rpt_0x5C(channels[ch].record(), prn, slot, chan, acq, eph, level, last, el,
                                 az, old, ims, bad, coll),
                  0);
        EXPECT_EQ(chan, ch + 1);
        EXPECT_EQ(slot, 1);
        EXPECT_EQ(prn, sky.chan_prn[ch]);
        // PRN 0 marks a channel without a satellite. It has to be skipped, because 0 - 1u would
        // wrap to a huge index.
        if (prn != 0) {
            EXPECT_EQ(acq, 1);
            EXPECT_FLOAT_EQ(el, static_cast<float>(sky.sats[prn - 1u].el));
            EXPECT_FLOAT_EQ(level, sky.sats[prn - 1u].level);
        }
    }

    std::uint8_t manual = 0, nsvs = 0, ndim = 0;
    std::array<std::int8_t, korb::kMaxSelectedSvs> sel{};
    float pdop = 0, hdop = 0, vdop = 0, tdop = 0;
    ASSERT_EQ(
        korb::rpt_0x6D(b.ask({0x24}).record(), manual, nsvs, ndim, sel, pdop, hdop, vdop, tdop), 0);
    EXPECT_EQ(ndim, 4);
    EXPECT_EQ(manual, 0);
    // Position dilution combines the horizontal and vertical parts as a root of squares: 0.9 and
    // 1.2 would give 1.5.
    EXPECT_NEAR(pdop * pdop, hdop * hdop + vdop * vdop, 1e-3);
    EXPECT_FLOAT_EQ(pdop, static_cast<float>(b.rx().fix.pdop));

    std::uint8_t n47 = 0;
    std::array<std::uint8_t, korb::kMaxSnrEntries> prns{};
    std::array<float, korb::kMaxSnrEntries> snr{};
    ASSERT_EQ(korb::rpt_0x47(b.ask({0x27}).record(), n47, prns, snr), 0);
    EXPECT_LE(n47, 12);
    // The signal list stops at 12 entries even when more satellites are in the solution: with 14
    // selected it must hold exactly 12, with 9 at least 4.
    EXPECT_GE(n47, nsvs > 12 ? 12 : 4);

    b.cmd({0x6E, 0x01, 0x01, 0x01});
    korb::cph1_msg_struct msg;
    bool got = false;
    // The raw measurement report comes among the other reports of the second, so it is picked out
    // by code. The flag keeps the checks below from reading a message that was not filled in.
    for (const Packet& p : b.run(1000))
        if (p.code == 0x6F) {
            ASSERT_EQ(korb::rpt_0x6F01(p.record(), msg), 0);
            got = true;
        }
    ASSERT_TRUE(got);
    EXPECT_EQ(msg.subcode, 1);
    ASSERT_GE(msg.numsvs, 4);
    for (std::size_t k = 0; k < msg.numsvs; ++k)
        EXPECT_GE(sky.sats[msg.db[k].prn - 1u].channel, 0);

    std::uint8_t source = 0, diag = 0;
    float tof = 0;
    ASSERT_EQ(korb::rpt_0x57(b.ask({0x37}).record(), source, diag, week, tof), 0);
    EXPECT_EQ(source, 1);
    float osc = 0;
    ASSERT_EQ(korb::rpt_0x4D(b.ask({0x2D}).record(), osc), 0);
    // A clock drift of 0.9 m/s, divided by the speed of light and multiplied by the L1 frequency,
    // is an offset of about 4.73 Hz.
    EXPECT_NEAR(osc, 0.9 / 299792458.0 * 1575.42e6, 1e-3);
}

TEST(SimNavDecode, TimingPacketsOfTheTimingReceiver) {
    Bench b = tracking(sim::Personality::Timing);
    // The map is const, so the reports are fetched with at(), which throws when one is absent,
    // where [] in the first test would insert an empty record.
    const auto r = one_second(b);
    std::uint32_t tow = 0;
    std::uint16_t week = 0, year = 0;
    std::int16_t utc = 0;
    std::uint8_t flag = 0, s = 0, mi = 0, h = 0, d = 0, mo = 0;
    ASSERT_EQ(korb::rpt_0x8FAB(r.at(0x8FAB), tow, week, utc, flag, s, mi, h, d, mo, year), 0);
    EXPECT_EQ(week, 2345);
    EXPECT_EQ(utc, 18);
    // GPS week 2345 runs from 15 to 21 December 2024.
    EXPECT_EQ(year, 2024);
    std::uint8_t mode = 0, progress = 0, decoding = 0, pps = 0;
    std::uint16_t alarms = 0;
    float bias = 0, rate = 0, quant = 0;
    double lat = 0, lon = 0, alt = 0;
    ASSERT_EQ(korb::rpt_0x8FAC(r.at(0x8FAC), mode, progress, alarms, decoding, bias, rate, lat, lon,
                               alt, quant, pps),
              0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(decoding, 0);
    EXPECT_NE(alarms & (1u << 5), 0u); // surveying
    EXPECT_NEAR(lat, b.rx().fix.lat, 1e-12);
    // The model keeps its clock bias in metres and the report gives nanoseconds: 300 m would be
    // about 1000.7 ns. The tolerance of 1 ns is about 0.3 m.
    EXPECT_NEAR(bias, b.rx().fix.bias_m / 299792458.0 * 1e9, 1.0);
    EXPECT_LT(std::fabs(quant), 10.0f);
    EXPECT_EQ(pps, 1);

    std::uint8_t v[10] = {};
    ASSERT_EQ(korb::rpt_0x45(b.ask({0x1F}).record(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                             v[8], v[9]),
              0);
    EXPECT_EQ(v[0], 1); // the timing firmware's own version
}
