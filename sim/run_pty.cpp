// The pseudo-terminal of a simulated receiver: packet mode with the external-processing flag
// set on the client side, so the kernel reports each change of its settings to the master.
#include "run_pty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace sim {

namespace {

speed_t speed_of(std::uint8_t code) {
    switch (code) {
    case 5: return B2400;
    case 6: return B4800;
    case 8: return B19200;
    case 9: return B38400;
    default: return B9600;
    }
}

std::uint8_t code_of(speed_t s) {
    switch (s) {
    case B2400: return 5;
    case B4800: return 6;
    case B9600: return 7;
    case B19200: return 8;
    case B38400: return 9;
    default: return 0; // a speed no receiver port runs at
    }
}

} // namespace

bool Pty::open(std::uint8_t baud) {
    close();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        return false;
    const char* name = ::ptsname(master_);
    if (name == nullptr)
        return false;
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave_ < 0)
        return false;
    termios t{};
    if (::tcgetattr(slave_, &t) != 0)
        return false;
    ::cfmakeraw(&t); // no echo, no CR/LF translation
    t.c_cflag |= CLOCAL | CREAD;
    // With this flag the kernel tells a packet-mode master of every tcsetattr; clients that
    // change their settings from a tcgetattr copy keep it.
    t.c_lflag |= EXTPROC;
    ::cfsetispeed(&t, speed_of(baud));
    ::cfsetospeed(&t, speed_of(baud));
    if (::tcsetattr(slave_, TCSANOW, &t) != 0)
        return false;
    int on = 1;
    return ::ioctl(master_, TIOCPKT, &on) == 0;
}

void Pty::close() {
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
    master_ = slave_ = -1;
}

std::size_t Pty::read(std::span<std::uint8_t> out, bool& changed) {
    // Each read gives one status byte: 0 before data, or the notice flags alone.
    std::uint8_t buf[4097];
    const std::size_t want = out.size() < sizeof buf - 1 ? out.size() : sizeof buf - 1;
    for (;;) {
        const ssize_t n = ::read(master_, buf, want + 1);
        if (n <= 0)
            return 0;
        if (buf[0] == TIOCPKT_DATA) {
            for (ssize_t i = 1; i < n; ++i)
                out[static_cast<std::size_t>(i - 1)] = buf[i];
            if (n > 1)
                return static_cast<std::size_t>(n - 1);
            continue;
        }
        if (buf[0] & TIOCPKT_IOCTL)
            changed = true;
    }
}

ClientLine Pty::client_line() {
    ClientLine c;
    c.framing_visible = false;
    termios t{};
    if (::tcgetattr(master_, &t) != 0)
        return c;
    c.line.baud = code_of(cfgetispeed(&t));
    c.line.stop_bits = (t.c_cflag & CSTOPB) ? 1 : 0;
    notices_ = (t.c_lflag & EXTPROC) != 0;
    return c;
}

} // namespace sim
