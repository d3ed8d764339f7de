// Status, satellite and last-fix reports: their layouts and agreement with the model's sky.
#include "sim_fixture.h"

#include "sim/sim_sky.h"

#include <cmath>
#include <set>

using simtest::Bench;
using simtest::f32;
using simtest::Packet;

namespace {

// Asks the receiver model for its status reports and checks the decoded bytes against the model's
// own sky, or against each other where two reports carry the same value. A helper supplies a Bench
// that has already run long enough to track satellites; each answer is then picked apart by
// offset. The two constants turn 32-bit angle counts, 2^31 to the half turn, and degrees into
// radians.
constexpr double kSemicircle = 1.462918079267163e-09;
constexpr double kRad = 3.14159265358979323846 / 180.0;

// Packets sent during the first six seconds are taken off, so that a test starts from its own
// requests.
Bench tracking() {
    Bench b;
    b.run(6000);
    b.packets();
    return b;
}

} // namespace

TEST(SimStatus, SatelliteReportsAgreeWithTheSky) {
    Bench b = tracking();
    const sim::Sky& sky = b.rx().sky;
    std::set<int> tracked;
    for (std::uint8_t prn : sky.chan_prn)
        if (prn != 0)
            tracked.insert(prn);

    const Packet levels = b.ask({0x27});
    // A count byte is followed by five bytes a satellite, the PRN and a float level; entry k = 2
    // has its PRN at byte 11 and its level at 12.
    ASSERT_EQ(levels.data.size(), 1u + 5u * levels.data[0]);
    EXPECT_EQ(levels.data[0], tracked.size());
    for (std::size_t k = 0; k < levels.data[0]; ++k) {
        const int prn = levels.data[1 + 5 * k];
        EXPECT_TRUE(tracked.count(prn));
        EXPECT_FLOAT_EQ(f32(levels, 2 + 5 * k), sky.sats[prn - 1u].level);
    }

    // Satellite 0 asks for all twelve channels in order, and an idle channel still answers, with
    // PRN 0.
    const auto channels = b.cmd({0x3C, 0x00});
    ASSERT_EQ(channels.size(), 12u);
    for (std::size_t ch = 0; ch < 12; ++ch) {
        const Packet& p = channels[ch];
        ASSERT_EQ(p.data.size(), 24u);
        EXPECT_EQ(p.data[1] >> 3, ch);
        EXPECT_EQ(p.data[0], sky.chan_prn[ch]);
        if (p.data[0] != 0) {
            EXPECT_FLOAT_EQ(f32(p, 12), static_cast<float>(sky.sats[p.data[0] - 1u].el));
            EXPECT_FLOAT_EQ(f32(p, 16), static_cast<float>(sky.sats[p.data[0] - 1u].az));
        }
    }
    const int one = *tracked.begin();
    const auto single = b.cmd({0x3C, static_cast<std::uint8_t>(one)});
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].data[0], one);

    const Packet sel = b.ask({0x24});
    // The upper half of the byte counts the satellites, the lower half is the mode: 0x84 means
    // eight satellites, mode 4 and 25 bytes in all.
    const unsigned n = sel.data.at(0) >> 4;
    EXPECT_EQ(sel.data.size(), 17u + n);
    EXPECT_LE(n, 12u);
    EXPECT_EQ(sel.data[0] & 0x0F, 4);    // automatic, 3-D
    EXPECT_GE(f32(sel, 1), f32(sel, 5)); // PDOP >= HDOP
    EXPECT_GT(f32(sel, 5), 0.5f);
    // The numbers are read as signed and only their magnitude is the PRN: 0xFB is -5 and stands
    // for PRN 5.
    for (unsigned k = 0; k < n; ++k)
        EXPECT_TRUE(tracked.count(std::abs(static_cast<std::int8_t>(sel.data[17 + k]))));

    EXPECT_EQ(b.cmd({0x3A, 0x00}).size(), tracked.size());
    EXPECT_EQ(b.cmd({0x65, 0x00}).size(), tracked.size());
    EXPECT_EQ(b.cmd({0x3B, 0x00}).size(), tracked.size());
    EXPECT_EQ(b.ask({0x37}).data.at(0), 1); // good current fix
}

