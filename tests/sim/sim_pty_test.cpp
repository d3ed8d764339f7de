// korb_sim on real pseudo-terminals: ready lines, links, answers, a mismatched line, cleanup.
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

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1; // its standard output
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            ::close(out);
    }
};

bool start(Child& c, const std::vector<std::string>& args) {
    int p[2];
    if (::pipe(p) != 0)
        return false;
    c.pid = ::fork();
    if (c.pid == 0) {
        ::dup2(p[1], 1);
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
