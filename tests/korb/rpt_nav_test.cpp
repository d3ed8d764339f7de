// Navigation and time reports: bytes in, decoded values out, through the report table.
#include "korb/k_rpt_nav.h"
#include "korb/k_tables_nav.h"
#include "report_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

namespace {

using korb::KORBPKT;
using korb::test::Bytes;
using korb::test::decode;
using korb::test::packet;

using Case = korb::test::DecodeCase;

// Carries one Case into the test body. Each row then runs as a test of its own, so one failing row
// does not hide the others.
class NavDecode : public ::testing::TestWithParam<Case> {};

TEST_P(NavDecode, FieldsInOutputOrder) {
    korb::test::check_decode(GetParam());
}

// Packs singles in the order given, four bytes apiece; the five values of lla_20 make up the 20
// bytes that form of 0x4A needs.
std::vector<std::uint8_t> f32s(std::initializer_list<float> xs) {
    Bytes b;
    for (float x : xs)
        b.f32(x);
    return b.v;
}

// A Case holds the label, packet id, data, report name, result and the fields as one string, whose
// order is checked too. The label becomes part of the test name, so it has to be unique and made
// of letters, digits and underscores. A rejected row has result 1 and an empty string; a null
// report name stands for a packet that no report matches. Lengths matter for 0x4A, where 9 bytes
// select rpt_0x4A_2.
INSTANTIATE_TEST_SUITE_P(
    Reports, NavDecode,
    ::testing::Values(
        // 0x41 stores the week between the two singles; the outputs put it last.
        Case{"gps_time", 0x41, Bytes{}.f32(302400.5f).i16(2000).f32(18.0f).v, "rpt_0x41", 0,
             "time_of_week=302400.5 UTC_offset=18 week_num=2000"},
        Case{"gps_time_9", 0x41, Bytes{}.zeros(9).v, "rpt_0x41", 1, ""},
        Case{"gps_time_11", 0x41, Bytes{}.zeros(11).v, "rpt_0x41", 1, ""},
        Case{"ecef_pos", 0x42, f32s({1.5f, -2.25f, 3e6f, 100.0f}), "rpt_0x42", 0,
             "pos_ECEF=[1.5 -2.25 3000000] time_of_fix=100"},
        Case{"ecef_vel", 0x43, f32s({0.5f, -0.25f, 1.0f, 2.5f, 7.0f}), "rpt_0x43", 0,
             "ECEF_vel=[0.5 -0.25 1] freq_offset=2.5 time_of_fix=7"},
        Case{"lla_20", 0x4A, f32s({-0.5f, 2.25f, 123.5f, -7.5f, 302400.0f}), "rpt_0x4A", 0,
             "lat=-0.5 lon=2.25 alt=123.5 clock_bias=-7.5 time_of_fix=302400"},
        Case{"ref_alt_9", 0x4A, Bytes{}.f32(100.0f).f32(0.0f).u8(1).v, "rpt_0x4A_2", 0,
             "alt=100 dummy=0 alt_flag=1"},
        // Any other length goes to the 20-byte form, which rejects it.
        Case{"lla_10", 0x4A, Bytes{}.zeros(10).v, "rpt_0x4A", 1, ""},
        Case{"lla_0", 0x4A, {}, "rpt_0x4A", 1, ""},
        Case{"bias", 0x54, f32s({1.5f, -0.5f, 10.0f}), "rpt_0x54", 0,
             "clock_bias=1.5 freq_offset=-0.5 time_of_fix=10"},
        Case{"enu_vel", 0x56, f32s({0.5f, -1.25f, 0.0f, 3.5f, 9.0f}), "rpt_0x56", 0,
             "vel_ENU=[0.5 -1.25 0] freq_offset=3.5 time_of_fix=9"},
        Case{"last_fix", 0x57, Bytes{}.u8(0).u8(0xAB).f32(302399.0f).i16(-1).v, "rpt_0x57", 0,
             "source_code=0 diag_code=171 week_num=-1 time_of_fix=302399"},
        Case{"ecef_dbl", 0x83,
             Bytes{}.f64(4000000.25).f64(-500000.5).f64(4900000.125).f64(12.5).f32(1.0f).v,
             "rpt_0x83", 0,
             "ECEF_pos=[4000000.25 -500000.5 4900000.125] clock_bias=12.5 time_of_fix=1"},
        Case{"lla_dbl", 0x84, Bytes{}.f64(0.5).f64(-1.25).f64(250.25).f64(-3.5).f32(2.0f).v,
             "rpt_0x84", 0, "lat=0.5 lon=-1.25 alt=250.25 clock_bias=-3.5 time_of_fix=2"},
        Case{"utm_sgl", 0x8F,
             Bytes{}
                 .u8(0x17)
                 .u8('T')
                 .i16(32)
                 .f32(5.5e6f)
                 .f32(4.5e5f)
                 .f32(80.0f)
                 .f32(1.5f)
                 .f32(302400.0f)
                 .v,
             "rpt_0x8F17", 0,
             "UTM_grid_letter=\"T\" UTM_grid_number=32 UTM_northing_value=5500000 "
             "UTM_easting_value=450000 UTM_altitude=80 clock_bias=1.5 time_of_fix=302400"},
        Case{
            "utm_dbl", 0x8F,
            Bytes{}.u8(0x18).u8('U').i16(-5).f64(5.25e6).f64(0.125).f64(-10.5).f64(2.0).f32(3.0f).v,
            "rpt_0x8F18", 0,
            "UTM_grid_letter=\"U\" UTM_grid_number=-5 UTM_northing_value=5250000 "
            "UTM_easting_value=0.125 UTM_altitude=-10.5 clock_bias=2 time_of_fix=3"},
        // Raw integers; 1999 ms is 1 whole second.
        Case{"compact_fix", 0x8F,
             Bytes{}
                 .u8(0x23)
                 .be(1999, 4)
                 .be(65535, 2)
                 .u8(18)
                 .u8(0x34)
                 .i32(-268435456)
                 .be(3221225472u, 4)
                 .i32(-2500)
                 .i16(-100)
                 .i16(200)
                 .i16(-1)
                 .zeros(2)
                 .v,
             "rpt_0x8F23", 0,
             "subpacket_id=35 TOW=1 week=65535 UTC_Offset=18 fix_type=52 lat=-268435456 "
             "lon=3221225472 alt=-2500 east=-100 north=200 up=-1"},
        Case{"timing", 0x8F,
             Bytes{}
                 .u8(0xAB)
                 .be(302400, 4)
                 .be(40000, 2)
                 .i16(-18)
                 .u8(1)
                 .raw({9, 5, 13, 12, 8})
                 .be(2004, 2)
                 .v,
             "rpt_0x8FAB", 0,
             "time_of_week=302400 week_num=40000 UTC_offset=-18 timing_flag=1 seconds=9 "
             "minutes=5 hours=13 day=12 month=8 year=2004"},
        Case{"unknown_superpacket", 0x8F, Bytes{}.u8(0x99).zeros(3).v, nullptr, 0, ""},
        Case{"unknown_id", 0x99, Bytes{}.raw({1, 2, 3}).v, nullptr, 0, ""}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.label); });

