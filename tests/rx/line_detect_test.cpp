// Auto-baud against the simulated receiver at each line setting, and on hand-made streams.
#include "rx/line_detect.h"

#include "sim/sim_model.h"

#include "korb/k_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

// The receiver's line codes for a setting; 57600 and above have no code and never match.
sim::LineSettings codes_of(const rx::LineSetting& l) {
    sim::LineSettings c;
    switch (l.baud) {
    case 4800: c.baud = 6; break;
    case 9600: c.baud = 7; break;
    case 19200: c.baud = 8; break;
    case 38400: c.baud = 9; break;
    default: c.baud = 0; break;
    }
    // Parity codes are 0 for N, 1 for O and 2 for the rest, so 9600 8-O-1 becomes baud 7, parity
    // 1, the same pair as the first case of FindsTheSimulatedReceiver.
    c.parity = l.parity == 'N' ? 0 : l.parity == 'O' ? 1 : 2;
    return c;
}

// How a run ended: the last action, the setting the detector stood at, and the simulated time in
// steps of 100 ms, or -1 if it was not done within 120 s.
struct Outcome {
    rx::LineDetector::Action action;
    rx::LineSetting line;
    std::int64_t at_ms;
    bool heard;
};

// Drives the detector over the simulated line as the monitor drives a port: poll, switch the
// PC side when told, read what arrived, every 100 ms.
// With probe, the driver asks for health after each switch, and the receiver may be fresh
// (quiet until its fix); without, it only listens to a receiver that is already broadcasting.
Outcome detect(const sim::Config& cfg, bool probe = false) {
    auto rcv = std::make_unique<sim::Receiver>();
    sim::init(*rcv, cfg);
    std::vector<std::uint8_t> buf(1u << 16);
    // A listening run needs a receiver that already broadcasts. The output of these 6 s is taken
    // but not fed, so the detector sees only bytes that follow its own first setting.
    if (!probe) {
        sim::advance(*rcv, 6000);
        sim::take_output(*rcv, buf);
    }
    rx::LineDetector det;
    det.start(0);
    // Reads the detector's current setting, so it must run after start() and again after each
    // Switch. The line changes before the probe is sent, so the question goes out at the new
    // setting.
    auto set_line = [&] {
        sim::set_client_line(*rcv, {codes_of(det.setting()), true});
        if (probe)
            sim::feed(*rcv, rx::LineDetector::probe_bytes());
    };
    // The first candidate is applied here, since poll() says Switch only when it moves on to a
    // later one.
    set_line();
    // Each step polls before it feeds, so a packet fed at 400 ms is reported at 500 ms. Returning
    // only after a poll makes the action the final Found or Failed.
    for (std::int64_t now = 0; now < 120000; now += 100) {
        const auto action = det.poll(now);
        if (action == rx::LineDetector::Action::Switch)
            set_line();
        if (det.done())
            return {action, det.setting(), now, det.heard_bytes()};
        sim::advance(*rcv, 100);
        const std::size_t n = sim::take_output(*rcv, buf);
        det.feed({buf.data(), n}, now);
    }
    // Reached only if the detector never finishes; Listen is neither of the results the tests
    // expect.
    return {rx::LineDetector::Action::Listen, det.setting(), -1, det.heard_bytes()};
}

// The order sets how soon a receiver is found: three parities for each speed, O, N, E, with 9600
// before 4800. Index 17 is the last of 18.
TEST(LineDetect, CandidatesInOrder) {
    const auto& c = rx::detect_candidates();
    EXPECT_EQ(rx::line_text(c[0]), "9600 8-O-1");
    EXPECT_EQ(rx::line_text(c[1]), "9600 8-N-1");
    EXPECT_EQ(rx::line_text(c[2]), "9600 8-E-1");
    EXPECT_EQ(rx::line_text(c[3]), "4800 8-O-1");
    EXPECT_EQ(rx::line_text(c[17]), "115200 8-E-1");
}

TEST(LineDetect, FindsTheSimulatedReceiver) {
    struct Case {
        std::uint8_t baud, parity;
        const char* found;
        std::int64_t within_ms;
    };
    // The limit is the candidate's place in the order times 2500 ms of listening: 19200 8-N-1 has
    // index 7, is tried eighth, and so must be found within 20000 ms.
    const Case cases[] = {
        {7, 1, "9600 8-O-1", 2500},
        {6, 1, "4800 8-O-1", 4 * 2500},
        {8, 0, "19200 8-N-1", 8 * 2500},
        {9, 2, "38400 8-E-1", 12 * 2500},
    };
    for (const Case& c : cases) {
        sim::Config cfg;
        cfg.line.baud = c.baud;
        cfg.line.parity = c.parity;
        for (bool probe : {false, true}) {
            const Outcome o = detect(cfg, probe);
            EXPECT_EQ(o.action, rx::LineDetector::Action::Found) << c.found << probe;
            EXPECT_EQ(rx::line_text(o.line), c.found) << probe;
            EXPECT_LE(o.at_ms, c.within_ms) << c.found << probe;
            EXPECT_EQ(rx::found_text("COM4", o.line),
                      std::string("COM4: receiver found at ") + c.found);
        }
    }
    // The probe finds a fresh receiver within the first setting's listen time.
    EXPECT_LE(detect(sim::Config{}, true).at_ms, 500);
}

