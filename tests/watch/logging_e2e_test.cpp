// Logging and capture against a simulated receiver on a pseudo-terminal for a minute of its
// time: the .dat lines hold the simulated fixes, and the .krb file decodes to the packets the
// receiver sent.
#include "watch/m3watch.h"

#include "sim_receiver.h"
#include "tools/dump_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace watch;
using watch_test::Bytes;
using watch_test::SimulatedReceiver;

// A fresh decoder for each call keeps one stream's state out of the next. finish has to follow
// feed so that a tail still held by the decoder reaches the text.
std::string decoded(const Bytes& stream) {
    korb::dump::StreamDecoder d(korb::dump::Format::Text);
    std::string out;
    d.feed(stream, out);
    d.finish(out);
    return out;
}

TEST(LoggingEndToEnd, AMinuteOfLinesAndFramesMatchTheSimulator) {
    char pattern[] = "/tmp/korb_log_e2e_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    SimulatedReceiver com1(sim::Config{});
    ASSERT_TRUE(com1.pty.master.valid());
    watch_test::WatchOnSim sim;
    const char* args[] = {"-c1"};
    ASSERT_TRUE(sim.start({&com1}, args));
    M3Watch& w = sim.w;
    ui::ScriptedMessageBox& box = sim.box;
    ui::ScriptedFileDialog& files = sim.files;
    TForm_Main& f = *w.main;
    sim.run(40); // detection and the first fixes

    TForm_Log& log = *w.data_log;
    f.LoggingData.user_click();
    EXPECT_TRUE(log.visible());
    log.Edit_FileRoot.user_edit(dir + "/rx");
    // With the time box checked from the start, a line reads time, latitude, longitude, altitude,
    // then the DOPs; the loop that reads the file relies on this order.
    log.CheckBox_PosLLA.set_checked(true);
    log.CheckBox_DOPs.set_checked(true);
    log.Button_Start.user_click();
    ASSERT_TRUE(log.logging_on());
    // The dialog takes its answer from this queue, so it must be there before Button_Open is
    // clicked.
    files.answers.push_back(dir + "/rx.krb");
    f.LoggingKORB.user_click();
    w.korb_log->Button_Open.user_click();
    w.korb_log->Button_Start.user_click();
    ASSERT_TRUE(w.korb_log->capture_on());
    EXPECT_EQ(f.Panel_Record.caption(), "Korb/Data");

    // What the receiver computed each second, by time of fix.
    std::map<std::string, std::pair<double, double>> fixes;
    Bytes sent;
    for (int s = 0; s < 300; ++s) {
        const Bytes b = sim.run(1);
        sent.insert(sent.end(), b.begin(), b.end());
        // The key is the time printed with two decimals as in the log, so a line's first field
        // finds its fix as text without comparing floating-point values. Several steps share a fix
        // and rewrite its entry.
        char tow[32];
        std::snprintf(tow, sizeof tow, "%.2f", com1.rx.fix.tow);
        fixes[tow] = {com1.rx.fix.lat * 57.29577951308232, com1.rx.fix.lon * 57.29577951308232};
    }
    // Both logs stop before their files are read, since the capture is buffered and may still hold
    // its last frames.
    w.korb_log->Button_Stop.user_click();
    log.Button_Stop.user_click();
    w.finish();
    EXPECT_TRUE(box.asked.empty());

    // The log puts the port's number and .dat behind the root: /rx for COM1 becomes /rx1.dat.
    std::ifstream in(dir + "/rx1.dat");
    int lines = 0;
    double last_tow = -1;
    for (std::string line; std::getline(in, line); ++lines) {
        std::istringstream fields(line);
        std::string tow;
        double lat = 0, lon = 0, alt = 0, pdop = 0;
        fields >> tow >> lat >> lon >> alt >> pdop;
        ASSERT_TRUE(fields) << line;
        ASSERT_TRUE(fixes.count(tow)) << line;
        EXPECT_NEAR(lat, fixes[tow].first, 1e-4) << line;
        EXPECT_NEAR(lon, fixes[tow].second, 1e-4) << line;
        EXPECT_GT(pdop, 0.0);
        // The first line has no predecessor, so its tolerance is wide enough to pass; from then on
        // the times must be one second apart, give or take a millisecond.
        EXPECT_NEAR(std::atof(tow.c_str()) - last_tow, 1.0, last_tow < 0 ? 1e9 : 1e-3) << line;
        last_tow = std::atof(tow.c_str());
    }
    // The 300 steps come to about a minute at one line a second; the bounds leave room for a line
    // more or less at the ends.
    EXPECT_GE(lines, 58);
    EXPECT_LE(lines, 61);

    std::ifstream krb(dir + "/rx.krb", std::ios::binary);
    const Bytes captured((std::istreambuf_iterator<char>(krb)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(captured.empty());
    EXPECT_EQ(decoded(captured), decoded(sent));
    std::filesystem::remove_all(dir);
}

// A FIFO nobody reads, a folder and a device at the output names: each refused at once with
// its cause, nothing started. A FIFO with a reader takes the capture live.
TEST(LoggingEndToEnd, OutputPathsThatAreNoRegularFileAreRefusedWithoutBlocking) {
    char pattern[] = "/tmp/korb_log_paths_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    // The FIFO takes the exact name the data log will build from the root /rx, and folder1.dat
    // below does the same for /folder.
    ASSERT_EQ(::mkfifo((dir + "/rx1.dat").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir + "/rx.krb").c_str(), 0600), 0);
    std::filesystem::create_directory(dir + "/folder1.dat");
    SimulatedReceiver com1(sim::Config{});
    watch_test::WatchOnSim sim;
    const char* args[] = {"-c1"};
    ASSERT_TRUE(sim.start({&com1}, args));
    M3Watch& w = sim.w;
    sim.run(5);

    struct Case {
        const char* root;
        const char* cause;
    } data_logs[] = {{"/rx", "FIFO"}, {"/folder", "directory"}};
    for (const Case& c : data_logs) {
        // Clearing first lets the count of 1 below speak for this case alone.
        sim.box.asked.clear();
        w.main->LoggingData.user_click();
        w.data_log->Edit_FileRoot.user_edit(dir + c.root);
        w.data_log->Button_Start.user_click(); // would hang for good on a blocking open
        EXPECT_FALSE(w.data_log->logging_on()) << c.root;
        ASSERT_EQ(sim.box.asked.size(), 1u) << c.root;
        EXPECT_NE(sim.box.asked[0].text.find(c.cause), std::string::npos) << sim.box.asked[0].text;
    }

    const std::string capture = dir + "/rx.krb";
    // /dev/null would open and swallow the capture without an error, so it must be turned down for
    // not being regular.
    for (const std::string& path : {capture, std::string("/dev/null")}) {
        sim.box.asked.clear();
        sim.files.answers.push_back(path);
        w.main->LoggingKORB.user_click();
        w.korb_log->Button_Open.user_click();
        w.korb_log->Button_Start.user_click();
        EXPECT_FALSE(w.korb_log->capture_on()) << path;
        ASSERT_EQ(sim.box.asked.size(), 1u) << path;
        EXPECT_NE(sim.box.asked[0].text.find(path == capture ? "nobody reads" : "regular"),
                  std::string::npos)
            << sim.box.asked[0].text;
    }

    // With a reader at its other end the FIFO is a live capture.
    const int reader = ::open(capture.c_str(), O_RDONLY | O_NONBLOCK);
    // Opened with O_NONBLOCK, the reader does not wait for a writer, and its reads return at once
    // when there is nothing.
    ASSERT_GE(reader, 0);
    sim.box.asked.clear();
    sim.files.answers.push_back(capture);
    w.korb_log->Button_Open.user_click();
    w.korb_log->Button_Start.user_click();
    ASSERT_TRUE(w.korb_log->capture_on());
    EXPECT_TRUE(sim.box.asked.empty());
    Bytes live;
    for (int s = 0; s < 20 && live.empty(); ++s) {
        sim.run(1);
        // Captured frames sit in a buffer until the flush timer, fired by hand here, passes them
        // to the FIFO.
        w.korb_log->Timer_Flush.fire();
        std::uint8_t buf[4096];
        const ssize_t n = ::read(reader, buf, sizeof buf);
        if (n > 0)
            live.insert(live.end(), buf, buf + n);
    }
    EXPECT_FALSE(live.empty());
    EXPECT_NE(decoded(live), "");
    // Stop comes before the reader closes, because a write to a FIFO with no reader fails.
    w.korb_log->Button_Stop.user_click();
    ::close(reader);
    w.finish();
    std::filesystem::remove_all(dir);
}

} // namespace
