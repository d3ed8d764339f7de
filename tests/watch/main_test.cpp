// The main window: creation, the port manager's tick, the port commands and the menus.
#include "main_fixture.h"

#include "korb/k_codec.h"

#include <limits>
#include <sys/file.h>

namespace {

using namespace watch;
using namespace watch_test;

using Main = MainFixture;

// frame adds a leading 0x10 and a closing 0x10 0x03, so this is 10 1F 10 03 on the wire.
const Bytes kVersionQuery = frame({0x1F});
// Compared as one run of bytes, so the order of the four queries counts as much as their content,
// and a byte sent between them would fail the comparison too.
const Bytes kDetectionQueries =
    cat({frame({0x62, 0x04}), frame({0x35}), frame({0x8E, 0x15}), frame({0x21})});

// Checks the state SetUp leaves behind, before the first tick. The displayed port is open without
// being monitored, and its detection starts at 7, where a port opened from its monitor panel
// starts at 9.
TEST_F(Main, CreationOpensTheDisplayedPort) {
    EXPECT_EQ(rec(0).open, 1);
    EXPECT_EQ(rec(0).monitored, 0);
    EXPECT_EQ(rec(0).detection_countdown, 7);
    EXPECT_EQ(app.title, "1 M3_Watch");
    EXPECT_EQ(form->caption(), "K7_Watch");
    EXPECT_TRUE(app.show_hint);
    EXPECT_EQ(app.hint_pause_ms, 500);
    EXPECT_EQ(app.hint_hide_pause_ms, 5000);
    EXPECT_EQ(form->ComboBox_DisplayCom.items(),
              (std::vector<std::string>{"COM1", "COM2", "COM3"}));
    EXPECT_EQ(form->ComboBox_DisplayCom.item_index(), 0);
    // Panel_MonCom is indexed from 0, so [2] is COM3, the last of the three enabled ports, and [3]
    // is COM4, which gets the inactive look.
    EXPECT_TRUE(form->Panel_MonCom[2].enabled());
    EXPECT_FALSE(form->Panel_MonCom[3].enabled());
    EXPECT_EQ(form->Panel_MonCom[3].font_color(), ui::kInactiveCaption);
    EXPECT_EQ(form->Timer_KORB.interval(), 200);
    EXPECT_TRUE(form->LoggingAutoQuery.checked());
    EXPECT_FALSE(form->DiagnosticsMenu.visible());
    EXPECT_TRUE(box.asked.empty());
}

TEST_F(Main, CreationFailureNamesThePortAndTheReason) {
    // The fixture's window has COM1 open, so it lets go first. Two opens of one device conflict
    // under flock even within one process, and the non-blocking lock below could otherwise be
    // refused.
    form->FormDestroy();
    EnabledPorts none;
    Application app2;
    // COM1 held by another program that locks it.
    platform::UniqueFd holder(::open(com[0].path(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    // A second window on the same port table and message box. Its failure must show in three
    // places: the return value, the terminated flag of its own Application, and exactly one
    // message.
    TForm_Main held(*ports, none, 1, app2, box);
    EXPECT_FALSE(held.FormCreate());
    EXPECT_TRUE(app2.terminated);
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0].text, "Could not initialize COM1.\n" + std::string(com[0].path()) +
                                     ": held by another program");
    EXPECT_EQ(box.asked[0].caption, "Serial Port Error");

    // No device known for COM9.
    TForm_Main missing(*ports, none, 9, app2, box);
    EXPECT_FALSE(missing.FormCreate());
    // rfind with position 0 tests for a prefix. The port name stands where the device path would
    // be, and the reason after it is left open.
    EXPECT_EQ(box.asked.back().text.rfind("Could not initialize COM9.\nCOM9: ", 0), 0u)
        << box.asked.back().text;
    // With form empty, TearDown skips its FormDestroy call.
    form.reset();
}

// Follows the countdown from 7 to 0, one step per tick. The actions hang on the values reached: 3
// resets the line record, 1 asks the version, 0 sends the set-up queries. At 0 it stays silent.
TEST_F(Main, DetectionFromSevenOnTheDisplayedPort) {
    form->LoggingAutoQuery.user_click(); // only the detection bytes go out
    // Ticks 1..3 wait; tick 4 resets the line record and shows it; tick 6 asks the version,
    // tick 7 the four set-up queries.
    rec(0).line = LineCodes{9, 3, 0, 0};
    // 7 - 3 = 4: the wrong line codes planted above are still in place, so the reset can be pinned
    // to the next tick.
    tick(3);
    EXPECT_TRUE(wire(1, false).empty());
    EXPECT_EQ(rec(0).detection_countdown, 4);
    tick();
    EXPECT_EQ(rec(0).line, k9600_8O1);
    EXPECT_EQ(form->Panel_Serial.caption(), "COM1 9600, 8-O-1");
    tick();
    EXPECT_TRUE(wire(1, false).empty());
    tick();
    EXPECT_EQ(wire(1), kVersionQuery);
    tick();
    EXPECT_EQ(wire(1), kDetectionQueries);
    EXPECT_EQ(rec(0).detection_countdown, 0);
    tick(3);
    EXPECT_TRUE(wire(1, false).empty());
}

// The same detection with a longer wait: nine ticks instead of seven, with the version query at
// count 1 (tick 8) and the set-up queries at 0 (tick 9). Because COM2 is not the displayed port,
// its line settings must not reach Panel_Serial.
TEST_F(Main, DetectionFromNineOnAMonitorPanelAndItsLamp) {
    // Silences COM1, so that the lamp and the final check on its wire reflect the traffic to COM2
    // alone.
    quiet_start();
    form->Panel_MonCom[1].user_mouse_down(false, 1, 1);
    EXPECT_EQ(rec(1).open, 1);
    EXPECT_EQ(rec(1).monitored, 1);
    EXPECT_EQ(form->Panel_MonCom[1].color(), ui::kYellow);
    EXPECT_EQ(rec(1).detection_countdown, 9);
    // 9 - 7 = 2, one step short of the version query. The line reset at count 3 has already passed
    // by now.
    tick(7);
    EXPECT_TRUE(wire(2, false).empty());
    EXPECT_EQ(form->Panel_Serial.caption(), ""); // not the displayed port
    tick();
    EXPECT_EQ(wire(2), kVersionQuery);
    // Commands to a port light the transmit lamp for two ticks.
    EXPECT_EQ(form->Shape_TxLED.color(), ui::kLime);
    tick();
    EXPECT_EQ(wire(2), kDetectionQueries);
    EXPECT_EQ(form->Shape_TxLED.color(), ui::kLime);
    // Lit with its hold already set, it goes grey at the next tick.
    tick();
    EXPECT_EQ(form->Shape_TxLED.color(), ui::kGrey);
    EXPECT_TRUE(wire(1, false).empty()); // the displayed port got nothing of it
}

// Walks through a little more than one cycle of ten phases. At 200 ms a tick the cycle takes two
// seconds, and selection, tracking and health each come up twice in it, five phases apart.
TEST_F(Main, QueryCycleSendsToTheDisplayedPortOncePerSecond) {
    // Ends the detection at once. Its bytes would otherwise mix with the cycle's queries and break
    // the exact comparisons.
    rec(0).detection_countdown = 0;
    // The age counts down, so starting high leaves room to count the steps as 100 minus the
    // current value.
    form->channel_age[0] = 100; // counts the ageing steps
    auto ageing = [&] { return 100 - form->channel_age[0]; };
    // Phase after each tick: 1, 2, ..., 9, 0, 1, ...
    const Bytes health = frame({0x26}), selection = frame({0x24}), tracking = frame({0x3C, 0x00}),
                time = frame({0x21}); // no time from the receiver yet
    // Phase 4 carries the time question because no valid time has come in. Its counterpart, phase
    // 9, stays empty, so time is asked at most once per cycle while the other queries go out
    // twice.
    const Bytes expected[] = {selection, tracking, {}, time,   health,   selection,
                              tracking,  {},       {}, health, selection};
    for (const Bytes& e : expected) {
        tick();
        // An empty entry uses the short wait, since silence can only be shown by waiting. The
        // phase in the message tells which step failed.
        EXPECT_EQ(wire(1, !e.empty()), e) << "phase " << form->query_phase;
    }
    EXPECT_EQ(ageing(), 2); // phases 3 and 8

    // Auto Query off: no queries, the ageing goes on, and the status display is cleared.
    form->Panel_Health.set_caption("Doing Fixes");
    form->LoggingAutoQuery.user_click();
    EXPECT_FALSE(form->LoggingAutoQuery.checked());
    EXPECT_EQ(form->Panel_Health.caption(), "?");
    // Ten ticks from phase 1 run through 2 to 9, 0 and 1 again. They cross phases 3 and 8 once
    // each, which brings the ageing from 2 to 4.
    tick(10);
    EXPECT_TRUE(wire(1, false).empty());
    EXPECT_EQ(ageing(), 4);
}

// The time question at phase 4 depends on whether the displayed port has given a valid time. The
// test steps in whole cycles of ten ticks, so that each single tick lands on phase 4 and the nine
// after it return to phase 3.
TEST_F(Main, TimeIsAskedOncePerCycleUntilAValidAnswerAndAfterADisplayChange) {
    quiet_start();
    // quiet_start clicked Auto Query off, and this second click restores it. Without it phase 4
    // would send nothing.
    form->LoggingAutoQuery.user_click(); // on again
    form->query_phase = 3;
    const auto answer = [&](float tow) {
        // The week is the big-endian pair 0x09 0x29: 9 * 256 + 41 = 2345. The four zero bytes
        // before it are the place for the time of week, filled in on the next line.
        Bytes p{0x41, 0, 0, 0, 0, 0x09, 0x29, 0, 0, 0, 0}; // week 2345, offset 0
        korb::monitor::bPutFloat(tow, &p[1]);
        com[0].send(frame(p));
        settle();
    };
    const auto time_asked = [&] { return wire(1) == frame({0x21}); };
    // Answers outside the week are no time: the date says so and the question comes again.
    for (const float tow : {-1.0f, -2.0f, 604800.0f, std::numeric_limits<float>::quiet_NaN()}) {
        tick(); // phase 4
        EXPECT_TRUE(time_asked()) << tow;
        answer(tow);
        tick(9);
        wire(1); // the other queries
        EXPECT_EQ(form->Panel_Date.caption(), "<No time yet>") << tow;
        EXPECT_EQ(form->gps_seconds, 0.0) << tow;
    }
    // 302400 is half a week, three and a half days after the Sunday that starts week 2345, hence
    // the Wednesday date expected below. The answer is sent at phase 3, so the very next tick must
    // take it in before it decides whether to ask.
    answer(302400.0f);
    for (int cycle = 0; cycle < 2; ++cycle) {
        tick(); // phase 4: nothing more to ask
        EXPECT_TRUE(wire(1, false).empty());
        tick(9);
        wire(1);
    }
    // The new displayed port has no time until it answers.
    EXPECT_EQ(form->Panel_Date.caption(), " Dec 18, 2024");
    // The selector index counts from 0, so 1 is COM2. The switch sends its own queries at once;
    // wire(2) below discards them, and the cleared countdown keeps detection bytes out of the
    // comparison.
    form->ComboBox_DisplayCom.user_select(1);
    rec(1).detection_countdown = 0;
    wire(2);
    tick(); // phase 4
    EXPECT_EQ(wire(2), frame({0x21}));
}

// The planted values are ones that a tick with open ports would change: an age, the auto-find
// countdown and an activity count. All must stand still once FormDestroy has closed the ports.
TEST_F(Main, WithNoPortOpenOnlyThePhaseAdvances) {
    form->FormDestroy();
    form->channel_age[0] = 3;
    form->auto_find_countdown = 1;
    rec(1).activity_current = 1;
    const int phase = form->query_phase;
    // Ten ticks are one full turn of the phase, so it must come back to where it began.
    tick(10);
    EXPECT_EQ(form->query_phase, phase);
    EXPECT_EQ(form->channel_age[0], 3);
    EXPECT_EQ(form->auto_find_countdown, 1);
    EXPECT_EQ(rec(1).activity_current, 1);
}

// Auto-find opens and monitors all ports, listens over about two query cycles, then sorts them by
// whether a packet was heard. Bytes alone do not count: COM3 sends readable text throughout and is
// still treated as having no receiver on its present line settings.
TEST_F(Main, AutoFindKeepsPortsThatSpokeAndClosesTheQuietOnes) {
    quiet_start();
    form->MenuCOM_FindAllClick();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rec(i).open, 1);
        EXPECT_EQ(rec(i).monitored, 1);
    }
    // COM2 delivers a packet now and then; COM3 only text; COM1 (displayed) nothing.
    for (int t = 0; t < 20; ++t) {
        // Packets come at t = 0, 7 and 14, with gaps between them, so a port must be kept for
        // having spoken during the search, not for speaking at the moment it ends.
        if (t % 7 == 0)
            com[1].send(frame({0x45, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        com[2].send({'$', 'G', 'P', 'G', 'G', 'A', '\r', '\n'});
        settle();
        tick();
        // The first tick gives phase 1, so phase 9 is first reached at t = 8. One count is still
        // left there, which shows that the search does not end with the first cycle.
        if (form->query_phase == 9 && t < 10) {
            EXPECT_EQ(form->auto_find_countdown, 1);
        }
    }
    EXPECT_EQ(form->auto_find_countdown, 0);
    EXPECT_EQ(rec(1).open, 1);
    EXPECT_EQ(rec(1).monitored, 1);
    EXPECT_EQ(form->Panel_MonCom[1].color(), ui::kLime);
    // COM3 heard bytes but no packet: closed by the pass, then opened again to try the line
    // settings.
    EXPECT_EQ(rec(2).counters.reopens, 1u);
    EXPECT_EQ(rec(2).open, 1);
    EXPECT_TRUE(form->detecting(2));
    EXPECT_EQ(form->Panel_MonCom[2].color(), ui::kButtonFace);
    EXPECT_EQ(rec(0).open, 1); // displayed: only stops being monitored
    EXPECT_EQ(rec(0).monitored, 0);
    EXPECT_FALSE(form->detecting(0));
    EXPECT_EQ(form->Panel_Hint.caption(), "COM3: detecting line settings...");
}

// The displayed port must stay open whatever the port commands do. Its monitored flag may change,
// while for the other ports closing really closes the device.
TEST_F(Main, PortCommandsSpareTheDisplayedPort) {
    quiet_start();
    form->MenuCOM_OpenAllClick();
    EXPECT_EQ(rec(2).monitored, 1);
    // Clicking the displayed port's panel toggles monitoring but never closes it.
    form->Panel_MonCom[0].user_mouse_down(false, 0, 0);
    // Open All had set the flag, so the first click clears it and the later left click sets it
    // again. The right click in between must leave it as it was.
    EXPECT_EQ(rec(0).monitored, 0);
    EXPECT_EQ(rec(0).open, 1);
    form->Panel_MonCom[0].user_mouse_down(true, 0, 0); // right button: nothing
    EXPECT_EQ(rec(0).monitored, 0);
    form->Panel_MonCom[0].user_mouse_down(false, 0, 0);
    EXPECT_EQ(rec(0).monitored, 1);

    form->MenuCOM_BreakAllClick();
    // A break starts the detection over at 7, the same count that creation gives the displayed
    // port.
    EXPECT_EQ(rec(1).detection_countdown, 7);
    form->MenuCOM_CloseAllClick();
    EXPECT_EQ(rec(0).open, 1);
    EXPECT_EQ(rec(0).monitored, 0);
    EXPECT_EQ(rec(1).open, 0);
    EXPECT_EQ(rec(2).open, 0);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(form->Panel_MonCom[i].color(), ui::kButtonFace);
}

// Failures on ports that are not displayed go to the hint panel instead of a message box. How much
// is said depends on the cause: a click on a panel names the failure, auto-find does not.
TEST_F(Main, SilentFailuresAreNamedInTheHintPanel) {
    quiet_start();
    platform::UniqueFd holder(::open(com[2].path(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    form->Panel_MonCom[2].user_mouse_down(false, 0, 0);
    EXPECT_EQ(rec(2).open, 0);
    EXPECT_EQ(form->Panel_MonCom[2].color(), ui::kButtonFace);
    EXPECT_EQ(form->Panel_Hint.caption(),
              "COM3 not opened: " + std::string(com[2].path()) + ": held by another program");
    EXPECT_TRUE(box.asked.empty());

    // Auto-find stays quiet.
    form->Panel_Hint.set_caption("");
    // COM3 is still locked by holder, so its opening fails again here, yet the emptied hint must
    // stay empty. COM2 opens normally, which shows that one failure does not stop the search.
    form->MenuCOM_FindAllClick();
    EXPECT_EQ(form->Panel_Hint.caption(), "");
    EXPECT_EQ(rec(1).open, 1);

    // An unplugged device is named once.
    com[1].master.reset();
    tick();
    EXPECT_NE(form->Panel_Hint.caption().find("COM2: "), std::string::npos);
    EXPECT_NE(form->Panel_Hint.caption().find("unplugged"), std::string::npos);
    form->Panel_Hint.set_caption("");
    tick();
    EXPECT_EQ(form->Panel_Hint.caption(), "");
}

// A switch closes the old port unless it is monitored, opens the new one and queries it at once.
// No tick is fired in this test, so the bytes seen on COM2 come from the switch itself and not
// from the detection countdown.
TEST_F(Main, DisplayedPortChange) {
    quiet_start();
    form->ComboBox_DisplayCom.user_select(1);
    EXPECT_EQ(form->displayed_port, 2);
    EXPECT_EQ(rec(0).open, 0); // the old one was not monitored
    EXPECT_EQ(rec(1).open, 1);
    EXPECT_EQ(form->Panel_Serial.caption(), "COM2 9600, 8-O-1");
    EXPECT_EQ(app.title, "2 KorbWatch32");
    Bytes version_then_queries = frame({0x1F});
    version_then_queries.insert(version_then_queries.end(), kDetectionQueries.begin(),
                                kDetectionQueries.end());
    EXPECT_EQ(wire(2), version_then_queries);
    EXPECT_TRUE(box.asked.empty());

    // A port that cannot be opened: the message, the switch all the same, nothing sent.
    platform::UniqueFd holder(::open(com[2].path(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    // A value planted to be wiped: the "?" below proves that the display is cleared even when the
    // new port fails to open.
    form->Panel_Health.set_caption("Doing Fixes");
    form->ComboBox_DisplayCom.user_select(2);
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0].text, "Could not initialize COM3.\n" + std::string(com[2].path()) +
                                     ": held by another program");
    EXPECT_EQ(box.asked[0].caption, "Error");
    EXPECT_EQ(form->displayed_port, 3);
    EXPECT_EQ(form->Panel_Health.caption(), "?");
    // COM2 was not monitored either, so it is closed although its successor could not be opened.
    // The check on its wire below shows that the queries did not go to the old port instead.
    EXPECT_EQ(rec(1).open, 0);
    EXPECT_TRUE(wire(2, false).empty());
    EXPECT_EQ(app.title, "3 KorbWatch32");
}

// With Tx All on, a query of the cycle goes to each open port; with it off, to the displayed port
// alone. The phase is set by hand so that each tick has one known query.
TEST_F(Main, TxAllSendsTheQueriesToEveryOpenPortInOrder) {
    quiet_start();
    form->LoggingAutoQuery.user_click(); // on again
    form->MenuCOM_OpenAllClick();
    for (int i = 1; i < 3; ++i)
        rec(i).detection_countdown = 0;
    form->Button_TxAll.user_click();
    EXPECT_EQ(form->Shape_TxAll.color(), ui::kLime);
    form->query_phase = 4;
    tick(); // phase 5: health
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(wire(n), frame({0x26})) << "COM" << n;
    form->Button_TxAll.user_click();
    EXPECT_EQ(form->Shape_TxAll.color(), ui::kGrey);
    tick(); // phase 6: selection, displayed port only
    EXPECT_EQ(wire(1), frame({0x24}));
    EXPECT_TRUE(wire(2, false).empty());
}

// Enabling makes all sixteen ports selectable, though devices exist for just three of them here.
// It changes the list and the panels, and opening is a separate step.
TEST_F(Main, EnableAllPortsRefillsTheSelector) {
    form->MenuCOM_EnablePortsClick();
    EXPECT_EQ(enabled.count, 16);
    EXPECT_EQ(form->ComboBox_DisplayCom.items().size(), 16u);
    EXPECT_EQ(form->ComboBox_DisplayCom.items()[15], "COM16");
    EXPECT_TRUE(form->Panel_MonCom[15].enabled());
    EXPECT_EQ(form->Panel_MonCom[15].font_color(), ui::kWindowText);
}

// The status panels are placed from the right edge inwards, each 3 pixels from its neighbour, and
// must follow the window width in both layouts. The multiport width is 656, giving a bevel of 648;
// the narrow one is 571, giving 563.
TEST_F(Main, LayoutsKeepTheStatusBarRightAligned) {
    form->set_multiport(true);
    // The left edge and width of Panel_Com plus a margin of 7. In the narrow layout
    // Panel_Satellites is the rightmost panel and takes its place: 398 + 166 + 7.
    EXPECT_EQ(form->client_width(), 568 + 81 + 7);
    EXPECT_TRUE(form->WindowMultiPort.checked());
    EXPECT_TRUE(form->MenuMP_Multiport.checked());
    auto right_edges = [&] {
        const ui::Bounds s = form->Panel_Serial.bounds(), v = form->Panel_Version.bounds(),
                         r = form->Panel_Record.bounds(), h = form->Panel_Hint.bounds(),
                         b = form->Bevel1.bounds();
        EXPECT_EQ(b.width, form->client_width() - 8);
        EXPECT_EQ(s.left + s.width + 3, b.width);
        EXPECT_EQ(v.left + v.width + 3, s.left);
        EXPECT_EQ(r.left + r.width + 3, v.left);
        // The hint panel takes up the remaining space. With its left edge at 65, as in the
        // placement table further down, its right edge is 65 + r.left - 68 = r.left - 3, the same
        // gap as between the others.
        EXPECT_EQ(h.width, r.left - 57 - 11);
    };
    right_edges();
    // The two menu items share one state: a click on either switches the layout and must move the
    // check mark of the other.
    form->WindowMultiPort.user_click();
    EXPECT_EQ(form->client_width(), 398 + 166 + 7);
    EXPECT_FALSE(form->MenuMP_Multiport.checked());
    right_edges();
    form->MenuMP_Multiport.user_click();
    EXPECT_TRUE(form->multiport());
}

// Looks controls up by their string names, so renaming one breaks the lookup even if the member
// keeps its name. Captions are compared letter for letter, including the ampersands that mark the
// access keys.
TEST_F(Main, MenusAndControlsUnderTheirNames) {
    struct Item {
        const char* name;
        const char* caption;
        const char* shortcut;
    };
    const Item items[] = {
        {"InitializeCold", "&Cold Reset (0x1E)", "Ctrl+K"},
        {"InitializeWarm", "&Soft Reset (0x25)", "Ctrl+R"},
        {"InitializeFactory", "&Factory Reset (0x1E)", "Ctrl+F"},
        {"InitializeTimeToPC", "Down&load Time To PC", ""},
        {"ConfigureSensivityMode", "&Enhanced Sensitiviy Mode (0x69)...", ""},
        {"ConfigureFilters", "&Filters (0x8E-15)...", ""},
        {"LoggingAutoQuery", "&Auto Query", ""},
        {"WindowMultiPort", "&Multiport", "Ctrl+M"},
        {"GenericKORBCommand1", "Generic &KORB Command...", ""},
        {"MenuCOM_FindAll", "&Auto Find All Receivers", "Ctrl+A"},
        {"MenuCOM_BreakAll", "Send &Break to All", "Ctrl+B"},
        {"MenuCOM_CloseQuiet", "Close All &Quiet Ports", ""},
    };
    for (const Item& i : items) {
        auto* m = form->find_as<ui::MenuItem>(i.name);
        // ASSERT rather than EXPECT, because the pointer is dereferenced right after.
        ASSERT_NE(m, nullptr) << i.name;
        EXPECT_EQ(m->caption(), i.caption);
        EXPECT_EQ(m->shortcut, i.shortcut);
    }
    std::vector<std::string> top;
    for (const ui::MenuItem* m : form->menu())
        top.push_back(m->caption());
    EXPECT_EQ(top, (std::vector<std::string>{"&Initialize", "&Configure", "&Logging", "&Window",
                                             "&Diagnostics", "&Help"}));
    struct Place {
        const char* name;
        ui::Bounds b;
        const char* hint;
    };
    // Positions as they are right after creation, before a layout is chosen. Button_TxAll is given
    // its own bounds, so for that row only the hint is really tested.
    const Place places[] = {
        {"Panel_Timing", {1, 0, 196, 105}, "Time: Packets 21, 41."},
        // The change in position below the DOPs, where its reset button can be reached.
        {"Panel_DOPS", {1, 228, 196, 70}, "Dilution of Precision: Packets 24, 6D"},
        {"Panel_DeltaPos", {1, 305, 196, 78}, ""},
        {"Panel_Satellites",
         {398, 0, 166, 383},
         "Tracking Status: Pkts 3C, 5C;  SV Selection: Pkts 24, 6D"},
        {"Panel_Com", {568, 0, 81, 383}, ""},
        {"Panel_Hint", {65, 390, 365, 20}, "Hint Box"},
        {"Panel_Serial", {527, 390, 120, 20}, "Serial Port Configuration"},
        {"Button_TxAll", form->Button_TxAll.bounds(), "Press to toggle Tx All"},
    };
    for (const Place& p : places) {
        const ui::Control* c = form->find(p.name);
        ASSERT_NE(c, nullptr) << p.name;
        EXPECT_EQ(c->bounds(), p.b) << p.name;
        EXPECT_EQ(c->hint(), p.hint) << p.name;
    }
    // These names count from 1, unlike the array: Panel_MonCom16 is Panel_MonCom[15].
    EXPECT_NE(form->find("Panel_MonCom16"), nullptr);
    EXPECT_NE(form->find("Panel_EL12"), nullptr);
    EXPECT_EQ(form->find("Panel_MonCom16")->caption(), "16");
}

// Runs each command twice, first answered No and then Yes. The question must be the same in text,
// caption, buttons, icon and default, and bytes may go out only after Yes.
TEST_F(Main, InitializeQuestionsWordForWord) {
    quiet_start();
    struct Case {
        void (TForm_Main::*handler)();
        const char* text;
        const char* caption;
        ui::MsgIcon icon;
        int default_button;
        Bytes sent;
    };
    // The last case replaces stored configuration, so it alone has the warning icon and the second
    // button, No, as its default.
    const Case cases[] = {
        {&TForm_Main::InitializeWarmClick, "Really restart the receiver?", "Soft reset?",
         ui::MsgIcon::None, 1, frame({0x25})},
        {&TForm_Main::InitializeSelfSurveyRestartClick,
         "Do you really want to restart the self-survey?", "Restart self-survey?",
         ui::MsgIcon::None, 1, frame({0x8E, 0xA6, 0x00})},
        {&TForm_Main::InitializeSelfSurveyClearPositionClick,
         "Do you really want to clear the stored position?", "Clear stored position?",
         ui::MsgIcon::None, 1, frame({0x8E, 0xA6, 0x01})},
        {&TForm_Main::ConfigureSEEClick,
         "Previous configuration information will be\nlost. Really replace receiver "
         "configuration\nin non-volatile memory?",
         "Warning", ui::MsgIcon::Warning, 2, frame({0x8E, 0x26})},
    };
    for (const Case& c : cases) {
        // The Yes run adds a second request, so the list is emptied for each case to keep the size
        // check at one.
        box.asked.clear();
        box.answers = {ui::MsgResult::No};
        (form.get()->*c.handler)();
        ASSERT_EQ(box.asked.size(), 1u);
        EXPECT_EQ(box.asked[0], (ui::MessageRequest{c.text, c.caption, ui::MsgButtons::YesNo,
                                                    c.icon, c.default_button}));
        EXPECT_TRUE(wire(1, false).empty()) << c.text;
        box.answers = {ui::MsgResult::Yes};
        (form.get()->*c.handler)();
        EXPECT_EQ(wire(1), c.sent) << c.text;
    }
}

// Both resets ask first. After Yes a cold reset sends its command, shows a second box that has
// just an OK button, and clears the display. After No the old position must still be shown.
TEST_F(Main, ColdAndFactoryReset) {
    quiet_start();
    form->Panel_LatDeg.set_caption("28\u00B0");
    box.answers = {ui::MsgResult::No};
    form->InitializeColdClick();
    EXPECT_EQ(form->Panel_LatDeg.caption(), "28\u00B0");
    box.asked.clear();
    box.answers = {ui::MsgResult::Yes};
    form->InitializeColdClick();
    EXPECT_EQ(wire(1), frame({0x1E, 0x4B}));
    ASSERT_EQ(box.asked.size(), 2u);
    EXPECT_EQ(box.asked[0].caption, "Cold reset?");
    EXPECT_EQ(box.asked[1],
              (ui::MessageRequest{"Serial port settings will revert to those saved in Flash "
                                  "memory.  It may be necessary to change the PC settings to "
                                  "match if the receiver is no longer communicating.",
                                  "Warning", ui::MsgButtons::OK, ui::MsgIcon::Warning, 1}));
    EXPECT_EQ(form->Panel_LatDeg.caption(), "?");

    // Factory reset: the apply step only when the line record is not 9600 8-O-1.
    std::vector<ReceiverPortSettings> applied;
    form->hooks.apply_receiver_port_settings = [&](const ReceiverPortSettings& s) {
        applied.push_back(s);
    };
    box.asked.clear();
    // The line record is still 9600 8-O-1 here, so the hook must not be called. Changing the baud
    // code below is enough to make the next factory reset call it once.
    form->InitializeFactoryClick();
    EXPECT_EQ(box.asked[0].text,
              "Really clear battery backed-up RAM and set receiver to factory default settings?");
    EXPECT_EQ(box.asked[0].icon, ui::MsgIcon::Warning);
    EXPECT_EQ(wire(1), frame({0x1E, 0x46}));
    EXPECT_TRUE(applied.empty());
    rec(0).line.baud = 9;
    form->InitializeFactoryClick();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], (ReceiverPortSettings{0xFF, 7, 3, 1, 0, 2, 2}));
}

// Clicks on headings and panels act as shortcuts for queries. Where two packets are expected they
// are compared joined together, so their order is tested as well.
TEST_F(Main, MenuQueriesAndShortcutsOfTheHeadings) {
    quiet_start();
    int shown = 0;
    // Counts calls across all the clicks below. The total of 1 at the end shows that the options
    // window was requested once in the whole series, not by every heading.
    form->hooks.show_io_options = [&] { ++shown; };
    form->Label_Position.user_click();
    EXPECT_EQ(wire(1), cat({frame({0x8E, 0x15}), frame({0x35})}));
    form->Panel_DGPS.user_click();
    EXPECT_EQ(wire(1), frame({0xBB, 0x03}));
    form->Panel_Serial.user_click();
    EXPECT_EQ(wire(1), cat({frame({0xBC, 0x00}), frame({0xBC, 0x01})}));
    form->ConfigurePPSChar.user_click();
    EXPECT_EQ(wire(1), cat({frame({0x8E, 0x4A}), frame({0x8E, 0x4E})}));
    form->Panel_Version.user_click();
    EXPECT_EQ(wire(1), frame({0x1F}));
    form->InitializeTimeToPC.user_click();
    EXPECT_EQ(wire(1), frame({0x21}));
    // The query is the same 0x21 that the cycle uses, so this flag is what marks the answer as
    // wanted for setting the PC time.
    EXPECT_TRUE(form->pc_time_request);
    EXPECT_EQ(shown, 1);
    int popped = 0;
    form->PopupMenu_COM.on_popup = [&](ui::PopupMenu&) { ++popped; };
    form->Label_Monitor.user_mouse_down(true, 0, 0);
    form->Panel_Com.user_mouse_down(true, 0, 0);
    EXPECT_EQ(popped, 2);
}

} // namespace

namespace {

using namespace watch;
using namespace watch_test;

// A message box runs while the timer goes on, so ticks can nest inside the tick that raised it.
// Results arriving in that time must be processed, but their boxes have to queue until the open
// one is closed.
TEST_F(MainFixture, BoxesRaisedInATickWaitForItWhileEveryPortKeepsDraining) {
    quiet_start();
    form->Panel_MonCom[1].user_mouse_down(false, 0, 0);
    // COM2 would otherwise send detection queries during the ticks below.
    rec(1).detection_countdown = 0;
    int depth = 0, max_depth = 0, opened = 0;
    std::string dgps_when_open;
    // Runs while a box is open. depth goes up on entry and down on exit, so a box opened inside
    // another would bring max_depth to 2.
    box.while_open = [&] {
        max_depth = std::max(max_depth, ++depth);
        // Only the first box feeds in data and fires ticks. Doing so for the second as well would
        // send another flash result and ask for yet another box.
        if (opened++ == 0) {
            // The rest of the read that carried the flash result was dispatched first.
            dgps_when_open = form->Panel_DGPS.caption();
            // Both ports keep delivering while the box is up; a second result comes in.
            com[1].send(frame({0x82, 0x01}));
            com[0].send(cat({frame({0x46, 0x00, 0x00}), frame({0x8F, 0x26, 0, 0, 0, 0})}));
            settle();
            tick(2);
        }
        --depth;
    };
    // Both packets go out in one send. The flash result comes first, so seeing the second packet's
    // DGPS text while the box is open proves that the box waited for the rest of the data.
    com[0].send(cat({frame({0x8F, 0x26, 0, 0, 0, 1}), frame({0x82, 0x03})}));
    settle();
    tick();
    EXPECT_EQ(dgps_when_open, "Auto (Diff. currently on)");
    ASSERT_EQ(box.asked.size(), 2u); // the second one after the first, not inside it
    EXPECT_EQ(box.asked[1].text, "Settings successfully saved to Flash.");
    EXPECT_EQ(max_depth, 1);
    // Index 1 is COM2. Its packet arrived while the box was up, so the nested ticks must have read
    // that port too.
    EXPECT_EQ(form->data.status[1].dgps_mode, 1);
    EXPECT_EQ(form->Panel_Health.caption(), "Doing fixes");
    // One outer tick plus the two fired inside the box: nested ticks are counted in full and not
    // skipped.
    EXPECT_EQ(form->ticks, 3);
}

} // namespace
