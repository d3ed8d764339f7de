// A receiver port on the service's event loop.
#include "korbd/receiver_port.h"

#include "korb/k_send_forms.h"
#include "platform/line/com_port.h"
#include "platform/serial/serial_error.h"
#include "rx/line_setting.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <ctime>

namespace korbd {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Keeps one receiver line open on the event loop and turns its bytes into packets. A failed open,
// read or write leads to schedule_reopen(), which retries until stop() sets stopped_. Bytes go
// from on_readable() through feed() and deliver_packet() to the observers, which may close the
// port, so the device is checked again after a packet is handed out. Waits are one-shot and armed
// again as long as they are needed. Their handlers hold a copy of alive_ and test it before
// touching the port. Line changes queue up and run one at a time.
constexpr auto kReopenDelay = 2s;
constexpr auto kPollInterval = 1s;
// How often a line change waiting for a network server's answer is looked at.
constexpr auto kLineCheckInterval = 50ms;

timespec realtime_now() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

std::string serial_cause(const platform::Line& d, const std::string&) {
    std::array<char, 320> msg{};
    return d.error_message(msg);
}

// A parity other than None or Odd reads as 'E', and stop bits other than One read as 2.
rx::LineSetting setting_of(const platform::LineSettings& line) {
    rx::LineSetting l;
    l.baud = line.baud;
    l.data_bits = static_cast<std::uint8_t>(line.data_bits);
    l.parity = line.parity == platform::Parity::None  ? 'N'
               : line.parity == platform::Parity::Odd ? 'O'
                                                      : 'E';
    l.stop_bits = line.stop_bits == platform::StopBits::One ? 1 : 2;
    return l;
}

} // namespace

