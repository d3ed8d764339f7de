// A gpsd client connection.
#include "korbd/client_session.h"

#include <boost/asio/write.hpp>

namespace korbd {

namespace asio = boost::asio;

// Runs one client connection as two chains of asynchronous calls on its socket. read_some feeds
// each piece to the parser, hands the requests to the host and starts the next read; send and
// send_bytes append to pending_, which write_pending moves to inflight_ and writes, repeating
// until nothing is left. Each handler holds a shared_ptr to the session, so a shared_ptr must own
// the object before start is called. There are no locks, so calls and handlers must not run at the
// same time.
ClientSession::ClientSession(asio::ip::tcp::socket socket, SessionHost& host, std::string peer,
                             std::size_t queue_bytes)
    : socket_(std::move(socket)), drain_timer_(socket_.get_executor()), host_(host),
      peer_(std::move(peer)), queue_bytes_(queue_bytes) {}

void ClientSession::start(std::string_view greeting) {
    boost::system::error_code ec;
    socket_.set_option(asio::ip::tcp::no_delay(true), ec);
    send(greeting);
    read_some();
}

void ClientSession::send(std::string_view lines) {
    // queue counts a loss by the number it is given, so newlines are counted only when the data
    // will not fit. A call with three lines that does not fit adds 3.
    if (queued_bytes() + lines.size() <= queue_bytes_) {
        queue(lines, 0);
        return;
    }
    // Count lines, not calls: a call may carry several.
    std::uint64_t n = 0;
    for (const char c : lines)
        n += c == '\n';
    queue(lines, n);
}

void ClientSession::send_bytes(std::string_view bytes) {
    queue(bytes, 1);
}

void ClientSession::queue(std::string_view data, std::uint64_t lines) {
    if (closed_ || close_when_sent_ || data.empty())
        return;
    if (queued_bytes() + data.size() > queue_bytes_) {
        lost_lines_ += lines;
        lost_in_a_row_ += lines;
        // A completed write sets this count back to zero. The close can happen inside send, so a
        // caller that goes on using the session must check closed() first.
        if (lost_in_a_row_ >= kClientLostLinesLimit)
            close();
        return;
    }
    pending_.append(data);
    write_pending();
}

void ClientSession::write_pending() {
    if (writing_ || pending_.empty() || closed_)
        return;
    // async_write reads from inflight_ until its handler runs, so new data has to wait in
    // pending_. writing_ keeps a second write from starting and mixing its bytes with the first.
    inflight_.swap(pending_);
    pending_.clear();
    writing_ = true;
    asio::async_write(
        socket_, asio::buffer(inflight_),
        [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
            self->writing_ = false;
            self->inflight_.clear();
            if (ec) {
                self->close();
                return;
            }
            self->lost_in_a_row_ = 0;
            if (self->close_when_sent_ && self->pending_.empty()) {
                self->close();
                return;
            }
            self->write_pending();
        });
}

void ClientSession::close_after_sending() {
    if (!writing_ && pending_.empty()) {
        close();
        return;
    }
    // From here on queue drops new data, and the write handler closes once pending_ is empty.
    close_when_sent_ = true;
    // A client that does not read its last answer does not keep its slot.
    drain_timer_.expires_after(kRequestTimeout);
    drain_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (!ec)
            self->close();
    });
}

void ClientSession::close() {
    if (closed_)
        return;
    closed_ = true;
    drain_timer_.cancel();
    boost::system::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    // inflight_ is left alone, since a write still under way may refer to it until its handler has
    // run.
    pending_.clear();
    host_.session_closed(*this);
}

// The clock starts at the first read that holds a bad request or leaves a partial one, and later
// such reads do not restart it. Only a read leads here, so a client that just listens is not timed
// out.
bool ClientSession::request_overdue() {
    bool good = false, bad = parser_.partial();
    for (const Request& r : requests_)
        (r.command == Command::Invalid ? bad : good) = true;
    const auto now = std::chrono::steady_clock::now();
    if (good && !bad)
        failing_since_.reset();
    else if (bad && !failing_since_)
        failing_since_ = now;
    return failing_since_ && now - *failing_since_ > kRequestTimeout;
}

void ClientSession::read_some() {
    socket_.async_read_some(
        asio::buffer(in_),
        [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
            if (self->closed_)
                return;
            if (ec == asio::error::eof) {
                // Half-closed: the answers to what it sent still go out.
                self->close_after_sending();
                return;
            }
            if (ec) {
                self->close();
                return;
            }
            self->requests_.clear();
            self->parser_.feed({self->in_.data(), n}, self->requests_);
            for (const Request& r : self->requests_) {
                self->host_.handle(*self, r);
                if (self->closed_)
                    return;
            }
            if (self->request_overdue()) {
                self->timed_out_ = true;
                std::string line;
                gpsd::write_error(line, "request timed out");
                // The answer goes out first, unless the client does not read either.
                const bool stuck = self->queued_bytes() > 0;
                self->send(line);
                if (stuck)
                    self->close();
                else
                    self->close_after_sending();
                return;
            }
            self->read_some();
        });
}

} // namespace korbd