TEST(LineDetect, NoReceiverFails) {
    sim::Config cfg;
    cfg.line.baud = 5; // 2400: not a candidate, the line only ever shows garbage
    const Outcome garbage = detect(cfg);
    EXPECT_EQ(garbage.action, rx::LineDetector::Action::Failed);
    EXPECT_TRUE(garbage.heard);
    // All 18 candidates at 2500 ms each make 45 s at most; garbage may move the detector on
    // sooner.
    EXPECT_LE(garbage.at_ms, 18 * 2500);

    // The same unmatched speed, but now nothing arrives at all; heard tells this dead line from
    // one that shows only garbage.
    cfg.mismatch = sim::MismatchOutput::Nothing;
    const Outcome silent = detect(cfg);
    EXPECT_EQ(silent.action, rx::LineDetector::Action::Failed);
    EXPECT_FALSE(silent.heard);
    EXPECT_EQ(rx::not_found_text("COM2"), "COM2: no receiver found at any line setting");
}

// Only the first n bytes of the buffer belong to the framed packet; the rest must not reach the
// detector.
std::vector<std::uint8_t> frame(std::vector<std::uint8_t> pkt) {
    korb::FrameBuffer f;
    const std::size_t n = korb::frame_packet(pkt, f);
    return {f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n)};
}

TEST(LineDetect, CountsOnlyDecodablePacketsAtOneSetting) {
    const auto health = frame({0x46, 0x00, 0x00});  // decodable
    const auto unknown = frame({0x99, 0x01, 0x02}); // no such report
    const auto short_46 = frame({0x46, 0x00});      // wrong length
    struct Case {
        const char* what;
        std::vector<std::vector<std::uint8_t>> before_switch, after_switch;
        bool found;
    };
    const Case cases[] = {
        {"two reports", {health, health}, {}, true},
        {"one report, then listen time up", {health}, {}, false},
        {"undecodable frames", {unknown, short_46, unknown}, {}, false},
        {"one before the switch, one after", {health}, {health}, false},
        {"a frame cut by the switch is dropped",
         {std::vector<std::uint8_t>(health.begin(), health.begin() + 3)},
         {std::vector<std::uint8_t>(health.begin() + 3, health.end()), health},
         false},
    };
    for (const Case& c : cases) {
        rx::LineDetector det;
        det.start(0);
        for (const auto& b : c.before_switch)
            det.feed(b, 100);
        // The second decodable packet finishes detection inside feed(), before the listen time is
        // up; poll() then only reports it, still at the first setting.
        if (det.done()) {
            EXPECT_TRUE(c.found) << c.what;
            EXPECT_EQ(det.poll(200), rx::LineDetector::Action::Found);
            EXPECT_EQ(det.index(), 0u);
            continue;
        }
        // Counted from start(0), 2499 ms is still listening time and 2500 is not. A single good
        // report does not extend it.
        EXPECT_EQ(det.poll(2499), rx::LineDetector::Action::Listen) << c.what;
        EXPECT_EQ(det.poll(2500), rx::LineDetector::Action::Switch) << c.what;
        EXPECT_EQ(det.index(), 1u);
        for (const auto& b : c.after_switch)
            det.feed(b, 2600);
        // The switch clears both the packet count and a half-read frame. One report on each side
        // is therefore not two, and if the first three bytes of the cut frame were kept, its tail
        // would complete it and the next report would make a false find.
        EXPECT_EQ(det.done(), c.found) << c.what;
        EXPECT_EQ(det.poll(2700), rx::LineDetector::Action::Listen) << c.what;
    }
}

TEST(LineDetect, GarbageMovesOnBeforeTheListenTime) {
    rx::LineDetector det;
    det.start(0);
    // 1024 bytes without a packet are enough to give up on a setting at 300 ms instead of 2500.
    // The Listen at 400 shows that the new setting does not inherit this garbage.
    const std::vector<std::uint8_t> noise(1024, 0x55);
    det.feed(noise, 300);
    EXPECT_EQ(det.poll(300), rx::LineDetector::Action::Switch);
    EXPECT_EQ(det.index(), 1u);
    EXPECT_EQ(det.poll(400), rx::LineDetector::Action::Listen);
}

} // namespace
