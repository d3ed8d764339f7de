// M3_Watch's start-up: the command line, the enabled ports and the displayed port.
#pragma once

#include "platform/ports/port_map.h"
#include "ui/services.h"

#include "watch/Comm.h"

#include <functional>
#include <span>
#include <string>

namespace watch {

struct StartupOptions {
    bool enable_all = false;  // e
    bool diagnostics = false; // d
    bool multiport = false;   // m
    int displayed_port = 0;   // c<n>; 0 when no parameter names a port from 1 to 16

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

} // namespace watch

// ---- The main window -------------------------------------------------------------------------

#include "watch/Track.h"
#include "watch/control_array.h"
#include "watch/link.h"

#include <deque>
#include <functional>
#include <string>

namespace watch {

// The application object: its title (the task bar's, apart from the window caption) and
// hints.
struct Application {
    std::string title = "K7_Watch";
    bool show_hint = false;
    int hint_pause_ms = 0;
    int hint_hide_pause_ms = 0;
    bool terminated = false;
    // The front end follows the title (the task bar's entry) when it changes.
    std::function<void()> on_title;
    void set_title(std::string t) {
        title = std::move(t);
        if (on_title)
            on_title();
    }
};

// The receiver-port record the serial-port apply step takes.
struct ReceiverPortSettings {
    std::uint8_t port = 0xFF;
    std::uint8_t baud = 7;      // 9600
    std::uint8_t data_bits = 3; // 8
    std::uint8_t parity = 1;    // odd
    std::uint8_t stop_bits = 0; // one
    std::uint8_t protocol_in = 2;
    std::uint8_t protocol_out = 2; // KORB both ways
    bool operator==(const ReceiverPortSettings&) const = default;
};

// Where the windows and steps of later work plug in; an empty hook does nothing.
struct MainHooks {
    // Configuration dialogs (shown after their queries went out).
    std::function<void()> show_io_options, show_sensitivity, show_lexo, show_receiver_config,
        show_serial_ports, show_filters, show_pps, show_packet_masks, show_self_survey,
        show_generic_command;
    // The serial-port apply step, with its "Change PC com settings to match?" question.
    std::function<void(const ReceiverPortSettings&)> apply_receiver_port_settings;
    // Logging: the data-log and raw-capture dialogs, and closing the capture file at the end.
    std::function<void()> show_data_log, show_korb_log, close_capture;
    // Transfers: almanac and ephemeris up and down, the position and time dialogs.
    std::function<void()> upload_almanac, upload_ephemeris, download_almanac, download_ephemeris,
        show_initial_position, show_initial_time;
    // Windows of the status displays.
    std::function<void()> show_track, show_bias, show_product_info, show_timing_packets;

    // Report effects that belong to later windows and steps, called by the dispatcher:
    // reports that only fill dialogs (0x4E, 0x55, 0x70, 0x7F, 0x89, 0xBB, 0xBC, 0x8F-15,
    // 0x8F-4A, 0x8F-4E, 0x8F-A5, 0x8F-A9), with the packet;
    std::function<void(const korb::KORBPKT&)> dialog_report;
    // the datum controls of the I/O dialog, made available by a new enough firmware;
    std::function<void()> enable_datum_controls;
    // the data log's position step after each position report (any monitored port), and the
    // log window's bias check box (enable, or disable and uncheck unless logging);
    std::function<void(PortRecord&, std::uint8_t code)> log_position_step;
    std::function<void(bool enable)> log_bias_checkbox;
    // the position download (the request already cleared) and the PC clock download;
    std::function<void(std::uint8_t code, const PortFix& fix)> download_position;
    std::function<void(float utc_offset)> download_time;
    // raw capture of the displayed port's packets, when it is on.
    std::function<void(std::uint8_t code, std::span<const std::uint8_t> data)> raw_capture;
};

class TForm_Track;
class TForm_Bias;
class TForm_Product;
class TForm_TimingPackets;

enum class PositionLayout : std::uint8_t { LLA, ECEF, Timing };

class TForm_Main : public ui::Form {
public:
    TForm_Main(PortTable& ports, EnabledPorts& enabled, int displayed_port, Application& app,
               ui::MessageBoxService& msg);

