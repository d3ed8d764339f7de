// K7_TALK's screen regions and prompts on the in-memory console with scripted keys.
#include "talk/korb_utl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using platform::conio::MemoryConsole;

// Gives each test a MemoryConsole of its own and makes it the target of the talk functions, which
// work on globals that outlive a test. Keys pushed into the console before a call are what the
// prompt in that call reads, and the assertions then look at the screen rows, the return value and
// cmd_esc(). SetUp ends in the command window, so output through con() lands in the upper region
// unless a test switches.
class KorbUtl : public testing::Test {
protected:
    void SetUp() override {
        talk::set_console(screen);
        talk::set_key_wait(nullptr); // keys come from the console's script
        // An earlier test may have left another window current, so the start value is put back
        // before the screen is drawn.
        talk::curr_win = talk::kAutoWindow;
        talk::initialize_screen();
        talk::switch_window(talk::kCmdWindow);
    }
    // Rows count from 1, and each row is searched alone, so a text that wraps onto a second row is
    // not found.
    bool screen_has(const std::string& text) const {
        for (int row = 1; row <= platform::conio::kScreenHeight; ++row)
            if (screen.row_text(row).find(text) != std::string::npos)
                return true;
        return false;
    }
    MemoryConsole screen;
};

TEST_F(KorbUtl, FreshCommandWindowClearsTheOldCommandTextAndWritesTheTitle) {
    talk::new_cmd_window();
    // Every text starts with a line break, so the nine lines leave the title row alone and fill
    // rows 2 to 10, the same rows that must be blank after the second new_cmd_window().
    for (int i = 2; i <= 10; ++i)
        talk::con().cprintf("\r\ncommand line %d", i);
    talk::switch_window(talk::kAutoWindow);
    talk::con().cputs("\r\nauto text");
    EXPECT_EQ(screen.row_text(12), "auto text");

    talk::new_cmd_window();
    EXPECT_EQ(screen.row_text(1),
              "       K7_TALK 1.50(7.82)    Use <Esc> to Exit; Use '?' for Help Screen");
    EXPECT_EQ(screen.cell(1, 1).attr, 0x1F); // high intensity white on blue
    EXPECT_EQ(screen.cell(80, 1).attr, 0x1F);
    for (int row = 2; row <= 10; ++row)
        EXPECT_EQ(screen.row_text(row), "") << row;
    EXPECT_EQ(screen.row_text(12), "auto text"); // the auto window's text stays
    EXPECT_EQ(talk::which_window(), talk::kCmdWindow);
    // The cursor is left on the title row itself. Output that follows must move down first, which
    // is why other tests call gotoxy(1, 2) or begin with a line break.
    EXPECT_EQ(screen.wherex(), 1);
    EXPECT_EQ(screen.wherey(), 1);
}

TEST_F(KorbUtl, AutoWindowScrollsInsideItsSpanBelowTheCommandText) {
    talk::new_cmd_window();
    talk::con().cputs("\r\nline two\r\nline three");
    talk::switch_window(talk::kAutoWindow);
    // Forty lines overflow the region on purpose. With command text down to row 3, rows 4 to 24
    // remain, which is 21 rows: the last line, 39, sits on row 24 and row 4 shows 39 - 20 = 19.
    for (int i = 0; i < 40; ++i)
        talk::con().cprintf("\r\nauto %d", i);
    EXPECT_EQ(screen.row_text(2), "line two");
    EXPECT_EQ(screen.row_text(3), "line three");
    EXPECT_EQ(screen.row_text(24), "auto 39");
    EXPECT_EQ(screen.row_text(4), "auto 19");
    EXPECT_EQ(screen.cell(1, 24).attr, 0x07);
    EXPECT_EQ(screen.row_text(25), ""); // row 25 is not part of either region
}

TEST_F(KorbUtl, AbortClassification) {
    // Esc, ^Z and Tab abort, and so do 0, 127 and the tested codes from 0x80 up. Backspace, Enter
    // and the printable characters, tested at both ends (0x20 and 0x7E), must stay usable as
    // input.
    for (int key : {27, 26, 9, 0, 127, 0x80, 0xFF})
        EXPECT_EQ(talk::esc_out(key), 1) << key;
    for (int key : {8, 13, 0x20, 0x61, 0x7E, 0x30})
        EXPECT_EQ(talk::esc_out(key), 0) << key;
}

// One scripted entry with its expected result. An aborted entry also yields 0.0, so only the flag
// tells it from a typed zero.
struct NumberCase {
    const char* keys;
    double value;
    int aborted;
};

