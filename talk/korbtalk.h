// K7_TALK's main module: command line, read loop, report routing, repeat mode and the keys
// handled before the keystroke tables.
#pragma once

#include "k_serial.h"
#include "korb/k_struct.h"
#include "talk/talk_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace talk {

int getb();
// What the line holds, at most limit bytes, through the report parser up to the end of the
// next packet (into.status then says ParseComplete): the bytes taken go to the capture as
// getb's do, and those outside packets to outside (when given) one by one. Returns the bytes
// taken, 0 when none are waiting.
std::size_t getb_packet(korb::KORBPKT& into, std::size_t limit, void (*outside)(std::uint8_t));
int sendb(std::uint8_t b);
// Sends a command record through sendb.
void send_packet_cmd(const korb::KORBPKT& cmd);

// Reads and shows reports until a key is pressed (returns its code) or, with a non-zero
// reply_code, until that report arrives (returns 0).
int read_rpts_wait_for_kbhit(int reply_code);

// Records a PC port setting to apply one second after the current command was sent.
void change_PC_serial_settings(int baud_code, int databits, int parity_code, int stopbits);

// Exit status of a command line that is not understood.
inline constexpr int kUsageStatus = 2;

// 0 valid, 1 syntax error; argv[0], the program path, is not an option. Opens what the
// command line names (the port, a capture file).
int ParseCommandLine(int argc, char** argv);
// The same check without opening anything, so that it can run before the terminal is set up.
int check_command_line(int argc, char** argv);
// The port the command line names (its last -c), -1 when none.
int command_line_port(int argc, char** argv);
// The syntax-error texts (after two empty lines) and the --help text.
void print_syntax_error(std::FILE* out);
void print_help(std::FILE* out);
void display_korb_rpt(korb::KORBPKT& p);
void rawprint(std::uint8_t newbyte);
void display_panel(const char* text);
void timekeeper();
void do_command(int kbch);
int closechat();
// Ends the program when Ctrl-C was pressed (loops that wait for the receiver call it).
void poll_interrupt();
// Ctrl-C typed as a key (the terminal is raw): ends the program as the signal does.
void interrupt_key();
// Sleeps until the receiver sends, a key is typed or a signal comes (loops that wait for a
// report call it between looks at the line).
void wait_for_receiver();

// What else must happen when the program ends or a setup error ends it: the front end
// restores the terminal (and, with storage, the capture file is closed).
using ShutdownHook = void (*)();
void set_shutdown_hook(ShutdownHook hook);

// The program: start-up, main loop, shutdown. Returns the exit status.
int talk_main(int argc, char** argv);

} // namespace talk
