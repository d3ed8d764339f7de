// Faults K7_TALK's users meet: a disk that fills, a directory it may not write and output
// paths that are no regular files during capture and the almanac download, a receiver that stops
// answering or sends the wrong block during a transfer, and the largest load block and generic
// command.
#include "korb/k_codec.h"
#include "korb/k_frame.h"
#include "talk/k_serial.h"
#include "talk/korb_alm.h"
#include "talk/korb_utl.h"
#include "talk/korbtalk.h"
#include "talk_fixture.h"
#include "tests/watch/pty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using talk_test::InTempDir;
using talk_test::read_file;
using talk_test::write_file;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

Bytes framed(const Bytes& packet) {
    korb::FrameBuffer out{};
    const std::size_t n = korb::frame_packet(packet, out);
    return Bytes(out.begin(), out.begin() + static_cast<long>(n));
}

// A receiver on a pseudo-terminal that answers each command through a script, so that a test
// can make it fall silent or send the wrong block at one exact request.
class ScriptedReceiver {
public:
    // The answer (identifier and data) to one command; an empty answer sends nothing.
    using Script = std::function<Bytes(const Bytes& command)>;

    explicit ScriptedReceiver(Script script) : script_(std::move(script)) {
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedReceiver() {
        stop_ = true;
        thread_.join();
    }
    const char* path() const { return pty_.path(); }
    // Bytes for the line, sent in small pieces as they would arrive at line speed.
    void stream(const Bytes& b) {
        const std::lock_guard<std::mutex> hold(lock_);
        out_.insert(out_.end(), b.begin(), b.end());
    }
    std::vector<Bytes> commands() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return commands_;
    }
    // Every byte the console sent, as it came.
    Bytes wire() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return wire_;
    }
    // The commands once the one sent last has arrived.
    std::vector<Bytes> commands_after_a_moment() const {
        std::this_thread::sleep_for(100ms);
        return commands();
    }

private:
    void run() {
        korb::KORBPKT parser;
        std::array<std::uint8_t, 512> in{};
        while (!stop_) {
            pollfd p{pty_.master.get(), POLLIN, 0};
            ::poll(&p, 1, 1);
            const ssize_t n = ::read(pty_.master.get(), in.data(), in.size());
            if (n < 0) // no one has the line open yet
                ::poll(nullptr, 0, 1);
            if (n > 0) {
                const std::lock_guard<std::mutex> hold(lock_);
                wire_.insert(wire_.end(), in.begin(), in.begin() + n);
            }
            for (ssize_t i = 0; i < n; ++i) {
                korb::korb_input_proc(parser, in[static_cast<std::size_t>(i)]);
                if (parser.status != korb::ParseComplete)
                    continue;
                Bytes command(1 + static_cast<std::size_t>(parser.len));
                command[0] = static_cast<std::uint8_t>(parser.code);
                std::copy(parser.buf.begin(), parser.buf.begin() + parser.len, command.begin() + 1);
                {
                    const std::lock_guard<std::mutex> hold(lock_);
                    commands_.push_back(command);
                }
                const Bytes answer = script_(command);
                if (!answer.empty())
                    pty_.send(framed(answer));
            }
            Bytes piece;
            {
                const std::lock_guard<std::mutex> hold(lock_);
                const std::size_t k = std::min<std::size_t>(out_.size(), 32);
                piece.assign(out_.begin(), out_.begin() + static_cast<long>(k));
                out_.erase(out_.begin(), out_.begin() + static_cast<long>(k));
            }
            pty_.send(piece);
        }
    }

    watch_test::Pty pty_;
    Script script_;
    mutable std::mutex lock_;
    std::vector<Bytes> commands_;
    Bytes wire_;
    Bytes out_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The receiver's I/O options before a transfer quiets them.
const Bytes kIoOptions = {0x55, 0x12, 0x02, 0x00, 0x08};
const Bytes kRestoreIo = {0x35, 0x12, 0x02, 0x00, 0x08};

std::uint8_t block_length(int type) {
    return type == 2 ? 66 : type == 3 ? 37 : type == 4 ? 40 : 39;
}

Bytes data_block(int type, int prn, std::size_t n) {
    Bytes r = {0x58, 2, static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(prn),
               static_cast<std::uint8_t>(n)};
    for (std::size_t i = 0; i < n; ++i)
        r.push_back(static_cast<std::uint8_t>(prn * 7 + i));
    return r;
}

