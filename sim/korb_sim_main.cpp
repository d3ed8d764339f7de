// korb_sim: simulated or replayed receivers on pseudo-terminals, one per COM number, until
// interrupted. The loop sleeps until a client sends or changes its line, or the next
// receiver duty falls due.
#include "run_options.h"
#include "run_pty.h"
#include "run_replay.h"
#include "sim_model.h"

#include "korb/k_frame.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;

constexpr double kReplayStartDelay = 0.2; // seconds

void on_signal(int) {
    g_stop = 1;
}

// Its own copy of platform::UniqueFile: the simulator builds on the packet library alone.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A recording replayed on one line.
struct Replay {
    std::string file;
    sim::ReplayPlan plan;
    bool started = false; // a client has set its line or sent: the replay runs
    bool ended = false;
    double t0 = 0;        // wall seconds of the replay's time 0 (the --start point)
    std::size_t next = 0; // piece to send, and bytes of it already sent
    std::size_t sent = 0;
    double loop_base = 0; // capture seconds of earlier rounds
    bool blocked = false; // the client's side is full: wait until it reads
    korb::KORBPKT cmd{};
    std::uint64_t commands = 0;
};

struct Port {
    int com = 0;
    sim::Pty pty;
    std::string link;
    bool gone = false;
    std::unique_ptr<sim::Receiver> rx;
    std::unique_ptr<Replay> replay;
    std::array<std::uint8_t, 4096> pending{};
    std::size_t pending_len = 0, pending_off = 0;
};

void record(std::FILE* f, double t, int com, const char* dir, const std::uint8_t* b,
            std::size_t n) {
    if (f == nullptr || n == 0)
        return;
    std::fprintf(f, "%.3f COM%d %s", t, com, dir);
    for (std::size_t i = 0; i < n; ++i)
        std::fprintf(f, " %02X", b[i]);
    std::fputc('\n', f);
}

