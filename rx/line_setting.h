// Line settings as the link diagnosis and the auto-baud detector name them ("9600 8-O-1"),
// kept plain so that both front ends convert from their own port records.
#pragma once

#include <cstdint>
#include <string>

namespace rx {

struct LineSetting {
    std::uint32_t baud = 9600;
    std::uint8_t data_bits = 8;
    char parity = 'O'; // 'N', 'O' or 'E'
    std::uint8_t stop_bits = 1;
    bool operator==(const LineSetting&) const = default;
};

// "9600 8-O-1".
std::string line_text(const LineSetting& line);

} // namespace rx
