// A capture as a simulated navigation receiver sends it: its automatic reports, the GPS time,
// the satellite selection and the tracking status asked for each second, as a monitor does.
#pragma once

#include "sim/sim_model.h"

#include "korb/k_frame.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace korb::test {

inline void sim_command(sim::Receiver& rx, std::initializer_list<std::uint8_t> bytes) {
    korb::FrameBuffer f;
    const std::size_t n = korb::frame_packet({bytes.begin(), bytes.size()}, f);
    sim::feed(rx, {f.data(), n});
}

inline std::vector<std::uint8_t> sim_capture(int seconds, double start_tow = 302400.0) {
    sim::Receiver rx;
    sim::Config cfg;
    cfg.start_tow = start_tow;
    sim::init(rx, cfg);
    sim_command(rx, {0x35, 0x12, 0x02, 0x00, 0x08}); // LLA and ENU velocity, doubles
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 4096> b{};
    for (int s = 0; s < seconds; ++s) {
        sim_command(rx, {0x21});       // time
        sim_command(rx, {0x24});       // satellite selection and DOPs
        sim_command(rx, {0x3C, 0x00}); // tracking status of every satellite
        sim::advance(rx, 1000);
        while (std::size_t n = sim::take_output(rx, b))
            out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

} // namespace korb::test
