// Curses back end: paints changed cells, decodes keys into the console program's codes.
#include "terminal_console.h"

#include "cp437.h"

#include <clocale>
#include <cstdio>
#include <curses.h>
#include <unistd.h>

// curses defines these as macros; the console has member functions of the same names.
#undef getch
#undef clrtoeol

namespace platform::conio {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to curses colours.
constexpr short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Returns the program's scan code for a curses key, or -1 for a key it has no code for. F1 to F10
// are computed by offset, so KEY_F(3) gives scan::F1 + 2; this relies on the scan codes for F1 to
// F10 being consecutive. F11 and F12 have codes outside that run and get their own cases.
int scan_code(int key) {
    switch (key) {
    case KEY_UP: return scan::Up;
    case KEY_DOWN: return scan::Down;
    case KEY_LEFT: return scan::Left;
    case KEY_RIGHT: return scan::Right;
    case KEY_HOME: return scan::Home;
    case KEY_END: return scan::End;
    case KEY_PPAGE: return scan::PgUp;
    case KEY_NPAGE: return scan::PgDn;
    case KEY_IC: return scan::Ins;
    case KEY_DC: return scan::Del;
    case KEY_F(11): return scan::F11;
    case KEY_F(12): return scan::F12;
    default: break;
    }
    if (key >= KEY_F(1) && key <= KEY_F(10))
        return scan::F1 + (key - KEY_F(1));
    return -1;
}

} // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::open(std::string& error) {
    std::setlocale(LC_ALL, "");
    // Made before newterm so that a failure can simply drop it: active_ is still false and screen_
    // null, so the destructor leaves the terminal alone.
    std::unique_ptr<TerminalConsole> t(new TerminalConsole());
    SCREEN* s = newterm(nullptr, stdout, stdin);
    if (s == nullptr) {
        error = "cannot use this terminal (is TERM set?)";
        return nullptr;
    }
    t->screen_ = s;
    t->active_ = true;
    // Raw: Ctrl-C, Ctrl-Z, Ctrl-\ and Ctrl-S reach the program as keys instead of stopping,
    // killing or freezing it; the program itself gives Ctrl-C its meaning.
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25); // a lone Esc is told from an arrow key's sequence quickly
    // The 8x8 colour combinations take pairs 1 to 64, because curses keeps pair 0 for the
    // terminal's default colours; hence at least 65 pairs. With fewer, colors_ stays false and
    // paint falls back to reverse video.
    if (has_colors() && start_color() == OK && COLOR_PAIRS >= 65) {
        t->colors_ = true;
        for (short bg = 0; bg < 8; ++bg)
            for (short fg = 0; fg < 8; ++fg)
                init_pair(static_cast<short>(1 + bg * 8 + fg), kCursesColor[fg], kCursesColor[bg]);
    }
    // Later painting is driven by cell changes alone, so the cells' initial contents must be put
    // on the screen here once.
    for (int y = 1; y <= kScreenHeight; ++y)
        for (int x = 1; x <= kScreenWidth; ++x)
            t->paint(x, y);
    t->flush();
    return t;
}

// The order matters: endwin works on the current screen, so it must run before delscreen frees it.
TerminalConsole::~TerminalConsole() {
    restore();
    if (screen_ != nullptr)
        delscreen(static_cast<SCREEN*>(screen_));
}

void TerminalConsole::restore() {
    if (!active_)
        return;
    active_ = false;
    endwin();
    std::fflush(stdout);
}

void TerminalConsole::paint(int x, int y) {
    if (!active_)
        return;
    // Attribute bits 0-2 are the foreground, bit 3 is bold and bits 4-6 are the background. For
    // example 0x1F gives bold, background 1 and foreground 7, so pair 1 + 1*8 + 7 = 16.
    const Cell c = cell(x, y);
    wchar_t wc[2] = {static_cast<wchar_t>(cp437_to_unicode(c.ch)), L'\0'};
    attr_t a = (c.attr & 0x08) ? A_BOLD : A_NORMAL;
    short pair = 0;
    if (colors_)
        pair = static_cast<short>(1 + ((c.attr >> 4) & 7) * 8 + (c.attr & 7));
    else if (c.attr & 0x70)
        a |= A_REVERSE;
    cchar_t cc;
    setcchar(&cc, wc, a, pair, nullptr);
    mvadd_wch(y - 1, x - 1, &cc);
}

void TerminalConsole::cell_changed(int x, int y) {
    paint(x, y);
}

void TerminalConsole::flush() {
    if (!active_)
        return;
    text_info ti;
    gettextinfo(ti);
    // The cursor is 1-based within a window whose corner is itself 1-based, while curses counts
    // from 0; hence the 2. With wintop 5 and cury 1 the row is 4, the fifth on the screen.
    move(ti.wintop + ti.cury - 2, ti.winleft + ti.curx - 2);
    refresh();
}

int TerminalConsole::input_fd() const {
    return active_ ? STDIN_FILENO : -1;
}

// Drains what curses has ready into pending_. nodelay makes wgetch return ERR when nothing is
// waiting, which ends the loop.
void TerminalConsole::read_keys() {
    if (!active_)
        return;
    for (;;) {
        const int k = wgetch(stdscr);
        if (k == ERR)
            return;
        if (k == KEY_RESIZE) {
            resized_ = true;
            continue;
        }
        if (k == KEY_BACKSPACE || k == 127) {
            pending_.push_back(8);
        } else if (k == KEY_ENTER || k == '\n') {
            pending_.push_back(13);
        } else if (k >= 0 && k <= 0xFF) {
            pending_.push_back(k);
        } else if (const int sc = scan_code(k); sc >= 0) {
            // A special key becomes two entries, 0 and then its scan code, so a caller of getch
            // gets it over two calls.
            pending_.push_back(0);
            pending_.push_back(sc);
        }
        // other curses codes (mouse and the like) are not keys of this program
    }
}

bool TerminalConsole::kbhit() {
    // Input is read only when the queue is empty. The second half of a special key is therefore
    // delivered without another flush.
    if (pending_.empty()) {
        flush();
        read_keys();
    }
    return !pending_.empty();
}

int TerminalConsole::getch() {
    if (!kbhit())
        return -1;
    const int k = pending_.front();
    pending_.pop_front();
    return k;
}

bool TerminalConsole::size_ok() const {
    if (!active_)
        return true;
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    return rows >= kScreenHeight && cols >= kScreenWidth;
}

std::string TerminalConsole::size_message() const {
    if (size_ok())
        return {};
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    char buf[128];
    std::snprintf(buf, sizeof buf, "The terminal is %dx%d; K7_TALK needs at least %dx%d.", cols,
                  rows, kScreenWidth, kScreenHeight);
    return buf;
}

const char* TerminalConsole::take_size_warning() {
    // take_resized comes first so that the flag is used up even when the new size is fine. The
    // returned text lives in size_warning_ and is valid until the next warning replaces it.
    if (!take_resized() || size_ok())
        return nullptr;
    size_warning_ = size_message();
    return size_warning_.c_str();
}

bool TerminalConsole::take_resized() {
    const bool r = resized_;
    resized_ = false;
    return r;
}

} // namespace platform::conio
