// The setting dialogs against a simulated receiver on a pseudo-terminal: the I/O options
// switch its position broadcasts, and the serial port dialog moves both sides of the link to
// a new speed without losing the receiver.
#include "watch/m3watch.h"

#include "pty.h"
#include "sim/sim_model.h"
#include "sim_receiver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace watch;
using watch_test::Pty;

// Runs the whole monitor against a simulated receiver and checks that a setting made in a dialog
// takes effect on the receiver's side too. Each tick steps the receiver by 200 ms, lets the bytes
// settle and fires the monitor's timer, so nothing reaches either side until run() is called.
// Reports of the displayed port collect in codes, which tests clear before counting what arrives
// after a change. The derived fixtures put ser2net between the two ends and reuse the same steps,
// changing only the port entry the monitor opens.
struct Receiver {
    Pty pty;
    sim::Receiver rx;
    Receiver() { sim::init(rx, sim::Config{}); }
    // The PC's line as the pseudo-terminal carries it: speed and stop bits.
    void follow_pc_line() {
        termios t{};
        ASSERT_EQ(::tcgetattr(pty.master.get(), &t), 0);
        // Ordered so that the index plus 5 is the receiver's baud code: B9600 at index 2 gives 7,
        // B38400 at index 4 gives 9. A speed outside the table leaves the code at its default.
        const speed_t speeds[] = {B2400, B4800, B9600, B19200, B38400};
        sim::ClientLine c;
        c.framing_visible = false;
        for (std::uint8_t i = 0; i < 5; ++i)
            if (cfgetospeed(&t) == speeds[i])
                c.line.baud = static_cast<std::uint8_t>(5 + i);
        c.line.stop_bits = (t.c_cflag & CSTOPB) ? 1 : 0;
        sim::set_client_line(rx, c);
    }
    // Bytes already written went out at the line in force before any change since: the
    // monitor changes its line only once its frames have left.
    void step() {
        // The input is fed before the line is looked at again. A set command sent at 9600 is thus
        // still heard at 9600, even if the PC has moved to 19200 by the time this step runs.
        watch_test::Bytes in = pty.take(0);
        if (!in.empty())
            sim::feed(rx, in);
        follow_pc_line();
        sim::advance(rx, 200);
        std::array<std::uint8_t, 8192> out{};
        const std::size_t n = sim::take_output(rx, out);
        pty.send(watch_test::Bytes(out.begin(), out.begin() + static_cast<long>(n)));
    }
};

struct ConfigDialogsE2E : testing::Test {
    Receiver com1;
    watch_test::WatchOnSim sim;
    M3Watch& w = sim.w;
    ui::ScriptedMessageBox& box = sim.box;
    std::vector<std::uint8_t> codes; // reports of the displayed port, in order
    // Keeps report codes of the displayed port only, in a list the fixture owns and the tests may
    // clear.
    struct Heard : ReportListener {
        std::vector<std::uint8_t>& codes;
        explicit Heard(std::vector<std::uint8_t>& c) : codes(c) {}
        void on_report(const ReportEvent& ev) override {
            if (ev.displayed)
                codes.push_back(ev.pkt.code);
        }
    } heard{codes};

    void SetUp() override {
        ASSERT_TRUE(com1.pty.master.valid());
        const char* args[] = {"-c1"};
        ASSERT_TRUE(sim.start_paths({port_entry()}, args));
        w.main->add_report_listener(heard);
    }
    void TearDown() override { w.finish(); }
    // Called from SetUp() and not from a constructor, so a derived fixture's override takes
    // effect.
    virtual std::string port_entry() { return com1.pty.path(); }
    // Steps com1 directly: the monitor was started through start_paths(), which leaves the
    // receiver list in sim empty, so sim.run() would step nobody. Five ticks are one second of
    // receiver time.
    void run(int ticks) {
        for (int t = 0; t < ticks; ++t) {
            com1.step();
            watch_test::settle();
            w.main->Timer_KORB.fire();
        }
    }
    int count(std::uint8_t code) const {
        return static_cast<int>(std::count(codes.begin(), codes.end(), code));
    }
};

