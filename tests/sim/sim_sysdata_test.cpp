// System data: almanac, health page, ionosphere, UTC and ephemeris requests and loads.
#include "sim_fixture.h"

using simtest::Bench;
using simtest::Packet;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sends system data requests and loads to the receiver model and compares the answers as whole
// packets or field by field. This helper gives each test a Bench that has run six seconds, so that
// satellites are tracked, under a configuration that may withhold data. An answer to 0x38 opens
// with a result code, the block type and the PRN; with code 2 a length byte and the block follow,
// hence field offsets written as 4 plus the place in the block.
Bench tracking(const sim::Config& cfg = {}) {
    Bench b(cfg);
    b.run(6000);
    b.packets();
    return b;
}

} // namespace

TEST(SimSystemData, RequestsAnswerWithTheBlockOfEachType) {
    Bench b = tracking();
    for (int prn = 1; prn <= 32; ++prn) {
        const Packet p = b.ask({0x38, 0x01, 0x02, static_cast<std::uint8_t>(prn)});
        ASSERT_EQ(p.code, 0x58);
        ASSERT_EQ(p.data.size(), 70u) << prn;
        EXPECT_EQ((Bytes{p.data.begin(), p.data.begin() + 4}),
                  (Bytes{2, 2, static_cast<std::uint8_t>(prn), 66}));
        EXPECT_NEAR(simtest::f32(p, 4 + 18), 5153.6, 0.5); // sqrt_A
        EXPECT_EQ(simtest::i16(p, 4 + 62), 2345);          // weeknum
    }
    struct Type {
        std::uint8_t type;
        std::size_t n;
    };
    // These blocks belong to no single satellite, so they are requested with PRN 0.
    for (const Type t : {Type{3, 37}, Type{4, 40}, Type{5, 39}}) {
        const Packet p = b.ask({0x38, 0x01, t.type, 0x00});
        ASSERT_EQ(p.data.size(), t.n + 4) << int(t.type);
        EXPECT_EQ(p.data[3], t.n);
    }
    const Packet utc = b.ask({0x38, 0x01, 0x05, 0x00});
    EXPECT_EQ(simtest::i16(utc, 4 + 25), 18);
    const Packet iono = b.ask({0x38, 0x01, 0x04, 0x00});
    EXPECT_FLOAT_EQ(simtest::f32(iono, 4 + 24), 90112.0f); // beta_0

    // Ephemeris: for the tracked satellites only.
    int with = 0, without = 0;
    for (int prn = 1; prn <= 32; ++prn) {
        const Packet p = b.ask({0x38, 0x01, 0x06, static_cast<std::uint8_t>(prn)});
        if (p.data[0] == 2) {
            ++with;
            ASSERT_EQ(p.data.size(), 171u);
            EXPECT_EQ(p.data[4], prn); // sv_number
            // The expected value steps with the PRN in a cycle of five: PRN 7 gives 5153.65 and
            // PRN 8 gives 5153.70.
            EXPECT_DOUBLE_EQ(simtest::f64(p, 4 + 71), 5153.6 + 0.05 * ((prn - 1) % 5));
        } else {
            ++without;
            EXPECT_EQ(p.data.size(), 3u);
        }
    }
    EXPECT_GE(with, 4);
    EXPECT_GT(without, 0);
}

TEST(SimSystemData, WithheldAlmanacIsReportedMissingUntilLoaded) {
    sim::Config cfg;
    cfg.faults.no_almanac = 1u << 4; // PRN 5
    Bench b = tracking(cfg);
    EXPECT_EQ(b.ask({0x38, 0x01, 0x02, 0x04}).data[0], 2);
    EXPECT_EQ(b.ask({0x38, 0x01, 0x02, 0x05}).data, (Bytes{3, 2, 5}));
    EXPECT_TRUE(b.cmd({0x20, 0x05}).empty());
    // Both requests for PRN 5 count, the 0x38 that was refused and the 0x20 that met silence; the
    // one for PRN 4 does not.
    EXPECT_EQ(b.rx().counters.almanac_withheld, 2u);

    Bytes load{0x38, 0x02, 0x02, 0x05, 66};
    for (int i = 0; i < 66; ++i)
        load.push_back(static_cast<std::uint8_t>(i * 3));
    EXPECT_EQ(b.cmd(load), (std::vector<Packet>{{0x58, {1, 2, 5}}}));
    const Packet back = b.ask({0x38, 0x01, 0x02, 0x05});
    // The load begins with its packet identifier, which the answer's data leaves out, so the block
    // starts at 5 there and at 4 here.
    EXPECT_EQ(Bytes(back.data.begin() + 4, back.data.end()), Bytes(load.begin() + 5, load.end()));

    // A block whose size does not fit its type is refused, the stored one kept.
    EXPECT_EQ(b.cmd({0x38, 0x02, 0x02, 0x05, 0x02, 0xAA, 0xBB}),
              (std::vector<Packet>{{0x58, {3, 2, 5}}}));
    EXPECT_EQ(b.ask({0x38, 0x01, 0x02, 0x05}), back);
    // A cold reset erases what was loaded.
    b.cmd({0x1E, 'K'});
    // With the loaded block gone, the configured fault shows again.
    EXPECT_EQ(b.ask({0x38, 0x01, 0x02, 0x05}).data, (Bytes{3, 2, 5}));
}

TEST(SimSystemData, WithheldEphemerisAndSingleSatelliteReports) {
    // A receiver without faults tells which satellite is on channel 0. The second one differs only
    // in the withheld ephemeris, so the missing answer comes from the fault and not from a
    // satellite that is out of view.
    Bench probe = tracking();
    const int prn = probe.rx().sky.chan_prn[0];
    // PRN 0 would make the shift count below negative.
    ASSERT_NE(prn, 0);
    sim::Config cfg;
    cfg.faults.no_ephemeris = 1u << (prn - 1);
    Bench b = tracking(cfg);
    const auto p = static_cast<std::uint8_t>(prn);
    EXPECT_EQ(b.ask({0x38, 0x01, 0x06, p}).data, (Bytes{3, 6, p}));
    EXPECT_TRUE(b.cmd({0x3B, p}).empty());
    EXPECT_EQ(b.rx().counters.ephemeris_withheld, 2u);

    // Withholding the ephemeris leaves the almanac of the same satellite available.
    const Packet alm = b.ask({0x20, p});
    ASSERT_EQ(alm.data.size(), 39u);
    EXPECT_EQ(alm.data[0], p);
    EXPECT_EQ(simtest::i16(alm, 5), 2345);
    EXPECT_EQ(b.ask({0x29}).data, Bytes(32, 0));
    const Packet msg = b.ask({0x28});
    EXPECT_EQ(msg.data.size(), 22u);
}
