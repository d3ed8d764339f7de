// K7_TALK's line detection (-a): tries the common line settings on the chosen port before the
// program runs, listening for decodable packets, and names what it found. It only listens and
// asks for health; it never changes the receiver's settings.
#pragma once

#include "k_serial.h"
#include "rx/line_setting.h"

#include <string>

namespace talk {

// True when a parameter is -a (or /a), in either case.
bool detect_switch(int argc, char** argv);

struct DetectResult {
    bool found = false;
    rx::LineSetting line{};
    std::string text; // "COM1: receiver found at 4800 8-O-1", or why nothing was found
};

// Opens COM<port> on its own (the driver's port must be closed), runs the detector over it and
// closes it again. listen_ms is the time per setting.
DetectResult detect_line_settings(int port, int listen_ms = 2500);

// The driver's settings for a detected line; false when the driver cannot run at its rate.
bool port_def_for(const rx::LineSetting& line, PORT_DEF& p);

} // namespace talk
