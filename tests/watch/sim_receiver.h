// A simulated receiver on a pseudo-terminal, stepped by the test in 200 ms steps.
#pragma once

#include "pty.h"
#include "sim/sim_model.h"

#include <array>
#include <cstdint>

namespace watch_test {

struct SimulatedReceiver {
    Pty pty;
    sim::Receiver rx;

    explicit SimulatedReceiver(const sim::Config& cfg) { sim::init(rx, cfg); }
    // One 200 ms step: what the monitor sent goes in, what falls due comes out (and is
    // returned, for tests that compare it with what the monitor kept).
    Bytes step() {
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
};

} // namespace watch_test
