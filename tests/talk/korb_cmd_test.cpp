// K7_TALK's keystroke tables, help screen and dialogues on the in-memory console.
#include "korb/k_codec.h"
#include "talk/korb_cmd.h"
#include "talk/korb_utl.h"
#include "talk/korbtalk.h"
#include "tests/common/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

using platform::conio::MemoryConsole;

// Runs the dialogues without a terminal: keys are queued on the in-memory console, proc_kbd
// consumes them, and the tests look at the packet built, the text on the screen and the global
// reply table, which is indexed by report code.
class KorbCmd : public testing::Test {
protected:
    void SetUp() override {
        talk::set_console(screen);
        talk::set_key_wait(nullptr);
        // The current window is global too, so a test that left another one selected would
        // otherwise affect the next.
        talk::curr_win = talk::kAutoWindow;
        talk::initialize_screen();
        talk::new_cmd_window();
        // Tests compare exact counts in this table, so nothing may be left over from an earlier
        // test.
        for (auto& r : talk::reply)
            r = 0;
    }
    // Finds text only when it lies within one row. Rows count from 1, and text from an earlier run
    // in the same test may still be there, so a check that something is absent has to come before
    // the run that prints it.
    bool screen_has(const std::string& text) const {
        for (int row = 1; row <= platform::conio::kScreenHeight; ++row)
            if (screen.row_text(row).find(text) != std::string::npos)
                return true;
        return false;
    }
    // Runs one key through the dispatcher with scripted answers; returns the command built.
    korb::KORBPKT run(int key, const std::string& answers) {
        // All answers are queued before the dispatch because the dialogue reads them inside
        // proc_kbd, before it returns.
        screen.push_keys(answers);
        korb::KORBPKT cmd;
        // The packet is filled in place. An aborted dialogue leaves code 0, which the tests take
        // as nothing to send.
        talk::proc_kbd(cmd, key, talk::reply);
        return cmd;
    }
    // Copies only the len bytes in use, since buf is larger than the packet's data.
    static std::vector<std::uint8_t> data(const korb::KORBPKT& c) {
        return {c.buf.begin(), c.buf.begin() + c.len};
    }
    MemoryConsole screen;
};

TEST_F(KorbCmd, HelpScreenListsTheTablesInThreeColumns) {
    talk::display_cmds(talk::kMainMenu);
    EXPECT_EQ(screen.row_text(2).substr(0, 26), "  V  --  show K7_talk ver ");
    // Column k holds the entries from k x rows on.
    EXPECT_EQ(screen.row_text(2).substr(26, 26), "  t 0x21 show time        ");
    // This text is one short of the 26 columns because row_text drops trailing blanks; for the
    // same reason an empty row reads as "".
    EXPECT_EQ(screen.row_text(2).substr(52), "  O 0x35 set  I/O options");
    EXPECT_EQ(screen.row_text(3).substr(0, 26), " ^W  --  repeat command   ");
    // The last entry has index 35: 35 / 12 gives column 2, which starts at offset 52, and 35 % 12
    // = 11 gives row 2 + 11 = 13.
    EXPECT_EQ(screen.row_text(13).substr(52), "  U 0xBC port configure"); // 36 entries, 12 rows
    EXPECT_EQ(screen.row_text(14), "");
    // cell takes the column first. Column 3 holds the key of the first entry and column 29 (26 +
    // 3) that of the second column's first entry.
    EXPECT_EQ(screen.cell(3, 2).attr & 0x08, 0x08); // local entries in high intensity
    EXPECT_EQ(screen.cell(29, 2).attr & 0x08, 0);

    talk::new_cmd_window();
    talk::display_cmds(talk::kSuperMenu);
    // Five entries in three columns need two rows. They run downwards first, so f stands under d,
    // s under p, and the third column has only o.
    EXPECT_EQ(screen.row_text(2), "  d 0x15 Datum Index        p 0x20 Std PosVel spkt    "
                                  "o 0x4A PPS Definition");
    EXPECT_EQ(screen.row_text(3), "  f 0x19 UTM Control        s 0x26 Save to NV Memory");
}

