// The I/O options, receiver configuration and filters dialogs: opening queries, filling from
// reports through the dispatcher, and the bytes their buttons send.
#include "dialogs_fixture.h"

#include "korb/k_codec.h"
#include "korb/k_send_forms.h"
#include "watch/datums.h"

#include <gtest/gtest.h>

namespace {

using namespace watch;
using watch_test::Bytes;
using watch_test::cat;
using watch_test::frame;

// ---- I/O options ------------------------------------------------------------------------------

struct IOOptions : watch_test::DialogsFixture {
    TForm_IOOptions& io() { return dlg->io_options; }
    // Lists the seven groups in the order that select uses, so one vector can be shown, chosen and
    // compared. An entry of -1 means that the group has no choice.
    std::vector<int> selections() {
        return {io().RadioGroup_Format.item_index(),   io().RadioGroup_AltOut.item_index(),
                io().RadioGroup_AltIn.item_index(),    io().RadioGroup_Precision.item_index(),
                io().RadioGroup_Velocity.item_index(), io().RadioGroup_Timing.item_index(),
                io().RadioGroup_PPSOutput.item_index()};
    }
    // Clicks the groups from the first on, as a user would. A vector shorter than seven leaves the
    // remaining groups as they were; a longer one would index past the end of g.
    void select(const std::vector<int>& s) {
        ui::RadioGroup* g[] = {&io().RadioGroup_Format,   &io().RadioGroup_AltOut,
                               &io().RadioGroup_AltIn,    &io().RadioGroup_Precision,
                               &io().RadioGroup_Velocity, &io().RadioGroup_Timing,
                               &io().RadioGroup_PPSOutput};
        for (std::size_t i = 0; i < s.size(); ++i)
            g[i]->user_select(s[i]);
    }
    // The index goes high byte first into bytes 2 and 3: 121 gives 0x00 0x79, 400 gives 0x01 0x90.
    // The rest of the 44 bytes, counted with the identifier, stays zero.
    static Bytes datum_report(int index) {
        Bytes b{0x8F, 0x15, static_cast<std::uint8_t>(index >> 8),
                static_cast<std::uint8_t>(index & 0xFF)};
        b.resize(44, 0);
        return b;
    }
    static Bytes version(std::uint8_t major, std::uint8_t minor) {
        return {0x45, major, minor, 1, 2, 3, 4, 5, 6, 7, 8};
    }
};

// Index -1 stands for "nothing chosen yet" in the groups and in the datum list. The datum starts
// disabled and grey because no version report has arrived.
TEST_F(IOOptions, FormStartsWithoutSelectionAndWithTheDatumDisabled) {
    EXPECT_EQ(io().caption(), "I/O Options");
    EXPECT_EQ(selections(), std::vector<int>(7, -1));
    EXPECT_EQ(io().RadioGroup_PPSOutput.items(),
              (std::vector<std::string>{"Always ON", "Fix Based", "Always OFF"}));
    EXPECT_EQ(io().RadioGroup_AltOut.caption(), "LLA Altitude output");
    EXPECT_EQ(io().Label_Velocity.caption(), "Velocity:");
    EXPECT_FALSE(io().ComboBox_Datum.enabled());
    EXPECT_FALSE(io().Label_Datum.enabled());
    EXPECT_EQ(io().ComboBox_Datum.color(), ui::kButtonFace);
    EXPECT_EQ(io().ComboBox_Datum.hint(), "Set datum: packets 8E-15, 8F-15.");
    // Asserted rather than expected, because the next check reads entry 179 and must not run on a
    // shorter list.
    ASSERT_EQ(io().ComboBox_Datum.items().size(), kDatumCount);
    EXPECT_EQ(io().ComboBox_Datum.items()[179], "Tokyo GSI coords");
    EXPECT_EQ(io().ComboBox_Datum.item_index(), -1);
}

TEST_F(IOOptions, EveryOpeningQueriesDatumThenOptionsAndShows) {
    for (ui::Control* c : {static_cast<ui::Control*>(&form->ConfigureIO),
                           static_cast<ui::Control*>(&form->Label_Position),
                           static_cast<ui::Control*>(&form->Label_Velocity),
                           static_cast<ui::Control*>(&form->Label_Timing)}) {
        // Hidden before each click; otherwise the window left open by the previous control would
        // satisfy the visibility check.
        io().hide();
        c->user_click();
        EXPECT_EQ(wire(1), cat({frame({0x8E, 0x15}), frame({0x35})})) << c->name();
        EXPECT_TRUE(io().visible()) << c->name();
    }
}

TEST_F(IOOptions, OptionsReportsSelectAndApplySendsThemBack) {
    // Byte 1 holds the position bits: 0x01 or 0x02 for the format, 0x04 altitude out, 0x08
    // altitude in, 0x10 precision. Thus 0x1D shows as 0, 1, 1, 1. Byte 2 is the velocity, 0x01 or
    // 0x02. Byte 3 has the timing in 0x01 and the PPS choice in 0x20 and 0x40; with both set, as
    // in 0x60, 0x20 wins and is the only one sent back. Byte 4 goes out as zero even when 0x0B was
    // reported.
    struct Case {
        Bytes report;
        std::vector<int> shown;
        Bytes sent; // Apply without changes
    } cases[] = {
        {{0x55, 0x02, 0x02, 0x00, 0x00}, {1, 0, 0, 0, 1, 0, 0}, {0x35, 0x02, 0x02, 0x00, 0x00}},
        {{0x55, 0x1D, 0x01, 0x21, 0x0B}, {0, 1, 1, 1, 0, 1, 1}, {0x35, 0x1D, 0x01, 0x21, 0x00}},
        {{0x55, 0x12, 0x01, 0x60, 0x00}, {1, 0, 0, 1, 0, 0, 1}, {0x35, 0x12, 0x01, 0x20, 0x00}},
        {{0x55, 0x02, 0x01, 0x41, 0x00}, {1, 0, 0, 0, 0, 1, 2}, {0x35, 0x02, 0x01, 0x41, 0x00}},
    };
    for (const Case& c : cases) {
        report(c.report);
        EXPECT_EQ(selections(), c.shown) << int(c.report[3]);
        io().Button_Apply.user_click();
        EXPECT_EQ(wire(1), frame(c.sent)) << int(c.report[3]);
    }
    // Upper timing bits without bit 5 or 6: no PPS selection. Other lengths change nothing.
    report({0x55, 0x02, 0x02, 0x10, 0x00});
    EXPECT_EQ(io().RadioGroup_PPSOutput.item_index(), -1);
    report({0x55, 0x00, 0x00, 0x00, 0x00, 0x00});
    // The packet is one byte longer than the accepted ones, so Format keeps the 1 it got from the
    // 0x02 in the report before.
    EXPECT_EQ(io().RadioGroup_Format.item_index(), 1);
    EXPECT_TRUE(box.asked.empty());
}

TEST_F(IOOptions, UserChoicesComposeTheBytes) {
    select({0, 1, 0, 1, 1, 1, 2}); // XYZ, MSL out, HAE in, double, ENU, UTC, Always OFF
    io().Button_OK.user_click();
    // 0x15 is 0x01 for XYZ, 0x04 for MSL out and 0x10 for double; HAE in adds no bit. 0x41 is 0x01
    // for UTC plus 0x40 for Always OFF.
    EXPECT_EQ(wire(1), frame({0x35, 0x15, 0x02, 0x41, 0x00}));
    EXPECT_FALSE(io().visible());
}

TEST_F(IOOptions, DatumFillsTheListAndGoesOutAfterTheOptions) {
    report(datum_report(121));
    EXPECT_EQ(io().ComboBox_Datum.item_index(), 121);
    // The same report also reaches the main window, which shows the datum by name.
    EXPECT_EQ(form->Panel_Datum.caption(), "Old Hawaiian");
    select({1, 0, 0, 0, 0, 0, 0});
    io().Button_Apply.user_click();
    // With a datum selected, Apply adds a second frame after the options. While the list stands at
    // -1, as in the tests above, the options go out alone.
    EXPECT_EQ(wire(1),
              cat({frame({0x35, 0x02, 0x01, 0x00, 0x00}), frame({0x8E, 0x15, 0x00, 121})}));
    report(datum_report(400)); // beyond the list
    // Both index bytes have to count: the low byte of 400 alone is 144, which is a valid entry.
    // The earlier choice of 121 is cleared, not kept.
    EXPECT_EQ(io().ComboBox_Datum.item_index(), -1);
}

TEST_F(IOOptions, FirmwareVersionEnablesTheDatum) {
    struct Case {
        std::uint8_t major, minor;
        // Expected from version 1.12 on. The major number decides first: 2.0 enables the datum
        // although its minor number is below 12.
        bool enabled;
    } cases[] = {{1, 11, false}, {1, 12, true}, {2, 0, true}};
    for (const Case& c : cases) {
        // Each case needs new dialogs, since an earlier version report may have enabled the datum
        // already. The old object must leave the listener list before the assignment destroys it,
        // or the window would report to a dead object. The hooks are emptied before the new
        // dialogs are wired in.
        form->remove_report_listener(*dlg);
        dlg = std::make_unique<ConfigDialogs>(*form);
        form->hooks = {};
        dlg->wire(*form);
        form->add_report_listener(*dlg);
        report(version(c.major, c.minor));
        EXPECT_EQ(io().ComboBox_Datum.enabled(), c.enabled) << int(c.major) << "." << int(c.minor);
        EXPECT_EQ(io().Label_Datum.enabled(), c.enabled);
        EXPECT_EQ(io().ComboBox_Datum.color(), c.enabled ? ui::kWindow : ui::kButtonFace);
    }
}

TEST_F(IOOptions, MissingChoiceSendsNothingAndNamesIt) {
    io().show();
    // Six values only, so the seventh group, PPS Output, stays at -1 and is the one the message
    // names.
    select({1, 0, 0, 0, 0, 0});
    io().Button_OK.user_click();
    EXPECT_TRUE(wire(1, false).empty());
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0].text, "Choose the PPS Output first; nothing was sent.");
    // A refused OK leaves the dialog open, so the choices already made are not lost.
    EXPECT_TRUE(io().visible());
}

