// The PPS, self-survey, packet mask, LEXO, sensitivity and generic command dialogs: opening
// from the main window, filling from reports through the dispatcher, and the bytes their
// buttons put on the wire (or the message instead).
#include "watch/Track_reports.h"
#include "watch/config_dialogs.h"
#include "watch/convert.h"
#include "watch/main.h"

#include "main_fixture.h"
#include "packet_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace watch;
using watch_test::Bytes;
using watch_test::frame;

using watch_test::P;

// Drives the dialogs without a receiver: reports are built as bytes, put into a port's record and
// dispatched, and what a click sends is read back from the wire and compared byte for byte. The
// packet builders take the identifier as an argument, so one layout serves both the report and the
// set packet expected in return. Tests on the Dialogs fixture often read the wire once just to
// discard an opening query, so that the next reading holds only the packet under test. The tests
// without the fixture check the text conversions that the dialogs rely on.
Bytes pps_8F4A(std::uint8_t id, std::uint8_t on, std::uint8_t base, std::uint8_t pol, double offset,
               float bias) {
    return P({id, 0x4A}).u8(on).u8(base).u8(pol).dbl(offset).sgl(bias).b;
}

// The report 0x7F and the set packet 0x7E share this layout: code, a zero byte, flags, a 16-bit
// toh, eight 16-bit periods and four id bytes, 2 + 1 + 2 + 16 + 4 = 25 bytes in all.
Bytes lexo_7F(std::uint8_t id_code, std::uint8_t flags, std::uint16_t toh,
              std::array<std::uint16_t, 8> periods, std::array<std::uint8_t, 4> id) {
    P p({id_code, 0x00});
    p.u8(flags).u16(toh);
    for (auto v : periods)
        p.u16(v);
    for (auto c : id)
        p.u8(c);
    return p.b;
}

struct Dialogs : watch_test::MainFixture {
    std::unique_ptr<ConfigDialogs> d;

    void SetUp() override {
        // The base fixture has to run first, because the dialogs are built on its form.
        // Registering them as a listener is what lets dispatched reports reach them.
        MainFixture::SetUp();
        d = std::make_unique<ConfigDialogs>(*form);
        d->wire(*form);
        form->add_report_listener(*d);
        quiet_start();
    }
    // One packet of COMn handed to the dispatcher as the drain hands it.
    void deliver(const Bytes& packet, int port = 1) {
        PortRecord& r = rec(port - 1);
        // The identifier goes into code and the rest into buf, so last_length is one less than the
        // packet: a 17-byte 0x8F-4A counts as 16. The packet must hold at least one byte.
        r.collector.code = packet[0];
        std::copy(packet.begin() + 1, packet.end(), r.collector.buf.begin());
        r.collector.last_length = static_cast<std::int32_t>(packet.size() - 1);
        dispatch_report(*form, r);
    }
    // COM2 and COM3 open as well, COM2 monitored, nothing pending on any wire.
    void open_others() {
        form->MenuCOM_OpenAllClick();
        for (int i = 1; i < 3; ++i)
            rec(i).detection_countdown = 0;
        // COM2 is processed without being displayed and COM3 is neither, which separates dialogs
        // that follow any processed port from those that follow only the displayed one.
        rec(1).monitored = 1;
        rec(2).monitored = 0;
        for (int n = 1; n <= 3; ++n)
            wire(n, false);
    }
    void expect_message(const std::string& text, const std::string& caption) {
        // A failed ASSERT here returns only from this helper; the calling test goes on.
        ASSERT_FALSE(box.asked.empty());
        EXPECT_EQ(box.asked.back().text, text);
        EXPECT_EQ(box.asked.back().caption, caption);
        // Emptied so that the next call cannot pass on an old message.
        box.asked.clear();
        EXPECT_TRUE(wire(1, false).empty()) << "nothing is sent after a message";
    }
};

