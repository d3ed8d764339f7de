// Settings and system data round trips: the library's builders send, the model keeps, and
// the library's parse operations read the answer back.
#include "sim_fixture.h"

#include "korb/k_format.h"
#include "korb/k_rpt_config.h"
#include "korb/k_rpt_io.h"
#include "korb/k_rpt_sysdata.h"
#include "korb/k_send_forms.h"

#include <cmath>

using simtest::Bench;
using simtest::Packet;

namespace {

namespace mon = korb::monitor;

// Frames the record byte by byte through the callback, feeds the frame to the receiver in one go
// and returns all packets that came back.
std::vector<Packet> send(Bench& b, const korb::KORBPKT& cmd) {
    std::vector<std::uint8_t> frame;
    korb::send_cmd(cmd, [&](std::uint8_t v) { frame.push_back(v); });
    sim::feed(b.rx(), frame);
    return b.packets();
}

// The same for the monitor's builders, whose bytes are framed into a buffer; only the first n
// bytes of it belong to the frame.
std::vector<Packet> send(Bench& b, const mon::PacketBytes& cmd) {
    korb::FrameBuffer f;
    const std::size_t n = korb::frame_packet(cmd.span(), f);
    sim::feed(b.rx(), {f.data(), n});
    return b.packets();
}

// Sends a command of either builder family and insists on one reply. With no reply the failure is
// recorded and an empty record returned, because front() on an empty vector is undefined.
template <typename Cmd> korb::KORBPKT answer(Bench& b, const Cmd& cmd) {
    const auto r = send(b, cmd);
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? korb::KORBPKT{} : r.front().record();
}

// Lets a query be built inside an expression. It fits only builders that take nothing but the
// packet.
korb::KORBPKT built(void (*f)(korb::KORBPKT&)) {
    korb::KORBPKT p;
    f(p);
    return p;
}

// Gives a receiver that has run for six seconds, for tests that need satellites on its channels.
Bench tracking(sim::Personality p = sim::Personality::Nav) {
    sim::Config cfg;
    cfg.personality = p;
    Bench b(cfg);
    b.run(6000);
    // Packets sent during the run are dropped here; left in place, they would be counted as
    // replies and break the single-reply check in answer().
    b.packets();
    return b;
}

} // namespace

TEST(SimRoundTrip, ReceiverConfigurationOfBothProgramsAndTheNoChangeQuery) {
    Bench b;
    const korb::KORB_RCVR_CFG sent{3, 4, 1, 3, 2, 0.2f, 4.0f, 9.0f, 7.0f, 40};
    korb::KORBPKT cmd;
    korb::cmd_0xBBs(cmd, sent);
    korb::KORB_RCVR_CFG got;
    ASSERT_EQ(korb::rpt_0xBB(answer(b, cmd), got), 0);
    EXPECT_EQ(got, sent);

    // The monitor's form leaves the tracking mode alone.
    mon::PacketBytes m;
    // A copy of the first configuration with two fields changed, so any other difference in the
    // answer comes from the command form and not from the values sent.
    korb::KORB_RCVR_CFG next = sent;
    next.operating_mode = 7;
    next.elev_mask = 0.15f;
    mon::cmd_0xBBs(m, next);
    ASSERT_EQ(korb::rpt_0xBB(answer(b, m), got), 0);
    EXPECT_EQ(got.operating_mode, 7);
    EXPECT_EQ(got.trackmode, 2);
    EXPECT_FLOAT_EQ(got.elev_mask, 0.15f);

    // The console's 0x2C query sends -1.0 everywhere: the answer shows the values in force.
    std::uint8_t dyn = 0;
    float el = 0, snr = 0, dop = 0, sw = 0;
    // The answer mixes both earlier commands: the mask 0.15 came with the monitor's form, the
    // other values with the console's. 0xBB and 0x2C thus work on one set of settings.
    ASSERT_EQ(korb::rpt_0x4C(answer(b, built(korb::cmd_0x2Cq)), dyn, el, snr, dop, sw), 0);
    EXPECT_EQ(dyn, 3);
    EXPECT_FLOAT_EQ(el, 0.15f);
    EXPECT_FLOAT_EQ(snr, 4.0f);
    EXPECT_FLOAT_EQ(dop, 9.0f);
    EXPECT_FLOAT_EQ(sw, 7.0f);
}

