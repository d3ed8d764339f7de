// Every command of both programs, built by the library's builders, through the model, and
// every answer decoded by the library's parse operations: the library checked against an
// encoder written on its own from the layout tables.
#include "sim_fixture.h"

#include "korb/k_format.h"
#include "korb/k_report_table.h"
#include "korb/k_send_forms.h"

#include <functional>
#include <set>

using simtest::Bench;
using simtest::Packet;

namespace {

namespace mon = korb::monitor;

// Counts the fields a decoder emits.
class CountingSink : public korb::FieldSink {
public:
    // Callbacks that carry a value add one each, and the object and array brackets add nothing. A
    // decoder that opened and closed an object without emitting a value would therefore leave this
    // at 0, which the first test rejects. The count starts at 0 with each new sink, so a sink must
    // not be shared between reports.
    int fields = 0;
    void begin_object(std::string_view) override {}
    void end_object() override {}
    void begin_array(std::string_view) override {}
    void end_array() override {}
    void integer(std::string_view, std::int64_t) override { ++fields; }
    void single(std::string_view, float) override { ++fields; }
    void real(std::string_view, double) override { ++fields; }
    void text(std::string_view, std::string_view) override { ++fields; }
};

// Runs a console builder on a fresh packet and returns the bytes that send_cmd would put on the
// line. The result is already a whole frame, ready for sim::feed.
std::vector<std::uint8_t> console_bytes(const std::function<void(korb::KORBPKT&)>& build) {
    korb::KORBPKT cmd;
    build(cmd);
    std::vector<std::uint8_t> frame;
    // send_cmd hands over its output one byte at a time, so the callback has to append in call
    // order to keep the frame intact.
    korb::send_cmd(cmd, [&](std::uint8_t b) { frame.push_back(b); });
    return frame;
}

// The monitor builders fill a different packet type, so this path frames the packet with
// frame_packet instead of send_cmd. Both helpers end in the same form, a vector of wire bytes,
// which lets one table hold both families of commands.
std::vector<std::uint8_t> monitor_bytes(const std::function<void(mon::PacketBytes&)>& build) {
    mon::PacketBytes p;
    build(p);
    korb::FrameBuffer f;
    const std::size_t n = korb::frame_packet(p.span(), f);
    // Only the first n bytes of the buffer belong to the frame. Returning the whole buffer would
    // feed the receiver whatever lies behind them.
    return {f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Feeds a finished frame and collects what the receiver sends at once. Bench::cmd would not do
// here, because it frames its argument itself and the command would be framed twice. Receiver time
// is not advanced, and the queue has to be empty beforehand, since any older report left in it
// would be counted as a reply.
std::vector<Packet> exchange(Bench& b, const std::vector<std::uint8_t>& frame) {
    sim::feed(b.rx(), frame);
    return b.packets();
}

// Gives a receiver that has run for six simulated seconds, the same warm-up the broadcast tests
// use to get a fix. The reports sent in that time are read and dropped, so the caller starts with
// an empty output queue. Bench owns its receiver through a unique_ptr, so it can be returned by
// move but not copied.
Bench tracking(sim::Personality p = sim::Personality::Nav) {
    sim::Config cfg;
    cfg.personality = p;
    Bench b(cfg);
    b.run(6000);
    b.packets();
    return b;
}

struct Case {
    const char* what;
    std::vector<std::uint8_t> frame;
    // An exact count, not a minimum: 0 states that the command must stay unanswered, and an extra
    // report fails the test just as a lost one does.
    std::size_t replies; // how many reports answer it
};

using korb::KORBPKT;

// Builds the table anew on each call. The builders run while the table is being filled, so the
// lambdas may capture the local arguments by reference: by the time the function returns, each row
// holds nothing but its label, finished bytes and a count.
std::vector<Case> all_commands() {
    const std::array<float, 3> xyz{4331000.0f, 650000.0f, 4633000.0f};
    const std::array<double, 5> datum{1.0, 2.0, 3.0, 6378388.0, 0.00672267};
    const korb::KORB_POS_FILT_PARMS filt{0.5f, 1, 2, 3, 4, 1.5f, 2.5f, 3.5f, 4.5f, 255};
    korb::KORB_RCVR_CFG cfg{3, 4, 2, 1, 0, 0.1f, 3.0f, 8.0f, 6.0f, 25};
    // The generic 0x8E builder takes a pointer and a length, with the subcode as the first byte.
    // One byte asks for the setting, and a second byte of 0x01 switches the report on.
    const std::array<std::uint8_t, 1> sub23{0x23};
    const std::array<std::uint8_t, 2> sub23_on{0x23, 0x01};
    // Exactly four characters with no terminating zero, so this must not be treated as a C string.
    const std::array<char, 4> vid{'Z', 'V', '0', '9'};
    auto c = [](auto f) { return console_bytes(f); };
    auto m = [](auto f) { return monitor_bytes(f); };
    // Most rows expect a single report. The exceptions are 0x26 with two, 0x3C for argument 0 with
    // twelve, and the uploads and other silent commands with none. 0x39 appears on both sides:
    // modes 3 and 6 are answered, mode 2 is not.
    return {
        // Console builders
        {"0x1E cold", c([](KORBPKT& p) { korb::cmd_0x1E(p, korb::kResetCold); }), 1},
        {"0x1F", c([](KORBPKT& p) { korb::cmd_0x1F(p); }), 1},
        {"0x20", c([](KORBPKT& p) { korb::cmd_0x20(p, 3); }), 1},
        {"0x21", c([](KORBPKT& p) { korb::cmd_0x21(p); }), 1},
        {"0x24", c([](KORBPKT& p) { korb::cmd_0x24(p); }), 1},
        {"0x25", c([](KORBPKT& p) { korb::cmd_0x25(p); }), 1},
        {"0x26", c([](KORBPKT& p) { korb::cmd_0x26(p); }), 2},
        {"0x27", c([](KORBPKT& p) { korb::cmd_0x27(p); }), 1},
        {"0x28", c([](KORBPKT& p) { korb::cmd_0x28(p); }), 1},
        {"0x29", c([](KORBPKT& p) { korb::cmd_0x29(p); }), 1},
        {"0x2D", c([](KORBPKT& p) { korb::cmd_0x2D(p); }), 1},
        {"0x2F", c([](KORBPKT& p) { korb::cmd_0x2F(p); }), 1},
        {"0x37", c([](KORBPKT& p) { korb::cmd_0x37(p); }), 1},
        {"0x39 list", c([](KORBPKT& p) { korb::cmd_0x39(p, 3, 0); }), 1},
        {"0x39 health list", c([](KORBPKT& p) { korb::cmd_0x39(p, 6, 0); }), 1},
        {"0x3C one", c([](KORBPKT& p) { korb::cmd_0x3C(p, 0); }), 12},
        {"0x2Cq", c([](KORBPKT& p) { korb::cmd_0x2Cq(p); }), 1},
        {"0x2Cs", c([](KORBPKT& p) { korb::cmd_0x2Cs(p, 2, 0.1f, 3.0f, 8.0f, 5.0f); }), 1},
        {"0x35q", c([](KORBPKT& p) { korb::cmd_0x35q(p); }), 1},
        {"0x35s", c([](KORBPKT& p) { korb::cmd_0x35s(p, 0x13, 0x03, 0x01, 0x08); }), 1},
        {"0x3Dq", c([](KORBPKT& p) { korb::cmd_0x3Dq(p); }), 1},
        {"0x3Ds", c([](KORBPKT& p) { korb::cmd_0x3Ds(p, 11, 11, 0x07, 7, 0, 0); }), 1},
        {"0x62q", c([](KORBPKT& p) { korb::cmd_0x62q(p); }), 1},
        {"0x62s", c([](KORBPKT& p) { korb::cmd_0x62s(p, 1); }), 1},
        {"0x69q", c([](KORBPKT& p) { korb::cmd_0x69q(p); }), 1},
        {"0x69s", c([](KORBPKT& p) { korb::cmd_0x69s(p, 1); }), 1},
        {"0x6Eq", c([](KORBPKT& p) { korb::cmd_0x6Eq(p, 1); }), 1},
        {"0x6Es", c([](KORBPKT& p) { korb::cmd_0x6Es(p, 1, 3); }), 1},
        {"0x6Ed", c([](KORBPKT& p) { korb::cmd_0x6Ed(p, 1); }), 1},
        {"0x70q", c([](KORBPKT& p) { korb::cmd_0x70q(p); }), 1},
        {"0x70s", c([](KORBPKT& p) { korb::cmd_0x70s(p, 1, 0, 1, 0); }), 1},
        {"0x71q", c([](KORBPKT& p) { korb::cmd_0x71q(p); }), 1},
        {"0x71s", c([&](KORBPKT& p) { korb::cmd_0x71s(p, 1, filt); }), 1},
        {"0x73q", c([](KORBPKT& p) { korb::cmd_0x73q(p); }), 1},
        {"0x73s", c([](KORBPKT& p) { korb::cmd_0x73s(p, 10.0f); }), 1},
        {"0x73d", c([](KORBPKT& p) { korb::cmd_0x73d(p); }), 1},
        {"0x73c", c([](KORBPKT& p) { korb::cmd_0x73c(p); }), 1},
        {"0x77q", c([](KORBPKT& p) { korb::cmd_0x77q(p); }), 1},
        {"0x77s", c([](KORBPKT& p) { korb::cmd_0x77s(p, 45); }), 1},
        {"0x7Aq", c([](KORBPKT& p) { korb::cmd_0x7A_0q(p); }), 1},
        {"0x7As", c([](KORBPKT& p) { korb::cmd_0x7A_0s(p, 5, 0x13F); }), 1},
        {"0x7Eq", c([](KORBPKT& p) { korb::cmd_0x7Eq(p); }), 1},
        {"0xBBq 0", c([](KORBPKT& p) { korb::cmd_0xBBq(p, 0); }), 1},
        {"0xBBq 3", c([](KORBPKT& p) { korb::cmd_0xBBq(p, 3); }), 1},
        {"0xBBs", c([&](KORBPKT& p) { korb::cmd_0xBBs(p, cfg); }), 1},
        {"0xBCq", c([](KORBPKT& p) { korb::cmd_0xBCq(p, 0); }), 1},
        {"0xBCs port 2", c([](KORBPKT& p) { korb::cmd_0xBCs(p, 1, 9, 9, 3, 0, 0, 0, 2, 4, 0); }),
         1},
        {"0x8E-03q", c([](KORBPKT& p) { korb::cmd_0x8E03q(p); }), 1},
        {"0x8E-03s", c([](KORBPKT& p) { korb::cmd_0x8E03s(p, 28, 28, 0x13, 7, 0, 0); }), 1},
        {"0x8E-15q", c([](KORBPKT& p) { korb::cmd_0x8E15q(p); }), 1},
        {"0x8E-15s", c([](KORBPKT& p) { korb::cmd_0x8E15s(p, 12); }), 1},
        {"0x8E-15s_2", c([&](KORBPKT& p) { korb::cmd_0x8E15s_2(p, datum); }), 1},
        {"0x8E-19q", c([](KORBPKT& p) { korb::cmd_0x8E19q(p); }), 1},
        {"0x8E-19e", c([](KORBPKT& p) { korb::cmd_0x8E19e(p); }), 1},
        {"0x8E-19d", c([](KORBPKT& p) { korb::cmd_0x8E19d(p); }), 1},
        {"0x8E-20q", c([](KORBPKT& p) { korb::cmd_0x8E20q(p); }), 1},
        {"0x8E-20e", c([](KORBPKT& p) { korb::cmd_0x8E20e(p); }), 1},
        {"0x8E-20d", c([](KORBPKT& p) { korb::cmd_0x8E20d(p); }), 1},
        {"0x8E-23q", c([&](KORBPKT& p) { korb::cmd_0x8E(p, sub23.data(), 1); }), 1},
        {"0x8E-23 on", c([&](KORBPKT& p) { korb::cmd_0x8E(p, sub23_on.data(), 2); }), 1},
        {"0x8E-24q", c([](KORBPKT& p) { korb::cmd_0x8E24q(p); }), 1},
        {"0x8E-24s", c([](KORBPKT& p) { korb::cmd_0x8E24s(p, 60, 120); }), 1},
        {"0x8E-25q", c([](KORBPKT& p) { korb::cmd_0x8E25q(p); }), 1},
        {"0x8E-25s", c([](KORBPKT& p) { korb::cmd_0x8E25s(p, 0x000F); }), 1},
        {"0x8E-26", c([](KORBPKT& p) { korb::cmd_0x8E26s(p); }), 1},
        {"0x8E-27q", c([](KORBPKT& p) { korb::cmd_0x8E27q(p); }), 1},
        {"0x8E-27s", c([](KORBPKT& p) { korb::cmd_0x8E27s(p, 3600, 60); }), 1},
        {"0x8E-40q", c([](KORBPKT& p) { korb::cmd_0x8E40q(p); }), 1},
        {"0x8E-4Aq", c([](KORBPKT& p) { korb::cmd_0x8E4Aq(p); }), 1},
        {"0x8E-4As", c([](KORBPKT& p) { korb::cmd_0x8E4As(p, 1, 1, 0, 1.0e-7, 200.0f); }), 1},
        {"0x2Aq", c([](KORBPKT& p) { korb::cmd_0x2Aq(p); }), 1},
        {"0x2As", c([](KORBPKT& p) { korb::cmd_0x2As(p, 512.0f); }), 1},
        {"0x2Ad", c([](KORBPKT& p) { korb::cmd_0x2Ad(p); }), 1},
        {"0x2E", c([](KORBPKT& p) { korb::cmd_0x2E(p, 100.0f, 2345); }), 1},
        {"0x38q almanac", c([](KORBPKT& p) { korb::cmd_0x38q(p, 2, 7); }), 1},
        {"0x38q health", c([](KORBPKT& p) { korb::cmd_0x38q(p, 3, 0); }), 1},
        {"0x38q ionosphere", c([](KORBPKT& p) { korb::cmd_0x38q(p, 4, 0); }), 1},
        {"0x38q UTC", c([](KORBPKT& p) { korb::cmd_0x38q(p, 5, 0); }), 1},
        // Position uploads and other commands without an answer
        {"0x23", c([&](KORBPKT& p) { korb::cmd_0x23(p, xyz); }), 0},
        {"0x31", c([&](KORBPKT& p) { korb::cmd_0x31(p, xyz); }), 0},
        {"0x2B", c([](KORBPKT& p) { korb::cmd_0x2B(p, 0.8f, 0.15f, 400.0f); }), 0},
        {"0x32", c([](KORBPKT& p) { korb::cmd_0x32(p, 0.8f, 0.15f, 400.0f); }), 0},
        {"0x1Dc", c([](KORBPKT& p) { korb::cmd_0x1Dc(p); }), 0},
        {"0x1Ds", c([](KORBPKT& p) { korb::cmd_0x1Ds(p, 1.5f); }), 0},
        {"0x22", c([](KORBPKT& p) { korb::cmd_0x22(p, 4); }), 0},
        {"0x39 disable", c([](KORBPKT& p) { korb::cmd_0x39(p, 2, 9); }), 0},
        // Monitor send forms
        {"monitor 0x62q", m([](mon::PacketBytes& p) { mon::cmd_0x62q(p); }), 1},
        {"monitor 0x70s", m([](mon::PacketBytes& p) { mon::cmd_0x70s(p, 1, 1, 0); }), 1},
        {"monitor 0x7Es",
         m([&](mon::PacketBytes& p) { mon::cmd_0x7Es(p, 0x13, 0, 0, 0, 0, 0, 2, 0, 0, 0, vid); }),
         1},
        {"monitor 0xBBq", m([](mon::PacketBytes& p) { mon::cmd_0xBBq(p); }), 1},
        {"monitor 0xBBs", m([&](mon::PacketBytes& p) { mon::cmd_0xBBs(p, cfg); }), 1},
        {"monitor 0xBCs", m([](mon::PacketBytes& p) { mon::cmd_0xBCs(p, 1, 8, 3, 2, 1, 2, 2); }),
         1},
        {"monitor 0x8E-15s", m([](mon::PacketBytes& p) { mon::cmd_0x8E15s(p, 300); }), 1},
        {"monitor 0x8E-4E", m([](mon::PacketBytes& p) { mon::cmd_0x8E4Eq(p); }), 1},
        {"monitor 0x8E-A5q", m([](mon::PacketBytes& p) { mon::cmd_0x8EA5q(p); }), 1},
        {"monitor 0x8E-A5s", m([](mon::PacketBytes& p) { mon::cmd_0x8EA5s(p, 0x00, 0xE0); }), 1},
        {"monitor 0x8E-A9q", m([](mon::PacketBytes& p) { mon::cmd_0x8EA9q(p); }), 1},
        {"monitor 0x8E-A9s", m([](mon::PacketBytes& p) { mon::cmd_0x8EA9s(p, 1, 1, 2000); }), 1},
        {"monitor 0x8E-AB now", m([](mon::PacketBytes& p) { mon::cmd_0x8EAB(p, 0); }), 1},
        {"monitor 0x8E-AC now", m([](mon::PacketBytes& p) { mon::cmd_0x8EAC(p, 0); }), 1},
        {"monitor 0x8E-A6", m([](mon::PacketBytes& p) { mon::cmd_0x8EA6(p, 0); }), 0},
        {"monitor 0x1E factory",
         m([](mon::PacketBytes& p) { mon::cmd_0x1E(p, korb::kResetFactory); }), 1},
    };
}

} // namespace

TEST(SimDecode, EveryCommandIsAnsweredWithReportsTheLibraryDecodes) {
    for (const Case& c : all_commands()) {
        SCOPED_TRACE(c.what);
        // A new receiver for each command, because resets and set commands change its state and
        // would otherwise influence the rows after them.
        Bench b = tracking();
        const auto replies = exchange(b, c.frame);
        // A wrong count does not stop the case, so the replies that did arrive are still decoded
        // and reported.
        EXPECT_EQ(replies.size(), c.replies);
        for (const Packet& p : replies) {
            const korb::KORBPKT rec = p.record();
            const korb::ReportRow* row = korb::find_report(rec);
            // This has to be an ASSERT because row is dereferenced below. It ends the whole test,
            // so the commands further down the table are then not tried.
            ASSERT_NE(row, nullptr) << "no parse operation for " << p;
            CountingSink sink;
            EXPECT_EQ(row->decode(rec, sink), 0) << row->name << ": " << p;
            // A zero status alone would also be met by a decoder that emitted nothing, so at least
            // one value must have reached the sink.
            EXPECT_GT(sink.fields, 0) << row->name;
        }
    }
}

// Switches on the optional reports for each personality, then decodes everything sent in five
// seconds. The same eleven kinds are expected from both, so a report that is missing or an
// unexpected one fails the count even if all others decode.
TEST(SimDecode, EveryBroadcastOfAFullySwitchedOnReceiverDecodes) {
    for (const auto p : {sim::Personality::Nav, sim::Personality::Timing}) {
        Bench b = tracking(p);
        // The 0x35 options decide several kinds together: 0x13 is 0x01 + 0x02 + 0x10, giving both
        // positions in double precision (0x83 and 0x84), 0x03 gives both velocities (0x43 and
        // 0x56), and the last byte gives 0x5A. The double precision bit also turns the UTM report
        // into 0x8F-18 instead of 0x8F-17. Direct answers to these commands are returned by cmd
        // and dropped, so they do not enter the set.
        for (const std::vector<std::uint8_t>& c :
             std::vector<std::vector<std::uint8_t>>{{0x35, 0x13, 0x03, 0x00, 0x01},
                                                    {0x8E, 0x20, 0x01},
                                                    {0x8E, 0x23, 0x01},
                                                    {0x8E, 0x19, 'E'},
                                                    {0x6E, 0x01, 0x01, 0x01},
                                                    {0x8E, 0xA5, 0x00, 0xE0, 0x00, 0x00}})
            b.cmd(c);
        // Reports repeat during the run; a set keeps one entry per kind however often it comes.
        std::set<int> kinds;
        for (const Packet& pk : b.run(5000)) {
            const korb::KORBPKT rec = pk.record();
            const korb::ReportRow* row = korb::find_report(rec);
            ASSERT_NE(row, nullptr) << pk;
            CountingSink sink;
            // Only the status is checked in this test; the sink is there because decode needs one.
            EXPECT_EQ(row->decode(rec, sink), 0) << row->name << ": " << pk;
            // The subcode goes in the low byte so that superpackets sharing code 0x8F stay apart:
            // 0x8F-20 becomes 143 * 256 + 32 = 36640. A plain packet has sub() of -1, which is
            // replaced by 0, so 0x84 becomes 132 * 256 = 33792.
            kinds.insert(pk.code * 256 + (pk.sub() < 0 ? 0 : pk.sub()));
        }
        // 0x83 0x84 0x43 0x56 0x5A 0x6F 0x8F-18 0x8F-20 0x8F-23 0x8F-AB 0x8F-AC
        EXPECT_EQ(kinds.size(), 11u);
    }
}
