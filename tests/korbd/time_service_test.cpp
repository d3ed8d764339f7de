// The time service inside a running korbd service: timing packets on a pseudo-terminal, a fake
// PPS edge source, test sockets in chronyd's place, and a gpsd client watching with pps:true.
#include "korbd/service.h"
#include "korbd/time_service.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The realtime clock, because the packets must name the second the system clock is in: the offsets
// checked at the end are measured against that clock.
timespec now_rt() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// An edge 20 ms before each call: as if the pulse had just come before the packet.
class FakeEdges final : public korbd::PpsSource {
public:
    // Each call makes a new edge with the next sequence number, so the pairer does not take it for
    // a repeat. At 20 ms old it is also well inside the one-second limit.
    std::optional<korbd::Edge> latest() override {
        timespec t = now_rt();
        t.tv_nsec -= 20000000;
        // Borrows a second when the subtraction goes below zero: 5000000 ns becomes -15000000,
        // then 985000000 in the second before.
        if (t.tv_nsec < 0) {
            t.tv_nsec += 1000000000;
            --t.tv_sec;
        }
        return korbd::Edge{t, ++sequence_};
    }
    const std::string& error() const override { return error_; }

private:
    std::uint32_t sequence_ = 0;
    std::string error_;
};

// Wraps a payload the way the receiver does: 0x10, the code, the data, then 0x10 0x03. A 0x10
// inside the data is doubled, or a following 0x03 would look like the end of the packet. Data 10
// 03 goes out as 10 10 03.
std::vector<std::uint8_t> frame(std::uint8_t code, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out{0x10, code};
    for (const std::uint8_t b : data) {
        out.push_back(b);
        if (b == 0x10)
            out.push_back(b);
    }
    out.push_back(0x10);
    out.push_back(0x03);
    return out;
}

// Writes the low bytes of v with the highest first, filling from the last position backwards. The
// buffer must already reach at + bytes, since nothing is appended: 18 in two bytes at 7 sets d[7]
// = 0 and d[8] = 18.
void put_be(std::vector<std::uint8_t>& d, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        d[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xFF);
}

// 0x8F-AB in the GPS form naming this Unix second.
std::vector<std::uint8_t> timing_packet(std::int64_t unix_s) {
    // The reverse of what packet_utc_second does. For 1798138800 this gives 1482174018, which
    // splits into week 2450 and time of week 414018.
    const std::int64_t gps = unix_s - 315964800 + 18;
    // Bytes that are not set below stay zero, which keeps the packet in the GPS form with its
    // calendar fields empty.
    std::vector<std::uint8_t> d(17);
    d[0] = 0xAB;
    put_be(d, 1, static_cast<std::uint64_t>(gps % 604800), 4);
    put_be(d, 5, static_cast<std::uint64_t>(gps / 604800), 2);
    put_be(d, 7, 18, 2);
    return frame(0x8F, d);
}

// 0x8F-AC: doing fixes, PPS generated, no alarms.
std::vector<std::uint8_t> supplemental_timing() {
    // Apart from the subcode only byte 64 is set. The zeros elsewhere are what says doing fixes
    // and no alarms.
    std::vector<std::uint8_t> d(68);
    d[0] = 0xAC;
    d[64] = 1;
    return frame(0x8F, d);
}

// Stands in for chronyd's end of a SOCK refclock. The caller closes the descriptor and removes the
// path. The socket does not block, so drain can tell an empty queue from a late datagram without
// hanging.
int bind_dgram(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
    return fd;
}

// Reads until recv returns something other than a full sample, normally the error for an empty
// queue. It does not wait, so call it only after the service has stopped sending.
std::vector<korbd::SockSample> drain(int fd) {
    std::vector<korbd::SockSample> out;
    korbd::SockSample s{};
    while (::recv(fd, &s, sizeof s, 0) == static_cast<ssize_t>(sizeof s))
        out.push_back(s);
    return out;
}

