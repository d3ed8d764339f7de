// K7_TALK's -a: finds the line settings at which the receiver on the chosen port talks, before
// the screen is set up, says so on standard output and leaves the port open at them.
#pragma once

#include <cstdio>

namespace talk {

// True when the command line asks for detection (-a, in either case, '-' or '/').
bool detect_asked(int argc, char** argv);

// Opens COM port and tries each common setting in turn (two decodable packets needed at one),
// never reconfiguring the receiver. Writes "COMn: receiver found at 4800 8-O-1" or
// "COMn: no receiver found at any line setting" to out. Returns 0 with the port open at the
// setting found and pdef holding it (a speed without a code of its own shows as unknown), or
// 1 with the port closed.
int detect_line_settings(int port, std::FILE* out);

// The port that detection left open, 0 when none: the command line then keeps it as it is.
int detected_port();

} // namespace talk
