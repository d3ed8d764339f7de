// Faults users meet on real lines: a device that vanishes mid-frame and comes back under the
// same path, and garbage bursts between and inside frames.
#include "watch/m3watch.h"

#include "main_fixture.h"
#include "sim_receiver.h"
#include "transfer_rig.h"

#include "korb/k_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {

using namespace watch;
using watch_test::Bytes;
using watch_test::frame;
using watch_test::SimulatedReceiver;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST(Drills, LineGoneMidFrameFallsSilentWithoutSpinningAndReopensUnderTheSamePath) {
    char pattern[] = "/tmp/korb_drill_XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::filesystem::path link = dir / "ttyGPS2"; // the path the port map names
    SimulatedReceiver com1{sim::Config{}};
    auto com2 = std::make_unique<SimulatedReceiver>(sim::Config{});
    std::filesystem::create_symlink(com2->pty.path(), link);

    watch_test::WatchOnSim sim;
    const char* args[] = {"-c1", "-m"};
    ASSERT_TRUE(sim.start_paths({com1.pty.path(), link.string()}, args));
    M3Watch& w = sim.w;
    const ui::ScriptedMessageBox& box = sim.box;
    TForm_Main& f = *w.main;
    f.Panel_MonCom[1].user_mouse_down(false, 0, 0);
    ASSERT_EQ(w.ports->port[1].monitored, 1);
    sim.receivers = {&com1, com2.get()};
    sim.run(40);
    ASSERT_NE(f.data.fix[1].time_of_fix, 0.0f);

    // Half a frame, then the device is gone.
    const Bytes half = frame({0x4A, 1, 2, 3, 4, 5, 6, 7, 8});
    com2->pty.send(Bytes(half.begin(), half.begin() + 5));
    watch_test::settle();
    com2.reset();
    sim.receivers[1] = nullptr;
    std::filesystem::remove(link);
    const double cpu_before = cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    const float com1_fix_before = f.data.fix[0].time_of_fix;
    sim.run(50);
    const double cpu = cpu_seconds() - cpu_before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    EXPECT_LT(cpu, wall * 0.5) << "cpu " << cpu << " s of " << wall << " s";
    EXPECT_NE(f.Panel_Hint.caption().find("COM2: "), std::string::npos) << f.Panel_Hint.caption();
    EXPECT_EQ(w.ports->port[1].open, 1);
    EXPECT_NE(f.data.fix[0].time_of_fix, com1_fix_before); // the other port goes on
    EXPECT_TRUE(box.asked.empty());

    // The line comes back under the same path: its panel opens it again (a gone port counts
    // as closed), no restart.
    com2 = std::make_unique<SimulatedReceiver>(sim::Config{.lat_deg = -33.8688});
    std::filesystem::create_symlink(com2->pty.path(), link);
    f.Panel_MonCom[1].user_mouse_down(false, 0, 0);
    ASSERT_EQ(w.ports->port[1].open, 1);
    EXPECT_EQ(w.ports->port[1].monitored, 1);
    w.ports->port[1].detection_countdown = 0;
    sim.receivers[1] = com2.get();
    sim.run(40);
    EXPECT_NEAR(f.data.fix[1].lat, -33.8688, 0.01);
    EXPECT_FALSE(w.ports->port[1].device.gone());
    w.finish();
    std::filesystem::remove_all(dir);
}

// The displayed port's line vanishes and comes back under the same path, once for each port
// command that must take it as closed and open it afresh.
TEST(Drills, DisplayedPortGoneAndBackIsReopenedByEveryPortCommand) {
    char pattern[] = "/tmp/korb_drill_XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::filesystem::path link = dir / "ttyGPS1";
    auto com1 = std::make_unique<SimulatedReceiver>(sim::Config{});
    std::filesystem::create_symlink(com1->pty.path(), link);
    watch_test::WatchOnSim sim;
    const char* args[] = {"-c1"};
    ASSERT_TRUE(sim.start_paths({link.string()}, args));
    M3Watch& w = sim.w;
    TForm_Main& f = *w.main;
    PortRecord& rec = w.ports->port[0];
    sim.receivers = {com1.get()};
    sim.run(30);
    ASSERT_NE(f.data.fix[0].time_of_fix, 0.0f);

    struct Command {
        const char* what;
        std::function<void()> run;
    } commands[] = {
        {"Open All", [&] { f.MenuCOM_OpenAll.user_click(); }},
        {"its monitor panel", [&] { f.Panel_MonCom[0].user_mouse_down(false, 0, 0); }},
        {"Close All, then Open All",
         [&] {
             f.MenuCOM_CloseAll.user_click();
             EXPECT_EQ(rec.open, 0);
             f.MenuCOM_OpenAll.user_click();
         }},
        {"Auto Find", [&] { f.MenuCOM_FindAll.user_click(); }},
    };
    double lat = 10.0;
    for (const Command& c : commands) {
        SCOPED_TRACE(c.what);
        com1.reset();
        sim.receivers[0] = nullptr;
        std::filesystem::remove(link);
        sim.run(10);
        ASSERT_TRUE(rec.device.gone());
        lat += 5.0;
        com1 = std::make_unique<SimulatedReceiver>(sim::Config{.lat_deg = lat});
        std::filesystem::create_symlink(com1->pty.path(), link);
        c.run();
        ASSERT_EQ(rec.open, 1);
        EXPECT_FALSE(rec.device.gone());
        rec.detection_countdown = 0;
        sim.receivers[0] = com1.get();
        sim.run(40);
        EXPECT_NEAR(f.data.fix[0].lat, lat, 0.01);
    }
    EXPECT_TRUE(sim.box.asked.empty());
    w.finish();
    std::filesystem::remove_all(dir);
}