TEST_F(KorbCmd, ConfirmationEchoesTheEntryOrSaysTheKeyIsUnknown) {
    // Only the key is filled in; confirm_keystroke looks it up in the menu and completes the
    // record.
    talk::KB_CMD rec{'D', 0, 0, "", nullptr};
    talk::confirm_keystroke(talk::kMainMenu, rec);
    EXPECT_TRUE(screen_has(" ' D' 0x62 *set DGPS mode     (old form; newer command preferred)"));
    EXPECT_EQ(rec.replycode, 0x82);

    rec = {'Z', 0, 0, "", nullptr};
    talk::confirm_keystroke(talk::kMainMenu, rec);
    EXPECT_TRUE(screen_has("Keystroke Unknown"));
    // An unknown key is turned into Esc with no command code, so nothing can be sent for it.
    EXPECT_EQ(rec.kbch, 27);
    EXPECT_EQ(rec.cmdcode, 0);

    // Control keys are shown as a caret and the letter 64 higher: 11 + 64 = 75, which is K.
    rec = {11, 0, 0, "", nullptr}; // ^K
    talk::confirm_keystroke(talk::kMainMenu, rec);
    EXPECT_TRUE(screen_has(" '^K' 0x1E clear battery RAM"));
    EXPECT_EQ(talk::get_menu(5), nullptr);
}

TEST_F(KorbCmd, PlainQueryAwaitsItsReplyAndTheRelatedReports) {
    const auto cmd = run('w', "");
    EXPECT_EQ(cmd.code, 0x37);
    EXPECT_EQ(cmd.len, 0);
    EXPECT_EQ(talk::reply[0x57], 1);
    // Besides its direct answer 0x57, this query marks nine related reports as awaited, one each.
    for (int k : {0x118, 0x117, 0x120, 0x56, 0x43, 0x84, 0x4A, 0x83, 0x42})
        EXPECT_EQ(talk::reply[k], 1) << std::hex << k;
    EXPECT_TRUE(screen_has("...waiting for reply (0x57)"));

    run('h', "");
    // The table is not cleared between the two runs, but 0x4B is not among the reports marked by
    // 'w', so this mark comes from 'h'.
    EXPECT_EQ(talk::reply[0x4B], 1);
}

TEST_F(KorbCmd, TrackingStatusForAllOrOneSatellite) {
    auto cmd = run('>', "0\r");
    EXPECT_EQ(data(cmd), std::vector<std::uint8_t>{0});
    // Satellite 0 asks for all of them and awaits twelve reports. The single query below leaves 1
    // and not 13, so the count is set and not added to.
    EXPECT_EQ(talk::reply[0x5C], 12);
    cmd = run('>', "5\r");
    EXPECT_EQ(data(cmd), std::vector<std::uint8_t>{5});
    EXPECT_EQ(talk::reply[0x5C], 1);
}

TEST_F(KorbCmd, AnInvalidSatelliteAbortsAndSendsNothing) {
    const auto cmd = run('$', "0\r33\r"); // almanac, then SV 33
    // The first answer was valid, yet the bad satellite number still leaves no half-built command
    // behind.
    EXPECT_EQ(cmd.code, 0);
    EXPECT_TRUE(screen_has("SV number must be between 1 and 32 inclusive"));
    EXPECT_TRUE(screen_has("-- aborted --"));
}

