// One line interface for a port map entry: a serial device path, tcp://HOST:PORT or
// rfc2217://HOST:PORT. The calls and their threads are those of SerialDevice.
#pragma once

#include "platform/line/remote_line.h"
#include "platform/ports/port_url.h"
#include "platform/serial/serial_device.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

class Line {
public:
    Line() = default;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Opens path as its scheme says. A remote line connects in the background: the call does
    // not wait for the server (see wait_connected), so a monitor's tick never blocks on it.
    int open(const char* path, const LineSettings& line);
    // Waits for a remote connect to finish; a device is connected at once.
    int wait_connected(int timeout_ms);
    // True while a remote line's host name is being resolved: fd() is -1 until it ends.
    bool resolving() { return remote() && remote_.resolving(); }
    int configure(const LineSettings& line);
    // configure() without waiting on the network (see RemoteLine); a device's change is made
    // at once and its outcome is line_change()'s until the next one.
    using Change = RemoteLine::Change;
    int begin_configure(const LineSettings& line);
    Change line_change() { return remote() ? remote_.line_change() : device_change_; }
    // How a remote server answered the settings sent on connect (see RemoteLine); a device
    // has none.
    using ConnectLine = RemoteLine::ConnectLine;
    ConnectLine connect_line() { return remote() ? remote_.connect_line() : ConnectLine{}; }
    void close(ModemLines lines = ModemLines::Keep);

    PortScheme scheme() const { return scheme_; }
    // False for tcp://, where the far end's settings stay as its server has them.
    bool can_set_line() const { return scheme_ != PortScheme::Tcp; }
    bool is_open() const { return remote() ? remote_.is_open() : device_.is_open(); }
    bool gone() const { return remote() ? remote_.gone() : device_.gone(); }
    SerialError error() const { return remote() ? remote_.error() : device_.error(); }
    // "<path>: <cause>", naming host, port and cause for a remote line.
    const char* error_message(std::span<char> out) const;
    const char* path() const { return remote() ? remote_.path() : device_.path(); }
    int fd() const { return remote() ? remote_.fd() : device_.fd(); }
    const LineSettings& line() const { return remote() ? remote_.line() : device_.line(); }

    long read(std::span<std::uint8_t> buf) {
        return remote() ? remote_.read(buf) : device_.read(buf);
    }
    long queued_input() { return remote() ? remote_.queued_input() : device_.queued_input(); }
    int wait_readable(int timeout_ms) {
        return remote() ? remote_.wait_readable(timeout_ms) : device_.wait_readable(timeout_ms);
    }
    int write_frame(std::span<const std::uint8_t> frame) {
        return remote() ? remote_.write_frame(frame) : device_.write_frame(frame);
    }
    int service() { return remote() ? remote_.service() : device_.service(); }
    int wait_sent(int timeout_ms) {
        return remote() ? remote_.wait_sent(timeout_ms) : device_.wait_sent(timeout_ms);
    }
    std::size_t queued_output() const {
        return remote() ? remote_.queued_output() : device_.queued_output();
    }
    std::uint64_t dropped_frames() const {
        return remote() ? remote_.dropped_frames() : device_.dropped_frames();
    }
    int put_byte(std::uint8_t b, int timeout_ms) {
        return remote() ? remote_.put_byte(b, timeout_ms) : device_.put_byte(b, timeout_ms);
    }

private:
    bool remote() const { return scheme_ != PortScheme::Device; }

    PortScheme scheme_ = PortScheme::Device;
    SerialDevice device_;
    RemoteLine remote_;
    Change device_change_ = Change::None;
};

} // namespace platform
