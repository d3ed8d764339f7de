// Line settings to termios flags.
#include "platform/serial/serial_line.h"

#include <array>

namespace platform {

namespace {

// Maps a requested line onto a termios in two stages: the rate is looked up in a fixed table, then
// the other settings are checked before a copy of the base flags is cleared and rebuilt. The
// caller's result is written only as the last step, so a refusal leaves it as it was. Neither
// function touches a device.
struct Rate {
    std::uint32_t baud;
    speed_t code;
};

constexpr std::array<Rate, 24> kRates{{
    {50, B50},         {75, B75},         {110, B110},         {134, B134},
    {150, B150},       {200, B200},       {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {2000000, B2000000},
}};

} // namespace

// Only exact matches count: 9600 gives B9600, while 14400 is not in the table and gives B0, which
// build_termios() takes as a refusal.
speed_t speed_for_baud(std::uint32_t baud) {
    for (const Rate& r : kRates)
        if (r.baud == baud)
            return r.code;
    return B0;
}

int build_termios(const termios& base, const LineSettings& line, termios& out) {
    const speed_t speed = speed_for_baud(line.baud);
    if (speed == B0 || line.data_bits < 5 || line.data_bits > 8)
        return -1;
    // An enum class can hold a number that has no name, so anything but the three named values is
    // refused.
    if (line.parity != Parity::None && line.parity != Parity::Odd && line.parity != Parity::Even)
        return -1;
    if (line.stop_bits != StopBits::One && line.stop_bits != StopBits::Two)
        return -1;

    termios t = base;
    // Parity errors are not checked (no INPCK): a damaged byte reaches the frame collector
    // as received, which drops the malformed packet.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The size, parity and stop bits of base must go first, since the lines below only add bits.
    t.c_cflag &=
        ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | HUPCL | CRTSCTS);
    static constexpr std::array<tcflag_t, 4> kSize{CS5, CS6, CS7, CS8};
    // The check above keeps the index within 0..3: 7 data bits give index 2, which is CS7.
    t.c_cflag |= kSize[static_cast<unsigned>(line.data_bits - 5)] | CREAD | CLOCAL;
    if (line.parity == Parity::Odd)
        t.c_cflag |= PARENB | PARODD;
    else if (line.parity == Parity::Even)
        t.c_cflag |= PARENB;
    if (line.stop_bits == StopBits::Two)
        t.c_cflag |= CSTOPB;
    // VMIN 1 with O_NONBLOCK: an empty queue reads as EAGAIN, so a read of 0 means hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0)
        return -1;
    out = t;
    return 0;
}

} // namespace platform