// Supplemental timing: every field at its offset, the unread bytes left alone.
TEST(NavReports, SupplementalTimingFields) {
    Bytes b;
    // Covers offsets 0 to 15. The mode is at 1, the survey progress at 3, the alarms at 10 and the
    // decoding status at 12. The 0xEE at offset 2 has no output, so it must not turn up in the
    // fields.
    b.u8(0xAC).u8(9).u8(0xEE).u8(45).zeros(6).be(0x0808, 2).u8(8).zeros(3);
    // The bias starts at offset 16 and its rate at 20. Twelve unread bytes follow, which puts the
    // three doubles at 36, 44 and 52, the quantization error at 60 and the PPS byte at 64.
    b.f32(-12.5f).f32(0.25f).zeros(12).f64(-0.6).f64(2.5).f64(1234.5).f32(1.75f).u8(1);
    b.zeros(3);
    // Guards the hand-built layout: a wrong run of zeros would shift the later fields and make the
    // failures below hard to read.
    ASSERT_EQ(b.v.size(), 68u);
    const auto d = decode(packet(0x8F, b.v));
    EXPECT_EQ(d.result, 0);
    // Doubles are written with 17 significant digits, which is why -0.6 appears as
    // -0.59999999999999998. The alarms 0x0808 are 8 * 256 + 8 = 2056.
    EXPECT_EQ(d.fields, "receiver_mode=9 survey_progress=45 minor_alarms=2056 "
                        "decoding_status=8 bias=-12.5 bias_rate=0.25 lat=-0.59999999999999998 "
                        "lon=2.5 alt=1234.5 quantization_error=1.75 pps_generated=1");
    // The neighbours of 68. The first resize cuts a byte off and the second pads with zeros, so
    // the leading bytes stay valid and the length alone is wrong.
    for (std::size_t len : {67u, 69u}) {
        b.v.resize(len);
        EXPECT_EQ(decode(packet(0x8F, b.v)).result, 1) << len;
    }
}

// ---- 0x8F-20: the one operation that converts ------------------------------------------------