TEST_F(KorbCmd, ReceiverConfigurationConvertsTheElevationMaskButKeepsMinusOne) {
    // Pick lists take a digit and Enter. Subcode 0, Set, 3-D, auto DGPS, Land, mask 10
    // degrees, SNR 4, DOP 12, switch -1, age 30.
    auto cmd = run('p', "0\r1\r4\r2\r1\r10\r4\r12\r-1\r30\r");
    ASSERT_EQ(cmd.code, 0xBB);
    ASSERT_EQ(cmd.len, 40);
    EXPECT_EQ(cmd.buf[1], 4);
    EXPECT_EQ(cmd.buf[2], 2);
    EXPECT_EQ(cmd.buf[3], 1);
    // 10 degrees x pi / 180 = 0.17453 radians, stored as a four-byte single from byte 5.
    EXPECT_NEAR(korb::console::bGetSingle(&cmd.buf[5]), 0.17453, 1e-5);
    // The four singles follow one another from byte 5, so the fourth, the switch, starts at 5 + 3
    // x 4 = 17 and the age byte comes at 21.
    EXPECT_EQ(korb::console::bGetSingle(&cmd.buf[17]), -1.0f);
    EXPECT_EQ(cmd.buf[21], 30);

    cmd = run('p', "0\r1\r4\r2\r1\r-1\r4\r12\r-1\r30\r");
    // Converted like an angle, -1 would go out as about -0.01745, so the dialogue has to pass it
    // through as it is.
    EXPECT_EQ(korb::console::bGetSingle(&cmd.buf[5]), -1.0f);
}

// The operating modes are listed as 0, 3 and 4, their codes: a digit typed sends that code,
// Space steps through the same three.
TEST_F(KorbCmd, OperatingModeDigitsAreTheCodesSent) {
    // A digit that is not listed, such as 1, leaves the first choice, 0. Space moves on from the
    // digit typed: "0 " gives 3, and "4 " wraps round to 0.
    const std::pair<const char*, int> cases[] = {{"0", 0},  {"3", 3},   {"4", 4}, {"1", 0},
                                                 {"0 ", 3}, {"0  ", 4}, {"4 ", 0}};
    for (const auto& [typed, code] : cases) {
        const auto cmd = run('p', std::string("0\r1\r") + typed + "\r2\r1\r-1\r-1\r-1\r-1\r30\r");
        ASSERT_EQ(cmd.code, 0xBB) << typed;
        EXPECT_EQ(cmd.buf[1], code) << '"' << typed << '"';
    }
}

TEST_F(KorbCmd, VehicleIdIsAskedUntilItHasFourCharacters) {
    // Set; five flags off; offset 0; eight periods; "ABC" refused, then "CAR1".
    const auto cmd = run('a', "1\r0\r0\r0\r0\r0\r0\r1\r0\r0\r0\r5\r0\r0\r0\rABC\rCAR1\r");
    ASSERT_EQ(cmd.code, 0x7E);
    // The eight periods are two-byte values in bytes 4 to 19, which puts the four ID characters at
    // 20 and the end at 24.
    ASSERT_EQ(cmd.len, 24);
    EXPECT_EQ(std::string(cmd.buf.begin() + 20, cmd.buf.begin() + 24), "CAR1");
    EXPECT_EQ(korb::console::bGetShort(&cmd.buf[4]), 1);  // AL period
    // PV is the fifth period asked for, so it lies at 4 + 4 x 2 = 12.
    EXPECT_EQ(korb::console::bGetShort(&cmd.buf[12]), 5); // PV period

    const auto empty = run('a', "1\r0\r0\r0\r0\r0\r0\r1\r0\r0\r0\r5\r0\r0\r0\r\r");
    EXPECT_EQ(empty.code, 0); // an empty ID aborts
}

