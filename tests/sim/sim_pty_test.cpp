// korb_sim on real pseudo-terminals: ready lines, links, answers, a mismatched line, cleanup.
#include "korb/k_codec.h"
#include "korb/k_frame.h"
#include "korb_version.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1; // its standard output
    int err = -1; // its standard error, when asked for
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            ::close(out);
        if (err >= 0)
            ::close(err);
    }
};

bool start(Child& c, const std::vector<std::string>& args, bool with_err = false) {
    int p[2], e[2] = {-1, -1};
    if (::pipe(p) != 0 || (with_err && ::pipe(e) != 0))
        return false;
    c.pid = ::fork();
    if (c.pid == 0) {
        ::dup2(p[1], 1);
        if (with_err)
            ::dup2(e[1], 2);
        ::close(p[0]);
        ::close(p[1]);
        std::vector<char*> argv;
        std::string bin = KORB_SIM_BIN;
        argv.push_back(bin.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(p[1]);
    c.out = p[0];
    if (with_err) {
        ::close(e[1]);
        c.err = e[0];
    }
    return c.pid > 0;
}

// One line of the child's output, waiting up to 5 s.
std::string read_line(int fd) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 100) <= 0)
            continue;
        char ch;
        if (::read(fd, &ch, 1) != 1)
            break;
        if (ch == '\n')
            return line;
        line += ch;
    }
    return line;
}

int open_line(const std::string& path, speed_t speed) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD | PARENB | PARODD;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIOFLUSH);
    return fd;
}

// Sends the version request and collects reports for up to ms; true when 0x45 came back.
bool version_answer(int fd, int ms) {
    const std::uint8_t req[] = {0x10, 0x1F, 0x10, 0x03};
    if (::write(fd, req, sizeof req) != static_cast<ssize_t>(sizeof req))
        return false;
    korb::FrameCollector c;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::array<std::uint8_t, 512> buf{};
    while (std::chrono::steady_clock::now() < until) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 50) <= 0)
            continue;
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        for (ssize_t i = 0; i < n; ++i)
            if (korb::collect_byte(c, buf[static_cast<std::size_t>(i)]) && c.code == 0x45 &&
                c.last_length == 10)
                return true;
    }
    return false;
}

} // namespace

TEST(SimCommand, ReceiversOnPseudoTerminalsAnswerThroughTheirLinks) {
    char tmpl[] = "/tmp/korb_sim_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    {
        Child sim;
        ASSERT_TRUE(start(sim, {"--receivers", "nav,mismatch", "--link", dir, "--speed", "10",
                                "--record", dir + "/record.txt"}));
        const std::string l1 = read_line(sim.out), l2 = read_line(sim.out);
        ASSERT_EQ(l1.rfind("COM1 /dev/pts/", 0), 0u) << l1;
        ASSERT_EQ(l2.rfind("COM2 /dev/pts/", 0), 0u) << l2;

        char target[256] = {};
        ASSERT_GT(::readlink((dir + "/COM1").c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), l1.substr(5));

        const int nav = open_line(dir + "/COM1", B9600);
        ASSERT_GE(nav, 0);
        EXPECT_TRUE(version_answer(nav, 3000));
        ::close(nav);
        // A client may come and go; the receiver stays.
        const int again = open_line(dir + "/COM1", B9600);
        EXPECT_TRUE(version_answer(again, 3000));
        ::close(again);

        // The mismatched receiver runs at 4800: a 9600 client hears no packet.
        const int mis = open_line(dir + "/COM2", B9600);
        ASSERT_GE(mis, 0);
        EXPECT_FALSE(version_answer(mis, 1000));
        termios t{};
        ::tcgetattr(mis, &t);
        ::cfsetispeed(&t, B4800);
        ::cfsetospeed(&t, B4800);
        ::tcsetattr(mis, TCSANOW, &t);
        EXPECT_TRUE(version_answer(mis, 3000));
        ::close(mis);
    }
    struct stat st {};
    EXPECT_NE(::lstat((dir + "/COM1").c_str(), &st), 0); // links removed at exit
    EXPECT_NE(::lstat((dir + "/COM2").c_str(), &st), 0);
    // The record holds the version request as received and the traffic sent.
    std::FILE* rec = std::fopen((dir + "/record.txt").c_str(), "r");
    ASSERT_NE(rec, nullptr);
    std::string text;
    std::array<char, 4096> chunk{};
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), rec))
        text.append(chunk.data(), n);
    std::fclose(rec);
    EXPECT_NE(text.find(" COM1 in 10 1F 10 03"), std::string::npos);
    EXPECT_NE(text.find(" COM1 out 10 45"), std::string::npos);
    ::unlink((dir + "/record.txt").c_str());
    ::rmdir(dir.c_str());
}