// What a sound receiver answers to the transfers' commands.
Bytes sound_answer(const Bytes& c) {
    if (c == Bytes{0x35})
        return kIoOptions;
    if (c.size() == 4 && c[0] == 0x38 && c[1] == 1)
        return data_block(c[2], c[3], block_length(c[2]));
    if (c.size() >= 5 && c[0] == 0x38 && c[1] == 2)
        return {0x58, 1, c[2], c[3]};
    return {};
}

// A sound receiver, except that the request or load of one block gets `odd` instead.
ScriptedReceiver::Script odd_at(int type, int prn, Bytes (*odd)(const Bytes&)) {
    return [=](const Bytes& c) {
        if (c.size() >= 4 && c[0] == 0x38 && c[2] == type && c[3] == prn)
            return odd(c);
        return sound_answer(c);
    };
}

Bytes time_report(float tow) {
    Bytes p(11, 0);
    p[0] = 0x41;
    const std::int16_t week = 2000;
    const float utc = 18;
    korb::console::bPutFloat(&tow, &p[1]);
    korb::console::bPutShort(&week, &p[5]);
    korb::console::bPutFloat(&utc, &p[7]);
    return framed(p);
}

// Line ends in an irregular order: a lost or moved byte shows, and the read loop prints
// nothing for them, so a warning stays on the screen.
Bytes line_ends(std::size_t n) {
    Bytes b;
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b.push_back((x >> 16) & 1 ? '\r' : '\n');
    }
    return b;
}

// Every write into a file past `bytes` fails as on a full disk (EFBIG), for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit r = old_;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
};

// Everything until the writers have closed the pipe; closes it.
std::string drain(int fd) {
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

// What a call writes on stderr.
std::string stderr_of(const std::function<void()>& f) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(fds[1], 2);
    ::close(fds[1]);
    f();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return drain(fds[0]);
}

double thread_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The console on a line to a scripted receiver, inside a temporary directory.
class OnALine : public InTempDir {
protected:
    void connect(ScriptedReceiver::Script script) {
        rx = std::make_unique<ScriptedReceiver>(std::move(script));
        ::setenv("KORB_PORTS", (std::string("COM1=") + rx->path()).c_str(), 1);
        talk::pdef = talk::PORT_DEF{1, 7, 3, 0, 8};
        talk::initsio(&talk::pdef);
    }
    void TearDown() override {
        talk::closeserial();
        rx.reset();
        ::unsetenv("KORB_PORTS");
        InTempDir::TearDown();
    }
    // The transfer set the receiver's I/O options back as it found them, as its last word.
    bool restored() const {
        const auto c = rx->commands_after_a_moment();
        return !c.empty() && c.back() == kRestoreIo;
    }
    bool io_options_changed() const {
        for (const Bytes& c : rx->commands())
            if (c.size() == 5 && c[0] == 0x35)
                return true;
        return false;
    }
    std::unique_ptr<ScriptedReceiver> rx;
};

// ---- Disk full and unwritable files ---------------------------------------------------

struct CaptureFault {
    const char* name;
    const char* file; // a named capture file; null: hourly files
    rlim_t limit;     // file size limit in bytes, 0 for none
    const char* warning;
    const char* at_exit; // on stderr once the program has ended
};

void PrintTo(const CaptureFault& c, std::ostream* os) {
    *os << c.name;
}

class CaptureFaults : public OnALine, public testing::WithParamInterface<CaptureFault> {};

