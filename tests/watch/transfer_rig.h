// The whole monitor on one pseudo-terminal (COM1, displayed) with a simulated receiver behind
// it, scripted dialogs, a fixed clock and a scratch directory for the files users pick.
#pragma once

#include "watch/m3watch.h"

#include "main_fixture.h"
#include "pty.h"
#include "sim/sim_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace watch_test {

struct TransferRig : testing::Test {
    Pty pty;
    sim::Receiver rx;
    bool sim_on = true; // false: the test answers by hand
    ui::ScriptedMessageBox box;
    ui::ScriptedModalForm modal;
    ui::ScriptedFileDialog files;
    platform::clock::FixedClock clock{1'000'000'000'000};
    std::unique_ptr<watch::M3Watch> w;
    std::string ports;
    std::filesystem::path dir;

    void SetUp() override {
        ASSERT_TRUE(pty.master.valid());
        dir = std::filesystem::path(testing::TempDir()) /
              ("transfers_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        if (w)
            w->finish();
        std::filesystem::remove_all(dir);
    }

    void boot(sim::Config cfg = quiet_config()) {
        sim::init(rx, cfg);
        w = std::make_unique<watch::M3Watch>(box, modal);
        w->file_dialogs = &files;
        w->clock = &clock;
        ports = std::string("COM1=") + pty.path();
        platform::PortSources sources;
        sources.ports_env = ports.c_str();
        const char* args[] = {"-c1"};
        ASSERT_TRUE(w->start(args, sources));
        main().ports.port[0].detection_countdown = 0;
        main().LoggingAutoQuery.user_click(); // no query cycle on the wire
    }
    static sim::Config quiet_config() {
        sim::Config c;
        c.pos_noise_m = 0;
        return c;
    }

    watch::TForm_Main& main() { return *w->main; }
    watch::TransferWindows& t() { return *w->transfers; }
    std::string path(const char* name) const { return (dir / name).string(); }
    // The file a download writes beside name until it is complete; "" when there is none.
    std::string side_file(const std::string& name) const {
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().starts_with("." + name + "."))
                return e.path().string();
        return "";
    }

    // ms of receiver time: what the monitor wrote goes in, what falls due comes out.
    void exchange(std::uint32_t ms) {
        if (!sim_on)
            return;
        Bytes in = pty.take(0);
        if (!in.empty())
            sim::feed(rx, in);
        sim::advance(rx, ms);
        std::array<std::uint8_t, 8192> out{};
        const std::size_t n = sim::take_output(rx, out);
        if (n != 0) {
            pty.send(Bytes(out.begin(), out.begin() + static_cast<long>(n)));
            settle();
        }
    }
    // One pass of whichever transfer runs.
    void pass() {
        t().alm.Timer_Load.fire();
        t().eph.Timer_Load.fire();
    }
    void run_transfer() {
        for (int i = 0; i < 4000 && t().transfer.running(); ++i) {
            exchange(10);
            pass();
        }
        ASSERT_FALSE(t().transfer.running());
    }
    // Poll ticks with the receiver answering.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            exchange(200);
            main().Timer_KORB.fire();
        }
    }
};

inline Bytes file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void write_text(const std::string& path, const std::string& s) {
    std::ofstream f(path);
    f << s;
}

inline std::string file_text(const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace watch_test