    // ---- Areas ------------------------------------------------------------------------------
    ui::Panel Panel_Timing{*this, "Panel_Timing"};
    ui::Label Label_Timing{*this, "Label_Timing", &Panel_Timing};
    ui::Label Label_Time{*this, "Label_Time", &Panel_Timing};
    ui::Panel Panel_Time{*this, "Panel_Time", &Panel_Timing};
    ui::Label Label_TimeMode{*this, "Label_TimeMode", &Panel_Timing};
    ui::Panel Panel_SuperTime{*this, "Panel_SuperTime", &Panel_Timing};
    ui::Label Label_SuperTimeMode{*this, "Label_SuperTimeMode", &Panel_Timing};
    ui::Label Label_Date{*this, "Label_Date", &Panel_Timing};
    ui::Panel Panel_Date{*this, "Panel_Date", &Panel_Timing};
    ui::Label Label_Week{*this, "Label_Week", &Panel_Timing};
    ui::Panel Panel_Week{*this, "Panel_Week", &Panel_Timing};
    ui::Label Label_TOW{*this, "Label_TOW", &Panel_Timing};
    ui::Panel Panel_TOW{*this, "Panel_TOW", &Panel_Timing};
    ui::Panel Panel_SuperTOW{*this, "Panel_SuperTOW", &Panel_Timing};

    ui::Panel Panel_Velocity{*this, "Panel_Velocity"};
    ui::Label Label_Velocity{*this, "Label_Velocity", &Panel_Velocity};
    ui::Label Label_PanelVel{*this, "Label_PanelVel", &Panel_Velocity};
    ui::Label Label_Vel1{*this, "Label_Vel1", &Panel_Velocity};
    ui::Panel Panel_Vel1{*this, "Panel_Vel1", &Panel_Velocity};
    ui::Label Label_VelUnit1{*this, "Label_VelUnit1", &Panel_Velocity};
    ui::Label Label_Vel2{*this, "Label_Vel2", &Panel_Velocity};
    ui::Panel Panel_Vel2{*this, "Panel_Vel2", &Panel_Velocity};
    ui::Label Label_VelUnit2{*this, "Label_VelUnit2", &Panel_Velocity};
    ui::Label Label_Vel3{*this, "Label_Vel3", &Panel_Velocity};
    ui::Panel Panel_Vel3{*this, "Panel_Vel3", &Panel_Velocity};
    ui::Label Label_VelUnit3{*this, "Label_VelUnit3", &Panel_Velocity};

    ui::Panel Panel_DeltaPos{*this, "Panel_DeltaPos"};
    ui::Label Label_DeltaPos{*this, "Label_DeltaPos", &Panel_DeltaPos};
    ui::Label Label_DeltaNorth{*this, "Label_DeltaNorth", &Panel_DeltaPos};
    ui::Panel Panel_DeltaLat{*this, "Panel_DeltaLat", &Panel_DeltaPos};
    ui::Panel Panel_Disable{*this, "Panel_Disable", &Panel_DeltaPos};
    ui::Label Label_DeltaNorthUnit{*this, "Label_DeltaNorthUnit", &Panel_DeltaPos};
    ui::Label Label_DeltaEast{*this, "Label_DeltaEast", &Panel_DeltaPos};
    ui::Panel Panel_DeltaLon{*this, "Panel_DeltaLon", &Panel_DeltaPos};
    ui::Panel Panel_Disable2{*this, "Panel_Disable2", &Panel_DeltaPos};
    ui::Label Label_DeltaEastUnit{*this, "Label_DeltaEastUnit", &Panel_DeltaPos};
    ui::Button Button_ResetLLA{*this, "Button_ResetLLA", &Panel_DeltaPos};

