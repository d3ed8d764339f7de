// Replies to configuration commands, byte for byte as the layout tables place the fields.
#include "sim_fixture.h"

using simtest::Bench;
using simtest::Packet;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One command and the single reply it must bring. An empty reply body means that only the packet
// code is compared, for reports whose contents this table does not fix.
struct Exchange {
    const char* what;
    Bytes command; // identifier first
    Packet reply;
};

// Each exchange runs on a fresh factory-set navigation receiver.
const std::vector<Exchange> kExchanges = {
    {"I/O options set", {0x35, 0x13, 0x03, 0x01, 0x08}, {0x55, {0x13, 0x03, 0x01, 0x08}}},
    {"I/O options query", {0x35}, {0x55, {0x02, 0x02, 0x00, 0x00}}},
    {"port query", {0xBC, 0x00}, {0xBC, {0, 7, 7, 3, 1, 0, 0, 0x02, 0x02, 0}}},
    {"port query, current port", {0xBC, 0x02}, {0xBC, {0, 7, 7, 3, 1, 0, 0, 0x02, 0x02, 0}}},
    {"current port set, monitor's form",
     {0xBC, 0xFF, 8, 8, 3, 0, 0, 0, 0x02, 0x02, 0},
     {0xBC, {0, 8, 8, 3, 0, 0, 0, 2, 2, 0}}},
    {"port 2 set",
     {0xBC, 1, 9, 9, 3, 0, 1, 0, 0x01, 0x04, 0},
     {0xBC, {1, 9, 9, 3, 0, 1, 0, 1, 4, 0}}},
    {"old channel A query", {0x3D}, {0x3D, {11, 11, 0x07, 7, 0, 0}}},
    {"old channel B set",
     {0x8E, 0x03, 28, 28, 0x13, 15, 5, 1},
     {0x8F, {0x03, 28, 28, 0x13, 15, 5, 1}}},
    {"DGPS query of the console", {0x62, 0xFF}, {0x82, {0x02}}},
    {"DGPS query of the monitor", {0x62, 0x04}, {0x82, {0x02}}},
    {"DGPS manual", {0x62, 0x00}, {0x82, {0x00}}},
    {"sensitivity after reset", {0x69, 0x01, 0xFF}, {0x89, {0x00, 0x01}}},
    {"measurement packet on", {0x6E, 0x01, 0x01, 0x05}, {0x6E, {0x01, 0x01, 0x05}}},
    {"measurement packet query", {0x6E, 0x01}, {0x6E, {0x01, 0x00, 0x01}}},
    {"filter switches", {0x70, 0x00, 0x01, 0x01, 0x00}, {0x70, {0x00, 0x01, 0x01, 0x00}}},
    {"altitude filter", {0x73, 0x41, 0x20, 0x00, 0x00}, {0x74, {0x41, 0x20, 0x00, 0x00}}},
    {"DGPS age", {0x77, 0x00, 0x3C}, {0x78, {0x00, 0x3C}}},
    {"NMEA set",
     {0x7A, 0x00, 0x05, 0x00, 0x00, 0x01, 0x21},
     {0x7B, {0x00, 0x05, 0x00, 0x00, 0x01, 0x21}}},
    {"reference altitude",
     {0x2A, 0x44, 0x7A, 0x00, 0x00},
     {0x4A, {0x44, 0x7A, 0, 0, 0, 0, 0, 0, 1}}},
    {"reference altitude off", {0x2A, 0xFF}, {0x4A, {0, 0, 0, 0, 0, 0, 0, 0, 0}}},
    {"UTM on", {0x8E, 0x19, 'E'}, {0x8F, {0x19, 0x00, 'E'}}},
    {"UTM query", {0x8E, 0x19}, {0x8F, {0x19, 0x00, 'D'}}},
    {"shutdown times",
     {0x8E, 0x24, 0x00, 0x0A, 0x00, 0x14},
     {0x8F, {0x24, 0x00, 0x0A, 0x00, 0x14}}},
    {"low-power mask without bit 1", {0x8E, 0x25, 0x00, 0x0F}, {0x8F, {0x25, 0x00, 0x0D}}},
    {"scheduled track",
     {0x8E, 0x27, 0, 0, 0x0E, 0x10, 0x00, 0x3C, 0, 0, 0, 0, 0, 0, 0},
     {0x8F, {0x27, 0, 0, 0x0E, 0x10, 0x00, 0x3C, 0, 0, 0, 0, 0, 0, 0}}},
    {"LEXO extended",
     {0x8E, 0x40, 0x03, 0x08, 0x00, 0x1E, 0x00, 0x02, 'A', 'B', 'C', 'D'},
     {0x8F, {0x40, 0x03, 0x08, 0x00, 0x1E, 0x00, 0x02, 'A', 'B', 'C', 'D'}}},
    {"PPS output condition", {0x8E, 0x4E, 0x04}, {0x8F, {0x4E, 0x04}}},
    {"broadcast masks",
     {0x8E, 0xA5, 0x00, 0xE0, 0x00, 0x00},
     {0x8F, {0xA5, 0x00, 0xE0, 0x00, 0x00}}},
    {"self-survey",
     {0x8E, 0xA9, 1, 1, 0x00, 0x00, 0x01, 0x2C, 0, 0, 0, 0},
     {0x8F, {0xA9, 1, 1, 0x00, 0x00, 0x01, 0x2C, 0, 0, 0, 0}}},
    {"save", {0x8E, 0x26}, {0x8F, {0x26, 0, 0, 0, 0}}},
    {"last-fix superpacket on", {0x8E, 0x20, 0x01}, {0x8F, {}}},
    {"UTC parameters", {0x2F}, {0x4F, {}}},
};

} // namespace

