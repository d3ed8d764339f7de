// Termios flags built for every line setting (a pseudo-terminal cannot show parity or data
// bits), and the error texts.
#include "platform/serial/serial_error.h"
#include "platform/serial/serial_line.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

using platform::LineSettings;
using platform::Parity;
using platform::StopBits;

// Runs build_termios over line settings and serial_error_message over errno and operation pairs,
// and compares the results with fixed flags and texts. The termios tests that expect success start
// from cooked_base, a line in terminal mode with parity, hangup and flow control on, so a flag
// that is merely left alone shows up as a leftover. The refusal test turns this round: the base is
// all zero and the cooked flags sit in the output, where they must survive. The error test passes
// one buffer to call after call, then a buffer too short for the text.
termios cooked_base() {
    termios t{};
    t.c_iflag = ICRNL | IXON | BRKINT | INPCK | ISTRIP;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | HUPCL | CRTSCTS;
    return t;
}

TEST(BuildTermios, DataBitsParityAndStopBitsReachTheFlags) {
    // Indexed by bits - 5, so 5 bits picks CS5 at index 0 and 8 bits picks CS8 at index 3.
    constexpr std::array<tcflag_t, 4> sizes{CS5, CS6, CS7, CS8};
    for (int bits = 5; bits <= 8; ++bits)
        for (Parity p : {Parity::None, Parity::Odd, Parity::Even})
            for (StopBits s : {StopBits::One, StopBits::Two}) {
                SCOPED_TRACE(testing::Message() << bits << " bits, parity " << static_cast<int>(p)
                                                << ", stop " << static_cast<int>(s));
                termios t{};
                ASSERT_EQ(platform::build_termios(cooked_base(), {9600, bits, p, s}, t), 0);
                // Masking with CSIZE compares the whole size field. The base holds CS7, so a size
                // that is ORed in without clearing the field first would still read as CS7 when 5
                // bits are asked for, CS5 being zero on Linux.
                EXPECT_EQ(t.c_cflag & CSIZE, sizes[static_cast<std::size_t>(bits - 5)]);
                EXPECT_EQ((t.c_cflag & PARENB) != 0, p != Parity::None);
                // PARODD must be clear for Parity::None as well. The base sets it, so switching
                // off PARENB alone is not enough.
                EXPECT_EQ((t.c_cflag & PARODD) != 0, p == Parity::Odd);
                EXPECT_EQ((t.c_cflag & CSTOPB) != 0, s == StopBits::Two);
            }
}

TEST(BuildTermios, RawLineWithoutHangupOrFlowControl) {
    termios t{};
    // Odd parity is asked for here, yet INPCK is expected clear below: the line uses parity
    // without turning on the check of received characters.
    ASSERT_EQ(platform::build_termios(cooked_base(), {9600, 8, Parity::Odd, StopBits::One}, t), 0);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | BRKINT | INPCK | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cflag & (HUPCL | CRTSCTS), 0u);
    // The base has neither flag, so the build must add both. Without CREAD nothing is received,
    // and without CLOCAL the modem control lines would matter.
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
    // With VMIN 1 and VTIME 0 a blocking read waits for at least one byte and no timer ends it
    // early.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(BuildTermios, BothProgramsRatesAreAccepted) {
    // The console's 75 << code for codes 0..9, the monitor's table, and faster standard rates.
    std::array<std::uint32_t, 16> rates{110, 57600, 115200, 230400, 460800, 921600};
    // The six listed rates take slots 0 to 5 and the shifted ones slots 6 to 15, from 75 up to 75
    // << 9 = 38400. A slot left at zero would fail the loop below, since a rate of 0 is refused.
    for (unsigned c = 0; c <= 9; ++c)
        rates[6 + c] = 75u << c;
    for (std::uint32_t baud : rates) {
        termios t{};
        ASSERT_EQ(platform::build_termios(cooked_base(), {baud, 8, Parity::None, StopBits::One}, t),
                  0)
            << baud;
        EXPECT_EQ(cfgetospeed(&t), platform::speed_for_baud(baud)) << baud;
        EXPECT_EQ(cfgetispeed(&t), platform::speed_for_baud(baud)) << baud;
    }
    // The loop compares two results of the same lookup, so these two lines tie the lookup to the
    // system's own constants.
    EXPECT_EQ(platform::speed_for_baud(9600), speed_t{B9600});
    EXPECT_EQ(platform::speed_for_baud(38400), speed_t{B38400});
}

