// korb_sim: simulated receivers on pseudo-terminals, one per COM number, until interrupted.
#include "sim_model.h"

#include "korb_version.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: korb_sim [options]\n"
    "Runs simulated receivers on pseudo-terminals and prints one line \"COMn PATH\" per\n"
    "receiver when it is ready. Runs until interrupted.\n"
    "\n"
    "  --receivers LIST    comma-separated personalities, numbered COM1, COM2, ...:\n"
    "                      nav (navigation), timing, mismatch (navigation receiver whose\n"
    "                      port runs at 4800 baud while clients open at 9600); default nav\n"
    "  --personality P     the same as --receivers P\n"
    "  --link DIR          also create symlinks DIR/COM1, DIR/COM2, ... (removed at exit)\n"
    "  --position LAT,LON,ALT  start position, degrees and metres above the ellipsoid\n"
    "  --seed N            seed of the position noise and signal levels (default 1)\n"
    "  --speed X           receiver seconds per wall second (default 1)\n"
    "  --week W            GPS week at start (default 2345); --tow S: time of week\n"
    "  --week-1024         send 10-bit week numbers\n"
    "  --fault [COMn:]F    a fault, for every receiver or for COMn only; repeatable:\n"
    "                        no-almanac=PRN[,PRN..]  no-ephemeris=PRN[,PRN..]\n"
    "                        reject-time  garbage=N (after every Nth packet)\n"
    "                        cut=N (every Nth frame cut short)  noise=MS[/BYTES]\n"
    "                        silence=AT/FOR (seconds)  line-gone=AT (seconds)\n"
    "                        mismatch-silent (a mismatched line gets nothing, not garbage)\n"
    "  --record FILE       write everything sent and received, one line per chunk\n"
    "  --help              this text; --version: the version\n";

volatile sig_atomic_t g_stop = 0;

void on_signal(int) {
    g_stop = 1;
}

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        reset();
        fd = o.fd;
        o.fd = -1;
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Its own copy of platform::UniqueFile: the simulator builds on the packet library alone.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct Port {
    int com = 0;
    std::unique_ptr<sim::Receiver> rx;
    Fd master, slave; // the slave stays open so the master never sees a hang-up
    std::string path, link;
    std::array<std::uint8_t, 4096> pending{};
    std::size_t pending_len = 0, pending_off = 0;
    bool gone = false;
};

// One error line on standard error; returns the exit status: 2 for a usage error.
int fail(const char* fmt, const char* a = "", const char* b = "") {
    std::fprintf(stderr, "korb_sim: ");
    std::fprintf(stderr, fmt, a, b);
    std::fprintf(stderr, "\n");
    return 2;
}

// The same for a failure while running (a file, a link, a pseudo-terminal): status 1.
int fail_run(const char* fmt, const char* a = "", const char* b = "") {
    fail(fmt, a, b);
    return 1;
}

bool parse_double(std::string_view s, double& out) {
    if (s.empty())
        return false;
    std::string tmp(s);
    char* end = nullptr;
    errno = 0;
    out = std::strtod(tmp.c_str(), &end);
    return errno == 0 && end == tmp.c_str() + tmp.size();
}

