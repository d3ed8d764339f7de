// A receiver port on a pseudo-terminal: packets folded into the state and handed on with the
// time their first byte was read, the queries it sends, and its reopening after the line went.
#include "korbd/receiver_port.h"
#include "tests/platform/com_port_peer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Recorded {
    std::uint8_t code;
    std::uint32_t changes;
    timespec arrival;
};

class Events final : public korbd::PortEvents {
public:
    void packet(const korbd::PacketEvent& e) override {
        packets.push_back({e.packet.code, e.changes, e.arrival});
    }
    void bytes(korbd::ReceiverPort&, std::span<const std::uint8_t> b, const timespec&) override {
        raw += b.size();
    }
    void opened(korbd::ReceiverPort&) override { ++opens; }
    void closed(korbd::ReceiverPort&) override { ++closes; }
    std::vector<Recorded> packets;
    std::size_t raw = 0;
    int opens = 0, closes = 0;
};

double seconds(const timespec& t) {
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double realtime() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return seconds(t);
}

// Ticks every 20 ms on a loop; the longest wait between two ticks shows any hold of the loop.
class LoopHoldMeter {
public:
    explicit LoopHoldMeter(boost::asio::io_context& io) : tick_(io) { arm(); }
    void stop() { tick_.cancel(); }
    std::chrono::steady_clock::duration worst() const { return worst_; }

private:
    void arm() {
        tick_.expires_after(20ms);
        tick_.async_wait([this](const boost::system::error_code& ec) {
            const auto now = std::chrono::steady_clock::now();
            worst_ = std::max(worst_, now - last_);
            last_ = now;
            if (!ec)
                arm();
        });
    }
    boost::asio::steady_timer tick_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration worst_{};
};

struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        char name[64];
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
            ::ptsname_r(master, name, sizeof name) == 0)
            slave = name;
    }
    ~Pty() { close(); }
    void close() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void write(const std::vector<std::uint8_t>& b) const {
        ASSERT_EQ(::write(master, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    std::vector<std::uint8_t> read() const {
        std::vector<std::uint8_t> got(4096);
        const ssize_t n = ::read(master, got.data(), got.size());
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return got;
    }
};

// 0x41, GPS time: tow 302400 s, week 2345, UTC offset 18 s; framed.
const std::vector<std::uint8_t> kTimeFrame = {0x10, 0x41, 0x48, 0x93, 0xA8, 0x00, 0x09,
                                              0x29, 0x41, 0x90, 0x00, 0x00, 0x10, 0x03};

std::string read_log(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char b[512];
    while (std::fgets(b, sizeof b, f))
        text += b;
    return text;
}

TEST(ReceiverPort, PacketsCarryTheReadTimeOfTheirFirstByte) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    boost::asio::io_context io;
    std::FILE* log_file = std::tmpfile();
    korbd::Log log(log_file);
    Events ev;
    platform::LineSettings line;
    korbd::ReceiverPort port(io, 3, pty.slave, line, log, ev);
    ASSERT_TRUE(port.start());
    EXPECT_EQ(ev.opens, 1);
    EXPECT_TRUE(port.activated().has_value());
    io.run_for(100ms);
    // The queries went out at open: satellites, health, time, selection, I/O options.
    const std::vector<std::uint8_t> sent = pty.read();
    const std::vector<std::uint8_t> want = {0x10, 0x3C, 0x00, 0x10, 0x03, 0x10, 0x26,
                                            0x10, 0x03, 0x10, 0x21, 0x10, 0x03, 0x10,
                                            0x24, 0x10, 0x03, 0x10, 0x35, 0x10, 0x03};
    EXPECT_EQ(sent, want);

    // Garbage, a frame's first half, a pause, the rest: the packet is stamped with the first
    // half's read, not the second's.
    pty.write({0x00, 0x7F, 0x55});
    const double before_first = realtime();
    pty.write({kTimeFrame.begin(), kTimeFrame.begin() + 5});
    io.run_for(300ms);
    const double before_second = realtime();
    pty.write({kTimeFrame.begin() + 5, kTimeFrame.end()});
    io.run_for(100ms);
    ASSERT_EQ(ev.packets.size(), 1u);
    EXPECT_EQ(ev.packets[0].code, 0x41);
    EXPECT_TRUE(ev.packets[0].changes & rx::ChangedTime);
    const double arrival = seconds(ev.packets[0].arrival);
    EXPECT_GE(arrival, before_first);
    EXPECT_LT(arrival, before_second);
    EXPECT_EQ(port.state().time.week, 2345);
    EXPECT_EQ(ev.raw, 3 + kTimeFrame.size());

    // A frame longer than any packet is dropped whole; the one after it still arrives.
    std::vector<std::uint8_t> huge = {0x10, 0x41};
    huge.insert(huge.end(), 700, 0x20);
    huge.insert(huge.end(), {0x10, 0x03});
    pty.write(huge);
    pty.write(kTimeFrame);
    io.run_for(100ms);
    ASSERT_EQ(ev.packets.size(), 2u);
    EXPECT_EQ(ev.packets[1].code, 0x41);
    // The three bytes before the first frame and the 188 left after the huge one's cut at 512
    // are garbage; its DLE ETX is not.
    EXPECT_EQ(port.link().garbage_bytes, 3u + 188u);
    EXPECT_EQ(port.link().frames_cut, 1u);
    EXPECT_EQ(port.link().packets, 2u);

    // A frame cut by the next one's DLE: the packet is stamped with the read that held that
    // DLE, whether its identifier came in the same read or in the next.
    const auto stamped_between = [&](const std::vector<std::uint8_t>& first,
                                     const std::vector<std::uint8_t>& second) {
        const std::size_t had = ev.packets.size();
        const double t0 = realtime();
        pty.write(first);
        io.run_for(300ms);
        const double t1 = realtime();
        pty.write(second);
        io.run_for(100ms);
        ASSERT_EQ(ev.packets.size(), had + 1);
        EXPECT_GE(seconds(ev.packets[had].arrival), t0);
        EXPECT_LT(seconds(ev.packets[had].arrival), t1);
    };
    // In the second read.
    pty.write({kTimeFrame.begin(), kTimeFrame.begin() + 5});
    io.run_for(300ms);
    const double before_whole = realtime();
    pty.write(kTimeFrame);
    io.run_for(100ms);
    ASSERT_EQ(ev.packets.size(), 3u);
    EXPECT_GE(seconds(ev.packets[2].arrival), before_whole);
    // At the end of the first read, inside the cut frame and between frames.
    std::vector<std::uint8_t> cut_then_dle(kTimeFrame.begin(), kTimeFrame.begin() + 5);
    cut_then_dle.push_back(0x10);
    stamped_between(cut_then_dle, {kTimeFrame.begin() + 1, kTimeFrame.end()});
    stamped_between({0x10}, {kTimeFrame.begin() + 1, kTimeFrame.end()});
    EXPECT_EQ(port.link().garbage_bytes, 3u + 188u);
    EXPECT_EQ(port.link().frames_cut, 1u);

    // The line goes away: the port closes and says so (korbd_e2e_reopen brings it back).
    pty.close();
    io.run_for(200ms);
    EXPECT_EQ(ev.closes, 1);
    EXPECT_FALSE(port.is_open());
    EXPECT_FALSE(port.activated().has_value());
    port.stop();
    std::fclose(log_file);
}

TEST(ReceiverPort, AMissingDeviceIsNamedOnceAndTriedAgain) {
    boost::asio::io_context io;
    std::FILE* log_file = std::tmpfile();
    korbd::Log log(log_file);
    Events ev;
    korbd::ReceiverPort port(io, 7, "/dev/korb-no-such-port", {}, log, ev);
    EXPECT_FALSE(port.start());
    io.run_for(4500ms); // two more attempts
    port.stop();
    const std::string text = read_log(log_file);
    std::fclose(log_file);
    EXPECT_EQ(text,
              "korbd: error: COM7: /dev/korb-no-such-port: no such device, or the adapter was "
              "unplugged; trying again every 2 s\n");
    EXPECT_EQ(ev.opens, 0);
}

TEST(ReceiverPort, LineChangesEndLaterOnTheLoopInTheOrderAsked) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    boost::asio::io_context io;
    std::FILE* log_file = std::tmpfile();
    korbd::Log log(log_file);
    Events ev;
    korbd::ReceiverPort port(io, 3, pty.slave, {9600}, log, ev);
    ASSERT_TRUE(port.start());
    std::vector<std::pair<std::uint32_t, bool>> ended;
    for (const std::uint32_t baud : {4800u, 19200u})
        port.set_line({baud}, [&, baud](bool ok) { ended.emplace_back(baud, ok); });
    EXPECT_TRUE(ended.empty()) << "never inside the call";
    io.run_for(50ms);
    EXPECT_EQ(ended, (std::vector<std::pair<std::uint32_t, bool>>{{4800, true}, {19200, true}}));
    EXPECT_EQ(port.line(), platform::LineSettings{19200});
    // Closed, the port keeps the line for its next open.
    port.stop();
    port.set_line({38400}, [&](bool ok) { ended.emplace_back(38400, ok); });
    io.run_for(10ms);
    EXPECT_EQ(ended.back(), std::make_pair(38400u, true));
    EXPECT_EQ(port.line(), platform::LineSettings{38400});
    std::fclose(log_file);
}