// Whole milliseconds since the monotonic clock's epoch, cut off rather than rounded (1.9 ms gives
// 1). Compare them only with values from the same clock.
std::int64_t mono_ms(rx::MonoTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// line_ moves on only when a change is done or the port is closed, so during a pending change this
// still gives the old setting.
rx::LineSetting ReceiverPort::line_setting() const {
    return setting_of(line_);
}

ReceiverPort::ReceiverPort(asio::io_context& io, int com, std::string path,
                           const platform::LineSettings& line, Log& log, PortEvents& events)
    : com_(com), name_("COM" + std::to_string(com)), path_(std::move(path)), line_(line), log_(log),
      events_(events), stream_(io), reopen_timer_(io), poll_timer_(io), line_timer_(io),
      connect_line_timer_(io), resolve_timer_(io) {}

// Handlers already queued on the loop can run after the port is gone; the cleared flag, which they
// share, stops them. stop() may still report closed() and write to the log, so events_ and log_
// must outlive the port.
ReceiverPort::~ReceiverPort() {
    *alive_ = false;
    stop();
}

// False means only that the first attempt failed: the next one is already scheduled. True may come
// while a host name is still being resolved.
bool ReceiverPort::start() {
    stopped_ = false;
    if (open_device())
        return true;
    schedule_reopen();
    return false;
}

void ReceiverPort::stop() {
    // Set before closing, so a schedule_reopen() reached from here on does nothing.
    stopped_ = true;
    reopen_timer_.cancel();
    poll_timer_.cancel();
    close_device(nullptr);
}

bool ReceiverPort::open_device() {
    if (device_.open(path_.c_str(), line_) != 0) {
        std::string cause = serial_cause(device_, path_);
        // Only a new cause is logged: a device missing for an hour gives one line, not some 1800.
        if (cause != last_error_)
            log_.error(name_ + ": " + cause + "; trying again every 2 s");
        last_error_ = std::move(cause);
        return false;
    }
    // A host name is resolved in the background, as a connect completes: the loop goes on.
    resolving_ = device_.resolving();
    if (!resolving_ && !watch_descriptor()) {
        // Closed directly and not through close_device(): opened() has not been reported yet, so
        // closed() must not be either.
        device_.close();
        return false;
    }
    // A network port is only connecting yet: while its last attempt failed, say nothing
    // until bytes arrive, so a refused connection is named once and not followed by "opened"
    // every 2 s.
    const bool quiet = device_.scheme() != platform::PortScheme::Device && !last_error_.empty();
    if (!quiet)
        last_error_.clear();
    polls_ = 0;
    // Bytes of a frame cut by the last close must not join the first ones of this connection, and
    // the old receiver state no longer holds. With polls_ at 0 the first poll also asks for the
    // I/O options.
    collector_ = korb::FrameCollector{};
    packet_started_ = false;
    writing_ = false;
    state_ = rx::ReceiverState{};
    rx::count_open(link_, mono_ms(rx::MonoClock::now()));
    const auto now = std::chrono::system_clock::now();
    activated_ = std::chrono::time_point_cast<std::chrono::nanoseconds>(now);
    if (!quiet)
        log_.info(name_ + ": opened " + path_ + " at " + rx::line_text(line_setting()));
    events_.opened(*this);
    if (resolving_)
        watch_resolution();
    else
        wait_readable();
    poll_receiver();
    if (device_.scheme() == platform::PortScheme::Rfc2217)
        watch_connect_line();
    return true;
}

bool ReceiverPort::watch_descriptor() {
    boost::system::error_code ec;
    // stream_ only borrows the descriptor: close_device() releases it before device_ closes it.
    stream_.assign(device_.fd(), ec);
    if (ec)
        log_.error(name_ + ": " + path_ + ": " + ec.message());
    return !ec;
}

void ReceiverPort::watch_resolution() {
    resolve_timer_.expires_after(kLineCheckInterval);
    resolve_timer_.async_wait([this, alive = alive_](const boost::system::error_code& ec) {
        if (ec || !*alive || !resolving_)
            return;
        if (device_.resolving()) {
            watch_resolution();
            return;
        }
        // resolving_ is still set here, and close_device() reads it to log a failed open as an
        // error instead of a lost connection as a warning.
        if (device_.gone()) {
            close_device("cannot resolve the host");
            schedule_reopen();
            return;
        }
        resolving_ = false;
        if (!watch_descriptor()) {
            close_device(nullptr);
            schedule_reopen();
            return;
        }
        wait_readable();
        // Frames sent during the resolution were queued without a write wait, since
        // wait_writable() returns early then.
        if (device_.queued_output() > 0)
            wait_writable();
    });
}

// A null `why` is a close that was asked for, and names no cause. Otherwise the device's own error
// goes before `why` once the device is gone, and a cause equal to the last one is not logged
// again.
void ReceiverPort::close_device(const char* why) {
    const bool was_open = device_.is_open();
    // A line that went before it had a descriptor could not resolve its host: that is named
    // as open() named it when it resolved the host itself.
    const bool unresolved = resolving_;
    resolve_timer_.cancel();
    resolving_ = false;
    // The descriptor must leave stream_ before device_.close(), or both would own it and stream_
    // could act on a number already reused.
    if (stream_.is_open()) {
        boost::system::error_code ec;
        stream_.cancel(ec);
        stream_.release();
    }
    poll_timer_.cancel();
    connect_line_timer_.cancel();
    if (why && was_open) {
        std::string cause = device_.gone() ? serial_cause(device_, path_) : std::string(why);
        if (cause != last_error_ && unresolved)
            log_.error(name_ + ": " + cause + "; trying again every 2 s");
        else if (cause != last_error_)
            log_.warning(name_ + ": " + cause + "; reopening");
        last_error_ = std::move(cause);
    }
    const bool changing = line_pending_;
    if (changing) {
        line_timer_.cancel();
        line_pending_ = false;
        log_.warning(name_ + ": the line change ends with the connection; the line stays");
    }
    // Closed before the queue moves on, so that waiting changes find the port closed. With A under
    // way and B behind it, A ends with false, then B goes into line_, ends with true and is used
    // by the next open.
    device_.close();
    activated_.reset();
    if (changing) {
        end_line_change(false);
        next_line_change(); // those after it apply to the reopen
    }
    // Told last, when the port is fully closed, and only if it was open: a stop() during the
    // reopen delay gives no second closed().
    if (was_open)
        events_.closed(*this);
}

void ReceiverPort::schedule_reopen() {
    if (stopped_)
        return;
    // Setting the expiry cancels a wait already pending, so at most one reopen is due. reopens_
    // counts each open made here, including the first success after a failed start().
    reopen_timer_.expires_after(kReopenDelay);
    reopen_timer_.async_wait([this, alive = alive_](const boost::system::error_code& ec) {
        if (ec || !*alive || stopped_)
            return;
        if (!open_device())
            schedule_reopen();
        else
            ++reopens_;
    });
}

void ReceiverPort::wait_readable() {
    stream_.async_wait(asio::posix::stream_descriptor::wait_read,
                       [this, alive = alive_](const boost::system::error_code& ec) {
                           if (ec || !*alive || !device_.is_open())
                               return;
                           on_readable();
                       });
}

void ReceiverPort::on_readable() {
    // Both clocks are read once, before any data, so the time observers take does not shift the
    // arrival of later reads in this wakeup.
    const timespec now_rt = realtime_now();
    const rx::MonoTime now = rx::MonoClock::now();
    for (;;) {
        const long n = device_.read(buf_);
        if (n < 0) {
            close_device("read failed");
            schedule_reopen();
            return;
        }
        if (n == 0)
            break;
        if (!last_error_.empty()) {
            log_.info(name_ + ": " + path_ + " answers again");
            last_error_.clear();
        }
        const std::span<const std::uint8_t> got(buf_.data(), static_cast<std::size_t>(n));
        bytes_in_ += got.size();
        rx::count_bytes_in(link_, got.size(), mono_ms(now));
        events_.bytes(*this, got, now_rt);
        feed(got, now_rt, now);
        if (!device_.is_open()) // an observer stopped the port
            return;
        // A read that leaves room in buf_ has drained the input, so another is not tried.
        if (static_cast<std::size_t>(n) < buf_.size())
            break;
    }
    wait_readable();
}

// Outside a frame bytes go one at a time, to count garbage and spot a start; inside one they go in
// runs. A packet's time is that of its DLE, even when the identifier comes with a later read.
void ReceiverPort::feed(std::span<const std::uint8_t> bytes, const timespec& now_rt,
                        rx::MonoTime now) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (packet_started_ &&
            collector_.length < static_cast<std::int32_t>(korb::kCollectBufSize)) {
            // At least 1, by the test above, so the loop always advances. With room for 3 bytes
            // and 10 left, the run is 3 bytes long.
            const std::size_t room =
                korb::kCollectBufSize - static_cast<std::size_t>(collector_.length);
            // Inside a frame the collector takes whole runs. The bytes end where the packet
            // could reach the collector's limit, so that the drop there is met below, one byte
            // at a time, as garbage is between frames.
            const auto part = bytes.subspan(i, std::min(room, bytes.size() - i));
            bool completed = false;
            std::size_t started = 0;
            const std::size_t used = korb::collect_span(collector_, part, completed, started);
            // `started` is the identifier's offset in `part`. At 0 with i also 0, its DLE ended
            // the previous read and dle_time_ applies; at 5, or at 0 with i at 40, the DLE is in
            // this read.
            if (started < used) {
                // DLE + identifier: a packet starts at the DLE, read now unless it ended the
                // bytes before.
                packet_time_ = started > 0 || i > 0 ? now_rt : dle_time_;
                packet_mono_ = started > 0 || i > 0 ? now : dle_mono_;
            }
            i += used;
            if (collector_.dle_pending != 0) { // the last byte was a DLE
                dle_time_ = now_rt;
                dle_mono_ = now;
            }
            if (completed && !deliver_packet(now))
                return;
            continue;
        }
        const std::uint8_t b = bytes[i++];
        if (collector_.length >= static_cast<std::int32_t>(korb::kCollectBufSize)) {
            packet_started_ = false; // the collector drops an oversized packet at this byte
            rx::count_frame_cut(link_);
        }
        // Taken before collect_byte(), which moves the collector on.
        const bool dle_before = collector_.dle_pending != 0;
        // Outside a frame only a DLE that may start one is no garbage.
        if (!packet_started_ && !dle_before && b != korb::DLE)
            rx::count_garbage(link_, 1);
        // The second DLE of a pair is data and leaves the time alone.
        if (!dle_before && b == korb::DLE) {
            dle_time_ = now_rt;
            dle_mono_ = now;
        }
        const int done = korb::collect_byte(collector_, b);
        // After a DLE, another DLE is a data byte and ETX an end, so only other values are
        // identifiers.
        if (dle_before && b != korb::DLE && b != korb::ETX) {
            // DLE + identifier: a packet starts at the DLE.
            packet_started_ = true;
            packet_time_ = dle_time_;
            packet_mono_ = dle_mono_;
        }
        if (done && !deliver_packet(now))
            return;
    }
}