TEST_F(IOOptions, ClosedDisplayPortGetsNothingAndNoMessage) {
    int armed = 0;
    io().log_arm = [&](PortRecord&) { ++armed; };
    // All seven choices are made, so a missing choice cannot be what keeps the port from getting
    // anything.
    select({1, 0, 0, 0, 0, 0, 0});
    link_close(rec(0));
    io().Button_Apply.user_click();
    EXPECT_TRUE(box.asked.empty());
    EXPECT_EQ(armed, 0);
    EXPECT_TRUE(wire(1, false).empty());
}

TEST_F(IOOptions, ApplyArmsTheLogOfEveryPortThatGotIt) {
    open_com2();
    std::vector<int> armed;
    io().log_arm = [&](PortRecord& r) { armed.push_back(r.port_index); };
    // Only the displayed port, index 0, gets the first Apply. After Button_TxAllClick the open
    // COM2, index 1, gets it too. The single frame found on COM2 at the end shows that the first
    // Apply did not go there.
    select({1, 0, 0, 0, 0, 0, 0});
    io().Button_Apply.user_click();
    EXPECT_EQ(armed, (std::vector<int>{0}));
    form->Button_TxAllClick();
    armed.clear();
    io().Button_Apply.user_click();
    EXPECT_EQ(armed, (std::vector<int>{0, 1}));
    EXPECT_EQ(wire(2), frame({0x35, 0x02, 0x01, 0x00, 0x00}));
}

