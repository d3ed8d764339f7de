// K7_TALK's serial driver: one open port at a time, a background reader filling a 1024-byte
// ring (the receive interrupt's place) and waking the main loop, byte writes that wait for the
// device, and the setup messages that end the program.
#pragma once

#include "platform/serial/serial_line.h"
#include "rx/link_health.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace talk {

struct PORT_DEF {
    std::int16_t port = 1;        // 1 = COM1, 2 = COM2
    std::int16_t baud_code = 7;   // rate = 75 << code (16-bit): 7 = 9600
    std::int16_t databits = 3;    // 0..3 = 5..8 data bits
    std::int16_t stopbits = 0;    // 0 = one, 1 = two
    std::int16_t parity_code = 8; // 0 none, 8 odd, 24 even
};

// Runs before a setup error ends the program (restores the terminal, closes the capture file).
using SetupErrorHook = void (*)();
void set_setup_error_hook(SetupErrorHook hook);

void initsio(const PORT_DEF* p);
void closeserial();
int get_char(int port);
// The oldest unread bytes that lie in one piece in the ring (empty when none, and for a port
// above 2, as get_char); take_chars(n) then marks the first n of them read. For loops that
// parse the line a run at a time.
std::span<const std::uint8_t> peek_chars(int port);
void take_chars(std::size_t n);
// Sets the open port to another line (line-settings detection), dropping every unread byte.
// Returns 0, or -1 when no port is open or the device refuses the line.
int set_line(const platform::LineSettings& line);
int put_char(int port, std::uint8_t byte);
// True while the open port is a tcp:// one, whose line only its server sets.
bool port_line_fixed();

// The main loop's wake-up descriptor (readable after the reader stored bytes or saw the line
// go, or after wake_main_loop), for poll beside the keyboard.
int line_wake_fd();
// Async-signal-safe: makes the main loop's wait return.
void wake_main_loop();
// Resets the descriptor before the main loop looks at the ring again.
void clear_main_loop_wake();

// Once after the line went away (adapter unplugged, other end closed): a message naming the
// cause, for one printed line. Null otherwise.
const char* take_line_gone_message();

// Test access: unread bytes in the ring.
int ring_count();

// The open port's link counters: bytes in (and packets and bytes outside frames, parsed on the
// reader thread) and out, reopens and the last byte and packet times. Plain integers, read
// without locks; kept across reopens.
const rx::LinkCounters& link_counters();
// Their diagnosis of the open port ("COM1: silent for 30 s"); empty when healthy or closed.
std::string link_diagnosis_text();
// Once each time the open port's diagnosis turns to a new fault: its text, for one printed
// line. Null otherwise.
const char* take_link_diagnosis();

} // namespace talk
