// The HTTP server on any bytes a client sends, cut into any writes: every answer is an HTTP
// response, the handler sees only paths, and no connection outlives its client.
#include "fuzz_util.h"

#include "korbd/http_server.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

class Pages final : public korbd::HttpHandler {
public:
    korbd::HttpReply respond(std::string_view path, std::string_view query) override {
        fuzz::require(!path.empty() && path.front() == '/', "the handler got no path");
        fuzz::require(path.find('?') == std::string_view::npos, "a query left in the path");
        fuzz::require(query.size() < 64 * 1024, "a query beyond the header limit");
        korbd::HttpReply r;
        if (path == "/events") {
            r.event_stream = true;
            r.content_type = "text/event-stream";
            r.body = "retry: 1000\n\n";
        } else if (path == "/metrics") {
            r.body = "# TYPE korbd_up gauge\nkorbd_up 1\n";
        } else if (path != "/") {
            r.status = 404;
            r.body = "not found\n";
        }
        return r;
    }
};

struct Bench {
    asio::io_context io;
    std::FILE* null = std::fopen("/dev/null", "w");
    korbd::Log log{null};
    Pages pages;
    korbd::HttpServer server{io, log, pages, limits()};
    std::uint16_t port = 0;

    static korbd::HttpLimits limits() {
        korbd::HttpLimits l;
        l.request_timeout = std::chrono::milliseconds(300);
        l.write_timeout = std::chrono::milliseconds(300);
        return l;
    }
    Bench() {
        std::signal(SIGPIPE, SIG_IGN);
        fuzz::require(server.listen({{"127.0.0.1", 0}}), "cannot listen on loopback");
        port = server.bound().at(0).port;
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    Bench& b = bench();
    unsigned seed = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;

    tcp::socket client(b.io);
    // libFuzzer's timer signal may cut the connect short: try again.
    boost::system::error_code cec;
    do {
        client.close(cec);
        client.connect({asio::ip::make_address("127.0.0.1"), b.port}, cec);
    } while (cec == asio::error::interrupted);
    fuzz::require(!cec, "cannot connect to the server");
    std::string reply;
    std::array<char, 4096> in{};
    bool done = false;
    std::function<void()> read_more = [&] {
        client.async_read_some(asio::buffer(in),
                               [&](const boost::system::error_code& ec, std::size_t got) {
                                   reply.append(in.data(), got);
                                   if (ec)
                                       done = true;
                                   else
                                       read_more();
                               });
    };
    read_more();
    // The request in pieces, each written once the server had a moment with the one before.
    for (std::size_t at = 0; at < n;) {
        seed = seed * 1103515245U + 12345U;
        const std::size_t len = std::min<std::size_t>(n - at, 1 + (seed >> 16) % 700);
        boost::system::error_code wec;
        asio::write(client, asio::buffer(text + at, len), wec);
        if (wec)
            break; // the server answered and closed before the rest
        at += len;
        b.io.poll();
    }
    boost::system::error_code ec;
    client.shutdown(tcp::socket::shutdown_send, ec);
    // An answered request ends the connection (the client sent no more); an event stream stays
    // until the client goes, which the next event shows.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done && b.server.streams() == 0 && std::chrono::steady_clock::now() < end)
        b.io.run_one_for(std::chrono::milliseconds(5));
    client.close(ec);
    while (b.server.connections() > 0 && std::chrono::steady_clock::now() < end) {
        b.server.publish("data: {}\n\n");
        b.io.run_one_for(std::chrono::milliseconds(5));
    }
    b.io.poll();
    fuzz::require(b.server.connections() == 0, "a connection outlived its client");
    fuzz::require(reply.empty() || reply.starts_with("HTTP/1."), "an answer that is no HTTP");
    return 0;
}
