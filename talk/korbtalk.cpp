// K7_TALK's main module: command line, banner, read loop, report routing, repeat mode and
// the keys handled before the keystroke tables.
#include "korbtalk.h"

#include "korb/k_format.h"
#include "korb/k_frame.h"
#include "korb/k_gps_time.h"
#include "korb/k_rpt_nav.h"
#include "korb_alm.h"
#include "korb_cmd.h"
#include "korb_detect.h"
#include "korb_rpt.h"
#include "korb_utl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <span>
#include <thread>

namespace talk {

namespace {

korb::KORBPKT cmd;
std::int16_t new_repeat_report = 0;
std::int64_t last_repeat_clock = 0;
std::int16_t nprintchar = 0;
std::int16_t pc_change_com = 0;
std::int16_t pc_baud_rate = 0, pc_data_bits = 0, pc_stop_bits = 0, pc_parity = 0;
char outbuf[kOutbufSize];
volatile std::sig_atomic_t interrupt_signal = 0;
ShutdownHook shutdown_hook = nullptr;

const auto start_time = std::chrono::steady_clock::now();

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_time)
        .count();
}

int report_key(const korb::KORBPKT& p) {
    if (p.code == 0x8F)
        return p.len > 0 ? 0x100 + p.buf[0] : 0x100;
    return p.code;
}

void ctrlchandler(int sig) {
    interrupt_signal = sig;
    wake_main_loop(); // the main loop does the rest
}

// The ways out that the user or the system take: Ctrl-C (as a signal, when the terminal is not
// raw), kill, and the terminal closing (an ssh connection dropped) all end the program the
// normal way, capture complete and terminal restored. No SA_RESTART: the wait must return.
void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = ctrlchandler;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    // A capture into a pipe whose reader ended is a write error, not the program's end.
    std::signal(SIGPIPE, SIG_IGN);
}

// Duties of the read loop that run on a clock; the wait between them ends at the earliest.
constexpr std::int64_t kRepeatEveryMs = 2000;
constexpr std::int64_t kTimeAskEveryMs = 60000;
constexpr std::size_t kBytesPerPass = 4096;
std::int64_t last_time_ask = -kTimeAskEveryMs;

// Hourly files are named from the receiver's time, which not every receiver broadcasts: ask
// for it while hourly storage has no file yet.
bool waiting_for_hourly_time() {
    return korbfiletype == kHourlyFiles && korbstream == nullptr;
}

void ask_time_for_hourly_files() {
    if (!waiting_for_hourly_time())
        return;
    const std::int64_t now = now_ms();
    if (now - last_time_ask < kTimeAskEveryMs)
        return;
    last_time_ask = now;
    korb::KORBPKT ask;
    korb::cmd_0x21(ask);
    send_packet_cmd(ask);
}

int until(std::int64_t due, std::int64_t now) {
    return due <= now ? 0 : static_cast<int>(due - now);
}

// Milliseconds to the next timed duty, -1 when none is pending.
int next_duty_ms() {
    const std::int64_t now = now_ms();
    int wait = storage_due_ms();
    const auto sooner = [&wait](int ms) {
        if (wait < 0 || ms < wait)
            wait = ms;
    };
    if (repeat_report_code != 0)
        sooner(until(last_repeat_clock + kRepeatEveryMs, now));
    if (waiting_for_hourly_time())
        sooner(until(last_time_ask + kTimeAskEveryMs, now));
    return wait;
}

// Sleeps until a byte arrives, a key is typed, a signal comes, or timeout_ms pass (-1: no
// limit). Keys that do not come through a descriptor (the memory screen) are looked for
// every few milliseconds.
void wait_for_events(int timeout_ms) {
    pollfd fds[2] = {{line_wake_fd(), POLLIN, 0}, {con().input_fd(), POLLIN, 0}};
    if (fds[1].fd < 0 && (timeout_ms < 0 || timeout_ms > 2))
        timeout_ms = 2;
    ::poll(fds, 2, timeout_ms);
    clear_main_loop_wake();
    // A keyboard that hung up never becomes readable again: the terminal is gone, as SIGHUP
    // would say, and the loop must not spin on it.
    if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && interrupt_signal == 0)
        interrupt_signal = SIGHUP;
}

