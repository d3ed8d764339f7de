// The HTTP server: one session per connection, each owning itself through its handlers.
#include "korbd/http_server.h"

#include "korbd/listener.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <optional>

namespace korbd {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

// Security headers every reply carries: no sniffing, nothing but the page's own files.
void common_fields(http::fields& f) {
    // The content types sent are to be taken as they stand, so a plain text reply is not run as
    // script.
    f.set("X-Content-Type-Options", "nosniff");
    f.set("Content-Security-Policy",
          "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
          "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    f.set("Referrer-Policy", "no-referrer");
    // Replies are built anew for each request, so no cache may keep one.
    f.set(http::field::cache_control, "no-store");
}

} // namespace

// One connection, from accepted socket to close. start() reads a request and on_read() checks it;
// then send() answers and, on keep-alive, goes back to read_request(), or start_stream() turns the
// connection into an event stream for the rest of its life, fed by push(). The handler of each
// pending operation holds a shared_ptr to the session, so its buffers and messages outlive the
// operation. shutdown() ends the session, once.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    // The buffer may grow to twice the header limit, 16384 bytes with the default 8192; input that
    // does not fit ends the read with buffer_overflow.
    HttpSession(tcp::socket socket, HttpServer& server)
        : stream_(std::move(socket)), server_(&server), limits_(server.limits()),
          buffer_(2 * limits_.header_bytes) {}

    void start() { read_request(); }

    // The server goes: no more calls into it.
    void detach() {
        // Cleared before shutdown(), which then does not call session_closed() while the server
        // walks the sessions it is closing.
        server_ = nullptr;
        shutdown();
    }

    bool streaming() const { return streaming_; }