// All settings go to one receiver and stay there, so a query further down may depend on a set
// command above it. Keep such pairs in order.
TEST(SimRoundTrip, FilterLexoPpsPortAndNmeaSettings) {
    Bench b;
    const korb::KORB_POS_FILT_PARMS filt{0.25f, 9, 8, 7, 6, 1.5f, 2.5f, 3.5f, 4.5f, 255};
    korb::KORBPKT cmd;
    korb::cmd_0x71s(cmd, 1, filt);
    std::int16_t pf = 0;
    korb::KORB_POS_FILT_PARMS got;
    ASSERT_EQ(korb::rpt_0x72(answer(b, cmd), pf, got), 0);
    EXPECT_EQ(pf, 1);
    EXPECT_EQ(got, filt);

    mon::PacketBytes m;
    const std::array<char, 4> vid{'V', 'A', 'N', '3'};
    // After the flags and the 30 come eight periods and the vehicle name; the zeros among the
    // periods must come back as zeros in their own places.
    mon::cmd_0x7Es(m, 0x13, 30, 0, 5, 0, 0, 1, 0, 60, 0, vid);
    std::uint8_t sub = 0, flags = 0;
    std::uint16_t toh = 0;
    std::array<std::uint16_t, 8> per{};
    std::array<char, 4> id{};
    ASSERT_EQ(korb::rpt_0x7F(answer(b, m), sub, flags, toh, per[0], per[1], per[2], per[3], per[4],
                             per[5], per[6], per[7], id),
              0);
    EXPECT_EQ(flags, 0x13);
    EXPECT_EQ(toh, 30);
    EXPECT_EQ(per, (std::array<std::uint16_t, 8>{0, 5, 0, 0, 1, 0, 60, 0}));
    EXPECT_EQ(id, vid);
    // The extended LEXO query shows the same flags and vehicle.
    std::uint8_t heartbeat = 0;
    // The extended report gives this value as signed and 0x7F gives it as unsigned. The parsers
    // take references, so each needs a variable of its own type.
    std::int16_t toh40 = 0, freq = 0;
    ASSERT_EQ(
        korb::rpt_0x8F40(answer(b, built(korb::cmd_0x8E40q)), flags, heartbeat, toh40, freq, id),
        0);
    EXPECT_EQ(flags, 0x13);
    EXPECT_EQ(toh40, 30);
    EXPECT_EQ(id, vid);

    korb::cmd_0x8E4As(cmd, 1, 1, 1, 3.5e-7, 120.0f);
    std::uint8_t en = 0, base = 0, pol = 0;
    double off = 0;
    float thr = 0;
    // Only the 20-byte report of the navigation receiver carries this value, which is why the two
    // lengths have separate parse operations.
    std::int32_t freq_pps = 0;
    ASSERT_EQ(korb::rpt_0x8F4A_20(answer(b, cmd), en, base, pol, off, thr, freq_pps), 0);
    EXPECT_EQ(en + base + pol, 3);
    EXPECT_DOUBLE_EQ(off, 3.5e-7);
    EXPECT_FLOAT_EQ(thr, 120.0f);
    // A second receiver is needed for the 16-byte form. It still has its own settings, so only the
    // parsing is checked here.
    Bench timing = tracking(sim::Personality::Timing);
    ASSERT_EQ(
        korb::rpt_0x8F4A_16(answer(timing, built(korb::cmd_0x8E4Aq)), en, base, pol, off, thr), 0);

    // The monitor's builder takes one rate, 9, and the report shows it twice, for input and for
    // output.
    mon::cmd_0xBCs(m, 1, 9, 3, 2, 1, 0x08, 0x04);
    std::array<std::uint8_t, 10> port{};
    ASSERT_EQ(korb::rpt_0xBC(answer(b, m), port[0], port[1], port[2], port[3], port[4], port[5],
                             port[6], port[7], port[8], port[9]),
              0);
    EXPECT_EQ(port, (std::array<std::uint8_t, 10>{1, 9, 9, 3, 2, 1, 0, 0x08, 0x04, 0}));
    // The old form of port 2 reads the same settings in its own codes.
    std::array<std::uint8_t, 6> old{};
    // Relies on the 0xBC command above having set port 2. The rate code 9 from there reads 12 in
    // this report.
    ASSERT_EQ(korb::rpt_0x8F03(answer(b, built(korb::cmd_0x8E03q)), old[0], old[1], old[2], old[3],
                               old[4], old[5]),
              0);
    EXPECT_EQ(old, (std::array<std::uint8_t, 6>{12, 12, 0x03, 2, 5, 1})); // 38400, 8-E, 2 stop

    korb::cmd_0x7A_0s(cmd, 4, 0x00000121);
    std::uint8_t interval = 0;
    std::uint32_t mask = 0;
    ASSERT_EQ(korb::rpt_0x7B(answer(b, cmd), sub, interval, mask), 0);
    EXPECT_EQ(interval, 4);
    EXPECT_EQ(mask, 0x121u);

    std::array<std::uint8_t, 4> io{};
    korb::cmd_0x35s(cmd, 0x13, 0x01, 0x21, 0x08);
    ASSERT_EQ(korb::rpt_0x55(answer(b, cmd), io[0], io[1], io[2], io[3]), 0);
    EXPECT_EQ(io, (std::array<std::uint8_t, 4>{0x13, 0x01, 0x21, 0x08}));
}

