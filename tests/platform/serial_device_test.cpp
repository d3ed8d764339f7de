// The serial device on pseudo-terminal pairs: the test holds the master, the device opens the
// slave as it would open a real port.
#include "platform/serial/serial_device.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::LineSettings;
using platform::ModemLines;
using platform::Parity;
using platform::SerialDevice;
using platform::SerialOp;
using platform::StopBits;
using Bytes = std::vector<std::uint8_t>;

// The settings for tests that are not about the line settings themselves.
constexpr LineSettings k8O1{9600, 8, Parity::Odd, StopBits::One};

// The constructor reports failure through the master alone: if any setup step fails, master is
// left invalid. Check it before using path() or the transfers.
struct PtyPair {
    platform::UniqueFd master;
    std::array<char, 64> slave{};

    PtyPair() {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_NONBLOCK
        // makes reads and writes on the master return at once when there is no data or no room.
        master.reset(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
        if (!master.valid() || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0 ||
            ptsname_r(master.get(), slave.data(), slave.size()) != 0)
            master.reset();
    }
    const char* path() const { return slave.data(); }

    // Everything the device side sends, until `want` bytes came or nothing arrives for a while.
    Bytes read_all(std::size_t want, const std::function<void()>& between = {}) {
        Bytes got;
        std::array<std::uint8_t, 4096> buf{};
        // Counts quiet rounds in a row, and any data sets it back to zero. Twenty polls of 50 ms
        // give up after about a second of silence, however long the whole transfer takes.
        int idle = 0;
        while (got.size() < want && idle < 20) {
            // Runs before each poll, so a caller can push the device's queue forward on the same
            // thread that drains the master.
            if (between)
                between();
            pollfd p{master.get(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                ++idle;
                continue;
            }
            const ssize_t n = ::read(master.get(), buf.data(), buf.size());
            // A failed or empty read counts as a quiet round, so a closed slave cannot keep the
            // loop going for ever.
            if (n <= 0) {
                ++idle;
                continue;
            }
            idle = 0;
            got.insert(got.end(), buf.begin(), buf.begin() + n);
        }
        return got;
    }

    // The write must be taken whole in one call, so this suits amounts that fit the kernel's
    // buffer. A failed ASSERT leaves only this helper, and the test goes on with the failure
    // recorded.
    void send(const Bytes& b) const {
        ASSERT_EQ(::write(master.get(), b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
};

class SerialPty : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a valid
    // pair.
    void SetUp() override { ASSERT_TRUE(pty.master.valid()) << std::strerror(errno); }
    // On Linux, tcgetattr() on the master reports the settings of the slave. The test sees what
    // the device really set without opening the slave itself.
    termios line_seen() const {
        termios t{};
        EXPECT_EQ(tcgetattr(pty.master.get(), &t), 0);
        return t;
    }
    std::string message() const {
        std::array<char, 200> buf{};
        return platform::serial_error_message(dev.error(), dev.path(), buf);
    }

    // Declared before dev, so dev is destroyed first, while the other end still exists.
    PtyPair pty;
    SerialDevice dev;
};

// The same text as the fixture's message(), for a device other than the fixture's own.
std::string message_of(const SerialDevice& d) {
    std::array<char, 200> buf{};
    return platform::serial_error_message(d.error(), d.path(), buf);
}

// CPU time of the calling thread only. A wait that sleeps adds almost nothing to it while the wall
// clock runs on, which is how the tests tell sleeping from spinning.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The steady clock is not moved by changes to the system time, so the limits below hold.
double since_ms(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(SerialPty, SpeedAndStopBitsReachTheLineOnOpenAndReconfigure) {
    ASSERT_EQ(dev.open(pty.path(), {4800, 8, Parity::Odd, StopBits::Two}), 0) << message();
    termios t = line_seen();
    EXPECT_EQ(cfgetospeed(&t), speed_t{B4800});
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_cflag & HUPCL, 0u) << "closing must not pulse DTR";
    // With line editing, echo and signal characters off, control bytes in a frame pass as data.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // Output processing could otherwise alter bytes, such as turning a newline into carriage
    // return and newline.
    EXPECT_EQ(t.c_oflag & OPOST, 0u);

    // The rows switch the second stop bit off, on and off again, so a flag that is set but not
    // cleared shows up. Only speed and stop bits are compared, as a Linux pseudo-terminal forces 8
    // data bits without parity.
    const LineSettings lines[] = {{38400, 8, Parity::None, StopBits::One},
                                  {75, 7, Parity::Even, StopBits::Two},
                                  {115200, 8, Parity::None, StopBits::One}};
    for (const LineSettings& line : lines) {
        ASSERT_EQ(dev.configure(line), 0) << message();
        t = line_seen();
        EXPECT_EQ(cfgetospeed(&t), platform::speed_for_baud(line.baud)) << line.baud;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, line.stop_bits == StopBits::Two) << line.baud;
    }

    // A refused setting leaves the line as it was and the device usable.
    EXPECT_EQ(dev.configure({12345, 8, Parity::None, StopBits::One}), -1);
    EXPECT_EQ(dev.error(), (platform::SerialError{EINVAL, SerialOp::Configure}));
    t = line_seen();
    // 115200 is the last row of the table above, the last setting that was accepted.
    EXPECT_EQ(cfgetospeed(&t), speed_t{B115200});
    EXPECT_EQ(dev.put_byte(0x42, 100), 0);
    EXPECT_EQ(pty.read_all(1), Bytes{0x42});

    // Reopening the same object starts from the new settings.
    ASSERT_EQ(dev.open(pty.path(), k8O1), 0) << message();
    // The open above came without a close() in between. The assignment inside the call keeps the
    // fresh settings for the stop-bit check that follows, which must find the two-stop-bit flag
    // cleared.
    EXPECT_EQ(cfgetospeed(&(t = line_seen())), speed_t{B9600});
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
}

TEST_F(SerialPty, SecondOpenIsHeldByAnotherProgramUntilTheFirstCloses) {
    ASSERT_EQ(dev.open(pty.path(), k8O1), 0) << message();
    SerialDevice other;
    EXPECT_EQ(other.open(pty.path(), k8O1), -1);
    // A failed open leaves the object closed, yet its error and path remain for the message.
    EXPECT_FALSE(other.is_open());
    // The operation is part of the error: it is the Lock step that gives EWOULDBLOCK the meaning
    // of a port in use.
    EXPECT_EQ(other.error(), (platform::SerialError{EWOULDBLOCK, SerialOp::Lock}));
    std::array<char, 200> buf{};
    EXPECT_EQ(std::string(platform::serial_error_message(other.error(), other.path(), buf)),
              std::string(pty.path()) + ": held by another program");

    // Closing gives up the lock, so the same object that was just refused can open the port.
    dev.close(ModemLines::Drop);
    EXPECT_EQ(other.open(pty.path(), k8O1), 0) << message_of(other);
}

TEST_F(SerialPty, OpenFailuresNameTheirCause) {
    EXPECT_EQ(dev.open("/dev/no-such-serial-port", k8O1), -1);
    EXPECT_EQ(message(), "/dev/no-such-serial-port: no such device, or the adapter was unplugged");
    // This path exists and can be opened, but it is not a terminal, so it fails at a later step
    // than the missing path above.
    EXPECT_EQ(dev.open("/dev/null", k8O1), -1);
    EXPECT_EQ(message(), "/dev/null: not a serial device");
    // Nine data bits are refused only when the settings are applied. The descriptor opened before
    // that must not stay behind, hence the is_open() check.
    EXPECT_EQ(dev.open(pty.path(), {9600, 9, Parity::None, StopBits::One}), -1);
    EXPECT_EQ(dev.error().op, SerialOp::Configure);
    EXPECT_FALSE(dev.is_open());
    // Calls on a closed device fail instead of touching a stale descriptor.
    std::array<std::uint8_t, 4> buf{};
    EXPECT_EQ(dev.read(buf), -1);
    EXPECT_EQ(dev.put_byte(1, 0), -1);
    EXPECT_EQ(dev.error().err, EBADF);
}

TEST_F(SerialPty, NoPermissionForAnUnprivilegedUser) {
    // Everything runs as root here: a child gives up root and opens the root-owned slave.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order matters: after setuid() the process no longer has the right to change its
        // groups. Without root the first call already fails, and exit code 77 tells the parent to
        // skip.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(77);
        // The child uses a device of its own and leaves through _exit(), so the GoogleTest cleanup
        // and the exit handlers inherited from the parent do not run twice.
        SerialDevice d;
        if (d.open(pty.path(), k8O1) == 0)
            _exit(1);
        std::array<char, 200> buf{};
        const std::string want =
            std::string(pty.path()) + ": no permission (you are not in the dialout group)";
        // The exit code is the child's only report: 0 for the right message, 2 for a different
        // one. Its EXPECT failures would not reach the parent.
        _exit(platform::serial_error_message(d.error(), d.path(), buf) == want ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child exited by itself and was not killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot drop to an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened anyway, 2: wrong message";
}

TEST_F(SerialPty, ReadsTakeWhatIsQueuedWithoutWaiting) {
    ASSERT_EQ(dev.open(pty.path(), k8O1), 0) << message();
    // Reads below get only the first 1000 bytes. The other 100 are guard bytes that show an
    // overrun.
    std::array<std::uint8_t, 1100> buf{};
    // An open port with no input gives 0, which keeps it apart from the -1 of a failure.
    EXPECT_EQ(dev.read(buf), 0);
    EXPECT_EQ(dev.queued_input(), 0);
    EXPECT_EQ(dev.wait_readable(30), 0);

    Bytes sent(3000);
    // i * 7 alone repeats every 256 bytes, so a lost block of that size would go unnoticed. Adding
    // i / 256 shifts each block: byte 0 is 0, byte 256 is 1793, stored as 1.
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    pty.send(sent);
    // Readable means that some input is there, not all of it, so the loop after this waits up to a
    // second for the full 3000 bytes.
    ASSERT_EQ(dev.wait_readable(2000), 1);
    for (int i = 0; i < 200 && dev.queued_input() < 3000; ++i)
        usleep(5000); // the kernel moves input over in steps
    EXPECT_EQ(dev.queued_input(), 3000);

    // Never past the caller's buffer: the guard bytes stay.
    buf.fill(0xEE);
    Bytes got;
    // Each read may return less than 1000 bytes. The loop ends at 0, when the input is used up, or
    // at -1, and the comparison with sent catches an early end.
    for (long n; (n = dev.read(std::span(buf).first(1000))) > 0;) {
        ASSERT_LE(n, 1000);
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    EXPECT_EQ(got, sent);
    for (std::size_t i = 1000; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], 0xEE);
    EXPECT_EQ(dev.queued_input(), 0);
    EXPECT_FALSE(dev.gone());
}

// A frame: 2-byte length, 4-byte sequence number, filler derived from both.
Bytes make_frame(std::uint32_t seq, std::size_t size) {
    // The header fills bytes 0 to 5, so size must be at least 6. The smallest frame made in these
    // tests has 20 bytes.
    Bytes f(size);
    // The length goes high byte first: 300 is stored as 0x01, 0x2C. The sequence number after it
    // goes low byte first.
    f[0] = static_cast<std::uint8_t>(size >> 8);
    f[1] = static_cast<std::uint8_t>(size);
    for (int i = 0; i < 4; ++i)
        f[2 + i] = static_cast<std::uint8_t>(seq >> (8 * i));
    for (std::size_t i = 6; i < size; ++i)
        f[i] = static_cast<std::uint8_t>(seq + i);
    return f;
}

TEST_F(SerialPty, QueuedFramesLeaveWholeAndInOrderAndOverflowDropsWholeFrames) {
    ASSERT_EQ(dev.open(pty.path(), k8O1), 0) << message();
    // Nobody reads the master: the kernel fills, then the queue, then frames are dropped.
    // Sizes vary so that small frames still fit where large ones no longer do.
    Bytes expected;
    std::uint32_t accepted = 0, dropped = 0;
    // Stops after 40 drops. The limit of 20000 frames ends the loop if the queue never fills, and
    // the ASSERT after it reports that.
    for (std::uint32_t seq = 0; dropped < 40 && seq < 20000; ++seq) {
        // Sizes run from 20 to 519: sequence 0 gives 20, 1 gives 57, 13 gives 501 and 14 gives 38.
        const Bytes f = make_frame(seq, 20 + (seq * 37) % 500);
        if (dev.write_frame(f) == 0) {
            // Only accepted frames are recorded. If part of a dropped frame were sent, everything
            // behind it would shift and the comparison below would fail.
            expected.insert(expected.end(), f.begin(), f.end());
            ++accepted;
        } else {
            ASSERT_EQ(dev.error(), (platform::SerialError{ENOBUFS, SerialOp::Write}));
            ++dropped;
        }
        ASSERT_LE(dev.queued_output(), platform::kWriteQueueBytes);
        // Calling service() while the kernel's buffer is full must count as success, not as an
        // error.
        if (seq % 50 == 0) {
            ASSERT_EQ(dev.service(), 0);
        }
    }
    ASSERT_EQ(dropped, 40u) << "the queue never filled";
    EXPECT_EQ(dev.dropped_frames(), 40u);
    // The largest frame has 519 bytes, so one that did not fit means fewer than 519 bytes were
    // free.
    EXPECT_GT(dev.queued_output(), platform::kWriteQueueBytes - 520);

    // Larger than the whole queue: dropped at once, even when the queue is empty.
    EXPECT_EQ(dev.write_frame(Bytes(platform::kWriteQueueBytes + 1)), -1);
    // A different error from ENOBUFS, because waiting for room can never help this frame. It still
    // counts as dropped, which makes 41.
    EXPECT_EQ(dev.error().err, EMSGSIZE);
    EXPECT_EQ(dev.dropped_frames(), 41u);

    // The queue cannot empty while nobody reads: a bounded wait, then ETIMEDOUT.
    EXPECT_EQ(dev.wait_sent(50), -1);
    EXPECT_EQ(dev.error().err, ETIMEDOUT);
    EXPECT_GT(dev.queued_output(), 0u);

    // The kernel holds only part of the accepted bytes. Calling service() in every round moves
    // more out of the queue as reading makes room; without it the stream would stop early.
    const Bytes got = pty.read_all(expected.size(), [&] { dev.service(); });
    EXPECT_EQ(dev.queued_output(), 0u);
    ASSERT_EQ(got.size(), expected.size());
    // Walk the stream frame by frame so a fault shows where it happened.
    std::size_t at = 0;
    for (std::uint32_t n = 0; n < accepted; ++n) {
        // Takes the length from the received header, high byte first, to find where the next frame
        // starts.
        const std::size_t size = std::size_t{got[at]} << 8 | got[at + 1];
        ASSERT_EQ(
            Bytes(got.begin() + static_cast<long>(at), got.begin() + static_cast<long>(at + size)),
            Bytes(expected.begin() + static_cast<long>(at),
                  expected.begin() + static_cast<long>(at + size)))
            << "frame " << n << " at byte " << at;
        at += size;
    }
    EXPECT_EQ(dev.wait_sent(1000), 0) << message();

    // With the line moving again a frame goes straight out.
    const Bytes f = make_frame(99999, 64);
    ASSERT_EQ(dev.write_frame(f), 0);
    // No service() call was needed: with an empty queue, write_frame() hands the bytes to the
    // kernel itself.
    EXPECT_EQ(dev.queued_output(), 0u);
    EXPECT_EQ(pty.read_all(f.size()), f);
}

TEST_F(SerialPty, ByteWriteWaitsBoundedWithoutSpinning) {
    ASSERT_EQ(dev.open(pty.path(), k8O1), 0) << message();
    Bytes taken;
    // Fills the line one byte at a time. A timeout of 0 means no waiting, so the first refusal
    // marks the full buffer. The limit of about a million bytes keeps the loop finite.
    for (std::uint32_t i = 0; i < (1u << 20); ++i) {
        const auto b = static_cast<std::uint8_t>(i * 13 + (i >> 8));
        if (dev.put_byte(b, 0) != 0)
            break;
        taken.push_back(b);
    }
    // The loop must have ended because there was no room, not because of some other failure.
    ASSERT_EQ(dev.error(), (platform::SerialError{ETIMEDOUT, SerialOp::Write}));
    ASSERT_LT(taken.size(), 1u << 20) << "the pseudo-terminal never filled";

    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = thread_cpu_ms();
    EXPECT_EQ(dev.put_byte(0xAA, 300), -1);
    const double wall = since_ms(t0), cpu = thread_cpu_ms() - cpu0;
    EXPECT_EQ(dev.error().err, ETIMEDOUT);
    EXPECT_FALSE(dev.gone());
    // Ten milliseconds of slack below the requested 300 allow for timer rounding. The upper limit
    // is wide so that a busy machine does not fail the test.
    EXPECT_GE(wall, 290.0);
    EXPECT_LT(wall, 3000.0);
    // For a wait of 300 ms this allows 75 ms of CPU time. A busy loop would use nearly all 300.
    EXPECT_LT(cpu, wall / 4) << "the wait spins";

    // Once the other end reads, the byte goes out after everything before it; the timed-out
    // byte was not sent.
    Bytes got = pty.read_all(taken.size());
    ASSERT_EQ(dev.put_byte(0x55, 1000), 0) << message();
    taken.push_back(0x55);
    // Had the timed-out 0xAA been sent after all, it would come ahead of 0x55 and the comparison
    // would fail.
    const Bytes rest = pty.read_all(1);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, taken);
}

TEST_F(SerialPty, BackgroundReaderAndByteWriterRunSideBySide) {
    // The console reads on its own thread while the main loop sends.
    ASSERT_EQ(dev.open(pty.path(), k8O1), 0) << message();
    constexpr std::size_t kBytes = 20000;
    Bytes inbound(kBytes), outbound(kBytes);
    // The two directions carry different patterns, so bytes that crossed from one to the other
    // would not match.
    for (std::size_t i = 0; i < kBytes; ++i) {
        inbound[i] = static_cast<std::uint8_t>(i * 5 + 1);
        outbound[i] = static_cast<std::uint8_t>(i * 11 + 3);
    }
    Bytes received;
    // Only this thread touches received until it is joined. It stops when all bytes are in, when
    // nothing comes for 2 s, or on an error.
    std::thread reader([&] {
        std::array<std::uint8_t, 256> buf{};
        while (received.size() < kBytes && dev.wait_readable(2000) == 1)
            for (long n; (n = dev.read(buf)) > 0;)
                received.insert(received.end(), buf.begin(), buf.begin() + n);
    });
    const auto t0 = std::chrono::steady_clock::now();
    // The master does not block, so a full buffer makes the write fail and the feeder sleeps 1 ms
    // before trying again. The 10 s limit ends it if the reader stops taking input.
    std::thread feeder([&] {
        for (std::size_t at = 0; at < kBytes && since_ms(t0) < 10000;) {
            const ssize_t n = ::write(pty.master.get(), inbound.data() + at,
                                      std::min<std::size_t>(512, kBytes - at));
            if (n > 0)
                at += static_cast<std::size_t>(n);
            else
                usleep(1000);
        }
    });
    Bytes sent_seen;
    // Empties the master while the main thread sends. Without it the outgoing buffer would fill
    // and put_byte() would time out.
    std::thread drain([&] { sent_seen = pty.read_all(kBytes); });
    bool sent_all = true;
    for (std::size_t i = 0; i < kBytes && sent_all; ++i)
        sent_all = dev.put_byte(outbound[i], 2000) == 0;
    // All threads are joined before the ASSERT. A fatal failure returns from the test, and
    // destroying a thread that is still joinable would end the whole program.
    feeder.join();
    drain.join();
    reader.join();
    ASSERT_TRUE(sent_all) << message();
    EXPECT_EQ(received, inbound);
    EXPECT_EQ(sent_seen, outbound);
}

// Each way a program meets a vanished device; the first failure must mark it gone.
struct GoneProbe {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // Makes one attempt. A negative result is the failure the test waits for; zero or more means
    // the call has not noticed the loss.
    std::function<long(SerialDevice&)> call;
};

// GoogleTest finds this by argument type and prints the probe's name in place of its raw bytes.
void PrintTo(const GoneProbe& p, std::ostream* os) {
    *os << p.name;
}

class SerialGone : public SerialPty, public testing::WithParamInterface<GoneProbe> {};

TEST_P(SerialGone, OtherEndClosingMarksTheDeviceGoneAndItFallsSilent) {
    ASSERT_EQ(dev.open(pty.path(), k8O1), 0) << message();
    // Closing the master hangs up the slave, which stands in for an adapter being pulled out.
    pty.master.reset();

    long r = 0;
    // The loss may not show in the first call, so each probe gets up to three. The loop stops at
    // the first negative result, and if none comes the ASSERT on r fails.
    for (int i = 0; i < 3 && (r = GetParam().call(dev)) >= 0; ++i) {
    }
    ASSERT_EQ(r, -1);
    ASSERT_TRUE(dev.gone());
    // Kept to show that the thousands of failing calls below do not overwrite the first cause.
    const platform::SerialError cause = dev.error();
    EXPECT_EQ(message(),
              std::string(pty.path()) + ": no such device, or the adapter was unplugged");

    // Every call fails at once, keeps the cause, and none of them waits out its timeout.
    std::array<std::uint8_t, 64> buf{};
    const Bytes frame{0x10, 0x21, 0x10, 0x03};
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = thread_cpu_ms();
    // Three of the calls ask for a wait of 5 s. If even one of them really waited, the limit of 1
    // s for the whole loop would be broken.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(dev.read(buf), -1);
        ASSERT_EQ(dev.queued_input(), -1);
        ASSERT_EQ(dev.wait_readable(5000), -1);
        ASSERT_EQ(dev.write_frame(frame), -1);
        ASSERT_EQ(dev.service(), -1);
        ASSERT_EQ(dev.put_byte(1, 5000), -1);
        ASSERT_EQ(dev.wait_sent(5000), -1);
        ASSERT_EQ(dev.configure(k8O1), -1);
    }
    EXPECT_LT(since_ms(t0), 1000.0);
    EXPECT_LT(thread_cpu_ms() - cpu0, 1000.0);
    EXPECT_EQ(dev.error(), cause);
    // Frames refused because the device is gone are not counted as dropped; the counter is for
    // frames that found no room.
    EXPECT_EQ(dev.dropped_frames(), 0u);

    // A new line opens on the same object as if nothing happened.
    dev.close(ModemLines::Drop);
    // The old slave has lost its master for good, so reopening needs a new pair.
    PtyPair again;
    ASSERT_EQ(dev.open(again.path(), k8O1), 0) << message();
    EXPECT_FALSE(dev.gone());
    EXPECT_EQ(dev.put_byte(7, 100), 0);
    EXPECT_EQ(again.read_all(1), Bytes{7});
}

// The probes capture nothing, so the buffer they read into is shared here.
std::array<std::uint8_t, 16> g_read_buf;

// Runs the test once for each probe, so every listed call gets a turn at being the first to meet
// the loss.
INSTANTIATE_TEST_SUITE_P(
    EveryEntry, SerialGone,
    testing::Values(GoneProbe{"read", [](SerialDevice& d) { return d.read(g_read_buf); }},
                    GoneProbe{"queued_input", [](SerialDevice& d) { return d.queued_input(); }},
                    GoneProbe{"wait_then_read",
                              [](SerialDevice& d) {
                                  // A hangup may make the device count as readable, and then it is
                                  // the read that meets the loss. A timeout or an error of the
                                  // wait is passed on as it is.
                                  const int w = d.wait_readable(1000);
                                  return w <= 0 ? long{w} : d.read(g_read_buf);
                              }},
                    GoneProbe{"write_frame",
                              [](SerialDevice& d) {
                                  const std::array<std::uint8_t, 3> f{0x10, 0x03, 0x00};
                                  return long{d.write_frame(f)};
                              }},
                    GoneProbe{"put_byte",
                              [](SerialDevice& d) { return long{d.put_byte(9, 1000)}; }}),
    [](const testing::TestParamInfo<GoneProbe>& p) { return std::string(p.param.name); });

} // namespace
