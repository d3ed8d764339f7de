// Link counters and the diagnosis texts a user reads from them.
#include "rx/link_health.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Appears as "9600 8-O-1" in the wrong-line texts below.
const rx::LineSetting k9600odd{9600, 8, 'O', 1};

TEST(LinkHealth, DiagnosisTexts) {
    using Kind = rx::Diagnosis::Kind;
    struct Case {
        const char* what;
        const char* port;
        std::function<void(rx::LinkCounters&)> events; // the port opened at 0 ms
        std::int64_t now_ms;
        bool open;
        Kind kind;
        const char* text;
    };
    // Each read is counted twice, as bytes in and as garbage, because count_garbage does not add
    // to bytes_in. No packet is ever counted, so the 5 s run from the open at 0.
    const auto garbage_stream = [](rx::LinkCounters& c) {
        for (std::int64_t t = 100; t <= 5100; t += 250)
            count_bytes_in(c, 40, t), count_garbage(c, 40);
    };
    const Case cases[] = {
        {"bytes but no packet", "COM4", garbage_stream, 5200, true, Kind::WrongLine,
         "COM4: bytes arrive but no packet for 5 s \u2014 check speed and parity (port at 9600 "
         "8-O-1)"},
        {"bytes but no packet, not yet 5 s", "COM4", garbage_stream, 4900, true, Kind::Healthy, ""},
        {"packets stopped while bytes go on", "COM4",
         [&](rx::LinkCounters& c) {
             // The last packet is at 500 while bytes go on to 7000. At 7100 that is 6.6 s without
             // a packet, and the text rounds down to 6 s.
             count_bytes_in(c, 30, 500);
             count_packet(c, 500);
             for (std::int64_t t = 1000; t <= 7000; t += 500)
                 count_bytes_in(c, 30, t);
         },
         7100, true, Kind::WrongLine,
         "COM4: bytes arrive but no packet for 6 s \u2014 check speed and parity (port at 9600 "
         "8-O-1)"},
        {"nothing since the open", "COM2", [](rx::LinkCounters&) {}, 30000, true, Kind::Silent,
         "COM2: silent for 30 s"},
        {"fell silent after packets", "COM2",
         [](rx::LinkCounters& c) {
             // Silence runs from the last byte, not from the open: 45500 - 10000 is 35.5 s, shown
             // as 35 s.
             count_bytes_in(c, 30, 10000);
             count_packet(c, 10000);
         },
         45500, true, Kind::Silent, "COM2: silent for 35 s"},
        {"bytes stopped 19 s ago: neither silent nor a line fault yet", "COM2",
         [](rx::LinkCounters& c) { count_bytes_in(c, 30, 1000); }, 20000, true, Kind::Healthy, ""},
        {"frames dropped", "COM1",
         [](rx::LinkCounters& c) {
             // The drops fall at 1000 to 1011 ms. The packet at 9000 rules out silence and a wrong
             // line, so the drops alone decide the diagnosis at 9500.
             for (int i = 0; i < 12; ++i)
                 count_dropped_frame(c, 1000 + i);
             count_bytes_in(c, 30, 9000);
             count_packet(c, 9000);
         },
         9500, true, Kind::NotReading,
         "COM1: 12 frames dropped \u2014 the receiver is not reading"},
        {"old drops are forgiven", "COM1",
         [](rx::LinkCounters& c) {
             // At 40500 this drop is 39.5 s old, and the fresh packet leaves nothing else to
             // report.
             count_dropped_frame(c, 1000);
             count_bytes_in(c, 30, 40000);
             count_packet(c, 40000);
         },
         40500, true, Kind::Healthy, ""},
        {"healthy", "COM3",
         [](rx::LinkCounters& c) {
             for (std::int64_t t = 0; t < 60000; t += 1000)
                 count_bytes_in(c, 200, t), count_packet(c, t);
         },
         60000, true, Kind::Healthy, ""},
        {"closed port", "COM3", [](rx::LinkCounters&) {}, 60000, false, Kind::Healthy, ""},
    };
    for (const Case& c : cases) {
        rx::LinkCounters counters;
        // The open comes before the events because it is the start that the "nothing since the
        // open" case measures its 30 s from.
        count_open(counters, 0);
        c.events(counters);
        const rx::Diagnosis d = rx::diagnose(c.port, counters, k9600odd, c.open, c.now_ms);
        EXPECT_EQ(d.kind, c.kind) << c.what;
        EXPECT_EQ(d.text, c.text) << c.what;
    }
}

// A reopen starts a new session: what the port heard before it says nothing about now.
TEST(LinkHealth, ReopenStartsANewSession) {
    rx::LinkCounters c;
    count_open(c, 0);
    count_bytes_in(c, 100, 1000);
    count_packet(c, 1000);
    count_open(c, 50000);
    // The first open is not a reopen, so two opens count one.
    EXPECT_EQ(c.reopens, 1u);
    // The last byte is 59 s old here, but the new session only 10 s, so the port is not yet
    // silent. At 80000 the text says 30 s, counted from the reopen at 50000.
    EXPECT_EQ(rx::diagnose("COM5", c, k9600odd, true, 60000).kind, rx::Diagnosis::Kind::Healthy);
    EXPECT_EQ(rx::diagnose("COM5", c, k9600odd, true, 80000).text, "COM5: silent for 30 s");
    // Bytes return without a packet. The 36 s are 86100 - 50000: neither the packet of the old
    // session nor the first new byte at 81000 is the starting point. The text names the setting
    // passed in this call, 4800 8-N-1.
    count_bytes_in(c, 10, 81000);
    count_bytes_in(c, 10, 86000);
    EXPECT_EQ(rx::diagnose("COM5", c, {4800, 8, 'N', 1}, true, 86100).text,
              "COM5: bytes arrive but no packet for 36 s \u2014 check speed and parity (port at "
              "4800 8-N-1)");
}

TEST(LinkHealth, CountersAccumulate) {
    rx::LinkCounters c;
    count_bytes_in(c, 0, 5); // an empty read is no byte
    EXPECT_EQ(c.last_byte_ms, rx::kNever);
    count_bytes_in(c, 7, 10);
    count_bytes_out(c, 9);
    // Garbage has its own counter: bytes_in stays 7 below, not 10.
    count_garbage(c, 3);
    count_frame_cut(c);
    // The queue counter keeps the highest value seen, so the later 200 leaves it at 500.
    count_write_queue(c, 500);
    count_write_queue(c, 200);
    EXPECT_EQ(c.bytes_in, 7u);
    EXPECT_EQ(c.bytes_out, 9u);
    EXPECT_EQ(c.garbage_bytes, 3u);
    EXPECT_EQ(c.frames_cut, 1u);
    EXPECT_EQ(c.write_queue_high, 500u);
    EXPECT_EQ(c.last_byte_ms, 10);
}

} // namespace
