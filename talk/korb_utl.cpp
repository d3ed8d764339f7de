// Screen regions and prompts of K7_TALK.
#include "korb_utl.h"

#include "korb/k_gps_time.h"
#include "korb/k_hex.h"
#include "korb/k_tables.h"
#include "platform/files/safe_open.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace talk {

namespace {

// Runs the text screen and its prompts, turns the PC clock into GPS time, and looks after the
// capture file. The screen is split into a command area at the top and an automatic area below it;
// switch_window saves one cursor and restores the other. Prompts read keys through wait_key and
// report an abort through the shared flag behind cmd_esc, because their return value alone cannot
// tell an abort from a zero answer. Received bytes go to korbstream, which is flushed about once a
// second, and write errors are held as a warning until it is fetched. set_console must run before
// any screen call.
platform::conio::Console* g_console = nullptr;
KeyWait g_key_wait = nullptr;

constexpr const char* kVersion = "1.50";
constexpr const char* kKorbVersion = "7.82";
constexpr int kBlue = 1, kWhite = 15, kLightGrey = 7;

} // namespace

void set_console(platform::conio::Console& c) {
    // Only the address is kept, so the console must outlive its use here.
    g_console = &c;
}
platform::conio::Console& con() {
    return *g_console;
}
void set_key_wait(KeyWait wait) {
    g_key_wait = wait;
}

int wait_key() {
    // An installed wait function replaces the plain blocking read for all prompts; null brings the
    // plain read back.
    if (g_key_wait != nullptr)
        return g_key_wait();
    return con().getch();
}

void initialize_screen() {
    // Taken before anything is drawn, because reset_screen restores the text attribute recorded
    // here.
    con().gettextinfo(t_info);
    con().clrscr();
    // Index 0 colours the automatic window, 1 the command window and 2 the menus. 0x17 is light
    // grey (7) on blue (1).
    text_color[0] = 0x07;
    text_color[1] = 0x17;
    text_color[2] = 0x17;
    w_info[kCmdWindow].curx = 1;
    w_info[kCmdWindow].cury = 1;
    con().textattr(text_color[0]);
    con().clrscr();
    con().gotoxy(1, 25);
}

void reset_screen() {
    // The full window comes first because gotoxy counts from the current window's corner, and the
    // old attribute is set before the clear so that the screen is erased in that colour.
    con().window(1, 1, platform::conio::kScreenWidth, platform::conio::kScreenHeight);
    con().textattr(t_info.attribute);
    con().gotoxy(80, 25);
    con().cputs("\r\n");
    con().clrscr();
}

int which_window() {
    return curr_win;
}

void switch_window(int new_win) {
    // The state is saved even when the window stays the same, so w_info is fresh after each call.
    con().gettextinfo(w_info[curr_win]);
    if (new_win == curr_win)
        return;
    curr_win = static_cast<std::int16_t>(new_win);
    if (new_win == kAutoWindow) {
        // The command area is as tall as its cursor row, and the automatic window starts on the
        // row below.
        const int cmd_row = w_info[kCmdWindow].cury;
        con().window(1, cmd_row + 1, 80, 24);
        con().textattr(text_color[0]);
        // auto_y holds the screen row plus one. A cursor on row 5 of a window starting at 2 gives
        // auto_y 7, which is screen row 6; if the window then starts at 4, 7 - 4 = 3 is again
        // screen row 6.
        con().gotoxy(80, auto_y - (cmd_row + 1));
    } else {
        const auto& a = w_info[kAutoWindow];
        // These are the values saved at the top of this function, before the window is enlarged to
        // rows 1 to 24.
        auto_y = static_cast<std::int16_t>(a.wintop + a.cury);
        con().window(1, 1, 80, 24);
        con().textattr(text_color[1]);
        con().gotoxy(w_info[kCmdWindow].curx, w_info[kCmdWindow].cury);
        con().clreol();
    }
}

