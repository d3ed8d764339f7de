// The gpsd server over real loopback sockets: greeting, answers, refusals, the client limit,
// a taken port, and a client that never reads losing lines while another gets every one.
#include "korbd/client_session.h"
#include "korbd/gpsd_server.h"
#include "korbd/receiver_port.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
using nlohmann::json;
using namespace std::chrono_literals;

// Hands the server a list that the test can set. It starts empty, which is why the first test sees
// an empty devices array; the tests that need receivers fill it before run(). The pointers are not
// owned: they point at ports living in the test body.
class NoPorts final : public korbd::PortDirectory {
public:
    std::vector<korbd::ReceiverPort*> receiver_ports() override { return ports; }
    std::vector<korbd::ReceiverPort*> ports;
};

// A ReceiverPort needs somewhere to report to. The tests call the server's on_packet() and
// on_bytes() themselves, so whatever the ports raise here is dropped.
class NullEvents final : public korbd::PortEvents {
public:
    void packet(const korbd::PacketEvent&) override {}
    void bytes(korbd::ReceiverPort&, std::span<const std::uint8_t>, const timespec&) override {}
    void opened(korbd::ReceiverPort&) override {}
    void closed(korbd::ReceiverPort&) override {}
};

// A blocking test client on loopback.
class Client {
public:
    explicit Client(std::uint16_t port, int rcvbuf = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The receive buffer must be set before connect(), because TCP settles the window scaling
        // in the handshake. 0 keeps the system's default size.
        if (rcvbuf > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On loopback the kernel finishes the handshake from the listen queue, so true here does
        // not mean that the server has accepted the client: one beyond the limit connects too and
        // learns of the refusal by reading.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }
    // MSG_NOSIGNAL turns writing to a closed peer into an error return; without it SIGPIPE would
    // end the whole test program.
    void send(const std::string& s) const {
        ASSERT_EQ(::send(fd_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
    }
    // The next line, waiting up to the time given; empty on time-out or end of stream.
    std::string line(std::chrono::milliseconds wait = 2000ms) {
        // One deadline for the whole call, so a line that arrives in several pieces does not
        // restart the wait.
        const auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            // Text left from an earlier recv() is used first, so three lines that arrived together
            // come out over three calls. The newline stays on the result, so that even a blank
            // line differs from the empty string of a time-out.
            if (const auto nl = buf_.find('\n'); nl != std::string::npos) {
                std::string l = buf_.substr(0, nl + 1);
                buf_.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            // The clamp matters: poll() takes a negative time as a wait without limit. With 0 it
            // still reports data that has already arrived, so line(0ms) drains the socket without
            // blocking.
            if (::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0)
                return {};
            char tmp[65536];
            const ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
            // 0 is an orderly close and a negative value an error such as a reset; both count as
            // the end of the stream. Text without its newline stays in buf_ and is not returned.
            if (n <= 0) {
                eof_ = true;
                return {};
            }
            buf_.append(tmp, static_cast<std::size_t>(n));
        }
    }
    json object(std::chrono::milliseconds wait = 2000ms) {
        // A missing line fails the test here and gives a null object instead of passing an empty
        // text to json::parse(), which would throw.
        const std::string l = line(wait);
        EXPECT_FALSE(l.empty()) << "no line";
        return l.empty() ? json{} : json::parse(l);
    }
    // Tells a closed connection from a time-out, as line() returns an empty string for both. It
    // turns true once a line() call has reached the end of the stream, not before.
    bool eof() const { return eof_; }

private:
    int fd_ = -1;
    bool connected_ = false, eof_ = false;
    std::string buf_;
};

// The server on its own loop thread; the test talks to it only through sockets and post().
class ServerRig : public ::testing::Test {
protected:
    // Port 0 lets the kernel choose a free port, and bound() tells which. The loop is not started
    // here, so a test can still change the server or the port list from its own thread before
    // calling run().
    void SetUp() override {
        log_file_ = std::tmpfile();
        log_ = std::make_unique<korbd::Log>(log_file_);
        server_ = std::make_unique<korbd::GpsdServer>(io_, ports_, *log_, "9.8.7");
        ASSERT_TRUE(server_->listen({{"127.0.0.1", 0}}));
        port_ = server_->bound().at(0).port;
    }
    void run() {
        // The guard keeps io_.run() from returning when no work is pending; TearDown() releases it
        // so that the thread can end.
        guard_.emplace(io_.get_executor());
        loop_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override {
        // close() is posted so that it runs on the loop thread, like the server's other work. The
        // join comes before fclose() because the server may log to that file until its loop has
        // ended. A test that did not call run() has no thread to join.
        asio::post(io_, [this] { server_->close(); });
        guard_.reset();
        if (loop_.joinable())
            loop_.join();
        std::fclose(log_file_);
    }
    // Runs f on the loop and waits for it.
    template <typename F> void on_loop(F f) {
        // Needs run() first, since without the loop thread the wait would not end. The lambda may
        // hold references to these locals because the function blocks until f has run.
        std::promise<void> done;
        asio::post(io_, [&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }
    std::string log_text() {
        // The Log writes through the same FILE, so buffered text is flushed before going back to
        // the start. Reading to the end leaves the position where later entries belong.
        std::fflush(log_file_);
        std::rewind(log_file_);
        std::string s;
        char b[512];
        while (std::fgets(b, sizeof b, log_file_))
            s += b;
        return s;
    }

    // Members are destroyed in reverse order, so server_ goes before the log, the port list and
    // the io_context that it was built with.
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::thread loop_;
    NoPorts ports_;
    std::FILE* log_file_ = nullptr;
    std::unique_ptr<korbd::Log> log_;
    std::unique_ptr<korbd::GpsdServer> server_;
    std::uint16_t port_ = 0;
};

TEST_F(ServerRig, GreetingAnswersAndErrors) {
    run();
    Client c(port_);
    ASSERT_TRUE(c.connected());
    const std::string first = c.line();
    // The greeting comes unasked, and the prefix check also fixes the order of its first two
    // members.
    EXPECT_EQ(first.rfind("{\"class\":\"VERSION\",\"release\":\"9.8.7\"", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 2), "\r\n");

    struct Step {
        std::string request;
        std::vector<json> want; // members each answer line must have
    };
    // The steps share one connection, so state carries over: the third sets the device /dev/ttyS3,
    // and the later ?DEVICE; without a path is answered about that name. Requests end in a
    // semicolon, a newline or nothing at all.
    const Step steps[] = {
        {"?WATCH={\"enable\":true,\"json\":true}",
         {{{"class", "DEVICES"}, {"devices", json::array()}},
          {{"class", "WATCH"}, {"enable", true}, {"json", true}, {"nmea", false}}}},
        {"?WATCH={\"class\":\"WATCH\",\"nmea\":true}\n",
         {{{"class", "DEVICES"}}, {{"class", "WATCH"}, {"enable", true}, {"nmea", true}}}},
        {"?WATCH={\"device\":\"/dev/ttyS3\"};",
         {{{"class", "DEVICES"}}, {{"class", "WATCH"}, {"device", "/dev/ttyS3"}}}},
        {"?WATCH={\"enable\":false};", {{{"class", "WATCH"}, {"enable", false}}}},
        {"?WATCH={\"json\":1};", {{{"class", "ERROR"}, {"message", "invalid WATCH value"}}}},
        {"?VERSION;", {{{"class", "VERSION"}, {"proto_major", 3}, {"proto_minor", 14}}}},
        {"?DEVICES;", {{{"class", "DEVICES"}}}},
        {"?POLL;", {{{"class", "POLL"}, {"active", 0}, {"tpv", json::array()}}}},
        {"?DEVICE;", {{{"class", "ERROR"}, {"message", "no such device: /dev/ttyS3"}}}},
        {"?DEVICE={\"path\":\"/dev/ttyS0\",\"bps\":4800};",
         {{{"class", "ERROR"},
           {"message", "device settings cannot be changed through this server"}}}},
        {"?NOPE;", {{{"class", "ERROR"}, {"message", "unrecognized request 'NOPE'"}}}},
        {std::string("\x01\x02\xff garbage\n", 12), {{{"class", "ERROR"}}}},
        {"?VERSION", {{{"class", "VERSION"}}}}, // still served after the garbage
    };
    for (const Step& s : steps) {
        c.send(s.request);
        for (const json& want : s.want) {
            // Every answer to a request is read before the next one is sent; a step with two
            // entries expects two lines in that order. value() gives null for a missing member, so
            // it shows as a mismatch instead of an exception.
            const json got = c.object();
            for (auto it = want.begin(); it != want.end(); ++it)
                EXPECT_EQ(got.value(it.key(), json()), it.value())
                    << s.request << " -> " << got.dump();
        }
    }
}

TEST_F(ServerRig, ClientsBeyondTheLimitGetErrorAndAreClosed) {
    server_->set_max_clients(2);
    run();
    Client a(port_), b(port_);
    // Reading both greetings first makes sure that a and b hold the two places before c connects.
    EXPECT_EQ(a.object()["class"], "VERSION");
    EXPECT_EQ(b.object()["class"], "VERSION");
    Client c(port_);
    const json refused = c.object();
    EXPECT_EQ(refused["class"], "ERROR");
    EXPECT_EQ(refused["message"], "too many clients");
    // An empty line alone could be a time-out; eof() shows that the server closed the connection
    // after the refusal.
    EXPECT_EQ(c.line(), "");
    EXPECT_TRUE(c.eof());
    // The others are untouched.
    a.send("?VERSION;");
    EXPECT_EQ(a.object()["class"], "VERSION");
    EXPECT_NE(log_text().find("refused: already 2 clients (max_clients)"), std::string::npos);
}

TEST_F(ServerRig, TakenPortIsNamed) {
    // The rig's own server holds port_, so the second bind fails. No loop runs in this test: the
    // failure is known from listen()'s return value and from the log.
    korbd::GpsdServer second(io_, ports_, *log_, "x");
    EXPECT_FALSE(second.listen({{"127.0.0.1", port_}}));
    const std::string log = log_text();
    EXPECT_NE(log.find("cannot listen on 127.0.0.1:" + std::to_string(port_) +
                       ": the port is taken by another program (a gpsd may run there); "
                       "choose another address with --gpsd ADDR:PORT"),
              std::string::npos)
        << log;
    EXPECT_TRUE(second.bound().empty());
}

TEST_F(ServerRig, WatchersGetReportsOfTheirDevicesOnly) {
    NullEvents events;
    korbd::ReceiverPort com1(io_, 1, "/dev/korb-test-1", {}, *log_, events);
    korbd::ReceiverPort com2(io_, 2, "/dev/korb-test-2", {}, *log_, events);
    // Set before run(), so the loop thread cannot read the list while it changes.
    ports_.ports = {&com1, &com2};
    run();
    Client all(port_), one(port_);
    all.object();
    one.object();
    all.send("?WATCH={\"enable\":true,\"json\":true,\"nmea\":true}");
    one.send("?WATCH={\"enable\":true,\"json\":true,\"device\":\"/dev/korb-test-2\"}");
    // Both clients are told of both devices, even the one that watches a single device. Reading
    // the WATCH answer also shows that the request has been handled before a packet is reported.
    for (Client* c : {&all, &one}) {
        const json devices = c->object();
        ASSERT_EQ(devices["devices"].size(), 2u);
        EXPECT_EQ(devices["devices"][1]["path"], "/dev/korb-test-2");
        EXPECT_EQ(c->object()["class"], "WATCH");
    }
    korb::KORBPKT pkt;
    const rx::MonoTime t0 = rx::MonoClock::now();
    // The ports were not opened and have decoded nothing, so the server is handed the packet
    // directly, on the loop thread. That is why the TPV below has mode 1, gpsd's value for no fix.
    on_loop([&] {
        for (korbd::ReceiverPort* p : {&com1, &com2})
            server_->on_packet({*p, pkt, rx::ChangedPosition | rx::ChangedDops, timespec{}, t0});
    });
    // TPV and SKY of each device for `all` (JSON and NMEA), of COM2 alone for `one`.
    std::vector<std::string> got;
    // Reads until 500 ms pass without a line, so surplus reports would be counted too. 48
    // characters are enough for the 42 compared below.
    for (std::string l = all.line(500ms); !l.empty(); l = all.line(500ms))
        got.push_back(l.substr(0, 48));
    ASSERT_EQ(got.size(), 2u * (2 + 2 + 2)) << got[0]; // TPV GGA RMC SKY GSA GSV per device
    EXPECT_EQ(got[0].rfind("{\"class\":\"TPV\",\"device\":\"/dev/korb-test-1\"", 0), 0u);
    const json tpv = one.object();
    EXPECT_EQ(tpv["class"], "TPV");
    EXPECT_EQ(tpv["device"], "/dev/korb-test-2");
    EXPECT_EQ(tpv["mode"], 1);
    EXPECT_EQ(one.object()["class"], "SKY");
    // Silence shows that neither COM1's reports nor NMEA sentences reach a client that asked for
    // JSON from COM2.
    EXPECT_EQ(one.line(300ms), "");
}

TEST_F(ServerRig, RawWatchersGetTheReceiversBytes) {
    NullEvents events;
    korbd::ReceiverPort com1(io_, 1, "/dev/korb-test-1", {}, *log_, events);
    ports_.ports = {&com1};
    run();
    Client hex(port_), verbatim(port_), bad(port_);
    for (Client* c : {&hex, &verbatim, &bad})
        c->object();
    hex.send("?WATCH={\"raw\":1};");
    verbatim.send("?WATCH={\"enable\":true,\"raw\":2};");
    bad.send("?WATCH={\"raw\":3};");
    EXPECT_EQ(bad.object()["message"], "invalid WATCH value");
    for (Client* c : {&hex, &verbatim}) {
        c->object(); // DEVICES
        const json w = c->object();
        EXPECT_EQ(w["json"], false); // raw alone: no JSON reports
        EXPECT_EQ(w["raw"], c == &hex ? 1 : 2);
    }
    // The bytes include a newline and 0xFF, which handling as text could alter. As hex the six
    // give twelve digits and a line end.
    const std::uint8_t bytes[] = {0x10, 0x41, 0x0A, 0xFF, 0x10, 0x03};
    on_loop([&] { server_->on_bytes(com1, bytes, timespec{}); });
    EXPECT_EQ(hex.line(), "10410aff1003\r\n");
    // Verbatim: the six bytes, the 0x0A among them ends the first "line".
    EXPECT_EQ(verbatim.line(), std::string("\x10\x41\x0A", 3));
    korb::KORBPKT pkt;
    on_loop([&] {
        server_->on_packet({com1, pkt, rx::ChangedPosition, timespec{}, rx::MonoClock::now()});
    });
    EXPECT_EQ(hex.line(300ms), ""); // no TPV for a raw-only watcher
}

class CountingHost final : public korbd::SessionHost {
public:
    void handle(korbd::ClientSession&, const korbd::Request&) override {}
    // The final count of 1 shows that the stuck session reported its end once and the live one not
    // at all.
    void session_closed(korbd::ClientSession&) override { ++closed; }
    int closed = 0;
};

// A connected pair: the test's client socket and the service's end with a small send buffer,
// so that a client that does not read fills it quickly.
std::pair<std::unique_ptr<Client>, asio::ip::tcp::socket> pair(asio::io_context& io) {
    // The Client's connect() completes against the listen queue, so the accept() that follows in
    // the same thread finds the connection waiting. The acceptor closes on return; the connection
    // stays.
    asio::ip::tcp::acceptor acc(io, {asio::ip::make_address("127.0.0.1"), 0});
    auto c = std::make_unique<Client>(acc.local_endpoint().port(), 4096);
    asio::ip::tcp::socket s(io);
    acc.accept(s);
    s.set_option(asio::socket_base::send_buffer_size(4096));
    return {std::move(c), std::move(s)};
}

TEST(ClientSession, ANonReaderLosesWholeLinesAndIsClosedWhileAReaderGetsEveryLine) {
    // There is no loop thread here: io.poll() runs the handlers that are ready and returns, so the
    // test decides when they run.
    asio::io_context io;
    CountingHost host;
    auto [stuck_client, stuck_sock] = pair(io);
    auto [reader, reader_sock] = pair(io);
    auto stuck = std::make_shared<korbd::ClientSession>(std::move(stuck_sock), host, "stuck");
    auto live = std::make_shared<korbd::ClientSession>(std::move(reader_sock), host, "live");
    stuck->start("hello\r\n");
    live->start("hello\r\n");
    // 202 bytes a line, so 5000 rounds offer each session about 1 MB, far more than the small
    // socket buffers take.
    const std::string line = std::string(200, 'x') + "\r\n";
    int got = 0, sent = 0;
    // io has not been polled yet, so the greeting has to leave without the loop for this read to
    // succeed.
    EXPECT_EQ(reader->line(), "hello\r\n");
    // One line per round to both; the reader reads, the stuck client never does.
    for (int round = 0; round < 5000; ++round) {
        stuck->send(line);
        live->send(line);
        ++sent;
        io.poll();
        // Emptying the reader in every round keeps its session from piling up lines, which the
        // check for no lost lines depends on.
        for (std::string l = reader->line(0ms); !l.empty(); l = reader->line(0ms)) {
            EXPECT_EQ(l, line);
            ++got;
        }
        EXPECT_LE(stuck->queued_bytes(), korbd::kClientQueueBytes);
    }
    // Picks up lines still under way after the last round. Each pass waits up to 10 ms for the
    // first one, and the 200 passes bound the time if some do not come.
    for (int i = 0; i < 200 && got < sent; ++i) {
        io.poll();
        for (std::string l = reader->line(10ms); !l.empty(); l = reader->line(0ms))
            ++got;
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(live->lost_lines(), 0u);
    EXPECT_FALSE(live->closed());
    EXPECT_GE(stuck->lost_lines(), korbd::kClientLostLinesLimit);
    EXPECT_TRUE(stuck->closed());
    EXPECT_EQ(host.closed, 1);
    // What the stuck client finally reads is whole lines only.
    std::string l = stuck_client->line(200ms);
    EXPECT_EQ(l, "hello\r\n");
    for (l = stuck_client->line(200ms); !l.empty(); l = stuck_client->line(200ms))
        EXPECT_EQ(l, line);
}

} // namespace
