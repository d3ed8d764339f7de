// A serial line reached over the network: raw bytes over TCP, or telnet with COM-port control
// so that the line's settings follow configure(). The same calls as the serial device.
#pragma once

#include "platform/line/com_port.h"
#include "platform/line/telnet.h"
#include "platform/ports/port_url.h"
#include "platform/serial/serial_device.h"
#include "platform/serial/unique_fd.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

struct addrinfo;

namespace platform {

struct NameLookup; // a background resolution (remote_line.cpp)

// Threads: as for SerialDevice; a lock keeps the reader's telnet answers and the writer's
// frames in one ordered queue.
class RemoteLine {
public:
    RemoteLine() = default;
    RemoteLine(const RemoteLine&) = delete;
    RemoteLine& operator=(const RemoteLine&) = delete;
    ~RemoteLine() { close(); }

    // Starts resolving the host (a numeric one at once, a name in glibc's background lookup)
    // and then a non-blocking connect; both complete in later calls (or wait_connected).
    // Returns 0, or -1 with the cause kept (bad URL, a numeric host without an address). A
    // name that cannot be resolved makes the line gone later, with the same cause.
    int open(const char* url, const LineSettings& line);
    // Waits up to timeout_ms for the resolution and the connect to finish. Returns 0 when
    // connected, -1 when it failed (gone, cause kept) or ETIMEDOUT.
    int wait_connected(int timeout_ms);
    // True while resolving or connecting.
    bool connecting();
    // True while the host name is being resolved: there is no descriptor yet (fd() is -1).
    bool resolving();

    // Over rfc2217:// sends the settings and waits for the server's acknowledgements (up to
    // 2 s, after up to 2 s for the connect and the answers to its batch; input that arrives
    // meanwhile is kept for read()). Over tcp:// the line cannot be
    // changed: -1 with EOPNOTSUPP. On refusal the line stays as it was.
    int configure(const LineSettings& line);
    // The same change without waiting, for an event loop: begin_configure() asks (the settings
    // go out once the server answered the batch before), and line_change() follows the
    // answers that read() took in and the clock, within configure()'s limits. Done: the line
    // is in force; Failed: the cause is kept and the line stays as it was. begin_configure()
    // returns 0, or -1 at once (tcp://, a gone line, EBUSY while a change is pending).
    enum class Change : std::uint8_t { None, Pending, Done, Failed };
    int begin_configure(const LineSettings& line);
    Change line_change();
    // The settings sent when the connection came up, as the server answered them: None over
    // tcp:// and before the connection; Pending while answers are due (within configure()'s
    // limit, following the answers read() took in); Done when each came back as asked; Failed
    // when the server kept one otherwise or left one unanswered. Each connection has its own.
    struct ConnectLine {
        Change state = Change::None;
        LineSettings line{};     // what was sent
        bool unanswered = false; // failed at the limit, not by a setting kept otherwise
        std::string why;         // "SET-PARITY: asked for odd, the server kept none"
    };
    ConnectLine connect_line();
    void close();

    // From a successful open() to close(), also while resolving and after the line went.
    bool is_open() const { return open_.load(std::memory_order_relaxed); }
    bool gone() const { return gone_.load(std::memory_order_relaxed); }
    SerialError error() const;
    // "rfc2217://host:2217: connection refused by 127.0.0.1 port 2217", etc.
    const char* error_message(std::span<char> out) const;
    const char* path() const { return path_.c_str(); }
    int fd() const { return fd_.get(); }
    const LineSettings& line() const { return line_; }
    PortScheme scheme() const { return url_.scheme; }

    long read(std::span<std::uint8_t> buf);
    long queued_input();
    int wait_readable(int timeout_ms);
    int write_frame(std::span<const std::uint8_t> frame);
    int service();
    int wait_sent(int timeout_ms);
    std::size_t queued_output() const { return queue_.size() - queue_head_; }
    std::uint64_t dropped_frames() const { return dropped_frames_; }
    int put_byte(std::uint8_t b, int timeout_ms);

private:
    enum class State : std::uint8_t { Closed, Resolving, Connecting, Open };
    int fail(SerialOp op, int err, std::string cause);
    int fail_resolve(int gai_err, int sys_err);
    int start_connect();
    int progress(); // advances a pending resolution or connect; 0 or -1
    int pump();     // reads what the socket holds into rx_; 0 or -1
    int flush();    // writes the queue as far as the socket takes it; 0 or -1
    void enqueue_raw(std::span<const std::uint8_t> bytes);
    void on_connected();
    // Moves a begun change on at now: sends it once the connect's batch settled, then reads
    // the acknowledgement check. Returns the change's state.
    Change advance_change(long long now);
    // The deadline the pending change waits for now (connect, settle or acknowledgement).
    long long change_deadline() const;
    // Takes the connect batch's outcome from ack_ while ack_ is still that batch's.
    void follow_connect_line(long long now);

    mutable std::mutex mu_;
    UniqueFd fd_;
    State state_ = State::Closed;
    std::atomic<bool> gone_{false};
    std::atomic<bool> open_{false};
    SerialError error_{};
    std::string cause_;
    std::string path_;
    PortUrl url_;
    LineSettings line_{};
    NameLookup* lookup_ = nullptr; // while State::Resolving
    addrinfo* addresses_ = nullptr;
    addrinfo* trying_ = nullptr;
    telnet::Session session_{telnet::Role::Client};
    telnet::AckCheck ack_{};
    long long ack_deadline_ = 0; // that of ack_
    // The change begun and not yet sent, and how long it waits for a connect to finish.
    Change change_ = Change::None;
    bool change_sent_ = false;
    LineSettings change_line_{};
    long long connect_deadline_ = 0;
    ConnectLine connect_line_{};
    std::vector<std::uint8_t> rx_;
    std::size_t rx_head_ = 0;
    std::vector<std::uint8_t> queue_;
    std::size_t queue_head_ = 0;
    std::uint64_t dropped_frames_ = 0;
};

// A test seam: holds every host name's resolution back by ms after glibc answered (0, the
// default: none), as a slow name server would. Numeric hosts are not held.
void delay_name_resolution_for_tests(int ms);

} // namespace platform