TEST(SimReplies, ConfigurationCommandsAnswerWithTheirReportLaidOutByTheTables) {
    for (const Exchange& e : kExchanges) {
        SCOPED_TRACE(e.what);
        // A new bench for each entry keeps the table free of order: the I/O options query expects
        // the factory 2, 2, 0, 0 although the entry before it sets other values.
        Bench b;
        const auto r = b.cmd(e.command);
        // Exactly one packet must come back before r[0] is read. A failure here ends the whole
        // test, so later entries are not run; the trace names the entry that failed.
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].code, e.reply.code);
        if (!e.reply.data.empty()) {
            EXPECT_EQ(r[0], e.reply);
        }
    }
}

TEST(SimReplies, LongConfigurationReportsPlaceTheirFields) {
    Bench b;
    // The index is big-endian: 0x01 0x2C is 256 + 44 = 300. The 43 bytes are the subcode, the
    // two-byte index and five doubles, which start at offsets 3, 11, 19, 27 and 35.
    const Packet datum = b.ask({0x8E, 0x15, 0x01, 0x2C});
    ASSERT_EQ(datum.data.size(), 43u);
    EXPECT_EQ(simtest::i16(datum, 1), 300);
    EXPECT_DOUBLE_EQ(simtest::f64(datum, 27), 6378137.0);

    // A user datum is sent as five doubles without an index, and the reply shows index -1 in its
    // place. The second and fifth values are read at 3 + 8 = 11 and 3 + 32 = 35.
    const Packet user = b.cmd([] {
        Bytes c{0x8E, 0x15};
        for (double d : {1.0, -2.0, 3.5, 6378388.0, 0.00672267}) {
            Bytes v(8);
            korb::monitor::bPutDouble(d, v.data());
            c.insert(c.end(), v.begin(), v.end());
        }
        return c;
    }())[0];
    EXPECT_EQ(simtest::i16(user, 1), -1);
    EXPECT_DOUBLE_EQ(simtest::f64(user, 11), -2.0);
    EXPECT_DOUBLE_EQ(simtest::f64(user, 35), 0.00672267);

    Bytes lexo{0x7E, 0x00, 0x13, 0x00, 0x05};
    // Eight big-endian 16-bit values, 1 to 8, all different so that two swapped fields cannot go
    // unnoticed.
    for (int k = 0; k < 8; ++k) {
        lexo.push_back(0);
        lexo.push_back(static_cast<std::uint8_t>(k + 1));
    }
    lexo.insert(lexo.end(), {'V', 'E', 'H', '7'});
    const Packet lx = b.cmd(lexo)[0];
    ASSERT_EQ(lx.code, 0x7F);
    // The reply body repeats the command from its subcode on; only the leading identifier is left
    // out.
    EXPECT_EQ(lx.data, Bytes(lexo.begin() + 1, lexo.end()));

    // The command packs its small fields as single bytes, while the report widens them to 16 bits,
    // so offsets in one do not carry over to the other.
    Bytes filt{0x71, 0x01};
    const float floats[] = {0.25f, 1.5f, 2.5f, 3.5f, 4.5f};
    auto put = [&](float f) {
        const auto v = simtest::be_float(f);
        filt.insert(filt.end(), v.begin(), v.end());
    };
    put(floats[0]);
    filt.insert(filt.end(), {9, 8, 7, 6});
    for (int k = 1; k < 5; ++k)
        put(floats[k]);
    filt.push_back(255);
    const Packet pf = b.cmd(filt)[0];
    ASSERT_EQ(pf.code, 0x72);
    // 2 for the leading number, 4 for the first float, 4 * 2 for the widened bytes, 4 * 4 for the
    // other floats and 2 for the last field make 32. The bytes 9, 8, 7, 6 therefore land at 6, 8,
    // 10 and 12.
    ASSERT_EQ(pf.data.size(), 32u);
    EXPECT_EQ(simtest::i16(pf, 0), 1);
    EXPECT_FLOAT_EQ(simtest::f32(pf, 2), 0.25f);
    EXPECT_EQ(simtest::i16(pf, 6), 9);
    EXPECT_EQ(simtest::i16(pf, 12), 6);
    EXPECT_FLOAT_EQ(simtest::f32(pf, 26), 4.5f);
    // The byte 0xFF must be widened without a sign: 255 here, not -1.
    EXPECT_EQ(simtest::i16(pf, 30), 255);

    Bytes pps{0x8E, 0x4A, 1, 1, 1};
    Bytes off(8);
    korb::monitor::bPutDouble(2.5e-7, off.data());
    pps.insert(pps.end(), off.begin(), off.end());
    const auto thr = simtest::be_float(150.0f);
    pps.insert(pps.end(), thr.begin(), thr.end());
    const Packet p = b.cmd(pps)[0];
    // Subcode, three bytes, a double and a float take 16 bytes; the long form adds four more at
    // the end, so the offsets below hold for both forms.
    ASSERT_EQ(p.data.size(), 20u); // navigation firmware: the long form
    EXPECT_EQ(p.data[2], 1);
    EXPECT_DOUBLE_EQ(simtest::f64(p, 4), 2.5e-7);
    EXPECT_FLOAT_EQ(simtest::f32(p, 12), 150.0f);

    // The reply length follows the receiver's personality, so the short form needs a second bench.
    sim::Config timing;
    timing.personality = sim::Personality::Timing;
    Bench t(timing);
    EXPECT_EQ(t.ask({0x8E, 0x4A}).data.size(), 16u);
}