TEST(BuildTermios, RefusesWhatNoLineCanDoAndLeavesOutUntouched) {
    // Each row spoils one setting and keeps the others valid, so no other check can hide a missing
    // one. 4 and 9 lie just outside the range of 5 to 8 bits, and the casts make enum values that
    // no enumerator names.
    const std::array<LineSettings, 6> bad{{
        {12345, 8, Parity::None, StopBits::One},
        {0, 8, Parity::None, StopBits::One},
        {9600, 4, Parity::None, StopBits::One},
        {9600, 9, Parity::None, StopBits::One},
        {9600, 8, static_cast<Parity>(3), StopBits::One},
        {9600, 8, Parity::None, static_cast<StopBits>(2)},
    }};
    for (const LineSettings& line : bad) {
        // The base passed in is all zero while out holds the cooked flags, so copying the base
        // before the settings are checked would be noticed.
        termios out = cooked_base();
        EXPECT_EQ(platform::build_termios(termios{}, line, out), -1) << line.baud;
        EXPECT_EQ(out.c_iflag, cooked_base().c_iflag);
        EXPECT_EQ(out.c_cflag, cooked_base().c_cflag);
        EXPECT_EQ(out.c_lflag, cooked_base().c_lflag);
    }
}

TEST(SerialErrorMessage, NamesTheLinuxCauseBesideTheDevice) {
    using platform::SerialError;
    using platform::SerialOp;
    struct Case {
        SerialError e;
        const char* text;
    };
    // The text depends on the cause: several errno values share one message, and a lock that would
    // block reads the same as a busy open.
    const Case cases[] = {
        {{EACCES, SerialOp::Open}, "/dev/ttyS0: no permission (you are not in the dialout group)"},
        {{EPERM, SerialOp::Open}, "/dev/ttyS0: no permission (you are not in the dialout group)"},
        {{EBUSY, SerialOp::Open}, "/dev/ttyS0: held by another program"},
        {{EWOULDBLOCK, SerialOp::Lock}, "/dev/ttyS0: held by another program"},
        {{ENOENT, SerialOp::Open}, "/dev/ttyS0: no such device, or the adapter was unplugged"},
        {{ENXIO, SerialOp::Open}, "/dev/ttyS0: no such device, or the adapter was unplugged"},
        {{ENODEV, SerialOp::Open}, "/dev/ttyS0: no such device, or the adapter was unplugged"},
        {{EIO, SerialOp::Read}, "/dev/ttyS0: no such device, or the adapter was unplugged"},
        {{ENOTTY, SerialOp::Configure}, "/dev/ttyS0: not a serial device"},
        {{EINVAL, SerialOp::Configure}, "/dev/ttyS0: line settings not supported by the device"},
        {{ETIMEDOUT, SerialOp::Write}, "/dev/ttyS0: the device did not take the data in time"},
        {{ENOBUFS, SerialOp::Write}, "/dev/ttyS0: output queue full, frame dropped"},
    };
    // The buffer is not cleared between cases, so a short text after a longer one must bring its
    // own terminator.
    std::array<char, 160> buf{};
    for (const Case& c : cases)
        EXPECT_STREQ(platform::serial_error_message(c.e, "/dev/ttyS0", buf), c.text) << c.e.err;

    // EMFILE has no text of its own, so the message names the failed operation and adds the
    // system's description.
    const std::string other =
        platform::serial_error_message({EMFILE, SerialOp::Open}, "/dev/x", buf);
    EXPECT_EQ(other, std::string("/dev/x: cannot open (") + std::strerror(EMFILE) + ")");

    // The device name alone has 12 characters. Eleven fit beside the terminator, so the final 0 is
    // cut off, and the '#' fill would expose a missing terminator.
    std::array<char, 12> small{};
    small.fill('#');
    EXPECT_STREQ(platform::serial_error_message({EBUSY, SerialOp::Lock}, "/dev/ttyUSB0", small),
                 "/dev/ttyUSB");
}

} // namespace
