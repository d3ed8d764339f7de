// The serial device: open and line set-up, reads, the queued frame writer and the byte writer.
#include "platform/serial/serial_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

namespace {

// Drives one tty through a non-blocking descriptor and sends failures through fail(), which
// records the cause and marks a lost device as gone. Reads, writes and waits begin with
// check_usable(), so a gone descriptor is left alone until it is closed. A frame goes straight to
// the device when the ring buffer is empty, and what the device does not take is kept in the ring.
// write_queue() empties that ring before newer bytes are sent, whether the next frame, service(),
// wait_sent() or put_byte() calls it. Waits fix a monotonic deadline first, so repeated polls
// share one time-out.
long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int remaining_ms(long long deadline) {
    const long long left = deadline - now_ms();
    // Never negative, which poll() would take as an endless wait; the cap of 1 << 30 ms, about 12
    // days, keeps the value within int.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

long long deadline_after(int timeout_ms) {
    // A negative time-out counts as zero: one look at the device without waiting.
    return now_ms() + std::max(timeout_ms, 0);
}

// Polls for events until the deadline. Returns the revents, 0 on time-out, -1 with errno.
int poll_until(int fd, short events, long long deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is worked out again each round, so a signal does not restart the full
        // wait. A deadline already past still gets one poll with time-out 0.
        const int r = ::poll(&p, 1, remaining_ms(deadline));
        if (r > 0)
            return p.revents;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

bool is_pseudo_terminal(int fd) {
    struct stat st {};
    // Unix98 pty slaves: majors 136..143.
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
           major(st.st_rdev) <= 143;
}

// Sets the line and checks what the device really took. Returns 0, or an errno; on EINVAL
// the previous settings are put back. A pseudo-terminal keeps 8 data bits without parity
// whatever is asked (and the C library then reports EINVAL although the rest took): there
// only speed, stop bits and raw mode are checked.
int apply_line(int fd, const LineSettings& line) {
    termios before{};
    if (::tcgetattr(fd, &before) != 0)
        return errno;
    termios wanted{};
    if (build_termios(before, line, wanted) != 0)
        return EINVAL;
    // EINVAL is not final here, because the read-back below decides. Success is not final either:
    // tcsetattr() reports it when only some of the changes were made.
    if (::tcsetattr(fd, TCSANOW, &wanted) != 0 && errno != EINVAL)
        return errno;
    termios got{};
    if (::tcgetattr(fd, &got) != 0)
        return errno;
    // The bits that would alter or hold back data if the device ignored them.
    constexpr tcflag_t kLocal = ICANON | ECHO | ISIG | IEXTEN;
    constexpr tcflag_t kInput = IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK;
    constexpr tcflag_t kFrame = CSIZE | PARENB | PARODD;
    // Example: a pseudo-terminal asked for 7 data bits with even parity reads back 8 without
    // parity, so carried is true and framed false, and the line is accepted. The same answer from
    // a real port restores the old settings and gives EINVAL.
    const bool carried = cfgetospeed(&got) == cfgetospeed(&wanted) &&
                         cfgetispeed(&got) == cfgetispeed(&wanted) &&
                         (got.c_cflag & CSTOPB) == (wanted.c_cflag & CSTOPB) &&
                         (got.c_lflag & kLocal) == 0 && (got.c_iflag & kInput) == 0;
    const bool framed = (got.c_cflag & kFrame) == (wanted.c_cflag & kFrame);
    if (carried && (framed || is_pseudo_terminal(fd)))
        return 0;
    ::tcsetattr(fd, TCSANOW, &before);
    return EINVAL;
}

} // namespace

int SerialDevice::fail(SerialOp op, int err) {
    // A failure must not be recorded as 0, which error() would show as no error.
    if (err == 0)
        err = EIO;
    // While open() is still at work fd_ is empty, so a failed open does not mark the device gone;
    // later calls then report EBADF.
    if (fd_.valid() && serial_error_is_gone(err))
        gone_.store(true, std::memory_order_relaxed);
    set_error({err, op});
    return -1;
}

void SerialDevice::set_error(SerialError e) {
    const auto op = static_cast<std::uint32_t>(static_cast<std::int32_t>(e.op));
    // Cause and operation share one atomic store, so a reader on another thread never pairs the
    // errno of one failure with the operation of another. The cast to 32 bits keeps the sign of a
    // negative err out of the upper half.
    error_.store(std::uint64_t{op} << 32 | static_cast<std::uint32_t>(e.err),
                 std::memory_order_relaxed);
}

int SerialDevice::check_usable(SerialOp op) {
    if (!fd_.valid())
        return fail(op, EBADF);
    if (gone())
        return -1; // falls silent: the cause stays in error()
    return 0;
}

int SerialDevice::open(const char* path, const LineSettings& line) {
    close(ModemLines::Keep);
    gone_.store(false, std::memory_order_relaxed);
    set_error({});
    dropped_frames_ = 0;
    path_.fill('\0');
    if (path == nullptr || *path == '\0')
        return fail(SerialOp::Open, ENOENT);
    const std::size_t len = std::strlen(path);
    // An overlong path is kept cut to 255 characters, so that path() can still name it, and is
    // then refused.
    std::memcpy(path_.data(), path, std::min(len, path_.size() - 1));
    if (len >= path_.size())
        return fail(SerialOp::Open, ENAMETOOLONG);

    // The local owner closes the descriptor, and with it the lock, on every early return. O_NOCTTY
    // keeps the port from becoming the controlling terminal; O_NONBLOCK keeps open() from waiting
    // for carrier and lets later reads and writes return EAGAIN.
    UniqueFd fd(::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return fail(SerialOp::Open, errno);
    // TIOCEXCL does not stop root; the lock does, and it keeps out every program that locks.
    int r;
    do
        r = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0)
        return fail(SerialOp::Lock, errno);
    // A path that is no terminal is turned away here, before anything on it is changed.
    termios current{};
    if (::tcgetattr(fd.get(), &current) != 0)
        return fail(SerialOp::Configure, errno);
    ::ioctl(fd.get(), TIOCEXCL);
    if (const int err = apply_line(fd.get(), line); err != 0)
        return fail(SerialOp::Configure, err);
    line_ = line;
    // A pseudo-terminal refuses modem control; it is still a usable line.
    int bits = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd.get(), TIOCMBIS, &bits);
    ::tcflush(fd.get(), TCIOFLUSH);
    // The device counts as open from here; no step after this can fail.
    fd_ = std::move(fd);
    queue_head_ = 0;
    queue_used_ = 0;
    return 0;
}

int SerialDevice::configure(const LineSettings& line) {
    if (check_usable(SerialOp::Configure) != 0)
        return -1;
    const int err = apply_line(fd_.get(), line);
    if (err != 0)
        return fail(SerialOp::Configure, err);
    // Stored only on success, so after EINVAL line() still matches the settings that apply_line()
    // put back.
    line_ = line;
    return 0;
}

void SerialDevice::close(ModemLines lines) {
    if (!fd_.valid())
        return;
    // A gone device gets no more modem or flush requests, but its descriptor must still be closed
    // below.
    if (!gone()) {
        if (lines == ModemLines::Drop) {
            int bits = TIOCM_DTR | TIOCM_RTS;
            ::ioctl(fd_.get(), TIOCMBIC, &bits);
        }
        // Without this, close() on a real port waits for the kernel's output to leave.
        ::tcflush(fd_.get(), TCIOFLUSH);
    }
    fd_.reset(); // also releases the lock
    gone_.store(false, std::memory_order_relaxed);
    queue_head_ = 0;
    queue_used_ = 0;
}

long SerialDevice::read(std::span<std::uint8_t> buf) {
    if (check_usable(SerialOp::Read) != 0)
        return -1;
    // A zero-length read would return 0 and be taken for a hang-up below.
    if (buf.empty())
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buf.data(), buf.size());
        if (n > 0)
            return static_cast<long>(n);
        if (n == 0) // end of file on a raw tty with VMIN 1: the line hung up
            return fail(SerialOp::Read, EIO);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return 0;
        return fail(SerialOp::Read, errno);
    }
}

