// The console's serial driver on a pseudo-terminal pair, with the port map pointing COM1 at it.
#include "talk/k_serial.h"
#include "talk/korbtalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Owns the master side for the length of a test. The other side is kept only as a path, so the
// driver under test opens it like a real device.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        slave = ::ptsname(master);
    }
    ~Pty() {
        if (master >= 0)
            ::close(master);
    }
    // Sends n bytes counting up from first and wrapping at 256, so a byte's value tells its place:
    // with first 0, byte 990 has the value 222.
    void write_bytes(int n, std::uint8_t first = 0) {
        std::string bytes;
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<char>(first + i));
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

// Waits until the ring holds n bytes (the reader thread fills it).
bool wait_ring(int n) {
    // Polls for about two seconds at most. It succeeds on n or more bytes, so tests that need an
    // exact count check it separately.
    for (int i = 0; i < 400; ++i) {
        if (talk::ring_count() >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class KSerial : public testing::Test {
protected:
    // KORB_PORTS has to be set before a test calls initsio, which finds the device for COM1
    // through it.
    void SetUp() override {
        ::setenv("KORB_PORTS", ("COM1=" + pty.slave).c_str(), 1);
        raw_master();
    }
    void TearDown() override {
        // Runs after each test, including those that closed the port already or never opened it,
        // and before pty is destroyed, so the driver lets go while the master is still open.
        talk::closeserial();
        ::unsetenv("KORB_PORTS");
    }
    // Raw mode turns off echo, line buffering and the special meaning of control bytes, so values
    // such as 0x03 or 0x11 pass as plain data.
    void raw_master() {
        termios t{};
        ::tcgetattr(pty.master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(pty.master, TCSANOW, &t);
    }
    Pty pty;
};

TEST_F(KSerial, OpensAtTheRequestedSpeedAndPassesBytesBothWays) {
    talk::PORT_DEF p{1, 6, 3, 1, 0}; // 4800, 8 data bits, two stop bits, no parity
    talk::initsio(&p);
    termios t{};
    // Both ends of the pair share one set of terminal settings, so the master shows what initsio
    // set on the slave.
    ASSERT_EQ(::tcgetattr(pty.master, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), B4800);
    EXPECT_TRUE(t.c_cflag & CSTOPB);

    EXPECT_EQ(talk::get_char(1), -1); // nothing yet, no waiting
    pty.write_bytes(3, 0x10);
    ASSERT_TRUE(wait_ring(3));
    EXPECT_EQ(talk::get_char(1), 0x10);
    EXPECT_EQ(talk::get_char(3), -1);   // port numbers above 2 get nothing
    EXPECT_EQ(talk::get_char(2), 0x11); // one ring for both ports
    EXPECT_EQ(talk::get_char(1), 0x12);

    EXPECT_EQ(talk::put_char(1, 0x41), 0);
    EXPECT_EQ(talk::put_char(3, 0x41), -1);
    char c = 0;
    ASSERT_EQ(::read(pty.master, &c, 1), 1);
    EXPECT_EQ(c, 0x41);
}

TEST_F(KSerial, CountsTheLinkBothWaysAndKeepsTheCountsAcrossAReopen) {
    talk::PORT_DEF p{1, 7, 3, 0, 8};
    talk::initsio(&p);
    // A copy, while c below is a reference that follows later counting. The tests compare
    // differences because the counts outlive a reopen and may not start at zero.
    const rx::LinkCounters before = talk::link_counters();
    // Text outside any frame, then the health report 0x46 with a stuffed DLE.
    const std::string bytes = std::string("abc") + "\x10\x46\x10\x10\x01\x10\x03";
    ASSERT_EQ(::write(pty.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(wait_ring(static_cast<int>(bytes.size())));
    const rx::LinkCounters& c = talk::link_counters();
    EXPECT_EQ(c.bytes_in - before.bytes_in, bytes.size());
    EXPECT_EQ(c.packets - before.packets, 1u);
    EXPECT_EQ(c.garbage_bytes - before.garbage_bytes, 3u);
    // put_char sends the byte as it is: a DLE counts as one byte out and is not doubled.
    EXPECT_EQ(talk::put_char(1, 0x10), 0);
    EXPECT_EQ(c.bytes_out - before.bytes_out, 1u);
    EXPECT_EQ(talk::link_diagnosis_text(), ""); // a packet just now
    talk::initsio(&p);
    EXPECT_EQ(c.reopens - before.reopens, 1u);
    talk::closeserial();
    EXPECT_EQ(talk::link_diagnosis_text(), "");
}

TEST_F(KSerial, CountsAsGarbageOnlyTheBytesMetAndLeftIdle) {
    talk::PORT_DEF p{1, 7, 3, 0, 8};
    talk::initsio(&p);
    const rx::LinkCounters before = talk::link_counters();
    // "ab", DLE 0x00 (its 0x00 ends a lead DLE: no garbage), "c", a stray DLE ETX, a packet
    // abandoned at its 257th data byte (no garbage either), "de", then one packet.
    std::string bytes = std::string("ab") + '\x10' + '\0' + "c\x10\x03\x10\x5A";
    // The bytes add up to 273, sent as 100, 100 and 73, so the 0x5A packet spans several writes
    // and the parser must keep its state between reads. Garbage is "ab", "c" and "de": 2 + 1 + 2 =
    // 5.
    bytes.append(257, '\x55');
    bytes += "de\x10\x41\x01\x10\x03";
    for (std::size_t at = 0; at < bytes.size(); at += 100) { // in several reads
        const std::size_t n = std::min<std::size_t>(100, bytes.size() - at);
        ASSERT_EQ(::write(pty.master, bytes.data() + at, n), static_cast<ssize_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(wait_ring(static_cast<int>(bytes.size())));
    const rx::LinkCounters& c = talk::link_counters();
    EXPECT_EQ(c.garbage_bytes - before.garbage_bytes, 5u);
    EXPECT_EQ(c.packets - before.packets, 1u);
}

TEST_F(KSerial, PeekedBytesStopAtTheRingsEndAndTakingThemReadsThem) {
    talk::PORT_DEF p{1, 7, 3, 0, 8};
    talk::initsio(&p);
    EXPECT_TRUE(talk::peek_chars(1).empty());
    pty.write_bytes(1000);
    ASSERT_TRUE(wait_ring(1000));
    ASSERT_EQ(talk::peek_chars(1).size(), 1000u);
    EXPECT_TRUE(talk::peek_chars(3).empty()); // as get_char, nothing above port 2
    // The read position moves to 990 with 10 bytes left. The next 100 fill the last 24 places of
    // the 1024-byte ring and wrap: the first peek gives 10 + 24 = 34 bytes, the second the other
    // 76, starting at 0x80 + 24.
    talk::take_chars(990);
    pty.write_bytes(100, 0x80);
    ASSERT_TRUE(wait_ring(110));
    const auto tail = talk::peek_chars(1); // up to the ring's end, 34 bytes on
    ASSERT_EQ(tail.size(), 34u);
    EXPECT_EQ(tail[0], static_cast<std::uint8_t>(990 % 256));
    EXPECT_EQ(tail[10], 0x80);
    talk::take_chars(tail.size());
    const auto head = talk::peek_chars(1);
    ASSERT_EQ(head.size(), 76u);
    EXPECT_EQ(head[0], 0x80 + 24);
    // Returns the same byte as head[0], since peeking alone takes nothing out of the ring.
    EXPECT_EQ(talk::get_char(1), 0x80 + 24);
}

TEST_F(KSerial, TheRingKeepsAtMost1023UnreadBytesAndReopeningEmptiesIt) {
    talk::PORT_DEF p{1, 7, 3, 0, 8};
    talk::initsio(&p);
    pty.write_bytes(1024);
    ASSERT_TRUE(wait_ring(1023));
    // Gives the reader time to handle the 1024th byte, so that a ring that wrongly took it would
    // show here.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(talk::ring_count(), 1023); // the newest byte was dropped
    EXPECT_EQ(talk::get_char(1), 0);     // the oldest ones stayed

    talk::initsio(&p);
    EXPECT_EQ(talk::ring_count(), 0);
}

TEST_F(KSerial, TheOtherEndHangingUpStopsTheReaderAndIsNamedOnce) {
    talk::PORT_DEF p{1, 7, 3, 0, 8};
    talk::initsio(&p);
    ::close(pty.master);
    // Keeps the destructor from closing the same descriptor number a second time.
    pty.master = -1;
    const char* why = nullptr;
    // The loop must stop at the first message: taking it clears it, and another call would
    // overwrite why with null.
    for (int i = 0; i < 200 && why == nullptr; ++i) {
        why = talk::take_line_gone_message();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find(pty.slave), std::string::npos);
    EXPECT_EQ(talk::take_line_gone_message(), nullptr);
    EXPECT_EQ(talk::put_char(1, 0x41), -1);
}

// The message is a regular expression matched against stderr, hence the escaped dots.
struct SetupErrorCase {
    talk::PORT_DEF def;
    const char* message;
};

class KSerialSetup : public KSerial, public testing::WithParamInterface<SetupErrorCase> {};

TEST_P(KSerialSetup, EndsTheProgramWithTheMessage) {
    // The threadsafe style starts the test program anew for the child, which runs this test from
    // its beginning with its own pty; the exit leaves the parent running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto& c = GetParam();
    EXPECT_EXIT(talk::initsio(&c.def), testing::ExitedWithCode(1), c.message);
}

// The expected speeds fit 75 shifted left by the code and cut to 16 bits: code 6 gives 4800, code
// 10 gives 76800 - 65536 = 11264, and code 16 gives 0. COM2 fails because KORB_PORTS maps only
// COM1.
INSTANTIATE_TEST_SUITE_P(
    Codes, KSerialSetup,
    testing::Values(
        SetupErrorCase{{0, 7, 3, 0, 8}, "Serial Port setup error 1\\.\n"},
        SetupErrorCase{{3, 7, 3, 0, 8}, "Serial Port setup error 1\\.\n"},
        SetupErrorCase{{2, 7, 3, 0, 8}, "Serial Port setup error: RS232 not found\\.\nCOM2"},
        SetupErrorCase{{1, 16, 3, 0, 8}, "Serial Port setup error: baud rate = 0\\.\n"},
        SetupErrorCase{{1, 10, 3, 0, 8}, "Serial Port setup error: baud rate = 11264\\.\n"},
        SetupErrorCase{{1, 7, 4, 0, 8}, "Serial Port setup error: databits = 9\\.\n"},
        SetupErrorCase{{1, 7, 3, 2, 8}, "Serial Port setup error: stopbits = 3\\.\n"},
        SetupErrorCase{{1, 7, 3, 0, 16}, "Serial Port setup error: parity = 16\\.\n"}));

// The command line opens the port it names; the program path is never read as an option,
// however it begins ("/check/..." once read as the port "h").
TEST_F(KSerial, TheCommandLineNamesThePortAndSkipsTheProgramPath) {
    struct Case {
        std::vector<const char*> argv;
        int want;
    };
    const Case cases[] = {
        {{"/check/K7_TALK", "-c1"}, 0},
        {{"/c1/K7_TALK", "/C1", "-x"}, 0}, // '/' and capitals are options too
        {{"/c1/K7_TALK"}, 1},              // only the path: no port named
        {{"K7_TALK", "-c3"}, 1},
        {{"K7_TALK", "-c"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.argv)
            argv.push_back(const_cast<char*>(a));
        // pdef is shared by all cases, so a port set by the previous one must not pass for this
        // one's result.
        talk::pdef.port = 0;
        EXPECT_EQ(talk::ParseCommandLine(static_cast<int>(argv.size()), argv.data()), c.want)
            << c.argv.back();
        if (c.want == 0) {
            EXPECT_EQ(talk::pdef.port, 1);
            EXPECT_EQ(talk::put_char(1, 0x41), 0) << "the port was not opened";
        }
        talk::closeserial();
    }
}

TEST_F(KSerial, APortHeldByAnotherProgramIsNamed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // The lock belongs to this open of the device, so the driver's own open conflicts with it even
    // within one process. It must be held until initsio has run.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    talk::PORT_DEF p{1, 7, 3, 0, 8};
    EXPECT_EXIT(talk::initsio(&p), testing::ExitedWithCode(1),
                "RS232 not found\\.\n.*another program");
    ::close(fd);
}

} // namespace