// Ctrl-C: close the port, restore the screen, end with the signal number.
void check_interrupt() {
    if (interrupt_signal == 0)
        return;
    const int sig = interrupt_signal;
    closechat();
    std::exit(sig);
}

// The line going away and a terminal grown too small are each named once in the auto window.
// True when a message was written.
bool report_trouble() {
    const char* why = take_line_gone_message();
    if (why == nullptr)
        why = con().take_size_warning();
    if (why == nullptr)
        why = take_storage_warning();
    if (why == nullptr)
        why = take_link_diagnosis();
    if (why == nullptr)
        return false;
    const int win = which_window();
    switch_window(kAutoWindow);
    con().cprintf("\r\n%s", why);
    switch_window(win);
    return true;
}

} // namespace

void set_shutdown_hook(ShutdownHook hook) {
    shutdown_hook = hook;
}

void poll_interrupt() {
    check_interrupt();
}

void interrupt_key() {
    interrupt_signal = SIGINT;
    check_interrupt();
}

void wait_for_receiver() {
    storage_duties();
    wait_for_events(storage_due_ms());
}

int getb() {
    const int b = get_char(pdef.port);
    if (b >= 0)
        store_byte(static_cast<std::uint8_t>(b)); // the capture holds every byte taken
    return b;
}

std::size_t getb_packet(korb::KORBPKT& into, std::size_t limit, void (*outside)(std::uint8_t)) {
    std::span<const std::uint8_t> got = peek_chars(pdef.port);
    got = got.first(std::min(got.size(), limit));
    if (got.empty())
        return 0;
    const std::size_t used =
        korb::korb_input_span(into, got, [outside](std::span<const std::uint8_t> run) {
            if (outside != nullptr)
                for (const std::uint8_t b : run)
                    outside(b);
        });
    store_bytes(got.first(used)); // the capture holds every byte taken
    take_chars(used);
    return used;
}

int sendb(std::uint8_t b) {
    return put_char(pdef.port, b);
}

void send_packet_cmd(const korb::KORBPKT& c) {
    korb::send_cmd(c, [](std::uint8_t b) { sendb(b); });
}

void change_PC_serial_settings(int baud_code, int databits, int parity_code, int stopbits) {
    pc_change_com = 1;
    pc_baud_rate = static_cast<std::int16_t>(baud_code);
    pc_data_bits = static_cast<std::int16_t>(databits);
    pc_parity = static_cast<std::int16_t>(parity_code);
    pc_stop_bits = static_cast<std::int16_t>(stopbits);
}

namespace {

// The capture file's tail is written out last; a failure is told once the terminal is back,
// the only place left where the user still sees it.
void end_storage_and_screen() {
    const bool closed = close_storage_at_exit();
    reset_screen();
    if (shutdown_hook)
        shutdown_hook();
    if (!closed)
        std::fprintf(stderr, "File close error, '%s'\n", korbfilename);
}

} // namespace

int closechat() {
    closeserial();
    end_storage_and_screen();
    return 0;
}

void display_panel(const char* text) {
    const char* p = text;
    if (*p == '\n')
        ++p;
    for (;;) {
        const char* end = std::strchr(p, '\n');
        con().cputs("\r\n");
        con().clreol();
        if (end == nullptr) {
            con().cputs(p);
            return;
        }
        con().cputs(std::string_view(p, static_cast<std::size_t>(end - p)));
        p = end + 1;
    }
}