TEST_F(IOOptions, CloseSendsNothing) {
    io().show();
    // With a complete set of choices, only the Close button can be the reason that nothing is
    // sent.
    select({1, 0, 0, 0, 0, 0, 0});
    io().Button_Cancel.user_click();
    EXPECT_FALSE(io().visible());
    EXPECT_TRUE(wire(1, false).empty());
}

// ---- Receiver configuration --------------------------------------------------------------------

struct ReceiverConfig : watch_test::DialogsFixture {
    TForm_GPS& gps() { return dlg->receiver_config; }
    // Builds 41 bytes including the identifier, with 0xFF wherever no field is set. The DGPS mode
    // is fixed at 2 and the dynamics code at 1. The elevation is in radians, and the four floats
    // follow each other from byte 16.
    static Bytes config_report(std::uint8_t mode, float elev, float amu, std::uint8_t age) {
        Bytes b(41, 0xFF);
        b[0] = 0xBB;
        b[1] = 3;
        b[2] = mode;
        b[3] = 2;
        b[4] = 1;
        korb::monitor::bPutFloat(elev, &b[16]);
        korb::monitor::bPutFloat(amu, &b[20]);
        korb::monitor::bPutFloat(6.0f, &b[24]);
        korb::monitor::bPutFloat(5.0f, &b[28]);
        b[36] = age;
        return b;
    }
    // The frame expected on the wire for these field values, encoded by cmd_0xBBs. Here elev is in
    // radians, while the dialog's field holds degrees.
    static Bytes sent(std::uint8_t mode, std::uint8_t dgps, std::uint8_t dyn, float elev, float amu,
                      float pdop, float sw, std::uint8_t age) {
        korb::KORB_RCVR_CFG c;
        c.bSubcode = 3;
        c.operating_mode = mode;
        c.dgps_mode = dgps;
        c.dyn_code = dyn;
        c.elev_mask = elev;
        c.cno_mask = amu;
        c.dop_mask = pdop;
        c.dop_switch = sw;
        c.dgps_age_limit = age;
        korb::monitor::PacketBytes p;
        korb::monitor::cmd_0xBBs(p, c);
        return frame(Bytes(p.span().begin(), p.span().end()));
    }
    std::vector<std::string> texts() {
        return {gps().Edit_EMask.text(), gps().Edit_SMask.text(), gps().Edit_PMask.text(),
                gps().Edit_PSwitch.text(), gps().Edit_DGPSAge.text()};
    }
};

