// Captures the monitor and the console wrote, replayed by korb_sim: korb_dump --port receives
// every packet in order at the capture's own pace (and ten times faster), and the monitor
// records the same packets again.
#include "watch/m3watch.h"

#include "talk/korb_utl.h"
#include "talk/talk_state.h"
#include "tests/tools/sim_capture.h"

#include "sim/run_replay.h"
#include "sim_receiver.h"
#include "tools/dump_core.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using watch_test::Bytes;
using watch_test::SimulatedReceiver;
using Clock = std::chrono::steady_clock;

Bytes read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The packet lines korb_dump gives for these bytes, text between packets left out.
std::vector<std::string> packet_lines(const Bytes& capture) {
    korb::dump::StreamDecoder d(korb::dump::Format::Json);
    std::string out;
    d.feed(capture, out);
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        if (out.compare(at, 6, "{\"id\":") == 0)
            lines.push_back(out.substr(at, nl - at));
    return lines;
}

// Fifteen seconds of a navigation receiver as the monitor's KORB logging writes them.
Bytes monitor_capture(const std::string& dir) {
    SimulatedReceiver com1(sim::Config{});
    watch_test::WatchOnSim sim;
    const char* args[] = {"-c1"};
    if (!com1.pty.master.valid() || !sim.start({&com1}, args))
        return {};
    sim.run(20); // detection and the first fixes
    sim.files.answers.push_back(dir + "/monitor.krb");
    sim.main().LoggingKORB.user_click();
    sim.w.korb_log->Button_Open.user_click();
    sim.w.korb_log->Button_Start.user_click();
    sim.run(75);
    sim.w.korb_log->Button_Stop.user_click();
    sim.w.finish();
    return read_bytes(dir + "/monitor.krb");
}

struct Child {
    pid_t pid = -1;
    int out = -1;
    ~Child() { stop(SIGTERM); }
    void stop(int sig) {
        if (pid > 0) {
            ::kill(pid, sig);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (out >= 0)
            ::close(out);
        out = -1;
    }
};

bool spawn(Child& c, std::vector<std::string> args, const std::string& ports = {}) {
    int p[2];
    if (::pipe(p) != 0)
        return false;
    c.pid = ::fork();
    if (c.pid == 0) {
        ::dup2(p[1], 1);
        ::close(p[0]);
        ::close(p[1]);
        if (!ports.empty())
            ::setenv("KORB_PORTS", ports.c_str(), 1);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(p[1]);
    c.out = p[0];
    return c.pid > 0;
}

// Reads whole lines until want of them are in or the time is up, noting when each arrived.
void read_lines(int fd, std::size_t want, double seconds, std::vector<std::string>& lines,
                std::vector<Clock::time_point>* arrived = nullptr) {
    std::string pending;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    char buf[65536];
    while (lines.size() < want && Clock::now() < until) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 50) <= 0)
            continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        const auto now = Clock::now();
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            lines.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            if (arrived)
                arrived->push_back(now);
        }
    }
}

// The replay's first line, "COM1 PATH": the path.
std::string replay_path(int fd) {
    std::vector<std::string> first;
    read_lines(fd, 1, 10, first);
    return !first.empty() && first[0].rfind("COM1 ", 0) == 0 ? first[0].substr(5) : "";
}

class ReplayEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korb_replay_e2e_XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

// A navigation receiver from its start (fifteen seconds of fixes), each byte through the console's
// storage.
Bytes console_capture(const std::string& dir) {
    const std::string file = dir + "/console.krb";
    std::snprintf(talk::korbfilename, sizeof talk::korbfilename, "%s", file.c_str());
    talk::korbstream = std::fopen(file.c_str(), "wb");
    if (talk::korbstream == nullptr)
        return {};
    for (const std::uint8_t b : korb::test::sim_capture(18))
        talk::store_byte(b);
    if (!talk::close_storage_at_exit())
        return {};
    return read_bytes(file);
}