template <typename T> bool parse_int(std::string_view s, T& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

bool parse_prns(std::string_view s, std::uint32_t& mask) {
    while (!s.empty()) {
        const auto comma = s.find(',');
        int prn = 0;
        if (!parse_int(s.substr(0, comma), prn) || prn < 1 || prn > 32)
            return false;
        mask |= 1u << (prn - 1);
        s = comma == std::string_view::npos ? std::string_view{} : s.substr(comma + 1);
    }
    return mask != 0;
}

// Applies one fault text to f; false when it is not understood.
bool parse_fault(std::string_view s, sim::Config& c) {
    sim::Faults& f = c.faults;
    const auto eq = s.find('=');
    const std::string_view name = s.substr(0, eq);
    const std::string_view val = eq == std::string_view::npos ? "" : s.substr(eq + 1);
    if (name == "reject-time" && val.empty()) {
        f.reject_time_set = true;
        return true;
    }
    if (name == "mismatch-silent" && val.empty()) {
        c.mismatch = sim::MismatchOutput::Nothing;
        return true;
    }
    if (name == "no-almanac")
        return parse_prns(val, f.no_almanac);
    if (name == "no-ephemeris")
        return parse_prns(val, f.no_ephemeris);
    if (name == "garbage")
        return parse_int(val, f.garbage_every) && f.garbage_every > 0;
    if (name == "cut")
        return parse_int(val, f.cut_every) && f.cut_every > 0;
    if (name == "noise") {
        const auto slash = val.find('/');
        if (!parse_int(val.substr(0, slash), f.noise_every_ms) || f.noise_every_ms == 0)
            return false;
        return slash == std::string_view::npos ||
               (parse_int(val.substr(slash + 1), f.noise_bytes) && f.noise_bytes > 0);
    }
    if (name == "silence") {
        const auto slash = val.find('/');
        double at = 0, len = 0;
        if (slash == std::string_view::npos || !parse_double(val.substr(0, slash), at) ||
            !parse_double(val.substr(slash + 1), len) || at < 0 || len <= 0)
            return false;
        f.silence_at_ms = static_cast<std::int64_t>(at * 1000.0);
        f.silence_ms = static_cast<std::uint32_t>(len * 1000.0);
        return true;
    }
    if (name == "line-gone") {
        double at = 0;
        if (!parse_double(val, at) || at < 0)
            return false;
        f.line_gone_at_ms = static_cast<std::int64_t>(at * 1000.0);
        return true;
    }
    return false;
}

speed_t speed_of(std::uint8_t code) {
    switch (code) {
    case 5: return B2400;
    case 6: return B4800;
    case 8: return B19200;
    case 9: return B38400;
    default: return B9600;
    }
}

std::uint8_t code_of(speed_t s) {
    switch (s) {
    case B2400: return 5;
    case B4800: return 6;
    case B9600: return 7;
    case B19200: return 8;
    case B38400: return 9;
    default: return 0; // a speed no receiver port runs at
    }
}

// The client's line as the pseudo-terminal carries it: speed and stop bits only.
sim::ClientLine client_line(int master) {
    sim::ClientLine c;
    c.framing_visible = false;
    termios t{};
    if (::tcgetattr(master, &t) != 0)
        return c;
    c.line.baud = code_of(cfgetispeed(&t));
    c.line.stop_bits = (t.c_cflag & CSTOPB) ? 1 : 0;
    return c;
}

int open_pty(Port& p, std::uint8_t baud) {
    Fd m(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
    if (m.fd < 0 || ::grantpt(m.fd) != 0 || ::unlockpt(m.fd) != 0)
        return -1;
    const char* name = ::ptsname(m.fd);
    if (name == nullptr)
        return -1;
    Fd s(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK));
    if (s.fd < 0)
        return -1;
    termios t{};
    if (::tcgetattr(s.fd, &t) != 0)
        return -1;
    ::cfmakeraw(&t); // no echo, no CR/LF translation
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, speed_of(baud));
    ::cfsetospeed(&t, speed_of(baud));
    if (::tcsetattr(s.fd, TCSANOW, &t) != 0)
        return -1;
    p.path = name;
    p.master = std::move(m);
    p.slave = std::move(s);
    return 0;
}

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
    p.gone = true;
    p.master.reset();
    p.slave.reset();
    std::fprintf(stderr, "korb_sim: COM%d %s\n", p.com, why);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> kinds{"nav"};
    std::string link_dir, record_path;
    double speed = 1.0;
    sim::Config base;
    std::vector<std::pair<int, std::string>> faults; // COM number (0: all) and fault text

    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&](const char*& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::fputs("korb_sim " KORB_VERSION "\n", stdout);
            return 0;
        }
        if (a == "--week-1024") {
            base.week_mod_1024 = true;
            continue;
        }
        const bool takes_value = a == "--receivers" || a == "--personality" || a == "--link" ||
                                 a == "--position" || a == "--seed" || a == "--speed" ||
                                 a == "--fault" || a == "--record" || a == "--week" || a == "--tow";
        if (!takes_value)
            return fail("unknown option '%s' (see --help)", argv[i]);
        if (!value(v))
            return fail("option %s needs a value (see --help)", argv[i]);
        const std::string_view s = v;
        if (a == "--receivers" || a == "--personality") {
            kinds.clear();
            std::string_view rest = s;
            while (true) {
                const auto comma = rest.find(',');
                const std::string_view k = rest.substr(0, comma);
                if (k != "nav" && k != "timing" && k != "mismatch")
                    return fail("unknown receiver kind '%s' in '%s': use nav, timing or mismatch",
                                std::string(k).c_str(), v);
                if (a == "--personality" && comma != std::string_view::npos)
                    return fail("--personality takes one of nav, timing, mismatch, got '%s'", v);
                kinds.emplace_back(k);
                if (comma == std::string_view::npos)
                    break;
                rest = rest.substr(comma + 1);
            }
            if (kinds.size() > 16)
                return fail("at most 16 receivers, got '%s'", v);
        } else if (a == "--link") {
            link_dir = v;
        } else if (a == "--record") {
            record_path = v;
        } else if (a == "--seed") {
            if (!parse_int(s, base.seed))
                return fail("--seed needs a whole number, got '%s'", v);
        } else if (a == "--speed") {
            if (!parse_double(s, speed) || !(speed > 0) || speed > 10000)
                return fail("--speed needs a number above 0 and at most 10000, got '%s'", v);
        } else if (a == "--week") {
            if (!parse_int(s, base.start_week))
                return fail("--week needs a GPS week 0..65535, got '%s'", v);
        } else if (a == "--tow") {
            if (!parse_double(s, base.start_tow) || base.start_tow < 0 || base.start_tow >= 604800)
                return fail("--tow needs seconds 0 to below 604800, got '%s'", v);
        } else if (a == "--position") {
            std::array<double, 3> p{};
            std::string_view rest = s;
            for (std::size_t k = 0; k < 3; ++k) {
                const auto comma = rest.find(',');
                if ((k < 2) == (comma == std::string_view::npos) ||
                    !parse_double(rest.substr(0, comma), p[k]))
                    return fail("--position needs LAT,LON,ALT in degrees and metres, got '%s'", v);
                rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
            }
            if (p[0] < -90 || p[0] > 90 || p[1] < -180 || p[1] > 180 || p[2] < -500 || p[2] > 20000)
                return fail("--position out of range (latitude -90..90, longitude "
                            "-180..180, altitude -500..20000 m): '%s'",
                            v);
            base.lat_deg = p[0];
            base.lon_deg = p[1];
            base.alt_m = p[2];
        } else if (a == "--fault") {
            int com = 0;
            std::string_view f = s;
            if (f.substr(0, 3) == "COM") {
                const auto colon = f.find(':');
                if (colon == std::string_view::npos || !parse_int(f.substr(3, colon - 3), com) ||
                    com < 1 || com > 16)
                    return fail("--fault '%s': a COM prefix reads COMn: with n 1..16", v);
                f = f.substr(colon + 1);
            }
            sim::Config probe;
            if (!parse_fault(f, probe))
                return fail("--fault '%s' is not understood (see --help)", v);
            faults.emplace_back(com, std::string(f));
        }
    }
    for (const auto& [com, f] : faults)
        if (com > static_cast<int>(kinds.size()))
            return fail("--fault for COM%s, but there is no such receiver",
                        std::to_string(com).c_str());

    File rec;
    if (!record_path.empty()) {
        rec.reset(std::fopen(record_path.c_str(), "w"));
        if (!rec)
            return fail_run("cannot write the record file '%s': %s", record_path.c_str(),
                            std::strerror(errno));
    }
    if (!link_dir.empty()) {
        // The folder is made when missing, as for a fresh checkout's example.
        std::error_code ec;
        std::filesystem::create_directories(link_dir, ec);
        struct stat st {};
        if (::stat(link_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return fail_run(
                "--link '%s' is not a directory and cannot be made one: %s", link_dir.c_str(),
                (ec ? ec : std::error_code(errno, std::generic_category())).message().c_str());
    }

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::vector<Port> ports(kinds.size());
    int status = 0;
    for (std::size_t i = 0; i < kinds.size() && status == 0; ++i) {
        Port& p = ports[i];
        p.com = static_cast<int>(i + 1);
        sim::Config cfg = base;
        cfg.seed = base.seed + i;
        cfg.personality = kinds[i] == "timing" ? sim::Personality::Timing : sim::Personality::Nav;
        if (kinds[i] == "mismatch")
            cfg.line.baud = 6; // 4800: the clients' 9600 8-O-1 does not reach it
        for (const auto& [com, f] : faults)
            if (com == 0 || com == p.com)
                parse_fault(f, cfg);
        p.rx = std::make_unique<sim::Receiver>();
        sim::init(*p.rx, cfg);
        // Clients open at 9600 8-O-1; the pseudo-terminal starts there whatever the receiver runs.
        if (open_pty(p, 7) != 0) {
            status = fail_run("cannot create a pseudo-terminal: %s", std::strerror(errno));
            break;
        }
        if (!link_dir.empty()) {
            p.link = link_dir + "/COM" + std::to_string(p.com);
            ::unlink(p.link.c_str());
            if (::symlink(p.path.c_str(), p.link.c_str()) != 0) {
                status = fail_run("cannot create the link '%s': %s", p.link.c_str(),
                                  std::strerror(errno));
                p.link.clear();
                break;
            }
        }
        std::printf("COM%d %s\n", p.com, p.path.c_str());
        std::fflush(stdout);
    }

    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    double done_ms = 0; // receiver milliseconds already advanced
    std::array<std::uint8_t, 4096> buf{};
    while (status == 0 && !g_stop) {
        std::vector<pollfd> pfds;
        for (Port& p : ports)
            if (!p.gone)
                pfds.push_back({p.master.fd, POLLIN, 0});
        ::poll(pfds.data(), pfds.size(), 10);
        const double wall_ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
        const double target = wall_ms * speed;
        const auto step = static_cast<std::uint32_t>(target - done_ms);
        done_ms += step;
        for (Port& p : ports) {
            if (p.gone)
                continue;
            sim::set_client_line(*p.rx, client_line(p.master.fd));
            while (true) {
                const ssize_t n = ::read(p.master.fd, buf.data(), buf.size());
                if (n <= 0)
                    break;
                record(rec.get(), wall_ms / 1000.0, p.com, "in", buf.data(),
                       static_cast<std::size_t>(n));
                sim::feed(*p.rx, {buf.data(), static_cast<std::size_t>(n)});
            }
            sim::advance(*p.rx, step);
            if (p.rx->counters.line_gone) {
                if (!p.link.empty())
                    ::unlink(p.link.c_str());
                p.link.clear();
                drop_port(p, "line gone (fault)");
                continue;
            }
            while (true) {
                if (p.pending_off == p.pending_len) {
                    p.pending_off = 0;
                    p.pending_len = sim::take_output(*p.rx, p.pending);
                    if (p.pending_len == 0)
                        break;
                }
                const ssize_t w = ::write(p.master.fd, p.pending.data() + p.pending_off,
                                          p.pending_len - p.pending_off);
                if (w <= 0) {
                    // Nobody reads the line: what the receiver sends now is lost, as on a
                    // serial line without a listener.
                    p.pending_off = p.pending_len = 0;
                    while (sim::take_output(*p.rx, p.pending) > 0) {
                    }
                    break;
                }
                record(rec.get(), wall_ms / 1000.0, p.com, "out", p.pending.data() + p.pending_off,
                       static_cast<std::size_t>(w));
                p.pending_off += static_cast<std::size_t>(w);
            }
        }
        if (rec)
            std::fflush(rec.get());
    }
    for (Port& p : ports)
        if (!p.link.empty())
            ::unlink(p.link.c_str());
    return status;
}
