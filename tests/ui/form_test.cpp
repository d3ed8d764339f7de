// The form model: named members, change notifications, and which changes run handlers.
#include "ui/form.h"
#include "ui/services.h"
#include "ui/text.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Checks the form model through a small sample form whose handlers only count their calls, and a
// recorder that notes what the form reports to its observer. The tests change controls in two
// ways, by program (set_...) and as the user would (user_...), and compare the counters, since the
// two do not run the same handlers. Parents are declared before the controls that take their
// address, and the handlers are set in the constructor body, when every member exists. The last
// tests cover the scripted dialogs and the text conversion used beside the forms.
struct TForm_Sample : ui::Form {
    TForm_Sample() : ui::Form("Form_Sample") {
        CheckBox_All.on_click = [this] { ++all_clicks; };
        RadioGroup_Mode.set_items({"LLA", "XYZ"});
        RadioGroup_Mode.on_click_item = [this] { ++mode_clicks; };
        ComboBox_Com.set_items({"COM1", "COM2"});
        ComboBox_Com.on_change = [this] { ++combo_changes; };
        Timer_KORB.on_timer = [this] { ++ticks; };
        add_to_main_menu(Menu_File);
    }
    ui::Panel Panel_Top{*this, "Panel_Top"};
    ui::Label Label_Lat{*this, "Label_Lat", &Panel_Top};
    ui::CheckBox CheckBox_All{*this, "CheckBox_All"};
    ui::RadioGroup RadioGroup_Mode{*this, "RadioGroup_Mode"};
    ui::RadioButton Radio_A{*this, "Radio_A", &Panel_Top};
    ui::RadioButton Radio_B{*this, "Radio_B", &Panel_Top};
    ui::RadioButton Radio_Other{*this, "Radio_Other"};
    ui::ComboBox ComboBox_Com{*this, "ComboBox_Com"};
    ui::Timer Timer_KORB{*this, "Timer_KORB"};
    ui::MenuItem Menu_File{*this, "Menu_File"};
    ui::MenuItem Menu_Exit{*this, "Menu_Exit", &Menu_File};
    int all_clicks = 0, mode_clicks = 0, combo_changes = 0, ticks = 0;
};

// Keeps control changes in order with the property bit of each, so a test can compare the whole
// sequence; form changes and raises are only counted.
struct Recorder : ui::FormObserver {
    std::vector<std::pair<std::string, std::uint32_t>> changes;
    int form_changes = 0, raised = 0;
    void control_changed(ui::Control& c, std::uint32_t p) override {
        changes.emplace_back(c.name(), p);
    }
    void form_changed(ui::Form&, std::uint32_t) override { ++form_changes; }
    void bring_to_front(ui::Form&) override { ++raised; }
};

TEST(FormModel, ControlsAreFoundByNameWithTheirKindAndParent) {
    TForm_Sample f;
    ASSERT_NE(f.find("Label_Lat"), nullptr);
    EXPECT_EQ(f.find("Label_Lat")->kind(), ui::Kind::Label);
    EXPECT_EQ(f.find("Label_Lat")->parent(), &f.Panel_Top);
    EXPECT_EQ(f.find_as<ui::ComboBox>("ComboBox_Com"), &f.ComboBox_Com);
    // The name exists but the kind differs, so the typed lookup gives null instead of a wrongly
    // cast control.
    EXPECT_EQ(f.find_as<ui::Edit>("ComboBox_Com"), nullptr);
    EXPECT_EQ(f.find("Nothing"), nullptr);
    ASSERT_EQ(f.menu().size(), 1u);
    EXPECT_EQ(f.menu()[0]->children(), std::vector<ui::MenuItem*>{&f.Menu_Exit});
}

TEST(FormModel, EveryRealChangeIsNotifiedOnce) {
    TForm_Sample f;
    Recorder r;
    f.set_observer(&r);
    f.Label_Lat.set_caption("N 45");
    f.Label_Lat.set_caption("N 45"); // no change, no notice
    f.Label_Lat.set_color(ui::kLime);
    f.Label_Lat.set_visible(false);
    f.Label_Lat.set_enabled(false);
    // Five setter calls, four entries: the repeated caption left none. Comparing the whole list
    // also proves the order and that no extra notice came.
    EXPECT_EQ(r.changes,
              (std::vector<std::pair<std::string, std::uint32_t>>{{"Label_Lat", ui::PropCaption},
                                                                  {"Label_Lat", ui::PropColor},
                                                                  {"Label_Lat", ui::PropVisible},
                                                                  {"Label_Lat", ui::PropEnabled}}));
    f.show();
    f.show(); // already shown: only brought forward
    EXPECT_EQ(r.form_changes, 1);
    EXPECT_EQ(r.raised, 1);
}

