// Screen regions and keyboard prompts of K7_TALK: the command window at the top, the auto
// window below it, and prompt routines that keep the receiver read loop running while they
// wait for keys.
#pragma once

#include "platform/clock/clock.h"
#include "platform/conio/console.h"
#include "talk/talk_state.h"

#include <cstdint>
#include <cstdio>
#include <span>

namespace talk {

// Region numbers of `curr_win`.
inline constexpr int kAutoWindow = 0;
inline constexpr int kCmdWindow = 1;

// The console everything is written to; set once at start (tests use the memory back end).
void set_console(platform::conio::Console& c);
platform::conio::Console& con();

// Where prompts get their keys: the main read loop in the program, a script in tests.
using KeyWait = int (*)();
void set_key_wait(KeyWait wait);
int wait_key();

void initialize_screen();
void reset_screen();
int which_window();
void switch_window(int new_win);
void new_cmd_window();
void start_menu_window();
void end_menu_window();
void show_crlf();

std::int16_t cmd_esc();
std::int16_t set_cmd_esc(std::int16_t flag);
std::int16_t esc_out(int key);

// Line input of at most maxi characters into buf (which holds maxi + 1 with the zero).
int get_prompt_string(std::span<char> buf, int maxi);
std::int16_t ask_byte(const char* prompt);
std::uint32_t ask_long(const char* prompt);
double ask_dbl(const char* prompt);
int ask_hex_string(const char* prompt, std::span<std::uint8_t> buf, int maxchar);
int ask_char_string(const char* prompt, std::span<char> buf);
int pick_one(const char* prompt, std::span<const char* const> opts, int nopts);
int ask_verify();
int ask_verify_nocmdcrlf();

// ---- PC clock to GPS time ---------------------------------------------------------------

// The clock the PC time is read from (the system clock unless a test sets another).
void set_clock(platform::clock::Clock& c);
// The PC's local date and time as seconds since the GPS epoch, without time-zone correction.
double raw_PC_time();
// Asks for the time zone once per run and gives the PC time as GPS seconds; leaves gpstime
// unwritten and the abort flag set when no time zone was given.
void GPS_time_from_PC(double* gpstime);

// ---- Raw storage and hourly files ------------------------------------------------------

inline constexpr int kNamedFile = 1;
inline constexpr int kHourlyFiles = 2;

// Writes one received byte to the capture file, if one is open.
void store_byte(std::uint8_t b);
// The same for a run of received bytes.
void store_bytes(std::span<const std::uint8_t> bytes);
// Once after a write to the capture file failed: a message naming it.
const char* take_storage_warning();
// The capture's write-through, run by the read loop: what was stored reaches the file at most
// a second later, so that tail -f, a live korb_dump and a crash see it.
void storage_duties();
// Milliseconds until storage_duties has work to do, or -1 when nothing waits to be written.
int storage_due_ms();

void open_file_storage(std::FILE*& stream, std::span<char> name);
void close_file_storage(std::FILE*& stream, const char* name);
int append_or_overwrite(const char* name, int* append);
void open_auto_file(double current_time);
// Flushes and closes the capture file on the way out of the program; false when what was
// still buffered could not be written (a full disk).
bool close_storage_at_exit();

} // namespace talk