    void push(std::string_view bytes) {
        if (!streaming_ || closed_)
            return;
        // Only the waiting bytes count, not those in flight. With the default 262144 and 262000
        // waiting, 144 more bytes still fit, while 200 are dropped whole, so no event is cut in
        // the middle.
        if (pending_.size() + bytes.size() > limits_.stream_queue_bytes)
            return; // the client reads too slowly: it loses events, the service waits for no one
        pending_.append(bytes);
        // Before the header is out the bytes only gather in pending_; the header's handler sends
        // them.
        if (header_sent_)
            write_pending();
    }

private:
    void read_request() {
        // A parser serves one message, so each request needs a new one. buffer_ is kept, as it may
        // already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits_.header_bytes));
        parser_->body_limit(0);
        stream_.expires_after(limits_.request_timeout);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (closed_)
            return;
        // The peer has gone, the deadline has passed or the socket was closed here: there is no
        // one to answer, so the session just closes.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
            ec == asio::error::eof) {
            shutdown();
            return;
        }
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            error_reply(http::status::request_header_fields_too_large, "request too large\n");
            return;
        }
        if (ec == http::error::body_limit || ec == http::error::unexpected_body) {
            error_reply(http::status::payload_too_large, "requests carry no body here\n");
            return;
        }
        // What is left is a parse or transport error. As with the replies above, the connection
        // closes afterwards, since it is not known where a next request would begin.
        if (ec) {
            error_reply(http::status::bad_request, "malformed request\n");
            return;
        }
        const auto& req = parser_->get();
        const bool head = req.method() == http::verb::head;
        if (req.method() != http::verb::get && !head) {
            error_reply(http::status::method_not_allowed, "only GET and HEAD\n", true);
            return;
        }
        const std::string_view target(req.target().data(), req.target().size());
        if (target.empty() || target.front() != '/') {
            error_reply(http::status::bad_request, "not a path\n");
            return;
        }
        // "/a?x=1" gives the path "/a" and the query "x=1". Without a '?', q is npos and substr(0,
        // npos) is the whole target. Both views point into the parser's message, so they hold only
        // until the next read_request().
        const auto q = target.find('?');
        const std::string_view path = target.substr(0, q);
        const std::string_view query =
            q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
        if (!server_) {
            shutdown();
            return;
        }
        HttpReply r = server_->handler().respond(path, query);
        // A HEAD request must not open a stream: it gets an ordinary reply without a body, and the
        // connection closes after it.
        if (r.event_stream && !head) {
            start_stream(r, req.version());
            return;
        }
        send(static_cast<http::status>(r.status), r.content_type, std::move(r.body), head,
             req.keep_alive() && !r.event_stream, req.version(), false);
    }

    // Sends HTTP/1.1 and closes, whatever the client asked for, because the head may not have been
    // parsed far enough to tell.
    void error_reply(http::status status, std::string body, bool allow = false) {
        send(status, "text/plain; charset=utf-8", std::move(body), false, false, 11, allow);
    }

    void send(http::status status, std::string_view type, std::string body, bool head,
              bool keep_alive, unsigned version, bool allow) {
        // async_write refers to res_ until its handler runs, hence a member. Clearing it drops the
        // fields and body of the previous reply on this connection.
        res_ = {};
        res_.version(version == 10 ? 10 : 11);
        res_.result(status);
        res_.set(http::field::content_type, std::string(type));
        common_fields(res_.base());
        if (allow)
            res_.set(http::field::allow, "GET, HEAD");
        res_.keep_alive(keep_alive);
        // Taken before the body is moved away, and sent for HEAD too, where it tells the length of
        // the body left out.
        const std::size_t length = body.size();
        if (!head)
            res_.body() = std::move(body);
        res_.content_length(length);
        stream_.expires_after(limits_.write_timeout);
        http::async_write(
            stream_, res_,
            [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
                // closed_ may have been set by detach() while the write was under way; reading on
                // would then use a closed stream.
                if (ec || !keep_alive || self->closed_) {
                    self->shutdown();
                    return;
                }
                self->read_request();
            });
    }

    // Sends the header alone, then the first bytes and what push() has added meanwhile. streaming_
    // is set at once so that events published during the header write are queued, and header_sent_
    // holds them back until it is done.
    void start_stream(HttpReply& r, unsigned version) {
        streaming_ = true;
        stream_res_.version(version == 10 ? 10 : 11);
        stream_res_.result(http::status::ok);
        stream_res_.set(http::field::content_type, r.content_type);
        common_fields(stream_res_.base());
        // The reply has no length, so only the closing of the connection marks its end.
        stream_res_.keep_alive(false);
        // The serializer keeps a reference to stream_res_, so the message must be complete here
        // and stay in place during the write.
        serializer_.emplace(stream_res_);
        pending_ = std::move(r.body);
        stream_.expires_after(limits_.write_timeout);
        http::async_write_header(stream_, *serializer_,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (ec) {
                                         self->shutdown();
                                         return;
                                     }
                                     self->header_sent_ = true;
                                     self->write_pending();
                                 });
    }

    // Keeps one write under way at a time, since overlapping async_write calls on a stream could
    // mix their bytes. Events pushed while one is in flight gather in pending_, and the handler
    // calls back here to send them together.
    void write_pending() {
        if (writing_ || closed_ || pending_.empty())
            return;
        writing_ = true;
        // The bytes being written must not move or change until the handler runs, so push()
        // appends to the other string. Swapping also reuses the memory of both.
        inflight_.swap(pending_);
        pending_.clear();
        stream_.expires_after(limits_.write_timeout);
        asio::async_write(stream_, asio::buffer(inflight_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->writing_ = false;
                              self->inflight_.clear();
                              if (ec) {
                                  self->shutdown();
                                  return;
                              }
                              // Idle streams need no deadline; the next write sets one.
                              self->stream_.expires_never();
                              self->write_pending();
                          });
    }

    // Closing the stream makes the pending operations complete with an error, and their handlers
    // may call this again; closed_ makes that a no-op.
    void shutdown() {
        if (closed_)
            return;
        closed_ = true;
        const auto keep = shared_from_this(); // the server may hold the last reference
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
        if (server_)
            server_->session_closed(this);
        server_ = nullptr;
    }

    beast::tcp_stream stream_;
    // Null once the session is detached or shut down.
    HttpServer* server_;
    HttpLimits limits_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    http::response<http::string_body> res_;
    http::response<http::empty_body> stream_res_;
    std::optional<http::response_serializer<http::empty_body>> serializer_;
    // Waiting for the next stream write, and owned by the one under way.
    std::string pending_, inflight_;
    bool streaming_ = false, header_sent_ = false, writing_ = false, closed_ = false;
};

HttpServer::HttpServer(asio::io_context& io, Log& log, HttpHandler& handler, HttpLimits limits)
    : io_(io), log_(log), handler_(handler), limits_(limits) {}

HttpServer::~HttpServer() {
    close();
}

void HttpServer::close_acceptors() {
    for (auto& a : acceptors_) {
        boost::system::error_code ec;
        a->close(ec);
    }
    acceptors_.clear();
}