void new_cmd_window() {
    // Without this the automatic cursor would be known only from the last switch, and later output
    // there would be overwritten.
    if (curr_win == kAutoWindow) {
        con().gettextinfo(w_info[kAutoWindow]);
        auto_y = static_cast<std::int16_t>(w_info[kAutoWindow].wintop + w_info[kAutoWindow].cury);
    }
    con().textattr(text_color[0]);
    if (w_info[kCmdWindow].cury > 1) {
        // The old command text disappears; the area becomes auto-window space.
        con().window(1, 2, 80, w_info[kCmdWindow].cury);
        con().clrscr();
    }
    w_info[kCmdWindow].curx = 1;
    w_info[kCmdWindow].cury = 1;
    // Pretends the automatic window is active, now starting at row 2, so that switch_window takes
    // its usual path. It computes 2 + (auto_y - 2) and so leaves auto_y unchanged.
    curr_win = kAutoWindow;
    con().window(1, 2, 80, 24);
    con().gotoxy(80, auto_y - 2);
    switch_window(kCmdWindow);

    con().clreol();
    con().highvideo();
    con().textbackground(kBlue);
    con().textcolor(kWhite);
    con().cprintf("       K7_TALK %s(%s)    Use <Esc> to Exit; Use '?' for Help Screen", kVersion,
                  kKorbVersion);
    con().clreol();
    con().lowvideo();
    con().textbackground(kBlue);
    con().textcolor(kLightGrey);
    // Back to the start of the title row, so the next command text is written over the title.
    con().gotoxy(1, 1);
}

void start_menu_window() {
    con().textattr(text_color[2]);
}
void end_menu_window() {
    con().textattr(text_color[1]);
}

void show_crlf() {
    // Blanks the rest of the old line and then the new one, so no earlier text shows beside the
    // new text.
    con().clreol();
    con().cputs("\r\n");
    con().clreol();
}

std::int16_t cmd_esc() {
    return cmd_abort;
}

std::int16_t set_cmd_esc(std::int16_t flag) {
    // Nonzero means that the last prompt was aborted. Callers test it after a prompt, since 0 may
    // also be a real answer.
    cmd_abort = flag;
    return cmd_abort;
}

std::int16_t esc_out(int key) {
    // Backspace and Enter never abort; every printable ASCII character is accepted;
    // control keys, the extended-key prefix 0, DEL and bytes above 0x7E abort.
    const bool accepted = key == 8 || key == 13 || (key >= 0x20 && key <= 0x7E);
    // An accepted key also clears an earlier abort: 'A' gives 0, ^Z (26) gives 1.
    return set_cmd_esc(accepted ? 0 : 1);
}

int get_prompt_string(std::span<char> buf, int maxi) {
    if (buf.empty())
        return 0;
    // Keeps one place for the terminating zero: a buffer of 31 with a limit of 90 takes 30
    // characters.
    if (maxi > static_cast<int>(buf.size()) - 1)
        maxi = static_cast<int>(buf.size()) - 1;
    int n = 0;
    // Reaching the limit ends the input without Enter.
    while (n < maxi) {
        const int key = wait_key();
        if (key == 13)
            break;
        if (key == 8) {
            con().putch('\b');
            if (n > 0)
                --n;
            continue;
        }
        if (esc_out(key)) {
            n = 0;
            break;
        }
        con().putch(key);
        buf[static_cast<std::size_t>(n++)] = static_cast<char>(key);
    }
    buf[static_cast<std::size_t>(n)] = '\0';
    show_crlf();
    // An empty line counts as an abort, just like an abort key; both return 0 with the flag set.
    set_cmd_esc(n == 0 ? 1 : 0);
    return n;
}

namespace {

// Reads a number line of at most 30 characters after the prompt; false when aborted.
bool read_number_line(const char* prompt, char (&line)[31]) {
    con().clreol();
    con().cputs(prompt);
    return get_prompt_string(line, 30) > 0;
}

} // namespace