TEST_F(ReceiverConfig, StartsAtMinusOneWithoutSelection) {
    EXPECT_EQ(gps().caption(), "Receiver Configuration");
    EXPECT_EQ(texts(), std::vector<std::string>(5, "-1"));
    EXPECT_EQ(gps().ComboBox_RMode.items().size(), 9u);
    EXPECT_EQ(gps().ComboBox_RMode.items()[7], "Overdetermined Clock");
    EXPECT_EQ(gps().ComboBox_DifMode.hint(), "Differential GPS Mode");
    EXPECT_EQ(gps().Edit_DGPSAge.hint(), "Maximum time to use a DGPS correction.");
    EXPECT_EQ(gps().Label_EMask.caption(), "Elevation Mask (degrees)");
    for (const ui::ComboBox* c :
         {&gps().ComboBox_RMode, &gps().ComboBox_DifMode, &gps().ComboBox_DCode})
        EXPECT_EQ(c->item_index(), -1);
}

TEST_F(ReceiverConfig, OpeningQueriesSubcode3) {
    form->ConfigureGPS.user_click();
    EXPECT_EQ(wire(1), frame({0xBB, 0x03}));
    EXPECT_TRUE(gps().visible());
}

TEST_F(ReceiverConfig, ReportFillsAndApplySendsTheMonitorsConstants) {
    // 0.0872665 radians is 5 degrees, shown with one decimal; the age is shown as a whole number.
    // Apply converts the shown 5 degrees back to radians.
    report(config_report(4, 0.0872665f, 3.5f, 30));
    EXPECT_EQ(texts(), (std::vector<std::string>{"5.0", "3.5", "6.0", "5.0", "30"}));
    EXPECT_EQ(gps().ComboBox_RMode.item_index(), 4);
    EXPECT_EQ(gps().ComboBox_DifMode.item_index(), 2);
    EXPECT_EQ(gps().ComboBox_DCode.item_index(), 1);
    gps().Button_Apply.user_click();
    // 5 degrees times 3.1415927 / 180, not pi / 180.
    EXPECT_EQ(wire(1), sent(4, 2, 1, static_cast<float>(5 * 0.01745329277777778), 3.5f, 6, 5, 30));

    report(config_report(9, 0, 0, 0)); // a mode beyond the list
    EXPECT_EQ(gps().ComboBox_RMode.item_index(), -1);
    // One byte short and with a signal mask of 1. The field still reads "0.0" from the report
    // before, so the short packet was ignored.
    Bytes short_one = config_report(0, 1, 1, 1);
    short_one.pop_back();
    report(short_one);
    EXPECT_EQ(gps().Edit_SMask.text(), "0.0");
}

TEST_F(ReceiverConfig, TypedNumbersAndTheirConversion) {
    gps().ComboBox_RMode.user_select(0);
    gps().ComboBox_DifMode.user_select(1);
    gps().ComboBox_DCode.user_select(4);
    // The initial "-1" everywhere, as any value.
    gps().Button_Apply.user_click();
    // The elevation of -1 degree becomes about -0.01745 radians, and an age of -1 becomes 0xFF in
    // its single byte.
    EXPECT_EQ(wire(1), sent(0, 1, 4, static_cast<float>(-0.01745329277777778), -1, -1, -1, 0xFF));
    // The fraction of the age is cut off, not rounded: 30.9 is sent as 30. Spaces around a number
    // are accepted.
    gps().Edit_DGPSAge.user_edit("30.9");
    gps().Edit_PMask.user_edit(" 12.5 ");
    gps().Button_OK.user_click();
    EXPECT_EQ(wire(1), sent(0, 1, 4, static_cast<float>(-0.01745329277777778), -1, 12.5f, -1, 30));
    EXPECT_TRUE(box.asked.empty());

    // The elevation is checked first: with "" and "abc" the message names the empty text. Values
    // must also fit a float, whose limit is about 3.4e38. 1e39 is over it directly, and 1e41
    // degrees is still about 1.7e39 after conversion to radians.
    struct Bad {
        const char* emask;
        const char* smask;
        const char* shown;
    } bad[] = {{"5", "abc", "'abc' is not a valid floating point value"},
               {"", "abc", "'' is not a valid floating point value"},
               {"5,5", "1", "'5,5' is not a valid floating point value"},
               {"inf", "1", "'inf' is not a valid floating point value"},
               {"5", "1e39", "'1e39' is not a valid floating point value"},
               {"1e41", "1", "'1e41' is not a valid floating point value"}};
    for (const Bad& b : bad) {
        box.asked.clear();
        // The form must be showing before OK, so that the last check can tell that a refused value
        // keeps it open.
        gps().show();
        gps().Edit_EMask.user_edit(b.emask);
        gps().Edit_SMask.user_edit(b.smask);
        gps().Button_OK.user_click();
        ASSERT_EQ(box.asked.size(), 1u) << b.emask;
        EXPECT_EQ(box.asked[0].text, b.shown);
        EXPECT_TRUE(gps().visible());
    }
    // Covers all the rounds together: none of the refused inputs put a byte on the line.
    EXPECT_TRUE(wire(1, false).empty());
}

