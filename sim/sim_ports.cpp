// Conversions between the two forms of the receiver's serial port settings.
#include "sim_ports.h"

#include <array>

namespace sim {

namespace {
// Port command baud codes 5..9 and their old channel codes.
constexpr std::array<std::uint8_t, 5> kOldBaud{8, 9, 11, 28, 12};
constexpr std::array<unsigned, 5> kRates{2400, 4800, 9600, 19200, 38400};

// Codes outside 5..9 fall back to 11, which is also what code 7 gives.
std::uint8_t old_baud(std::uint8_t code) {
    return code >= 5 && code <= 9 ? kOldBaud[code - 5u] : 11;
}

// Inverse of old_baud by search: 28 sits at index 3 and gives 8. The -1 for an unknown code makes
// apply_old_codes keep the present rate.
int new_baud(std::uint8_t old) {
    for (std::size_t i = 0; i < kOldBaud.size(); ++i)
        if (kOldBaud[i] == old)
            return static_cast<int>(i + 5);
    return -1;
}
} // namespace

unsigned baud_rate(std::uint8_t code) {
    return code >= 5 && code <= 9 ? kRates[code - 5u] : 0;
}

OldPortCodes to_old_codes(const PortConfig& c) {
    OldPortCodes o;
    o.tx_baud = old_baud(c.out_baud);
    o.rx_baud = old_baud(c.in_baud);
    const std::uint8_t parity = c.parity == 0 ? 4 : (c.parity == 1 ? 1 : 0);
    // Parity goes above the two data bits: the default port, parity 1 and data bits 3, gives 1 * 4
    // + 3 = 7.
    o.char_code = static_cast<std::uint8_t>(parity * 4 + (c.data_bits & 0x03));
    o.stop_code = c.stop_bits ? 15 : 7;
    // The old form holds one output protocol, so KORB wins over NMEA, and a port with neither
    // becomes 1. Converting there and back can therefore lose protocols.
    o.tx_mode = (c.protocols_out & kProtoKorb) ? 0 : ((c.protocols_out & kProtoNmea) ? 5 : 1);
    o.rx_mode = (c.protocols_in & kProtoRtcm) && !(c.protocols_in & kProtoKorb) ? 1 : 0;
    return o;
}

void apply_old_codes(PortConfig& c, const OldPortCodes& o) {
    if (const int b = new_baud(o.tx_baud); b > 0)
        c.out_baud = static_cast<std::uint8_t>(b);
    if (const int b = new_baud(o.rx_baud); b > 0)
        c.in_baud = static_cast<std::uint8_t>(b);
    const unsigned parity = o.char_code >> 2;
    // Another parity value rejects the whole character code, data bits included. 19 is accepted:
    // 19 >> 2 = 4 stores parity 0, and the low bits store data bits 3.
    if (parity == 0 || parity == 1 || parity == 4) {
        c.data_bits = o.char_code & 0x03;
        c.parity = static_cast<std::uint8_t>(parity == 4 ? 0 : (parity == 1 ? 1 : 2));
    }
    if (o.stop_code == 7 || o.stop_code == 15)
        c.stop_bits = o.stop_code == 15 ? 1 : 0;
    // A known mode replaces the whole protocol mask instead of adding a bit to it.
    if (o.tx_mode == 0)
        c.protocols_out = kProtoKorb;
    else if (o.tx_mode == 1)
        c.protocols_out = 0;
    else if (o.tx_mode == 5)
        c.protocols_out = kProtoNmea;
    if (o.rx_mode == 0)
        c.protocols_in = kProtoKorb;
    else if (o.rx_mode == 1)
        c.protocols_in = kProtoRtcm;
}

} // namespace sim