    ui::Panel Panel_DOPS{*this, "Panel_DOPS"};
    ui::Label Label_DOPS{*this, "Label_DOPS", &Panel_DOPS};
    ui::Label Label_PDOP{*this, "Label_PDOP", &Panel_DOPS};
    ui::Panel Panel_PDOP{*this, "Panel_PDOP", &Panel_DOPS};
    ui::Label Label_HDOP{*this, "Label_HDOP", &Panel_DOPS};
    ui::Panel Panel_HDOP{*this, "Panel_HDOP", &Panel_DOPS};
    ui::Label Label_VDOP{*this, "Label_VDOP", &Panel_DOPS};
    ui::Panel Panel_VDOP{*this, "Panel_VDOP", &Panel_DOPS};
    ui::Label Label_TDOP{*this, "Label_TDOP", &Panel_DOPS};
    ui::Panel Panel_TDOP{*this, "Panel_TDOP", &Panel_DOPS};

    ui::Panel Panel_Position{*this, "Panel_Position"};
    ui::Label Label_Position{*this, "Label_Position", &Panel_Position};
    ui::Label Label_PanelPos{*this, "Label_PanelPos", &Panel_Position};
    ui::Label Label_Lat_X{*this, "Label_Lat_X", &Panel_Position};
    ui::Panel Panel_NorthSouth{*this, "Panel_NorthSouth", &Panel_Position};
    ui::Panel Panel_LatDeg{*this, "Panel_LatDeg", &Panel_Position};
    ui::Panel Panel_LatMin{*this, "Panel_LatMin", &Panel_Position};
    ui::Panel Panel_X{*this, "Panel_X", &Panel_Position};
    ui::Panel Panel_SuperLat{*this, "Panel_SuperLat", &Panel_Position};
    ui::Label Label_Pmode1{*this, "Label_Pmode1", &Panel_Position};
    ui::Label Label_Lon_Y{*this, "Label_Lon_Y", &Panel_Position};
    ui::Panel Panel_EastWest{*this, "Panel_EastWest", &Panel_Position};
    ui::Panel Panel_LonDeg{*this, "Panel_LonDeg", &Panel_Position};
    ui::Panel Panel_LonMin{*this, "Panel_LonMin", &Panel_Position};
    ui::Panel Panel_Y{*this, "Panel_Y", &Panel_Position};
    ui::Panel Panel_SuperLon{*this, "Panel_SuperLon", &Panel_Position};
    ui::Label Label_Pmode2{*this, "Label_Pmode2", &Panel_Position};
    ui::Label Label_Alt_Z{*this, "Label_Alt_Z", &Panel_Position};
    ui::Panel Panel_Alt_Z{*this, "Panel_Alt_Z", &Panel_Position};
    ui::Panel Panel_SuperAlt{*this, "Panel_SuperAlt", &Panel_Position};
    ui::Label Label_AltUnit{*this, "Label_AltUnit", &Panel_Position};
    ui::Label Label_Datum{*this, "Label_Datum", &Panel_Position};
    ui::Label Label_DatumMain{*this, "Label_DatumMain", &Panel_Position};
    ui::Panel Panel_Datum{*this, "Panel_Datum", &Panel_Position};