// A minute of a receiver's frames, unframed.
std::vector<Bytes> receiver_packets() {
    sim::Receiver rx;
    sim::init(rx, sim::Config{});
    std::vector<Bytes> packets;
    korb::FrameCollector c;
    std::array<std::uint8_t, 8192> out{};
    for (int i = 0; i < 300; ++i) {
        sim::advance(rx, 200);
        const std::size_t n = sim::take_output(rx, out);
        for (std::size_t k = 0; k < n; ++k)
            if (korb::collect_byte(c, out[k]) == 1) {
                Bytes p{static_cast<std::uint8_t>(c.code)};
                p.insert(p.end(), c.packet().begin(), c.packet().end());
                packets.push_back(p);
            }
    }
    return packets;
}

Bytes garbage(std::size_t n, std::uint32_t seed) {
    Bytes g(n);
    for (auto& b : g) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
        if (b == korb::DLE) // a lone DLE would take the next frame's start as data
            b = korb::ETX;
    }
    return g;
}

TEST(Drills, GarbageBurstsLoseOnlyTheFramesTheyHitAndNeverOverrunTheCollector) {
    const std::vector<Bytes> packets = receiver_packets();
    ASSERT_GT(packets.size(), 100u);
    Bytes stream;
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Bytes& p = packets[i];
        // Bursts between frames, some longer than the collector's buffer.
        if (i % 3 == 0) {
            const Bytes g = garbage(i % 2 ? 40 : korb::kCollectBufSize + 200, i);
            stream.insert(stream.end(), g.begin(), g.end());
        }
        if (i % 7 == 3 && p.size() > 2) {
            // A burst inside the frame: the packet arrives with the garbage in it, or, when
            // that makes it longer than the buffer, not at all.
            const Bytes g = garbage(i % 2 ? 30 : korb::kCollectBufSize, i + 1);
            Bytes hit(p.begin(), p.begin() + 2);
            hit.insert(hit.end(), g.begin(), g.end());
            hit.insert(hit.end(), p.begin() + 2, p.end());
            const Bytes fr = frame(hit);
            stream.insert(stream.end(), fr.begin(), fr.end());
            if (hit.size() - 1 < korb::kCollectBufSize)
                expected.push_back(hit);
            continue;
        }
        const Bytes fr = frame(p);
        stream.insert(stream.end(), fr.begin(), fr.end());
        expected.push_back(p);
    }

    PortRecord rec;
    std::vector<Bytes> got;
    const PacketHandler handler = [&](PortRecord& r) {
        Bytes p{static_cast<std::uint8_t>(r.collector.code)};
        p.insert(p.end(), r.collector.packet().begin(), r.collector.packet().end());
        got.push_back(p);
    };
    // Reads of every size up to the full buffer, at full line rate.
    std::size_t at = 0;
    for (std::size_t chunk = 1; at < stream.size(); chunk = chunk % kReadBufBytes + 977) {
        const std::size_t n = std::min(chunk, stream.size() - at);
        std::copy_n(stream.begin() + static_cast<long>(at), n, rec.read_buf.begin());
        link_parse(rec, static_cast<std::uint32_t>(n), handler, false);
        ASSERT_LE(rec.collector.length, static_cast<std::int32_t>(korb::kCollectBufSize));
        at += n;
    }
    // An oversized packet's tail completes as identifier 0x00 (the monitor's collector does
    // that by design); everything else is exactly the intact and the hit packets, in order.
    std::vector<Bytes> real;
    for (const Bytes& p : got)
        if (p[0] != 0x00)
            real.push_back(p);
    EXPECT_LT(got.size() - real.size(), packets.size() / 4);
    ASSERT_EQ(real.size(), expected.size());
    for (std::size_t i = 0; i < real.size(); ++i)
        ASSERT_EQ(real[i], expected[i]) << "packet " << i;
}

