// M3_Watch started against simulated receivers (COM1 navigation, COM2 timing), with its main
// window on Qt widgets under the offscreen platform.
#pragma once

#include "platform/ports/port_map.h"
#include "qtui/form_window.h"
#include "watch/m3watch.h"

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qtui_test {

namespace fs = std::filesystem;

// Runs the watch program against a simulator process that each test starts afresh. SetUp makes a
// temporary directory, forks the simulator to create its port links there, points the program at
// them through the environment, then starts the model and wraps its main form in a Qt window.
// Tests drive the widgets and use wait_until to let model timers and simulated data advance.
// TearDown undoes this in reverse, window before model before simulator.
class M3WatchOnQt : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/m3watch_qt_XXXXXX";
        dir = ::mkdtemp(tmpl);
        sim = ::fork();
        if (sim == 0) {
            std::freopen("/dev/null", "w", stdout);
            ::execl(KORB_SIM_PATH, KORB_SIM_PATH, "--receivers", "nav,timing", "--link",
                    dir.c_str(), "--speed", "5", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Gives the links up to 100 x 20 ms, about 2 s, to appear; the assertion then reports a
        // simulator that never started.
        for (int i = 0; i < 100 && !fs::exists(dir / "COM2"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(dir / "COM2"));
        ::setenv("KORB_PORTS",
                 ("COM1=" + (dir / "COM1").string() + ",COM2=" + (dir / "COM2").string()).c_str(),
                 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        const char* args[] = {"M3_Watch", "-c1"};
        ASSERT_TRUE(m3.start(args, platform::system_port_sources()));
        main_window = std::make_unique<qtui::FormWindow>(*m3.main, 1.0);
        qtui::FormWindow::set_hint_panel(&m3.main->Panel_Hint);
    }
    void TearDown() override {
        qtui::FormWindow::set_hint_panel(nullptr);
        main_window.reset();
        m3.finish();
        // The guard matters because kill with pid -1 would signal every process this user may
        // signal.
        if (sim > 0) {
            ::kill(sim, SIGTERM);
            ::waitpid(sim, nullptr, 0);
        }
        ::unsetenv("KORB_PORTS");
        fs::remove_all(dir);
    }
    // Runs the event loop (the model's timer ticks on its QTimer) until cond holds.
    template <typename F> bool wait_until(F cond, int ms = 15000) {
        // Counts nominal 50 ms steps, so 15000 allows 300 waits; the check after the loop covers
        // the last one.
        for (int waited = 0; waited < ms; waited += 50) {
            if (cond())
                return true;
            QTest::qWait(50);
        }
        return cond();
    }
    QWidget* widget(const ui::Control& c) const { return main_window->widget_for(&c); }

    fs::path dir;
    pid_t sim = -1;
    ui::ScriptedMessageBox msg;
    ui::ScriptedModalForm modal;
    watch::M3Watch m3{msg, modal};
    std::unique_ptr<qtui::FormWindow> main_window;
};

} // namespace qtui_test