    ui::Panel Panel_Status{*this, "Panel_Status"};
    ui::Label Label_Status{*this, "Label_Status", &Panel_Status};
    ui::Label Label_Health{*this, "Label_Health", &Panel_Status};
    ui::Panel Panel_Health{*this, "Panel_Health", &Panel_Status};
    ui::Label Label_Mode{*this, "Label_Mode", &Panel_Status};
    ui::Panel Panel_RecMode{*this, "Panel_RecMode", &Panel_Status};
    ui::Panel Panel_SuperReceiverMode{*this, "Panel_SuperReceiverMode", &Panel_Status};
    ui::Label Label_DGPS{*this, "Label_DGPS", &Panel_Status};
    ui::Panel Panel_DGPS{*this, "Panel_DGPS", &Panel_Status};
    ui::Shape Shape_Err1{*this, "Shape_Err1", &Panel_Status};
    ui::Label Label_BBRAM{*this, "Label_BBRAM", &Panel_Status};
    ui::Label Label_BBRAMLed{*this, "Label_BBRAMLed", &Panel_Status};
    ui::Shape Shape_Err2{*this, "Shape_Err2", &Panel_Status};
    ui::Label Label_Antenna{*this, "Label_Antenna", &Panel_Status};
    ui::Label Label_AntennaLed{*this, "Label_AntennaLed", &Panel_Status};
    ui::Shape Shape_Err3{*this, "Shape_Err3", &Panel_Status};
    ui::Label Label_RTC{*this, "Label_RTC", &Panel_Status};
    ui::Label Label_RTCLed{*this, "Label_RTCLed", &Panel_Status};
    ui::Shape Shape_Err4{*this, "Shape_Err4", &Panel_Status};
    ui::Label Label_Almanac{*this, "Label_Almanac", &Panel_Status};
    ui::Label Label_AlmanacLed{*this, "Label_AlmanacLed", &Panel_Status};

    ui::Panel Panel_Satellites{*this, "Panel_Satellites"};
    ui::Label Label_Satellites{*this, "Label_Satellites", &Panel_Satellites};
    ui::Label Label_SVHead{*this, "Label_SVHead", &Panel_Satellites};
    ui::Label Label_AMUHead{*this, "Label_AMUHead", &Panel_Satellites};
    ui::Label Label_AZHead{*this, "Label_AZHead", &Panel_Satellites};
    ui::Label Label_ELHead{*this, "Label_ELHead", &Panel_Satellites};
    ControlArray<ui::Panel, kChannels> Panel_SV{*this, "Panel_SV", &Panel_Satellites};
    ControlArray<ui::Panel, kChannels> Panel_AMU{*this, "Panel_AMU", &Panel_Satellites};
    ControlArray<ui::Panel, kChannels> Panel_AZ{*this, "Panel_AZ", &Panel_Satellites};
    ControlArray<ui::Panel, kChannels> Panel_EL{*this, "Panel_EL", &Panel_Satellites};

    ui::Panel Panel_Com{*this, "Panel_Com"};
    ui::Label Label_Com{*this, "Label_Com", &Panel_Com};
    ui::Label Label_Display{*this, "Label_Display", &Panel_Com};
    ui::ComboBox ComboBox_DisplayCom{*this, "ComboBox_DisplayCom", &Panel_Com};
    ui::Label Label_Monitor{*this, "Label_Monitor", &Panel_Com};
    ControlArray<ui::Panel, kPortCount> Panel_MonCom{*this, "Panel_MonCom", &Panel_Com};
    ui::Shape Shape_TxAll{*this, "Shape_TxAll", &Panel_Com};
    ui::Button Button_TxAll{*this, "Button_TxAll", &Panel_Com};
    ui::Panel Panel_LogStatus{*this, "Panel_LogStatus", &Panel_Com};

    // ---- Status bar -------------------------------------------------------------------------
    ui::BevelLine Bevel1{*this, "Bevel1"};
    ui::Panel Panel_TxRx{*this, "Panel_TxRx"};
    ui::Label Label_Tx{*this, "Label_Tx", &Panel_TxRx};
    ui::Shape Shape_TxLED{*this, "Shape_TxLED", &Panel_TxRx};
    ui::Label Label_Rx{*this, "Label_Rx", &Panel_TxRx};
    ui::Shape Shape_RxLED{*this, "Shape_RxLED", &Panel_TxRx};
    ui::Panel Panel_Hint{*this, "Panel_Hint"};
    ui::Panel Panel_Record{*this, "Panel_Record"};
    ui::Panel Panel_Version{*this, "Panel_Version"};
    ui::Panel Panel_Serial{*this, "Panel_Serial"};