TEST_F(Dialogs, OpeningSendsTheQueriesThenShowsTheForm) {
    struct Case {
        ui::MenuItem& item;
        ui::Form& form;
        Bytes sent;
    };
    // The generic dialog has nothing to ask the receiver, so its expected bytes are empty and the
    // wire is read with false.
    const Case cases[] = {
        {form->ConfigurePPSChar, d->pps,
         watch_test::cat({frame({0x8E, 0x4A}), frame({0x8E, 0x4E})})},
        {form->ConfigureSelfSurvey, d->self_survey, frame({0x8E, 0xA9})},
        {form->ConfigurePacketMasks, d->packet_masks, frame({0x8E, 0xA5})},
        {form->ConfigureLEXO, d->lexo, frame({0x7E})},
        {form->ConfigureSensivityMode, d->sensitivity, frame({0x69})},
        {form->GenericKORBCommand1, d->generic, {}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.form.visible()) << c.form.name();
        c.item.user_click();
        EXPECT_EQ(wire(1, !c.sent.empty()), c.sent) << c.form.name();
        EXPECT_TRUE(c.form.visible()) << c.form.name();
        c.item.user_click(); // again: the query again, the form stays shown
        EXPECT_EQ(wire(1, !c.sent.empty()), c.sent) << c.form.name();
        EXPECT_TRUE(c.form.visible());
    }
}

TEST_F(Dialogs, PpsShowsTheReceivedCharacteristicsAndSendsThemBackWithTheNewOffset) {
    TForm_PPSOutput& p = d->pps;
    // Everything but the offset and the Set button only displays.
    for (ui::Control* c : std::initializer_list<ui::Control*>{
             &p.ComboBox_Switch, &p.ComboBox_TimeBase, &p.ComboBox_Polarity, &p.Edit_Bias}) {
        EXPECT_FALSE(c->enabled()) << c->name();
        EXPECT_EQ(c->color(), ui::kButtonFace) << c->name();
    }
    for (ui::Control* c : std::initializer_list<ui::Control*>{
             &p.Panel_Output, &p.RadioButton_Always, &p.RadioButton_1SV, &p.RadioButton_3SV,
             &p.Button_SetOutput})
        EXPECT_FALSE(c->enabled()) << c->name();
    EXPECT_TRUE(p.Edit_Offset.enabled());
    EXPECT_TRUE(p.Button_SetChar.enabled());

    // Before any report the bias is empty: nothing can be sent.
    p.Edit_Offset.user_edit("1e-7");
    // The offset holds a good number, yet the send is refused: the empty quotes in the message are
    // the text of the bias edit, which is converted too even though the user cannot change it.
    p.Button_SetChar.user_click();
    expect_message("'' is not a valid floating point value", app.title);

    deliver(pps_8F4A(0x8F, 1, 0, 1, 1.5e-7, 300.0f));
    EXPECT_EQ(p.ComboBox_Switch.selected_text(), "Enabled");
    EXPECT_EQ(p.ComboBox_TimeBase.selected_text(), "GPS");
    EXPECT_EQ(p.ComboBox_Polarity.selected_text(), "Negative");
    EXPECT_EQ(p.Edit_Offset.text(), "1.500e-07");
    EXPECT_EQ(p.Edit_Bias.text(), "300.00");
    p.Edit_Offset.user_edit("2e-7");
    p.Button_SetChar.user_click();
    // Everything but the offset must equal the report just received; only the identifier changes
    // from 0x8F to 0x8E.
    EXPECT_EQ(wire(1), frame(pps_8F4A(0x8E, 1, 0, 1, 2e-7, 300.0f)));

    p.Edit_Offset.user_edit("");
    p.Button_SetChar.user_click();
    expect_message("'' is not a valid floating point value", app.title);
    // A decimal comma is refused, not read as 1.
    p.Edit_Offset.user_edit("1,5e-7");
    p.Button_SetChar.user_click();
    expect_message("'1,5e-7' is not a valid floating point value", app.title);

    // The 20-byte form and other lengths leave the dialog alone.
    Bytes long_form = pps_8F4A(0x8F, 0, 1, 0, 9e-7, 5.0f);
    // Four more bytes raise the length without the identifier from 16 to 20, and the short form
    // below has 15. Both carry values unlike those on show, so a report wrongly accepted would
    // change the switch and the bias.
    watch_test::Bytes four{0, 0, 0, 1};
    long_form.insert(long_form.end(), four.begin(), four.end());
    deliver(long_form);
    Bytes short_form = pps_8F4A(0x8F, 0, 1, 0, 9e-7, 5.0f);
    short_form.pop_back();
    deliver(short_form);
    EXPECT_EQ(p.ComboBox_Switch.selected_text(), "Enabled");
    EXPECT_EQ(p.Edit_Bias.text(), "300.00");

    // A value the list does not hold goes back as received, not as 0xFF.
    deliver(pps_8F4A(0x8F, 2, 1, 0, 0.0, 12.5f));
    // The list has no entry for 2, so the combo box cannot supply the byte. The dialog has to
    // remember the received value for the send that follows.
    EXPECT_EQ(p.ComboBox_Switch.item_index(), -1);
    p.Button_SetChar.user_click();
    EXPECT_EQ(wire(1), frame(pps_8F4A(0x8E, 2, 1, 0, 0.0, 12.5f)));
}

