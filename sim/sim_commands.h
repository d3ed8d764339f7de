// What the receiver does with each command packet it receives.
#pragma once

#include "sim_model.h"

#include "korb/k_struct.h"

namespace sim {

// Carries out one complete command; unknown commands are ignored, as a receiver does.
void handle_command(Receiver& rx, const korb::KORBPKT& cmd);

enum class Restart : std::uint8_t { Soft, Cold, Factory };
// Restarts the receiver (its settings chosen by kind) and sends the version report.
void restart(Receiver& rx, Restart kind);

} // namespace sim
