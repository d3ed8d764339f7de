// M3_Watch: the monitor's logic on Qt widgets.
#include "form_window.h"
#include "platform/ports/port_map.h"
#include "qt_app.h"
#include "qt_dialogs.h"
#include "qt_modal.h"
#include "qt_options.h"
#include "watch/m3watch.h"
#include "watch/quit_signals.h"

#include "korb_version.h"

#include <QApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    // The parameters only: an absolute program path such as /check/M3_Watch would otherwise
    // read as the switch "c" with no number (or "d", "e", "m" for /dev, /etc, /mnt). Qt's own
    // options are Qt's; the rest is checked before any display is opened, so that --help works
    // without one and a mistyped switch is named rather than ignored.
    const std::vector<const char*> args = qtui::without_qt_options(
        std::span<const char* const>(argv + std::min(argc, 1), argv + argc));
    const watch::CommandLineCheck check = watch::check_command_line(args);
    switch (check.action) {
    case watch::CommandLineCheck::Action::Help: std::fputs(watch::kM3WatchUsage, stdout); return 0;
    case watch::CommandLineCheck::Action::Version: std::puts("M3_Watch " KORB_VERSION); return 0;
    case watch::CommandLineCheck::Action::Error:
        std::fprintf(stderr, "%s\n%s", check.message.c_str(), watch::kM3WatchUsage);
        return 2;
    case watch::CommandLineCheck::Action::Run: break;
    }

    QApplication app(argc, argv);
    qtui::prepare_application(app);
    app.setQuitOnLastWindowClosed(false); // the main form's end ends the program
    const double scale = qtui::design_scale();

    qtui::QtMessageBox messages;
    qtui::QtModalForms modal(scale);
    qtui::QtFileDialog file_dialogs;
    watch::M3Watch m3(messages, modal);
    m3.file_dialogs = &file_dialogs;
    // A cancelled port prompt is the user's choice; a displayed port that cannot open is a
    // failure the caller must see.
    if (!m3.start(args, platform::system_port_sources()))
        return m3.app.terminated ? 1 : 0;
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
    windows.back()->on_hidden = [] { qtui::end_event_loops(); }; // the main window comes last
    qtui::FormWindow::set_hint_panel(m3.main->find("Panel_Hint"));

    // A signal ends the program as closing the main window does, so the usual end runs, and
    // whatever other windows or message boxes are open.
    watch::QuitSignals quit_signals;
    QSocketNotifier quit_notifier(quit_signals.fd(), QSocketNotifier::Read);
    quit_notifier.setEnabled(quit_signals.valid());
    QObject::connect(&quit_notifier, &QSocketNotifier::activated, &app, [&] {
        if (quit_signals.take())
            qtui::end_event_loops();
    });

    const int status = app.exec();
    m3.finish();
    qtui::FormWindow::set_hint_panel(nullptr);
    return status;
}