TEST_F(KorbCmd, ReceiverPortOffersThePcChangeOnlyForPortOne) {
    // Set; Port 2; 9600; 8; ODD; 1; KORB in; KORB out; yes.
    auto cmd = run('U', "1\r1\r7\r3\r1\r0\r2\r2\ry");
    ASSERT_EQ(cmd.code, 0xBC);
    // The baud rate is asked for once but fills two bytes, hence the two sevens.
    EXPECT_EQ(data(cmd), (std::vector<std::uint8_t>{1, 7, 7, 3, 1, 0, 0, 2, 2, 0}));
    // Has to come before the next run, which prints this very question on the same screen.
    EXPECT_FALSE(screen_has("Change PC serial configuration to match?"));

    // The y confirms the command and the n declines the PC change. In the run above no second
    // letter is queued because the question is not asked.
    cmd = run('U', "1\r0\r7\r3\r1\r0\r2\r2\ryn");
    EXPECT_EQ(cmd.buf[0], 0);
    EXPECT_TRUE(screen_has("Change PC serial configuration to match?"));
}

TEST_F(KorbCmd, SuperpacketOutputAwaitsNoReply) {
    const auto cmd = run('=', "p1\r");
    EXPECT_EQ(cmd.code, 0x8E);
    EXPECT_EQ(data(cmd), (std::vector<std::uint8_t>{0x20, 1}));
    // The plain query 'w' marks this same entry, so its staying 0 shows that switching the output
    // on awaits nothing.
    EXPECT_EQ(talk::reply[0x120], 0);
}

TEST_F(KorbCmd, SetTimeSendsThePcClockAsGpsTimeOrRefusesAClockBefore1980) {
    platform::clock::FixedClock clock(
        platform::clock::from_calendar({2004, 8, 12, 12, 0, 0, 0, 0}));
    talk::set_clock(clock);
    // This flag is global and may have been changed by an earlier test.
    talk::timezone_set = 0;
    auto cmd = run('T', "0\r");
    ASSERT_EQ(cmd.code, 0x2E);
    // 12 August 2004 is a Thursday, four days after the week began on Sunday: 4 x 86400 + 12 x
    // 3600 = 388800 seconds. No leap seconds are added.
    EXPECT_EQ(korb::console::bGetSingle(&cmd.buf[0]), 388800.0f);
    // The full week number is sent, not reduced modulo 1024, which would give 259.
    EXPECT_EQ(korb::console::bGetShort(&cmd.buf[4]), 1283);
    EXPECT_TRUE(screen_has("GPS week 1283 Thu 12:00:00.00"));

    // GPS weeks count from 6 January 1980, so this date has no week number to send. The dialogue
    // gives up before it needs an answer, hence the empty script.
    clock.set_ms(platform::clock::from_calendar({1979, 12, 31, 23, 0, 0, 0, 0}));
    cmd = run('T', "");
    EXPECT_EQ(cmd.code, 0);
    EXPECT_TRUE(screen_has("The PC clock is set before 6 January 1980"));
    platform::clock::SystemClock system;
    talk::set_clock(system);
}

TEST_F(KorbCmd, ManualIoOptionsNeedFourBytes) {
    // The four byte values are typed on one line, separated by blanks. With only two of them, as
    // below, the whole command is dropped instead of being padded.
    auto cmd = run('O', "1\r0\r2 2 0 0\r");
    EXPECT_EQ(cmd.code, 0x35);
    EXPECT_EQ(data(cmd), (std::vector<std::uint8_t>{2, 2, 0, 0}));
    cmd = run('O', "1\r0\r2 2\r");
    EXPECT_EQ(cmd.code, 0);
    EXPECT_TRUE(screen_has("-- aborted --"));
}

