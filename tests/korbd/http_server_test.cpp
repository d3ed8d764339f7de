// The HTTP server over real loopback sockets: the request edge cases a browser, a scraper or
// a hostile client produce (oversized, bad methods, path tricks, slow senders, too many
// connections) and the event stream.
#include "korbd/http_server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <future>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Serves "/" and "/page.js"; every other path is unknown. Records the paths it was asked.
class Pages final : public korbd::HttpHandler {
public:
    // Runs on the loop thread while the server handles a request. The query comes apart from the
    // path, so /?x=1 still matches "/".
    korbd::HttpReply respond(std::string_view path, std::string_view query) override {
        paths.emplace_back(path);
        queries.emplace_back(query);
        korbd::HttpReply r;
        if (path == "/events") {
            // The body of a stream reply goes out first as the opening text; the connection then
            // stays open for publish().
            r.event_stream = true;
            r.content_type = "text/event-stream";
            r.body = "retry: 2000\n\n";
        } else if (path == "/" || path == "/page.js") {
            r.body = "hello";
        } else {
            r.status = 404;
            r.body = "not found\n";
        }
        return r;
    }
    // Filled on the loop thread, so tests read them through on_loop() or while no request is under
    // way.
    std::vector<std::string> paths, queries;
};

// A blocking client that keeps all it has received in one buffer. read() returns that whole buffer
// each time, so text from an earlier reply is still in a later result.
class Conn {
public:
    explicit Conn(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A constructor cannot use ASSERT, so a failed connect is noted here and the test goes on.
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~Conn() { ::close(fd_); }
    // False when the peer has closed, which the slow-sender test uses to stop; MSG_NOSIGNAL keeps
    // that case from raising SIGPIPE.
    bool send(std::string_view s) const {
        return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
    }
    // Reads until the text holds `until`, the peer closes, or the time is up.
    std::string read(std::chrono::milliseconds wait, std::string_view until = {}) {
        const auto end = std::chrono::steady_clock::now() + wait;
        // With an empty `until` the loop runs on to the close or the deadline, so read(50ms) also
        // serves as a pause.
        while (until.empty() || buf_.find(until) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            // Time already used up must break out before poll(), as a negative time would make it
            // wait without limit.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char tmp[65536];
            const ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
            // A reset counts as closed like an orderly end; what arrived before it stays in buf_.
            if (n <= 0) {
                closed_ = true;
                break;
            }
            buf_.append(tmp, static_cast<std::size_t>(n));
        }
        return buf_;
    }
    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    bool closed_ = false;
    std::string buf_;
};

class HttpRig : public ::testing::Test {
protected:
    // The loop starts last, after listen() and port_ are done. From then on the server belongs to
    // the loop thread and the tests reach it through on_loop().
    void start(korbd::HttpLimits limits) {
        log_file_ = std::tmpfile();
        log_ = std::make_unique<korbd::Log>(log_file_);
        server_ = std::make_unique<korbd::HttpServer>(io_, *log_, pages_, limits);
        ASSERT_TRUE(server_->listen({{"127.0.0.1", 0}}));
        port_ = server_->bound().at(0).port;
        guard_.emplace(io_.get_executor());
        loop_ = std::thread([this] { io_.run(); });
    }
    void SetUp() override {
        // Small limits that the tests can reach quickly: 4096 header bytes against the 5000-byte
        // cases, 400 ms against a slow sender, and a stream queue of 262144 bytes, just under four
        // events of 65544 bytes.
        korbd::HttpLimits l;
        l.request_timeout = 400ms;
        l.write_timeout = 400ms;
        l.max_connections = 4;
        l.header_bytes = 4096;
        l.stream_queue_bytes = 256 * 1024;
        start(l);
    }
    void TearDown() override {
        // The close is waited for while the loop still runs; then dropping the guard lets
        // io_.run() return, and the file is closed after the thread that logs to it has ended.
        on_loop([this] { server_->close(); });
        guard_.reset();
        loop_.join();
        std::fclose(log_file_);
    }
    template <typename F> void on_loop(F f) {
        // The wait makes the results of f visible to the calling thread, so f may store into the
        // caller's locals. Calling this from the loop thread itself would block without end.
        std::promise<void> done;
        asio::post(io_, [&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }
    std::size_t connections() {
        std::size_t n = 0;
        on_loop([&] { n = server_->connections(); });
        return n;
    }

    // Destroyed in reverse order, so server_ goes while pages_, the log and io_, which it was
    // built with, still exist.
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::thread loop_;
    Pages pages_;
    std::FILE* log_file_ = nullptr;
    std::unique_ptr<korbd::Log> log_;
    std::unique_ptr<korbd::HttpServer> server_;
    std::uint16_t port_ = 0;
};

TEST_F(HttpRig, RequestsGetTheirStatusAndNothingElseReachesThePages) {
    const std::string big(5000, 'a');
    // The start of the status line is compared, so "HTTP/1.1 404" matches whatever the reason
    // text. An unknown path counts as handled because the pages themselves give the 404. A body is
    // refused ahead of the method: PUT with 3 bytes gets 413, while POST with length 0 gets 405.
    // The binary case passes its length, 11, because it contains zero bytes.
    struct Case {
        const char* what;
        std::string request;
        const char* status; // the reply's status line
        bool handled;       // the pages saw the request
    } cases[] = {
        {"plain GET", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", true},
        {"HTTP/1.0", "GET /page.js HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", true},
        {"unknown path", "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404", true},
        {"dot segments", "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404", true},
        {"encoded dots", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 404", true},
        {"double slash", "GET //etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404", true},
        {"absolute form", "GET http://example.org/ HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400",
         false},
        {"asterisk", "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405", false},
        {"POST", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405", false},
        {"PUT with body", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc",
         "HTTP/1.1 413", false},
        {"DELETE", "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405", false},
        {"GET with a body", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nabcd",
         "HTTP/1.1 413", false},
        {"oversized header", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n",
         "HTTP/1.1 431", false},
        {"oversized target", "GET /" + big + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 431", false},
        {"not HTTP", "HELLO THERE\r\n\r\n", "HTTP/1.1 400", false},
        {"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n",
         "HTTP/1.1 400", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read without on_loop(): the previous round ended with a call on the loop after its reply
        // had come, so nothing is adding to paths.
        const std::size_t before = pages_.paths.size();
        // A new connection per case, so a reply that closes the connection cannot affect the next
        // case.
        Conn conn(port_);
        ASSERT_TRUE(conn.send(c.request));
        const std::string reply = conn.read(2000ms, "\r\n\r\n");
        EXPECT_EQ(reply.substr(0, std::string_view(c.status).size()), c.status) << reply;
        EXPECT_NE(reply.find("X-Content-Type-Options: nosniff"), std::string::npos);
        std::size_t after = 0;
        // The pages are asked before the reply is sent, so once the header has been read the count
        // is final.
        on_loop([&] { after = pages_.paths.size(); });
        EXPECT_EQ(after > before, c.handled);
        if (reply.find(" 405 ") != std::string::npos) {
            EXPECT_NE(reply.find("Allow: GET, HEAD"), std::string::npos);
        }
    }
    on_loop([&] {
        // Handled paths are recorded in table order, so index 3 is the fourth: /, /page.js,
        // /nothing, then this one. The dots arrive as sent, without being resolved.
        EXPECT_EQ(pages_.paths[3], "/../../etc/passwd"); // exact match only: no file behind it
    });
}

TEST_F(HttpRig, HeadHasTheLengthButNoBodyAndKeepAliveServesTheNextRequest) {
    Conn conn(port_);
    // Both requests go out in one send, so the server has to keep the second while it answers the
    // first.
    conn.send("HEAD /?x=1 HTTP/1.1\r\nHost: x\r\n\r\nGET /page.js HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string r = conn.read(2000ms, "hello");
    // The first status line is at 0; starting at 4 skips it and finds the second reply, which
    // splits the text into the HEAD part and the GET part.
    const auto second = r.find("HTTP/1.1 200", 4);
    ASSERT_NE(second, std::string::npos) << r;
    const std::string head = r.substr(0, second);
    // 5 is the length of "hello", the body that a GET would have brought.
    EXPECT_NE(head.find("Content-Length: 5\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("hello"), std::string::npos) << "HEAD sent a body";
    EXPECT_EQ(r.substr(r.size() - 5), "hello");
    on_loop([&] { EXPECT_EQ(pages_.queries.at(0), "x=1"); });
}

TEST_F(HttpRig, ASlowSenderIsCutOffAtTheRequestTimeout) {
    Conn conn(port_);
    const auto t0 = std::chrono::steady_clock::now();
    // The request line is complete but the header is not, so no reply is due yet. Because bytes
    // keep coming, a timer restarted by every byte would not fire; the limit has to run on
    // regardless of them.
    conn.send("GET / HTTP/1.1\r\n");
    // One header byte every 50 ms would take 3 s to finish; the server closes after 400 ms.
    for (int i = 0; i < 60 && !conn.closed(); ++i) {
        if (!conn.send("X"))
            break;
        conn.read(50ms);
    }
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(conn.closed());
    // Lies between the 400 ms limit and the 3 s that the full sending would take, with room for a
    // slow machine.
    EXPECT_LT(took, 1500ms);
    EXPECT_EQ(conn.read(10ms).find("200 OK"), std::string::npos);
    // An idle connection that never sends is closed the same way.
    Conn idle(port_);
    idle.read(1500ms);
    EXPECT_TRUE(idle.closed());
    // Both client sockets are still open on this side, so 0 shows that the server itself has let
    // go of them.
    EXPECT_EQ(connections(), 0u);
}

TEST_F(HttpRig, ConnectionsBeyondTheLimitGet503) {
    // Held by pointer because a copied Conn would close the same descriptor twice.
    std::vector<std::unique_ptr<Conn>> open;
    for (int i = 0; i < 4; ++i)
        open.push_back(std::make_unique<Conn>(port_));
    // A finished connect does not mean that the server has accepted, so the count is polled, for
    // 50 rounds of 10 ms at most.
    for (int i = 0; i < 50 && connections() < 4; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(connections(), 4u);
    Conn extra(port_);
    // extra sends nothing: the 503 comes without a request.
    const std::string r = extra.read(1000ms, "\r\n\r\n");
    EXPECT_EQ(r.substr(0, 12), "HTTP/1.1 503") << r;
    EXPECT_EQ(connections(), 4u);
    // The ones let in are still served.
    open[0]->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(open[0]->read(1000ms, "hello").find("200 OK"), std::string::npos);
}

TEST_F(HttpRig, EventStreamsGetEveryPublishAndAStalledReaderIsDropped) {
    Conn reader(port_);
    reader.send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string r = reader.read(1000ms, "retry: 2000\n\n");
    EXPECT_NE(r.find("Content-Type: text/event-stream"), std::string::npos) << r;
    // A stream has no known end, so it must not announce a length.
    EXPECT_EQ(r.find("Content-Length"), std::string::npos);
    // A second stream whose reader takes nothing: tiny receive buffer, never read.
    const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect() so that the small window holds from the handshake on. The kernel raises
    // the value to its own minimum.
    const int small = 1024;
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string req = "GET /events HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(stalled, req.data(), req.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(req.size()));
    // Both streams must be registered before the first event, or the counts below would not hold.
    std::size_t streams = 0;
    for (int i = 0; i < 100 && streams < 2; ++i) {
        on_loop([&] { streams = server_->streams(); });
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(streams, 2u);
    // Big events, so that the kernel's buffers of the stalled one fill within a few MB.
    const std::string event = "data: " + std::string(64 * 1024, 'x') + "\n\n";
    int published = 0;
    for (; published < 300; ++published) {
        on_loop([&] { server_->publish(event); });
        // Keeps the good reader drained and paces the publishing; without it this stream could
        // fill its queue and be dropped as well.
        reader.read(20ms);
        std::size_t n = 0;
        on_loop([&] { n = server_->streams(); });
        if (n == 1)
            break;
    }
    // The break skips the loop's own increment: if the drop shows while published is 9, ten events
    // have gone out.
    ++published;
    // The reader that reads got every event, in order, while the other was dropped.
    r = reader.read(2000ms);
    // The events have the same text, so whole copies are counted; a cut or altered event would not
    // match and would lower the count.
    std::size_t got = 0;
    for (auto at = r.find(event); at != std::string::npos; at = r.find(event, at + 1))
        ++got;
    EXPECT_EQ(got, static_cast<std::size_t>(published));
    on_loop([&] { streams = server_->streams(); });
    EXPECT_EQ(streams, 1u) << "the stalled reader is still open";
    ::close(stalled);
}

TEST(HttpServer, ATakenPortIsNamed) {
    asio::io_context io;
    std::FILE* f = std::tmpfile();
    korbd::Log log(f);
    Pages pages;
    korbd::HttpServer first(io, log, pages), second(io, log, pages);
    ASSERT_TRUE(first.listen({{"127.0.0.1", 0}}));
    // The port comes from the first server, which still holds it, so the bind is sure to meet a
    // taken port.
    EXPECT_FALSE(second.listen({{"127.0.0.1", first.bound().at(0).port}}));
    std::fflush(f);
    std::rewind(f);
    char b[512] = {};
    std::string text;
    while (std::fgets(b, sizeof b, f))
        text += b;
    EXPECT_NE(text.find("the port is taken by another program"), std::string::npos) << text;
    std::fclose(f);
}

} // namespace
