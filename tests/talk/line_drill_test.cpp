// The console's line vanishes mid-frame and comes back under the same path: the reader stops
// without spinning, and opening the port again works without a restart.
#include "talk/k_serial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// A pseudo-terminal pair standing in for the serial cable. The test holds the master end and the
// talk code opens the slave by path; closing the master is what makes the line vanish for whoever
// has the slave open.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        slave = ::ptsname(master);
        // Raw mode turns off echo and character translation, so binary bytes pass through
        // unchanged.
        termios t{};
        ::tcgetattr(master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master, TCSANOW, &t);
    }
    ~Pty() { hang_up(); }
    // May be called twice, by the test and then by the destructor. The -1 keeps the second call
    // from closing a descriptor number that has since been reused.
    void hang_up() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
};

// User plus system time of the whole process, so work done on any thread is counted.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Polls for up to about 2 seconds (400 tries of 5 ms); a negative result from get_char means no
// byte yet.
int wait_char() {
    for (int i = 0; i < 400; ++i) {
        const int c = talk::get_char(1);
        if (c >= 0)
            return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

TEST(ConsoleLineDrill, GoneMidFrameIdlesAndReopensUnderTheSamePath) {
    char pattern[] = "/tmp/korb_talk_drill_XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::filesystem::path link = dir / "ttyGPS";
    auto first = std::make_unique<Pty>();
    // Each pair gets a slave name from the system. The link keeps the configured path constant
    // while the device behind it changes.
    std::filesystem::create_symlink(first->slave, link);
    ::setenv("KORB_PORTS", ("COM1=" + link.string()).c_str(), 1);
    talk::PORT_DEF p{1, 7, 3, 0, 8};
    talk::initsio(&p);

    const unsigned char half[] = {0x10, 0x4A, 0x01, 0x02};
    ASSERT_EQ(::write(first->master, half, sizeof half), static_cast<ssize_t>(sizeof half));
    // Only the first byte is taken, so the rest of the broken frame may still be buffered when the
    // line goes.
    ASSERT_EQ(wait_char(), 0x10);
    first->hang_up();
    std::filesystem::remove(link);
    const char* why = nullptr;
    for (int i = 0; i < 200 && why == nullptr; ++i) {
        why = talk::take_line_gone_message();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(why, nullptr);

    // Gone: the reader must not spin on the dead descriptor.
    const double cpu_before = cpu_seconds();
    // A thread spinning through these 400 ms would use about 0.4 s of processor time, well above
    // the limit of 0.1 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LT(cpu_seconds() - cpu_before, 0.1);
    EXPECT_EQ(talk::put_char(1, 0x41), -1);

    // Back under the same path.
    Pty second;
    std::filesystem::create_symlink(second.slave, link);
    talk::initsio(&p);
    EXPECT_EQ(talk::ring_count(), 0); // nothing of the broken frame is left
    const unsigned char next[] = {0x10, 0x41};
    ASSERT_EQ(::write(second.master, next, sizeof next), static_cast<ssize_t>(sizeof next));
    EXPECT_EQ(wait_char(), 0x10);
    EXPECT_EQ(wait_char(), 0x41);
    EXPECT_EQ(talk::put_char(1, 0x55), 0);
    char c = 0;
    ASSERT_EQ(::read(second.master, &c, 1), 1);
    EXPECT_EQ(c, 0x55);
    talk::closeserial();
    ::unsetenv("KORB_PORTS");
    std::filesystem::remove_all(dir);
}

} // namespace
