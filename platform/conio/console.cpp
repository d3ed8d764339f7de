// The screen model shared by both console back ends.
#include "console.h"

#include <cstdio>

namespace platform::conio {

// Keeps the screen as an array of cells and applies window, cursor and text operations to it.
// Writes go through put_cell(), which reports changed cells to the back end through
// cell_changed(). The cursor is relative to the window, so its absolute column is left_ + cur_x_ -
// 1, and setting a window sends it to the top-left corner.
void Console::window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > kScreenWidth || bottom > kScreenHeight || left > right ||
        top > bottom)
        return; // an invalid window is ignored, as the console library does
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    cur_x_ = cur_y_ = 1;
}

void Console::put_cell(int x, int y, Cell c) {
    Cell& dst = screen_[idx(x, y)];
    // Rewriting the same contents causes no notification, so redrawing a steady screen costs the
    // back end nothing.
    if (dst == c)
        return;
    dst = c;
    cell_changed(x, y);
}

void Console::clrscr() {
    for (int y = top_; y <= bottom_; ++y)
        for (int x = left_; x <= right_; ++x)
            put_cell(x, y, Cell{' ', attr_});
    cur_x_ = cur_y_ = 1;
}

void Console::clreol() {
    const int y = top_ + cur_y_ - 1;
    for (int x = left_ + cur_x_ - 1; x <= right_; ++x)
        put_cell(x, y, Cell{' ', attr_});
}

void Console::gotoxy(int x, int y) {
    // A position outside the window leaves the cursor alone; a window over columns 10 to 20
    // accepts x from 1 to 11.
    if (x < 1 || y < 1 || x > right_ - left_ + 1 || y > bottom_ - top_ + 1)
        return;
    cur_x_ = x;
    cur_y_ = y;
}

void Console::gettextinfo(text_info& info) const {
    info.winleft = static_cast<std::uint8_t>(left_);
    info.wintop = static_cast<std::uint8_t>(top_);
    info.winright = static_cast<std::uint8_t>(right_);
    info.winbottom = static_cast<std::uint8_t>(bottom_);
    info.attribute = attr_;
    info.normattr = normattr_;
    info.currmode = 3;
    info.screenheight = kScreenHeight;
    info.screenwidth = kScreenWidth;
    info.curx = static_cast<std::uint8_t>(cur_x_);
    info.cury = static_cast<std::uint8_t>(cur_y_);
}

void Console::scroll_window_up() {
    // Goes from the top down, because each row must be read before it is overwritten.
    for (int y = top_; y < bottom_; ++y)
        for (int x = left_; x <= right_; ++x)
            put_cell(x, y, screen_[idx(x, y + 1)]);
    for (int x = left_; x <= right_; ++x)
        put_cell(x, bottom_, Cell{' ', attr_});
}

void Console::line_feed() {
    // The column is kept, so a new line starting at the left needs '\r' as well.
    if (top_ + cur_y_ - 1 >= bottom_)
        scroll_window_up();
    else
        ++cur_y_;
}

void Console::putch(int ch) {
    switch (ch) {
    case '\n': line_feed(); return;
    case '\r': cur_x_ = 1; return;
    case '\b':
        if (cur_x_ > 1)
            --cur_x_;
        return;
    case '\a': return;
    default: break;
    }
    put_cell(left_ + cur_x_ - 1, top_ + cur_y_ - 1, Cell{static_cast<std::uint8_t>(ch), attr_});
    // Wraps right after the last column is filled, not at the next character, so writing the
    // bottom-right corner scrolls the window at once.
    if (left_ + cur_x_ - 1 >= right_) {
        cur_x_ = 1;
        line_feed();
    } else {
        ++cur_x_;
    }
}

void Console::cputs(std::string_view s) {
    for (char c : s)
        putch(static_cast<unsigned char>(c));
}

int Console::cprintf(const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0)
        return n;
    // vsnprintf returns the untruncated length: for 3000 characters the buffer holds 2047, and
    // that is what is printed and returned.
    const auto len =
        static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1;
    cputs({buf, len});
    return static_cast<int>(len);
}

std::string Console::row_text(int y) const {
    std::string s;
    for (int x = 1; x <= kScreenWidth; ++x)
        s.push_back(static_cast<char>(screen_[idx(x, y)].ch));
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole string is
    // erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

int MemoryConsole::getch() {
    if (keys_.empty())
        return -1;
    const int k = keys_.front();
    keys_.pop_front();
    return k;
}

} // namespace platform::conio