TEST_F(ReceiverConfig, WithoutAModeNothingIsSent) {
    // The mode and the dynamics code are chosen, which leaves the DGPS mode as the only gap for
    // the message to name.
    gps().ComboBox_RMode.user_select(0);
    gps().ComboBox_DCode.user_select(1);
    gps().Button_Apply.user_click();
    EXPECT_TRUE(wire(1, false).empty());
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0].text, "Choose the DGPS Mode first; nothing was sent.");
}

// ---- Filters ----------------------------------------------------------------------------------

struct Filters : watch_test::DialogsFixture {
    TForm_Filters& fl() { return dlg->filters; }
    // In order: PV filter ticked, static ticked, static enabled, altitude ticked. Static has two
    // entries because its tick and its enabling can differ.
    std::vector<bool> state() {
        return {fl().CheckBox_Dynamic.checked(), fl().CheckBox_Static.checked(),
                fl().CheckBox_Static.enabled(), fl().CheckBox_Altitude.checked()};
    }
};

TEST_F(Filters, OpeningQueriesAndShows) {
    form->ConfigureFilters.user_click();
    EXPECT_EQ(wire(1), frame({0x70}));
    EXPECT_TRUE(fl().visible());
    EXPECT_EQ(fl().caption(), "Configure Filters");
    EXPECT_EQ(fl().CheckBox_Static.hint(), "Static filter will not work unless PV filter is on.");
}

TEST_F(Filters, ClearingThePvFilterClearsAndDisablesStatic) {
    fl().CheckBox_Dynamic.user_toggle();
    fl().CheckBox_Static.user_toggle();
    EXPECT_EQ(state(), (std::vector<bool>{true, true, true, false}));
    fl().CheckBox_Dynamic.user_toggle();
    EXPECT_EQ(state(), (std::vector<bool>{false, false, false, false}));
    // Turning the PV filter on again enables the static box but does not bring back its tick.
    fl().CheckBox_Dynamic.user_toggle();
    EXPECT_EQ(state(), (std::vector<bool>{true, false, true, false}));
}

TEST_F(Filters, ReportsFillInOrderAndApplySendsWhatIsShown) {
    // Bytes 1 to 3 are PV, static and altitude, and a nonzero value such as 2 counts as on. The
    // second case follows one with PV on, so clearing PV unticks static; static must be filled
    // after PV for its reported tick to survive.
    struct Case {
        Bytes report;
        std::vector<bool> state;
    } cases[] = {
        {{0x70, 1, 1, 0, 0}, {true, true, true, false}},
        {{0x70, 0, 1, 1, 0}, {false, true, false, true}}, // ticked, yet disabled
        {{0x70, 0, 0, 1, 0}, {false, false, false, true}},
        {{0x70, 2, 0, 0, 0}, {true, false, true, false}},
    };
    for (const Case& c : cases) {
        report(c.report);
        EXPECT_EQ(state(), c.state) << int(c.report[1]) << int(c.report[2]);
    }
    report({0x70, 0, 1, 1, 0});
    fl().Button_Apply.user_click();
    // The static tick is sent as shown even though its box is disabled.
    EXPECT_EQ(wire(1), frame({0x70, 0, 1, 1, 0}));
    report({0x70, 1, 1, 1, 0, 0}); // five bytes
    // The overlong packet would have ticked the PV filter; the state is still that of the last
    // four-byte report.
    EXPECT_EQ(state(), (std::vector<bool>{false, true, false, true}));
    fl().show();
    fl().Button_OK.user_click();
    EXPECT_EQ(wire(1), frame({0x70, 0, 1, 1, 0}));
    EXPECT_FALSE(fl().visible());
}

} // namespace