// --baud sets the receivers' speed: a client at that speed is heard, one at 9600 is not, and a
// mismatch receiver runs one step lower.
TEST(SimCommand, BaudSetsTheReceiversSpeed) {
    char tmpl[] = "/tmp/korb_sim_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    {
        Child sim;
        ASSERT_TRUE(start(sim, {"--receivers", "nav,mismatch", "--link", dir, "--baud", "38400",
                                "--speed", "10"}));
        read_line(sim.out);
        read_line(sim.out);
        const struct {
            const char* port;
            speed_t speed;
            bool heard;
        } cases[] = {{"/COM1", B9600, false},
                     {"/COM1", B38400, true},
                     {"/COM2", B38400, false},
                     {"/COM2", B19200, true}};
        for (const auto& c : cases) {
            const int fd = open_line(dir + c.port, c.speed);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(version_answer(fd, c.heard ? 3000 : 1000), c.heard)
                << c.port << " at " << c.speed;
            ::close(fd);
        }
    }
    ::rmdir(dir.c_str());
}

TEST(SimCommand, VanishingLineHangsUpTheClientAndRemovesItsLink) {
    char tmpl[] = "/tmp/korb_sim_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    Child sim;
    ASSERT_TRUE(start(sim, {"--link", dir, "--fault", "line-gone=1.5"}));
    ASSERT_EQ(read_line(sim.out).rfind("COM1 ", 0), 0u);
    const int fd = open_line(dir + "/COM1", B9600);
    ASSERT_GE(fd, 0);
    bool hung_up = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::array<std::uint8_t, 256> buf{};
    while (!hung_up && std::chrono::steady_clock::now() < until) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 100) > 0 && (pf.revents & POLLHUP))
            hung_up = true;
        else if (pf.revents & POLLIN)
            (void)::read(fd, buf.data(), buf.size());
    }
    EXPECT_TRUE(hung_up);
    struct stat st {};
    EXPECT_NE(::lstat((dir + "/COM1").c_str(), &st), 0);
    ::close(fd);
    ::rmdir(dir.c_str());
}

// Usage errors exit 2, failures while starting 1; each is one line on standard error.
TEST(SimCommand, BadOptionsAndFailedStartsAreNamed) {
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--speed", "fast"}, 2},
        {{"--receivers", "nav,gps"}, 2},
        {{"--bogus"}, 2},
        {{"--fault", "cut=0"}, 2},
        {{"--seed"}, 2},
        {{"--leap", "insert@2026-02-30"}, 2},
        {{"--leap", "sideways@2026-12-31"}, 2},
        {{"--realtime", "--speed", "2"}, 2},
        {{"--replay", "x.krb", "--receivers", "nav"}, 2},
        {{"--loop"}, 2},
        {{"--speed", "0"}, 2},
        {{"--baud", "115200"}, 2},
        {{"--baud"}, 2},
        {{"--replay", "/nonexistent.krb"}, 1},
        // Below a regular file no folder can be made, whoever runs the test.
        {{"--link", "/dev/null/dir"}, 1},
        {{"--record", "/dev/null/record.txt"}, 1},
    };
    for (const auto& c : cases) {
        Child sim;
        int err[2];
        ASSERT_EQ(::pipe(err), 0);
        sim.pid = ::fork();
        if (sim.pid == 0) {
            ::dup2(err[1], 2);
            ::close(err[0]);
            ::close(err[1]);
            std::vector<std::string> copy = c.args;
            std::vector<char*> argv{const_cast<char*>(KORB_SIM_BIN)};
            for (std::string& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(KORB_SIM_BIN, argv.data());
            ::_exit(127);
        }
        ::close(err[1]);
        int status = 0;
        ::waitpid(sim.pid, &status, 0);
        sim.pid = -1;
        std::array<char, 512> msg{};
        const ssize_t n = ::read(err[0], msg.data(), msg.size() - 1);
        ::close(err[0]);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args[0];
        ASSERT_GT(n, 0);
        const std::string text(msg.data(), static_cast<std::size_t>(n));
        EXPECT_EQ(text.rfind("korb_sim: ", 0), 0u) << text;
        EXPECT_EQ(text.find('\n'), text.size() - 1) << text; // one whole line
    }
}

