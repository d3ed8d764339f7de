// The console program's globals and their reset.
#include "talk/talk_state.h"

#include "talk/korb_utl.h"

#include <algorithm>
#include <iterator>

namespace talk {

// Defines the state that the program's modules share and a reset that lets one process run several
// sessions. Each start value stands twice, in its definition and in reset_talk_state, so a change
// to one must be made in the other. Definitions without an initializer start zeroed or from their
// type's defaults, which the reset repeats with fills and fresh temporaries.
PORT_DEF pdef;
korb::KORBPKT rpt;
std::int16_t reply[kReplyKeys];
std::int16_t repeat_report_code = 0;
std::int16_t serial_port_hold = 0;

std::int16_t num_replies = 1;

std::uint8_t parsed = 0;
std::uint8_t last_rptcode = 0;
char timestring[80] = "";
std::uint8_t dont_display = 0;
std::uint8_t got_rpt = 0;
korb::KORBPKT s_WaitRpt;

std::int16_t curr_win = kAutoWindow;
platform::conio::text_info w_info[2];
platform::conio::text_info t_info;
std::int16_t text_color[3] = {0x07, 0x17, 0x17};
std::int16_t auto_y = 0;
std::int16_t cmd_abort = 0;
double timezone_hrs = -24.0;
std::int16_t timezone_set = 0;
std::FILE* korbstream = nullptr;
char korbfilename[80] = "";
std::int16_t korbfiletype = kNamedFile;
double file_start_time = 0;

// The same values as the definitions above.
void reset_talk_state() {
    pdef = PORT_DEF{};
    rpt = korb::KORBPKT{};
    std::fill(std::begin(reply), std::end(reply), std::int16_t{0});
    repeat_report_code = 0;
    serial_port_hold = 0;

    num_replies = 1;

    parsed = 0;
    last_rptcode = 0;
    timestring[0] = '\0';
    dont_display = 0;
    got_rpt = 0;
    s_WaitRpt = korb::KORBPKT{};

    curr_win = kAutoWindow;
    std::fill(std::begin(w_info), std::end(w_info), platform::conio::text_info{});
    t_info = platform::conio::text_info{};
    text_color[0] = 0x07;
    text_color[1] = 0x17;
    text_color[2] = 0x17;
    auto_y = 0;
    cmd_abort = 0;
    timezone_hrs = -24.0;
    timezone_set = 0;
    // fclose writes out what is still buffered; the pointer must be nulled afterwards, or a second
    // reset would close the same stream again.
    if (korbstream != nullptr)
        std::fclose(korbstream);
    korbstream = nullptr;
    korbfilename[0] = '\0';
    korbfiletype = kNamedFile;
    file_start_time = 0;
}

} // namespace talk