long SerialDevice::queued_input() {
    if (check_usable(SerialOp::Read) != 0)
        return -1;
    int n = 0;
    if (::ioctl(fd_.get(), FIONREAD, &n) != 0)
        return fail(SerialOp::Read, errno);
    if (n == 0) {
        // A pty whose master closed still reports an empty queue; only poll sees the hang-up.
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return fail(SerialOp::Read, (p.revents & POLLNVAL) ? EBADF : EIO);
    }
    return n;
}

int SerialDevice::wait_readable(int timeout_ms) {
    if (check_usable(SerialOp::Read) != 0)
        return -1;
    const int ev = poll_until(fd_.get(), POLLIN, deadline_after(timeout_ms));
    if (ev < 0)
        return fail(SerialOp::Read, errno);
    if (ev & POLLIN)
        return 1; // bytes left before a hang-up are still delivered; read() then sees it
    if (ev & POLLNVAL)
        return fail(SerialOp::Read, EBADF);
    if (ev & (POLLHUP | POLLERR))
        return fail(SerialOp::Read, EIO);
    return 0;
}

long SerialDevice::write_some(std::span<const std::uint8_t> bytes) {
    for (;;) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        // A full device counts as zero bytes taken, so callers treat only a negative result as
        // failure.
        if (errno == EAGAIN)
            return 0;
        return fail(SerialOp::Write, errno);
    }
}

long SerialDevice::write_queue() {
    long total = 0;
    while (queue_used_ > 0) {
        // The queued bytes may wrap round the end of the ring. With head 65000 and 1000 bytes
        // used, first is 536 and the second piece holds 464 from the start; one writev() sends
        // both in order.
        const std::size_t first = std::min(queue_used_, queue_.size() - queue_head_);
        std::array<iovec, 2> iov{
            {{queue_.data() + queue_head_, first}, {queue_.data(), queue_used_ - first}}};
        const ssize_t n = ::writev(fd_.get(), iov.data(), queue_used_ > first ? 2 : 1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                break;
            return fail(SerialOp::Write, errno);
        }
        if (n == 0)
            break;
        const auto done = static_cast<std::size_t>(n);
        queue_head_ = (queue_head_ + done) % queue_.size();
        queue_used_ -= done;
        total += static_cast<long>(done);
    }
    // An empty ring starts again at 0, so the next bytes queued lie in one piece.
    if (queue_used_ == 0)
        queue_head_ = 0;
    return total;
}