TEST_F(ConfigDialogsE2E, IOOptionsSwitchThePositionReportToEcef) {
    run(30);
    // Shows that LLA reports do arrive beforehand; otherwise their absence after the switch would
    // mean nothing.
    ASSERT_GT(count(0x4A), 0);
    EXPECT_EQ(count(0x42), 0);
    TForm_IOOptions& io = w.config_dialogs->io_options;
    w.main->ConfigureIO.user_click();
    run(5);
    ASSERT_TRUE(io.visible());
    ASSERT_EQ(io.RadioGroup_Format.item_index(), 1); // the receiver's LLA
    io.RadioGroup_Format.user_select(0);
    io.Button_Apply.user_click();
    run(5); // the command's way, and reports already on theirs
    codes.clear();
    run(20);
    EXPECT_GT(count(0x42), 0);
    EXPECT_EQ(count(0x4A), 0);
    EXPECT_EQ(io.RadioGroup_Format.item_index(), 0); // the receiver's answer to the set
    EXPECT_TRUE(box.asked.empty());
}

TEST_F(ConfigDialogsE2E, SerialPortMovesBothSidesToTheNewSpeed) {
    run(20);
    TForm_Serial& s = w.config_dialogs->serial;
    w.main->ConfigureSerial.user_click();
    run(5);
    ASSERT_EQ(s.ComboBox_Port1BaudRate.item_index(), 2); // 9600
    ASSERT_EQ(s.ComboBox_Port1Parity.item_index(), 1);
    s.ComboBox_Port1BaudRate.user_select(3); // 19200
    box.answers = {ui::MsgResult::Yes, ui::MsgResult::No};
    s.Button_Port1.user_click();
    EXPECT_EQ(w.main->Panel_Serial.caption(), "COM1 19200, 8-O-1");
    EXPECT_EQ(w.ports->port[0].line, (LineCodes{8, 3, 1, 0}));
    // No step has run since the click, so the command still waits in the pseudo-terminal and the
    // receiver keeps code 7.
    EXPECT_EQ(com1.rx.cur.port[0].in_baud, 7); // not there yet
    run(3);
    EXPECT_EQ(com1.rx.cur.port[0].in_baud, 8);
    EXPECT_TRUE(sim::line_matches(com1.rx));
    // Noted once both sides have changed, so the later comparison covers 20 ticks at the new
    // speed.
    const std::uint32_t garbled = com1.rx.counters.frames_garbled;
    codes.clear();
    w.main->ConfigureSerial.user_click();
    run(20);
    EXPECT_EQ(com1.rx.counters.frames_garbled, garbled);
    EXPECT_GT(count(0x4A), 0);
    // Opening the dialog queries both ports, hence one answer for each. The baud position below
    // then comes from the receiver and not from the earlier selection.
    EXPECT_EQ(count(0xBC), 2);
    EXPECT_EQ(s.ComboBox_Port1BaudRate.item_index(), 3);
}

extern "C" char** environ;

// The same over rfc2217:// through ser2net (no banner) on the receiver's pseudo-terminal: the
// monitor's line change is ser2net's to make, acknowledged before the monitor takes it.
struct ConfigDialogsOverRfc2217 : ConfigDialogsE2E {
    bool raw = false; // tcp:// in place of rfc2217://
    // Stays -1 until ser2net is started. TearDown() tests for this because kill() with -1 would
    // signal every process the user may signal.
    pid_t ser2net = -1;
    std::string dir, entry;

