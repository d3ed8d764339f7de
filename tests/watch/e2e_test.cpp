// The monitor against two simulated receivers on pseudo-terminals, through the real serial
// link: COM1 displayed, COM2 monitored.
#include "watch/Track_time.h"
#include "watch/m3watch.h"

#include "sim_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace watch;
using watch_test::SimulatedReceiver;

TEST(EndToEnd, TwoReceiversFillTheirRecordsAndOnlyTheDisplayedOneTheWindows) {
    sim::Config zurich;
    zurich.lat_deg = 47.3769;
    zurich.lon_deg = 8.5417;
    sim::Config sydney;
    sydney.lat_deg = -33.8688;
    sydney.lon_deg = 151.2093;
    sydney.seed = 7;
    SimulatedReceiver com1(zurich), com2(sydney);
    ASSERT_TRUE(com1.pty.master.valid() && com2.pty.master.valid());

    watch_test::WatchOnSim sim;
    const char* args[] = {"-c1", "-m"};
    ASSERT_TRUE(sim.start({&com1, &com2}, args));
    M3Watch& w = sim.w;
    const ui::ScriptedModalForm& modal = sim.modal;
    const ui::ScriptedMessageBox& box = sim.box;
    EXPECT_TRUE(modal.shown.empty()); // -c1 skips the prompt
    EXPECT_TRUE(w.main->multiport());
    EXPECT_FALSE(w.main->DiagnosticsMenu.visible());
    EXPECT_EQ(w.app.title, "1 M3_Watch");
    EXPECT_EQ(w.enabled.count, 2);
    TForm_Main& f = *w.main;
    f.Panel_MonCom[1].user_mouse_down(false, 0, 0); // monitor COM2
    ASSERT_EQ(w.ports->port[1].monitored, 1);
    f.WindowTimingPackets.user_click();
    EXPECT_TRUE(w.timing_packets->visible());
    f.WindowBias.user_click();
    const auto forms = w.forms();
    const auto bias = std::find_if(forms.begin(), forms.end(), [](const ui::Form* form) {
        return form->name() == "Form_Bias";
    });
    ASSERT_NE(bias, forms.end());
    EXPECT_TRUE((*bias)->visible());
    EXPECT_EQ(std::count(forms.begin(), forms.end(), *bias), 1); // every window once

    sim.run(30);
    // Both timing packets at the next second.
    w.timing_packets->RadioButton_AB2.user_select();
    w.timing_packets->Button_8FAB.user_click();
    sim.run(30);

    // Each port's records hold its own receiver's fix.
    EXPECT_NEAR(f.data.fix[0].lat, 47.3769, 0.01);
    EXPECT_NEAR(f.data.fix[0].lon, 8.5417, 0.01);
    EXPECT_NEAR(f.data.fix[1].lat, -33.8688, 0.01);
    EXPECT_NEAR(f.data.fix[1].lon, 151.2093, 0.01);
    EXPECT_NE(f.data.fix[1].clock_bias, 0.0);
    EXPECT_GT(f.data.fix[1].time_of_fix, 0.0f);
    // Queries go to the displayed port only, so only COM1 answered the selection query.
    EXPECT_GT(f.data.dops[0].pdop, 0.0f);
    EXPECT_EQ(f.data.dops[1].pdop, 0.0f);

    // Only COM1 reaches the main window and the other windows.
    EXPECT_EQ(f.Panel_LatDeg.caption(), "47\u00B0");
    EXPECT_EQ(f.Panel_NorthSouth.caption(), "N");
    EXPECT_EQ(f.Panel_LonDeg.caption(), "8\u00B0");
    EXPECT_NE(f.Panel_Week.caption(), "?");
    EXPECT_EQ(f.Panel_Date.caption().rfind(" ", 0), 0u);
    // The date is the receiver's own: the answer it gave before it had time (-1) is asked
    // again, not taken for the last second of the previous week.
    ASSERT_GT(f.gps_seconds, 0.0);
    const char* days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const auto weekday = static_cast<int>(std::fmod(std::floor(f.gps_seconds / 86400.0), 7.0));
    EXPECT_EQ(f.Panel_Time.caption().substr(1, 3), days[weekday]) << f.Panel_Date.caption();
    EXPECT_EQ(f.Panel_Date.caption(), gps_date_text(f.gps_seconds));
    EXPECT_NE(f.Panel_Health.caption(), "?");
    EXPECT_NE(f.Panel_RecMode.caption(), "?");
    EXPECT_NE(f.Panel_SV[0].caption(), "");
    EXPECT_NE(w.track.Panel_SV[0].caption(), "");
    EXPECT_NE(w.track.Panel_SVSel.caption(), "SV Selection List");
    EXPECT_NE(w.product.Panel_NavVersion.caption(), "?"); // answer to the detection's 0x1F
    EXPECT_EQ(f.Panel_Version.caption(), w.product.Panel_NavVersion.caption());
    EXPECT_EQ(w.timing_packets->Panel_Time.caption().size(), 8u);
    EXPECT_NE(w.timing_packets->Panel_Latitude.caption(), "");
    EXPECT_EQ(w.timing_packets->Panel_Latitude.caption().rfind("47", 0), 0u);
    EXPECT_NE((*bias)->find("Panel_BiasRate")->caption(), "");
    EXPECT_EQ(f.Panel_Serial.caption(), "COM1 9600, 8-O-1");
    EXPECT_EQ(f.Panel_MonCom[1].color(), ui::kLime);
    EXPECT_TRUE(box.asked.empty());
    w.finish();
    EXPECT_EQ(w.ports->port[0].open, 0);
    EXPECT_EQ(w.ports->port[1].open, 0);
}

} // namespace