TEST(FormModel, ProgramChangesOfChecksAndRadioGroupsRunTheClickHandlerOnce) {
    TForm_Sample f;
    f.CheckBox_All.set_checked(true);
    f.CheckBox_All.set_checked(true);
    // Two calls but one click: the second set_checked(true) changes nothing. The user's toggle
    // below then clears the box and makes it two.
    EXPECT_EQ(f.all_clicks, 1);
    f.CheckBox_All.user_toggle();
    EXPECT_EQ(f.all_clicks, 2);
    EXPECT_FALSE(f.CheckBox_All.checked());

    EXPECT_EQ(f.RadioGroup_Mode.item_index(), -1); // starts with no selection
    f.RadioGroup_Mode.set_item_index(1);
    f.RadioGroup_Mode.set_item_index(1);
    EXPECT_EQ(f.mode_clicks, 1);
    f.RadioGroup_Mode.set_item_index(7); // out of range: no selection
    EXPECT_EQ(f.RadioGroup_Mode.item_index(), -1);
}

TEST(FormModel, ComboBoxRunsItsChangeHandlerOnlyForTheUser) {
    TForm_Sample f;
    f.ComboBox_Com.set_item_index(1);
    // Unlike the check box and radio group above, a selection made by program stays silent, so
    // code that fills in a combo box must do itself whatever the handler would have done.
    EXPECT_EQ(f.combo_changes, 0);
    EXPECT_EQ(f.ComboBox_Com.selected_text(), "COM2");
    f.ComboBox_Com.user_select(0);
    EXPECT_EQ(f.combo_changes, 1);
    EXPECT_EQ(f.ComboBox_Com.selected_text(), "COM1");
}

TEST(FormModel, RadioButtonsOfOneParentExcludeEachOther) {
    TForm_Sample f;
    // Radio_Other has no parent control while A and B share Panel_Top. It is checked first, so the
    // later selections would clear it if exclusion covered the whole form.
    f.Radio_Other.set_checked(true);
    f.Radio_A.user_select();
    f.Radio_B.user_select();
    EXPECT_FALSE(f.Radio_A.checked());
    EXPECT_TRUE(f.Radio_B.checked());
    EXPECT_TRUE(f.Radio_Other.checked()); // another parent
}

TEST(FormModel, TimersFireOnlyWhileRunningAndDisabledControlsIgnoreClicks) {
    TForm_Sample f;
    f.Timer_KORB.set_interval(200);
    f.Timer_KORB.fire();
    f.Timer_KORB.set_timer_enabled(false);
    f.Timer_KORB.fire();
    // Two fire() calls, one tick: the second came after the timer was disabled.
    EXPECT_EQ(f.ticks, 1);

    int clicks = 0;
    f.Panel_Top.on_click = [&] { ++clicks; };
    f.Panel_Top.user_click();
    f.Panel_Top.set_enabled(false);
    f.Panel_Top.user_click();
    EXPECT_EQ(clicks, 1);
}

TEST(Services, ScriptedBoxesRecordTheQuestionsAndReturnTheAnswers) {
    ui::ScriptedMessageBox box;
    int ticks_while_open = 0;
    box.while_open = [&] { ++ticks_while_open; };
    box.answers = {ui::MsgResult::No};
    EXPECT_EQ(box.show("Perform cold reset?", "K7_Watch", ui::MsgButtons::YesNo,
                       ui::MsgIcon::Question, 2),
              ui::MsgResult::No);
    // No scripted answer is left for this second question, so the box falls back to OK.
    EXPECT_EQ(box.show("Could not initialize COM3.", "Serial Port Error"), ui::MsgResult::OK);
    ASSERT_EQ(box.asked.size(), 2u);
    EXPECT_EQ(box.asked[0], (ui::MessageRequest{"Perform cold reset?", "K7_Watch",
                                                ui::MsgButtons::YesNo, ui::MsgIcon::Question, 2}));
    // The hook runs once for each box shown, with or without a scripted answer, which lets a test
    // act while a box is open.
    EXPECT_EQ(ticks_while_open, 2);

    ui::ScriptedFileDialog files;
    files.answers = {"/tmp/a.krb", ""};
    std::string path;
    EXPECT_TRUE(files.choose({"", "KORB Files (*.krb)|*.krb", ".krb", " ", false}, path));
    EXPECT_EQ(path, "/tmp/a.krb");
    EXPECT_FALSE(files.choose({}, path)); // cancelled
    EXPECT_FALSE(files.choose({}, path)); // nothing left: cancelled
    // Cancelled questions are recorded too, so asked counts calls, not chosen files.
    EXPECT_EQ(files.asked.size(), 3u);
}

TEST(Text, ReceiverBytesAlwaysGiveValidUtf8) {
    const std::uint8_t bytes[] = {'A', 0xB0, 0x1B, 0xFF, 0x85};
    // 0xB0 and 0xFF become two-byte characters, while the control codes 0x1B and 0x85 each turn
    // into a dot, so five bytes give five visible characters.
    EXPECT_EQ(ui::latin1_to_utf8(bytes), "A\u00B0.\u00FF.");
}

} // namespace
