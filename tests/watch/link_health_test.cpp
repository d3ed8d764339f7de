// Link health through the monitor: the counters where bytes are parsed and written, and the
// four demo receivers (COM4 behind the wrong line settings) through the real serial link:
// diagnosis on the hint panel, the monitor panels and the ports window, Auto Find's line
// detection, and the displayed port's values when it changes.
#include "watch/Ports.h"
#include "watch/m3watch.h"

#include "sim_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using namespace watch;
using watch_test::Bytes;
using watch_test::SimulatedReceiver;

// ---- Counters at the parse and write points ------------------------------------------------

Bytes framed(const Bytes& packet) {
    // Wraps a packet as DLE, body, DLE ETX, doubling each 0x10 in the body so it cannot be taken
    // for the end. 4B 10 03 10 becomes 10 4B 10 10 03 10 10 10 03.
    Bytes f{0x10};
    for (std::uint8_t b : packet) {
        if (b == 0x10)
            f.push_back(0x10);
        f.push_back(b);
    }
    f.insert(f.end(), {0x10, 0x03});
    return f;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(LinkCounters, ParsedBytesSplitIntoPacketsGarbageAndCutFrames) {
    const Bytes health = framed({0x46, 0x00, 0x00});
    // The body holds 10 03, the same pair that ends a frame. Only the doubled DLE keeps the parser
    // from stopping there and counting the rest as garbage.
    const Bytes stuffed = framed({0x4B, 0x10, 0x03, 0x10});
    Bytes oversized{0x10, 0x41};
    oversized.insert(oversized.end(), 600, 0x20);
    oversized.insert(oversized.end(), {0x10, 0x03});
    // A byte outside a frame counts as garbage, so 10 03 10 10 gives 4. An oversized frame counts
    // once as cut, with none of its bytes as garbage, and the frame after it must still be parsed.
    struct Case {
        const char* name;
        Bytes in;
        std::uint64_t packets, garbage, cut;
    } cases[] = {
        {"two frames, one with stuffed DLEs", cat({health, stuffed}), 2, 0, 0},
        {"text before a frame", cat({{'$', 'G', 'P', '\r', '\n'}, health}), 1, 5, 0},
        {"a lone DLE ETX and a doubled DLE outside a frame", {0x10, 0x03, 0x10, 0x10}, 0, 4, 0},
        {"a frame beyond the collector's size", cat({oversized, health}), 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = std::make_unique<PortRecord>();
        // link_parse works on the record's own read buffer and is told only the length. std::copy
        // checks no bounds, so a new case must fit in read_buf.
        std::copy(c.in.begin(), c.in.end(), rec->read_buf.begin());
        int handled = 0;
        link_parse(
            *rec, static_cast<std::uint32_t>(c.in.size()), [&handled](PortRecord&) { ++handled; },
            false);
        EXPECT_EQ(rec->counters.packets, c.packets);
        EXPECT_EQ(rec->counters.garbage_bytes, c.garbage);
        EXPECT_EQ(rec->counters.frames_cut, c.cut);
        // Only a lower bound: the handler must have run at least once for each counted packet.
        EXPECT_GE(handled, static_cast<int>(c.packets));
    }
}

TEST(LinkCounters, AReceiverThatStopsReadingFillsTheQueueAndDropsFrames) {
    watch_test::Pty pty; // nobody reads the master
    auto rec = std::make_unique<PortRecord>();
    ASSERT_EQ(link_open(*rec, pty.path(), 0), 0);
    const Bytes packet(200, 0x55);
    // Runs on to the third refusal, so the counter is checked past its first step. The cap of 2000
    // packets offers at least 400,000 bytes, which ends the loop even if nothing is ever refused.
    int refused = 0;
    for (int i = 0; i < 2000 && refused < 3; ++i)
        if (write_packet(*rec, packet) != 0)
            ++refused;
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(rec->counters.frames_dropped, 3u);
    // The high-water mark must come close to the queue's capacity without passing it, so frames
    // are refused because the queue is full and not earlier.
    EXPECT_GT(rec->counters.write_queue_high, 60000u);
    EXPECT_LE(rec->counters.write_queue_high, platform::kWriteQueueBytes);
    // More bytes are counted out than the queue held at its fullest, so this count keeps growing
    // while the mark is bounded by the capacity.
    EXPECT_GT(rec->counters.bytes_out, rec->counters.write_queue_high);
    const rx::Diagnosis d = link_diagnosis(*rec, link_now_ms());
    // The port was opened with index 0, which the message shows as COM1.
    EXPECT_EQ(d.text, "COM1: 3 frames dropped \u2014 the receiver is not reading");
    link_close(*rec);
    EXPECT_EQ(link_state_text(*rec), std::string("closed"));
    // A closed port gives no diagnosis, although frames were dropped while it was open.
    EXPECT_TRUE(link_diagnosis(*rec, link_now_ms()).text.empty());
}

// ---- The four demo receivers --------------------------------------------------------------

std::int64_t g_now_ms = 1'000'000;
// Stands in for the link's clock. Only tick() moves it, so time stands still between ticks and a
// slow machine cannot trigger a timeout. The value is not reset between tests, so they must rely
// on elapsed time and not on absolute readings.
std::int64_t test_clock() {
    return g_now_ms;
}

// Runs the whole monitor against four simulated receivers on pseudo-terminals. The box and the
// modal form are declared before the monitor that is built on them, so they are also destroyed
// after it.
struct DemoReceivers : testing::Test {
    SimulatedReceiver com[4]{SimulatedReceiver(nav()), SimulatedReceiver(timing()),
                             SimulatedReceiver(nav(3)), SimulatedReceiver(mismatch())};
    ui::ScriptedMessageBox box;
    ui::ScriptedModalForm modal;
    M3Watch w{box, modal};
    TForm_Ports* ports_window = nullptr;

    static sim::Config nav(std::uint32_t seed = 1) {
        sim::Config c;
        c.seed = seed;
        return c;
    }
    static sim::Config timing() {
        sim::Config c;
        c.personality = sim::Personality::Timing;
        c.seed = 2;
        return c;
    }
    static sim::Config mismatch() {
        sim::Config c = nav(4);
        c.line.baud = 6; // 4800 8-O-1
        return c;
    }

    void start(const char* displayed) {
        for (SimulatedReceiver& r : com) {
            ASSERT_TRUE(r.pty.master.valid());
            r.follow_line = true;
        }
        // Installed before the monitor starts, so the times it takes from the first open onwards
        // come from the same clock.
        set_link_clock(&test_clock);
        // Becomes "COM1=path,COM2=path,..." with no comma after the last entry. ports_env is only
        // a pointer into this string, so the string has to live until w.start() returns.
        std::string map;
        for (int i = 0; i < 4; ++i)
            map += "COM" + std::to_string(i + 1) + "=" + com[i].pty.path() + (i < 3 ? "," : "");
        platform::PortSources sources;
        sources.ports_env = map.c_str();
        const char* args[] = {displayed, "-m"};
        ASSERT_TRUE(w.start(args, sources));
        // The monitor owns its windows, so the ports window is picked out by type and kept as a
        // plain pointer that must not be deleted here.
        for (const auto& f : w.windows)
            if (auto* p = dynamic_cast<TForm_Ports*>(f.get()))
                ports_window = p;
        ASSERT_NE(ports_window, nullptr);
        w.main->MenuCOM_OpenAllClick();
    }
    // The monitor is finished while the test clock is still in place; the clock is taken out only
    // afterwards.
    void TearDown() override {
        w.finish();
        set_link_clock(nullptr);
    }
    // One timer period of 200 ms. The order matters: the receivers write, the bytes settle on the
    // line, time moves on, and only then does the monitor read. Five ticks make a second.
    void tick() {
        for (SimulatedReceiver& r : com)
            r.step();
        watch_test::settle();
        g_now_ms += 200;
        w.main->Timer_KORB.fire();
    }
    // The column comes first and both indices count from 0, so row(13, 3) is column 13 of COM4.
    std::string row(std::size_t column, std::size_t port) const {
        return ports_window->cell[column][port].caption();
    }
};

constexpr const char* kWrongLine =
    "COM4: bytes arrive but no packet for 5 s \u2014 check speed and parity (port at 9600 8-O-1)";

TEST_F(DemoReceivers, WrongLineIsDiagnosedWithinSixSecondsAndAutoFindOpensItAt4800) {
    start("-c4");
    TForm_Main& f = *w.main;
    int at = -1;
    // 30 ticks of 200 ms are the six seconds in the test's name: the five the diagnosis waits for
    // and one to spare.
    for (int t = 1; t <= 30 && at < 0; ++t) {
        tick();
        if (f.Panel_Hint.caption() == kWrongLine)
            at = t;
    }
    ASSERT_GT(at, 0) << f.Panel_Hint.caption();
    EXPECT_EQ(f.Panel_MonCom[3].color(), ui::kRed);
    EXPECT_EQ(f.Panel_MonCom[3].hint(), kWrongLine);
    // The fault on COM4 must not colour the panel of a port that works.
    EXPECT_EQ(f.Panel_MonCom[0].color(), ui::kLime);

    f.WindowPorts.user_click();
    EXPECT_TRUE(ports_window->visible());
    EXPECT_EQ(row(13, 3), kWrongLine);
    EXPECT_EQ(row(3, 3), "open");
    EXPECT_EQ(row(2, 3), "9600 8-O-1");
    EXPECT_EQ(row(6, 3), "0");
    EXPECT_NE(row(7, 3), "0"); // garbage
    for (std::size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(row(3, p), "open");
        EXPECT_NE(row(4, p), "0");
        EXPECT_NE(row(6, p), "0");
        EXPECT_EQ(row(13, p), "");
    }
    EXPECT_EQ(row(1, 0), com[0].pty.path());
    // The asterisk marks the displayed port, which "-c4" chose at the start.
    EXPECT_EQ(row(0, 3), "COM4 *");
    // Live: a second later the counters have moved on.
    const std::string packets = row(6, 0);
    for (int t = 0; t < 5; ++t)
        tick();
    ports_window->Timer_Refresh.fire();
    EXPECT_NE(row(6, 0), packets);

    f.MenuCOM_FindAllClick();
    bool found = false;
    // At most 120 ticks, or 24 simulated seconds, for the search to reach the right setting; it
    // leaves as soon as the hint reports it.
    for (int t = 0; t < 120 && !found; ++t) {
        tick();
        found = f.Panel_Hint.caption() == "COM4: receiver found at 4800 8-O-1";
    }
    ASSERT_TRUE(found) << f.Panel_Hint.caption();
    EXPECT_EQ(w.ports->port[3].device.line().baud, 4800u);
    const std::uint64_t before = w.ports->port[3].counters.packets;
    for (int t = 0; t < 15; ++t)
        tick();
    // Counted from after the search, so the port must go on receiving at the new setting and not
    // merely have had one lucky packet.
    EXPECT_GT(w.ports->port[3].counters.packets, before + 5);
    EXPECT_NE(f.Panel_Health.caption(), "?"); // its packets reach the displayed port's panels
    EXPECT_EQ(f.Panel_MonCom[3].color(), ui::kLime);
    EXPECT_EQ(f.diagnosis(3).kind, rx::Diagnosis::Kind::Healthy);
    // The receivers that answered at 9600 were left as they were.
    for (std::size_t p = 0; p < 3; ++p)
        EXPECT_EQ(w.ports->port[p].device.line().baud, 9600u);
    EXPECT_TRUE(box.asked.empty());
}

TEST_F(DemoReceivers, DetectLineSettingsFromThePopUpOfThePortUnderTheMouse) {
    start("-c1");
    TForm_Main& f = *w.main;
    // The right button on a port's panel picks the port for the pop-up menu. popup_port counts
    // from 0, so COM4 is 3, although COM1 is the displayed port.
    f.Panel_MonCom[3].user_mouse_down(true, 0, 0);
    EXPECT_EQ(f.popup_port, 3);
    f.MenuCOM_DetectLine.user_click();
    EXPECT_TRUE(f.detecting(3));
    bool found = false;
    for (int t = 0; t < 120 && !found; ++t) {
        tick();
        found = f.Panel_Hint.caption() == "COM4: receiver found at 4800 8-O-1";
    }
    ASSERT_TRUE(found) << f.Panel_Hint.caption();
    EXPECT_EQ(w.ports->port[3].monitored, 1);
    EXPECT_EQ(w.ports->port[3].line.baud, 6); // 4800 in the monitor's own codes

    // A receiver at the right line is found at once, at the first setting.
    f.Panel_Com.user_mouse_down(true, 0, 0); // not on a port panel: the displayed port
    EXPECT_EQ(f.popup_port, 0);
    f.MenuCOM_DetectLine.user_click();
    found = false;
    // Only 20 ticks against 120 above: enough for the first setting, so a search that passed over
    // it and came round later would fail.
    for (int t = 0; t < 20 && !found; ++t) {
        tick();
        found = f.Panel_Hint.caption() == "COM1: receiver found at 9600 8-O-1";
    }
    EXPECT_TRUE(found) << f.Panel_Hint.caption();
}

TEST_F(DemoReceivers, SwitchingTheDisplayedPortDropsTheOldValuesAndTheVersionFollows) {
    start("-c1");
    TForm_Main& f = *w.main;
    for (int t = 0; t < 25; ++t)
        tick();
    const std::string nav_version = f.Panel_Version.caption();
    // These values must be present before the switch, or finding them blank afterwards would prove
    // nothing.
    ASSERT_FALSE(nav_version.empty());
    ASSERT_NE(f.Panel_SV[0].caption(), "");
    ASSERT_NE(f.Label_AntennaLed.caption(), "");

    ports_window->cell[5][1].user_click(); // any cell of the COM2 row
    // selected() and displayed_port count from 1, while cell, popup_port and receiver() count from
    // 0. COM2 is row 1 but selection 2.
    EXPECT_EQ(ports_window->selected(), 2);
    ports_window->Button_Display.user_click();
    EXPECT_EQ(f.displayed_port, 2);
    // No tick has run since the click, so the panels are blanked by the switch itself and not by
    // new data from COM2.
    EXPECT_EQ(f.Panel_SV[0].caption(), "");
    EXPECT_EQ(f.Label_AntennaLed.caption(), "");
    EXPECT_EQ(f.Panel_Version.caption(), "");
    EXPECT_EQ(f.Panel_Health.caption(), "?");
    EXPECT_EQ(w.product.Panel_NavVersion.caption(), "?");
    for (int t = 0; t < 10; ++t)
        tick();
    EXPECT_FALSE(f.Panel_Version.caption().empty()); // COM2's own answer
    EXPECT_EQ(w.product.Panel_NavVersion.caption(), f.Panel_Version.caption());
    ports_window->refresh();
    EXPECT_FALSE(row(14, 1).empty());
    // COM1 is no longer displayed, yet its versions are still held in its own receiver state.
    // Going back to it below relies on this.
    EXPECT_EQ(row(14, 0), rx::firmware_version(ports_window->receiver(0).versions));

    // Back on COM1: its version at once, from what it said before.
    f.ComboBox_DisplayCom.user_select(0);
    // Checked without a tick in between, so the text can only come from the stored versions and
    // not from a new answer.
    EXPECT_EQ(f.Panel_Version.caption(), nav_version);
}

} // namespace