TEST_F(Dialogs, PpsFollowsAnyProcessedPortButTheOutputModeOnlyTheDisplayedOne) {
    open_others();
    TForm_PPSOutput& p = d->pps;
    deliver(pps_8F4A(0x8F, 0, 1, 0, -2.5e-6, 40.0f), 2); // monitored COM2
    EXPECT_EQ(p.ComboBox_TimeBase.selected_text(), "UTC");
    EXPECT_EQ(p.Edit_Offset.text(), "-2.500e-06");
    // Carries 41 so that acceptance would show: the bias has to stay at the 40 from COM2.
    deliver(pps_8F4A(0x8F, 1, 0, 0, 0.0, 41.0f), 3); // COM3: neither monitored nor displayed
    EXPECT_EQ(p.Edit_Bias.text(), "40.00");
    deliver(pps_8F4A(0x8F, 1, 0, 0, 0.0, 42.0f)); // the last one received wins
    EXPECT_EQ(p.Edit_Bias.text(), "42.00");

    struct Case {
        std::uint8_t mode;
        bool always, one, three;
    };
    // Modes 2, 3 and 4 light Always, 1SV and 3SV. Mode 3 comes twice so that 5 and 0 each follow a
    // lit button and must put it out. Ending on 0 leaves all three dark for the two rejected
    // reports below.
    const Case cases[] = {{2, true, false, false}, {4, false, false, true},
                          {3, false, true, false}, {5, false, false, false},
                          {3, false, true, false}, {0, false, false, false}};
    for (const Case& c : cases) {
        deliver({0x8F, 0x4E, c.mode});
        EXPECT_EQ(p.RadioButton_Always.checked(), c.always) << int(c.mode);
        EXPECT_EQ(p.RadioButton_1SV.checked(), c.one) << int(c.mode);
        EXPECT_EQ(p.RadioButton_3SV.checked(), c.three) << int(c.mode);
    }
    deliver({0x8F, 0x4E, 2}, 2); // monitored only: not shown
    EXPECT_FALSE(p.RadioButton_Always.checked());
    deliver({0x8F, 0x4E, 2, 0}); // wrong length
    EXPECT_FALSE(p.RadioButton_Always.checked());

    // With Tx All lit the offset goes to every open port.
    form->Button_TxAll.user_click();
    // Every port gets the values on show, which came from the last accepted report on COM1, and
    // not values of its own.
    p.Button_SetChar.user_click();
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(wire(n), frame(pps_8F4A(0x8E, 1, 0, 0, 0.0, 42.0f))) << "COM" << n;
}