TEST(SimRoundTrip, AlmanacDownloadAndUploadOfEveryBlock) {
    Bench b = tracking();
    struct Item {
        std::uint8_t type, prn;
    };
    // The order fixes two things below: blocks[i] belongs to items[i], and the almanac of
    // satellite n sits at index n - 1.
    std::vector<Item> items;
    for (std::uint8_t prn = 1; prn <= 32; ++prn)
        items.push_back({2, prn});
    items.insert(items.end(), {{4, 0}, {5, 0}, {3, 0}});

    std::vector<std::vector<std::uint8_t>> blocks;
    std::size_t file_size = 2;
    for (const Item& it : items) {
        korb::KORBPKT cmd;
        korb::cmd_0x38q(cmd, it.type, it.prn);
        const korb::KORBPKT rep = answer(b, cmd);
        std::uint8_t op = 0, type = 0, prn = 0, n = 0;
        korb::SYS_DATA data;
        ASSERT_EQ(korb::rpt_0x58(rep, op, type, prn, n, data), 0);
        // Operation 2 marks a reply that carries data. The test stops on anything else, since the
        // fields read below would mean nothing.
        ASSERT_EQ(op, 2);
        EXPECT_EQ(type, it.type);
        EXPECT_EQ(prn, it.prn);
        if (type == 2) {
            // Satellites are numbered from 1 and the array from 0. The almanac holds floats, so
            // the model's doubles are narrowed before they are compared.
            const sim::Orbit& o = b.rx().sky.sats[prn - 1u].orbit;
            EXPECT_FLOAT_EQ(data.alm.sqrt_A, static_cast<float>(o.sqrt_a));
            EXPECT_FLOAT_EQ(data.alm.OMEGA_0, static_cast<float>(o.omega0));
            EXPECT_FLOAT_EQ(data.alm.t_oa, static_cast<float>(o.toa));
            EXPECT_EQ(data.alm.wn_oa, 2345);
        } else if (type == 4) {
            EXPECT_FLOAT_EQ(data.ion.beta_0, 90112.0f);
        } else if (type == 5) {
            EXPECT_EQ(data.utc.delta_t_LS, 18);
        } else {
            // The health page keeps only the low byte of the week: 2345 is 9 * 256 + 41, so 41 is
            // expected, while the almanac above shows the full number.
            EXPECT_EQ(data.health.alh.WN_a, 2345 & 0xFF);
            EXPECT_EQ(data.health.alh.SV_health, (std::array<std::uint8_t, 32>{}));
        }
        // The first four bytes of the reply are operation, type, satellite and length; the block
        // itself is the n bytes after them, kept raw for the upload.
        blocks.emplace_back(rep.buf.begin() + 4, rep.buf.begin() + 4 + n);
        file_size += n + (type == 2 ? 5u : 4u);
    }
    // The monitor's almanac file: header, 32 almanac blocks, ionosphere, UTC, health page.
    EXPECT_EQ(file_size, 2u + 32u * (66 + 5) + (40 + 4) + (39 + 4) + (37 + 4));

    // A receiver that lost everything takes the blocks back, each acknowledged.
    b.cmd({0x1E, 'F'});
    for (std::size_t i = 0; i < items.size(); ++i) {
        korb::KORBPKT cmd;
        // Unlike the other builders used here, this one returns a status, and 0 means the packet
        // was built.
        ASSERT_EQ(korb::cmd_0x38s(cmd, items[i].type, items[i].prn,
                                  static_cast<std::uint8_t>(blocks[i].size()), blocks[i].data()),
                  0);
        // An acknowledgement is operation 1 with type and satellite only; comparing whole packets
        // also rules out a length or data after them.
        EXPECT_EQ(send(b, cmd), (std::vector<Packet>{{0x58, {1, items[i].type, items[i].prn}}}));
    }
    korb::KORBPKT cmd;
    // Satellite 17 was stored at index 16. Its raw bytes are compared, so a change too small for a
    // float comparison would still show.
    korb::cmd_0x38q(cmd, 2, 17);
    const auto back = send(b, cmd);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(back[0].data.begin() + 4, back[0].data.end()), blocks[16]);
}

