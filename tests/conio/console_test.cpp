// The console screen model on the in-memory back end.
#include "platform/conio/console.h"
#include "platform/conio/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::conio::MemoryConsole;

// Drives a console held in memory with conio-style calls and reads the result back as row texts,
// cell attributes, cursor position and queued keys. Cursor coordinates count from 1 inside the
// current window, while row_text and cell address the whole screen. Each test builds its own
// console, so no state passes between them.
TEST(Console, WritesWrapAtTheWindowEdgeAndScrollInsideTheWindow) {
    MemoryConsole c;
    c.textattr(0x07);
    c.clrscr();
    c.gotoxy(1, 1);
    c.cputs("title");
    c.window(1, 20, 80, 24); // a 5-row region below it
    c.textattr(0x17);
    for (int i = 1; i <= 7; ++i)
        c.cprintf("\r\nline %d", i);
    // Seven line feeds in a five-row window: the first rows scrolled out, rows above stay.
    EXPECT_EQ(c.row_text(1), "title");
    EXPECT_EQ(c.row_text(19), "");
    EXPECT_EQ(c.row_text(20), "line 3");
    EXPECT_EQ(c.row_text(24), "line 7");
    EXPECT_EQ(c.wherey(), 5);
    EXPECT_EQ(c.cell(1, 24).attr, 0x17);
    // The row that scrolled in was cleared in the current attribute.
    EXPECT_EQ(c.cell(80, 24).attr, 0x17);

    c.window(1, 1, 80, 25);
    c.gotoxy(78, 2);
    c.cputs("abcd"); // wraps after column 80
    // Index 77 of the row text is column 78, where the write began.
    EXPECT_EQ(c.row_text(2).substr(77), "abc");
    EXPECT_EQ(c.row_text(3), "d");
}

TEST(Console, ClreolClearsFromTheCursorInTheCurrentAttribute) {
    MemoryConsole c;
    c.cputs(std::string(80, 'x'));
    c.gotoxy(11, 1);
    c.textattr(0x17);
    c.clreol();
    EXPECT_EQ(c.row_text(1), std::string(10, 'x'));
    EXPECT_EQ(c.cell(10, 1).attr, 0x07);
    EXPECT_EQ(c.cell(11, 1).attr, 0x17);
    EXPECT_EQ(c.wherex(), 11);
}

TEST(Console, CursorAndWindowRejectPlacesOutsideTheScreen) {
    MemoryConsole c;
    c.window(1, 2, 80, 24);
    c.gotoxy(5, 3);
    c.gotoxy(81, 1); // outside: ignored
    c.gotoxy(1, 24); // row 24 of a 23-row window: ignored
    EXPECT_EQ(c.wherex(), 5);
    EXPECT_EQ(c.wherey(), 3);
    // A refused window must leave the cursor alone too: it is still at 5, 3 below, not sent home
    // to 1, 1.
    c.window(1, 0, 80, 24); // invalid: the old window stays
    platform::conio::text_info ti;
    c.gettextinfo(ti);
    EXPECT_EQ(ti.wintop, 2);
    EXPECT_EQ(ti.winbottom, 24);
    EXPECT_EQ(ti.curx, 5);
    EXPECT_EQ(ti.cury, 3);
}

TEST(Console, BackspaceMovesLeftWithoutErasing) {
    MemoryConsole c;
    c.cputs("ab\bX");
    EXPECT_EQ(c.row_text(1), "aX");
    // X left the cursor in column 3, so two of these four backspaces move it and the others stop
    // at column 1.
    c.cputs("\b\b\b\b");
    EXPECT_EQ(c.wherex(), 1);
}

TEST(Console, AttributesFollowTheIntensityAndColourCalls) {
    MemoryConsole c;
    c.textattr(0x17);
    // High intensity is bit 0x08 of the attribute: 0x17 becomes 0x1F, and lowvideo takes the bit
    // away again. The background sits in the upper digit, so setting it to 0 leaves 0x07.
    c.highvideo();
    c.textcolor(15);
    platform::conio::text_info ti;
    c.gettextinfo(ti);
    EXPECT_EQ(ti.attribute, 0x1F);
    c.lowvideo();
    c.gettextinfo(ti);
    EXPECT_EQ(ti.attribute, 0x17);
    c.textbackground(0);
    c.gettextinfo(ti);
    EXPECT_EQ(ti.attribute, 0x07);
}

TEST(Console, FormattedOutputIsBounded) {
    MemoryConsole c;
    const std::string huge(10000, 'y');
    // The result counts the characters kept after the cut, not the 10000 asked for.
    EXPECT_EQ(c.cprintf("%s", huge.c_str()), 2047);
    EXPECT_EQ(c.wherey(), 25); // 2047 characters: the screen scrolled, nothing overran
}

TEST(Console, ScriptedKeys) {
    MemoryConsole c;
    EXPECT_FALSE(c.kbhit());
    EXPECT_EQ(c.getch(), -1);
    c.push_keys("a\x1b");
    // An extended key takes two reads, a 0 and then its scan code, 72 for Up.
    c.push_key(0);
    c.push_key(platform::conio::scan::Up);
    EXPECT_TRUE(c.kbhit());
    EXPECT_EQ(c.getch(), 'a');
    EXPECT_EQ(c.getch(), 27);
    EXPECT_EQ(c.getch(), 0);
    EXPECT_EQ(c.getch(), 72);
    EXPECT_FALSE(c.kbhit());
}

TEST(CodePage437, MapsTheCharactersThePrintersUse) {
    using platform::conio::cp437_to_unicode;
    EXPECT_EQ(cp437_to_unicode(0xF8), U'\u00B0'); // degree sign
    EXPECT_EQ(cp437_to_unicode(0x80), U'\u00C7');
    EXPECT_EQ(cp437_to_unicode(0xE0), U'\u03B1');
    EXPECT_EQ(cp437_to_unicode(0xFF), U'\u00A0');
    EXPECT_EQ(cp437_to_unicode('A'), U'A');
    char out[4];
    // The result is the byte count, and the strings below are built from it, so they need no
    // terminator in the buffer.
    EXPECT_EQ(platform::conio::utf8_encode(U'\u00B0', out), 2);
    EXPECT_EQ(std::string(out, 2), "\xC2\xB0");
    EXPECT_EQ(platform::conio::utf8_encode(U'\u2591', out), 3);
    EXPECT_EQ(std::string(out, 3), "\xE2\x96\x91");
}

} // namespace
