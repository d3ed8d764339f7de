// One receiver the service owns: its serial device on the event loop, the frame collector, the
// receiver state, the once-a-second queries for what the receiver does not send on its own, and
// reopening after the device goes away.
#pragma once

#include "korbd/log.h"
#include "korbd/observers.h"

#include "korb/k_frame.h"
#include "platform/line/line.h"
#include "rx/link_health.h"
#include "rx/receiver_state.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korbd {

// Where a port's events go: the service fans them out to its observers.
class PortEvents {
public:
    virtual ~PortEvents() = default;
    virtual void packet(const PacketEvent& e) = 0;
    virtual void bytes(ReceiverPort& port, std::span<const std::uint8_t> b, const timespec& t) = 0;
    virtual void opened(ReceiverPort& port) = 0;
    virtual void closed(ReceiverPort& port) = 0;
};

// Milliseconds on the monotonic clock, the time base of the link counters.
std::int64_t mono_ms(rx::MonoTime t);

class ReceiverPort {
public:
    ReceiverPort(boost::asio::io_context& io, int com, std::string path,
                 const platform::LineSettings& line, Log& log, PortEvents& events);
    ~ReceiverPort();
    ReceiverPort(const ReceiverPort&) = delete;
    ReceiverPort& operator=(const ReceiverPort&) = delete;

    // Opens the device (and keeps trying while it cannot). Returns false, with the cause
    // logged, when the first attempt failed; the port keeps retrying either way.
    bool start();
    // Closes the device and stops every timer; the port stays closed.
    void stop();

    int com() const { return com_; }
    const std::string& name() const { return name_; } // "COM1"
    const std::string& path() const { return path_; } // the device path
    const platform::LineSettings& line() const { return line_; }
    bool is_open() const { return device_.is_open() && !device_.gone(); }
    // CLOCK_REALTIME of the last successful open, empty while closed.
    std::optional<rx::UtcTime> activated() const { return activated_; }
    const rx::ReceiverState& state() const { return state_; }

    // Changes the PC's line settings of the open port (a relay's client may ask for them);
    // the next reopen uses them too. Never waits on the loop: done(true) follows once they are
    // in force, done(false) with the cause logged when they are refused; over rfc2217:// that
    // is on the server's acknowledgement or at its time limit. Changes are made in the order
    // asked; done always runs later on the loop, never inside this call.
    void set_line(const platform::LineSettings& line, std::function<void(bool)> done = {});

    // Frames identifier-plus-data and queues it for the receiver. Returns 0, or -1 when the
    // port is closed, the bytes form no packet or the queue is full.
    int send_packet(std::span<const std::uint8_t> bytes);
    // Writes bytes to the line as they are (for relays that pass a client's stream through).
    int send_raw(std::span<const std::uint8_t> bytes);

    // The once-a-second queries (satellites, health, time, DOPs; the I/O options every 30 s);
    // on by default. A unit that
    // hands the receiver to someone else may stop them.
    void set_polling(bool on) { polling_ = on; }
    bool polling() const { return polling_; }

    std::uint64_t packets() const { return packets_; }
    std::uint64_t bytes_in() const { return bytes_in_; }
    std::uint64_t reopens() const { return reopens_; }
    // Link counters over the port's life (host monotonic milliseconds, see mono_ms()).
    const rx::LinkCounters& link() const { return link_; }
    rx::LineSetting line_setting() const;

private:
    bool open_device();
    // Looks at a network port's host name resolution until it ends: then the socket is
    // waited on, or a name that cannot be resolved is named as an open failure.
    void watch_resolution();
    bool watch_descriptor();
    void close_device(const char* why);
    void schedule_reopen();
    void wait_readable();
    void on_readable();
    void wait_writable();
    void schedule_poll();
    void poll_receiver();
    void feed(std::span<const std::uint8_t> bytes, const timespec& now_rt, rx::MonoTime now);
    // Starts the first asked line change (after those that end at once); a pending one is
    // looked at by the line timer.
    void next_line_change();
    // True when the first asked change ended; its done is posted.
    bool line_change_ended();
    void watch_line_change();
    void end_line_change(bool ok);
    // Looks at the server's answer to the settings a remote line sent when it connected,
    // until it is known; a refusal or silence is logged once per connection.
    void watch_connect_line();
    bool deliver_packet(rx::MonoTime now);

    int com_;
    std::string name_, path_;
    platform::LineSettings line_;
    Log& log_;
    PortEvents& events_;

    platform::Line device_;
    boost::asio::posix::stream_descriptor stream_;
    boost::asio::steady_timer reopen_timer_;
    boost::asio::steady_timer poll_timer_;
    boost::asio::steady_timer line_timer_;
    boost::asio::steady_timer connect_line_timer_;
    boost::asio::steady_timer resolve_timer_;
    struct LineRequest {
        platform::LineSettings line;
        std::function<void(bool)> done;
    };
    std::deque<LineRequest> line_requests_; // the first one is being made
    bool line_pending_ = false;             // the first one waits for the line's answer
    bool stopped_ = true;
    bool writing_ = false;
    bool resolving_ = false; // the line has no descriptor yet
    bool polling_ = true;
    std::uint32_t polls_ = 0;
    std::string last_error_; // logged once until it changes or the port opens

    korb::FrameCollector collector_{};
    korb::KORBPKT packet_{};
    bool packet_started_ = false;
    timespec dle_time_{}, packet_time_{};
    rx::MonoTime dle_mono_{}, packet_mono_{};

    rx::ReceiverState state_{};
    std::optional<rx::UtcTime> activated_;
    std::uint64_t packets_ = 0, bytes_in_ = 0, reopens_ = 0;
    rx::LinkCounters link_{};
    std::array<std::uint8_t, 4096> buf_{};
    // Shared with pending handlers, so that a handler that runs after stop() does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace korbd
