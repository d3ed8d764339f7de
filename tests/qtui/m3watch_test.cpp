// M3_Watch on Qt widgets under the offscreen platform, against a simulated receiver: the
// widgets mirror the model, user actions reach their handlers, and a scripted message box's
// answer flows back. Screenshots of the main window and the setting dialogs are saved for
// review.
#include "m3watch_fixture.h"
#include "qtui/qt_app.h"
#include "qtui/qt_colors.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace {

using qtui_test::M3WatchOnQt;
namespace fs = std::filesystem;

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

TEST_F(M3WatchOnQt, EveryShortCutAMenuShowsWorksFromTheMainWindow) {
    auto& f = *m3.main;
    main_window->show();
    main_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_window.get()));
    // The pop-up's short cuts, with the pop-up closed and while it is open.
    struct Key {
        Qt::Key key;
        std::function<void()> reset;
        std::function<bool()> done;
        const char* what;
    } keys[] = {
        {Qt::Key_A, [&] { f.auto_find_countdown = 0; }, [&] { return f.auto_find_countdown == 2; },
         "Ctrl+A Auto Find All Receivers"},
        {Qt::Key_B, [&] { f.ports.port[0].detection_countdown = 0; },
         [&] { return f.ports.port[0].detection_countdown == 7; }, "Ctrl+B Send Break to All"},
        {Qt::Key_M, [] {},
         [&, was = f.WindowMultiPort.checked()] { return f.WindowMultiPort.checked() != was; },
         "Ctrl+M Multiport"},
    };
    for (Key& k : keys) {
        k.reset();
        QTest::keyClick(main_window.get(), k.key, Qt::ControlModifier);
        EXPECT_TRUE(k.done()) << k.what << " with the pop-up closed";
    }
    for (Key& k : keys) {
        if (k.key == Qt::Key_M)
            k.done = [&, was = f.WindowMultiPort.checked()] {
                return f.WindowMultiPort.checked() != was;
            };
        k.reset();
        bool popup_seen = false;
        // Poll for the pop-up rather than guess when it is up: a loaded machine can take
        // longer than any fixed delay to show it.
        QTimer poll;
        int tries = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* popup = QApplication::activePopupWidget();
            if (popup == nullptr && ++tries < 200)
                return;
            poll.stop();
            popup_seen = popup != nullptr;
            if (popup != nullptr) {
                QTest::keyClick(popup, k.key, Qt::ControlModifier);
                popup->close();
            }
        });
        poll.start(25);
        f.PopupMenu_COM.popup();
        EXPECT_TRUE(popup_seen) << k.what;
        EXPECT_TRUE(k.done()) << k.what << " with the pop-up open";
    }
}

TEST_F(M3WatchOnQt, SettingDialogsOpenFromTheMenuAndShowTheReceiversAnswers) {
    auto& f = *m3.main;
    auto& d = *m3.config_dialogs;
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

    // A capture under way reaches its file within about a second, long before a 4 KiB block
    // of this receiver's packets would fill.
    const fs::path krb = dir / "live.krb";
    m3.korb_log->set_file_name(krb.string());
    QTest::mouseClick(korb_window.widget_for(&m3.korb_log->Button_Start), Qt::LeftButton);
    ASSERT_TRUE(m3.korb_log->capture_on());
    const auto size = [&] {
        std::error_code ec;
        const auto n = fs::file_size(krb, ec);
        return ec ? 0 : n;
    };
    EXPECT_TRUE(wait_until([&] { return size() > 0; }, 2500)) << "nothing written yet";
    EXPECT_LT(size(), 4096u);
    EXPECT_TRUE(m3.korb_log->capture_on());
    m3.korb_log->Button_StopClick();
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