// Reads a decimal number and ignores text after it, so "12abc" gives 12. For the 16-bit cut, 70000
// becomes 4464 and 40000 becomes -25536. A result of 0 needs a look at cmd_esc.
std::int16_t ask_byte(const char* prompt) {
    char line[31];
    if (!read_number_line(prompt, line))
        return 0;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(line, &end, 10);
    if (end == line) {
        set_cmd_esc(1);
        return 0;
    }
    // The answer is a 16-bit value: larger numbers keep their low 16 bits.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

// Keeps the low 32 bits of the number: 5000000000 becomes 705032704. A minus sign wraps around, so
// -1 becomes 4294967295.
std::uint32_t ask_long(const char* prompt) {
    char line[31];
    if (!read_number_line(prompt, line))
        return 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(line, &end, 10);
    if (end == line) {
        set_cmd_esc(1);
        return 0;
    }
    return static_cast<std::uint32_t>(v);
}

double ask_dbl(const char* prompt) {
    char line[31];
    if (!read_number_line(prompt, line))
        return 0.0;
    char* end = nullptr;
    const double v = std::strtod(line, &end);
    // Nothing numeric at the start of the line is treated as an abort, so that the 0.0 is not
    // mistaken for an answer.
    if (end == line) {
        set_cmd_esc(1);
        return 0.0;
    }
    return v;
}

int ask_hex_string(const char* prompt, std::span<std::uint8_t> buf, int maxchar) {
    con().clreol();
    con().cputs(prompt);
    con().cputs("\r\n");
    char line[91];
    if (get_prompt_string(line, 90) == 0)
        return 0;
    // Up to 20 fields of at most two hex digits, blanks between them optional.
    std::uint8_t values[20];
    int fields = 0;
    const char* p = line;
    while (fields < 20) {
        while (*p == ' ' || *p == '\t')
            ++p;
        // The first character that is neither blank nor hex digit ends the list without an error:
        // "12 zz 34" yields only 12.
        int d = korb::hex_digit(*p);
        if (d < 0)
            break;
        int v = d;
        ++p;
        // A second digit is joined only when it follows directly, so "1 2F3" gives 01, 2F, 03 and
        // "123" gives 12, 03.
        if ((d = korb::hex_digit(*p)) >= 0) {
            v = v * 16 + d;
            ++p;
        }
        values[fields++] = static_cast<std::uint8_t>(v);
    }
    if (fields == 0) {
        set_cmd_esc(1);
        return 0;
    }
    // The count is cut to the caller's limit and to the buffer; surplus fields are dropped
    // silently.
    int n = fields < maxchar ? fields : maxchar;
    if (n > static_cast<int>(buf.size()))
        n = static_cast<int>(buf.size());
    if (n < 0) // a negative limit stores nothing rather than returning a negative count
        n = 0;
    for (int i = 0; i < n; ++i)
        buf[static_cast<std::size_t>(i)] = values[i];
    return n;
}

int ask_char_string(const char* prompt, std::span<char> buf) {
    con().clreol();
    con().cputs(prompt);
    const int n = get_prompt_string(buf, 60);
    // get_prompt_string returns 0 for an empty buffer without touching the flag, so it is set here
    // for that case too.
    if (n == 0)
        set_cmd_esc(1);
    return n;
}

namespace {

bool option_ok(std::span<const char* const> opts, int nopts, int i) {
    // Null or empty entries are gaps in the list: they keep their index but cannot be chosen.
    return i >= 0 && i < nopts && static_cast<std::size_t>(i) < opts.size() &&
           opts[static_cast<std::size_t>(i)] != nullptr &&
           opts[static_cast<std::size_t>(i)][0] != '\0';
}

// The first choosable option at or after i, wrapping; -1 when there is none.
int next_option(std::span<const char* const> opts, int nopts, int i) {
    for (int k = 0; k < nopts; ++k) {
        // Looks at each index once, starting with i. With "Off", "", "On" and i = 1 it finds 2; i
        // = 3 % 3 starts again at 0.
        const int j = (i + k) % nopts;
        if (option_ok(opts, nopts, j))
            return j;
    }
    return -1;
}

void show_option(const char* prompt, std::span<const char* const> opts, int i) {
    // The carriage return redraws the line in place, and the final clreol removes the tail of a
    // longer option shown before.
    con().cprintf("\r%s", prompt);
    con().highvideo();
    con().cprintf("%s (%d)", opts[static_cast<std::size_t>(i)], i);
    con().lowvideo();
    con().clreol();
}

} // namespace

int pick_one(const char* prompt, std::span<const char* const> opts, int nopts) {
    if (nopts > static_cast<int>(opts.size()))
        nopts = static_cast<int>(opts.size());
    // Both an abort and option 0 return 0, so the caller must look at cmd_esc to tell them apart.
    set_cmd_esc(0);
    con().cprintf("%s(<Space> cycle, <CR> select, ^Z abort)", prompt);
    // This first key only replaces the hint with an option. Enter does not select yet, while a
    // digit chooses where to start.
    int key = wait_key();
    con().clreol();
    if (esc_out(key))
        return 0;
    int cur = (key >= '0' && key <= '9' && option_ok(opts, nopts, key - '0')) ? key - '0' : 0;
    cur = nopts > 0 ? next_option(opts, nopts, cur) : -1;
    // With no usable entry the call ends as an abort, which also keeps -1 from being used as an
    // index below.
    if (cur < 0) { // nothing can be chosen
        show_crlf();
        set_cmd_esc(1);
        return 0;
    }
    con().cprintf("\r%s                                      ", prompt);
    show_option(prompt, opts, cur);
    for (;;) {
        key = wait_key();
        if (key == 13) {
            show_crlf();
            set_cmd_esc(0);
            return cur;
        }
        if (key == ' ') {
            // Space steps to the next usable entry and wraps at the end. Entries from 10 up can be
            // reached only this way, as a digit key names a single index.
            cur = next_option(opts, nopts, (cur + 1) % nopts);
            show_option(prompt, opts, cur);
        } else if (key >= '0' && key <= '9' && option_ok(opts, nopts, key - '0')) {
            cur = key - '0';
            show_option(prompt, opts, cur);
        } else if (esc_out(key)) {
            show_crlf();
            return 0;
        }
    }
}

namespace {

int verify(bool line_break) {
    con().cputs(" (Y/N) ");
    const int key = wait_key();
    if (esc_out(key))
        return 0;
    // Every accepted key but Y counts as no, Enter included. An abort has already returned 0 with
    // the flag set, which separates it from a plain no.
    const bool yes = key == 'Y' || key == 'y';
    con().cputs(yes ? "YES" : "NO");
    if (line_break)
        show_crlf();
    set_cmd_esc(0);
    return yes ? 1 : 0;
}

} // namespace

int ask_verify() {
    return verify(true);
}
int ask_verify_nocmdcrlf() {
    return verify(false);
}

// ---- PC clock to GPS time ---------------------------------------------------------------

namespace {

platform::clock::SystemClock g_system_clock;
platform::clock::Clock* g_clock = &g_system_clock;

platform::clock::CalendarTime pc_local_time() {
    const std::int64_t now = g_clock->now_ms();
    // Adding the local offset before the conversion makes the calendar fields show local wall
    // time. The offset is widened to 64 bits before it is multiplied into milliseconds.
    return platform::clock::to_calendar(now + std::int64_t{g_clock->utc_offset_s(now)} * 1000);
}

} // namespace

void set_clock(platform::clock::Clock& c) {
    // The clock is not copied, so it must live as long as times are read from it.
    g_clock = &c;
}

double raw_PC_time() {
    // The result counts seconds from the GPS epoch but still in local time; GPS_time_from_PC takes
    // the timezone off.
    platform::clock::CalendarTime t = pc_local_time();
    t.millisecond = 0; // hundredths are ignored
    // The Gregorian calendar throughout, so dates from March 2100 on stay right.
    return static_cast<double>(platform::clock::from_calendar(t) / 1000 -
                               korb::gps_time::kGpsEpochUnixS);
}

// Subtracts the timezone from local time: at -8 hours, 10:00 local gains 28800 seconds and becomes
// 18:00. If the timezone prompt is aborted, gpstime is left unwritten, so callers must check
// cmd_esc first.
void GPS_time_from_PC(double* gpstime) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    switch_window(kCmdWindow);
    // Used for the display only. The result reads the clock again at the end, because the timezone
    // question may take a while to answer.
    const platform::clock::CalendarTime t = pc_local_time();
    char when[40];
    std::snprintf(when, sizeof when, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", korb::day_name(t.weekday),
                  kMonths[t.month - 1], t.day, t.hour, t.minute, t.second, t.year);
    show_crlf();
    con().cprintf("Current PC time is %s\r", when);
    con().clreol();
    // The timezone is asked for once and then reused by later calls.
    if (timezone_set) {
        show_crlf();
        con().cprintf("Local offset relative to GMT is %.1f hours", timezone_hrs);
    } else {
        static const char* const kExplain[] = {
            "Before setting the clock, the timezone offset must be entered.  If the PC is",
            "configured for local time, time must be adjusted to GPS (GMT) time with the",
            "proper timezone offset, equal to the number of timezones east of Greenwich.",
            "Timezones west of Greenwich are negative.  Add +1 for Daylight time.",
            "(Value must be between -14 and 14)."};
        for (const char* line : kExplain) {
            show_crlf();
            con().cputs(line);
        }
        show_crlf();
        show_crlf();
        timezone_set = 1;
        for (;;) {
            const double tz = ask_dbl("Enter timezone (PST=-8, PDT=-7, EST=-5, GMT=0, JST=9): ");
            // The flag is tested rather than the value, since 0 is a valid answer (GMT). Undoing
            // timezone_set makes the next call ask again.
            if (cmd_esc()) {
                timezone_set = 0;
                timezone_hrs = -24.0;
                con().cputs("Timezone set failure");
                set_cmd_esc(1);
                return;
            }
            // An entry out of range asks again, and so does "nan", for which both comparisons are
            // false.
            if (tz >= -14.0 && tz <= 14.0) {
                timezone_hrs = tz;
                break;
            }
        }
    }
    show_crlf();
    *gpstime = raw_PC_time() - timezone_hrs * 3600.0;
}