// The sessions are moved out of the map first, so the server holds none when they are detached.
// Handlers still queued keep their session alive until they have run.
void HttpServer::close() {
    close_acceptors();
    const auto all = std::move(sessions_);
    sessions_.clear();
    for (const auto& [raw, s] : all)
        s->detach();
}

// The old acceptors close first, so an address may appear in both the old and the new list. An
// address that does not parse leaves ec set, skips the opening and is logged like a failed bind.
// An empty list succeeds with nothing bound.
bool HttpServer::listen(const std::vector<ListenAddress>& addresses) {
    close_acceptors();
    for (const ListenAddress& a : addresses) {
        boost::system::error_code ec;
        const auto addr = asio::ip::make_address(a.host, ec);
        const tcp::endpoint ep(addr, a.port);
        auto acc = std::make_shared<tcp::acceptor>(io_);
        if (!ec)
            open_listener(*acc, ep, ec);
        if (ec) {
            if (ec == asio::error::address_in_use)
                log_.error("http: cannot listen on " + listen_text(a) +
                           ": the port is taken by another program; choose another address "
                           "with the 'http' key (or 'http = off')");
            else if (ec == asio::error::access_denied)
                log_.error("http: cannot listen on " + listen_text(a) +
                           ": no permission (ports below 1024 need privileges)");
            else
                log_.error("http: cannot listen on " + listen_text(a) + ": " + ec.message());
            close_acceptors();
            return false;
        }
        // Asks the socket for the port, because a configured port 0 lets the system pick one.
        const std::string where =
            listen_text(ListenAddress{a.host, acc->local_endpoint(ec).port()});
        if (!is_loopback(a))
            log_.warning("http: listening on " + where +
                         ", which is not a loopback address: other machines can read the "
                         "metrics and the page");
        else
            log_.info("http: listening on " + where);
        acceptors_.push_back(acc);
        accept(acc);
    }
    return true;
}

std::vector<ListenAddress> HttpServer::bound() const {
    std::vector<ListenAddress> out;
    for (const auto& a : acceptors_) {
        boost::system::error_code ec;
        const tcp::endpoint ep = a->local_endpoint(ec);
        if (!ec)
            out.push_back({ep.address().to_string(), ep.port()});
    }
    return out;
}

std::size_t HttpServer::streams() const {
    std::size_t n = 0;
    for (const auto& [raw, s] : sessions_)
        n += s->streaming() ? 1 : 0;
    return n;
}

void HttpServer::publish(std::string_view bytes) {
    // A push may close a session, which leaves the set: walk a copy.
    const auto all = sessions_;
    for (const auto& [raw, s] : all)
        if (sessions_.count(raw))
            s->push(bytes);
}

// Keeps one accept pending for each acceptor: the handler deals with one connection and then calls
// this again. The captured acc keeps the acceptor alive until its last handler has run.
void HttpServer::accept(std::shared_ptr<tcp::acceptor> acc) {
    acc->async_accept([this, acc](const boost::system::error_code& ec, tcp::socket socket) {
        // After close() the handler still runs, perhaps when the server is gone, so this test
        // reads only ec and acc and comes before any use of this.
        if (ec == asio::error::operation_aborted || !acc->is_open())
            return;
        if (!ec) {
            if (sessions_.size() >= limits_.max_connections) {
                // Refused at once, without a session: a flood costs nothing but this write.
                static constexpr std::string_view kBusy =
                    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n"
                    "Content-Length: 22\r\nConnection: close\r\n\r\ntoo many connections\r\n";
                boost::system::error_code wec;
                // Non-blocking, so that a full send buffer cannot hold up the loop that serves
                // everyone else.
                socket.non_blocking(true, wec);
                socket.write_some(asio::buffer(kBusy.data(), kBusy.size()), wec);
                socket.shutdown(tcp::socket::shutdown_both, wec);
                socket.close(wec);
                log_.debug("http: refused a connection: already " +
                           std::to_string(sessions_.size()) + " open");
            } else {
                // The session must be owned by a shared_ptr before start(), which calls
                // shared_from_this().
                auto s = std::make_shared<HttpSession>(std::move(socket), *this);
                sessions_.emplace(s.get(), s);
                s->start();
            }
        } else {
            log_.warning("http: accept failed: " + ec.message());
        }
        accept(acc);
    });
}

} // namespace korbd