// A packet the collector completed; false when an observer stopped the port.
bool ReceiverPort::deliver_packet(rx::MonoTime now) {
    if (!packet_started_)
        return true; // an end without a start: bytes of a cut frame
    packet_started_ = false;
    const std::span<const std::uint8_t> data = collector_.packet();
    // Too long for packet_: dropped uncounted and unreported. True, because the port is still
    // open.
    if (data.size() > packet_.buf.size())
        return true;
    packet_.status = korb::ParseComplete; // the console parser's mark, which rx checks
    packet_.code = static_cast<std::uint8_t>(collector_.code);
    packet_.len = static_cast<std::int16_t>(data.size());
    std::copy(data.begin(), data.end(), packet_.buf.begin());
    ++packets_;
    rx::count_packet(link_, mono_ms(now));
    // The state is updated first, so observers find this packet already applied. The event refers
    // to packet_, which the next packet overwrites, so they must copy what they keep.
    const std::uint32_t changes = rx::update(state_, packet_, packet_mono_);
    events_.packet(PacketEvent{*this, packet_, changes, packet_time_, packet_mono_});
    return device_.is_open();
}

void ReceiverPort::set_line(const platform::LineSettings& line, std::function<void(bool)> done) {
    line_requests_.push_back({line, std::move(done)});
    // A size of 1 means nothing is under way. Otherwise the running change reaches this one
    // through next_line_change() when it ends.
    if (line_requests_.size() == 1)
        next_line_change();
}

