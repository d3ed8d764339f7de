// Line-settings detection on the console's own driver, driven by the receiver-state model's
// detector.
#include "korb_detect.h"

#include "k_serial.h"
#include "korbtalk.h"
#include "rx/line_detect.h"

#include <chrono>
#include <poll.h>
#include <string>

namespace talk {
namespace {

// Holds a port number only after a successful detection. Each run clears it first, so a failed run
// reads as 0.
int detected = 0;

std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A parity letter other than O or E becomes None, and a stop count other than 2 becomes One.
platform::LineSettings to_line(const rx::LineSetting& s) {
    platform::LineSettings line;
    line.baud = s.baud;
    line.data_bits = s.data_bits;
    line.parity = s.parity == 'O'   ? platform::Parity::Odd
                  : s.parity == 'E' ? platform::Parity::Even
                                    : platform::Parity::None;
    line.stop_bits = s.stop_bits == 2 ? platform::StopBits::Two : platform::StopBits::One;
    return line;
}

// The codes of PORT_DEF; 57600 and 115200 have no speed code (75 << code), so they show as
// an unknown speed in the port dialogue while the line itself runs at them.
PORT_DEF to_port_def(int port, const rx::LineSetting& s) {
    // The data bits are coded as their count less 5, so 8 bits give 3. The speed code starts at -1
    // and stays so unless the loop below finds a match.
    PORT_DEF p{static_cast<std::int16_t>(port), -1, static_cast<std::int16_t>(s.data_bits - 5),
               static_cast<std::int16_t>(s.stop_bits == 2 ? 1 : 0),
               static_cast<std::int16_t>(s.parity == 'O'   ? 8
                                         : s.parity == 'E' ? 24
                                                           : 0)};
    // Code 7 stands for 75 << 7 = 9600.
    for (std::int16_t code = 0; code <= 9; ++code)
        if ((75u << code) == s.baud)
            p.baud_code = code;
    return p;
}

void probe() {
    for (std::uint8_t b : rx::LineDetector::probe_bytes())
        sendb(b);
}

} // namespace

bool detect_asked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // Setting bit 0x20 folds 'A' to 'a'. For a lone "-" the third test fails on the
        // terminating zero, so a[2] is not read past the end.
        const char* a = argv[i];
        if (a != nullptr && (a[0] == '-' || a[0] == '/') && (a[1] | 0x20) == 'a' && a[2] == '\0')
            return true;
    }
    return false;
}

int detected_port() {
    return detected;
}

int detect_line_settings(int port, std::FILE* out) {
    detected = 0;
    // Opens at code 7, which is 9600, with 8 data bits, odd parity and one stop bit, until
    // set_line() below applies the detector's first setting.
    pdef = PORT_DEF{static_cast<std::int16_t>(port), 7, 3, 0, 8};
    initsio(&pdef); // ends the program with its message when the port cannot be opened
    const std::string name = "COM" + std::to_string(port);
    std::fprintf(out, "%s: detecting the line settings...\n", name.c_str());
    std::fflush(out);

    rx::LineDetector detector;
    detector.start(steady_ms());
    set_line(to_line(detector.setting()));
    probe();
    for (;;) {
        std::uint8_t bytes[256];
        std::size_t n = 0;
        // Room is tested before get_char(), so no byte is taken from the line that the buffer
        // cannot hold.
        for (int b; n < sizeof bytes && (b = get_char(port)) >= 0;)
            bytes[n++] = static_cast<std::uint8_t>(b);
        const std::int64_t now = steady_ms();
        detector.feed(std::span<const std::uint8_t>(bytes, n), now);
        switch (detector.poll(now)) {
        case rx::LineDetector::Action::Listen: break;
        case rx::LineDetector::Action::Switch:
            // The line must change before the probe goes out, so that the probe is sent at the
            // setting now being tried.
            set_line(to_line(detector.setting()));
            probe();
            break;
        case rx::LineDetector::Action::Found:
            std::fprintf(out, "%s\n", rx::found_text(name, detector.setting()).c_str());
            std::fflush(out);
            pdef = to_port_def(port, detector.setting());
            detected = port;
            return 0;
        case rx::LineDetector::Action::Failed:
            std::fprintf(out, "%s\n", rx::not_found_text(name).c_str());
            std::fflush(out);
            closeserial();
            return 1;
        }
        if (n == 0) {
            // Sleeps only after a pass that read nothing, and for at most 100 ms, so the detector
            // keeps getting the current time on a silent line.
            pollfd p{line_wake_fd(), POLLIN, 0};
            ::poll(&p, 1, 100);
            clear_main_loop_wake();
        }
    }
}

} // namespace talk
