// M3_Watch's main window: its panels, menus, port manager and the state the reports fill.
#pragma once

#include "ui/form.h"
#include "ui/services.h"
#include "watch/Track_send.h"
#include "watch/control_array.h"
#include "watch/enabled_ports.h"
#include "watch/link.h"
#include "watch/port_data.h"
#include "watch/report_listener.h"

#include "rx/line_detect.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What the menus open and start, set by the windows' owners; an empty hook does nothing.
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
    std::function<void()> show_track, show_bias, show_product_info, show_timing_packets, show_ports;
    // The plot windows.
    std::function<void()> show_sky_plot, show_signal_levels, show_charts, show_stability;
};

// "Off", "Data", "Korb" or "Korb/Data".
const char* record_text(bool korb_on, bool data_on);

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
    ui::MenuItem WindowPorts{*this, "WindowPorts", &WindowMenu};
    ui::MenuItem WindowSkyPlot{*this, "WindowSkyPlot", &WindowMenu};
    ui::MenuItem WindowSignalLevels{*this, "WindowSignalLevels", &WindowMenu};
    ui::MenuItem WindowCharts{*this, "WindowCharts", &WindowMenu};
    ui::MenuItem WindowStability{*this, "WindowStability", &WindowMenu};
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
    ui::MenuItem MenuCOM_DetectLine{*this, "MenuCOM_DetectLine", &PopupMenu_COM};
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
    // Makes COM number com the displayed port (opening it when closed), as choosing it in the
    // selector does; a port outside the enabled list joins it.
    void display_port(int com);

    // ---- Link health and line detection -----------------------------------------------------
    // Once a second: each open port's diagnosis into its monitor panel's colour and tool tip,
    // and the displayed port's into the hint panel.
    void show_link_health();
    const rx::Diagnosis& diagnosis(int port_index) const {
        return diagnoses_[static_cast<std::size_t>(port_index)];
    }
    // Detect Line Settings for the port the COM pop-up was opened on.
    void MenuCOM_DetectLineClick();
    // Opens the port when closed and tries the line settings in turn; the result goes to the
    // hint panel. Never sends the receiver anything that changes its settings.
    void detect_line(int port_index);
    bool detecting(int port_index) const {
        return detectors_[static_cast<std::size_t>(port_index)].has_value();
    }
    int popup_port = -1; // the port the COM pop-up was opened on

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
    void WindowPortsClick();
    void GenericKORBCommand1Click();
    void HelpAboutClick();
    void Button_ResetLLAClick();

    void clear_status_display();
    // What the status display keeps of the displayed port beyond its "?" panels: satellite
    // rows, lamp texts, the firmware version (back to the new port's, when known).
    void clear_previous_port_values();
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

    // The listeners hear every report after the main window, in the order they were added.
    void add_report_listener(ReportListener& l) { listeners_.push_back(&l); }
    // For a listener that goes before the main window does.
    void remove_report_listener(ReportListener& l) { std::erase(listeners_, &l); }
    const std::vector<ReportListener*>& report_listeners() const { return listeners_; }

    // Panel_Record: what the raw capture and the data log are writing.
    void set_capture_on(bool on);
    void set_data_log_on(bool on);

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
    std::array<int, kChannels> channel_age{};     // shared by all ports
    std::array<std::string, kPortCount> firmware; // the status bar's version text per port
    int ticks = 0;                                // ticks run, for diagnostics and tests

private:
    void layout_controls();
    void wire_handlers();
    void detection_step(PortRecord& rec);
    void line_detection_step(PortRecord& rec);
    void auto_find_detect();
    void close_unless_displayed(PortRecord& rec);
    void note_open_failure(int index, bool quiet, int& failures);
    std::string open_failure_line(int index);
    void flush_deferred();
    PortRecord& port_of(int com) { return ports.port[static_cast<std::size_t>(com - 1)]; }

    bool multiport_ = false;
    bool capture_on_ = false, data_log_on_ = false;
    std::vector<ReportListener*> listeners_;
    int tick_depth_ = 0;
    bool flushing_ = false;
    std::deque<std::function<void()>> deferred_;
    std::array<rx::Diagnosis, kPortCount> diagnoses_{};
    std::array<std::optional<rx::LineDetector>, kPortCount> detectors_{};
    std::array<bool, kPortCount> detect_was_monitored_{};
    // Auto Find: packets each port had counted when the pass began.
    std::array<std::uint64_t, kPortCount> find_packets_{};
    std::array<std::uint64_t, kPortCount> find_bytes_{};
};

} // namespace watch