// Over rfc2217:// the change ends on the server's answer, and the fault this guards against
// is a server that never answers holding the whole loop while the port waits for it.
TEST(ReceiverPort, ARemoteLineChangeEndsOnTheAnswerOrItsLimitWithoutHoldingTheLoop) {
    struct Case {
        const char* name;
        bool mute;
        bool ok;
        platform::LineSettings line_after;
    };
    for (const Case& c : {Case{"acknowledged", false, true, {19200}},
                          Case{"never answered", true, false, {9600}}}) {
        SCOPED_TRACE(c.name);
        test::Listener l;
        boost::asio::io_context io;
        std::FILE* log_file = std::tmpfile();
        korbd::Log log(log_file);
        Events ev;
        korbd::ReceiverPort port(io, 2, l.url("rfc2217"), {9600}, log, ev);
        ASSERT_TRUE(port.start());
        test::ComPortPeer peer(::accept(l.fd, nullptr, nullptr), true, c.mute);
        io.run_for(2100ms); // the batch sent on connect is answered, or settles unanswered
        std::optional<bool> ok;
        const auto t0 = std::chrono::steady_clock::now();
        port.set_line({19200}, [&](bool r) { ok = r; });
        LoopHoldMeter hold(io);
        while (!ok && std::chrono::steady_clock::now() - t0 < 3000ms)
            io.run_for(50ms);
        const auto took = std::chrono::steady_clock::now() - t0;
        hold.stop();
        ASSERT_TRUE(ok.has_value());
        EXPECT_EQ(*ok, c.ok);
        EXPECT_LT(hold.worst(), 300ms);
        if (c.mute) {
            EXPECT_GT(took, 1900ms) << "it waited for the answer";
        }
        EXPECT_LT(took, 2500ms);
        EXPECT_EQ(port.line(), c.line_after);
        EXPECT_EQ(peer.line, platform::LineSettings{19200});
        EXPECT_TRUE(port.is_open());
        port.stop();
        const std::string cause = "korbd: error: COM2: " + l.url("rfc2217") +
                                  ": the server refused the line settings: no answer to "
                                  "SET-BAUDRATE within 2 s\n";
        EXPECT_EQ(read_log(log_file).find(cause) != std::string::npos, c.mute)
            << read_log(log_file);
        std::fclose(log_file);
    }
}

// The settings sent when an rfc2217:// port connects are checked against the server's answer
// on the loop: a server that keeps another speed, or never answers, is named once, in its time
// limit; one that acknowledges adds nothing to the log.
TEST(ReceiverPort, TheServersAnswerToTheSettingsSentOnConnectIsCheckedOnce) {
    struct Case {
        const char* name;
        bool allow, mute;
        const char* warning; // after "COM3: <url>: the server ", empty when none
        std::chrono::milliseconds earliest, latest;
    };
    for (const Case& c :
         {Case{"acknowledged", true, false, "", 0ms, 0ms},
          Case{"refused", false, false,
               "refused 38400 8-O-1 (SET-BAUDRATE: asked for 38400 bit/s, the server kept 9600 "
               "bit/s)",
               0ms, 500ms},
          Case{"never answered", true, true, "did not acknowledge 38400 8-O-1 within 2 s", 1900ms,
               2400ms}}) {
        SCOPED_TRACE(c.name);
        test::Listener l;
        boost::asio::io_context io;
        std::FILE* log_file = std::tmpfile();
        korbd::Log log(log_file);
        Events ev;
        korbd::ReceiverPort port(io, 3, l.url("rfc2217"), {38400, 8, platform::Parity::Odd}, log,
                                 ev);
        ASSERT_TRUE(port.start());
        test::ComPortPeer peer(::accept(l.fd, nullptr, nullptr), c.allow, c.mute);
        const std::string warning = std::string("korbd: warning: COM3: ") + l.url("rfc2217") +
                                    ": the server " + c.warning +
                                    "; the line may run at another speed\n";
        const auto t0 = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::duration> seen;
        // Well past the limit, so a second report would show.
        while (std::chrono::steady_clock::now() - t0 < 2600ms) {
            io.run_for(20ms);
            if (!seen && read_log(log_file).find("the server") != std::string::npos)
                seen = std::chrono::steady_clock::now() - t0;
        }
        const std::string text = read_log(log_file);
        EXPECT_TRUE(port.is_open());
        port.stop();
        std::fclose(log_file);
        if (*c.warning == 0) {
            EXPECT_EQ(text.find("warning"), std::string::npos) << text;
            EXPECT_EQ(text.find("error"), std::string::npos) << text;
            EXPECT_EQ(peer.line, (platform::LineSettings{38400, 8, platform::Parity::Odd}));
            continue;
        }
        const auto at = text.find(warning);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find("the server", at + warning.size()), std::string::npos)
            << "named once: " << text;
        ASSERT_TRUE(seen.has_value());
        EXPECT_GE(*seen, c.earliest);
        EXPECT_LE(*seen, c.latest);
    }
}