struct Fix20 {
    // Markers that a later check can tell from a decoded value, used to show that a rejected
    // packet stores nothing.
    std::uint8_t id = 0xEE, info = 0xEE, nsvs = 0xEE;
    double lat = -9, lon = -9, alt = -9, tof = -9;
    std::array<double, 3> vel{-9, -9, -9};
    std::int16_t week = -9, datum = -9;
    std::array<std::uint8_t, 8> prn{};
    std::array<std::uint16_t, 8> iodc{};

    // Passes the members as the outputs, in the order the operation takes them. A second run on
    // the same object overwrites the first results.
    int run(const KORBPKT& p) {
        return korb::rpt_0x8F20(p, id, info, lat, lon, alt, vel, tof, week, nsvs, prn, iodc, datum);
    }
};

// Builds a packet whose length, velocity scale, longitude and datum vary while the rest is fixed.
// The fixed part takes 38 bytes, so len must not be smaller, or the unsigned subtraction that pads
// the packet would wrap.
KORBPKT fix20(std::size_t len, std::uint8_t scale_byte, std::uint32_t lon_count,
              std::uint8_t datum_byte) {
    Bytes b;
    // Velocities are counts, the time is in milliseconds, and the angles are fractions of a turn
    // in which 2^31 is a half turn.
    b.u8(0x20).u8(0).i16(100).i16(-40).i16(1).be(302400500, 4).i32(1 << 29).be(lon_count, 4);
    b.i32(-1500).u8(scale_byte).u8(0).u8(datum_byte).u8(0x16).u8(3).u8(0xF0).i16(2000);
    // Three satellite pairs. The low six bits of the first byte are the PRN, and its top two bits
    // go above the second byte to form the IODC. For 0xC5 0x12 that is PRN 5 and 3 * 256 + 18 =
    // 786.
    b.raw({0xC5, 0x12, 0x07, 0x40, 0x3F, 0xFF});
    b.zeros(len - b.v.size());
    return packet(0x8F, b.v);
}

TEST(Fix20, ConvertsAsItDecodes) {
    Fix20 f;
    ASSERT_EQ(f.run(fix20(56, 0x01, 3221225472u, 0)), 0);
    EXPECT_EQ(f.id, 0x20);
    EXPECT_DOUBLE_EQ(f.vel[0], 2.0); // 100 counts at 0.02 m/s
    EXPECT_DOUBLE_EQ(f.vel[1], -0.8);
    EXPECT_DOUBLE_EQ(f.vel[2], 0.02);
    EXPECT_DOUBLE_EQ(f.tof, 302400.5);
    // The count 2^29 is a quarter of the half turn 2^31, hence pi / 4.
    EXPECT_NEAR(f.lat, 3.1415926535898 / 4, 1e-15);
    EXPECT_NEAR(f.lon, -1.5707963267949, 1e-12); // 4.712... wrapped once
    EXPECT_DOUBLE_EQ(f.alt, -1.5);
    // The datum is stored one higher than it is reported: byte 0 gives -1, 1 gives 0 and 255 gives
    // 254.
    EXPECT_EQ(f.datum, -1);
    EXPECT_EQ(f.info, 0x16);
    EXPECT_EQ(f.nsvs, 3);
    EXPECT_EQ(f.week, 2000);
    // All eight entries are decoded whatever nsvs says.
    EXPECT_EQ(f.prn, (std::array<std::uint8_t, 8>{5, 7, 63, 0, 0, 0, 0, 0}));
    EXPECT_EQ(f.iodc, (std::array<std::uint16_t, 8>{786, 64, 255, 0, 0, 0, 0, 0}));

    // The count 2^30 is half of a half turn, so pi / 2. This run also covers the 64-byte length,
    // with the scale bit clear.
    ASSERT_EQ(f.run(fix20(64, 0x00, 1u << 30, 1)), 0);
    EXPECT_DOUBLE_EQ(f.vel[0], 0.5);            // 100 counts at 0.005 m/s
    EXPECT_NEAR(f.lon, 1.5707963267949, 1e-12); // below a half turn: not wrapped
    EXPECT_EQ(f.datum, 0);

    ASSERT_EQ(f.run(fix20(56, 0xFE, 0, 255)), 0);
    EXPECT_DOUBLE_EQ(f.vel[0], 0.5); // only bit 0 selects the scale
    EXPECT_EQ(f.datum, 254);
}

