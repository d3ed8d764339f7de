// The korb_dump program: files and standard input, --text, and its errors.
#include "korb_version.h"
#include "sim_capture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the built program, mostly through a shell, and checks its exit status, standard output and
// standard error. A shell run leaves both outputs in files named after this process, which the
// next run overwrites, so they are read back at once. Where a test must act while the program
// works, it uses fork and exec with a pipe, or a thread that plays the server. Expected JSON lines
// come from the file beside the sample capture, and other tests write a simulated capture first.
// The expected statuses are 0 for success, 1 for an input that fails and 2 for wrong usage.
const std::string kData = KORB_TEST_DATA;
const std::string kDump = KORB_DUMP;

struct Result {
    int status = -1;
    std::string out, err;
};

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The arguments go into the shell command as they are, so callers quote their paths and can add a
// redirection such as "- <'file'". A setting in env stands before the program name and holds for
// that one run.
Result run(const std::string& args, const std::string& env = "") {
    // ctest runs the tests in parallel: one pair of files per process.
    const std::string base = ::testing::TempDir() + "korb_dump." + std::to_string(::getpid());
    const std::string out = base + ".out";
    const std::string err = base + ".err";
    const int rc =
        std::system((env + " " + kDump + " " + args + " >'" + out + "' 2>'" + err + "'").c_str());
    Result r;
    // A run that did not exit normally gives -1, which no test expects, so it cannot pass for a
    // real status.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

TEST(DumpCli, FileAndStandardInputGiveTheExpectedLines) {
    const std::string krb = kData + "/sample.krb";
    const std::string expected = read_file(krb + ".jsonl");
    ASSERT_FALSE(expected.empty());
    for (const std::string& args : {"'" + krb + "'", "- <'" + krb + "'"}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << args << r.err;
        EXPECT_EQ(r.out, expected) << args;
        EXPECT_EQ(r.err, "");
    }
}

TEST(DumpCli, TextForm) {
    const Result r = run("--text '" + kData + "/sample.krb'");
    EXPECT_EQ(r.status, 0) << r.err;
    // The newlines at both ends pin the whole line, not just a part of a longer one.
    EXPECT_NE(r.out.find("\n0x46 len=2 rpt_0x46: status_code=0 error_code=49\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" rpt_0x6F01: cph1_msg_struct={subcode=1 "), std::string::npos);
    EXPECT_EQ(r.out.find("{\"id\""), std::string::npos); // no JSON in the text form
}

TEST(DumpCli, UnreadableInputsAreNamedAndFailTheRun) {
    const std::string krb = kData + "/sample.krb";
    // The readable file is still dumped; the missing one and the directory are reported.
    const Result r = run("/nonexistent/x.krb '" + kData + "' '" + krb + "'");
    // One failed input is enough for status 1. Both bad inputs come before the good one, so its
    // output shows that the run goes on after a failure.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("korb_dump: cannot open '/nonexistent/x.krb': No such file or "
                         "directory"),
              std::string::npos)
        << r.err;
    // A directory can be opened for reading and fails only at the read, hence "cannot read" here
    // and "cannot open" for the missing file.
    EXPECT_NE(r.err.find("korb_dump: cannot read '" + kData + "': Is a directory"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, read_file(krb + ".jsonl"));
}

TEST(DumpCli, HelpAndVersionOnStandardOutput) {
    const Result help = run("--help");
    EXPECT_EQ(help.status, 0);
    // A backward search from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(help.out.rfind("usage: korb_dump [--text] FILE...\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("{\"truncated\":OFFSET"), std::string::npos) << help.out;
    const Result version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korb_dump " KORB_VERSION "\n");
    EXPECT_EQ(help.err + version.err, "");
}

// Each file is its own stream: the capture's cut last frame is reported at its end, and the
// next file starts afresh.
TEST(DumpCli, CutFinalFrameOfEachFileIsReported) {
    const std::string krb = kData + "/sample.krb";
    const std::string expected = read_file(krb + ".jsonl");
    // The capture ends with three bytes of an unfinished frame, 10 41 00, and the offset counts
    // from 0: a file of 100 bytes would report 97.
    const std::string last =
        "{\"truncated\":" + std::to_string(read_file(krb).size() - 3) + ",\"hex\":\"104100\"}\n";
    // Without this guard a short expected file would make the subtraction below wrap around and
    // substr throw.
    ASSERT_GE(expected.size(), last.size());
    EXPECT_EQ(expected.substr(expected.size() - last.size()), last);
    const Result r = run("'" + krb + "' '" + krb + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    // The second copy must repeat the first exactly. An offset that ran on from file to file, or
    // cut bytes carried over, would change its lines.
    EXPECT_EQ(r.out, expected + expected);
}

// The unnamed stream is closed at the end of the statement, so the bytes are in the file before a
// program started next reads it.
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The GPX export against the GPX 1.1 schema, checked by xmllint; the schema refuses what a
// faulty export would write.
TEST(DumpCli, GpxValidatesAgainstTheSchema) {
    const std::string base = ::testing::TempDir() + "korb_dump_gpx." + std::to_string(::getpid());
    write_file(base + ".krb", korb::test::sim_capture(15));
    const Result r = run("--gpx '" + base + ".krb'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The edits below look for text inside a track point, so a document without one ends the test
    // here.
    ASSERT_NE(r.out.find("<trkpt "), std::string::npos) << r.out;
    std::ofstream(base + ".gpx") << r.out;
    const std::string lint = "xmllint --noout --schema '" + kData + "/gpx-1.1.xsd' ";
    // A missing xmllint also gives a non-zero status. This pass on the unchanged export is what
    // makes the refusals below mean something.
    EXPECT_EQ(std::system((lint + "'" + base + ".gpx' 2>/dev/null").c_str()), 0);
    // The schema is strict where the export could go wrong: ranges, order, names, version.
    auto edited = [&](const std::string& from, const std::string& to) {
        // Each edit works on its own copy and changes only the first match, so one case never
        // carries the change of another. Text that is not found is recorded as a failure and the
        // copy returned unchanged, because replace would throw at that position.
        std::string bad = r.out;
        const auto at = bad.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? bad : bad.replace(at, from.size(), to);
    };
    // Putting 19 before the digits turns a longitude of 8.54 into 198.54. In the schema a point's
    // elevation comes before its time, and the version is fixed at 1.1.
    const struct {
        const char* what;
        std::string gpx;
    } bad_cases[] = {
        {"longitude beyond 180", edited("lon=\"", "lon=\"19")},
        {"ele after time", edited("</time>", "</time><ele>1</ele>")},
        {"an element GPX does not have",
         edited("<trkpt ", "<trkpt><speed>1</speed></trkpt><trkpt ")},
        {"version 1.0", edited("version=\"1.1\"", "version=\"1.0\"")},
    };
    for (const auto& c : bad_cases) {
        std::ofstream(base + ".bad.gpx") << c.gpx;
        EXPECT_NE(std::system((lint + "'" + base + ".bad.gpx' 2>/dev/null").c_str()), 0) << c.what;
    }
    for (const char* ext : {".krb", ".gpx", ".bad.gpx"})
        ::unlink((base + ext).c_str());
}

// --follow decodes what a growing file gains as it comes, and at the end gives what a plain
// run of the whole file gives.
TEST(DumpCli, FollowDecodesWhatTheFileGains) {
    const std::string file =
        ::testing::TempDir() + "korb_dump_follow." + std::to_string(::getpid());
    const auto cap = korb::test::sim_capture(10);
    // The cut is made by byte count with no regard to frames. If it falls inside one, the program
    // has to keep the beginning until the rest is appended.
    const std::size_t half = cap.size() / 2;
    write_file(file, {cap.begin(), cap.begin() + static_cast<std::ptrdiff_t>(half)});
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t pid = ::fork();
    // The child keeps the pipe only as its standard output and the parent closes its own write
    // end; otherwise the reads below would never see the end of the output. If execl fails, _exit
    // gives 127, which the status check catches, without running the test program's exit handlers
    // in the child.
    if (pid == 0) {
        ::dup2(p[1], 1);
        ::close(p[0]);
        ::close(p[1]);
        ::execl(kDump.c_str(), kDump.c_str(), "--follow", file.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(p[1]);
    std::string got;
    // Collects output for the given time. The poll waits at most 50 ms, so a silent program cannot
    // hold the loop far beyond its deadline, and the end of the pipe stops it early.
    auto read_for = [&](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buf[4096];
        while (std::chrono::steady_clock::now() < until) {
            pollfd pf{p[0], POLLIN, 0};
            if (::poll(&pf, 1, 50) > 0) {
                const ssize_t n = ::read(p[0], buf, sizeof buf);
                if (n <= 0)
                    return;
                got.append(buf, static_cast<std::size_t>(n));
            }
        }
    };
    read_for(1000);
    const std::size_t first = got.size();
    EXPECT_GT(first, 0u);
    {
        // Appending keeps the file and its first half in place while the program has it open. The
        // inner block closes the stream, so everything is written before the next read.
        std::ofstream f(file, std::ios::binary | std::ios::app);
        f.write(reinterpret_cast<const char*>(cap.data() + half),
                static_cast<std::streamsize>(cap.size() - half));
    }
    read_for(1000);
    EXPECT_GT(got.size(), first); // the new half arrived without an end of the program
    ::kill(pid, SIGTERM);
    // Takes what the program still writes on its way out, up to the closing of the pipe.
    read_for(500);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(p[0]);
    // The program has to turn SIGTERM into a normal exit with status 0; one killed by the signal
    // would not count as exited.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const Result whole = run("'" + file + "'");
    EXPECT_EQ(got, whole.out);
    ::unlink(file.c_str());
}

TEST(DumpCli, UsageErrors) {
    // In turn: no input, an unknown option, --follow with two files, --follow on standard input,
    // and two output forms at once.
    for (const char* args :
         {"", "--bogus x.krb", "--follow a.krb b.krb", "--follow -", "--text --csv x.krb"}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage: korb_dump [--text] FILE..."), std::string::npos) << args;
        EXPECT_EQ(r.out, "");
    }
}

// --port: its usage errors, and a port that cannot be read named with its cause.
TEST(DumpCli, PortErrorsNameTheirCause) {
    // A pseudo-terminal another program holds, as the monitor holds its ports.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The other side of a pseudo-terminal can be opened only after it has been granted and
    // unlocked.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // ptsname returns a shared buffer that a later call may overwrite, so the name is copied at
    // once.
    const std::string held = ::ptsname(master);
    const int holder = ::open(held.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // The lock belongs to this open of the device, so a lock tried through a separate open is
    // refused for as long as holder stays open.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    // Wrong arguments give status 2, and a well-formed port that cannot be used gives 1. The
    // messages are fragments, enough to tell the causes apart.
    const struct {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"--port COM1 x.krb", 2, "--port takes one port (COM1 to COM16, tcp://HOST:PORT or"},
        {"--port COM17", 2, "--port takes one port"},
        {"--port /dev/ttyS0", 2, "--port takes one port"},
        {"--port", 2, "--port needs a port (COMn or a URL)"},
        {"--port tcp://127.0.0.1", 2, "'tcp://127.0.0.1': "},
        {"--port rfc2217://127.0.0.1:1 x.krb", 2, "and no files"},
        {"--port COM1 --line 9601 8-O-1", 2, "--line takes a standard rate and a frame"},
        {"--port COM1 --line 9600 9-O-1", 2, "--line takes a standard rate and a frame"},
        {"--line 9600 8-N-1 x.krb", 2, "--line goes with --port"},
        {"--port COM1", 1, "korb_dump: COM1: no device"},
        {"--port COM2", 1, "held by another program"},
    };
    for (const auto& c : cases) {
        // Each run maps COM2 to the held terminal and says nothing of COM1, which is why COM1 is
        // reported as having no device.
        const Result r = run(c.args, "KORB_PORTS=COM2=" + held);
        EXPECT_EQ(r.status, c.status) << c.args << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
    ::close(holder);
    ::close(master);
}

// --port tcp://: what a loopback server sends is decoded as the file would be; the server
// closing the connection ends the run with the cause named.
TEST(DumpCli, PortReadsANetworkLine) {
    const std::string krb = kData + "/sample.krb";
    const std::string bytes = read_file(krb);
    const int srv = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(srv, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port number is still 0 here, so the system picks a free one and parallel runs do not
    // collide; getsockname then reads back which it was.
    ASSERT_EQ(::bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(srv, reinterpret_cast<sockaddr*>(&a), &len), 0);
    // Listening starts before the program does, so its connection is queued even if the thread has
    // not reached accept yet.
    ASSERT_EQ(::listen(srv, 1), 0);
    // run blocks until the program ends, so the server needs a thread of its own.
    std::thread server([&] {
        const int c = ::accept(srv, nullptr, nullptr);
        if (c < 0)
            return;
        // The pause leaves the connection silent at first, and the program has to wait for data
        // instead of giving up.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        [[maybe_unused]] const ssize_t n = ::write(c, bytes.data(), bytes.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::close(c);
    });
    const std::string url = "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    const Result r = run("--port " + url);
    server.join();
    ::close(srv);
    EXPECT_EQ(r.out, read_file(krb + ".jsonl"));
    // All data was decoded, yet the status is 1: a line that closes counts as a failure, unlike
    // the end of a file.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("korb_dump: " + url + ": "), std::string::npos) << r.err;
}

} // namespace