// Replays the capture in file into korb_dump at speed 1 and 10, then into the monitor.
void check_replay(const Bytes& capture, const std::string& file, const std::string& dir) {
    const std::vector<std::string> want = packet_lines(capture);

    // Each frame's due time in the capture's own seconds, in file order.
    const sim::ReplayPlan plan = sim::plan_replay(capture);
    std::vector<double> due;
    for (const auto& piece : plan.pieces) {
        korb::dump::StreamDecoder d(korb::dump::Format::Json);
        std::string out;
        d.feed({capture.data() + piece.begin, piece.end - piece.begin}, out);
        if (out.rfind("{\"id\":", 0) == 0)
            due.push_back(piece.t);
    }
    ASSERT_EQ(due.size(), want.size());
    const double span = due.back() - due.front();
    ASSERT_GE(span, 13.0); // fifteen seconds of a receiver
    ASSERT_LE(span, 16.0);

    for (const double speed : {1.0, 10.0}) {
        Child replay;
        ASSERT_TRUE(
            spawn(replay, {KORB_SIM_BIN, "--replay", file, "--speed", std::to_string(speed)}));
        const std::string pty = replay_path(replay.out);
        ASSERT_FALSE(pty.empty());
        Child dump;
        ASSERT_TRUE(spawn(dump, {KORB_DUMP, "--port", "COM1"}, "COM1=" + pty));
        std::vector<std::string> got;
        std::vector<Clock::time_point> arrived;
        read_lines(dump.out, want.size(), span / speed + 20, got, &arrived);
        std::vector<double> at; // seconds after the first packet line
        std::vector<std::string> packets;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i].rfind("{\"id\":", 0) == 0) {
                packets.push_back(got[i]);
                at.push_back(std::chrono::duration<double>(arrived[i] - arrived[0]).count());
            }
        ASSERT_EQ(packets.size(), want.size()) << "speed " << speed;
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(packets[i], want[i]) << "packet " << i << " speed " << speed;

        // The pace: the slope of arrival against due time over every packet, so that one
        // packet held up by a loaded machine does not decide it; the start-up before the
        // first packet is not counted.
        double mt = 0, ma = 0;
        for (std::size_t i = 0; i < due.size(); ++i) {
            mt += due[i];
            ma += at[i];
        }
        mt /= static_cast<double>(due.size());
        ma /= static_cast<double>(due.size());
        double sta = 0, stt = 0;
        for (std::size_t i = 0; i < due.size(); ++i) {
            sta += (due[i] - mt) * (at[i] - ma);
            stt += (due[i] - mt) * (due[i] - mt);
        }
        const double took = sta / stt * span;
        std::printf("speed %g: capture %.3f s, replayed in %.3f s (first to last packet %.3f s)\n",
                    speed, span, took, at.back());
        EXPECT_NEAR(took, span / speed, span / speed * 0.02) << "speed " << speed;
        // No packet ahead of its time, and none far behind it.
        for (std::size_t i = 0; i < due.size(); ++i) {
            const double late = at[i] - (due[i] - due.front()) / speed;
            ASSERT_GT(late, -0.05) << "packet " << i << " speed " << speed;
            ASSERT_LT(late, 1.0) << "packet " << i << " speed " << speed;
        }
        dump.stop(SIGINT);
    }

    // The monitor on the replayed line records the same packets again.
    Child replay;
    ASSERT_TRUE(spawn(replay, {KORB_SIM_BIN, "--replay", file, "--speed", "10"}));
    const std::string pty = replay_path(replay.out);
    ASSERT_FALSE(pty.empty());
    watch_test::WatchOnSim watch;
    const char* args[] = {"-c1"};
    ASSERT_TRUE(watch.start_paths({pty}, args));
    watch.files.answers.push_back(dir + "/again.krb");
    watch.main().LoggingKORB.user_click();
    watch.w.korb_log->Button_Open.user_click();
    watch.w.korb_log->Button_Start.user_click();
    // The file is written in blocks: run the monitor for the replay's time and a margin.
    const auto until = Clock::now() + std::chrono::duration<double>(span / 10 + 2);
    while (Clock::now() < until) {
        watch.run(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    watch.run(1);
    watch.w.korb_log->Button_Stop.user_click();
    watch.w.finish();
    EXPECT_EQ(packet_lines(read_bytes(dir + "/again.krb")), want);
}

TEST_F(ReplayEndToEnd, MonitorCapture) {
    const Bytes capture = monitor_capture(dir_);
    ASSERT_GT(capture.size(), 1000u);
    check_replay(capture, dir_ + "/monitor.krb", dir_);
}

TEST_F(ReplayEndToEnd, ConsoleCapture) {
    const Bytes capture = console_capture(dir_);
    ASSERT_GT(capture.size(), 1000u);
    check_replay(capture, dir_ + "/console.krb", dir_);
}

} // namespace