// The kernel reports a client's new settings only while the client keeps the external-processing
// flag the simulator set; one that writes its settings from scratch is still heard.
TEST(SimCommand, ClientSettingsFromScratchAreSeen) {
    Child sim;
    ASSERT_TRUE(start(sim, {"--receivers", "mismatch"}));
    const std::string l1 = read_line(sim.out);
    ASSERT_EQ(l1.rfind("COM1 ", 0), 0u) << l1;
    const int fd = ::open(l1.substr(5).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    t.c_cflag = CS8 | CLOCAL | CREAD | PARENB | PARODD;
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
    EXPECT_FALSE(version_answer(fd, 1000));
    ::cfsetispeed(&t, B4800);
    ::cfsetospeed(&t, B4800);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
    EXPECT_TRUE(version_answer(fd, 3000));
    ::close(fd);
}

// A recorded capture: one primary timing packet per second, with a stuffed DLE in some, and
// text between them.
std::vector<std::uint8_t> timing_capture(int seconds) {
    std::vector<std::uint8_t> cap;
    for (int s = 0; s < seconds; ++s) {
        korb::KORBPKT p;
        p.code = 0x8F;
        p.len = 17;
        p.buf = {};
        p.buf[0] = 0xAB;
        korb::monitor::bPutULong(static_cast<std::uint32_t>(302400 + s), p.buf.data() + 1);
        p.buf[10] = 0x10;
        korb::send_cmd(p, [&](std::uint8_t b) { cap.push_back(b); });
        for (const char c : std::string("$GPZDA,x*00\r\n"))
            cap.push_back(static_cast<std::uint8_t>(c));
    }
    return cap;
}

// Replayed byte for byte once a client sets its line, paced by the capture's seconds at the
// chosen speed; commands to it are counted and dropped.
TEST(SimCommand, ReplaySendsTheCaptureAtItsOwnPace) {
    const std::string file = ::testing::TempDir() + "replay." + std::to_string(::getpid()) + ".krb";
    const auto cap = timing_capture(6);
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(cap.data(), 1, cap.size(), f);
        std::fclose(f);
    }
    for (const double speed : {1.0, 10.0}) {
        Child sim;
        ASSERT_TRUE(start(sim, {"--replay", file, "--speed", std::to_string(speed)}, true));
        const std::string l1 = read_line(sim.out);
        ASSERT_EQ(l1.rfind("COM1 ", 0), 0u) << l1;
        const int fd = open_line(l1.substr(5), B9600); // setting the line starts the replay
        ASSERT_GE(fd, 0);
        const std::uint8_t req[] = {0x10, 0x1F, 0x10, 0x03}; // a command into the replay
        ASSERT_EQ(::write(fd, req, sizeof req), static_cast<ssize_t>(sizeof req));
        // The capture's pieces: each second's frame, due at the second, and its text, due
        // half a second later. Each is stamped when its last byte arrives.
        std::vector<std::size_t> piece_end;
        for (std::size_t i = 0; i + 1 < cap.size(); ++i)
            if (cap[i] == korb::DLE && cap[i + 1] == korb::ETX) { // no DLE ETX inside these
                piece_end.push_back(i + 2);
                piece_end.push_back(
                    std::find(cap.begin() + static_cast<std::ptrdiff_t>(i), cap.end(), '\n') -
                    cap.begin() + 1);
            }
        ASSERT_EQ(piece_end.size(), 12u);
        std::vector<std::uint8_t> got;
        using clock = std::chrono::steady_clock;
        std::vector<clock::time_point> arrived;
        const auto until = clock::now() + std::chrono::seconds(12);
        std::array<std::uint8_t, 4096> buf{};
        while (got.size() < cap.size() && clock::now() < until) {
            pollfd pf{fd, POLLIN, 0};
            if (::poll(&pf, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n <= 0)
                continue;
            got.insert(got.end(), buf.begin(), buf.begin() + n);
            while (arrived.size() < piece_end.size() && piece_end[arrived.size()] <= got.size())
                arrived.push_back(clock::now());
        }
        ::close(fd);
        EXPECT_EQ(got, cap) << "speed " << speed;
        ASSERT_EQ(arrived.size(), piece_end.size()) << "speed " << speed;
        // The pace over the 5.5 capture seconds from the first piece to the last, as the slope
        // of arrival against due time: one piece held up on a loaded machine does not decide
        // it, nor does the start-up before the first.
        double sum_due = 0, sum_at = 0;
        std::vector<double> at;
        for (std::size_t i = 0; i < arrived.size(); ++i) {
            at.push_back(std::chrono::duration<double>(arrived[i] - arrived[0]).count());
            sum_due += 0.5 * static_cast<double>(i);
            sum_at += at.back();
        }
        const double mean_due = sum_due / 12, mean_at = sum_at / 12;
        double cov = 0, var = 0;
        for (std::size_t i = 0; i < at.size(); ++i) {
            const double d = 0.5 * static_cast<double>(i) - mean_due;
            cov += d * (at[i] - mean_at);
            var += d * d;
        }
        EXPECT_NEAR(cov / var * 5.5, 5.5 / speed, 5.5 / speed * 0.02) << "speed " << speed;
        for (std::size_t i = 0; i < at.size(); ++i) // none ahead of its time
            EXPECT_GT(at[i], 0.5 * static_cast<double>(i) / speed - 0.02) << i << " " << speed;
        ::kill(sim.pid, SIGTERM);
        ::waitpid(sim.pid, nullptr, 0);
        sim.pid = -1;
        std::string err;
        for (ssize_t n; (n = ::read(sim.err, buf.data(), buf.size())) > 0;)
            err.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
        EXPECT_NE(err.find("korb_sim: COM1 replay of '" + file + "' ended\n"), std::string::npos)
            << err;
        EXPECT_NE(err.find("korb_sim: COM1: commands dropped (a replay cannot answer): 1\n"),
                  std::string::npos)
            << err;
    }
    ::unlink(file.c_str());
}

// Timing packets on the host's clock: the second they name is the host's GPS second (UTC + 18),
// and they leave just after it begins.
TEST(SimCommand, RealtimeTimingPacketsFollowTheHostClock) {
    Child sim;
    ASSERT_TRUE(start(sim, {"--realtime", "--receivers", "timing"}));
    const std::string l1 = read_line(sim.out);
    ASSERT_EQ(l1.rfind("COM1 ", 0), 0u) << l1;
    const int fd = open_line(l1.substr(5), B9600);
    ASSERT_GE(fd, 0);
    korb::FrameCollector c;
    std::array<std::uint8_t, 1024> buf{};
    std::vector<double> lags;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (lags.size() < 3 && std::chrono::steady_clock::now() < until) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        for (ssize_t i = 0; i < n; ++i) {
            if (!korb::collect_byte(c, buf[static_cast<std::size_t>(i)]) || c.code != 0x8F ||
                c.last_length != 17 || c.buf[0] != 0xAB)
                continue;
            const auto tow = korb::monitor::bGetULong(c.buf.data() + 1);
            const auto week = korb::monitor::bGetShort(c.buf.data() + 5);
            const double gps_now = static_cast<double>(now.tv_sec - 315964800 + 18) +
                                   static_cast<double>(now.tv_nsec) * 1e-9;
            lags.push_back(gps_now - (static_cast<double>(week) * 604800.0 + tow));
        }
    }
    ::close(fd);
    ASSERT_EQ(lags.size(), 3u);
    // A few milliseconds on an idle machine; a loaded test machine is given more.
    for (double lag : lags) {
        EXPECT_GE(lag, 0.0);
        EXPECT_LT(lag, 0.25);
    }
}

