// The serial port dialog: the opening queries, filling from 0xBC, Set Port 1 / 2 with and
// without the PC side, and the apply step for Tx All and the factory reset.
#include "dialogs_fixture.h"

#include "korb/k_send_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using namespace watch;
using watch_test::Bytes;
using watch_test::cat;
using watch_test::frame;

// Drives the serial port dialog through its lists and buttons, then compares the frames on the
// wire, the questions asked and the line the PC ends up with. Box answers are scripted before the
// click, because the click runs the whole exchange and the checks follow at once. pick() and
// positions() share one order of the six lists: baud rate, data bits, parity, stop bits, protocol
// in, protocol out. The lists hold positions while frames and LineCodes hold codes, so baud
// position 3 stands for code 8.
struct Serial : watch_test::DialogsFixture {
    TForm_Serial& s() { return dlg->serial; }
    // Selects as a user would, in list order. Fewer than six positions leave the remaining lists
    // untouched; more than six would run past the arrays. Any port other than 1 means port 2.
    void pick(int port, std::initializer_list<int> positions) {
        ui::ComboBox* p1[] = {&s().ComboBox_Port1BaudRate,   &s().ComboBox_Port1DataBits,
                              &s().ComboBox_Port1Parity,     &s().ComboBox_Port1StopBits,
                              &s().ComboBox_Port1ProtocolIn, &s().ComboBox_Port1ProtocolOut};
        ui::ComboBox* p2[] = {&s().ComboBox_Port2BaudRate,   &s().ComboBox_Port2DataBits,
                              &s().ComboBox_Port2Parity,     &s().ComboBox_Port2StopBits,
                              &s().ComboBox_Port2ProtocolIn, &s().ComboBox_Port2ProtocolOut};
        int i = 0;
        for (int pos : positions)
            (port == 1 ? p1 : p2)[i++]->user_select(pos);
    }
    // Finds the lists by name instead of through the members, so the order of names has to match
    // p1 and p2 in pick(). A list with nothing chosen gives -1.
    std::vector<int> positions(int port) {
        std::vector<int> v;
        const char* names[] = {"BaudRate", "DataBits",   "Parity",
                               "StopBits", "ProtocolIn", "ProtocolOut"};
        for (const char* n : names)
            v.push_back(s().find_as<ui::ComboBox>("ComboBox_Port" + std::to_string(port) + n)
                            ->item_index());
        return v;
    }
};

TEST_F(Serial, FormAsDesignedWithNoSelection) {
    EXPECT_EQ(s().caption(), "Serial Port Configuration");
    EXPECT_EQ(s().client_width(), 404);
    EXPECT_EQ(s().client_height(), 219);
    EXPECT_EQ(s().Label_Port2.caption(), "Port 2");
    EXPECT_TRUE(s().Label_Port1.bold());
    EXPECT_EQ(s().ComboBox_Port2ProtocolOut.items(),
              (std::vector<std::string>{"KORB", "NMEA", "LEXO"}));
    EXPECT_EQ(s().ComboBox_Port1DataBits.hint(), "Numer of data bits");
    EXPECT_EQ(s().Button_Port1.caption(), "&Set Port 1");
    EXPECT_EQ(s().Button_Port2.caption(), "Set Port &2");
    EXPECT_EQ(s().Button_Cancel.caption(), "&Close");
    EXPECT_EQ(positions(1), std::vector<int>(6, -1));
    EXPECT_EQ(positions(2), std::vector<int>(6, -1));
}

TEST_F(Serial, MenuAndPanelQueryBothPortsThenShow) {
    for (ui::Control* c : {static_cast<ui::Control*>(&form->ConfigureSerial),
                           static_cast<ui::Control*>(&form->Panel_Serial)}) {
        // Hidden again each round, or the second visible() check would pass on the dialog the
        // first click opened.
        s().hide();
        c->user_click();
        EXPECT_EQ(wire(1), cat({frame({0xBC, 0x00}), frame({0xBC, 0x01})})) << c->name();
        EXPECT_TRUE(s().visible());
    }
}