// Runs the whole path: a timing packet written to the pseudo-terminal must come out as a serial
// sample, a pulse sample and a PPS object for the gpsd client. The service runs on its own thread
// while the test feeds it, and the results are compared after that thread has ended.
TEST(TimeService, SerialAndPulseSamplesGatedAndPpsForGpsdClients) {
    char dir_template[] = "/tmp/korbd-time-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    // Not blocking, so the read that later collects korbd's queries returns when there is no more
    // to read.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char slave[64];
    ASSERT_EQ(::ptsname_r(master, slave, sizeof slave), 0);

    // Both sockets are bound before the service starts, so the paths in the configuration already
    // have a reader when the first sample goes out.
    const int serial_fd = bind_dgram(dir + "/serial.sock");
    const int pps_fd = bind_dgram(dir + "/pps.sock");
    const std::string conf = dir + "/korbd.conf";
    // Port 0 lets the system choose a free port, so tests running side by side do not collide. The
    // number chosen is read back from bound() below.
    std::ofstream(conf) << "gpsd = 127.0.0.1:0\n[COM1]\nchrony_sock = " << dir
                        << "/serial.sock\npps = /dev/pps-fake\nchrony_pps_sock = " << dir
                        << "/pps.sock\n";
    const std::string ports = std::string("COM1=") + slave;

    std::FILE* log_file = std::tmpfile();
    korbd::Log log(log_file);
    korbd::Options options;
    options.config_path = conf;
    platform::PortSources sources;
    // The sources hold bare pointers, so ports and dir must outlive the service's use of them.
    sources.ports_env = ports.c_str();
    sources.config_home = dir.c_str();
    // Directories that do not exist keep the serial ports of the machine running the test out of
    // the map.
    sources.sys_class_tty = "/nonexistent";
    sources.dev = "/nonexistent";
    korbd::Service service(options, sources, log);
    std::string pps_path;
    // The factory stands in for opening a real PPS device. It records the path it was asked for,
    // which shows that the pps line of the configuration arrived.
    korbd::TimeService time(service, [&](const std::string& path) {
        pps_path = path;
        return std::make_unique<FakeEdges>();
    });
    ASSERT_TRUE(service.start());
    // Holds as soon as start returns: the time service asks for its edge source during start, so
    // it has to be attached before that.
    EXPECT_EQ(pps_path, "/dev/pps-fake");
    ASSERT_EQ(service.gpsd().bound().size(), 1u);
    const std::uint16_t gpsd_port = service.gpsd().bound()[0].port;
    // From here to the join the service belongs to this thread. The port was read before it, the
    // counters are read after it, and stop is posted to it.
    std::thread loop([&] { service.run(); });

    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(gpsd_port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string watch = "?WATCH={\"enable\":true,\"json\":true,\"pps\":true};\n";
    ASSERT_EQ(::send(client, watch.data(), watch.size(), 0), static_cast<ssize_t>(watch.size()));
    // Gives the service time to accept the client and handle the WATCH. A PPS object sent before
    // that would be missed and the count of three would fail.
    std::this_thread::sleep_for(300ms);

    auto write = [&](const std::vector<std::uint8_t>& b) {
        ASSERT_EQ(::write(master, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    };
    // Without the supplemental report the time is not trusted: held back.
    write(timing_packet(now_rt().tv_sec));
    // Lets this packet be judged before the first supplemental report arrives. It accounts for the
    // single suppressed sample in the counters below.
    std::this_thread::sleep_for(200ms);
    std::vector<std::int64_t> named;
    for (int i = 0; i < 3; ++i) {
        write(supplemental_timing());
        std::this_thread::sleep_for(50ms);
        // Read just before the packet is written, so the arrival falls after the start of the
        // named second and within a second of it. A round takes about 350 ms, so two rounds may
        // name the same second, and both must still be sent.
        named.push_back(now_rt().tv_sec);
        write(timing_packet(named.back()));
        std::this_thread::sleep_for(300ms);
    }
    std::this_thread::sleep_for(200ms);

    // What korbd sent the receiver: the UTC parameters asked for at open.
    std::vector<std::uint8_t> to_rx(65536);
    const ssize_t n = ::read(master, to_rx.data(), to_rx.size());
    to_rx.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    // The query 0x2F in its frame. It is searched for inside the bytes read because the other
    // queries sent at open surround it.
    const std::vector<std::uint8_t> utc_query = {0x10, 0x2F, 0x10, 0x03};
    EXPECT_NE(std::search(to_rx.begin(), to_rx.end(), utc_query.begin(), utc_query.end()),
              to_rx.end());

    std::string got;
    char buf[65536];
    // Collects what the client was sent until 200 ms pass in silence. The socket blocks, so poll
    // has to come before recv.
    while (true) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            break;
        const ssize_t r = ::recv(client, buf, sizeof buf, 0);
        if (r <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(r));
    }
    // Posted so that stop runs on the service's own thread and not beside it. After the join, the
    // sockets and counters can be read without a lock.
    boost::asio::post(service.io(), [&] { service.stop(); });
    loop.join();

    const auto serial = drain(serial_fd);
    const auto pulses = drain(pps_fd);
    // ASSERT, because the loop below indexes both lists up to 2.
    ASSERT_EQ(serial.size(), 3u);
    ASSERT_EQ(pulses.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const korbd::SockSample& s = serial[i];
        EXPECT_EQ(s.magic, korbd::kSockMagic);
        EXPECT_EQ(s.pulse, 0);
        EXPECT_EQ(s.leap, 0);
        // True second minus the arrival, which came within the test's pause of it.
        const double true_minus_tv =
            static_cast<double>(named[i] - s.tv.tv_sec) - static_cast<double>(s.tv.tv_usec) * 1e-6;
        // Recomputed from the datagram alone: with second 100 named and a stamp of 100.250000 the
        // offset must be -0.25. The tolerance of 1 us is the resolution of the stamp.
        EXPECT_NEAR(s.offset, true_minus_tv, 1e-6);
        EXPECT_LT(s.offset, 0.0);
        EXPECT_GT(s.offset, -1.0);
        const korbd::SockSample& p = pulses[i];
        EXPECT_EQ(p.pulse, 1);
        // Edge system time minus its second, wrapped: the fraction of the edge's stamp.
        double frac =
            static_cast<double>(p.tv.tv_sec - named[i]) + static_cast<double>(p.tv.tv_usec) * 1e-6;
        // Wraps into half a second either way, as the pairer does. An edge 0.88 s after the named
        // second counts as 0.12 s before the next one, so -0.12 is expected.
        frac -= std::round(frac);
        EXPECT_NEAR(p.offset, frac, 1e-6);
    }
    // The argument is the COM number. Three rounds were sent, and the packet written before them
    // was held back for want of a timing status.
    const korbd::TimeCounters& c = time.counters(1);
    EXPECT_EQ(c.sent, 3u);
    EXPECT_EQ(c.pulses_sent, 3u);
    EXPECT_EQ(c.failed, 0u);
    EXPECT_EQ(c.suppressed[static_cast<std::size_t>(korbd::Suppress::NoTimingStatus)], 1u);
    // The total equals that one reason's count, so no other packet was held back for some other
    // reason.
    EXPECT_EQ(c.suppressed_total(), 1u);
    ASSERT_TRUE(c.last_offset);
    EXPECT_NEAR(*c.last_offset, serial[2].offset, 1e-6); // the datagram's tv lost the ns

    int pps_objects = 0;
    std::size_t at = 0;
    // Finds the objects by their opening text, so class has to be the first key. Other replies in
    // the stream, such as the answer to the WATCH, are passed over.
    while ((at = got.find("{\"class\":\"PPS\"", at)) != std::string::npos) {
        const auto end = got.find('\n', at);
        const auto j = nlohmann::json::parse(got.substr(at, end - at));
        EXPECT_EQ(j["device"], slave);
        EXPECT_EQ(j["real_nsec"], 0);
        // The true time is the named second with no fraction, as a pulse marks a whole second. The
        // clock time below is the edge as the system saw it.
        EXPECT_EQ(j["real_sec"], named[static_cast<std::size_t>(pps_objects)]);
        EXPECT_EQ(j["clock_sec"], pulses[static_cast<std::size_t>(pps_objects)].tv.tv_sec);
        // The object carries nanoseconds and the datagram microseconds, so they are compared after
        // the same truncation.
        EXPECT_EQ(j["clock_nsec"].get<long>() / 1000,
                  pulses[static_cast<std::size_t>(pps_objects)].tv.tv_usec);
        ++pps_objects;
        at = end;
    }
    EXPECT_EQ(pps_objects, 3) << got;

    ::close(client);
    ::close(serial_fd);
    ::close(pps_fd);
    ::close(master);
    std::fclose(log_file);
    ::unlink((dir + "/serial.sock").c_str());
    ::unlink((dir + "/pps.sock").c_str());
    ::unlink(conf.c_str());
    ::rmdir(dir.c_str());
}

} // namespace
