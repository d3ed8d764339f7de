// A simulated receiver on a pseudo-terminal, stepped by the test in 200 ms steps.
#pragma once

#include "pty.h"
#include "sim/sim_model.h"

#include <array>
#include <cstdint>
#include <termios.h>

namespace watch_test {

struct SimulatedReceiver {
    Pty pty;
    sim::Receiver rx;

    explicit SimulatedReceiver(const sim::Config& cfg) { sim::init(rx, cfg); }
    // The receiver hears the monitor only while the monitor's line matches its own, as far as a
    // pseudo-terminal shows it (speed and stop bits); off, it always does.
    bool follow_line = false;
    // One 200 ms step: what the monitor sent goes in, what falls due comes out (and is
    // returned, for tests that compare it with what the monitor kept).
    Bytes step() {
        if (follow_line)
            sim::set_client_line(rx, client_line());
        Bytes in = pty.take(0);
        if (!in.empty())
            sim::feed(rx, in);
        sim::advance(rx, 200);
        std::array<std::uint8_t, 8192> out{};
        const std::size_t n = sim::take_output(rx, out);
        Bytes sent(out.begin(), out.begin() + static_cast<long>(n));
        pty.send(sent);
        return sent;
    }

    sim::ClientLine client_line() const {
        sim::ClientLine c;
        c.framing_visible = false;
        termios t{};
        if (::tcgetattr(pty.master.get(), &t) != 0)
            return c;
        switch (cfgetispeed(&t)) {
        case B2400: c.line.baud = 5; break;
        case B4800: c.line.baud = 6; break;
        case B9600: c.line.baud = 7; break;
        case B19200: c.line.baud = 8; break;
        case B38400: c.line.baud = 9; break;
        default: c.line.baud = 0; break; // no receiver port runs at it
        }
        c.line.stop_bits = (t.c_cflag & CSTOPB) ? 1 : 0;
        return c;
    }
};

} // namespace watch_test
