// The console program's shared state: every global of K7_TALK, declared here once with what it
// holds, and the reset that puts them back to their start-up values.
#pragma once

#include "korb/k_struct.h"
#include "platform/conio/console.h"
#include "talk/k_serial.h"

#include <cstdint>
#include <cstdio>

namespace talk {

inline constexpr int kReplyKeys = 512; // report code, or 0x100 + subcode for 0x8F

// ---- The main module (korbtalk.cpp) --------------------------------------------------------
extern PORT_DEF pdef;                   // the PC port's settings
extern korb::KORBPKT rpt;               // the report being collected
extern std::int16_t reply[kReplyKeys];  // reports seen since a dialogue last cleared the flag
extern std::int16_t repeat_report_code; // the report that repeat mode waits for
extern std::int16_t serial_port_hold;   // non-zero while a PC port change waits

// ---- Keystroke commands (korb_cmd.cpp) -----------------------------------------------------
extern std::int16_t num_replies; // replies a command waits for

// ---- Report printers (korb_rpt.cpp) --------------------------------------------------------
extern std::uint8_t parsed;       // 0 printed, 1 no printer, 2 refused by its parse operation
extern std::uint8_t last_rptcode; // for the table headers
extern char timestring[80];       // the last time-of-week text
// A keystroke dialogue that first reads the receiver's current setting sets dont_display;
// the printer then copies a 0x55 or 0x8F-4A report into s_WaitRpt instead of printing it,
// and sets got_rpt.
extern std::uint8_t dont_display;
extern std::uint8_t got_rpt;
extern korb::KORBPKT s_WaitRpt;

// ---- Screen, clock and storage (korb_utl.cpp) ----------------------------------------------
extern std::int16_t curr_win;                // kAutoWindow or kCmdWindow
extern platform::conio::text_info w_info[2]; // each window's region and cursor
extern platform::conio::text_info t_info;    // the whole screen
extern std::int16_t text_color[3];           // attribute of each window, and of the title
extern std::int16_t auto_y;                  // the auto window's next line
extern std::int16_t cmd_abort;               // a prompt was left with Esc
extern double timezone_hrs; // offset of the PC clock from GMT, east positive; -24 until set
extern std::int16_t timezone_set;
extern std::FILE* korbstream;     // the capture file being written, or null
extern char korbfilename[80];     // its name; offered again the next time
extern std::int16_t korbfiletype; // kNamedFile or kHourlyFiles
extern double file_start_time;    // GPS seconds at which the current hourly file's hour began

// Every global back to its start-up value; an open capture file is closed first. For tests,
// which run many sessions in one process.
void reset_talk_state();

} // namespace talk