// The largest load block and generic command the monitor sends, all DLEs so every byte is
// doubled on the wire, and one byte more: sent whole, or not at all.
struct LargestSizes : watch_test::TransferRig {
    Bytes after_upload(std::size_t block) {
        Bytes file{0x00, 0x00, 0x82, 0x02, 0x01, static_cast<std::uint8_t>(block)};
        file.insert(file.end(), block, korb::DLE);
        file.push_back(0x83);
        watch_test::write_file(path("up.dat"), file);
        files.answers = {path("up.dat")};
        main().InitializeUpload.user_click();
        Bytes wire = pty.take();
        for (int i = 0; i < 3; ++i) {
            pass();
            const Bytes more = pty.take(30);
            wire.insert(wire.end(), more.begin(), more.end());
        }
        t().transfer.abort();
        return wire;
    }
};

bool contains(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST_F(LargestSizes, LoadBlockOf252GoesWholeAnd253IsNeverSent) {
    boot();
    sim_on = false;
    Bytes load{0x38, 0x02, 0x02, 0x01, 252};
    load.insert(load.end(), 252, korb::DLE);
    EXPECT_TRUE(contains(after_upload(252), frame(load)));
    t().alm.Button_Close.user_click();
    EXPECT_FALSE(contains(after_upload(253), Bytes{korb::DLE, 0x38}));
}

TEST_F(LargestSizes, GenericCommandOf128GoesWholeAnd129IsRefused) {
    boot();
    TForm_GenKORB& g = w->config_dialogs->generic;
    std::string text;
    for (int i = 0; i < 128; ++i)
        text += "10 ";
    g.Edit_KORB.user_edit(text);
    g.Button_Send.user_click();
    EXPECT_EQ(pty.take(), frame(Bytes(128, korb::DLE)));
    g.Edit_KORB.user_edit(text + "10");
    g.Button_Send.user_click();
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0].text, "Size of data is greater than 128 bytes.");
    EXPECT_EQ(pty.take(30), Bytes{});
}

Bytes file_prefix(const std::string& path, std::size_t n) {
    Bytes b = watch_test::file_bytes(path);
    b.resize(std::min(n, b.size()));
    return b;
}

// The disk fills while logging and capturing: a file size limit makes every later write fail
// as a full disk does (for root too, which a read-only directory would not stop).
TEST(Drills, DiskFullMidRunIsShownTheMonitorGoesOnAndEarlierDataIsIntact) {
    char pattern[] = "/tmp/korb_full_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    SimulatedReceiver com1{sim::Config{}};
    watch_test::WatchOnSim sim;
    const char* args[] = {"-c1"};
    ASSERT_TRUE(sim.start({&com1}, args));
    M3Watch& w = sim.w;
    ui::ScriptedMessageBox& box = sim.box;
    ui::ScriptedFileDialog& files = sim.files;
    TForm_Main& f = *w.main;
    const auto run = [&sim](int ticks) { sim.run(ticks); };
    run(30);
    TForm_Log& log = *w.data_log;
    log.Edit_FileRoot.user_edit(dir + "/rx");
    log.CheckBox_PosLLA.set_checked(true);
    log.Button_Start.user_click();
    files.answers.push_back(dir + "/rx.krb");
    f.LoggingKORB.user_click();
    w.korb_log->Button_Open.user_click();
    w.korb_log->Button_Start.user_click();
    ASSERT_TRUE(log.logging_on() && w.korb_log->capture_on());
    run(50);

    const std::string dat = dir + "/rx1.dat", krb = dir + "/rx.krb";
    const Bytes dat_before = watch_test::file_bytes(dat);
    const Bytes krb_before = watch_test::file_bytes(krb);
    ASSERT_FALSE(dat_before.empty());
    ASSERT_FALSE(krb_before.empty());
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit full = old;
    full.rlim_cur = std::min(dat_before.size(), krb_before.size()) + 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    const float fix_before = f.data.fix[0].time_of_fix;
    run(60);
    const ui::Color status = f.Panel_LogStatus.color();
    const std::string hint = f.Panel_LogStatus.hint();
    w.korb_log->Button_Stop.user_click();
    log.Button_Stop.user_click();
    const float fix_after = f.data.fix[0].time_of_fix;
    w.finish();
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_NE(fix_after, fix_before); // the monitor went on
    EXPECT_EQ(status, ui::kRed);
    EXPECT_NE(hint.find(dat), std::string::npos) << hint;
    bool capture_told = false;
    for (const auto& m : box.asked)
        capture_told = capture_told || m.text.find(krb) != std::string::npos;
    EXPECT_TRUE(capture_told);
    EXPECT_EQ(file_prefix(dat, dat_before.size()), dat_before);
    EXPECT_EQ(file_prefix(krb, krb_before.size()), krb_before);
    // Whatever reached the log is whole lines.
    const std::string text = watch_test::file_text(dat);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::filesystem::remove_all(dir);
}

} // namespace