void drop_port(Port& p, const char* why) {
    // The link goes first: a client that sees the hang-up finds no stale link.
    p.gone = true;
    if (!p.link.empty())
        ::unlink(p.link.c_str());
    p.link.clear();
    p.pty.close();
    std::fprintf(stderr, "korb_sim: COM%d %s\n", p.com, why);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::int64_t realtime_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Starts the model at the host's current GPS second; returns the host time of that second.
std::int64_t start_at_host_clock(sim::Config& c) {
    const std::int64_t now = realtime_ms();
    const std::int64_t unix_s = now / 1000;
    std::int64_t gps = unix_s - sim::kGpsEpochUnixS + c.leap_seconds;
    gps = unix_s - sim::kGpsEpochUnixS + sim::utc_offset_at(gps, c.leap_seconds, c.leap);
    c.start_week = static_cast<std::uint16_t>(gps / 604800);
    c.start_tow = static_cast<double>(gps % 604800);
    return unix_s * 1000;
}

// Writes what the receiver has queued; when the client does not read, the rest is lost, as
// on a serial line without a listener.
void send_output(Port& p, std::FILE* rec, double t) {
    for (;;) {
        if (p.pending_off == p.pending_len) {
            p.pending_off = 0;
            p.pending_len = sim::take_output(*p.rx, p.pending);
            if (p.pending_len == 0)
                return;
        }
        const ssize_t w = ::write(p.pty.master(), p.pending.data() + p.pending_off,
                                  p.pending_len - p.pending_off);
        if (w <= 0) {
            p.pending_off = p.pending_len = 0;
            while (sim::take_output(*p.rx, p.pending) > 0) {
            }
            return;
        }
        record(rec, t, p.com, "out", p.pending.data() + p.pending_off, static_cast<std::size_t>(w));
        p.pending_off += static_cast<std::size_t>(w);
    }
}

// Sends the replay's pieces that are due; returns the wall second the next one is due (or a
// large value), and leaves `blocked` set when the client's side is full.
double send_replay(Port& p, Replay& r, const sim::RunOptions& o, double now, std::FILE* rec) {
    constexpr double kNever = 1e18;
    if (!r.started || r.ended)
        return kNever;
    if (now < r.t0)
        return r.t0;
    const auto& pieces = r.plan.pieces;
    while (true) {
        if (r.next == pieces.size()) {
            if (!o.replay_loop || r.plan.period <= 0) {
                r.ended = true;
                std::fprintf(stderr, "korb_sim: COM%d replay of '%s' ended\n", p.com,
                             r.file.c_str());
                return kNever;
            }
            r.loop_base += r.plan.period - o.replay_start_s;
            r.next = 0;
            while (r.next < pieces.size() && pieces[r.next].t < o.replay_start_s)
                ++r.next;
            continue;
        }
        const sim::ReplayPiece& piece = pieces[r.next];
        if (o.speed > 0) {
            const double due = r.t0 + (r.loop_base + piece.t - o.replay_start_s) / o.speed;
            if (due > now)
                return due;
        }
        const std::uint8_t* from = r.plan.bytes.data() + piece.begin + r.sent;
        const std::size_t left = piece.end - piece.begin - r.sent;
        const ssize_t w = ::write(p.pty.master(), from, left);
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            return kNever;
        if (w > 0) {
            record(rec, now, p.com, "out", from, static_cast<std::size_t>(w));
            r.sent += static_cast<std::size_t>(w);
        }
        if (w <= 0 || static_cast<std::size_t>(w) < left) {
            r.blocked = true;
            return kNever;
        }
        r.sent = 0;
        ++r.next;
    }
}

bool load_replay(const std::string& path, sim::ReplayPlan& plan) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(f),
                                    std::istreambuf_iterator<char>()};
    if (f.bad())
        return false;
    plan = sim::plan_replay(std::move(bytes));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    sim::RunOptions o;
    if (const int status = sim::parse_options(argc, argv, o); status >= 0)
        return status;

    File rec;
    if (!o.record_path.empty()) {
        rec.reset(std::fopen(o.record_path.c_str(), "w"));
        if (!rec)
            return sim::fail_run("cannot write the record file '%s': %s", o.record_path.c_str(),
                                 std::strerror(errno));
    }
    if (!o.link_dir.empty()) {
        // The folder is made when missing, as for a fresh checkout's example.
        std::error_code ec;
        std::filesystem::create_directories(o.link_dir, ec);
        struct stat st {};
        if (::stat(o.link_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return sim::fail_run(
                "--link '%s' is not a directory and cannot be made one: %s", o.link_dir.c_str(),
                (ec ? ec : std::error_code(errno, std::generic_category())).message().c_str());
    }

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::int64_t host_ms0 = 0; // --realtime: host time of the model's time 0
    if (o.realtime)
        host_ms0 = start_at_host_clock(o.base);

    const std::size_t count = o.replay.empty() ? o.kinds.size() : o.replay.size();
    std::vector<Port> ports(count);
    int status = 0;
    for (std::size_t i = 0; i < count && status == 0; ++i) {
        Port& p = ports[i];
        p.com = static_cast<int>(i + 1);
        // Clients open at the receivers' speed in 8-O-1, whatever one receiver runs.
        const std::uint8_t baud = o.base.line.baud;
        if (o.replay.empty()) {
            sim::Config cfg = o.base;
            cfg.seed = o.base.seed + i;
            cfg.personality =
                o.kinds[i] == "timing" ? sim::Personality::Timing : sim::Personality::Nav;
            if (o.kinds[i] == "mismatch")
                // One step lower (4800 at the default): the clients' 8-O-1 does not reach it.
                cfg.line.baud = baud > 5 ? static_cast<std::uint8_t>(baud - 1) : 6;
            for (const auto& [com, f] : o.faults)
                if (com == 0 || com == p.com)
                    sim::parse_fault(f, cfg);
            p.rx = std::make_unique<sim::Receiver>();
            sim::init(*p.rx, cfg);
        } else {
            p.replay = std::make_unique<Replay>();
            Replay& r = *p.replay;
            r.file = o.replay[i];
            errno = 0;
            if (!load_replay(r.file, r.plan)) {
                status = sim::fail_run("cannot read the capture '%s': %s", r.file.c_str(),
                                       std::strerror(errno ? errno : EIO));
                break;
            }
            if (r.plan.first_damage)
                std::fprintf(stderr,
                             "korb_sim: '%s' is damaged from byte %zu on (a frame cut short or "
                             "abandoned); the rest replays as it was recorded\n",
                             r.file.c_str(), *r.plan.first_damage);
            while (r.next < r.plan.pieces.size() && r.plan.pieces[r.next].t < o.replay_start_s)
                ++r.next;
        }
        if (!p.pty.open(baud)) {
            status = sim::fail_run("cannot create a pseudo-terminal: %s", std::strerror(errno));
            break;
        }
        if (p.rx)
            sim::set_client_line(*p.rx, p.pty.client_line());
        if (!o.link_dir.empty()) {
            p.link = o.link_dir + "/COM" + std::to_string(p.com);
            ::unlink(p.link.c_str());
            if (::symlink(p.pty.path().c_str(), p.link.c_str()) != 0) {
                status = sim::fail_run("cannot create the link '%s': %s", p.link.c_str(),
                                       std::strerror(errno));
                p.link.clear();
                break;
            }
        }
        std::printf("COM%d %s\n", p.com, p.pty.path().c_str());
        std::fflush(stdout);
    }

    const auto t0 = std::chrono::steady_clock::now();
    std::int64_t done_ms = 0; // receiver milliseconds already advanced
    std::array<std::uint8_t, 4096> buf{};
    std::vector<pollfd> pfds;
    std::vector<Port*> polled;
    while (status == 0 && !g_stop) {
        const double now = seconds_since(t0);
        // Receiver time due now: the host clock's, or wall time at the chosen speed.
        const std::int64_t target = o.realtime ? realtime_ms() - host_ms0
                                               : static_cast<std::int64_t>(now * 1000.0 * o.speed);
        const auto step = static_cast<std::uint32_t>(std::max<std::int64_t>(0, target - done_ms));
        done_ms += step;

        std::int64_t next_event = INT64_MAX; // receiver time of the next duty
        double next_due = 1e18;              // wall second of the next replay piece
        for (Port& p : ports) {
            if (p.gone)
                continue;
            if (p.rx) {
                // A client that cleared the notice flag gets its settings read each second.
                if (!p.pty.notices() && p.rx->now_ms / 1000 != (p.rx->now_ms + step) / 1000)
                    sim::set_client_line(*p.rx, p.pty.client_line());
                sim::advance(*p.rx, step);
                if (p.rx->counters.line_gone) {
                    drop_port(p, "line gone (fault)");
                    continue;
                }
                send_output(p, rec.get(), now);
                next_event = std::min(next_event, sim::next_event_ms(*p.rx));
            } else if (!p.replay->blocked) {
                next_due = std::min(next_due, send_replay(p, *p.replay, o, now, rec.get()));
            }
        }
        if (rec)
            std::fflush(rec.get());

        // Sleep until the first of: the next receiver duty, the next replay piece, a client.
        double wait_s = 1.0;
        if (next_event != INT64_MAX) {
            const double ms_left = static_cast<double>(next_event - done_ms);
            if (o.realtime)
                wait_s = std::min(
                    wait_s, static_cast<double>(host_ms0 + next_event - realtime_ms()) / 1000.0);
            else
                wait_s = std::min(wait_s, (static_cast<double>(next_event) / o.speed / 1000.0) -
                                              seconds_since(t0));
            (void)ms_left;
        }
        wait_s = std::min(wait_s, next_due - seconds_since(t0));
        if (wait_s < 0)
            wait_s = 0;
        pfds.clear();
        polled.clear();
        for (Port& p : ports) {
            if (p.gone)
                continue;
            short events = POLLIN;
            if (p.replay && p.replay->blocked)
                events |= POLLOUT;
            pfds.push_back({p.pty.master(), events, 0});
            polled.push_back(&p);
        }
        const auto ns = static_cast<long>(std::ceil(wait_s * 1e9));
        const timespec ts{static_cast<time_t>(ns / 1000000000L), ns % 1000000000L};
        if (::ppoll(pfds.data(), pfds.size(), &ts, nullptr) <= 0)
            continue;
        for (std::size_t k = 0; k < pfds.size(); ++k) {
            Port& p = *polled[k];
            const short rev = pfds[k].revents;
            if (rev & (POLLERR | POLLNVAL)) {
                drop_port(p, "line failed");
                continue;
            }
            if ((rev & POLLOUT) && p.replay)
                p.replay->blocked = false;
            if (!(rev & POLLIN))
                continue;
            const double t = seconds_since(t0);
            for (;;) {
                bool changed = false;
                const std::size_t n = p.pty.read(buf, changed);
                if (changed && p.rx)
                    sim::set_client_line(*p.rx, p.pty.client_line());
                if (p.replay && (changed || n > 0) && !p.replay->started) {
                    // The first client to set its line or send starts the replay, a moment
                    // later: clients often flush the line right after setting it.
                    p.replay->started = true;
                    p.replay->t0 = t + kReplayStartDelay;
                }
                if (n == 0) {
                    if (!changed)
                        break;
                    continue;
                }
                record(rec.get(), t, p.com, "in", buf.data(), n);
                if (p.rx) {
                    if (!p.pty.notices())
                        sim::set_client_line(*p.rx, p.pty.client_line());
                    sim::feed(*p.rx, {buf.data(), n});
                } else {
                    // A recording cannot answer: commands are read, counted and dropped.
                    for (std::size_t i = 0; i < n; ++i) {
                        korb::korb_input_proc(p.replay->cmd, buf[i]);
                        if (p.replay->cmd.status == korb::ParseComplete)
                            ++p.replay->commands;
                    }
                }
            }
        }
    }
    for (Port& p : ports) {
        if (!p.link.empty())
            ::unlink(p.link.c_str());
        if (p.replay && p.replay->commands > 0)
            std::fprintf(stderr,
                         "korb_sim: COM%d: commands dropped (a replay cannot answer): %llu\n",
                         p.com, static_cast<unsigned long long>(p.replay->commands));
    }
    return status;
}
