// The broadcast schedule: which reports follow each fix under the I/O options and switches.
#include "sim_fixture.h"

#include <cmath>
#include <map>
#include <set>

using simtest::Bench;
using simtest::Packet;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Report name of a packet: identifier, and subcode for superpackets ("8F-20").
std::string name(const Packet& p) {
    char b[16];
    if (p.sub() >= 0)
        std::snprintf(b, sizeof b, "%02X-%02X", p.code, p.sub());
    else
        std::snprintf(b, sizeof b, "%02X", p.code);
    return b;
}

// Reports per second over n seconds once the receiver has a fix.
std::map<std::string, int> schedule(Bench& b, int n) {
    std::map<std::string, int> seen;
    for (const Packet& p : b.run(static_cast<std::uint32_t>(n) * 1000))
        ++seen[name(p)];
    return seen;
}

Bench fixed(const sim::Config& cfg = {}) {
    Bench b(cfg);
    b.run(6000);
    b.packets();
    return b;
}

} // namespace

TEST(SimBroadcast, IoOptionsChooseThePositionAndVelocityReportsAndTheirPrecision) {
    struct Case {
        Bytes io;
        std::map<std::string, int> per_3s;
    };
    const std::vector<Case> cases = {
        {{0x01, 0x00, 0x00, 0x00}, {{"42", 3}}},
        {{0x02, 0x00, 0x00, 0x00}, {{"4A", 3}}},
        {{0x11, 0x01, 0x00, 0x00}, {{"83", 3}, {"43", 3}}},
        {{0x12, 0x02, 0x00, 0x00}, {{"84", 3}, {"56", 3}}},
        {{0x03, 0x03, 0x00, 0x00}, {{"42", 3}, {"4A", 3}, {"43", 3}, {"56", 3}}},
        {{0x02, 0x02, 0x04, 0x00}, {}}, // fixes only on request
        {{0x00, 0x00, 0x00, 0x00}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.io));
        Bench b = fixed();
        Bytes cmd{0x35};
        cmd.insert(cmd.end(), c.io.begin(), c.io.end());
        b.cmd(cmd);
        EXPECT_EQ(schedule(b, 3), c.per_3s);
    }
}

TEST(SimBroadcast, AltitudeAndTimeTagsFollowTheIoOptions) {
    Bench b = fixed();
    b.cmd({0x35, 0x02, 0x00, 0x00, 0x00});
    const Packet hae = b.run(1000).at(0);
    b.cmd({0x35, 0x06, 0x00, 0x01, 0x00}); // MSL altitude, UTC time tags
    const Packet msl = b.run(1000).at(0);
    ASSERT_EQ(msl.code, 0x4A);
    const double lat = simtest::f32(msl, 0);
    EXPECT_NEAR(lat, 47.3769 * 3.14159265358979 / 180.0, 1e-5);
    // The geoid stand-in is tens of metres here: the two altitudes differ by it.
    EXPECT_GT(std::fabs(simtest::f32(hae, 8) - simtest::f32(msl, 8)), 5.0f);
    // One second later, minus the 18 s of GPS-UTC.
    EXPECT_NEAR(simtest::f32(msl, 16) - simtest::f32(hae, 16), 1.0 - 18.0, 1e-3);
}

