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
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace watch;
using watch_test::Bytes;
using watch_test::SimulatedReceiver;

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
    log.CheckBox_PosLLA.set_checked(true);
    log.CheckBox_DOPs.set_checked(true);
    log.Button_Start.user_click();
    ASSERT_TRUE(log.logging_on());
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
        char tow[32];
        std::snprintf(tow, sizeof tow, "%.2f", com1.rx.fix.tow);
        fixes[tow] = {com1.rx.fix.lat * 57.29577951308232, com1.rx.fix.lon * 57.29577951308232};
    }
    w.korb_log->Button_Stop.user_click();
    log.Button_Stop.user_click();
    w.finish();
    EXPECT_TRUE(box.asked.empty());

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
        EXPECT_NEAR(std::atof(tow.c_str()) - last_tow, 1.0, last_tow < 0 ? 1e9 : 1e-3) << line;
        last_tow = std::atof(tow.c_str());
    }
    EXPECT_GE(lines, 58);
    EXPECT_LE(lines, 61);

    std::ifstream krb(dir + "/rx.krb", std::ios::binary);
    const Bytes captured((std::istreambuf_iterator<char>(krb)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(captured.empty());
    EXPECT_EQ(decoded(captured), decoded(sent));
    std::filesystem::remove_all(dir);
}

} // namespace
