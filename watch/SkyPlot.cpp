// The sky plot and signal levels windows.
#include "watch/SkyPlot.h"

#include "watch/Ports.h"
#include "watch/main.h"
#include "watch/plot_models.h"

#include <cstdio>

namespace watch {

namespace {

// Maps the 1-based displayed_port to the 0-based port index: COM1 reads receiver(0). A number
// outside 1 to kPortCount yields kNone, an empty state, so both windows can refresh without a
// valid port. kNone is static because the caller receives a reference that must outlive this call.
const rx::ReceiverState& displayed_state(const TForm_Main& main, const TForm_Ports& ports) {
    const int port = main.displayed_port - 1;
    static const rx::ReceiverState kNone{};
    return port >= 0 && port < kPortCount ? ports.receiver(port) : kNone;
}

// "COM1" in the caption: the window follows the displayed port.
std::string titled(const char* what, const TForm_Main& main) {
    return std::string(what) + " - COM" + std::to_string(main.displayed_port);
}

} // namespace

TForm_SkyPlot::TForm_SkyPlot(TForm_Main& main, const TForm_Ports& ports)
    : ui::Form("Form_SkyPlot"), main_(main), ports_(ports) {
    // The hook captures this, so the window must exist whenever the main window calls it. It
    // refreshes before showing because timer ticks skip a hidden window, whose contents may be
    // old.
    main.hooks.show_sky_plot = [this] {
        refresh();
        show();
    };
    set_caption("Sky Plot");
    set_client_size(680, 452);
    Plot_Sky.set_bounds(4, 4, 420, 412);
    Label_Table.set_bounds(432, 4, 244, 16);
    Label_Table.set_caption("PRN   Az    El   Level  Used");
    Memo_Table.set_bounds(432, 22, 244, 394);
    Label_Summary.set_bounds(4, 424, 580, 20);
    Button_Close.set_bounds(596, 422, 80, 25);
    Button_Close.set_caption("&Close");
    Button_Close.on_click = [this] { hide(); };
    Timer_Refresh.set_interval(1000);
    Timer_Refresh.on_timer = [this] {
        if (visible())
            refresh();
    };
}

// One reading of the clock serves the plot, the summary and the table, so all three judge a
// satellite's age at the same instant.
void TForm_SkyPlot::refresh() {
    const rx::ReceiverState& s = displayed_state(main_, ports_);
    const rx::MonoTime now = rx::MonoClock::now();
    set_caption(titled("Sky Plot", main_));
    Plot_Sky.set_data(sky_plot(s, now));
    const std::string summary = sky_summary(s, now);
    Plot_Sky.set_summary(summary);
    Label_Summary.set_caption(summary);
    std::vector<std::string> rows;
    char row[64];
    for (const rx::Satellite& sat : s.satellites.list) {
        const bool aged = rx::satellite_stale(s, sat, now);
        // A missing azimuth, elevation or level prints as 0.0, so a zero here can also mean not
        // known. PRN 7 at 123.4 and 45.0 without a level, but used, reads "  7  123.4  45.0    0.0
        // yes".
        std::snprintf(row, sizeof row, "%3d  %5.1f  %4.1f  %5.1f  %s%s", sat.prn,
                      sat.has_position ? sat.az_deg : 0.0, sat.has_position ? sat.el_deg : 0.0,
                      sat.has_level ? static_cast<double>(sat.level) : 0.0, sat.used ? "yes" : "no",
                      aged ? " (aged)" : "");
        rows.emplace_back(row);
    }
    // The memo is rewritten only when some row differs from what it holds.
    if (Memo_Table.lines() != rows)
        Memo_Table.set_lines(std::move(rows));
}

TForm_SignalLevels::TForm_SignalLevels(TForm_Main& main, const TForm_Ports& ports)
    : ui::Form("Form_SignalLevels"), main_(main), ports_(ports) {
    main.hooks.show_signal_levels = [this] {
        refresh();
        show();
    };
    set_caption("Signal Levels");
    set_client_size(600, 330);
    Plot_Levels.set_bounds(4, 4, 592, 288);
    Label_Summary.set_bounds(4, 302, 500, 20);
    Button_Close.set_bounds(516, 300, 80, 25);
    Button_Close.set_caption("&Close");
    Button_Close.on_click = [this] { hide(); };
    Timer_Refresh.set_interval(1000);
    Timer_Refresh.on_timer = [this] {
        if (visible())
            refresh();
    };
}

// Works like the sky plot's refresh, with the same summary text but bars in place of the sky and
// no table.
void TForm_SignalLevels::refresh() {
    const rx::ReceiverState& s = displayed_state(main_, ports_);
    const rx::MonoTime now = rx::MonoClock::now();
    set_caption(titled("Signal Levels", main_));
    Plot_Levels.set_data(signal_bars(s, now));
    const std::string summary = sky_summary(s, now);
    Plot_Levels.set_summary(summary);
    Label_Summary.set_caption(summary);
}

} // namespace watch