TEST_F(Dialogs, SelfSurveyShowsTheParametersAndOkSendsWithoutClosing) {
    TForm_SelfSurvey& s = d->self_survey;
    form->ConfigureSelfSurvey.user_click();
    wire(1);
    deliver(P({0x8F, 0xA9}).u8(1).u8(0).u32(2000).u32(0).b);
    EXPECT_TRUE(s.CheckBox_EnableSurvey.checked());
    EXPECT_FALSE(s.CheckBox_Flag.checked());
    EXPECT_EQ(s.Edit_Limit.text(), "2000");
    s.Button_OK.user_click();
    EXPECT_EQ(wire(1), frame(P({0x8E, 0xA9}).u8(1).u8(0).u32(2000).u32(0).b));
    EXPECT_TRUE(s.visible());

    // A flag byte of 7 ticks the box like 1 does, and the limit is shown as a signed number, so
    // 0xFFFFFFFF reads -1.
    deliver(P({0x8F, 0xA9}).u8(0).u8(7).u32(0xFFFFFFFFu).u32(0).b);
    EXPECT_FALSE(s.CheckBox_EnableSurvey.checked());
    EXPECT_TRUE(s.CheckBox_Flag.checked());
    EXPECT_EQ(s.Edit_Limit.text(), "-1");
    // The last field has two bytes instead of four, and the limit of 5 must not appear.
    deliver(P({0x8F, 0xA9}).u8(1).u8(1).u32(5).u16(0).b); // wrong length
    EXPECT_EQ(s.Edit_Limit.text(), "-1");
    deliver(P({0x8F, 0xA9}).u8(1).u8(1).u32(5).u32(0).b, 2); // not the displayed port
    EXPECT_EQ(s.Edit_Limit.text(), "-1");

    struct Case {
        const char* text;
        std::uint32_t sent;
    };
    // The limit is read as a leading signed number: blanks before it and text after it are
    // ignored, so " 300abc" sends 300. A negative value goes out in two's complement, -5 as
    // 0xFFFFFFFB, and both ends of the 32-bit range are accepted.
    const Case cases[] = {{" 300abc", 300},
                          {"+42", 42},
                          {"-5", 0xFFFFFFFBu},
                          {"2147483647", 0x7FFFFFFFu},
                          {"-2147483648", 0x80000000u}};
    for (const Case& c : cases) {
        s.Edit_Limit.user_edit(c.text);
        s.Button_OK.user_click();
        // The enable byte and the flag still come from the last accepted report. Its flag was 7,
        // but the check box can only send 1.
        EXPECT_EQ(wire(1), frame(P({0x8E, 0xA9}).u8(0).u8(1).u32(c.sent).u32(0).b)) << c.text;
    }
    // No digits at the start, a blank between sign and digits, or a value just past the range:
    // each must give the message and not a limit cut to fit.
    for (const char* bad : {"", "abc", " - 5", "2147483648", "99999999999999999999"}) {
        s.Edit_Limit.user_edit(bad);
        s.Button_OK.user_click();
        expect_message("Self Survey Limit: enter a whole number from -2147483648 to 2147483647. "
                       "Nothing was sent.",
                       "Self Survey");
    }
    s.Button_Close.user_click();
    EXPECT_FALSE(s.visible());
}