void SerialDevice::enqueue(std::span<const std::uint8_t> bytes) {
    // The caller must have made sure that bytes fits; nothing is checked here. With head 1000 and
    // 64000 used, tail is 65000: of 1000 new bytes, 536 go to the end and 464 to the start.
    std::size_t tail = (queue_head_ + queue_used_) % queue_.size();
    const std::size_t first = std::min(bytes.size(), queue_.size() - tail);
    std::copy_n(bytes.begin(), first, queue_.begin() + static_cast<std::ptrdiff_t>(tail));
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end(), queue_.begin());
    queue_used_ += bytes.size();
}

int SerialDevice::write_frame(std::span<const std::uint8_t> frame) {
    if (check_usable(SerialOp::Write) != 0)
        return -1;
    if (frame.empty())
        return 0;
    // Refused before any byte is sent, since the unsent rest of such a frame might not fit the
    // ring. The device itself stays usable.
    if (frame.size() > queue_.size()) {
        ++dropped_frames_;
        return fail(SerialOp::Write, EMSGSIZE);
    }
    // Older bytes must leave first; writing the new frame past them would mix up the stream.
    if (queue_used_ > 0 && write_queue() < 0)
        return -1;
    if (queue_used_ == 0) {
        const long n = write_some(frame);
        if (n < 0)
            return -1;
        // Whatever is left fits, because the ring is empty and the frame is no larger than it. If
        // the device took nothing, the whole frame is queued.
        frame = frame.subspan(static_cast<std::size_t>(n));
    } else if (queue_.size() - queue_used_ < frame.size()) {
        // Decided before any byte of this frame goes out, so the receiver never gets a part of it.
        // With 65000 bytes queued, 536 are free and a 600-byte frame is dropped.
        ++dropped_frames_;
        return fail(SerialOp::Write, ENOBUFS);
    }
    enqueue(frame);
    return 0;
}

int SerialDevice::service() {
    if (check_usable(SerialOp::Write) != 0)
        return -1;
    return write_queue() < 0 ? -1 : 0;
}

int SerialDevice::wait_writable(SerialOp op, long long deadline) {
    const int ev = poll_until(fd_.get(), POLLOUT, deadline);
    if (ev < 0)
        return fail(op, errno);
    if (ev & POLLNVAL)
        return fail(op, EBADF);
    // Unlike in wait_readable(), a hang-up wins here even when POLLOUT is set too: there is no use
    // in sending more.
    if (ev & (POLLHUP | POLLERR))
        return fail(op, EIO);
    return ev != 0 ? 1 : 0;
}

int SerialDevice::wait_sent(int timeout_ms) {
    if (check_usable(SerialOp::Wait) != 0)
        return -1;
    const long long deadline = deadline_after(timeout_ms);
    for (;;) {
        if (write_queue() < 0)
            return -1;
        if (queue_used_ == 0)
            break;
        // Tested after an attempt to write, so a time-out of 0 still tries once. Bytes not yet
        // taken stay queued after ETIMEDOUT.
        if (remaining_ms(deadline) == 0)
            return fail(SerialOp::Wait, ETIMEDOUT);
        if (wait_writable(SerialOp::Wait, deadline) < 0)
            return -1;
    }
    // The deadline covers only the ring; tcdrain() then waits for the kernel's own output without
    // a limit from timeout_ms.
    int r;
    do
        r = ::tcdrain(fd_.get());
    while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : fail(SerialOp::Wait, errno);
}

int SerialDevice::put_byte(std::uint8_t b, int timeout_ms) {
    if (check_usable(SerialOp::Write) != 0)
        return -1;
    const long long deadline = deadline_after(timeout_ms);
    // True once a poll has reported room. If the next round then moves no queued bytes and the
    // byte is not taken, the loop sleeps 1 ms; the first round never does.
    bool was_ready = false;
    for (;;) {
        long progress = 0;
        if (queue_used_ > 0 && (progress = write_queue()) < 0)
            return -1;
        if (queue_used_ == 0) {
            const long n = write_some(std::span<const std::uint8_t>(&b, 1));
            if (n < 0)
                return -1;
            if (n == 1)
                return 0;
        }
        // The byte is not put in the ring, so after a time-out it will not be sent later and the
        // caller may try it again.
        if (remaining_ms(deadline) == 0)
            return fail(SerialOp::Write, ETIMEDOUT);
        // A device that says "writable" but takes nothing must not turn this into a spin.
        if (was_ready && progress == 0)
            ::poll(nullptr, 0, 1);
        const int w = wait_writable(SerialOp::Write, deadline);
        if (w < 0)
            return -1;
        was_ready = w > 0;
    }
}

} // namespace platform