void rawprint(std::uint8_t newbyte) {
    const int win = which_window();
    switch_window(kAutoWindow);
    bool want_break = false;
    bool print = true;
    if (newbyte == '\n' || newbyte == '\r') {
        want_break = true;
        print = false;
    } else if (newbyte == '$' || newbyte == '>') {
        want_break = true;
    }
    if (print)
        ++nprintchar;
    if (nprintchar != 0 && (want_break || nprintchar > 75)) {
        con().cputs("\r\n");
        nprintchar = print ? 1 : 0;
    }
    if (print) {
        // Control bytes show as letters; the rest goes to the screen as a PC character.
        const std::uint8_t shown =
            newbyte < 0x20 ? static_cast<std::uint8_t>((newbyte & 0x3F) | 0x40) : newbyte;
        con().putch(shown);
    }
    switch_window(win);
}

void display_korb_rpt(korb::KORBPKT& p) {
    outbuf[0] = '\0';
    const int key = report_key(p);
    std::size_t used = 0;
    if (key >= 0 && key < kReplyKeys && reply[key] != 0) {
        if (repeat_report_code == 0x120)
            new_repeat_report = 1;
        if (key == repeat_report_code && new_repeat_report) {
            new_cmd_window();
            used = static_cast<std::size_t>(
                print_msg_table_header(repeat_report_code & 0xFF, outbuf, true));
            new_repeat_report = 0;
        } else {
            switch_window(kCmdWindow);
        }
        --reply[key];
    } else {
        switch_window(kAutoWindow);
    }
    rpt_packet(p, std::span<char>(outbuf).subspan(used));
    display_panel(outbuf);
    if (repeat_report_code >= 0 && repeat_report_code < kReplyKeys)
        reply[repeat_report_code] = 1;
    nprintchar = 0;
    p.status = korb::ParseIdle;
    if (p.code == 0x41) {
        float tow = 0, utc_offset = 0;
        std::int16_t week = 0;
        // Only a valid time of week counts for the hourly files.
        if (korb::rpt_0x41(p, tow, utc_offset, week) == 0 && korb::gps_time::tow_valid(tow) &&
            week >= 0)
            open_auto_file(static_cast<double>(tow) +
                           week * static_cast<double>(korb::gps_time::kWeekSeconds));
    }
}

void timekeeper() {
    const std::int64_t now = now_ms();
    if (last_repeat_clock + kRepeatEveryMs > now)
        return;
    if (repeat_report_code == 0)
        return;
    reply[repeat_report_code] = 1;
    switch (repeat_report_code) {
    case 0x41: korb::cmd_0x21(cmd); break;
    case 0x47: korb::cmd_0x27(cmd); break;
    case 0x4D: korb::cmd_0x2D(cmd); break;
    case 0x5C: korb::cmd_0x3C(cmd, 0); break;
    case 0x85: korb::cmd_0x65(cmd, 0); break;
    default: // 0x120: the receiver sends it with every fix once configured
        last_repeat_clock = now;
        return;
    }
    send_packet_cmd(cmd);
    new_repeat_report = 1;
    last_repeat_clock = now;
}

// Between passes the loop sleeps on the line, the keyboard and the clock's next duty together,
// so that a receiver sending once a second costs a few wake-ups a second, not a thousand.
int read_rpts_wait_for_kbhit(int reply_code) {
    const int win = which_window();
    while (!con().kbhit()) {
        check_interrupt();
        bool took = report_trouble();
        if (!serial_port_hold) {
            // Bounded, so that keys are looked at between batches even under a flood.
            std::size_t left = kBytesPerPass;
            while (left > 0) {
                const std::size_t n = getb_packet(rpt, left, rawprint);
                if (n == 0)
                    break;
                took = true;
                left -= n;
                if (rpt.status == korb::ParseComplete) {
                    const korb::KORBPKT got = rpt;
                    display_korb_rpt(rpt);
                    switch_window(win);
                    if (reply_code != 0 && report_key(got) == reply_code)
                        return 0;
                }
            }
            timekeeper();
            ask_time_for_hourly_files();
        }
        storage_duties();
        if (!took) // kbhit shows what was written before the loop sleeps
            wait_for_events(next_duty_ms());
    }
    repeat_report_code = 0;
    const int key = con().getch();
    if (key == 3) // Ctrl-C arriving as a key ends the program as the signal does
        interrupt_key();
    return key;
}

