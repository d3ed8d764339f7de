// The network line against a loopback server in the test: raw bytes, telnet framing, line
// settings applied or refused, and connection trouble named.
#include "platform/line/com_port.h"
#include "platform/line/line.h"
#include "tests/platform/com_port_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ComPortPeer;
using test::Listener;
namespace telnet = platform::telnet;

// Reads until want bytes arrived or a second passed.
Bytes read_some(platform::Line& line, std::size_t want) {
    // The count is a minimum. A whole chunk is appended, so more than want bytes may come back and
    // a comparison shows surplus bytes too.
    Bytes got;
    for (int i = 0; i < 100 && got.size() < want; ++i) {
        line.wait_readable(10);
        std::uint8_t buf[256];
        const long n = line.read(buf);
        // A negative result ends the loop with what has been collected. Zero only means nothing
        // yet and costs one of the 100 rounds.
        if (n < 0)
            break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

// The server-side counterpart of read_some, on the bare socket. Polling first keeps recv() from
// blocking for good when the line sends too little.
Bytes recv_some(int fd, std::size_t want) {
    Bytes got;
    for (int i = 0; i < 100 && got.size() < want; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0)
            continue;
        std::uint8_t buf[256];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

// The text is copied into the returned string, so it outlives the local buffer.
std::string message(const platform::Line& line) {
    std::array<char, 300> buf{};
    return line.error_message(buf);
}

TEST(RemoteLine, RawTcpPassesEveryByteAndCannotChangeTheLine) {
    Listener l;
    platform::Line line;
    ASSERT_EQ(line.open(l.url("tcp").c_str(), {}), 0);
    const int peer = ::accept(l.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(line.wait_connected(1000), 0);
    EXPECT_FALSE(line.can_set_line());

    const Bytes frame{0x10, 0xFF, 0x0D, 0x10, 0x03};
    ASSERT_EQ(line.write_frame(frame), 0);
    EXPECT_EQ(recv_some(peer, frame.size()), frame);
    ASSERT_EQ(::send(peer, frame.data(), frame.size(), 0), 5);
    EXPECT_EQ(read_some(line, frame.size()), frame);

    // Refusing a setting is an error of this call only. The connection stays up, which the gone()
    // check after it confirms.
    EXPECT_EQ(line.configure({19200}), -1);
    EXPECT_EQ(message(line), l.url("tcp") + ": a tcp:// port cannot change the line (the server "
                                            "sets it; use rfc2217:// for remote control)");
    EXPECT_FALSE(line.gone());

    ::close(peer);
    // The read comes before gone() is asked, so that the line has met the end of the stream by
    // then.
    EXPECT_TRUE(read_some(line, 1).empty());
    EXPECT_TRUE(line.gone());
    EXPECT_EQ(message(line), l.url("tcp") + ": the server closed the connection");
    EXPECT_EQ(line.write_frame(frame), -1);
}

TEST(RemoteLine, Rfc2217SetsTheLineThroughTheServerAndNamesARefusal) {
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow ? "allowed" : "refused");
        Listener l;
        platform::Line line;
        // The client starts at 4800, the server holds 9600 and the test asks for 38400. Three
        // different speeds show which side a reported value came from.
        ASSERT_EQ(line.open(l.url("rfc2217").c_str(), {4800}), 0);
        ComPortPeer peer(::accept(l.fd, nullptr, nullptr), allow);
        ASSERT_EQ(line.wait_connected(1000), 0);

        const platform::LineSettings want{38400, 7, platform::Parity::Even};
        if (allow) {
            EXPECT_EQ(line.configure(want), 0);
            EXPECT_EQ(line.line(), want);
        } else {
            EXPECT_EQ(line.configure(want), -1);
            EXPECT_EQ(message(line), l.url("rfc2217") +
                                         ": the server refused the line settings: SET-BAUDRATE: "
                                         "asked for 38400 bit/s, the server kept 9600 bit/s");
            // After a refusal the line reports its own earlier settings, neither the requested
            // ones nor the server's 9600.
            EXPECT_EQ(line.line(), platform::LineSettings{4800});
            EXPECT_FALSE(line.gone());
        }
        // Data after the settings: 0xFF doubled on the wire, single at the server.
        ASSERT_EQ(line.write_frame(Bytes{0x10, 0xFF, 0x03}), 0);
        ASSERT_EQ(line.wait_sent(1000), 0);
        for (int i = 0; i < 100 && peer.data.size() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(peer.data, (Bytes{0x10, 0xFF, 0x03}));
    }
}

TEST(RemoteLine, Rfc2217ServerThatNeverAcknowledgesIsNamedInTimeAndTheLineKept) {
    Listener l;
    platform::Line line;
    ASSERT_EQ(line.open(l.url("rfc2217").c_str(), {4800}), 0);
    // The server allows the change and stays mute, so the client has only the silence to go by.
    ComPortPeer peer(::accept(l.fd, nullptr, nullptr), true, true);
    ASSERT_EQ(line.wait_connected(1000), 0);
    // If kAckTimeoutMs is the 2 s named in the message below, the bound comes to 2 * 2000 + 1500 =
    // 5500 ms.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(line.configure({38400}), -1);
    // The settle for the batch sent on connect, then the batch's own limit.
    EXPECT_LT(std::chrono::steady_clock::now() - t0,
              std::chrono::milliseconds(2 * telnet::kAckTimeoutMs + 1500));
    EXPECT_EQ(message(line), l.url("rfc2217") +
                                 ": the server refused the line settings: no answer to "
                                 "SET-BAUDRATE within 2 s");
    EXPECT_EQ(line.line(), platform::LineSettings{4800});
    // Silence about the settings does not count as a lost connection.
    EXPECT_FALSE(line.gone());
}

// The form for an event loop: asking returns at once, the receiver's bytes keep coming while
// the server answers (or not), and the outcome is that of the waiting form.
TEST(RemoteLine, ALineChangeWithoutWaitingEndsAsTheWaitingOneWhileDataFlows) {
    struct Case {
        const char* name;
        bool allow, mute;
        platform::Line::Change outcome;
        const char* message; // after the URL
    };
    const Case cases[] = {
        {"acknowledged", true, false, platform::Line::Change::Done, ": no error"},
        {"refused", false, false, platform::Line::Change::Failed,
         ": the server refused the line settings: SET-BAUDRATE: asked for 38400 bit/s, the "
         "server kept 9600 bit/s"},
        {"never acknowledged", true, true, platform::Line::Change::Failed,
         ": the server refused the line settings: no answer to SET-BAUDRATE within 2 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listener l;
        platform::Line line;
        ASSERT_EQ(line.open(l.url("rfc2217").c_str(), {4800}), 0);
        ComPortPeer peer(::accept(l.fd, nullptr, nullptr), c.allow, c.mute);
        ASSERT_EQ(line.wait_connected(1000), 0);

        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(line.begin_configure({38400}), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
        EXPECT_EQ(line.line_change(), platform::Line::Change::Pending);
        EXPECT_EQ(line.begin_configure({19200}), -1) << "one change at a time";
        EXPECT_EQ(errno, EBUSY);
        // The server's line bytes every 20 ms, read as a loop would while it waits.
        Bytes got;
        std::size_t n = 0;
        auto outcome = platform::Line::Change::Pending;
        while (outcome == platform::Line::Change::Pending &&
               std::chrono::steady_clock::now() - t0 <
                   std::chrono::milliseconds(2 * telnet::kAckTimeoutMs + 1500)) {
            const auto b = static_cast<std::uint8_t>(++n % 200);
            ASSERT_EQ(::send(peer.fd, &b, 1, MSG_NOSIGNAL), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::uint8_t buf[64];
            const long r = line.read(buf);
            ASSERT_GE(r, 0);
            got.insert(got.end(), buf, buf + r);
            outcome = line.line_change();
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(message(line), l.url("rfc2217") + c.message);
        EXPECT_EQ(line.line(), c.outcome == platform::Line::Change::Done
                                   ? platform::LineSettings{38400}
                                   : platform::LineSettings{4800});
        EXPECT_FALSE(line.gone());
        // Every byte so far came through in order, none taken for the server's answers.
        const Bytes rest = read_some(line, n - got.size());
        got.insert(got.end(), rest.begin(), rest.end());
        ASSERT_EQ(got.size(), n);
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], (i + 1) % 200) << "byte " << i;
        if (c.mute) {
            EXPECT_GT(got.size(), 50u) << "bytes kept coming for the seconds it waited";
        }
    }
}

// The settings sent on connect keep their own outcome, though a change that follows at once
// replaces the acknowledgements being followed before anyone looked.
TEST(RemoteLine, TheSettingsSentOnConnectKeepTheirOutcomeThroughALaterChange) {
    Listener l;
    platform::Line line;
    ASSERT_EQ(line.open(l.url("rfc2217").c_str(), {4800}), 0);
    ComPortPeer peer(::accept(l.fd, nullptr, nullptr), false);
    ASSERT_EQ(line.wait_connected(1000), 0);
    EXPECT_EQ(line.connect_line().state, platform::Line::Change::Pending);
    EXPECT_EQ(line.configure({9600}), 0) << "the server's own speed: acknowledged";
    const platform::Line::ConnectLine c = line.connect_line();
    EXPECT_EQ(c.state, platform::Line::Change::Failed);
    EXPECT_EQ(c.line, platform::LineSettings{4800});
    EXPECT_FALSE(c.unanswered);
    EXPECT_EQ(c.why, "SET-BAUDRATE: asked for 4800 bit/s, the server kept 9600 bit/s");

    // A raw line sends no settings.
    Listener raw;
    platform::Line r;
    ASSERT_EQ(r.open(raw.url("tcp").c_str(), {}), 0);
    const int fd = ::accept(raw.fd, nullptr, nullptr);
    ASSERT_EQ(r.wait_connected(1000), 0);
    EXPECT_EQ(r.connect_line().state, platform::Line::Change::None);
    ::close(fd);
}

TEST(RemoteLine, RefusedConnectionsAndUnknownHostsNameHostPortAndCause) {
    int port;
    {
        Listener l; // bound then closed: nothing listens there now
        port = l.port;
    }
    platform::Line line;
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(line.open(url.c_str(), {}), 0) << "the connect completes later";
    EXPECT_EQ(line.wait_connected(1000), -1);
    EXPECT_TRUE(line.gone());
    EXPECT_EQ(message(line), url + ": connection refused by 127.0.0.1 port " +
                                 std::to_string(port) + " (nothing listens there)");

    // A name is resolved in the background: the failure comes with the connect's wait, in
    // the words open() used when it resolved the name itself.
    ASSERT_EQ(line.open("tcp://no-such-host.invalid:2217", {}), 0);
    EXPECT_EQ(line.wait_connected(10000), -1);
    EXPECT_TRUE(line.gone());
    EXPECT_TRUE(line.is_open()) << "a gone line stays open until closed";
    EXPECT_EQ(message(line).rfind("tcp://no-such-host.invalid:2217: cannot resolve host "
                                  "no-such-host.invalid: ",
                                  0),
              0u)
        << message(line);
    EXPECT_EQ(line.open("tcp://host:0", {}), -1);
    EXPECT_EQ(message(line), "tcp://host:0: port out of range (1..65535)");
}

// Holds name resolution back for a test, as a slow name server would.
struct SlowNames {
    explicit SlowNames(int ms) { platform::delay_name_resolution_for_tests(ms); }
    ~SlowNames() { platform::delay_name_resolution_for_tests(0); }
};

TEST(RemoteLine, AHostNameIsResolvedWithoutHoldingTheCallerAndThenConnects) {
    Listener l;
    const std::string url = "tcp://localhost:" + std::to_string(l.port); // through /etc/hosts
    platform::Line line;
    {
        const SlowNames slow(300);
        ASSERT_EQ(line.open(url.c_str(), {}), 0);
        EXPECT_TRUE(line.resolving()) << "open() returned before the answer";
        EXPECT_EQ(line.fd(), -1);
        EXPECT_TRUE(line.is_open());
        EXPECT_FALSE(line.gone());
        // Frames queue until the connection is up, as while connecting.
        ASSERT_EQ(line.write_frame(Bytes{0x10, 0x21, 0x10, 0x03}), 0);
        EXPECT_EQ(line.wait_connected(50), -1);
        EXPECT_EQ(errno, ETIMEDOUT);
        EXPECT_TRUE(line.resolving());
        ASSERT_EQ(line.wait_connected(3000), 0) << message(line);
    }
    EXPECT_FALSE(line.resolving());
    const int peer = ::accept(l.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(recv_some(peer, 4), (Bytes{0x10, 0x21, 0x10, 0x03}));
    ASSERT_EQ(::send(peer, "ab", 2, 0), 2);
    EXPECT_EQ(read_some(line, 2), (Bytes{'a', 'b'}));
    ::close(peer);

    // Without the delay: the real lookup, a numeric host at once.
    ASSERT_EQ(line.open(url.c_str(), {}), 0);
    ASSERT_EQ(line.wait_connected(3000), 0) << message(line);
    ::close(::accept(l.fd, nullptr, nullptr));
    ASSERT_EQ(line.open(l.url("tcp").c_str(), {}), 0);
    EXPECT_FALSE(line.resolving());
    EXPECT_GE(line.fd(), 0);
}

TEST(RemoteLine, ClosingWhileTheNameIsResolvedLeavesNothingBehind) {
    // glibc's worker may still hold a lookup when close() comes; the sanitizer run checks
    // that none is freed under it or lost.
    for (const char* url : {"tcp://localhost:9", "rfc2217://no-such-host.invalid:9"}) {
        for (int i = 0; i < 20; ++i) {
            platform::Line line;
            ASSERT_EQ(line.open(url, {}), 0) << url;
            if (i % 2 == 1)
                line.close();
            // else the destructor closes
        }
    }
    {
        const SlowNames slow(5000); // answered, then held: closed in the hold
        platform::Line line;
        ASSERT_EQ(line.open("tcp://localhost:9", {}), 0);
        ASSERT_EQ(line.write_frame(Bytes{0x10, 0x03}), 0);
        ::usleep(20000);
        EXPECT_TRUE(line.resolving());
        line.close();
        EXPECT_FALSE(line.is_open());
        EXPECT_FALSE(line.resolving());
    }
}

} // namespace
