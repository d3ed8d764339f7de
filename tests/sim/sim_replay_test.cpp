// Replay plans: a capture cut into pieces that cover it byte for byte, timed by the receiver
// times it carries, with damage found where the parser would find it.
#include "sim_fixture.h"

#include "sim/run_replay.h"

#include <algorithm>

namespace {

using Bytes = std::vector<std::uint8_t>;

// What a timing receiver sends for `seconds` seconds after its first fix.
Bytes timing_capture(int seconds, double start_tow = 302400.0) {
    sim::Config cfg;
    cfg.personality = sim::Personality::Timing;
    cfg.acquisition_ms = 0;
    cfg.start_tow = start_tow;
    simtest::Bench b(cfg);
    // Starting half a second in puts each later one-second wait around one whole second of the
    // week, so a capture of n seconds carries n receiver times.
    b.wait(500);
    // The result is dropped on purpose: taking the output here keeps what was sent before the
    // first counted second out of the capture.
    b.bytes();
    Bytes all;
    for (int s = 0; s < seconds; ++s) {
        b.wait(1000);
        const Bytes more = b.bytes();
        all.insert(all.end(), more.begin(), more.end());
    }
    return all;
}

// Pieces hold offsets into the plan's own bytes, end exclusive. Joining them in order and
// comparing with the input shows a gap as missing bytes and an overlap as repeated ones.
Bytes joined(const sim::ReplayPlan& p) {
    Bytes out;
    for (const auto& piece : p.pieces)
        out.insert(out.end(), p.bytes.begin() + static_cast<std::ptrdiff_t>(piece.begin),
                   p.bytes.begin() + static_cast<std::ptrdiff_t>(piece.end));
    return out;
}

TEST(SimReplay, SecondsOfTheCaptureMarkThePieces) {
    // A GPS week has 604800 seconds, so from 604795 the time of week falls back to 0 after five
    // seconds while the replay clock must go on rising.
    for (const double tow : {302400.0, 604795.0}) { // the second one crosses a week
        const Bytes capture = timing_capture(10, tow);
        const sim::ReplayPlan plan = sim::plan_replay(capture);
        EXPECT_EQ(joined(plan), capture);
        EXPECT_EQ(plan.frames, simtest::Bench::frames(capture).size());
        EXPECT_FALSE(plan.first_damage);
        EXPECT_EQ(plan.timed, 10u) << tow;
        // Ten times one second apart span only nine seconds; the period also counts the last
        // second.
        EXPECT_DOUBLE_EQ(plan.period, 10.0) << tow;
        for (std::size_t i = 1; i < plan.pieces.size(); ++i)
            ASSERT_LE(plan.pieces[i - 1].t, plan.pieces[i].t);
        // Each primary timing packet is due at a whole second: its own time.
        double expect = 0;
        for (const auto& piece : plan.pieces) {
            const Bytes f(capture.begin() + static_cast<std::ptrdiff_t>(piece.begin),
                          capture.begin() + static_cast<std::ptrdiff_t>(piece.end));
            const auto pk = simtest::Bench::frames(f);
            // The size test comes first because a piece may hold no complete frame, and then there
            // is no pk[0] to read.
            if (pk.size() == 1 && pk[0].sub() == 0xAB) {
                EXPECT_DOUBLE_EQ(piece.t, expect);
                expect += 1;
            }
        }
        // Without this count the loop would also pass if no piece matched.
        EXPECT_EQ(expect, 10);
    }
}

TEST(SimReplay, DamageIsFoundAndEverythingStillReplays) {
    const Bytes good = timing_capture(3);
    const std::uint8_t kEnd[] = {0x10, 0x03};
    // Offset just past the first 0x10 0x03 pair, where one packet ends and the next begins. The
    // capture must hold at least one packet, or the offset would lie beyond its end.
    const auto first_frame_end =
        static_cast<std::size_t>(std::search(good.begin(), good.end(), kEnd, kEnd + 2) -
                                 good.begin()) +
        2;
    // The expected damage is the offset where the broken packet starts, not where the parser
    // notices it. Text outside packets is no damage.
    const struct {
        const char* what;
        Bytes bytes;
        std::optional<std::size_t> damage;
    } cases[] = {
        {"text only", Bytes{'$', 'G', 'P', '\r', '\n'}, std::nullopt},
        {"cut at the end",
         [&] {
             Bytes b = good;
             b.insert(b.end(), {0x10, 0x41, 0x00});
             return b;
         }(),
         good.size()},
        {"abandoned in the middle",
         [&] {
             Bytes b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(first_frame_end));
             b.insert(b.end(), {0x10, 0x46, 0x00});
             b.insert(b.end(), good.begin() + static_cast<std::ptrdiff_t>(first_frame_end),
                      good.end());
             return b;
         }(),
         first_frame_end},
        {"longer than any packet",
         [&] {
             // The 300 filler bytes contain no 0x10, so nothing ends the packet opened at offset 0
             // before it grows too long.
             Bytes b = {0x10, 0x41};
             b.insert(b.end(), 300, 0x55);
             b.insert(b.end(), good.begin(), good.end());
             return b;
         }(),
         0},
    };
    for (const auto& c : cases) {
        const sim::ReplayPlan plan = sim::plan_replay(c.bytes);
        EXPECT_EQ(joined(plan), c.bytes) << c.what;
        EXPECT_EQ(plan.first_damage, c.damage) << c.what;
    }
}

// Tags of two clocks (GPS in 0x41, UTC in the position reports) never mix: the commonest kind
// paces; a time that jumps back counts one second.
TEST(SimReplay, OneKindOfTimePacesAndJumpsCountOneSecond) {
    auto frame = [](std::uint8_t code, Bytes data) {
        korb::KORBPKT p;
        p.code = code;
        p.len = static_cast<std::int16_t>(data.size());
        std::copy(data.begin(), data.end(), p.buf.begin());
        Bytes out;
        korb::send_cmd(p, [&](std::uint8_t b) { out.push_back(b); });
        return out;
    };
    auto t41 = [&](float tow) {
        Bytes d(10);
        korb::monitor::bPutFloat(tow, d.data());
        return frame(0x41, d);
    };
    // The time is the last float of the 36-byte report, at offset 32.
    auto t84 = [&](float tow) {
        Bytes d(36);
        korb::monitor::bPutFloat(tow, d.data() + 32);
        return frame(0x84, d);
    };
    Bytes cap;
    for (const float gps : {1000.f, 1001.f, 1002.f, 500.f, 501.f}) {
        // Two position reports against one 0x41 each second make ten against five, so the UTC
        // times pace the plan. The ten reports still count as five timed seconds, as each pair
        // shares one time.
        const Bytes a = t84(gps - 18), b = t84(gps - 18), c = t41(gps);
        for (const Bytes* f : {&a, &b, &c})
            cap.insert(cap.end(), f->begin(), f->end());
    }
    const sim::ReplayPlan plan = sim::plan_replay(cap);
    ASSERT_EQ(plan.pieces.size(), 15u);
    EXPECT_EQ(plan.timed, 5u);
    // The paced times run 982, 983, 984, 482, 483. The step from 984 to 482 counts as one second,
    // so 482 is due at 3.
    const double want[] = {0, 1, 2, 3, 4};
    // Each second adds three packets and each packet is a piece, so piece 3 * s is the first
    // position report of second s.
    for (std::size_t s = 0; s < 5; ++s)
        EXPECT_DOUBLE_EQ(plan.pieces[3 * s].t, want[s]) << s;
    EXPECT_DOUBLE_EQ(plan.period, 5.0);
}

} // namespace
