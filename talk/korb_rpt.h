// K7_TALK's report printers: one complete report into lines of text.
#pragma once

#include "korb/k_struct.h"
#include "talk/talk_state.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace talk {

inline constexpr std::size_t kOutbufSize = 2000;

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
