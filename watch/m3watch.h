// The wiring room: M3_Watch's start-up options, its windows and the order reports reach them.
#pragma once

#include "platform/clock/clock.h"
#include "platform/ports/port_map.h"
#include "ui/services.h"
#include "watch/About.h"
#include "watch/Charts.h"
#include "watch/Comm.h"
#include "watch/LogFormat.h"
#include "watch/LogKorb.h"
#include "watch/Logging.h"
#include "watch/ProdVers.h"
#include "watch/SkyPlot.h"
#include "watch/TimingPackets.h"
#include "watch/Track.h"
#include "watch/config_dialogs.h"
#include "watch/main.h"
#include "watch/port_history.h"
#include "watch/transfers.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace watch {

struct StartupOptions {
    bool enable_all = false;  // e
    bool diagnostics = false; // d
    bool multiport = false;   // m
    int displayed_port = 0;   // c<n>; 0 when no parameter names a port from 1 to 16
    bool open_all = false;    // o: every enabled port opened and monitored at start

    bool operator==(const StartupOptions&) const = default;
};

// Reads each parameter's second character (lower case only); the first 'c' parameter counts.
StartupOptions parse_command_line(std::span<const char* const> args);

// What the command line asks before anything starts: run, print the usage or the version, or
// refuse (message names the parameter). Every parameter must be --help, -h, --version or a
// switch parse_command_line reads, with a port from 1 to 16 after 'c'.
struct CommandLineCheck {
    enum class Action { Run, Help, Version, Error } action = Action::Run;
    std::string message;
};
CommandLineCheck check_command_line(std::span<const char* const> args);
// The usage text, for --help (standard output) and refused command lines (standard error).
extern const char* const kM3WatchUsage;

// The enabled list: 1..16 with 'e', else the system's ports (count -1 when none), with the
// command line's port added.
void startup_enabled_ports(const StartupOptions& opt, const platform::PortMap& map,
                           EnabledPorts& enabled);

// The displayed port from the command line or the port prompt; 0 ends the program.
int startup_displayed_port(const StartupOptions& opt, const EnabledPorts& enabled,
                           ui::ModalFormService& modal);

// The logging windows' menu entries, the status hint and the sender's tie (not their reports).
void attach_logging(TForm_Main& main, TForm_Log& log, TForm_LogKorb& korb, TForm_LogFormat& format);

// The whole monitor as a front end runs it: start-up, every window, the end.
class M3Watch {
public:
    M3Watch(ui::MessageBoxService& msg, ui::ModalFormService& modal) : msg_(msg), modal_(modal) {}

    // Switches, the port map and enabled ports, the displayed port (or the prompt), the
    // windows; false when the program is to end (prompt cancelled, displayed port unusable).
    // args are the parameters only, without the program path.
    bool start(std::span<const char* const> args, const platform::PortSources& sources);
    // The main window closed.
    void finish();

    // Every window once, the main window last; empty before start.
    std::vector<ui::Form*> forms();

    std::unique_ptr<PortTable> ports = std::make_unique<PortTable>();
    EnabledPorts enabled;
    Application app;
    StartupOptions options;
    std::unique_ptr<TForm_Main> main;
    TForm_Track track;
    TForm_Product product;
    std::unique_ptr<TForm_TimingPackets> timing_packets;
    TForm_About about;
    std::unique_ptr<ConfigDialogs> config_dialogs;
    // Logging: the data log, its format card and raw capture; file dialogs from the front end.
    ui::FileDialogService* file_dialogs = nullptr;
    std::unique_ptr<TForm_Log> data_log;
    std::unique_ptr<TForm_LogKorb> korb_log;
    TForm_LogFormat log_format;
    // Set before start: the clock the transfers use (null: the system clock).
    platform::clock::Clock* clock = nullptr;
    std::unique_ptr<TransferWindows> transfers;
    // The windows that need only the main window: each one's constructor ties its own menu
    // entry, and those that listen hear the reports before the capture.
    std::vector<std::unique_ptr<ui::Form>> windows;
    // The plot windows and the history they read, fed from the ports window's receiver states.
    std::unique_ptr<PortHistories> histories;
    std::unique_ptr<TForm_SkyPlot> sky_plot;
    std::unique_ptr<TForm_SignalLevels> signal_levels;
    std::unique_ptr<TForm_Charts> charts;
    std::unique_ptr<TForm_Stability> stability;

private:
    template <typename Window> void add_window() {
        windows.push_back(std::make_unique<Window>(*main));
    }

    ui::MessageBoxService& msg_;
    ui::ModalFormService& modal_;
};

} // namespace watch