class NumberPrompt : public KorbUtl, public testing::WithParamInterface<NumberCase> {};

TEST_P(NumberPrompt, ConvertsOrAborts) {
    const auto& c = GetParam();
    screen.push_keys(c.keys);
    EXPECT_DOUBLE_EQ(talk::ask_dbl("Value: "), c.value);
    EXPECT_EQ(talk::cmd_esc(), c.aborted);
}

// Leading blanks are skipped. An entry with no number in it counts as an abort, just like Esc or
// Tab, which also discard the digits typed before them. In the last case the x is rubbed out, so
// "1" and "2" join to 12.
INSTANTIATE_TEST_SUITE_P(Cases, NumberPrompt,
                         testing::Values(NumberCase{"  12\r", 12.0, 0},
                                         NumberCase{"-3.5\r", -3.5, 0}, NumberCase{"abc\r", 0.0, 1},
                                         NumberCase{"\r", 0.0, 1},
                                         NumberCase{"12\x1b", 0.0, 1},  // Esc
                                         NumberCase{"12\t", 0.0, 1},    // Tab
                                         NumberCase{"1x\b2\r", 12.0, 0} // Backspace
                                         ));

TEST_F(KorbUtl, NumberInputEndsAfterThirtyCharacters) {
    // These are 32 keys. The first 30 are the 28 zeros and "12", which convert to 12 without an
    // Enter, and "99" stays in the queue.
    screen.push_keys(std::string(28, '0') + "1299");
    EXPECT_EQ(talk::ask_long("N: "), 12u);
    EXPECT_EQ(talk::cmd_esc(), 0);
    EXPECT_TRUE(screen.kbhit()); // the two extra keys were not taken
    // The new keys queue up behind the two left-over nines, so both nines have to be read away
    // before the next prompt.
    screen.push_keys("70000\r");
    screen.getch();
    screen.getch();
    // The value is cut to its low 16 bits instead of being refused: 70000 - 65536 = 4464.
    EXPECT_EQ(talk::ask_byte("B: "), static_cast<std::int16_t>(70000 & 0xFFFF));
}

TEST_F(KorbUtl, HexStringFields) {
    std::uint8_t out[21] = {};
    // A run of digits is split into pairs, so "1E00" gives two bytes, while a lone digit such as
    // "5" is a whole value. Lower case is accepted too.
    screen.push_keys("1E00 5 ff\r");
    EXPECT_EQ(talk::ask_hex_string("Bytes: ", out, 21), 4);
    EXPECT_EQ(out[0], 0x1E);
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(out[2], 0x05);
    EXPECT_EQ(out[3], 0xFF);
    EXPECT_EQ(talk::cmd_esc(), 0);

    screen.push_keys("1 2 3\r");
    EXPECT_EQ(talk::ask_hex_string("Bytes: ", out, 2), 2); // at most maxchar values

    // An entry without a single hex value returns 0 and also sets the abort flag.
    screen.push_keys("zz\r");
    EXPECT_EQ(talk::ask_hex_string("Bytes: ", out, 21), 0);
    EXPECT_EQ(talk::cmd_esc(), 1);

    // The marker value shows that a negative limit leaves the buffer untouched, even though valid
    // digits were typed.
    out[0] = 0xAA;
    screen.push_keys("0 1\r");
    EXPECT_EQ(talk::ask_hex_string("Bytes: ", out, -1), 0); // never a negative count
    EXPECT_EQ(out[0], 0xAA);
}

// The index in this table is the value pick_one returns. Entries 0 to 4 are empty, so 5 to 9 can
// be chosen, and a result of 0 is left to mean an abort.
const char* const kSpeeds[] = {"", "", "", "", "", "2400", "4800", "9600", "19200", "38400"};