// ---- Raw storage and hourly files ------------------------------------------------------

namespace {

bool storage_write_failed = false; // shown once per file
bool storage_warning_pending = false;
char storage_warning[160];
bool storage_unflushed = false; // bytes stored since the last write-through
// Starts far in the past so that the first flush is not held back.
std::int64_t last_flush_ms = -1000000;
constexpr std::int64_t kFlushEveryMs = 1000;

std::int64_t steady_ms() {
    // A steady clock keeps the flush interval right when the PC clock is set.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// errno is still the failing call's here.
void note_storage_error() {
    if (storage_write_failed)
        return;
    storage_write_failed = true;
    // The text is built at once, because both errno and korbfilename may have changed by the time
    // it is fetched.
    std::snprintf(storage_warning, sizeof storage_warning, "Write error on '%s': %s", korbfilename,
                  std::strerror(errno));
    storage_warning_pending = true;
}

void copy_name(std::span<char> dst, const char* src) {
    if (dst.empty())
        return;
    std::snprintf(dst.data(), dst.size(), "%s", src);
}

// Closes a capture file; a close that fails still leaves the stream forgotten.
bool close_stream(std::FILE*& stream) {
    const bool ok = std::fclose(stream) == 0;
    // A stream is unusable after fclose even when that fails, so the pointer is cleared in both
    // cases.
    stream = nullptr;
    // Lets the next file report its own first error; a warning still pending for this file is
    // kept.
    storage_write_failed = false;
    storage_unflushed = false;
    return ok;
}

} // namespace

void store_byte(std::uint8_t b) {
    if (korbstream == nullptr)
        return;
    storage_unflushed = true;
    // Writes are buffered, so a full disk may be noticed only by the flush in storage_duties.
    if (std::fputc(b, korbstream) == EOF)
        note_storage_error();
}

void store_bytes(std::span<const std::uint8_t> bytes) {
    if (korbstream == nullptr || bytes.empty())
        return;
    storage_unflushed = true;
    if (std::fwrite(bytes.data(), 1, bytes.size(), korbstream) != bytes.size())
        note_storage_error();
}

void storage_duties() {
    if (!storage_unflushed || korbstream == nullptr)
        return;
    const std::int64_t now = steady_ms();
    if (now - last_flush_ms < kFlushEveryMs)
        return;
    // Time and flag are updated before the flush, so a failed flush is not repeated until more
    // bytes arrive.
    last_flush_ms = now;
    storage_unflushed = false;
    if (std::fflush(korbstream) != 0)
        note_storage_error();
}

int storage_due_ms() {
    if (!storage_unflushed || korbstream == nullptr)
        return -1;
    // Milliseconds until the next flush: with the last one at 5000 and the clock at 5400, 600 are
    // left. An overdue flush gives 0, and -1 means nothing waits to be written.
    const std::int64_t left = last_flush_ms + kFlushEveryMs - steady_ms();
    return left < 0 ? 0 : static_cast<int>(left);
}

const char* take_storage_warning() {
    if (!storage_warning_pending)
        return nullptr;
    storage_warning_pending = false;
    // Points to a shared buffer that a later file's error overwrites; the next call returns null
    // until then.
    return storage_warning;
}

// Returns 0 to go ahead with the name and 1 when another is needed. For a new file append is not
// written, so callers set it to 0 beforehand.
int append_or_overwrite(const char* name, int* append) {
    if (name[0] == '\0')
        return 1;
    // Looked at, never opened: opening a FIFO to probe it would wait for a writer for good.
    struct stat st {};
    if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode))
        return 0; // a new file, or a pipe or device with nothing to append to or overwrite
    con().cprintf("Append to existing file '%s'?", name);
    if (ask_verify()) {
        *append = 1;
        return 0;
    }
    *append = 0;
    con().cprintf("Overwrite existing file '%s'?", name);
    // Both a no and an abort end in 1, which is why callers test cmd_esc before asking for another
    // name.
    if (ask_verify())
        return 0;
    return 1;
}