    ui::Timer Timer_KORB{*this, "Timer_KORB"};

    // ---- Menus ------------------------------------------------------------------------------
    ui::MenuItem InitializeMenu{*this, "InitializeMenu"};
    ui::MenuItem InitializeCold{*this, "InitializeCold", &InitializeMenu};
    ui::MenuItem InitializeWarm{*this, "InitializeWarm", &InitializeMenu};
    ui::MenuItem InitializeFactory{*this, "InitializeFactory", &InitializeMenu};
    ui::MenuItem InitializeSelfSurvey{*this, "InitializeSelfSurvey", &InitializeMenu};
    ui::MenuItem InitializeSelfSurveyRestart{*this, "InitializeSelfSurveyRestart",
                                             &InitializeSelfSurvey};
    ui::MenuItem InitializeSelfSurveyClearPosition{*this, "InitializeSelfSurveyClearPosition",
                                                   &InitializeSelfSurvey};
    ui::MenuItem InitializeUpload{*this, "InitializeUpload", &InitializeMenu};
    ui::MenuItem InitializePosition{*this, "InitializePosition", &InitializeMenu};
    ui::MenuItem InitializeTime{*this, "InitializeTime", &InitializeMenu};
    ui::MenuItem InitializeEphemeris{*this, "InitializeEphemeris", &InitializeMenu};
    ui::MenuItem InitializeDownload{*this, "InitializeDownload", &InitializeMenu};
    ui::MenuItem InitializeDownloadPos{*this, "InitializeDownloadPos", &InitializeMenu};
    ui::MenuItem InitializeTimeToPC{*this, "InitializeTimeToPC", &InitializeMenu};
    ui::MenuItem InitializeDownloadEphemeris{*this, "InitializeDownloadEphemeris", &InitializeMenu};
    ui::MenuItem ConfigureMenu{*this, "ConfigureMenu"};
    ui::MenuItem ConfigureIO{*this, "ConfigureIO", &ConfigureMenu};
    ui::MenuItem ConfigureSensivityMode{*this, "ConfigureSensivityMode", &ConfigureMenu};
    ui::MenuItem ConfigureLEXO{*this, "ConfigureLEXO", &ConfigureMenu};
    ui::MenuItem ConfigureGPS{*this, "ConfigureGPS", &ConfigureMenu};
    ui::MenuItem ConfigureSerial{*this, "ConfigureSerial", &ConfigureMenu};
    ui::MenuItem ConfigureFilters{*this, "ConfigureFilters", &ConfigureMenu};
    ui::MenuItem ConfigurePPSChar{*this, "ConfigurePPSChar", &ConfigureMenu};
    ui::MenuItem ConfigurePacketMasks{*this, "ConfigurePacketMasks", &ConfigureMenu};
    ui::MenuItem ConfigureSelfSurvey{*this, "ConfigureSelfSurvey", &ConfigureMenu};
    ui::MenuItem ConfigureSEE{*this, "ConfigureSEE", &ConfigureMenu};
    ui::MenuItem LoggingMenu{*this, "LoggingMenu"};
    ui::MenuItem LoggingData{*this, "LoggingData", &LoggingMenu};
    ui::MenuItem LoggingKORB{*this, "LoggingKORB", &LoggingMenu};
    ui::MenuItem LoggingAutoQuery{*this, "LoggingAutoQuery", &LoggingMenu};
    ui::MenuItem WindowMenu{*this, "WindowMenu"};
    ui::MenuItem WindowTrack{*this, "WindowTrack", &WindowMenu};
    ui::MenuItem WindowBias{*this, "WindowBias", &WindowMenu};
    ui::MenuItem WindowProductInfo{*this, "WindowProductInfo", &WindowMenu};
    ui::MenuItem WindowTimingPackets{*this, "WindowTimingPackets", &WindowMenu};
    ui::MenuItem WindowMultiPort{*this, "WindowMultiPort", &WindowMenu};
    ui::MenuItem DiagnosticsMenu{*this, "DiagnosticsMenu"};
    ui::MenuItem GenericKORBCommand1{*this, "GenericKORBCommand1", &DiagnosticsMenu};
    ui::MenuItem HelpMenu{*this, "HelpMenu"};
    ui::MenuItem HelpAbout{*this, "HelpAbout", &HelpMenu};