// Leaving the keystroke list with Esc selects the auto window again: the reports that follow
// scroll below the list, which stays whole, instead of landing among its rows.
TEST_F(KorbCmd, EscFromTheKeystrokeListLeavesTheListWholeAndReportsBelowIt) {
    // The Esc must be waiting before do_command starts, as that call shows the list and reads the
    // key itself.
    screen.push_key(27);
    talk::do_command('?');
    // A picture of the screen after Esc and before any report, to compare with at the end.
    std::vector<std::string> list;
    for (int row = 1; row <= platform::conio::kScreenHeight; ++row)
        list.push_back(screen.row_text(row));
    const auto prompt = std::find_if(list.begin(), list.end(), [](const std::string& r) {
        return r.find("Enter Keystroke:") != std::string::npos;
    });
    ASSERT_NE(prompt, list.end());
    // The vector counts from 0 and the screen rows from 1.
    const int prompt_row = static_cast<int>(prompt - list.begin()) + 1;
    ASSERT_EQ(prompt_row, 14); // title and 12 rows of three entries above it
    // As the main loop does: each report, then back to the window current before it.
    korb::KORBPKT health;
    health.code = 0x46;
    health.len = 2;
    health.buf[0] = 0;
    health.buf[1] = 0;
    for (int i = 0; i < 3; ++i) {
        const int win = talk::which_window();
        // Each pass displays a fresh copy, so whatever the display does to its packet cannot carry
        // over to the next report.
        korb::KORBPKT p = health;
        talk::display_korb_rpt(p);
        talk::switch_window(win);
    }
    EXPECT_EQ(talk::which_window(), talk::kAutoWindow);
    for (int row = 1; row <= prompt_row; ++row)
        EXPECT_EQ(screen.row_text(row), list[static_cast<std::size_t>(row - 1)]) << row;
    // Shows that the reports did reach the screen; without this, the rows above would also be
    // unchanged if nothing had been printed.
    EXPECT_TRUE(screen_has("Rcvr status code = 0x00"));
}

} // namespace