TEST(Fix20, OnlyLengths56And64AndNothingWrittenOtherwise) {
    const auto base = fix20(64, 1, 0, 1);
    for (int len = 0; len <= 256; ++len) {
        // Only the len member changes; the data stays that of a good 64-byte packet, so a
        // rejection can come from nothing but the length.
        KORBPKT p = base;
        p.len = static_cast<std::int16_t>(len);
        // A fresh object for each length, because an accepted one overwrites the markers.
        Fix20 f;
        const int r = f.run(p);
        EXPECT_EQ(r, (len == 56 || len == 64) ? 0 : 1) << len;
        if (r == 1) {
            EXPECT_EQ(f.id, 0xEE) << len;
            EXPECT_EQ(f.lat, -9) << len;
            EXPECT_EQ(f.datum, -9) << len;
            // The array starts at zero instead of a marker, but this packet would decode to PRN 5,
            // so a store would still show.
            EXPECT_EQ(f.prn[0], 0) << len;
        }
    }
}

TEST(NavReports, TowTruncatedToWholeSeconds) {
    struct {
        std::uint32_t ms, s;
    } cases[] = {{999, 0}, {1000, 1}, {604799999u, 604799}, {4294967295u, 4294967}};
    // The division drops the remainder: 999 ms gives 0 and 604799999 ms, the last of a week, gives
    // 604799. The largest 32-bit count shows that the value is taken as unsigned.
    for (const auto& c : cases) {
        Bytes b;
        // 1 + 4 + 24 makes the 29 bytes the report accepts.
        b.u8(0x23).be(c.ms, 4).zeros(24);
        std::uint8_t id, utc, fix;
        std::uint32_t tow = 77, lon;
        std::uint16_t week;
        std::int32_t lat, alt;
        std::int16_t e, n, u;
        ASSERT_EQ(
            korb::rpt_0x8F23(packet(0x8F, b.v), id, tow, week, utc, fix, lat, lon, alt, e, n, u),
            0);
        EXPECT_EQ(tow, c.s) << c.ms;
    }
}

TEST(NavReports, RejectedReportWritesNothing) {
    // Negative markers, each different, so a store or a swap of outputs would be seen.
    float tow = -1, utc = -2;
    std::int16_t week = -3;
    for (std::size_t len : {9u, 11u}) {
        // The first four bytes are not all zero, and the zeros after them differ from the other
        // two markers. One byte too few and one too many are tried.
        EXPECT_EQ(korb::rpt_0x41(packet(0x41, Bytes{}.raw({0x47, 0x13, 0, 0}).zeros(len - 4).v),
                                 tow, utc, week),
                  1);
        EXPECT_EQ(tow, -1);
        EXPECT_EQ(utc, -2);
        EXPECT_EQ(week, -3);
    }
}

// The table's length rules agree with the operations: each form accepts exactly its lengths.
TEST(NavReports, AcceptedLengths) {
    // The two 0x4A forms are listed apart, since each accepts one length. 0x8F-20 is the one entry
    // with two.
    const std::pair<const char*, std::set<int>> forms[] = {
        {"rpt_0x41", {10}},       {"rpt_0x42", {16}},   {"rpt_0x43", {20}},   {"rpt_0x4A", {20}},
        {"rpt_0x4A_2", {9}},      {"rpt_0x54", {12}},   {"rpt_0x56", {20}},   {"rpt_0x57", {8}},
        {"rpt_0x83", {36}},       {"rpt_0x84", {36}},   {"rpt_0x8F17", {24}}, {"rpt_0x8F18", {40}},
        {"rpt_0x8F20", {56, 64}}, {"rpt_0x8F23", {29}}, {"rpt_0x8FAB", {17}}, {"rpt_0x8FAC", {68}}};
    for (const auto& [name, lengths] : forms)
        korb::test::check_accepted_lengths(name, lengths, true);
}

TEST(NavTables, BoundedLookups) {
    EXPECT_STREQ(korb::fix_source_text(0), "no current fix");
    EXPECT_STREQ(korb::fix_source_text(1), "good current fix");
    EXPECT_STREQ(korb::fix_source_text(8), "unknown");
    EXPECT_STREQ(korb::fix_source_text(255), "unknown");
    // Mode 2 has a single blank as its text, which is neither empty nor the invalid text.
    EXPECT_STREQ(korb::receiver_mode_text(2), " ");
    EXPECT_STREQ(korb::receiver_mode_text(7), "Overdetermined Clock");
    EXPECT_STREQ(korb::receiver_mode_text(8), "Invalid Mode");
    // The mode is passed as a signed number, so the lookup has to catch values below zero as well
    // as those above 7.
    EXPECT_STREQ(korb::receiver_mode_text(-1), "Invalid Mode");
    EXPECT_STREQ(korb::text_at(korb::kMinorAlarmCaptions, 11), "Almanac");
    // A bit without a caption and an index beyond the 16 bits of the alarm word both give an empty
    // text, so a printer can skip either in the same way.
    EXPECT_STREQ(korb::text_at(korb::kMinorAlarmCaptions, 4), "");
    EXPECT_STREQ(korb::text_at(korb::kMinorAlarmCaptions, 16), "");
}

} // namespace