    ui::PopupMenu PopupMenu_COM{*this, "PopupMenu_COM"};
    ui::MenuItem MenuCOM_OpenAll{*this, "MenuCOM_OpenAll", &PopupMenu_COM};
    ui::MenuItem MenuCOM_FindAll{*this, "MenuCOM_FindAll", &PopupMenu_COM};
    ui::MenuItem MenuCOM_BreakAll{*this, "MenuCOM_BreakAll", &PopupMenu_COM};
    ui::MenuItem MenuCOM_CloseAll{*this, "MenuCOM_CloseAll", &PopupMenu_COM};
    ui::MenuItem MenuCOM_CloseQuiet{*this, "MenuCOM_CloseQuiet", &PopupMenu_COM};
    ui::MenuItem MenuCOM_EnablePorts{*this, "MenuCOM_EnablePorts", &PopupMenu_COM};
    ui::PopupMenu PopupMenu_MP{*this, "PopupMenu_MP"};
    ui::MenuItem MenuMP_Multiport{*this, "MenuMP_Multiport", &PopupMenu_MP};

    // ---- Life cycle -------------------------------------------------------------------------
    // Opens the displayed port; false (after "Could not initialize COM%d.") ends the program.
    bool FormCreate();
    void FormDestroy();
    void set_multiport(bool on); // the layout and both check marks
    bool multiport() const { return multiport_; }
    void ApplicationHint(std::string_view hint) { Panel_Hint.set_caption(hint); }

    // ---- Port manager -----------------------------------------------------------------------
    void KORBTimer();
    void MenuCOM_OpenAllClick();
    void MenuCOM_FindAllClick();
    void MenuCOM_BreakAllClick();
    void MenuCOM_CloseAllClick();
    void MenuCOM_CloseQuietClick();
    void MenuCOM_EnablePortsClick();
    void MouseLeft(int port_index, bool right);
    void ComboBox_DisplayComChange();
    void Button_TxAllClick();
    void recolour_monitor_panels();
    void fill_port_selector();

    // ---- Menu handlers ----------------------------------------------------------------------
    void InitializeColdClick();
    void InitializeWarmClick();
    void InitializeFactoryClick();
    void InitializeSelfSurveyRestartClick();
    void InitializeSelfSurveyClearPositionClick();
    void InitializeUploadClick();
    void InitializePositionClick();
    void InitializeTimeClick();
    void InitializeEphemerisClick();
    void InitializeDownloadClick();
    void InitializeDownloadPosClick();
    void InitializeTimeToPCClick();
    void InitializeDownloadEphemerisClick();
    void ConfigureIOClick();
    void ConfigureSensivityModeClick();
    void ConfigureLEXOClick();
    void ConfigureGPSClick();
    void ConfigureSerialClick();
    void ConfigureFiltersClick();
    void ConfigurePPSCharClick();
    void ConfigurePacketMasksClick();
    void ConfigureSelfSurveyClick();
    void ConfigureSEEClick();
    void LoggingDataClick();
    void LoggingKORBClick();
    void LoggingAutoQueryClick();
    void WindowTrackClick();
    void WindowBiasClick();
    void WindowProductInfoClick();
    void WindowTimingPacketsClick();
    void WindowMultiPortClick();
    void GenericKORBCommand1Click();
    void HelpAboutClick();
    void Button_ResetLLAClick();