namespace {

// One row per dialogue branch: the key, the answers typed, and the packet that goes out
// (code 0 and no bytes: nothing is sent). Pick lists take a digit and Enter.
struct DialogueCase {
    // Names the case in failure messages and, through the name generator below, in the test's own
    // name, so it must be unique.
    const char* what;
    int key;
    const char* answers;
    int code;
    std::vector<std::uint8_t> data;
};

class Dialogue : public KorbCmd, public testing::WithParamInterface<DialogueCase> {};

TEST_P(Dialogue, BuildsTheCommand) {
    const auto& c = GetParam();
    const auto cmd = run(c.key, c.answers);
    EXPECT_EQ(cmd.code, c.code) << c.what;
    // With code 0 the data column is not looked at; the abort message is checked instead, so a
    // dialogue that ends silently also fails.
    if (c.code != 0)
        EXPECT_EQ(data(cmd), c.data) << c.what;
    else
        EXPECT_TRUE(screen_has("-- aborted --")) << c.what;
}

// Lays the values out as packet bytes, so a position is compared byte for byte and not within a
// tolerance.
std::vector<std::uint8_t> f32(std::initializer_list<float> values) {
    test_bytes::Bytes b;
    for (float v : values)
        b.f32(v);
    return b.v;
}

// Held as a float because the comparison is exact: the expected angle must round to the same bits
// as the one the dialogue computes.
const float kDeg = static_cast<float>(3.1415926535898 / 180.0);

// In the full I/O menu the first six yes/no answers become bits from the lowest up: 1, 1, 1, 0, 1,
// 0 gives 0x17. Some answers decide what is asked next: with the dynamic filter off, the script
// for 'l' has one answer fewer and the second byte stays 0. Ranges are checked as well, so 40 for
// the DGPS status aborts.
INSTANTIATE_TEST_SUITE_P(
    Keys, Dialogue,
    testing::Values(
        DialogueCase{"cold reset", 11, "0\r", 0x1E, {0x4B}},
        DialogueCase{"factory reset", 11, "1\r", 0x1E, {0x46}},
        DialogueCase{"reset aborted", 11, "\x1b", 0, {}},
        DialogueCase{"ECEF position", 'i', "1\r2\r3\r", 0x23, f32({1, 2, 3})},
        DialogueCase{"ECEF aborted at z", 'i', "1\r2\r\x1b", 0, {}},
        DialogueCase{"accurate ECEF", 'b', "1\r2\r3\r", 0x31, f32({1, 2, 3})},
        DialogueCase{"LLA position", 'I', "45\r-90\r100\r", 0x2B,
                     f32({45 * kDeg, -90 * kDeg, 100})},
        DialogueCase{"accurate LLA", 'B', "45\r-90\r100\r", 0x32,
                     f32({45 * kDeg, -90 * kDeg, 100})},
        DialogueCase{"reference altitude query", 1, "0\r", 0x2A, {}},
        DialogueCase{"reference altitude set", 1, "1\r250\r", 0x2A, f32({250})},
        DialogueCase{"reference altitude off", 1, "2\r", 0x2A, {0xFF}},
        DialogueCase{"I/O options query", 'O', "0\r", 0x35, {}},
        // Full menu: ECEF on, LLA on, MSL out, HAE in, double, superpackets off; ECEF and
        // ENU velocity on; UTC, fix based; pseudoranges on, Doppler-smoothed, dB-Hz.
        DialogueCase{"I/O options full menu",
                     'O',
                     "1\r1\r1\r1\r1\r0\r1\r0\r1\r1\r1\r2\r1\r1\r1\r",
                     0x35,
                     {0x17, 0x03, 0x21, 0x0B}},
        DialogueCase{"system data ionosphere", '$', "2\r", 0x38, {1, 4, 0}},
        DialogueCase{"system data ephemeris", '$', "4\r12\r", 0x38, {1, 6, 12}},
        DialogueCase{"DGPS status for one", '/', "9\r", 0x65, {9}},
        DialogueCase{"DGPS status out of range", '/', "40\r", 0, {}},
        DialogueCase{"DGPS mode query", 'D', "0\r", 0x62, {0xFF}},
        DialogueCase{"DGPS mode set", 'D', "1\r2\r", 0x62, {2}},
        DialogueCase{"sensitivity query", 'e', "0\r", 0x69, {}},
        DialogueCase{"sensitivity on", 'e', "1\r1\r", 0x69, {1, 0xFF}},
        DialogueCase{"filters with dynamic on", 'l', "1\r1\r1\r0\r", 0x70, {1, 1, 0, 0}},
        DialogueCase{"filters with dynamic off", 'l', "1\r0\r1\r", 0x70, {0, 0, 1, 0}},
        DialogueCase{"NMEA query", 'q', "0\r", 0x7A, {0}},
        DialogueCase{"NMEA set GGA and RMC",
                     'q',
                     "1\r5\r1\r0\r0\r0\r0\r0\r1\r",
                     0x7A,
                     {0, 5, 0, 0, 0x01, 0x01}},
        DialogueCase{"receiver configuration query", 'p', "1\r0\r", 0xBB, {3}},
        DialogueCase{"receiver port query", 'U', "0\r2\r", 0xBC, {2}},
        DialogueCase{"receiver port set refused", 'U', "1\r1\r7\r3\r1\r0\r2\r2\rn", 0, {}},
        DialogueCase{"datum query", '=', "d0\r", 0x8E, {0x15}},
        DialogueCase{"datum set", '=', "d1\r12\r", 0x8E, {0x15, 0, 12}},
        DialogueCase{"UTM on", '=', "f0\r", 0x8E, {0x19, 0x45}},
        DialogueCase{"UTM query", '=', "f2\r", 0x8E, {0x19}},
        DialogueCase{"superpacket 0x20 query", '=', "p2\r", 0x8E, {0x20}},
        DialogueCase{"save to NV memory", '=', "s", 0x8E, {0x26}},
        DialogueCase{"PPS parameters query", '=', "o0\r", 0x8E, {0x4A}}),
    [](const auto& tp) {
        // Test names may hold only letters, digits and underscores, so "I/O options query" becomes
        // I_O_options_query. Two texts that differ only in punctuation would collide.
        std::string s = tp.param.what;
        for (auto& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return s;
    });

} // namespace