TEST(SimBroadcast, OptionalReportsFollowTheirSwitches) {
    struct Case {
        const char* what;
        std::vector<Bytes> commands;
        std::map<std::string, int> per_4s; // besides the default 4A and 56
    };
    const std::vector<Case> cases = {
        {"last-fix superpacket", {{0x8E, 0x20, 0x01}}, {{"8F-20", 4}}},
        {"compact superpacket", {{0x8E, 0x23, 0x01}}, {{"8F-23", 4}}},
        {"UTM single", {{0x8E, 0x19, 'E'}}, {{"8F-17", 4}}},
        {"UTM double", {{0x8E, 0x19, 'E'}, {0x35, 0x12, 0x02, 0x00, 0x00}}, {{"8F-18", 4}}},
        {"measurements every 2 s", {{0x6E, 0x01, 0x01, 0x02}}, {{"6F", 2}}},
        {"timing packets on a navigation receiver",
         {{0x8E, 0xA5, 0x00, 0xE0, 0x00, 0x00}},
         {{"8F-AB", 4}, {"8F-AC", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b = fixed();
        for (const Bytes& cmd : c.commands)
            b.cmd(cmd);
        auto seen = schedule(b, 4);
        if (seen.count("84") == 0) {
            EXPECT_EQ(seen["4A"], 4);
        }
        seen.erase("4A");
        seen.erase("84");
        EXPECT_EQ(seen["56"], 4);
        seen.erase("56");
        EXPECT_EQ(seen, c.per_4s);
    }
}

TEST(SimBroadcast, RawMeasurementsAreSentForEveryTrackedSatellite) {
    Bench b = fixed();
    b.cmd({0x35, 0x00, 0x00, 0x00, 0x01});
    const auto out = b.run(1000);
    ASSERT_GE(out.size(), 4u);
    std::set<int> prns;
    for (const Packet& p : out) {
        ASSERT_EQ(p.code, 0x5A);
        ASSERT_EQ(p.data.size(), 25u);
        prns.insert(p.data[0]);
    }
    EXPECT_EQ(prns.size(), out.size());
    EXPECT_LE(out.size(), 12u);
}

TEST(SimBroadcast, TimingReceiverSendsTimingPacketsAndBroadcastMasksSwitchThem) {
    sim::Config cfg;
    cfg.personality = sim::Personality::Timing;
    Bench b = fixed(cfg);
    auto seen = schedule(b, 3);
    EXPECT_EQ(seen["8F-AB"], 3);
    EXPECT_EQ(seen["8F-AC"], 3);
    EXPECT_EQ(seen["84"], 3);

    b.cmd({0x8E, 0xA5, 0x00, 0x80, 0x00, 0x00}); // only 0x8F-AC, no automatic outputs
    EXPECT_EQ(schedule(b, 2), (std::map<std::string, int>{{"8F-AC", 2}}));

    b.cmd({0x8E, 0xA5, 0x00, 0x00, 0x00, 0x00});
    EXPECT_TRUE(schedule(b, 2).empty());
    // A request for both at the next second.
    EXPECT_TRUE(b.cmd({0x8E, 0xAB, 0x02}).empty());
    EXPECT_EQ(schedule(b, 2), (std::map<std::string, int>{{"8F-AB", 1}, {"8F-AC", 1}}));
    EXPECT_EQ(b.ask({0x8E, 0xAC, 0x00}).data.size(), 68u);
}

TEST(SimBroadcast, SelfSurveyProgressesThenHoldsThePositionAndSendsBias) {
    sim::Config cfg;
    cfg.personality = sim::Personality::Timing;
    Bench b = fixed(cfg);
    b.cmd({0x8E, 0xA9, 1, 1, 0x00, 0x00, 0x00, 0x0A, 0, 0, 0, 0}); // 10 fixes
    b.cmd({0x8E, 0xA6, 0x00});                                     // start over
    b.run(5000);
    const Packet mid = b.ask({0x8E, 0xAC, 0x00});
    EXPECT_GT(mid.data[3], 0);
    EXPECT_LT(mid.data[3], 100);
    EXPECT_NE(simtest::i16(mid, 10) & (1 << 5), 0); // survey in progress
    b.run(8000);
    const Packet done = b.ask({0x8E, 0xAC, 0x00});
    EXPECT_EQ(done.data[1], 7); // overdetermined clock
    EXPECT_EQ(done.data[3], 100);
    EXPECT_EQ(simtest::i16(done, 10) & ((1 << 5) | (1 << 6)), 0);
    // A held position: the bias report comes with each second.
    EXPECT_EQ(schedule(b, 2)["54"], 2);
}

TEST(SimBroadcast, NmeaAndLexoTextGoBetweenPacketsWhenAnOutputProtocolAsks) {
    Bench b = fixed();
    // Port 1 out: KORB and NMEA; GGA and RMC every second.
    b.cmd({0x7A, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01});
    b.cmd({0xBC, 0x00, 7, 7, 3, 1, 0, 0, 0x02, 0x06, 0});
    b.wait(2000);
    const auto bytes = b.bytes();
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("$GPGGA,"), std::string::npos);
    EXPECT_NE(text.find("$GPRMC,"), std::string::npos);
    EXPECT_EQ(text.find("$GPGSV,"), std::string::npos);
    EXPECT_EQ(Bench::frames(bytes).size(), 4u); // the packets are still whole

    // NMEA only, then LEXO with its position message every second.
    b.cmd({0xBC, 0x00, 7, 7, 3, 1, 0, 0, 0x02, 0x01, 0});
    b.wait(2000);
    const auto lexo = b.bytes();
    const std::string lx(lexo.begin(), lexo.end());
    EXPECT_NE(lx.find(">RPV"), std::string::npos);
    EXPECT_EQ(lx.find("$GP"), std::string::npos);
    EXPECT_TRUE(Bench::frames(lexo).empty()); // KORB output is off
}
