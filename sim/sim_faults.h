// Named faults: when each one strikes, and its counters.
#pragma once

#include "sim_model.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace sim {

// The receiver sends nothing for a while.
bool fault_silent(const Receiver& rx);

// The line has disappeared for good (sets the counter flag the first time).
bool fault_gone(Receiver& rx);

// How many bytes of a frame reach the line (every Nth frame is cut short).
std::size_t fault_frame_length(Receiver& rx, std::span<const std::uint8_t> frame);

// Garbage after every Nth frame.
void fault_after_frame(Receiver& rx);

// Noise bursts that fall due by now.
void fault_tick(Receiver& rx);

// No almanac / ephemeris for this PRN (1..32) by request; counts each refusal.
bool almanac_withheld(Receiver& rx, int prn);
bool ephemeris_withheld(Receiver& rx, int prn);

// n bytes that never form or end a frame (no DLE among them).
void queue_garbage(Receiver& rx, std::size_t n);

} // namespace sim