TEST_F(Serial, ReportsFillThePanelOfTheirPort) {
    // The bytes after 0xBC are the port, two baud codes, data bits, parity, stop bits, a zero,
    // protocol in, protocol out and a zero. The second case has differing baud codes 9 and 8; the
    // list shows position 9 - 5 = 4, so the first one counts. Code 4 falls before the first entry
    // and gives -1.
    struct Case {
        const char* what;
        Bytes report;
        int port;
        std::vector<int> positions;
    } cases[] = {
        {"port 1, 9600 8-O-1, KORB", {0xBC, 0, 7, 7, 3, 1, 0, 0, 2, 2, 0}, 1, {2, 0, 1, 0, 0, 0}},
        {"port 2, 38400 8-N-2, RTCM in, LEXO out",
         {0xBC, 1, 9, 8, 3, 0, 1, 0, 8, 1, 0},
         2,
         {4, 0, 0, 1, 2, 2}},
        {"input mask 3 and a baud code below the list",
         {0xBC, 0, 4, 4, 3, 2, 0, 0, 3, 4, 0},
         1,
         {-1, 0, 2, 0, -1, 1}},
    };
    for (const Case& c : cases) {
        report(c.report);
        EXPECT_EQ(positions(c.port), c.positions) << c.what;
    }
    // Both panels are noted before the reports that must be ignored. Those carry baud code 5,
    // which would show as position 0, while port 1 now stands at -1 and port 2 at 4, so an
    // accepted report could not go unnoticed.
    const std::vector<int> port2 = positions(2);
    const std::vector<int> port1 = positions(1);
    report({0xBC, 2, 5, 5, 3, 0, 0, 0, 2, 2, 0});    // no such panel
    report({0xBC, 0, 5, 5, 3, 0, 0, 0, 2, 2, 0, 0}); // 11 bytes
    open_com2();
    rec(1).monitored = 1;
    report({0xBC, 1, 5, 5, 3, 0, 0, 0, 2, 2, 0}, 2); // a monitored port, not the displayed one
    EXPECT_EQ(positions(1), port1);
    EXPECT_EQ(positions(2), port2);
}

TEST_F(Serial, SetWithoutChangingThePc) {
    pick(2, {3, 0, 2, 1, 1, 1}); // 19200 8-E-2, LEXO in, NMEA out
    box.answers = {ui::MsgResult::No, ui::MsgResult::Yes};
    s().Button_Port2.user_click();
    // Baud position 3 becomes code 8 in both baud bytes. Protocol position 1 is code 1 on the
    // input side but 4 on the output side, so the two lists need separate tables. The second frame
    // is the save to Flash, sent for the Yes to the second question.
    EXPECT_EQ(wire(1), cat({frame({0xBC, 1, 8, 8, 3, 2, 1, 0, 1, 4, 0}), frame({0x8E, 0x26})}));
    ASSERT_EQ(box.asked.size(), 2u);
    EXPECT_EQ(box.asked[0], (ui::MessageRequest{"Change PC com settings to match?", "Update PC?",
                                                ui::MsgButtons::YesNo, ui::MsgIcon::None, 1}));
    EXPECT_EQ(box.asked[1],
              (ui::MessageRequest{"Do you wish to save the receiver settings to Flash memory?",
                                  "Warning", ui::MsgButtons::YesNo, ui::MsgIcon::Warning, 2}));
    // The No to the first question keeps the PC at 9600 8-O-1 although the receiver port was told
    // 19200.
    EXPECT_EQ(rec(0).line, k9600_8O1);
    EXPECT_EQ(pc_speed(1), B9600);
}

TEST_F(Serial, SetPort1WithThePcChangesTheCurrentPortAndTheLine) {
    pick(1, {3, 0, 0, 0, 0, 0}); // 19200 8-N-1, KORB
    box.answers = {ui::MsgResult::Yes, ui::MsgResult::No};
    s().Button_Port1.user_click();
    // Port 0xFF: whichever receiver port this PC is on; no save to Flash.
    EXPECT_EQ(wire(1), frame({0xBC, 0xFF, 8, 8, 3, 0, 0, 0, 2, 2, 0}));
    EXPECT_EQ(form->Panel_Serial.caption(), "COM1 19200, 8-N-1");
    // LineCodes runs baud, data bits, parity, stop bits: 8 is 19200, 3 is 8 data bits, then no
    // parity and one stop bit.
    EXPECT_EQ(rec(0).line, (LineCodes{8, 3, 0, 0}));
    EXPECT_EQ(pc_speed(1), B19200);
    EXPECT_EQ(rec(0).device.queued_output(), 0u);
}