TEST(SimRoundTrip, EphemerisOfTrackedSatellitesAndUtcReports) {
    Bench b = tracking();
    // Ephemerides are asked for a satellite on a channel, and 0 means the channel is empty. The
    // check below also keeps prn - 1 from becoming a negative index.
    const int prn = b.rx().sky.chan_prn[2];
    ASSERT_NE(prn, 0);
    korb::KORBPKT cmd;
    korb::cmd_0x38q(cmd, 6, static_cast<std::uint8_t>(prn));
    std::uint8_t op = 0, type = 0, p = 0, n = 0;
    korb::SYS_DATA data;
    ASSERT_EQ(korb::rpt_0x58(answer(b, cmd), op, type, p, n, data), 0);
    ASSERT_EQ(op, 2);
    EXPECT_EQ(data.nav.sv_number, prn);
    const sim::Orbit& o = b.rx().sky.sats[static_cast<std::size_t>(prn - 1)].orbit;
    // Ephemeris values travel as doubles, so they must match the model without the narrowing the
    // almanac needs.
    EXPECT_DOUBLE_EQ(data.nav.ephorb.sqrt_A, o.sqrt_a);
    EXPECT_DOUBLE_EQ(data.nav.ephorb.e, o.ecc);
    EXPECT_DOUBLE_EQ(data.nav.ephorb.i_0, o.incl);
    // In GPS the issue number of the ephemeris equals the low eight bits of the clock's issue
    // number; a receiver would take a mismatch for two different data sets.
    EXPECT_EQ(data.nav.ephorb.IODE, data.nav.ephclk.IODC & 0xFF);
    EXPECT_EQ(data.nav.ephclk.weeknum, 2345);

    double a0 = 0;
    float a1 = 0, tot = 0;
    std::int16_t dt_ls = 0, wn_t = 0, wn_lsf = 0, dn = 0, dt_lsf = 0;
    // The UTC values are read through two different reports and compared with each other, not with
    // constants, so both must draw on the same stored parameters.
    ASSERT_EQ(korb::rpt_0x4F(answer(b, built(korb::cmd_0x2F)), a0, a1, tot, dt_ls, wn_t, wn_lsf, dn,
                             dt_lsf),
              0);
    korb::cmd_0x38q(cmd, 5, 0);
    ASSERT_EQ(korb::rpt_0x58(answer(b, cmd), op, type, p, n, data), 0);
    EXPECT_EQ(data.utc.delta_t_LS, dt_ls);
    EXPECT_EQ(data.utc.WN_LSF, wn_lsf);
    EXPECT_DOUBLE_EQ(data.utc.A_0, a0);
    EXPECT_FLOAT_EQ(data.utc.t_ot, tot);
}
