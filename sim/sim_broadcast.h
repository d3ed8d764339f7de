// What the receiver sends on its own each second, as its settings select.
#pragma once

#include "sim_model.h"

namespace sim {

// KORB broadcasts of one second: position, velocity and bias reports, superpackets,
// measurements and timing packets.
void broadcast_second(Receiver& rx);

// NMEA 0183 sentences and LEXO messages of one second, when an output protocol asks.
void text_second(Receiver& rx);

} // namespace sim
