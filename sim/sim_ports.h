// The receiver's serial port settings in their two command forms: the current port command
// codes and the old channel codes.
#pragma once

#include "sim_settings.h"

#include <cstdint>

namespace sim {

struct OldPortCodes {
    std::uint8_t tx_baud = 11, rx_baud = 11, char_code = 7, stop_code = 7, tx_mode = 0, rx_mode = 0;
};

OldPortCodes to_old_codes(const PortConfig& c);
// Applies old-form codes to c; a code without a meaning leaves that setting as it is.
void apply_old_codes(PortConfig& c, const OldPortCodes& o);

// Bit rate of a port command baud code, 0 for an unknown code.
unsigned baud_rate(std::uint8_t code);

} // namespace sim
