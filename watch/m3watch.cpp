// The wiring room: command-line switches, the enabled-port list, the displayed port, and
// every window tied to the main window in one place.
#include "watch/m3watch.h"

#include "watch/Bias.h"
#include "watch/Ports.h"

#include "watch/registry.h"

#include <cstdlib>
#include <string_view>

namespace watch {

// Turns the command line into a running monitor: it settles which ports are enabled and which one
// is displayed, then builds the windows around the main one. start follows a fixed order, because
// the port map feeds the enabled list, that list feeds the port prompt, and the chosen port feeds
// the main window on which most later windows are built. Hooks and report listeners are tied
// before FormCreate opens the displayed port. finish copes with a start that stopped early.
StartupOptions parse_command_line(std::span<const char* const> args) {
    StartupOptions opt;
    for (const char* a : args) {
        if (a == nullptr || a[0] == '\0')
            continue;
        switch (a[1]) {
        case 'e': opt.enable_all = true; break;
        case 'd': opt.diagnostics = true; break;
        case 'm': opt.multiport = true; break;
        case 'o': opt.open_all = true; break;
        default: break;
        }
    }
    // A second pass, because the first 'c' parameter decides even when its number is bad: "-c17
    // -c3" leaves displayed_port at 0, since the loop ends after -c17.
    for (const char* a : args) {
        if (a == nullptr || a[0] == '\0' || a[1] != 'c')
            continue;
        char* end = nullptr;
        const long n = std::strtol(a + 2, &end, 10);
        // end stays at a + 2 when no number follows the c, so a bare "-c" names no port. Text
        // after the digits is ignored: "-c3x" gives 3.
        if (end != a + 2 && n >= 1 && n <= 16)
            opt.displayed_port = static_cast<int>(n);
        break;
    }
    return opt;
}

const char* const kM3WatchUsage =
    "usage: M3_Watch [-c<n>] [-e] [-m] [-d] [-o] [Qt options]\n"
    "  -c<n>      display COM port n (1..16); without it a prompt asks\n"
    "  -e         enable all 16 ports\n"
    "  -m         start in the multiport layout\n"
    "  -d         show the Diagnostics menu\n"
    "  -o         open and monitor every enabled port at start\n"
    "  --help     this text\n"
    "  --version  print the version\n"
    "A switch is read from its second character: /c3 is -c3, -multi is -m.\n"
    "Ports: KORB_PORTS or $XDG_CONFIG_HOME/Corvane/ports.conf (see M3_Watch(1)).\n";

CommandLineCheck check_command_line(std::span<const char* const> args) {
    using Action = CommandLineCheck::Action;
    // Help and version get a pass of their own so that they win over a bad switch ahead of them:
    // "-x --help" asks for the usage, not an error.
    for (const char* a : args) {
        const std::string_view s = a == nullptr ? std::string_view() : std::string_view(a);
        if (s == "--help" || s == "-h")
            return {Action::Help, {}};
        if (s == "--version")
            return {Action::Version, {}};
    }
    for (const char* a : args) {
        const std::string_view s = a == nullptr ? std::string_view() : std::string_view(a);
        const char sw = s.size() >= 2 ? s[1] : '\0';
        if (sw == 'e' || sw == 'd' || sw == 'm' || sw == 'o')
            continue;
        if (sw == 'c') {
            const long n = std::strtol(a + 2, nullptr, 10);
            // strtol alone would let a sign or leading blanks through, so the digit test refuses
            // "-c+3". a[2] is at worst the terminator, as s has at least two characters here.
            if (a[2] >= '0' && a[2] <= '9' && n >= 1 && n <= 16)
                continue;
            return {Action::Error, "M3_Watch: '" + std::string(s) +
                                       "': the port after c must be a number from 1 to 16"};
        }
        // An empty or null parameter ends up here too, although parse_command_line skips it.
        return {Action::Error, "M3_Watch: unknown switch '" + std::string(s) + "'"};
    }
    return {};
}

void startup_enabled_ports(const StartupOptions& opt, const platform::PortMap& map,
                           EnabledPorts& enabled) {
    if (opt.enable_all) {
        enabled.enable_all();
    } else {
        enabled.count = read_serial_port_list(enabled.com, 16, map);
    }
    // Added after the list is filled, so that the port asked for takes part even when the system's
    // list lacks it.
    if (opt.displayed_port >= 1 && opt.displayed_port <= 16)
        enabled.add_sorted(opt.displayed_port);
}

int startup_displayed_port(const StartupOptions& opt, const EnabledPorts& enabled,
                           ui::ModalFormService& modal) {
    if (opt.displayed_port >= 1 && opt.displayed_port <= 16)
        return opt.displayed_port;
    return run_port_prompt(enabled, modal);
}

void attach_logging(TForm_Main& main, TForm_Log& log, TForm_LogKorb& korb,
                    TForm_LogFormat& format) {
    // The closures hold plain references, and FormDestroy still runs close_capture, so the log
    // windows must exist until finish has run.
    log.show_log_format = [&format] { format.show(); };
    main.Panel_LogStatus.set_hint(kLogStatusHint);
    MainHooks& h = main.hooks;
    h.show_data_log = [&log] { log.show(); };
    h.show_korb_log = [&korb] { korb.show(); };
    h.close_capture = [&korb] { korb.close_capture(); };
    main.sender.io_options_sent = [&log](int port_index) { log.log_arm(port_index); };
}

bool M3Watch::start(std::span<const char* const> args, const platform::PortSources& sources) {
    options = parse_command_line(args);
    platform::load_port_map(sources, ports->map);
    startup_enabled_ports(options, ports->map, enabled);
    const int com = startup_displayed_port(options, enabled, modal_);
    // The prompt was cancelled. main is still null, so forms() gives an empty list and finish has
    // nothing to do.
    if (com == 0)
        return false;
    main = std::make_unique<TForm_Main>(*ports, enabled, com, app, msg_);
    timing_packets = std::make_unique<TForm_TimingPackets>(main->sender);
    main->hooks.show_track = [this] { track.show(); };
    main->hooks.show_product_info = [this] { product.show(); };
    main->hooks.show_timing_packets = [this] { timing_packets->show(); };
    main->about_box = [this] { about.show(); };
    config_dialogs = std::make_unique<ConfigDialogs>(*main);
    config_dialogs->wire(*main);
    data_log = std::make_unique<TForm_Log>(*main, file_dialogs);
    korb_log = std::make_unique<TForm_LogKorb>(*main, file_dialogs);
    attach_logging(*main, *data_log, *korb_log, log_format);
    transfers = std::make_unique<TransferWindows>(*main, msg_, file_dialogs, clock);
    add_window<TForm_Bias>();
    add_window<TForm_Ports>();
    // The cast is unchecked and relies on TForm_Ports being the window added last; another
    // add_window between the two lines would be taken for it. The reference outlives growth of the
    // vector, which moves the pointers and not the windows.
    const auto& port_window = static_cast<const TForm_Ports&>(*windows.back());
    histories = std::make_unique<PortHistories>(port_window);
    sky_plot = std::make_unique<TForm_SkyPlot>(*main, port_window);
    signal_levels = std::make_unique<TForm_SignalLevels>(*main, port_window);
    charts = std::make_unique<TForm_Charts>(*main, *histories, file_dialogs);
    stability = std::make_unique<TForm_Stability>(*main, *histories, file_dialogs);
    // Each report reaches them in this order. The data log comes before the transfers: its
    // warning box stays ahead of a download's file dialog, as the position step came first.
    // The raw capture comes last.
    for (ReportListener* l : std::initializer_list<ReportListener*>{
             &track, &product, timing_packets.get(), config_dialogs.get(), data_log.get(),
             transfers.get()})
        main->add_report_listener(*l);
    // Windows that do not listen to reports give a null cast and are passed over.
    for (const auto& w : windows)
        if (auto* l = dynamic_cast<ReportListener*>(w.get()))
            main->add_report_listener(*l);
    main->add_report_listener(*histories); // after the ports window's receiver states
    main->add_report_listener(*korb_log);
    if (!main->FormCreate())
        return false;
    // Called for the single layout as well, because it also sets the window width and spreads the
    // status bar.
    main->set_multiport(options.multiport);
    main->DiagnosticsMenu.set_visible(options.diagnostics);
    if (options.open_all)
        main->MenuCOM_OpenAllClick(); // failures go to the hint panel, as from the menu
    main->show();
    return true;
}

std::vector<ui::Form*> M3Watch::forms() {
    if (!main)
        return {};
    // A set main means the pointers used below are set too: start makes them all without returning
    // in between.
    std::vector<ui::Form*> all{&track, &product, timing_packets.get(), &about};
    for (ui::Form* f : config_dialogs->forms())
        all.push_back(f);
    for (ui::Form* f : std::initializer_list<ui::Form*>{
             data_log.get(), korb_log.get(), &log_format, &transfers->alm, &transfers->eph,
             &transfers->initial_pos, &transfers->initial_time})
        all.push_back(f);
    for (const auto& w : windows)
        all.push_back(w.get());
    for (ui::Form* f : std::initializer_list<ui::Form*>{sky_plot.get(), signal_levels.get(),
                                                        charts.get(), stability.get()})
        all.push_back(f);
    all.push_back(main.get());
    return all;
}

void M3Watch::finish() {
    if (transfers)
        transfers->transfer.abort(); // before the ports close under it
    if (main)
        main->FormDestroy();
}

} // namespace watch