// A leap second scheduled on the command line: the UTC parameters name its week, its day and
// the count after it (the model's own tests cover the crossing).
TEST(SimCommand, ScheduledLeapSecondIsInTheUtcParameters) {
    Child sim;
    ASSERT_TRUE(start(sim, {"--leap", "insert@2027-06-30", "--leap-seconds", "18"}));
    const std::string l1 = read_line(sim.out);
    ASSERT_EQ(l1.rfind("COM1 ", 0), 0u) << l1;
    const int fd = open_line(l1.substr(5), B9600);
    ASSERT_GE(fd, 0);
    const std::uint8_t req[] = {0x10, 0x2F, 0x10, 0x03};
    ASSERT_EQ(::write(fd, req, sizeof req), static_cast<ssize_t>(sizeof req));
    korb::FrameCollector c;
    bool got = false;
    std::array<std::uint8_t, 1024> buf{};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!got && std::chrono::steady_clock::now() < until) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 50) <= 0)
            continue;
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        for (ssize_t i = 0; i < n && !got; ++i)
            got = korb::collect_byte(c, buf[static_cast<std::size_t>(i)]) && c.code == 0x4F &&
                  c.last_length == 26;
    }
    ::close(fd);
    ASSERT_TRUE(got);
    // 30 June 2027 is GPS day 17342: week 2477, day 4 (a Wednesday; 1 is Sunday).
    EXPECT_EQ(korb::monitor::bGetShort(c.buf.data() + 12), 18);
    EXPECT_EQ(korb::monitor::bGetShort(c.buf.data() + 20), 2477);
    EXPECT_EQ(korb::monitor::bGetShort(c.buf.data() + 22), 4);
    EXPECT_EQ(korb::monitor::bGetShort(c.buf.data() + 24), 19);
}

