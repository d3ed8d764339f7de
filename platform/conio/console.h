// Text-console operations of the console program: windows, attributes, cursor, clearing,
// output with scrolling inside the current window, and key input. One screen model, two back
// ends: the real terminal (terminal_console.h) and an in-memory 80x25 screen for tests.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace platform::conio {

inline constexpr int kScreenWidth = 80;
inline constexpr int kScreenHeight = 25;

// Window state as the console program saves and restores it; coordinates from 1, the cursor
// relative to the window's top-left corner.
struct text_info {
    std::uint8_t winleft = 1, wintop = 1, winright = kScreenWidth, winbottom = kScreenHeight;
    std::uint8_t attribute = 0x07, normattr = 0x07;
    std::uint8_t currmode = 3; // 80-column colour text
    std::uint8_t screenheight = kScreenHeight, screenwidth = kScreenWidth;
    std::uint8_t curx = 1, cury = 1;
};

// Key codes as the console program expects them: ASCII for ordinary keys (Enter 13,
// Backspace 8, Tab 9, Esc 27), and for extended keys a 0 followed by the key's scan code.
namespace scan {
inline constexpr int F1 = 59, Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79,
                     Down = 80, PgDn = 81, Ins = 82, Del = 83, F11 = 133, F12 = 134;
}

struct Cell {
    std::uint8_t ch = ' '; // a byte of the PC character set (code page 437)
    std::uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

class Console {
public:
    virtual ~Console() = default;

    void window(int left, int top, int right, int bottom);
    void clrscr();
    void clreol();
    void gotoxy(int x, int y);
    int wherex() const { return cur_x_; }
    int wherey() const { return cur_y_; }
    void textattr(int attr) { attr_ = static_cast<std::uint8_t>(attr); }
    void textcolor(int color) {
        attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (color & 0x8F));
    }
    void textbackground(int color) {
        attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((color & 0x07) << 4));
    }
    void highvideo() { attr_ |= 0x08; }
    void lowvideo() { attr_ &= static_cast<std::uint8_t>(~0x08); }
    void normvideo() { attr_ = normattr_; }
    void gettextinfo(text_info& info) const;

    // Output at the cursor: '\n' moves down one row, '\r' to column 1, '\b' one column left,
    // '\a' is ignored; text wraps at the window's right edge and scrolls at its bottom.
    void putch(int ch);
    void cputs(std::string_view s);
    // Formatted output, bounded: a text longer than 2 KiB is cut.
    int cprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    virtual bool kbhit() = 0;
    // The next key, or -1 when none is waiting.
    virtual int getch() = 0;
    // Makes what was written visible (the terminal paints; memory has nothing to do).
    virtual void flush() {}
    // The descriptor that becomes readable when a key is typed, for poll; -1 when keys arrive
    // some other way (the memory screen), so that waiting callers must look again soon.
    virtual int input_fd() const { return -1; }
    // Once after the screen became too small to hold 80x25: a message saying so.
    virtual const char* take_size_warning() { return nullptr; }

    // Read-back for tests and diagnostics (absolute coordinates from 1).
    Cell cell(int x, int y) const { return screen_[idx(x, y)]; }
    std::string row_text(int y) const; // the row's characters, trailing blanks removed

protected:
    Console() { screen_.fill(Cell{}); }
    // Called for every cell whose contents changed.
    virtual void cell_changed(int x, int y) { (void)x, (void)y; }
    void set_normattr(std::uint8_t a) { normattr_ = attr_ = a; }

private:
    static std::size_t idx(int x, int y) {
        return static_cast<std::size_t>((y - 1) * kScreenWidth + (x - 1));
    }
    void put_cell(int x, int y, Cell c);
    void scroll_window_up();
    void line_feed();

    std::array<Cell, kScreenWidth * kScreenHeight> screen_;
    int left_ = 1, top_ = 1, right_ = kScreenWidth, bottom_ = kScreenHeight;
    int cur_x_ = 1, cur_y_ = 1; // relative to the window
    std::uint8_t attr_ = 0x07, normattr_ = 0x07;
};

// In-memory screen: keys come from a script.
class MemoryConsole : public Console {
public:
    void push_key(int key) { keys_.push_back(key); }
    void push_keys(std::string_view s) {
        for (unsigned char c : s)
            keys_.push_back(c);
    }
    bool kbhit() override { return !keys_.empty(); }
    int getch() override;

private:
    std::deque<int> keys_;
};

} // namespace platform::conio
