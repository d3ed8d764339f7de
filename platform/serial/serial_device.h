// A termios serial device: exclusive open, raw line, non-blocking reads, the monitor's queued
// frame writes and the console's waiting byte writes. Linux (POSIX) only.
#pragma once

#include "platform/serial/serial_error.h"
#include "platform/serial/serial_line.h"
#include "platform/serial/unique_fd.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// Bytes a port may hold back for a receiver that does not take them; beyond this, frames are
// dropped whole so that a receiver that stopped reading cannot grow memory without end.
inline constexpr std::size_t kWriteQueueBytes = 64 * 1024;
inline constexpr std::size_t kDevicePathBytes = 256;

// What close does with DTR and RTS. Keep leaves them as they are (HUPCL is off, so the kernel
// does not drop them either); Drop lowers both before the descriptor is closed.
enum class ModemLines : std::uint8_t { Keep, Drop };

// One open device. Not copyable or movable: a port record embeds it.
//
// Threads: read(), queued_input() and wait_readable() may run on one thread while the write
// calls run on another (the console's background reader). open(), configure() and close()
// must not overlap any other call.
//
// A device that goes away is marked gone at the first hang-up or I/O error; from then on every
// call fails at once with that error kept, without touching the descriptor, until close() or
// the next open().
class SerialDevice {
public:
    SerialDevice() = default;
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;
    ~SerialDevice() { close(ModemLines::Keep); }

    // Opens path (closing whatever this device had open), takes exclusive use (flock, which
    // holds for root too, and TIOCEXCL), sets raw mode and the line, raises DTR and RTS
    // (refusal, as from a pseudo-terminal, is ignored) and discards stale input and output.
    // Returns 0, or -1 with error() set and the device closed.
    int open(const char* path, const LineSettings& line);

    // Sets the line of the open device. Returns 0, or -1 with error() set; the device stays
    // open with the line it had.
    int configure(const LineSettings& line);

    // Discards unsent output (a close never waits for a stalled line) and closes. Safe to call
    // on a closed device.
    void close(ModemLines lines = ModemLines::Keep);

    bool is_open() const { return fd_.valid(); }
    bool gone() const { return gone_.load(std::memory_order_relaxed); }
    SerialError error() const {
        const std::uint64_t v = error_.load(std::memory_order_relaxed);
        return {static_cast<int>(static_cast<std::uint32_t>(v)),
                static_cast<SerialOp>(static_cast<std::int32_t>(v >> 32))};
    }
    const char* path() const { return path_.data(); }
    int fd() const { return fd_.get(); }
    // The line last set by open() or configure(), for the counters' diagnosis and the ports
    // window.
    const LineSettings& line() const { return line_; }

    // ---- Reading --------------------------------------------------------------------------

    // Takes what is queued, up to buf.size() bytes, without waiting. Returns the count (0 when
    // nothing is queued), or -1.
    long read(std::span<std::uint8_t> buf);

    // Bytes waiting in the input queue, or -1.
    long queued_input();

    // Waits up to timeout_ms for input. Returns 1 when bytes are waiting, 0 on time-out, -1.
    int wait_readable(int timeout_ms);

    // ---- Monitor: whole frames -----------------------------------------------------------

    // Writes the frame, or as much as the device takes at once with the rest queued; queued
    // bytes always go out first, in order. Returns 0 when the frame is written or queued; -1
    // when it was dropped whole (queue full: ENOBUFS; larger than the queue: EMSGSIZE, both
    // counted) or the device failed.
    int write_frame(std::span<const std::uint8_t> frame);

    // Hands queued bytes to the device as far as it takes them (the monitor's tick). Returns
    // 0 (bytes may still be queued), or -1 when the device failed.
    int service();

    // Waits until output has left: first empties the queue (giving up after timeout_ms with
    // ETIMEDOUT), then tcdrain. Returns 0 or -1.
    int wait_sent(int timeout_ms);

    std::size_t queued_output() const { return queue_used_; }
    std::uint64_t dropped_frames() const { return dropped_frames_; }

    // ---- Console: single bytes -----------------------------------------------------------

    // Sends one byte, after any queued frame bytes, waiting up to timeout_ms for the device to
    // take it. Returns 0, or -1 when the device is gone or the wait ran out (ETIMEDOUT).
    int put_byte(std::uint8_t b, int timeout_ms);

private:
    int fail(SerialOp op, int err);
    void set_error(SerialError e);
    int check_usable(SerialOp op);
    long write_some(std::span<const std::uint8_t> bytes);
    long write_queue();
    void enqueue(std::span<const std::uint8_t> bytes);
    int wait_writable(SerialOp op, long long deadline);

    UniqueFd fd_;
    std::atomic<bool> gone_{false};
    std::atomic<std::uint64_t> error_{0}; // errno in the low half, SerialOp in the high half
    std::array<char, kDevicePathBytes> path_{};
    LineSettings line_{};
    std::size_t queue_head_ = 0;
    std::size_t queue_used_ = 0;
    std::uint64_t dropped_frames_ = 0;
    std::array<std::uint8_t, kWriteQueueBytes> queue_{};
};

} // namespace platform