// Keys come through the read loop, so reports keep showing while a prompt waits.
int prompt_key() {
    return read_rpts_wait_for_kbhit(0);
}

// The program path (argv[0]) is not read: on Linux it often begins with '/' and would be
// taken for an option, so that "/check/K7_TALK -c1" read "/ch" as a bad port number.
// With apply false nothing is opened: the check that runs before the terminal is touched.
namespace {

int scan_command_line(int argc, char** argv, bool apply, int* port_named = nullptr) {
    int result = 1;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a == nullptr || (a[0] != '-' && a[0] != '/') || a[1] == '\0')
            continue;
        const char letter = static_cast<char>(a[1] | 0x20);
        if (letter == 'c') {
            const int port = a[2] - '0';
            if (a[2] == '\0' || port < 0 || port > 2)
                return 1;
            result = 0;
            if (port_named != nullptr)
                *port_named = port;
            if (!apply || detected_port() == port) // detection left it open at its settings
                continue;
            pdef = PORT_DEF{static_cast<std::int16_t>(port), 7, 3, 0, 8};
            initsio(&pdef);
        }
        if (letter == 'f' && apply) {
            if (a[2] != '\0') {
                std::snprintf(korbfilename, sizeof korbfilename, "%s", a + 2);
                open_file_storage(korbstream, korbfilename);
            } else {
                korbfiletype = kHourlyFiles;
            }
        }
    }
    return result;
}

} // namespace

int check_command_line(int argc, char** argv) {
    return scan_command_line(argc, argv, false);
}

int command_line_port(int argc, char** argv) {
    int port = -1;
    scan_command_line(argc, argv, false, &port);
    return port;
}

int ParseCommandLine(int argc, char** argv) {
    return scan_command_line(argc, argv, true);
}

namespace {

constexpr const char* kUsageLines[] = {
    "\nK7_TALK -c<n> -f<filename>", "\nComm Port must be specified by command line argument",
    "\n-c1 for COM1, -c2 for COM2, -c0 for VEXLINE",
    "\nBinary output file name optional: -f<filename>",
    "\nIf no filename specified, output is divided into hourly files.\n"};

} // namespace

void print_syntax_error(std::FILE* out) {
    std::fputs("\n\n", out);
    std::fputs("\nSyntax error. Correct Syntax:", out);
    for (const char* t : kUsageLines)
        std::fputs(t, out);
    std::fflush(out);
}

void print_help(std::FILE* out) {
    std::fputs("K7_TALK: monitor and control one KORB receiver on a serial port.\n", out);
    for (const char* t : kUsageLines)
        std::fputs(t, out);
    std::fputs("\n-a: find the receiver's line settings first (9600, 4800, 19200, 38400, 57600,"
               "\n    115200 with 8-O-1, 8-N-1, 8-E-1), say so, then run at them"
               "\nK7_TALK --help      this text\nK7_TALK --version   the version\n",
               out);
    std::fflush(out);
}