// --help and --version answer on standard output and start nothing.
TEST(SimCommand, HelpAndVersion) {
    for (const char* arg : {"--help", "--version"}) {
        Child sim;
        ASSERT_TRUE(start(sim, {arg}));
        int status = 0;
        ::waitpid(sim.pid, &status, 0);
        sim.pid = -1;
        std::string out;
        std::array<char, 4096> buf{};
        for (ssize_t n; (n = ::read(sim.out, buf.data(), buf.size())) > 0;)
            out.append(buf.data(), static_cast<std::size_t>(n));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << arg;
        if (std::string_view(arg) == "--help")
            EXPECT_EQ(out.rfind("usage: korb_sim [options]\n", 0), 0u) << out;
        else
            EXPECT_EQ(out, "korb_sim " KORB_VERSION "\n");
    }
}

// A missing link folder is made, parents included.
TEST(SimCommand, LinkFolderIsMadeWhenMissing) {
    char tmpl[] = "/tmp/korb_sim_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = std::string(tmpl) + "/a/links";
    {
        Child sim;
        ASSERT_TRUE(start(sim, {"--link", dir}));
        ASSERT_EQ(read_line(sim.out).rfind("COM1 /dev/pts/", 0), 0u);
        struct stat st {};
        EXPECT_EQ(::lstat((dir + "/COM1").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    ::rmdir(dir.c_str());
    ::rmdir((std::string(tmpl) + "/a").c_str());
    EXPECT_EQ(::rmdir(tmpl), 0);
}