TEST_F(KorbUtl, PickListSkipsEmptyOptions) {
    // The first Enter names no option and starts the list at 5; the second accepts it. Both must
    // be consumed, or the left-over one would disturb the next pick.
    screen.push_keys("\r\r");
    EXPECT_EQ(talk::pick_one("Baud rate: ", kSpeeds, 10), 5);
    EXPECT_EQ(talk::cmd_esc(), 0);

    screen.push_keys("7\r");
    EXPECT_EQ(talk::pick_one("Baud rate: ", kSpeeds, 10), 7);

    // Entry 9 is the last one, so Space steps past the end, skips the empty entries 0 to 4 and
    // stops at 5, where the Enter pushed below accepts it. The keys already queued survive
    // new_cmd_window().
    screen.push_keys("9 ");
    talk::new_cmd_window();
    screen.push_key(13);
    EXPECT_EQ(talk::pick_one("Baud rate: ", kSpeeds, 10), 5); // Space wraps past the end

    screen.push_keys("3\r"); // "3" names an empty option: start at the first choosable one
    EXPECT_EQ(talk::pick_one("Baud rate: ", kSpeeds, 10), 5);

    screen.push_keys("6\x1a"); // ^Z aborts
    EXPECT_EQ(talk::pick_one("Baud rate: ", kSpeeds, 10), 0);
    EXPECT_EQ(talk::cmd_esc(), 1);
}

TEST_F(KorbUtl, PickListShowsTheCurrentOptionWithItsIndex) {
    screen.push_keys("6");
    talk::pick_one("Baud rate: ", kSpeeds, 10); // aborts when the script runs out
    talk::new_cmd_window();
    // No Enter follows, so the pick ends with the option still on display, and the row shows both
    // the text and the index of entry 8.
    screen.push_keys("8");
    talk::con().gotoxy(1, 2);
    talk::pick_one("Baud rate: ", kSpeeds, 10);
    EXPECT_EQ(screen.row_text(2), "Baud rate: 19200 (8)");
}

TEST_F(KorbUtl, YesNoQuestion) {
    struct Case {
        int key;
        int result;
        const char* shown;
        int aborted;
    };
    // Enter counts as No. Esc returns 0 as well, but writes no answer and sets the flag, so a
    // caller that must tell No from an abort has to ask cmd_esc().
    for (const Case& c : {Case{'y', 1, "Go? (Y/N) YES", 0}, Case{'n', 0, "Go? (Y/N) NO", 0},
                          Case{13, 0, "Go? (Y/N) NO", 0}, Case{27, 0, "Go? (Y/N)", 1}}) {
        talk::new_cmd_window();
        talk::con().gotoxy(1, 2);
        talk::con().cputs("Go?");
        screen.push_key(c.key);
        EXPECT_EQ(talk::ask_verify(), c.result) << c.key;
        EXPECT_EQ(screen.row_text(2), c.shown) << c.key;
        EXPECT_EQ(talk::cmd_esc(), c.aborted) << c.key;
        talk::switch_window(talk::kAutoWindow); // as the main loop does after each key
    }
}

TEST_F(KorbUtl, LineInputEchoesAndStores) {
    char buf[61];
    screen.push_keys("PV,1\r");
    talk::con().gotoxy(1, 2);
    // The result is the number of characters stored, without the terminating zero; an empty line
    // gives 0 and counts as an abort.
    EXPECT_EQ(talk::ask_char_string("command characters: ", buf), 4);
    EXPECT_STREQ(buf, "PV,1");
    EXPECT_EQ(screen.row_text(2), "command characters: PV,1");
    screen.push_keys("\r");
    EXPECT_EQ(talk::ask_char_string("x: ", buf), 0);
    EXPECT_EQ(talk::cmd_esc(), 1);
}

} // namespace

namespace {

// PC clock readings as local time (the fixed clock's offset is 0, so local equals UTC).
std::int64_t local_ms(int y, int mo, int d, int h, int mi, int s) {
    return platform::clock::from_calendar({y, mo, d, h, mi, s, 0, 0});
}

// A PC clock reading, the keys typed at the time zone question, and the expected seconds since the
// GPS epoch, 6 January 1980.
struct PcTimeCase {
    std::int64_t pc_ms;
    const char* tz_keys;
    double gps;
};

class PcTime : public KorbUtl, public testing::WithParamInterface<PcTimeCase> {};

TEST_P(PcTime, ConvertsWithTheTimeZone) {
    const auto& c = GetParam();
    platform::clock::FixedClock clock(c.pc_ms);
    talk::set_clock(clock);
    // The zone is kept in a global once it has been answered. Without this reset, later cases
    // would reuse the first answer and leave their own keys unread.
    talk::timezone_set = 0;
    screen.push_keys(c.tz_keys);
    double gps = -1;
    talk::GPS_time_from_PC(&gps);
    EXPECT_EQ(talk::cmd_esc(), 0);
    EXPECT_DOUBLE_EQ(gps, c.gps);
    platform::clock::SystemClock system;
    talk::set_clock(system);
}

// The result is local time minus the zone. 12 August 2004 is day 4 of week 1283, so noon is 4 *
// 86400 + 43200 = 388800 seconds into the week, and 04:00 at -8 is the same instant. No leap
// seconds are added. A zone ahead of GMT at the epoch gives a negative time, and fractions of an
// hour are accepted. The 2100 case is 43884 days; a 29 February would make it 43885.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcTime,
    testing::Values(PcTimeCase{local_ms(2004, 8, 12, 12, 0, 0), "0\r", 1283 * 604800.0 + 388800},
                    PcTimeCase{local_ms(2004, 8, 12, 4, 0, 0), "-8\r", 1283 * 604800.0 + 388800},
                    PcTimeCase{local_ms(1980, 3, 1, 0, 0, 0), "0\r", 55 * 86400.0},
                    // 15 is outside -14..14: asked again
                    PcTimeCase{local_ms(1980, 1, 6, 0, 0, 0), "15\r14\r", -14 * 3600.0},
                    PcTimeCase{local_ms(1980, 1, 6, 0, 0, 0), "3.5\r", -3.5 * 3600.0},
                    // The Gregorian rule: 2100 has no 29 February.
                    PcTimeCase{local_ms(2100, 3, 1, 0, 0, 0), "0\r", 3791577600.0}));

