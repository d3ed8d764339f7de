// One gpsd client connection: its requests, its watcher policy, and a bounded output queue
// that loses whole lines rather than slow the service down.
#pragma once

#include "gpsd/gpsd_json.h"
#include "korbd/gpsd_request.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korbd {

inline constexpr std::size_t kClientQueueBytes = 64 * 1024;
// Lines lost in a row, with nothing written in between, before the client is dropped.
inline constexpr std::uint64_t kClientLostLinesLimit = 256;

// A client that keeps sending without a single good request for this long is dropped: bytes
// trickled into a request that never ends, or nothing but refused requests.
inline constexpr std::chrono::seconds kRequestTimeout{10};

class ClientSession;

// What a session needs from its server.
class SessionHost {
public:
    virtual ~SessionHost() = default;
    virtual void handle(ClientSession& session, const Request& request) = 0;
    virtual void session_closed(ClientSession& session) = 0;
};

class ClientSession : public std::enable_shared_from_this<ClientSession> {
public:
    ClientSession(boost::asio::ip::tcp::socket socket, SessionHost& host, std::string peer,
                  std::size_t queue_bytes = kClientQueueBytes);

    // Starts reading requests; greeting is queued first.
    void start(std::string_view greeting);
    // Queues whole lines; lines that do not fit are lost and counted.
    void send(std::string_view lines);
    // Queues bytes that are no lines (raw receiver data); a piece that does not fit is lost
    // whole and counts as one line.
    void send_bytes(std::string_view bytes);
    // Sends what is queued, then closes (a refused client gets its ERROR this way).
    void close_after_sending();
    void close();

    gpsd::WatchPolicy& policy() { return policy_; }
    const gpsd::WatchPolicy& policy() const { return policy_; }
    // True when this client watches JSON (or NMEA) reports of the device at path.
    bool watches(const std::string& path) const {
        return policy_.enable && (policy_.device.empty() || policy_.device == path);
    }
    const std::string& peer() const { return peer_; }
    std::uint64_t lost_lines() const { return lost_lines_; }
    std::size_t queued_bytes() const { return pending_.size() + inflight_.size(); }
    bool timed_out() const { return timed_out_; }
    bool closed() const { return closed_; }

private:
    void read_some();
    void write_pending();
    void queue(std::string_view data, std::uint64_t lines);
    // After each read: true when the client has sent for too long without a good request.
    bool request_overdue();

    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer drain_timer_;
    SessionHost& host_;
    std::string peer_;
    std::size_t queue_bytes_;
    gpsd::WatchPolicy policy_;
    RequestParser parser_;
    std::vector<Request> requests_;
    std::array<char, 1024> in_{};
    std::string pending_, inflight_;
    bool writing_ = false, closed_ = false, close_when_sent_ = false, timed_out_ = false;
    // Since when the client sends without a good request; unset after each good one.
    std::optional<std::chrono::steady_clock::time_point> failing_since_;
    std::uint64_t lost_lines_ = 0, lost_in_a_row_ = 0;
};

} // namespace korbd