TEST_F(Dialogs, PacketMasksShowBitsFiveToSevenAndOkClearsTheOthers) {
    TForm_PacketMasks& m = d->packet_masks;
    struct Case {
        Bytes report;
        bool b5, b6, b7;
        Bytes sent;
    };
    // The fourth byte holds the bits. In the third case 0x5F is bits 0 to 4 and 6, so only Bit6 is
    // ticked and 0x40 is sent; the 0xFF before it goes back as zero, as do the last two bytes of
    // the second case.
    const Case cases[] = {
        {{0x8F, 0xA5, 0x00, 0xE0, 0x00, 0x00}, true, true, true, {0x8E, 0xA5, 0x00, 0xE0, 0, 0}},
        {{0x8F, 0xA5, 0x01, 0x20, 0xFF, 0xFF}, true, false, false, {0x8E, 0xA5, 0x00, 0x20, 0, 0}},
        {{0x8F, 0xA5, 0xFF, 0x5F, 0x00, 0x00}, false, true, false, {0x8E, 0xA5, 0x00, 0x40, 0, 0}},
        {{0x8F, 0xA5, 0x00, 0x80, 0x00, 0x00}, false, false, true, {0x8E, 0xA5, 0x00, 0x80, 0, 0}},
    };
    for (const Case& c : cases) {
        deliver(c.report);
        EXPECT_EQ(m.CheckBox_B2Bit5.checked(), c.b5);
        EXPECT_EQ(m.CheckBox_B2Bit6.checked(), c.b6);
        EXPECT_EQ(m.CheckBox_B2Bit7.checked(), c.b7);
        m.Button_OK.user_click();
        EXPECT_EQ(wire(1), frame(c.sent));
    }
    deliver({0x8F, 0xA5, 0x00, 0xE0, 0x00}); // wrong length
    // Only bit 7 is ticked after the last case. The rejected 0xE0 would have ticked all three, and
    // the two toggles below would then have cleared bits instead of completing 0xE0.
    EXPECT_FALSE(m.CheckBox_B2Bit5.checked());
    m.CheckBox_B2Bit5.user_toggle();
    m.CheckBox_B2Bit6.user_toggle();
    m.Button_OK.user_click();
    EXPECT_EQ(wire(1), frame({0x8E, 0xA5, 0x00, 0xE0, 0, 0}));
}

TEST_F(Dialogs, LexoShowsReport7FFromAnyProcessedPort) {
    open_others();
    TForm_LEXO& l = d->lexo;
    // The low five bits of 0xF5 are 10101, so the boxes alternate starting with a ticked one; the
    // three high bits have no box and must not matter. The period 65535 shows that the fields are
    // unsigned.
    deliver(lexo_7F(0x7F, 0xF5, 30, {1, 2, 3, 4, 5, 6, 7, 65535}, {'A', 0, 'C', 'D'}), 2);
    const bool flags[] = {true, false, true, false, true};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(l.flag_boxes()[i]->checked(), flags[i]) << i;
    EXPECT_EQ(l.Edit_TOH.text(), "30");
    const char* periods[] = {"1", "2", "3", "4", "5", "6", "7", "65535"};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(l.period_edits()[i]->text(), periods[i]) << i;
    EXPECT_EQ(l.Edit_VehID.text(), "A"); // a zero byte ends the text
    // Flag 0x02 ticks CS alone, the empty list gives eight zero periods, and the byte 0xE9 is
    // shown as the Latin-1 character.
    deliver(lexo_7F(0x7F, 0x02, 0, {}, {'Z', 'V', 0xE9, '1'}));
    EXPECT_EQ(l.Edit_VehID.text(), "ZV\u00E91");
    EXPECT_TRUE(l.CheckBox_CS.checked());
    EXPECT_FALSE(l.CheckBox_ID.checked());
    // One byte short. Its toh of 9 must not replace the 0 on show.
    Bytes wrong = lexo_7F(0x7F, 0x1F, 9, {}, {'X', 'X', 'X', 'X'});
    wrong.pop_back();
    deliver(wrong);
    EXPECT_EQ(l.Edit_TOH.text(), "0");
}