namespace {

const char* const kSpeedText[] = {"75",   "150",  "300",  "600",   "1200",
                                  "2400", "4800", "9600", "19200", "38400"};

// Reopens the PC port at p's settings; a tcp:// port cannot change its line, which the user is
// told, and p goes back to what is in force.
void change_pc_port(PORT_DEF& p, const PORT_DEF& before) {
    if (!port_line_fixed()) {
        initsio(&p);
        return;
    }
    p = before;
    show_crlf();
    con().cputs("The PC port is a tcp:// port: its line is set by the server and cannot be "
                "changed from here (use rfc2217:// for that).");
    show_crlf();
}

// ^I: 0 when pdef was changed, 1 when it stays.
int set_buf_serial_port(PORT_DEF& p) {
    con().cputs("Change port parameters?");
    if (!ask_verify())
        return 1;
    const bool is_4800_n =
        p.baud_code == 6 && p.databits == 3 && p.parity_code == 0 && p.stopbits == 0;
    const bool is_9600_o =
        p.baud_code == 7 && p.databits == 3 && p.parity_code == 8 && p.stopbits == 0;
    if (!is_4800_n) {
        con().cputs("Set to 4800 8-none-1?");
        const int yes = ask_verify();
        if (cmd_esc())
            return 1;
        if (yes) {
            p.baud_code = 6, p.databits = 3, p.parity_code = 0, p.stopbits = 0;
            return 0;
        }
    }
    if (!is_9600_o) {
        con().cputs("Set to 9600 8-odd-1?");
        const int yes = ask_verify();
        if (cmd_esc())
            return 1;
        if (yes) {
            p.baud_code = 7, p.databits = 3, p.parity_code = 8, p.stopbits = 0;
            return 0;
        }
    }
    const char* const parity_text[] = {"NONE", "ODD ", "", "EVEN"};
    const char* const data_text[] = {"", "", "", "8"};
    const char* const stop_text[] = {"1", "2"};
    const auto at = [](const char* const* t, int n, int i) { return i >= 0 && i < n ? t[i] : "?"; };
    char current_bits[8];
    std::snprintf(current_bits, sizeof current_bits, "%d", p.databits + 5);
    show_crlf();
    con().cprintf("Current serial I\\O setting: %s, %s-%s-%s", at(kSpeedText, 10, p.baud_code),
                  current_bits, at(parity_text, 4, p.parity_code / 8),
                  at(stop_text, 2, p.stopbits));
    show_crlf();
    const char* const bauds[] = {"", "", "", "", "", "2400", "4800", "9600", "19200", "38400"};
    const int baud = pick_one("Baud rate: ", bauds, 10);
    int bits = 0, parity = 0, stop = 0;
    if (!cmd_esc())
        bits = pick_one("Data bits: ", data_text, 4);
    if (!cmd_esc())
        parity = pick_one("Parity: ", parity_text, 4);
    if (!cmd_esc())
        stop = pick_one("Stop bits: ", stop_text, 2);
    if (!cmd_esc()) {
        con().cprintf("Set port to %s, %s-%s-%s?", bauds[baud], data_text[bits],
                      parity_text[parity], stop_text[stop]);
        if (ask_verify()) {
            p.baud_code = static_cast<std::int16_t>(baud);
            p.databits = static_cast<std::int16_t>(bits);
            p.parity_code = static_cast<std::int16_t>(parity * 8);
            p.stopbits = static_cast<std::int16_t>(stop);
            return 0;
        }
    }
    show_crlf();
    con().cputs("-- aborted --");
    return 1;
}

void repeat_menu() {
    KB_CMD rec{};
    if (menu_cmd_prompt(kRepeatMenu, rec))
        return;
    repeat_report_code = static_cast<std::int16_t>(rec.replycode);
    if (repeat_report_code == 0x120) {
        korb::cmd_0x35s(cmd, 0x20, 0x00, 0x00, 0x00);
        send_packet_cmd(cmd);
    }
}

void generic_command() {
    std::uint8_t bytes[21];
    const int n =
        ask_hex_string("KORB command string (ID, then 0-19 data bytes in Hex): ", bytes, 21);
    if (cmd_esc() || n < 1)
        return;
    korb::cmd_0xxx(cmd, bytes[0], bytes + 1, static_cast<std::uint8_t>(n - 1));
    send_packet_cmd(cmd);
}

void text_command() {
    char text[61];
    const int n = ask_char_string("command characters: ", text);
    if (cmd_esc())
        return;
    for (int i = 0; i < n; ++i)
        sendb(static_cast<std::uint8_t>(text[i]));
}

} // namespace