void ReceiverPort::next_line_change() {
    while (!line_requests_.empty()) {
        const platform::LineSettings& line = line_requests_.front().line;
        // On a closed port the setting is only stored for the next open, and that counts as
        // success.
        if (!is_open()) {
            line_ = line;
            end_line_change(true);
            continue;
        }
        if (device_.begin_configure(line) != 0) {
            log_.error(name_ + ": " + serial_cause(device_, path_));
            end_line_change(false);
            continue;
        }
        // A change that ends at once needs no timer; only a pending one leaves the loop and waits.
        if (line_change_ended())
            continue;
        line_pending_ = true;
        watch_line_change();
        return;
    }
}

void ReceiverPort::watch_line_change() {
    line_timer_.expires_after(kLineCheckInterval);
    line_timer_.async_wait([this, alive = alive_](const boost::system::error_code& ec) {
        if (ec || !*alive || !line_pending_)
            return;
        if (!line_change_ended()) {
            watch_line_change();
            return;
        }
        line_pending_ = false;
        next_line_change();
    });
}

// True means the front request has ended and left the queue, not that it succeeded. line_ takes
// the new setting only on success.
bool ReceiverPort::line_change_ended() {
    switch (device_.line_change()) {
    case platform::Line::Change::Pending: return false;
    case platform::Line::Change::Done:
        line_ = line_requests_.front().line;
        end_line_change(true);
        return true;
    default:
        log_.error(name_ + ": " + serial_cause(device_, path_));
        end_line_change(false);
        return true;
    }
}