// A host name is resolved off the loop: while one port's name server is slow (held 2 s here),
// another port's packets keep flowing; the slow one connects after its answer, and a name
// that cannot be resolved is named as before, once, and tried again.
TEST(ReceiverPort, ASlowNameServerHoldsOnlyItsOwnPort) {
    platform::delay_name_resolution_for_tests(2000);
    test::Listener slow_l, fast_l;
    boost::asio::io_context io;
    std::FILE* log_file = std::tmpfile();
    korbd::Log log(log_file);
    Events slow_ev, fast_ev, none_ev;
    const std::string slow_url = "tcp://localhost:" + std::to_string(slow_l.port);
    korbd::ReceiverPort slow(io, 4, slow_url, {}, log, slow_ev);
    korbd::ReceiverPort fast(io, 5, fast_l.url("tcp"), {}, log, fast_ev);
    korbd::ReceiverPort none(io, 6, "rfc2217://no-such-host.invalid:2217", {}, log, none_ev);
    ASSERT_TRUE(slow.start());
    ASSERT_TRUE(fast.start());
    ASSERT_TRUE(none.start());
    EXPECT_EQ(slow_ev.opens, 1) << "resolving is opened, as connecting is";

    const int fast_peer = ::accept(fast_l.fd, nullptr, nullptr);
    ASSERT_GE(fast_peer, 0);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        while (!done) {
            ::send(fast_peer, kTimeFrame.data(), kTimeFrame.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(50ms);
        }
    });
    LoopHoldMeter hold(io);
    io.run_for(1500ms);
    const std::size_t during = fast_ev.packets.size();
    EXPECT_TRUE(slow.is_open());
    pollfd p{slow_l.fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "no connect before the answer";
    io.run_for(1000ms);
    hold.stop();
    done = true;
    feeder.join();
    EXPECT_LT(hold.worst(), 500ms);
    EXPECT_GE(during, 15u) << "the other port's data kept flowing";

    // Answered: connected, and the queries queued meanwhile went out first.
    const int slow_peer = ::accept(slow_l.fd, nullptr, nullptr);
    ASSERT_GE(slow_peer, 0);
    std::vector<std::uint8_t> got(64);
    pollfd q{slow_peer, POLLIN, 0};
    ASSERT_EQ(::poll(&q, 1, 1000), 1);
    got.resize(static_cast<std::size_t>(std::max<ssize_t>(::recv(slow_peer, got.data(), 5, 0), 0)));
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0x10, 0x3C, 0x00, 0x10, 0x03}));
    ::send(slow_peer, kTimeFrame.data(), kTimeFrame.size(), MSG_NOSIGNAL);
    io.run_for(100ms);
    EXPECT_EQ(slow_ev.packets.size(), 1u);
    EXPECT_TRUE(slow.is_open());
    EXPECT_EQ(slow_ev.closes, 0);

    platform::delay_name_resolution_for_tests(0);
    io.run_for(2100ms); // the unknown name is tried again
    slow.stop();
    fast.stop();
    none.stop();
    ::close(slow_peer);
    ::close(fast_peer);
    const std::string text = read_log(log_file);
    std::fclose(log_file);
    const std::string cause = "korbd: error: COM6: rfc2217://no-such-host.invalid:2217: cannot "
                              "resolve host no-such-host.invalid: ";
    const std::size_t at = text.find(cause);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("; trying again every 2 s\n", at), std::string::npos) << text;
    EXPECT_EQ(text.find(cause, at + 1), std::string::npos) << "named once\n" << text;
    EXPECT_GE(none_ev.closes, 1);
    EXPECT_EQ(none_ev.opens, none_ev.closes);
}

} // namespace