void do_command(int kbch) {
    repeat_report_code = 0;
    std::memset(reply, 0, sizeof reply);
    new_cmd_window();
    switch (kbch) {
    case 6: // ^F
        if (korbstream != nullptr) {
            close_file_storage(korbstream, korbfilename);
        } else {
            korbfiletype = kNamedFile;
            open_file_storage(korbstream, korbfilename);
        }
        break;
    case 7: // ^G
        if (korbfiletype == kNamedFile && korbstream != nullptr)
            close_file_storage(korbstream, korbfilename);
        korbfiletype = kHourlyFiles;
        korb::cmd_0x21(cmd);
        send_packet_cmd(cmd);
        last_time_ask = now_ms(); // asked again a minute from now while no file opens
        break;
    case 33:
        con().cputs("Transfer GPSALM.DAT from rcvr to PC?");
        if (ask_verify() && !almgetb()) {
            show_crlf();
            con().cputs("Storage aborted");
        }
        break;
    case 64:
        con().cputs("Transfer GPSALM.DAT from PC to rcvr?");
        if (ask_verify() && !almputb()) {
            show_crlf();
            con().cputs("Loading aborted");
        }
        break;
    case 9:
        serial_port_hold = 1;
        if (const PORT_DEF before = pdef; set_buf_serial_port(pdef) == 0)
            change_pc_port(pdef, before);
        serial_port_hold = 0;
        break;
    case 13: break;
    case 23: repeat_menu(); break;
    case 27: {
        show_crlf();
        show_crlf();
        con().highvideo();
        con().cputs("******** Press ESC to exit program; or press any other key to continue "
                    "*********");
        con().lowvideo();
        show_crlf();
        show_crlf();
        break;
    }
    case 37: generic_command(); break;
    case 63: {
        KB_CMD rec{};
        if (!menu_cmd_prompt(kMainMenu, rec)) {
            do_command(rec.kbch);
            return;
        }
        break; // left with Esc: reports go below the list again
    }
    case 86:
        con().cprintf("K7_TALK part number: %s", "50917");
        show_crlf();
        con().cprintf("K7_TALK version:     %s", "1.35  12 August 2004");
        break;
    case 124: text_command(); break;
    default: {
        korb::KORBPKT c;
        proc_kbd(c, kbch, reply);
        if (c.code != 0)
            send_packet_cmd(c);
        if (pc_change_com) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            pc_change_com = 0;
            serial_port_hold = 1;
            const PORT_DEF before = pdef;
            pdef.baud_code = pc_baud_rate;
            pdef.databits = pc_data_bits;
            pdef.parity_code = pc_parity;
            pdef.stopbits = pc_stop_bits;
            change_pc_port(pdef, before);
            serial_port_hold = 0;
        }
        break;
    }
    }
    switch_window(kAutoWindow);
}

int talk_main(int argc, char** argv) {
    repeat_report_code = 0;
    new_repeat_report = 0;
    nprintchar = 0;
    pc_change_com = 0;
    serial_port_hold = 0;
    std::memset(reply, 0, sizeof reply);
    last_time_ask = -kTimeAskEveryMs;
    set_key_wait(prompt_key);
    set_setup_error_hook(end_storage_and_screen);
    install_signal_handlers();

    if (ParseCommandLine(argc, argv) != 0) {
        closeserial();
        if (shutdown_hook)
            shutdown_hook();
        print_syntax_error(stdout);
        return kUsageStatus;
    }

    initialize_screen();
    switch_window(kCmdWindow);
    con().highvideo();
    con().cprintf("   K7_TALK %s ( for Zorvan K7 ), KORB Receiver Control Interface Software",
                  "1.50");
    show_crlf();
    con().cputs("   Receiver monitor and control for KORB receivers on this PC's serial ports");
    show_crlf();
    con().cputs("               Press '?' to access the Keystroke Command List");
    con().lowvideo();
    switch_window(kAutoWindow);

    int previous = 0;
    for (;;) {
        const int kbch = read_rpts_wait_for_kbhit(0);
        if (kbch == 27 && previous == 27)
            break;
        do_command(kbch);
        previous = kbch;
    }
    closechat();
    return 0;
}

} // namespace talk