// Looks every 50 ms for the server's answer to the settings sent on connecting. A refusal or
// silence only warns: the connection stays and line_ keeps what was asked.
void ReceiverPort::watch_connect_line() {
    connect_line_timer_.expires_after(kLineCheckInterval);
    connect_line_timer_.async_wait([this, alive = alive_](const boost::system::error_code& ec) {
        if (ec || !*alive || !device_.is_open())
            return;
        const platform::Line::ConnectLine c = device_.connect_line();
        if (c.state == platform::Line::Change::Done)
            return;
        if (c.state != platform::Line::Change::Failed) {
            watch_connect_line(); // still connecting, or the answers are due
            return;
        }
        const std::string asked = rx::line_text(setting_of(c.line));
        log_.warning(name_ + ": " + path_ + ": the server " +
                     (c.unanswered
                          ? "did not acknowledge " + asked + " within " +
                                std::to_string(platform::telnet::kAckTimeoutMs / 1000) + " s"
                          : "refused " + asked + " (" + c.why + ")") +
                     "; the line may run at another speed");
    });
}

// `done` is posted, not called, so it cannot re-enter the queue while it is being worked on. It
// does not hold the port, so it may run after the port is gone.
void ReceiverPort::end_line_change(bool ok) {
    if (auto done = std::move(line_requests_.front().done))
        boost::asio::post(stream_.get_executor(), [done = std::move(done), ok] { done(ok); });
    line_requests_.pop_front();
}

int ReceiverPort::send_packet(std::span<const std::uint8_t> bytes) {
    korb::FrameBuffer frame;
    const std::size_t n = korb::frame_packet(bytes, frame);
    if (n == 0)
        return -1;
    return send_raw({frame.data(), n});
}

// 0 means the device took the frame, part of which may still be queued. After -1 the frame is
// lost, and the port may already be closed with closed() reported.
int ReceiverPort::send_raw(std::span<const std::uint8_t> bytes) {
    if (!is_open())
        return -1;
    if (device_.write_frame(bytes) != 0) {
        rx::count_dropped_frame(link_, mono_ms(rx::MonoClock::now()));
        if (device_.gone()) {
            close_device("write failed");
            schedule_reopen();
        }
        return -1;
    }
    rx::count_bytes_out(link_, bytes.size());
    rx::count_write_queue(link_, static_cast<std::uint32_t>(device_.queued_output()));
    if (device_.queued_output() > 0)
        wait_writable();
    return 0;
}

void ReceiverPort::wait_writable() {
    // writing_ keeps it to one write wait, however many frames are sent meanwhile.
    if (writing_ || resolving_) // no descriptor yet: the queue leaves once it resolved
        return;
    writing_ = true;
    stream_.async_wait(asio::posix::stream_descriptor::wait_write,
                       [this, alive = alive_](const boost::system::error_code& ec) {
                           // Tested apart from ec: an aborted wait must still clear writing_, but
                           // a destroyed port must not be touched.
                           if (!*alive)
                               return;
                           writing_ = false;
                           if (ec || !device_.is_open())
                               return;
                           if (device_.service() != 0) {
                               close_device("write failed");
                               schedule_reopen();
                               return;
                           }
                           if (device_.queued_output() > 0)
                               wait_writable();
                       });
}

void ReceiverPort::schedule_poll() {
    poll_timer_.expires_after(kPollInterval);
    poll_timer_.async_wait([this, alive = alive_](const boost::system::error_code& ec) {
        if (ec || !*alive || !device_.is_open())
            return;
        poll_receiver();
    });
}

void ReceiverPort::poll_receiver() {
    // With polling_ off the timer still runs, so a change of the flag is seen at the next tick.
    if (polling_) {
        // Satellite tracking first, the satellite selection last: its answer ends the cycle's
        // sky, so a SKY report built on it has the satellites of the same second.
        namespace km = korb::monitor;
        km::PacketBytes p;
        km::cmd_0x3C(p);
        send_packet(p.span());
        km::cmd_0x26(p);
        send_packet(p.span());
        km::cmd_0x21(p);
        send_packet(p.span());
        km::cmd_0x24(p);
        send_packet(p.span());
        // The I/O options say what the position reports mean (height reference, time tags):
        // asked at open and every half minute in case someone changed them.
        if (polls_++ % 30 == 0) {
            km::cmd_0x35q(p);
            send_packet(p.span());
        }
    }
    // A failed send above may have closed the port; the next open then starts polling afresh.
    if (device_.is_open())
        schedule_poll();
}

} // namespace korbd