void open_file_storage(std::FILE*& stream, std::span<char> name) {
    set_cmd_esc(0);
    if (stream != nullptr || name.empty())
        return;
    // Works on a copy, so the caller's name changes only once a file has been opened.
    char newname[80];
    copy_name(newname, name.data());
    int append = 0;
    int need_name;
    if (newname[0] != '\0') {
        need_name = append_or_overwrite(newname, &append);
    } else {
        con().cputs("No previous storage file.");
        con().clreol();
        show_crlf();
        need_name = 1;
    }
    if (cmd_esc())
        return;
    for (;;) {
        while (need_name) {
            con().cputs("Enter new output file name ('^Z' to abort): ");
            con().clreol();
            if (get_prompt_string(newname, 70) == 0 || cmd_esc())
                return;
            append = 0;
            need_name = append_or_overwrite(newname, &append);
            if (cmd_esc())
                return;
        }
        char why[128];
        stream = platform::open_output_file(newname, append != 0, true, why);
        if (stream != nullptr)
            break;
        con().cprintf("Could not open '%s'.", newname);
        show_crlf();
        con().cputs(why);
        show_crlf();
        // A failed open goes back to the name prompt; only success or an abort leaves the loop.
        need_name = 1;
    }
    storage_write_failed = false;
    copy_name(name, newname);
    con().cprintf("Saving to '%s'.", name.data());
    show_crlf();
}

