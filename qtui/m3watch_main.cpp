// M3_Watch: the monitor's logic on Qt widgets.
#include "form_window.h"
#include "platform/ports/port_map.h"
#include "qt_app.h"
#include "qt_dialogs.h"
#include "qt_modal.h"
#include "watch/m3watch.h"
#include "watch/quit_signals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qtui::prepare_application(app);
    app.setQuitOnLastWindowClosed(false); // the main form's end ends the program
    const double scale = qtui::design_scale();

    qtui::QtMessageBox messages;
    qtui::QtModalForms modal(scale);
    qtui::QtFileDialog file_dialogs;
    watch::M3Watch m3(messages, modal);
    m3.file_dialogs = &file_dialogs;
    // The parameters only: an absolute program path such as /check/M3_Watch would otherwise
    // read as the switch "c" with no number (or "d", "e", "m" for /dev, /etc, /mnt).
    const std::vector<const char*> args(argv + std::min(argc, 1), argv + argc);
    if (!m3.start(args, platform::system_port_sources()))
        return 0;
    // The task bar's entry follows the application title; the window captions stay as the
    // windows give them.
    const auto follow_title = [&app, &m3] {
        app.setApplicationName(QString::fromStdString(m3.app.title));
    };
    follow_title();
    m3.app.on_title = follow_title;
    qtui::set_hint_pauses(m3.app.show_hint ? m3.app.hint_pause_ms : 0, m3.app.hint_hide_pause_ms);

    std::vector<std::unique_ptr<qtui::FormWindow>> windows;
    for (ui::Form* f : m3.forms())
        windows.push_back(std::make_unique<qtui::FormWindow>(*f, scale));
    windows.back()->on_hidden = [&app] { app.quit(); }; // the main window comes last
    qtui::FormWindow::set_hint_panel(m3.main->find("Panel_Hint"));

    // A signal ends the program as closing the main window does, so the usual end runs.
    watch::QuitSignals quit_signals;
    QSocketNotifier quit_notifier(quit_signals.fd(), QSocketNotifier::Read);
    quit_notifier.setEnabled(quit_signals.valid());
    QObject::connect(&quit_notifier, &QSocketNotifier::activated, &app, [&] {
        if (quit_signals.take())
            app.quit();
    });

    const int status = app.exec();
    m3.finish();
    qtui::FormWindow::set_hint_panel(nullptr);
    return status;
}