TEST_F(Dialogs, LexoApplySendsTheFieldsOrTheFirstConversionError) {
    TForm_LEXO& l = d->lexo;
    form->ConfigureLEXO.user_click();
    wire(1);
    // Flags 0x12 are bits 1 and 4. They and the fifth period, 1, stay untouched through the cases
    // below, which is why each expected packet repeats them.
    deliver(lexo_7F(0x7F, 0x12, 0, {0, 0, 0, 0, 1, 0, 0, 0}, {'Z', 'V', '0', '1'}));
    l.Button_Apply.user_click();
    EXPECT_EQ(wire(1),
              frame(lexo_7F(0x7E, 0x12, 0, {0, 0, 0, 0, 1, 0, 0, 0}, {'Z', 'V', '0', '1'})));

    struct Case {
        const char* toh;
        const char* al;
        const char* veh;
        std::uint16_t toh_sent, al_sent;
        std::array<std::uint8_t, 4> id_sent;
    };
    // TOH is read as a floating point number and cut toward zero, then to 16 bits: -3.9 becomes
    // -3, sent as 0xFFFD, and 65536.5 becomes 0. Periods are whole numbers cut the same way: 70000
    // - 65536 = 4464. The id is cut to four characters or filled with zero bytes, and a character
    // outside Latin-1 becomes a question mark.
    const Case cases[] = {
        {"12.7", "70000", "AB", 12, 4464, {'A', 'B', 0, 0}},
        {"-3.9", "-1", "ABCDEF", 0xFFFD, 0xFFFF, {'A', 'B', 'C', 'D'}},
        {" 1e3 ", " 7 ", "", 1000, 7, {0, 0, 0, 0}},
        {"65536.5", "0", "\u00E9\u20AC", 0, 0, {0xE9, '?', 0, 0}},
    };
    for (const Case& c : cases) {
        l.Edit_TOH.user_edit(c.toh);
        l.Edit_AL.user_edit(c.al);
        l.Edit_VehID.user_edit(c.veh);
        l.Button_Apply.user_click();
        EXPECT_EQ(wire(1), frame(lexo_7F(0x7E, 0x12, c.toh_sent, {c.al_sent, 0, 0, 0, 1, 0, 0, 0},
                                         c.id_sent)))
            << c.toh << " " << c.al << " " << c.veh;
    }
    // The three toggles add bits 0, 2 and 3, which is 0x0D, to 0x12 and give 0x1F.
    l.CheckBox_ID.user_toggle();
    l.CheckBox_EC.user_toggle();
    l.CheckBox_FR.user_toggle();
    l.Edit_TOH.user_edit("0");
    l.Edit_VehID.user_edit("");
    l.Button_Apply.user_click();
    EXPECT_EQ(wire(1), frame(lexo_7F(0x7E, 0x1F, 0, {0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0})));

    // The first edit that does not convert stops the send; OK then leaves the form open.
    l.Edit_TOH.user_edit("x");
    // Two edits are bad at once, and the message names 'x', so TOH is converted before AL. Once
    // TOH is mended, the AL error comes up.
    l.Edit_AL.user_edit("");
    l.Button_OK.user_click();
    expect_message("'x' is not a valid floating point value", app.title);
    EXPECT_TRUE(l.visible());
    l.Edit_TOH.user_edit("5");
    l.Button_OK.user_click();
    expect_message("'' is not a valid integer value", app.title);
    l.Edit_AL.user_edit("1.5");
    l.Button_Apply.user_click();
    expect_message("'1.5' is not a valid integer value", app.title);
    l.Edit_AL.user_edit("2");
    // This is 2 to the power 32. The limit is that of a 32-bit integer and not of the 16-bit
    // field, since 70000 was accepted above.
    l.Edit_VR.user_edit("4294967296");
    l.Button_Apply.user_click();
    expect_message("'4294967296' is not a valid integer value", app.title);
    l.Edit_VR.user_edit("3");
    l.Button_OK.user_click();
    // Only now does a packet go out, and OK closes the form because the send succeeded.
    EXPECT_EQ(wire(1), frame(lexo_7F(0x7E, 0x1F, 5, {2, 0, 0, 0, 1, 0, 0, 3}, {0, 0, 0, 0})));
    EXPECT_FALSE(l.visible());
}