TEST(SimStatus, LastFixReportsCarryThePositionInTheirScaledForms) {
    Bench b = tracking();
    b.cmd({0x8E, 0x20, 0x01});
    b.cmd({0x8E, 0x23, 0x01});
    const auto out = b.run(1000);
    const Packet* sp20 = nullptr;
    const Packet* sp23 = nullptr;
    for (const Packet& p : out) {
        if (p.sub() == 0x20)
            sp20 = &p;
        if (p.sub() == 0x23)
            sp23 = &p;
    }
    ASSERT_TRUE(sp20 && sp23);
    ASSERT_EQ(sp20->data.size(), 56u);
    ASSERT_EQ(sp23->data.size(), 29u);
    // Latitude is read as a signed count, so a southern one would come out negative; longitude
    // below stays unsigned.
    const auto lat20 = static_cast<std::int32_t>(simtest::u32(*sp20, 12)) * kSemicircle / kRad;
    const double lon20 = simtest::u32(*sp20, 16) * kSemicircle / kRad;
    EXPECT_NEAR(lat20, 47.3769, 1e-4);
    EXPECT_NEAR(lon20, 8.5417, 1e-4);
    EXPECT_EQ(sp20->data[26], 1); // WGS-84 index 0, sent plus one
    const unsigned nsvs = sp20->data[28];
    EXPECT_GE(nsvs, 4u);
    EXPECT_LE(nsvs, 8u);
    for (unsigned k = 0; k < nsvs; ++k) {
        // Only the lower six bits of the entry's first byte are the PRN.
        const int prn = sp20->data[32 + 2 * k] & 0x3F;
        EXPECT_GE(b.rx().sky.sats[static_cast<std::size_t>(prn - 1)].channel, 0);
    }
    EXPECT_EQ(simtest::u32(*sp20, 8), simtest::u32(*sp23, 1)); // same time of fix, ms
    EXPECT_EQ(simtest::u32(*sp20, 12), simtest::u32(*sp23, 9));
    EXPECT_EQ(simtest::i16(*sp20, 30), (sp23->data[5] << 8) | sp23->data[6]);

    // A western longitude wraps above a half turn in the unsigned count.
    sim::Config west;
    west.lon_deg = -122.4;
    Bench w(west);
    w.run(6000);
    w.packets();
    const Packet p = w.ask({0x8E, 0x20});
    const double lon = simtest::u32(p, 16) * kSemicircle;
    // -122.4 degrees arrives as 237.6, or 4.1469 radians; taking off a full turn gives -2.1363.
    EXPECT_NEAR(lon - 2 * 3.14159265358979, -122.4 * kRad, 1e-6);

    const Packet mp = [&] {
        b.cmd({0x6E, 0x01, 0x01, 0x01});
        for (const Packet& q : b.run(1000))
            if (q.code == 0x6F)
                return q;
        // An empty packet makes the size assertion below fail when no such report came within the
        // second.
        return Packet{};
    }();
    ASSERT_GE(mp.data.size(), 24u);
    EXPECT_EQ(mp.data[0], 1);
    EXPECT_EQ(((mp.data[2] << 8) | mp.data[3]) + 1, static_cast<int>(mp.data.size()));
    // 21 bytes come before the satellite entries and 3 after them, so eight satellites make 240
    // bytes.
    EXPECT_EQ(mp.data.size(), 21u + 27u * mp.data[20] + 3u);
    unsigned sum = 0;
    // The sum leaves out the last three bytes: the two of the checksum itself and the closing one.
    for (std::size_t i = 0; i + 3 < mp.data.size(); ++i)
        sum += mp.data[i];
    EXPECT_EQ(((mp.data[mp.data.size() - 3] << 8) | mp.data[mp.data.size() - 2]), sum & 0xFFFF);
}
