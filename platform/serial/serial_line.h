// Line settings of a serial device and the termios flags they turn into.
#pragma once

#include <cstdint>
#include <termios.h>

namespace platform {

enum class Parity : std::uint8_t { None, Odd, Even };
enum class StopBits : std::uint8_t { One, Two };

struct LineSettings {
    std::uint32_t baud = 9600; // bit/s
    int data_bits = 8;         // 5..8
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;

    bool operator==(const LineSettings&) const = default;
};

// The termios speed constant for a rate in bit/s, or B0 when the rate is not a standard one.
speed_t speed_for_baud(std::uint32_t baud);

// Fills out from base with raw mode and the given line: no echo, no signals, no translation,
// no flow control, receiver on, modem status ignored (CLOCAL), HUPCL off so that closing never
// drops DTR. A read returns what is queued; with O_NONBLOCK an empty queue gives EAGAIN.
// Returns 0, or -1 (out untouched) when a value is out of range or the rate is not standard.
int build_termios(const termios& base, const LineSettings& line, termios& out);

} // namespace platform