TEST_F(Dialogs, SensitivityShowsTheModesAndSendsTheChosenOne) {
    TForm_Sensitivity& s = d->sensitivity;
    form->ConfigureSensivityMode.user_click();
    wire(1);
    // No choice yet: nothing goes out.
    s.Button_Apply.user_click();
    expect_message("Mode After Reset: choose OFF or ON. Nothing was sent.",
                   "Enhanced Sensitivity Mode");

    // The first byte is the current mode and the second the mode after reset. They differ here so
    // that a swap would show.
    deliver({0x89, 0x01, 0x00});
    EXPECT_EQ(s.Panel_CurMode.caption(), " ON");
    EXPECT_EQ(s.ComboBox_NewMode.selected_text(), "OFF");
    s.Button_Apply.user_click();
    // Apply sends the mode and a trailing 0xFF and leaves the form open; OK below sends the same
    // layout and then closes it.
    EXPECT_EQ(wire(1), frame({0x69, 0x00, 0xFF}));
    s.ComboBox_NewMode.user_select(1);
    s.Button_OK.user_click();
    EXPECT_EQ(wire(1), frame({0x69, 0x01, 0xFF}));
    EXPECT_FALSE(s.visible());

    deliver({0x89, 0x00, 0x01});
    EXPECT_EQ(s.Panel_CurMode.caption(), " OFF");
    EXPECT_EQ(s.ComboBox_NewMode.selected_text(), "ON");
    deliver({0x89, 0x01, 0x00, 0x00}); // wrong length
    EXPECT_EQ(s.Panel_CurMode.caption(), " OFF");
    // The current mode is still taken from this report, but 7 has no entry, so the choice is
    // emptied and OK refuses to send, as it did before the first report.
    deliver({0x89, 0x01, 0x07}); // a mode beyond the list: no selection
    EXPECT_EQ(s.Panel_CurMode.caption(), " ON");
    EXPECT_EQ(s.ComboBox_NewMode.item_index(), -1);
    s.Button_OK.user_click();
    expect_message("Mode After Reset: choose OFF or ON. Nothing was sent.",
                   "Enhanced Sensitivity Mode");
}