TEST_F(KorbUtl, TimeZoneIsAskedOncePerRunAndAFailedEntryResets) {
    platform::clock::FixedClock clock(local_ms(2004, 8, 12, 12, 0, 0));
    talk::set_clock(clock);
    talk::timezone_set = 0;
    double gps = 0;
    screen.push_keys("\x1b");
    talk::GPS_time_from_PC(&gps);
    EXPECT_EQ(talk::cmd_esc(), 1);
    EXPECT_EQ(talk::timezone_set, 0);
    // -24 lies outside the accepted range of -14 to 14, so it cannot be mistaken for an answer.
    EXPECT_EQ(talk::timezone_hrs, -24.0);
    EXPECT_TRUE(screen_has("Timezone set failure"));

    screen.push_keys("-8\r");
    talk::GPS_time_from_PC(&gps);
    EXPECT_EQ(talk::timezone_hrs, -8.0);
    // The script is empty by now, so a second question would end as an abort; the zero from
    // cmd_esc() below shows that none was asked.
    talk::GPS_time_from_PC(&gps); // nothing asked the second time
    EXPECT_FALSE(screen.kbhit());
    EXPECT_EQ(talk::cmd_esc(), 0);
    EXPECT_TRUE(screen_has("Local offset relative to GMT is -8.0 hours"));
    platform::clock::SystemClock system;
    talk::set_clock(system);
}

// One reset puts every global back to its start-up value and closes a capture left open.
TEST(TalkState, ResetRestoresTheStartUpValues) {
    // Each global gets a value that differs from its start-up value, so one that the reset forgets
    // shows up below. A global added to the reset needs a line in both halves.
    talk::pdef.port = 2;
    talk::reply[0x8F] = 1;
    talk::num_replies = 5;
    talk::dont_display = 1;
    talk::s_WaitRpt.len = 17;
    talk::curr_win = talk::kCmdWindow;
    talk::text_color[1] = 0x4F;
    talk::timezone_hrs = 3.0;
    talk::timezone_set = 1;
    // A real open stream is needed here, because the reset has to close it as well as clear the
    // pointer.
    talk::korbstream = std::tmpfile();
    ASSERT_NE(talk::korbstream, nullptr);
    talk::korbfilename[0] = 'x';
    talk::korbfiletype = talk::kHourlyFiles;
    talk::file_start_time = 3600;

    talk::reset_talk_state();
    EXPECT_EQ(talk::pdef.port, 1);
    EXPECT_EQ(talk::reply[0x8F], 0);
    EXPECT_EQ(talk::num_replies, 1);
    EXPECT_EQ(talk::dont_display, 0);
    EXPECT_EQ(talk::s_WaitRpt.len, 0);
    EXPECT_EQ(talk::curr_win, talk::kAutoWindow);
    EXPECT_EQ(talk::text_color[1], 0x17);
    EXPECT_EQ(talk::timezone_hrs, -24.0);
    EXPECT_EQ(talk::timezone_set, 0);
    EXPECT_EQ(talk::korbstream, nullptr);
    EXPECT_EQ(talk::korbfilename[0], '\0');
    EXPECT_EQ(talk::korbfiletype, talk::kNamedFile);
    EXPECT_EQ(talk::file_start_time, 0);
}

} // namespace
