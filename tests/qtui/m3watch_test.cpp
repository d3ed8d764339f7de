// M3_Watch on Qt widgets under the offscreen platform, against a simulated receiver: the
// widgets mirror the model, user actions reach their handlers, and a scripted message box's
// answer flows back. Screenshots of the main window and the setting dialogs are saved for
// review.
#include "platform/ports/port_map.h"
#include "qtui/form_window.h"
#include "qtui/qt_app.h"
#include "qtui/qt_colors.h"
#include "watch/m3watch.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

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
        if (sim > 0) {
            ::kill(sim, SIGTERM);
            ::waitpid(sim, nullptr, 0);
        }
        ::unsetenv("KORB_PORTS");
        fs::remove_all(dir);
    }
    // Runs the event loop (the model's timer ticks on its QTimer) until cond holds.
    template <typename F> bool wait_until(F cond, int ms = 15000) {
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

TEST_F(M3WatchOnQt, ShowsTheReceiverAndRoutesTheUsersActions) {
    auto& f = *m3.main;
    EXPECT_EQ(main_window->windowTitle(), "K7_Watch");
    const auto has_digit = [](const std::string& s) {
        return s.find_first_of("0123456789") != std::string::npos;
    };
    ASSERT_TRUE(wait_until([&] { return has_digit(f.Panel_LatDeg.caption()); }, 30000))
        << "no position from the simulated receiver";
    // A position text and a lamp colour, as the model has them.
    EXPECT_EQ(widget(f.Panel_LatDeg)->accessibleName(),
              QString::fromStdString(f.Panel_LatDeg.caption()));
    EXPECT_EQ(widget(f.Shape_RxLED)->accessibleDescription(),
              qtui::color_words(f.Shape_RxLED.color()));

    // A layout change through the menu's short cut: every widget follows the model.
    QAction* multiport = main_window->action_for(&f.WindowMultiPort);
    ASSERT_NE(multiport, nullptr);
    EXPECT_EQ(multiport->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
    const bool before = f.WindowMultiPort.checked();
    multiport->trigger();
    EXPECT_NE(f.WindowMultiPort.checked(), before);
    int mismatches = 0;
    for (ui::Control* c : f.controls())
        if (QWidget* w = widget(*c); w != nullptr && c->parent() == nullptr)
            mismatches += w->isVisibleTo(main_window.get()) != c->visible();
    EXPECT_EQ(mismatches, 0);

    // A click on the monitor panel of COM2 switches monitoring on.
    main_window->show();
    QTest::qWait(50);
    const ui::Color was = f.Panel_MonCom[1].color();
    QTest::mouseClick(widget(f.Panel_MonCom[1]), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return !(f.Panel_MonCom[1].color() == was); }, 3000));

    // A question answered No sends nothing; the box's words are the window's.
    msg.answers = {ui::MsgResult::No};
    main_window->action_for(&f.InitializeCold)->trigger();
    ASSERT_FALSE(msg.asked.empty());
    EXPECT_EQ(msg.asked.back().text, "Really clear battery backed-up RAM?");

    wait_until([] { return false; }, 500); // a few more ticks for the screenshot
    EXPECT_TRUE(main_window->grab().save(QStringLiteral(SCREENSHOT_DIR "/m3watch_main.png")));
}

TEST_F(M3WatchOnQt, SettingDialogsOpenFromTheMenuAndShowTheReceiversAnswers) {
    auto& f = *m3.main;
    auto& d = *m3.setting_dialogs;
    struct Dialog {
        ui::Form& form;
        ui::MenuItem& item;
        std::function<bool()> filled;
        const char* file;
    } dialogs[] = {
        {d.serial, f.ConfigureSerial,
         [&] { return d.serial.ComboBox_Port2BaudRate.item_index() >= 0; }, "/m3watch_serial.png"},
        {d.io_options, f.ConfigureIO,
         [&] { return d.io_options.RadioGroup_Format.item_index() >= 0; },
         "/m3watch_io_options.png"},
        {d.receiver_config, f.ConfigureGPS,
         [&] { return d.receiver_config.ComboBox_RMode.item_index() >= 0; },
         "/m3watch_receiver_config.png"},
        {d.filters, f.ConfigureFilters, [&] { return d.filters.CheckBox_Dynamic.checked(); },
         "/m3watch_filters.png"},
    };
    ASSERT_TRUE(wait_until([&] { return f.ports.port[0].detection_countdown == 0; }, 30000));
    for (Dialog& dl : dialogs) {
        qtui::FormWindow window(dl.form, 1.0);
        main_window->action_for(&dl.item)->trigger();
        ASSERT_TRUE(wait_until(dl.filled)) << dl.file;
        QTest::qWait(100);
        EXPECT_TRUE(window.isVisible()) << dl.file;
        EXPECT_EQ(window.windowTitle(), QString::fromStdString(dl.form.caption()));
        EXPECT_TRUE(
            window.grab().save(QStringLiteral(SCREENSHOT_DIR) + QString::fromLatin1(dl.file)));
        dl.form.hide();
    }
    // The list the receiver's answer chose is the one the widget shows.
    qtui::FormWindow serial(d.serial, 1.0);
    auto* baud = qobject_cast<QComboBox*>(serial.widget_for(&d.serial.ComboBox_Port1BaudRate));
    ASSERT_NE(baud, nullptr);
    EXPECT_EQ(baud->currentIndex(), d.serial.ComboBox_Port1BaudRate.item_index());
    EXPECT_EQ(baud->currentText(), "9600");
}

TEST_F(M3WatchOnQt, LoggingWindowsOnScreen) {
    auto& f = *m3.main;
    watch::TForm_Log& log = *m3.data_log;
    qtui::FormWindow log_window(log, 1.0), korb_window(*m3.korb_log, 1.0),
        format_window(m3.log_format, 1.0);
    main_window->action_for(&f.LoggingData)->trigger();
    ASSERT_TRUE(log.visible());
    log.Edit_FileRoot.set_text((dir / "data").string());
    log.CheckBox_DOPs.set_checked(true);
    QTest::mouseClick(log_window.widget_for(&log.Button_Start), Qt::LeftButton);
    ASSERT_TRUE(log.logging_on());
    ASSERT_TRUE(wait_until([&] { return log.line_count() >= 2; }, 30000));
    EXPECT_EQ(log_window.widget_for(&log.Panel_Data)->accessibleName(),
              QString::fromStdString(log.Panel_Data.caption()));
    EXPECT_EQ(QString::fromStdString(f.Panel_Record.caption()), "Data");
    main_window->action_for(&f.LoggingKORB)->trigger();
    log.Button_LogFormat.user_click();
    EXPECT_TRUE(m3.log_format.visible());
    wait_until([] { return false; }, 300);
    EXPECT_TRUE(log_window.grab().save(QStringLiteral(SCREENSHOT_DIR "/m3watch_log.png")));
    EXPECT_TRUE(korb_window.grab().save(QStringLiteral(SCREENSHOT_DIR "/m3watch_korb.png")));
    EXPECT_TRUE(
        format_window.grab().save(QStringLiteral(SCREENSHOT_DIR "/m3watch_log_format.png")));
    log.Button_Stop.user_click();
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    qtui::prepare_application(app);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
