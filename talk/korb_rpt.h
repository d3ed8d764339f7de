// K7_TALK's report printers: one complete report into lines of text.
#pragma once

#include "korb/k_struct.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace talk {

inline constexpr std::size_t kOutbufSize = 2000;

extern std::uint8_t parsed;       // 0 printed, 1 no printer, 2 refused by its parse operation
extern std::uint8_t last_rptcode; // for the table headers
extern char timestring[80];

// A keystroke dialogue that first reads the receiver's current setting sets dont_display;
// the printer then copies a 0x55 or 0x8F-4A report into s_WaitRpt instead of printing it,
// and sets got_rpt.
extern std::uint8_t dont_display;
extern std::uint8_t got_rpt;
extern korb::KORBPKT s_WaitRpt;

// Appends the report's text to out, zero-terminated and never past its end (a text that does
// not fit is cut). While a dialogue waits for 0x55 or 0x8F-4A (dont_display), such a report
// is only copied into s_WaitRpt and got_rpt is set.
void rpt_packet(const korb::KORBPKT& rpt, std::span<char> out);
// Writes the table header for code into out (unless it was the last code and not forced);
// returns the characters written.
int print_msg_table_header(int code, std::span<char> out, bool force);
void unknown_rpt(const korb::KORBPKT& rpt, std::span<char> out);
const char* show_time(float t);

} // namespace talk