TEST(EditNumbers, ReadLikeTheMonitorWhateverTheLocale) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Blanks around the number and a leading plus are accepted, and so is a missing digit on one
    // side of the point. Hexadecimal, inf, nan, overflow and trailing text are refused, though a
    // general C conversion would take some of them.
    const Case floats[] = {{"1.5", true, 1.5}, {" -2e-7\t", true, -2e-7}, {"+.5", true, 0.5},
                           {"5.", true, 5.0},  {"1,5", false, 0},         {"", false, 0},
                           {".", false, 0},    {"inf", false, 0},         {"-nan", false, 0},
                           {"0x10", false, 0}, {"1e999", false, 0},       {"- 5", false, 0},
                           {"1.5 m", false, 0}};
    for (const Case& c : floats) {
        double v = 0;
        EXPECT_EQ(text_to_float(c.text, v), c.ok) << c.text;
        // The output is compared only on success; what it holds after a failure is left open.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    struct IntCase {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    // Unlike the self-survey limit, these must convert as a whole: "1.0" is refused and not read
    // as 1.
    const IntCase ints[] = {{" 70000 ", true, 70000}, {"-2147483648", true, INT32_MIN},
                            {"+7", true, 7},          {"2147483648", false, 0},
                            {"1.0", false, 0},        {"0x10", false, 0},
                            {"", false, 0},           {"--1", false, 0}};
    for (const IntCase& c : ints) {
        std::int32_t v = 0;
        EXPECT_EQ(text_to_int(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // 70000.9 is cut to 70000, and 70000 - 65536 = 4464. -1.5 is cut to -1, whose low 16 bits are
    // all ones.
    EXPECT_EQ(low16_of_truncated(70000.9), 4464);
    EXPECT_EQ(low16_of_truncated(-1.5), 0xFFFF);
    EXPECT_EQ(low16_of_truncated(1e300), 0); // a multiple of 65536, no overflow
}

TEST(GenericCommand, TokensToBytes) {
    // After 498 blanks the next character is the 499th, the last one read, so "1f" there yields
    // just 0x01. One more blank pushes the token out altogether and leaves no data.
    const std::string spaces498(498, ' ');
    std::string tokens128, tokens129;
    for (int i = 0; i < 128; ++i)
        tokens128 += "7f ";
    tokens129 = tokens128 + "1";
    struct Case {
        std::string text;
        GenericParse result;
        Bytes bytes;
    };
    // A token is read as hexadecimal up to its first foreign character, so "1g" gives 1 and both
    // "0x" and "0xg1" give 0, but a token with no leading digit, like "zz", is bad. The value must
    // fit a byte: "00ff" does, "1ff" and "-1" do not. After 128 bytes a further token is TooLong
    // even if it is itself bad.
    const Case cases[] = {
        {"8e 15", GenericParse::Ok, {0x8E, 0x15}},
        {"21", GenericParse::Ok, {0x21}},
        {"\t0x8E\r\n0X4a  ff\n", GenericParse::Ok, {0x8E, 0x4A, 0xFF}},
        {"1g 0x 00ff +5 -0", GenericParse::Ok, {0x01, 0x00, 0xFF, 0x05, 0x00}},
        {"1ff", GenericParse::BadData, {}},
        {"8e zz", GenericParse::BadData, {}},
        {"0xg1", GenericParse::Ok, {0x00}},
        {"-1", GenericParse::BadData, {}},
        {"", GenericParse::NoData, {}},
        {" \t\r\n ", GenericParse::NoData, {}},
        {tokens128, GenericParse::Ok, Bytes(128, 0x7F)},
        {tokens129, GenericParse::TooLong, {}},
        {tokens128 + "zz", GenericParse::TooLong, {}},
        // Only the first 499 characters are read.
        {std::string(497, ' ') + "1f", GenericParse::Ok, {0x1F}},
        {spaces498 + "1f", GenericParse::Ok, {0x01}},
        {spaces498 + " 1f", GenericParse::NoData, {}},
    };
    for (const Case& c : cases) {
        GenericCommand cmd;
        EXPECT_EQ(parse_generic_command(c.text, cmd), c.result) << c.text;
        // On a failure the count must be 0, even where earlier tokens were good, as in "8e zz".
        EXPECT_EQ(Bytes(cmd.bytes.begin(), cmd.bytes.begin() + static_cast<long>(cmd.count)),
                  c.bytes)
            << c.text;
    }
}

TEST_F(Dialogs, GenericCommandSendsTheTypedPacketOrNamesTheFault) {
    TForm_GenKORB& g = d->generic;
    g.Edit_KORB.user_edit("8e 15");
    g.Button_Send.user_click();
    EXPECT_EQ(wire(1), frame({0x8E, 0x15}));
    g.Edit_KORB.user_edit("10");
    g.Button_Send.user_click();
    EXPECT_EQ(wire(1), (Bytes{0x10, 0x10, 0x10, 0x10, 0x03})); // the framing doubles it

    struct Case {
        std::string text, message;
    };
    std::string many;
    // 129 tokens of three characters are 387, well inside the 499 that are read, so the message
    // comes from the byte count.
    for (int i = 0; i < 129; ++i)
        many += "00 ";
    const Case cases[] = {{"", "No data to send."},
                          {"   ", "No data to send."},
                          {"1ff", "Error in data"},
                          {many, "Size of data is greater than 128 bytes."}};
    for (const Case& c : cases) {
        g.Edit_KORB.user_edit(c.text);
        g.Button_Send.user_click();
        expect_message(c.message, "Error");
    }
    g.Button_Close.user_click();
    EXPECT_FALSE(g.visible());
}

} // namespace