TEST_F(Serial, TheLineChangesOnlyAfterQueuedFramesHaveLeft) {
    // More than the pseudo-terminal takes at once: the rest waits in the port's queue.
    korb::monitor::PacketBytes big;
    std::vector<std::uint8_t> body(120, 0x55);
    body[0] = 0x8E;
    ASSERT_EQ(korb::monitor::cmd_0xxx(big, body), 0);
    for (int i = 0; i < 400; ++i)
        write_packet(rec(0), big.span());
    // Without a backlog at this point the test would prove nothing about waiting.
    ASSERT_GT(rec(0).device.queued_output(), 0u);
    // The receiver's side reads slowly meanwhile.
    const Bytes tail = frame({0xBC, 0xFF, 8, 8, 3, 1, 0, 0, 2, 2, 0});
    Bytes got;
    // Reading needs its own thread: the click below waits for the queue to drain, which it cannot
    // do while nobody empties the other end. The loop is bounded, so the thread ends even if the
    // tail never arrives. Between here and join() only EXPECT checks are used, since an ASSERT
    // would return and destroy a running thread.
    std::thread reader([&] {
        for (int i = 0; i < 400; ++i) {
            const Bytes b = com[0].take(10);
            got.insert(got.end(), b.begin(), b.end());
            // Compares from the back: the set command is the last frame sent, so once got ends
            // with it everything has arrived.
            if (got.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), got.rbegin()))
                return;
        }
    });
    pick(1, {3, 0, 1, 0, 0, 0});
    box.answers = {ui::MsgResult::Yes, ui::MsgResult::No};
    s().Button_Port1.user_click();
    EXPECT_EQ(rec(0).device.queued_output(), 0u); // everything had left before the change
    EXPECT_EQ(pc_speed(1), B19200);
    reader.join();
    // Read only after join(), as the reader writes got. The exact total shows that no queued frame
    // was lost or cut by the speed change.
    EXPECT_EQ(got.size(), 400 * frame(body).size() + tail.size());
}

TEST_F(Serial, TxAllChangesEveryOpenPort) {
    open_com2();
    form->Button_TxAllClick();
    pick(1, {4, 0, 2, 1, 0, 0}); // 38400 8-E-2
    box.answers = {ui::MsgResult::Yes, ui::MsgResult::No};
    s().Button_Port1.user_click();
    const Bytes sent = frame({0xBC, 0xFF, 9, 9, 3, 2, 1, 0, 2, 2, 0});
    EXPECT_EQ(wire(1), sent);
    EXPECT_EQ(wire(2), sent);
    for (int n : {1, 2}) {
        EXPECT_EQ(rec(n - 1).line, (LineCodes{9, 3, 2, 1})) << n;
        EXPECT_EQ(pc_speed(n), B38400) << n;
    }
    // Tx All reaches open ports only, so the closed port's record keeps its old line.
    EXPECT_EQ(rec(2).line, k9600_8O1); // COM3 is closed
}

TEST_F(Serial, AnIncompletePanelSendsNothingAndNamesTheList) {
    // Only Protocol In is left unchosen, so the message has to name that list.
    pick(1, {2, 0, 1, 0, -1, 0});
    s().Button_Port1.user_click();
    EXPECT_TRUE(wire(1, false).empty());
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0].text, "Choose the Port 1 Protocol In first; nothing was sent.");
    EXPECT_EQ(box.asked[0].caption, "Serial Port Configuration");
}

TEST_F(Serial, FactoryResetRunsTheApplyStepBackTo9600) {
    // Starts the record at 38400 8-N-1, so the return to 9600 8-O-1 is a visible change.
    rec(0).line = LineCodes{9, 3, 0, 0};
    box.answers = {ui::MsgResult::Yes, ui::MsgResult::Yes};
    form->InitializeFactoryClick();
    // The reset goes out first, then the port settings with baud code 7 and odd parity.
    EXPECT_EQ(wire(1), cat({frame({0x1E, 0x46}), frame({0xBC, 0xFF, 7, 7, 3, 1, 0, 0, 2, 2, 0})}));
    EXPECT_EQ(rec(0).line, k9600_8O1);
    EXPECT_EQ(form->Panel_Serial.caption(), "COM1 9600, 8-O-1");
}

} // namespace