TEST_P(CaptureFaults, AreShownOnceTheLoopGoesOnAndEarlierBytesStay) {
    const CaptureFault& c = GetParam();
    connect(sound_answer);
    const Bytes stream = line_ends(20000); // several buffers' worth
    std::optional<FileSizeLimit> limit;
    if (c.limit != 0)
        limit.emplace(c.limit);
    if (c.file != nullptr) {
        std::snprintf(talk::korbfilename, sizeof talk::korbfilename, "%s", c.file);
        if (fs::exists(c.file))
            screen.push_keys("y"); // append
        talk::open_file_storage(talk::korbstream, talk::korbfilename);
        ASSERT_NE(talk::korbstream, nullptr);
    } else {
        talk::korbfiletype = talk::kHourlyFiles;
        rx->stream(time_report(3599)); // opens T000-000.KRB
    }
    rx->stream(stream);
    rx->stream(time_report(7201)); // hourly: the next file, T000-002.KRB
    screen.press_later('q', 20s);  // ends a loop that never sees the report
    for (int reports = c.file != nullptr ? 1 : 2; reports > 0; --reports)
        ASSERT_EQ(talk::read_rpts_wait_for_kbhit(0x41), 0);

    EXPECT_EQ(rows_with(c.warning), 1);
    EXPECT_TRUE(screen_has("GPS week: 2000")); // the report after the fault was still shown
    if (c.file == nullptr) {
        EXPECT_TRUE(screen_has("File close error, 'T000-000.KRB'"));
        EXPECT_TRUE(screen_has("Opened 'T000-002.KRB'"));
    }
    EXPECT_EQ(stderr_of([] { talk::closechat(); }), c.at_exit);
    limit.reset();
    if (c.limit != 0) {
        const Bytes kept(stream.begin(), stream.begin() + static_cast<long>(c.limit));
        EXPECT_EQ(read_file(c.file != nullptr ? c.file : "T000-000.KRB"), kept);
    }
}

INSTANTIATE_TEST_SUITE_P(Drills, CaptureFaults,
                         testing::Values(CaptureFault{"NamedFileFillsMidRun", "cap.krb", 3000,
                                                      "Write error on 'cap.krb': File too large",
                                                      "File close error, 'cap.krb'\n"},
                                         CaptureFault{
                                             "HourlyFileFillsMidRun", nullptr, 3000,
                                             "Write error on 'T000-000.KRB': File too large", ""}),
                         [](const auto& p) { return std::string(p.param.name); });

// The side file fills up (a file size limit of 1000 bytes) part way through the download.
struct DownloadFault {
    const char* name;
    const char* why;
};

void PrintTo(const DownloadFault& c, std::ostream* os) {
    *os << c.name;
}

class DownloadFaults : public OnALine, public testing::WithParamInterface<DownloadFault> {};

TEST_P(DownloadFaults, AreToldAndTheOldAlmanacStays) {
    const DownloadFault& c = GetParam();
    const Bytes kept = {0, 0, 0x82, 4, 1, 9, 0x83};
    write_file(talk::kAlmanacFile, kept);
    connect(sound_answer);
    std::optional<FileSizeLimit> limit;
    limit.emplace(1000);
    screen.push_keys("y");
    talk::do_command('!');
    limit.reset();

    EXPECT_TRUE(screen_has(std::string("Write error on 'GPSALM.DAT.partial': ") + c.why));
    EXPECT_TRUE(screen_has("GPSALM.DAT is unchanged."));
    EXPECT_FALSE(screen_has("the data received is in"));
    EXPECT_TRUE(screen_has("Storage aborted"));
    EXPECT_EQ(read_file(talk::kAlmanacFile), kept);
    EXPECT_TRUE(restored());
    const Bytes partial = read_file(talk::kPartialAlmanacFile);
    ASSERT_EQ(partial.size(), 1000u);
    EXPECT_EQ(Bytes(partial.begin(), partial.begin() + 5), (Bytes{0, 0, 0x82, 3, 37}));
}