    std::string port_entry() override { return entry; }
    void SetUp() override {
        ASSERT_TRUE(com1.pty.master.valid());
        char tmpl[] = "/tmp/korb-ser2net-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // With sin_port zero the system picks a free port, and getsockname() reads it back into a.
        // The socket is closed again so that ser2net can listen there.
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        const int port = ntohs(a.sin_port);
        ::close(s);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before ser2net reads it. The line starts at 9600 with odd parity, 8 data bits
        // and 1 stop bit, as the receiver's port does.
        std::ofstream(dir + "/ser2net.yaml")
            << "connection: &com1\n    accepter: " << (raw ? "" : "telnet(rfc2217),")
            << "tcp,127.0.0.1," << port << "\n    connector: serialdev," << com1.pty.path()
            << ",9600o81,local\n";
        // Named strings, because argv keeps pointers into them until the spawn. The -n option
        // keeps ser2net in the foreground, so the spawned process is the one TearDown() stops.
        const std::string conf = dir + "/ser2net.yaml", pid = dir + "/ser2net.pid";
        const char* argv[] = {"ser2net",    "-n", "-u",        "-c",
                              conf.c_str(), "-P", pid.c_str(), nullptr};
        ASSERT_EQ(::posix_spawnp(&ser2net, "ser2net", nullptr, nullptr,
                                 const_cast<char* const*>(argv), environ),
                  0)
            << "ser2net is installed here";
        bool up = false;
        // Waits at most 100 times 50 ms, about 5 seconds, with a fresh socket for each try.
        for (int i = 0; i < 100 && !up; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM, 0);
            up = ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(c);
            if (!up)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(up) << "ser2net listens";
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the probe's session ends
        entry = (raw ? "tcp://127.0.0.1:" : "rfc2217://127.0.0.1:") + std::to_string(port);
        // Comes last: the base SetUp() starts the monitor on port_entry(), which needs entry
        // filled in and the server listening.
        ConfigDialogsE2E::SetUp();
    }
    void TearDown() override {
        // The monitor finishes before its server is stopped. The files go before the directory, as
        // rmdir() removes only an empty one.
        ConfigDialogsE2E::TearDown();
        if (ser2net > 0) {
            ::kill(ser2net, SIGTERM);
            ::waitpid(ser2net, nullptr, 0);
        }
        std::remove((dir + "/ser2net.yaml").c_str());
        std::remove((dir + "/ser2net.pid").c_str());
        ::rmdir(dir.c_str());
    }
};

TEST_F(ConfigDialogsOverRfc2217, UpdatePcChangesTheRemoteLineAndKeepsReceiving) {
    run(20);
    ASSERT_GT(count(0x4A), 0) << "reports arrive through ser2net";
    TForm_Serial& s = w.config_dialogs->serial;
    w.main->ConfigureSerial.user_click();
    run(5);
    ASSERT_EQ(s.ComboBox_Port1BaudRate.item_index(), 2); // 9600
    s.ComboBox_Port1BaudRate.user_select(3);             // 19200
    box.answers = {ui::MsgResult::Yes, ui::MsgResult::No};
    s.Button_Port1.user_click();
    // Taken only on ser2net's acknowledgement; no message box beyond the two questions.
    EXPECT_EQ(w.ports->port[0].line, (LineCodes{8, 3, 1, 0}));
    // The device holds the rate itself, 19200, where the port record above holds code 8.
    EXPECT_EQ(w.ports->port[0].device.line().baud, 19200u);
    EXPECT_EQ(box.asked.size(), 2u);
    run(3);
    EXPECT_EQ(com1.rx.cur.port[0].in_baud, 8);
    // The simulated receiver reads its speed from the pseudo-terminal, so a match means the change
    // passed through ser2net to the far end.
    EXPECT_TRUE(sim::line_matches(com1.rx)) << "ser2net set the pseudo-terminal's speed";
    codes.clear();
    run(20);
    EXPECT_GT(count(0x4A), 0) << "reports keep arriving at the new speed";
}

struct ConfigDialogsOverTcp : ConfigDialogsOverRfc2217 {
    void SetUp() override {
        // Has to be set before the base SetUp(), which chooses the accepter and the address scheme
        // by it.
        raw = true;
        ConfigDialogsOverRfc2217::SetUp();
    }
};

TEST_F(ConfigDialogsOverTcp, UpdatePcSaysTheLineCannotChange) {
    run(20);
    ASSERT_GT(count(0x4A), 0) << "reports arrive through ser2net";
    TForm_Serial& s = w.config_dialogs->serial;
    w.main->ConfigureSerial.user_click();
    run(5);
    s.ComboBox_Port1BaudRate.user_select(3); // 19200
    // The OK answers the extra message that the line cannot change; the save question still
    // follows it and gets the No.
    box.answers = {ui::MsgResult::Yes, ui::MsgResult::OK, ui::MsgResult::No};
    s.Button_Port1.user_click();
    ASSERT_EQ(box.asked.size(), 3u);
    EXPECT_EQ(box.asked[1].text, entry + ": a tcp:// port cannot change the line (the server "
                                         "sets it; use rfc2217:// for remote control)");
    // Code 7 with odd parity is the line from before the click, so the refused change leaves the
    // record alone.
    EXPECT_EQ(w.ports->port[0].line, (LineCodes{7, 3, 1, 0})) << "the PC line stays 9600";
}

} // namespace