TEST(SimReplies, SatelliteListsFollowEnableDisableAndHealthCommands) {
    Bench b;
    // The second byte is the operation and the third the satellite, with 0 standing for all of
    // them. These commands bring no reply, so their effect shows only through the queries below.
    EXPECT_TRUE(b.cmd({0x39, 0x02, 0x05}).empty());
    EXPECT_TRUE(b.cmd({0x39, 0x02, 0x20}).empty());
    // The order matters: this sets the ignore flag for all satellites and the next command clears
    // it for satellite 3. The other way round, satellite 3 would end up ignored too.
    EXPECT_TRUE(b.cmd({0x39, 0x05, 0x00}).empty());
    EXPECT_TRUE(b.cmd({0x39, 0x04, 0x03}).empty());
    Packet disabled = b.ask({0x39, 0x03, 0x00});
    // Byte 0 repeats the operation, so satellite n sits at index n without an offset: 5 and 0x20 =
    // 32 are the two disabled above.
    Bytes want(33, 0);
    want[0] = 3;
    want[5] = 1;
    want[32] = 1;
    EXPECT_EQ(disabled.data, want);
    Packet ignored = b.ask({0x39, 0x06, 0x00});
    Bytes all(33, 1);
    all[0] = 6;
    all[3] = 0;
    EXPECT_EQ(ignored.data, all);
    // Operation 1 with satellite 0 lifts every disable at once, which leaves only the operation
    // byte non-zero in the next list.
    EXPECT_TRUE(b.cmd({0x39, 0x01, 0x00}).empty());
    EXPECT_EQ(b.ask({0x39, 0x03, 0x00}).data,
              (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SimReplies, PortChangeIsAnsweredAtTheOldSettingsThenTheLineFollows) {
    Bench b;
    // The bench can still read this answer although it already reports the new rate code 8,
    // because the receiver switches its line only after sending it.
    const auto r = b.cmd({0xBC, 0x00, 8, 8, 3, 1, 0, 0, 0x02, 0x02, 0});
    EXPECT_EQ(r, (std::vector<Packet>{{0xBC, {0, 8, 8, 3, 1, 0, 0, 2, 2, 0}}}));
    // The PC still at 9600 no longer reaches the receiver.
    EXPECT_FALSE(sim::line_matches(b.rx()));
    // Silence here comes from the line mismatch, since the same command is answered once the
    // settings agree.
    EXPECT_TRUE(b.cmd({0x1F}).empty());
    // Moves the PC side to the rate and format just set. It has to come before the last check as
    // well: with the lines matching, silence there can only mean a refusal.
    sim::set_client_line(b.rx(), {{8, 3, 1, 0}, true});
    EXPECT_EQ(b.ask({0x1F}).code, 0x45);
    // A port code no port runs at is refused.
    EXPECT_TRUE(b.cmd({0xBC, 0x00, 12, 12, 3, 1, 0, 0, 2, 2, 0}).empty());
}