INSTANTIATE_TEST_SUITE_P(Drills, DownloadFaults,
                         testing::Values(DownloadFault{"FillsMidRun", "File too large"}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Output paths that are not regular files ------------------------------------------

// A device, a FIFO that nobody reads, or a link planted at an output path: each is refused at
// once with its cause (the program never blocks in the open) and nothing is written through
// the link.
struct HostilePath {
    const char* name;
    void (*plant)();
    void (*act)(talk_test::Screen&);
    std::vector<std::string> shown;
};

void PrintTo(const HostilePath& c, std::ostream* os) {
    *os << c.name;
}

class HostilePaths : public OnALine, public testing::WithParamInterface<HostilePath> {};

TEST_P(HostilePaths, AreRefusedAtOnceWithTheirCause) {
    const HostilePath& c = GetParam();
    write_file("target", {1, 2, 3});
    connect(sound_answer);
    c.plant();
    const auto start = std::chrono::steady_clock::now();
    c.act(screen);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    for (const std::string& text : c.shown)
        EXPECT_TRUE(screen_has(text)) << text;
    EXPECT_EQ(talk::korbstream, nullptr);
    EXPECT_EQ(read_file("target"), (Bytes{1, 2, 3}));
}

void named_capture(talk_test::Screen& screen, const char* name) {
    std::snprintf(talk::korbfilename, sizeof talk::korbfilename, "%s", name);
    screen.push_keys("\r"); // no other name: storage stays off
    talk::open_file_storage(talk::korbstream, talk::korbfilename);
}

void download(talk_test::Screen& screen) {
    screen.push_keys("y");
    talk::do_command('!');
}

INSTANTIATE_TEST_SUITE_P(
    Drills, HostilePaths,
    testing::Values(HostilePath{"CaptureToADevice",
                                [] {},
                                [](talk_test::Screen& s) { named_capture(s, "/dev/full"); },
                                {"Could not open '/dev/full'.", "not a regular file"}},
                    HostilePath{"CaptureToAFifoNobodyReads",
                                [] { ::mkfifo("pipe", 0600); },
                                [](talk_test::Screen& s) { named_capture(s, "pipe"); },
                                {"Could not open 'pipe'.", "a FIFO that nobody reads"}},
                    HostilePath{"HourlyFileIsAFifoNobodyReads",
                                [] { ::mkfifo("T000-000.KRB", 0600); },
                                [](talk_test::Screen&) {
                                    talk::korbfiletype = talk::kHourlyFiles;
                                    talk::open_auto_file(2000 * 604800.0 + 10);
                                },
                                {"Could not open 'T000-000.KRB'.", "a FIFO that nobody reads"}},
                    HostilePath{"PartialAlmanacIsAPlantedLink",
                                [] { fs::create_symlink("target", talk::kPartialAlmanacFile); },
                                download,
                                {"Couldn't open almanac data file!",
                                 "'GPSALM.DAT.partial': exists and is not a regular file",
                                 "Storage aborted"}},
                    HostilePath{"PartialAlmanacIsAFifo",
                                [] { ::mkfifo(talk::kPartialAlmanacFile, 0600); },
                                download,
                                {"Couldn't open almanac data file!",
                                 "'GPSALM.DAT.partial': exists and is not a regular file"}},
                    HostilePath{"AlmanacToUploadIsAFifo",
                                [] { ::mkfifo(talk::kAlmanacFile, 0600); },
                                [](talk_test::Screen& s) {
                                    s.push_keys("y");
                                    talk::do_command('@');
                                },
                                {"Couldn't open almanac data file!",
                                 "'GPSALM.DAT': not a regular file", "Loading aborted"}}),
    [](const auto& p) { return std::string(p.param.name); });

// A FIFO that someone reads is taken on purpose: a live capture for korb_dump --follow or
// any other reader, written through as the line delivers.
TEST_F(OnALine, ALiveCaptureIntoAReadPipeIsTaken) {
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    const int reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    named_capture(screen, "pipe");
    ASSERT_NE(talk::korbstream, nullptr);
    EXPECT_TRUE(screen_has("Saving to 'pipe'."));
    for (std::uint8_t b : {0x10, 0x41, 0x10, 0x03})
        talk::store_byte(b);
    talk::storage_duties();
    std::array<std::uint8_t, 16> got{};
    EXPECT_EQ(::read(reader, got.data(), got.size()), 4);
    EXPECT_EQ(got[1], 0x41);
    talk::close_storage_at_exit();
    ::close(reader);
}

// Root may write anywhere, so the directory is closed to a child that runs as nobody.
TEST_F(OnALine, AnUnwritableDirectoryIsToldAndNothingIsWritten) {
    const Bytes kept = {0, 0, 0x82, 4, 1, 9, 0x83};
    write_file(talk::kAlmanacFile, kept);
    fs::permissions(dir, fs::perms(0755));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        std::string seen;
        const auto snapshot = [&] {
            for (int row = 1; row <= platform::conio::kScreenHeight; ++row)
                seen += screen.row_text(row) + "\n";
        };
        talk::korbfiletype = talk::kHourlyFiles;
        talk::open_auto_file(2000 * 604800.0 + 10);
        talk::store_byte(1);
        snapshot();
        talk::korbfiletype = talk::kNamedFile;
        screen.push_keys("cap.krb\r\r");
        talk::open_file_storage(talk::korbstream, talk::korbfilename);
        seen += talk::korbstream == nullptr ? "storage off\n" : "storage on\n";
        snapshot();
        screen.push_keys("y");
        talk::do_command('!');
        snapshot();
        const ssize_t w = ::write(fds[1], seen.data(), seen.size());
        ::_exit(w == static_cast<ssize_t>(seen.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    const std::string seen = drain(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    for (const char* text : {"Could not open 'T000-000.KRB'.", "Could not open 'cap.krb'.",
                             "storage off", "Couldn't open almanac data file!", "Storage aborted"})
        EXPECT_NE(seen.find(text), std::string::npos) << text << "\n" << seen;
    EXPECT_EQ(read_file(talk::kAlmanacFile), kept);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<fs::path>{talk::kAlmanacFile});
}

// ---- A receiver that stops answering or sends the wrong block -------------------------

Bytes nothing(const Bytes&) {
    return {};
}

// Health page, the almanac of satellite 1, ionosphere.
Bytes three_blocks() {
    Bytes f = {0, 0};
    const auto add = [&f](Bytes head, std::size_t n) {
        f.push_back(0x82);
        f.insert(f.end(), head.begin(), head.end());
        f.push_back(static_cast<std::uint8_t>(n));
        f.insert(f.end(), n, 0x21);
        f.push_back(0x83);
    };
    add({3}, 37);
    add({2, 1}, 66);
    add({4}, 40);
    return f;
}

struct Stall {
    const char* name;
    int key; // '!' download, '@' upload
    ScriptedReceiver::Script (*receiver)();
    bool ends_by_key; // the transfer waits until the user presses a key
    std::vector<std::string> shown;
    const char* not_shown;
    bool quieted; // the I/O options were set to zero, so they must come back
};

void PrintTo(const Stall& c, std::ostream* os) {
    *os << c.name;
}

class Stalls : public OnALine, public testing::WithParamInterface<Stall> {};

TEST_P(Stalls, EndWithTheirTextAndKeepTheAlmanacFile) {
    const Stall& c = GetParam();
    const Bytes file = c.key == '!' ? Bytes{0, 0, 0x82, 4, 1, 9, 0x83} : three_blocks();
    write_file(talk::kAlmanacFile, file);
    connect(c.receiver());
    const auto key_after = c.ends_by_key ? 300ms : 10s;
    screen.push_keys("y");
    screen.press_later('x', key_after);
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = thread_cpu_seconds();
    talk::do_command(c.key);
    const auto took = std::chrono::steady_clock::now() - t0;
    const double cpu = thread_cpu_seconds() - cpu0;

    if (c.ends_by_key) {
        EXPECT_GE(took, key_after);      // it waited for the user
        EXPECT_LT(took, key_after + 1s); // and ended at once when the key came
        EXPECT_LT(cpu, 0.15);            // without spinning meanwhile
    } else {
        EXPECT_LT(took, 5s); // on its own, long before the key
    }
    for (const std::string& text : c.shown)
        EXPECT_TRUE(screen_has(text)) << text;
    EXPECT_FALSE(screen_has(c.not_shown)) << c.not_shown;
    EXPECT_EQ(read_file(talk::kAlmanacFile), file);
    if (c.quieted)
        EXPECT_TRUE(restored());
    else
        EXPECT_FALSE(io_options_changed());
}

INSTANTIATE_TEST_SUITE_P(
    Drills, Stalls,
    testing::Values(
        Stall{"DownloadSilentFromTheStart",
              '!',
              [] { return ScriptedReceiver::Script(nothing); },
              true,
              {"Hit <CR> to abort binary acquisition process", "Storage aborted"},
              "requested",
              false},
        Stall{"DownloadSilentFromSv5",
              '!',
              [] { return odd_at(2, 5, nothing); },
              true,
              {"SV 4 almanac requested...received", "SV 5 almanac requested...", "Storage aborted"},
              "SV 6 almanac",
              true},
        Stall{"DownloadGetsSv6ForSv5",
              '!',
              [] { return odd_at(2, 5, [](const Bytes&) { return data_block(2, 6, 66); }); },
              true,
              {"SV 5 almanac requested...", "Storage aborted"},
              "SV 6 almanac",
              true},
        Stall{"DownloadGetsIonosphereForSv5",
              '!',
              [] { return odd_at(2, 5, [](const Bytes&) { return data_block(4, 5, 40); }); },
              true,
              {"SV 5 almanac requested...", "Storage aborted"},
              "SV 6 almanac",
              true},
        Stall{
            "DownloadGetsAShortBlockForSv5",
            '!',
            [] {
                return odd_at(2, 5, [](const Bytes&) {
                    Bytes b = data_block(2, 5, 60);
                    b[4] = 66; // six bytes fewer than it says
                    return b;
                });
            },
            false,
            {"SV 5 almanac requested...received, length = 66", "Length error!", "Storage aborted"},
            "SV 6 almanac",
            true},
        Stall{"DownloadGetsABlockWithoutItsLength",
              '!',
              [] { return odd_at(2, 5, [](const Bytes&) {
                       return Bytes{0x58, 2, 2, 5};
                   }); },
              false,
              {"Length error!", "Storage aborted"},
              "SV 6 almanac",
              true},
        Stall{"UploadSilentFromTheStart",
              '@',
              [] { return ScriptedReceiver::Script(nothing); },
              true,
              {"Hit <CR> to abort binary load process", "Loading aborted"},
              "Almanac health page",
              false},
        Stall{
            "UploadSilentAtSv1",
            '@',
            [] { return odd_at(2, 1, nothing); },
            true,
            {"Data block acknowledged", "Almanac data for SV 1", "System data load function ended"},
            "Ionosphere data",
            true},
        Stall{"UploadAnsweredForSv2AtSv1",
              '@',
              [] { return odd_at(2, 1, [](const Bytes&) {
                       return Bytes{0x58, 1, 2, 2};
                   }); },
              true,
              {"Almanac data for SV 1", "System data load function ended"},
              "Ionosphere data",
              true},
        Stall{"UploadRejectedAtSv1GoesOn",
              '@',
              [] { return odd_at(2, 1, [](const Bytes&) {
                       return Bytes{0x58, 0, 2, 1};
                   }); },
              false,
              {"Data block rejected", "Ionosphere data", "System data load function ended"},
              "Loading aborted",
              true}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- The largest sizes the console sends, and one byte more -----------------------------

bool contains(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST_F(OnALine, LoadBlockOf252GoesWholeAnd253IsNeverSent) {
    connect(sound_answer);
    for (const std::uint8_t n : {252, 253}) {
        SCOPED_TRACE(static_cast<int>(n));
        Bytes file = {0, 0, 0x82, 3, n};
        file.insert(file.end(), n, korb::DLE); // every data byte doubled on the wire
        file.push_back(0x83);
        write_file(talk::kAlmanacFile, file);
        const std::size_t before = rx->wire().size();
        talk::new_cmd_window();
        screen.push_keys("y");
        talk::do_command('@');
        rx->commands_after_a_moment();
        const Bytes wire = rx->wire();
        const Bytes sent(wire.begin() + static_cast<long>(before), wire.end());
        Bytes load = {0x38, 2, 3, 0, n};
        load.insert(load.end(), n, korb::DLE);
        if (n == 252) {
            EXPECT_TRUE(contains(sent, framed(load)));
            EXPECT_TRUE(screen_has("Data block acknowledged"));
        } else {
            // The raw bytes, as a receiver would drop a packet too long for it unseen.
            EXPECT_FALSE(contains(sent, Bytes{korb::DLE, 0x38, 2}));
            EXPECT_TRUE(screen_has("Data block of 253 bytes is too long"));
        }
    }
}

TEST_F(OnALine, GenericCommandOfTwentyFieldsGoesWholeAndMoreAreCut) {
    connect(sound_answer);
    std::string twenty = "3A"; // the identifier and 19 data bytes, 0x10 among them
    Bytes whole = {0x3A};
    for (int i = 1; i <= 19; ++i) {
        char field[4];
        std::snprintf(field, sizeof field, " %02X", static_cast<unsigned>(i));
        twenty += field;
        whole.push_back(static_cast<std::uint8_t>(i));
    }
    std::string packed = "3A"; // no blanks, until the line's 90 characters are full
    for (int i = 1; packed.size() < 90; ++i) {
        char field[3];
        std::snprintf(field, sizeof field, "%02X", static_cast<unsigned>(i & 0xFF));
        packed += field;
    }
    const struct {
        const char* what;
        std::string typed;
    } cases[] = {{"twenty fields", twenty + "\r"},
                 {"one field more", twenty + " 14\r"},
                 {"a full line of fields without blanks", packed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = rx->commands().size();
        screen.push_keys(c.typed);
        talk::do_command('%');
        const auto commands = rx->commands_after_a_moment();
        ASSERT_EQ(commands.size(), before + 1);
        EXPECT_EQ(commands.back(), whole);
    }
}

} // namespace
