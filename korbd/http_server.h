// The service's small HTTP server (Boost.Beast on the service's loop): read-only GET and
// HEAD, bounded requests, timeouts against clients that send slowly or never read, a cap on
// connections, and event streams the owner publishes to.
#pragma once

#include "korbd/config.h"
#include "korbd/log.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korbd {

struct HttpLimits {
    std::size_t max_connections = 32;
    std::size_t header_bytes = 8 * 1024;
    // For the whole request head, counted from the connection (or the previous reply): a
    // client that dribbles its request is cut off after this.
    std::chrono::milliseconds request_timeout{10000};
    // For each write: a client that stops reading is closed after this.
    std::chrono::milliseconds write_timeout{10000};
    // Event bytes waiting for a slow reader; events beyond it are lost for that client.
    std::size_t stream_queue_bytes = 256 * 1024;
};

struct HttpReply {
    unsigned status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    // The connection stays open as an event stream; body holds its first bytes.
    bool event_stream = false;
};

class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    // path without the query; query without the '?'. Never called for other methods than
    // GET and HEAD.
    virtual HttpReply respond(std::string_view path, std::string_view query) = 0;
};

class HttpSession;

class HttpServer {
public:
    HttpServer(boost::asio::io_context& io, Log& log, HttpHandler& handler, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds every address in place of the ones bound before. Returns false with the reason
    // logged (and nothing bound) when one cannot be bound.
    bool listen(const std::vector<ListenAddress>& addresses);
    // Stops listening and closes every connection.
    void close();
    std::vector<ListenAddress> bound() const;
    std::size_t connections() const { return sessions_.size(); }
    std::size_t streams() const;
    // Queues bytes (whole events) on every open event stream.
    void publish(std::string_view bytes);

    const HttpLimits& limits() const { return limits_; }
    HttpHandler& handler() { return handler_; }
    Log& log() { return log_; }
    void session_closed(HttpSession* s) { sessions_.erase(s); }

private:
    void accept(std::shared_ptr<boost::asio::ip::tcp::acceptor> acc);
    void close_acceptors();

    boost::asio::io_context& io_;
    Log& log_;
    HttpHandler& handler_;
    HttpLimits limits_;
    std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
    // Owned here too: an idle event stream has no handler pending that would keep it.
    std::map<HttpSession*, std::shared_ptr<HttpSession>> sessions_;
};

} // namespace korbd
