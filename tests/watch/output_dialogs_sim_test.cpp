// The setting dialogs against a simulated timing receiver on a pseudo-terminal: each opens
// from its menu item, fills from the receiver's answer, and what it sends changes the
// receiver's settings and what the receiver then does.
#include "watch/m3watch.h"

#include "sim_receiver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace watch;

// Runs the whole monitor against a simulated receiver and takes the setting dialogs through one
// long scenario. Each step clicks a menu item, runs a few ticks so that the query and its answer
// can cross, checks the controls, then edits, sends and compares with rx, a reference to the
// receiver's live settings. The steps share one port and one receiver, so a setting changed early
// stays changed for the later ones. The message box is checked once, at the end, and must have
// stayed silent throughout.
TEST(ConfigDialogsWithSimulator, EveryDialogReadsAndChangesTheReceiver) {
    sim::Config cfg;
    cfg.personality = sim::Personality::Timing;
    watch_test::SimulatedReceiver com1(cfg);
    ASSERT_TRUE(com1.pty.master.valid());
    const sim::Settings& rx = com1.rx.cur;
    watch_test::WatchOnSim sim;
    const char* args[] = {"-c1", "-d"};
    ASSERT_TRUE(sim.start({&com1}, args));
    M3Watch& w = sim.w;
    ui::ScriptedMessageBox& box = sim.box;
    TForm_Main& f = *w.main;
    ConfigDialogs& d = *w.config_dialogs;
    // 200 ms steps: what the monitor sent reaches the receiver, its output the monitor.
    const auto run = [&sim](int ticks) { sim.run(ticks); };
    run(15); // past detection

    f.ConfigurePPSChar.user_click();
    run(3);
    ASSERT_TRUE(d.pps.visible());
    EXPECT_EQ(d.pps.ComboBox_Switch.selected_text(), "Enabled");
    EXPECT_EQ(d.pps.ComboBox_Polarity.selected_text(), "Positive");
    EXPECT_EQ(d.pps.Edit_Offset.text(), "0.000e+00");
    EXPECT_EQ(d.pps.Edit_Bias.text(), "300.00");
    EXPECT_TRUE(d.pps.RadioButton_1SV.checked());
    d.pps.Edit_Offset.user_edit("2.5e-7");
    d.pps.Button_SetChar.user_click();
    run(3);
    EXPECT_DOUBLE_EQ(rx.pps_offset, 2.5e-7);
    // Only the offset was edited, but the threshold travels in the same packet, so it must come
    // back as the 300 that the receiver reported.
    EXPECT_EQ(rx.bias_unc_threshold, 300.0f);
    EXPECT_EQ(d.pps.Edit_Offset.text(), "2.500e-07"); // the receiver's answer to the set

    f.ConfigurePacketMasks.user_click();
    run(3);
    EXPECT_TRUE(d.packet_masks.CheckBox_B2Bit5.checked());
    EXPECT_TRUE(d.packet_masks.CheckBox_B2Bit6.checked());
    EXPECT_TRUE(d.packet_masks.CheckBox_B2Bit7.checked());
    EXPECT_NE(w.timing_packets->Panel_Time.caption(), ""); // 0x8F-AB every second
    d.packet_masks.CheckBox_B2Bit6.user_toggle();
    d.packet_masks.CheckBox_B2Bit7.user_toggle();
    d.packet_masks.Button_OK.user_click();
    run(3);
    // Bits 5, 6 and 7 are 0x20, 0x40 and 0x80, so clearing the last two leaves 0x20.
    EXPECT_EQ(rx.bcast_mask1, 0x0020);
    // The panel still shows the last packet, so it is emptied first. Ten ticks make 2 s, enough
    // for a packet sent every second to fill it again.
    w.timing_packets->Button_ClearClick();
    run(10);
    EXPECT_EQ(w.timing_packets->Panel_Time.caption(), ""); // no timing packets any more

    f.ConfigureSelfSurvey.user_click();
    run(3);
    EXPECT_TRUE(d.self_survey.CheckBox_EnableSurvey.checked());
    EXPECT_TRUE(d.self_survey.CheckBox_Flag.checked());
    EXPECT_EQ(d.self_survey.Edit_Limit.text(), std::to_string(rx.survey_limit));
    d.self_survey.CheckBox_Flag.user_toggle();
    d.self_survey.Edit_Limit.user_edit("2000");
    d.self_survey.Button_OK.user_click();
    run(3);
    EXPECT_EQ(rx.survey_limit, 2000u);
    EXPECT_EQ(rx.survey_save, 0);
    EXPECT_TRUE(d.self_survey.visible());

    f.ConfigureLEXO.user_click();
    run(3);
    EXPECT_EQ(d.lexo.Edit_VehID.text(), "ZV01");
    EXPECT_EQ(d.lexo.Edit_PV.text(), "1");
    EXPECT_TRUE(d.lexo.CheckBox_CS.checked());
    d.lexo.Edit_PV.user_edit("5");
    d.lexo.Edit_VehID.user_edit("AB");
    d.lexo.Button_OK.user_click();
    run(3);
    // Edit_PV is the fifth period, index 4.
    EXPECT_EQ(rx.lexo_periods[4], 5);
    EXPECT_EQ(rx.vehicle_id, (std::array<std::uint8_t, 4>{'A', 'B', 0, 0}));
    EXPECT_FALSE(d.lexo.visible());

    f.ConfigureSensivityMode.user_click();
    run(3);
    EXPECT_EQ(d.sensitivity.Panel_CurMode.caption(), " OFF");
    EXPECT_EQ(d.sensitivity.ComboBox_NewMode.selected_text(), "OFF");
    d.sensitivity.ComboBox_NewMode.user_select(1);
    d.sensitivity.Button_OK.user_click();
    run(3);
    EXPECT_EQ(rx.sens_after_reset, 1);

    ASSERT_TRUE(f.DiagnosticsMenu.visible());
    f.GenericKORBCommand1.user_click();
    ASSERT_TRUE(d.generic.visible());
    // A marker replaces the caption, so that WGS-84 can only come from a new answer.
    f.Panel_Datum.set_caption("?");
    d.generic.Edit_KORB.user_edit("8e 15");
    d.generic.Button_Send.user_click();
    run(3);
    EXPECT_EQ(f.Panel_Datum.caption(), "WGS-84"); // the receiver answered the typed query

    EXPECT_TRUE(box.asked.empty());
    w.finish();
}

} // namespace