void close_file_storage(std::FILE*& stream, const char* name) {
    set_cmd_esc(0);
    if (stream == nullptr)
        return;
    con().cprintf("Currently storing data to '%s'. Close file?", name);
    if (ask_verify()) {
        if (!close_stream(stream))
            con().cprintf("File close error, '%s'", name);
        else
            con().cprintf("Closing '%s'.", name);
        show_crlf();
    } else {
        show_crlf();
        // Keeping the file open is reported as an abort, so the caller can tell that the stream is
        // still in use.
        set_cmd_esc(1);
    }
}

void open_auto_file(double current_time) {
    if (korbfiletype != kHourlyFiles)
        return;
    // Only a real GPS time names a file.
    if (!std::isfinite(current_time) || current_time < 0 ||
        current_time > 65536.0 * korb::gps_time::kWeekSeconds)
        return;
    // Acts only when the time is more than an hour past the file's start: with a start of 7200,
    // 10800 returns, while 10801 opens a file whose start is 10801 - 1 = 10800.
    if (file_start_time + 3600 >= current_time)
        return;
    new_cmd_window();
    // Set before the open, so a file that cannot be opened is not tried again until the next hour;
    // until then received bytes are not stored.
    file_start_time = current_time - std::fmod(current_time, 3600.0);
    if (korbstream != nullptr) {
        // A close that fails still counts as closed; the next hour's file opens as usual.
        if (!close_stream(korbstream))
            con().cprintf("File close error, '%s'", korbfilename);
        else
            con().cprintf("Closing '%s'.", korbfilename);
        show_crlf();
    }
    const korb::gps_time::WeekTow wt = korb::gps_time::split_week_tow(current_time);
    const long week = static_cast<long>(wt.week);
    const long hour = static_cast<long>(wt.tow / 3600.0);
    // The name holds the last three digits of the week and the hour within the week: week 2345 at
    // 7300 seconds gives T345-002.KRB.
    std::snprintf(korbfilename, sizeof korbfilename, "T%03ld-%03ld.KRB", week % 1000, hour);
    // Appending keeps what an earlier run captured in this hour; the file has no header.
    char why[128];
    korbstream = platform::open_output_file(korbfilename, true, true, why);
    storage_write_failed = false;
    if (korbstream != nullptr) {
        con().cprintf("Opened '%s'", korbfilename);
    } else {
        con().cprintf("Could not open '%s'.", korbfilename);
        show_crlf();
        con().cputs(why);
    }
    show_crlf();
    switch_window(kAutoWindow);
}

bool close_storage_at_exit() {
    if (korbstream == nullptr)
        return true;
    // Flushed separately so that a failure is kept. close_stream stands first in the condition
    // below, so the file is closed even when the flush failed.
    const bool flushed = std::fflush(korbstream) == 0;
    return close_stream(korbstream) && flushed;
}

} // namespace talk