    void clear_status_display();
    void show_position_layout(PositionLayout mode);
    void show_position_question_marks();

    // A message box: shown at once, or, inside a timer tick, once the tick has returned (no
    // nested tick may drain into buffers the outer drain is reading). A deferred box answers
    // with its first button.
    ui::MsgResult message(const ui::MessageRequest& r);
    // Runs the action after the current tick (at once outside a tick).
    void defer(std::function<void()> action);

    // ---- State ------------------------------------------------------------------------------
    PortTable& ports;
    EnabledPorts& enabled;
    int displayed_port; // COM number
    Application& app;
    ui::MessageBoxService& msg;
    MainHooks hooks;
    Sender sender{ports, displayed_port, Shape_TxAll, Shape_TxLED};
    PortData data;
    std::function<void(PortRecord&)> packet_handler; // the report dispatcher
    std::function<void()> about_box;                 // shows the About box
    // The other windows the reports fill (null until created).
    TForm_Track* track = nullptr;
    TForm_Bias* bias = nullptr;
    TForm_Product* product = nullptr;
    TForm_TimingPackets* timing_packets = nullptr;

    int query_phase = 0;
    int auto_find_countdown = 0;
    bool tx_hold = false, rx_hold = false;
    bool auto_query = true;
    struct ReferencePosition {
        double lat = 0, lon = 0;                  // radians
        double east_factor = 0, north_factor = 0; // metres per radian
        bool set = false;
    } reference_position;
    double gps_seconds = 0;
    bool download_request = false;
    bool pc_time_request = false;
    std::array<int, kChannels> channel_age{}; // shared by all ports
    int ticks = 0;                            // ticks run, for diagnostics and tests

private:
    void layout_controls();
    void wire_handlers();
    void detection_step(PortRecord& rec);
    void close_unless_displayed(PortRecord& rec);
    void note_open_failure(int index, bool quiet, int& failures);
    std::string open_failure_line(int index);
    void flush_deferred();
    PortRecord& port_of(int com) { return ports.port[static_cast<std::size_t>(com - 1)]; }

    bool multiport_ = false;
    int tick_depth_ = 0;
    bool flushing_ = false;
    std::deque<std::function<void()>> deferred_;
};

} // namespace watch

// ---- The program ---------------------------------------------------------------------------

#include "watch/About.h"
#include "watch/Bias.h"
#include "watch/LogFormat.h"
#include "watch/LogKorb.h"
#include "watch/Logging.h"
#include "watch/ProdVers.h"
#include "watch/TimingPackets.h"
#include "watch/output_dialogs.h"
#include "watch/setting_dialogs.h"
#include "watch/transfers.h"

#include <memory>

namespace watch {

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

    std::unique_ptr<PortTable> ports = std::make_unique<PortTable>();
    EnabledPorts enabled;
    Application app;
    StartupOptions options;
    std::unique_ptr<TForm_Main> main;
    TForm_Track track;
    TForm_Bias bias;
    TForm_Product product;
    std::unique_ptr<TForm_TimingPackets> timing_packets;
    TForm_About about;
    std::unique_ptr<SettingDialogs> setting_dialogs;
    std::unique_ptr<OutputDialogs> output_dialogs;
    // Logging: the data log, its format card and raw capture; file dialogs from the front end.
    ui::FileDialogService* file_dialogs = nullptr;
    std::unique_ptr<TForm_Log> data_log;
    std::unique_ptr<TForm_LogKorb> korb_log;
    TForm_LogFormat log_format;
    // Set before start: the clock the transfers use (null: the system clock).
    platform::clock::Clock* clock = nullptr;
    std::unique_ptr<TransferWindows> transfers;

private:
    ui::MessageBoxService& msg_;
    ui::ModalFormService& modal_;
};

} // namespace watch
