// Named faults and line mismatches: what reaches the PC and what the counters say.
#include "sim_fixture.h"

#include <algorithm>

using simtest::Bench;
using simtest::Packet;

namespace {

// Runs the first five seconds and drops their output, so a test that starts here begins with an
// empty queue and the receiver's clock at 5000 ms. Fault times given in absolute milliseconds have
// to lie beyond that.
Bench started(const sim::Config& cfg) {
    Bench b(cfg);
    b.run(5000);
    b.packets();
    return b;
}

} // namespace

TEST(SimFaults, DamagedStreamsStillCarryWholePacketsBetweenTheDamage) {
    struct Case {
        const char* what;
        sim::Faults faults;
        std::size_t min_frames, max_frames; // of 20 sent in 10 s
    };
    sim::Faults garbage;
    garbage.garbage_every = 3;
    sim::Faults cut;
    cut.cut_every = 4;
    sim::Faults noise;
    noise.noise_every_ms = 700;
    noise.noise_bytes = 40;
    // Two reports a second give the 20. Garbage and noise fall between frames and cost none.
    // Cutting every fourth frame spoils 5 of 20, so 15 is the ceiling, and the floor of 13 allows
    // for two neighbours lost with them.
    const std::vector<Case> cases = {
        {"garbage between packets", garbage, 20, 20},
        {"frames cut short", cut, 13, 15},
        {"noise bursts", noise, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Config cfg;
        cfg.faults = c.faults;
        Bench b = started(cfg);
        b.rx().frames_out = 0;
        // The output stays queued so that one collector parses all ten seconds. Each call of
        // frames() starts a new collector, so a frame split between two calls would be lost.
        b.wait(10000);
        const auto bytes = b.bytes();
        const auto frames = Bench::frames(bytes);
        EXPECT_GE(frames.size(), c.min_frames);
        EXPECT_LE(frames.size(), c.max_frames);
        for (const Packet& p : frames) // what survives is a whole report
            EXPECT_TRUE((p.code == 0x4A && p.data.size() == 20) ||
                        (p.code == 0x56 && p.data.size() == 20))
                << p;
    }
}

TEST(SimFaults, CountersNameWhatHappened) {
    sim::Config cfg;
    cfg.faults.garbage_every = 2;
    cfg.faults.cut_every = 5;
    cfg.faults.noise_every_ms = 1000;
    // Built directly, without the five-second warm-up, so that the noise count is exact: 10000 ms
    // at one burst per 1000 ms is 10.
    Bench b(cfg);
    b.run(10000);
    b.bytes();
    const sim::FaultCounters& c = b.rx().counters;
    EXPECT_GT(c.garbage_bursts, 0u);
    EXPECT_GT(c.frames_cut, 0u);
    EXPECT_EQ(c.noise_bursts, 10u);
}

TEST(SimFaults, SilenceAndVanishingLine) {
    sim::Config cfg;
    cfg.faults.silence_at_ms = 7000;
    cfg.faults.silence_ms = 3000;
    cfg.faults.line_gone_at_ms = 12000;
    // The clock reads 5 s here, 6 s after the first run and 9 s after the second, so the command
    // that follows still falls inside the silence and gets no answer either. The next run ends at
    // 11 s, past the end at 7000 + 3000 ms.
    Bench b = started(cfg);
    EXPECT_EQ(b.run(1000).size(), 2u);
    EXPECT_TRUE(b.run(3000).empty()); // 7 s to 10 s: silent
    EXPECT_TRUE(b.cmd({0x1F}).empty());
    EXPECT_GT(b.rx().counters.frames_silenced, 0u);
    EXPECT_EQ(b.run(2000).size(), 4u);
    EXPECT_EQ(b.ask({0x1F}).code, 0x45);
    b.run(2000);
    b.packets();
    EXPECT_TRUE(b.rx().counters.line_gone);
    EXPECT_TRUE(b.cmd({0x1F}).empty());
    EXPECT_TRUE(b.run(5000).empty());
}

TEST(SimFaults, RejectedTimeSet) {
    sim::Config cfg;
    cfg.faults.reject_time_set = true;
    Bench b(cfg);
    // Packet equality covers code and data, so the refusal must be exactly one byte, 'N'.
    EXPECT_EQ(b.ask({0x2E, 0x48, 0x00, 0x00, 0x00, 0x09, 0x29}), (Packet{0x4E, {'N'}}));
    EXPECT_EQ(b.rx().counters.time_sets_rejected, 1u);
}

TEST(SimFaults, MismatchedLineGivesGarbageOrNothingAndHearsNothing) {
    for (const auto mode : {sim::MismatchOutput::Garbage, sim::MismatchOutput::Nothing}) {
        sim::Config cfg;
        cfg.line.baud = 6; // the receiver runs at 4800
        cfg.mismatch = mode;
        Bench b(cfg);
        b.run(6000);
        const auto heard = b.cmd({0x1F});
        b.wait(2000);
        const auto bytes = b.bytes();
        EXPECT_TRUE(heard.empty());
        EXPECT_TRUE(Bench::frames(bytes).empty());
        // A frame opens with DLE, so garbage without that byte can't be mistaken for a packet.
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), korb::DLE), 0);
        if (mode == sim::MismatchOutput::Garbage) {
            EXPECT_GT(bytes.size(), 40u);
        } else {
            EXPECT_TRUE(bytes.empty());
        }
        EXPECT_GT(b.rx().counters.input_bytes_garbled, 0u);
        EXPECT_GT(b.rx().counters.frames_garbled, 0u);

        // Only speed and stop bits count when the framing cannot be seen (a pseudo-terminal).
        sim::set_client_line(b.rx(), {{6, 0, 0, 0}, false});
        EXPECT_EQ(b.ask({0x1F}).code, 0x45);
        // The third number is 0 as in the accepted line above; with the flag now true, it counts
        // and the command goes unheard.
        sim::set_client_line(b.rx(), {{6, 3, 0, 0}, true}); // parity differs
        EXPECT_TRUE(b.cmd({0x1F}).empty());
        sim::set_client_line(b.rx(), {{6, 3, 1, 1}, false}); // stop bits differ
        EXPECT_TRUE(b.cmd({0x1F}).empty());
    }
}
