// The main window: its areas, status bar and menus, the menu actions and the layouts.
#include "watch/main.h"

#include "watch/Track_reports.h"
#include "watch/form_layout.h"

#include <cstdio>

namespace watch {

// Builds the monitor's main window and answers its menus. The constructor places the controls,
// ties their handlers and shows the LLA layout with question marks; FormCreate later opens the
// displayed port, and FormDestroy stops the timer and closes the ports. Menu actions that reach
// the receiver send packets through the shared sender to PortSelectDisplay, and those that open
// another window run a hook that is filled in after construction. The three position layouts share
// the same places on the form, so show_position_layout must switch the overlapping controls
// together.
TForm_Main::TForm_Main(PortTable& ports_, EnabledPorts& enabled_, int displayed, Application& app_,
                       ui::MessageBoxService& msg_)
    : ui::Form("Form_Main"), ports(ports_), enabled(enabled_), displayed_port(displayed), app(app_),
      msg(msg_) {
    set_caption("K7_Watch");
    set_client_size(650, 413);
    layout_controls();
    wire_handlers();
    // 200 ms makes five ticks a second, the rate by which kDrainBudgetBytes is reckoned: 65536
    // bytes a tick come to 320 KB/s.
    Timer_KORB.set_interval(200);
    // Has the shape link_drain wants, one call per completed packet. It captures this, so the
    // window must stay at its address while the handler is in use.
    packet_handler = [this](PortRecord& r) { dispatch_report(*this, r); };
    show_position_layout(PositionLayout::LLA);
    clear_status_display();
}

// Positions inside an area count from that area's corner: Label_Velocity sits at 4, 2 although its
// area starts at 1, 112. Several controls share one place on purpose, and show_position_layout
// decides which of them is seen. The status bar gets its places here for the full width, and
// set_multiport moves them afterwards.
void TForm_Main::layout_controls() {
    // Timing.
    area(Panel_Timing, 1, 0, 196, 105, "Time: Packets 21, 41.");
    place(Label_Timing, 4, 2, 60, 13, "Timing:");
    Label_Timing.set_bold(true);
    place(Label_Time, 4, 22, 48, 13, "Time");
    value(Panel_Time, 54, 18, 110);
    // Lies exactly over Panel_Time. The Super controls belong to the timing layout and their twins
    // to the other two, so a change of place here has to be made to both of a pair.
    value(Panel_SuperTime, 54, 18, 110);
    place(Label_TimeMode, 168, 22, 26, 13, "GPS");
    place(Label_SuperTimeMode, 168, 22, 26, 13, "GPS");
    place(Label_Date, 4, 44, 48, 13, "Date");
    value(Panel_Date, 54, 40, 110);
    place(Label_Week, 4, 66, 50, 13, "GPS Week");
    value(Panel_Week, 54, 62, 110);
    place(Label_TOW, 4, 88, 48, 13, "TOW");
    value(Panel_TOW, 54, 84, 110);
    value(Panel_SuperTOW, 54, 84, 110);

    // Velocity.
    area(Panel_Velocity, 1, 112, 196, 109);
    place(Label_Velocity, 4, 2, 60, 13, "Velocity:");
    Label_Velocity.set_bold(true);
    place(Label_PanelVel, 80, 2, 110, 13);
    ui::Label* vel_labels[] = {&Label_Vel1, &Label_Vel2, &Label_Vel3};
    ui::Panel* vel_panels[] = {&Panel_Vel1, &Panel_Vel2, &Panel_Vel3};
    ui::Label* vel_units[] = {&Label_VelUnit1, &Label_VelUnit2, &Label_VelUnit3};
    for (int i = 0; i < 3; ++i) {
        // The rows start at 22, 50 and 78. The labels stand 4 lower than the value panels so that
        // their texts line up.
        const int y = 22 + i * 28;
        place(*vel_labels[i], 4, y + 4, 44, 13);
        value(*vel_panels[i], 50, y, 100);
        place(*vel_units[i], 154, y + 4, 36, 13, "m/s");
    }

    // Change in position, below the DOPs.
    area(Panel_DeltaPos, 1, 305, 196, 78);
    place(Label_DeltaPos, 4, 2, 120, 13, "Change in Position:");
    Label_DeltaPos.set_bold(true);
    place(Label_DeltaNorth, 4, 28, 44, 13, "dNorth");
    value(Panel_DeltaLat, 50, 24, 96);
    Panel_DeltaLat.set_hint("Delta North");
    // Covers the place of Panel_DeltaLat and is shown in its stead outside the LLA layout, where
    // no change in position is displayed.
    place(Panel_Disable, 50, 24, 96, 20);
    place(Label_DeltaNorthUnit, 150, 28, 40, 13, "meters");
    place(Label_DeltaEast, 4, 56, 44, 13, "dEast");
    value(Panel_DeltaLon, 50, 52, 96);
    Panel_DeltaLon.set_hint("Delta East");
    place(Panel_Disable2, 50, 52, 96, 20);
    place(Label_DeltaEastUnit, 150, 56, 40, 13, "meters");
    place(Button_ResetLLA, 176, 2, 16, 14, {}, "Press to set current position as initial position");

    area(Panel_DOPS, 1, 228, 196, 70, "Dilution of Precision: Packets 24, 6D");
    place(Label_DOPS, 4, 2, 60, 13, "DOPs:");
    Label_DOPS.set_bold(true);
    ui::Label* dop_labels[] = {&Label_PDOP, &Label_HDOP, &Label_VDOP, &Label_TDOP};
    ui::Panel* dop_panels[] = {&Panel_PDOP, &Panel_HDOP, &Panel_VDOP, &Panel_TDOP};
    const char* dop_names[] = {"PDOP", "HDOP", "VDOP", "TDOP"};
    for (int i = 0; i < 4; ++i) {
        // Two columns, filled row by row: PDOP at 4, 20 and HDOP at 100, 20, then VDOP at 4, 44
        // and TDOP at 100, 44.
        const int x = 4 + (i % 2) * 96, y = 20 + (i / 2) * 24;
        place(*dop_labels[i], x, y + 4, 36, 13, dop_names[i]);
        value(*dop_panels[i], x + 38, y, 52);
    }

    // Position.
    area(Panel_Position, 201, 0, 193, 129);
    place(Label_Position, 4, 2, 60, 13, "Position:");
    Label_Position.set_bold(true);
    place(Label_PanelPos, 70, 2, 118, 13, "LLA Position");
    place(Label_Lat_X, 4, 22, 52, 13, "Latitude");
    // Three forms of the latitude row share this line: hemisphere, degrees and minutes for LLA,
    // Panel_X for ECEF, and Panel_SuperLat for timing. The minutes reach from 118 to 182 and so
    // run under the unit label at 172, which is why that label is hidden in LLA. The longitude row
    // is built the same way.
    value(Panel_NorthSouth, 58, 18, 16);
    value(Panel_LatDeg, 76, 18, 40);
    value(Panel_LatMin, 118, 18, 64);
    value(Panel_X, 58, 18, 110);
    value(Panel_SuperLat, 58, 18, 124);
    place(Label_Pmode1, 172, 22, 16, 13);
    place(Label_Lon_Y, 4, 46, 52, 13, "Longitude");
    value(Panel_EastWest, 58, 42, 16);
    value(Panel_LonDeg, 76, 42, 40);
    value(Panel_LonMin, 118, 42, 64);
    value(Panel_Y, 58, 42, 110);
    value(Panel_SuperLon, 58, 42, 124);
    place(Label_Pmode2, 172, 46, 16, 13);
    place(Label_Alt_Z, 4, 70, 52, 13, "Altitude");
    // This panel serves both LLA and ECEF; the label beside it changes between Altitude and Z. The
    // timing layout has its own panel at the same place.
    value(Panel_Alt_Z, 58, 66, 110);
    value(Panel_SuperAlt, 58, 66, 110);
    place(Label_AltUnit, 172, 70, 16, 13, "m");
    place(Label_DatumMain, 4, 100, 52, 13, "Datum");
    Label_DatumMain.set_enabled(false);
    place(Panel_Datum, 58, 96, 96, 20);
    Panel_Datum.set_bevel_outer(ui::Bevel::Lowered);
    place(Label_Datum, 158, 100, 30, 13);

    // Status.
    area(Panel_Status, 201, 136, 193, 247, "Health: 26, 46, 4B;  Mode: 24, 6D;  DGPS: 62, 82");
    place(Label_Status, 4, 2, 60, 13, "Status:");
    Label_Status.set_bold(true);
    place(Label_Health, 4, 22, 44, 13, "Health");
    value(Panel_Health, 50, 18, 138);
    place(Label_Mode, 4, 46, 44, 13, "Mode");
    value(Panel_RecMode, 50, 42, 138);
    value(Panel_SuperReceiverMode, 50, 42, 138);
    place(Label_DGPS, 4, 70, 44, 13, "DGPS");
    value(Panel_DGPS, 50, 66, 138);
    struct LampRow {
        ui::Shape& shape;
        ui::Label& name;
        ui::Label& state;
        const char* caption;
    };
    // The table ties each lamp to its name and state labels, so its order is the order on the
    // form. The rows start at 98, 120, 142 and 164.
    const LampRow lamps[] = {{Shape_Err1, Label_BBRAM, Label_BBRAMLed, "BBRAM"},
                             {Shape_Err2, Label_Antenna, Label_AntennaLed, "Antenna"},
                             {Shape_Err3, Label_RTC, Label_RTCLed, "RTC"},
                             {Shape_Err4, Label_Almanac, Label_AlmanacLed, "Almanac"}};
    for (int i = 0; i < 4; ++i) {
        const int y = 98 + i * 22;
        lamp(lamps[i].shape, 6, y, 1);
        place(lamps[i].name, 22, y - 1, 50, 13, lamps[i].caption);
        place(lamps[i].state, 74, y - 1, 114, 13);
    }

    // Satellites.
    area(Panel_Satellites, 398, 0, 166, 383,
         "Tracking Status: Pkts 3C, 5C;  SV Selection: Pkts 24, 6D");
    place(Label_Satellites, 4, 2, 100, 13, "Satellite Data:");
    Label_Satellites.set_bold(true);
    place(Label_SVHead, 10, 18, 30, 13, "SV");
    place(Label_AMUHead, 46, 18, 30, 13, "AMU");
    place(Label_AZHead, 86, 18, 30, 13, "Az.");
    place(Label_ELHead, 126, 18, 30, 13, "Elev.");
    for (std::size_t i = 0; i < kChannels; ++i) {
        // Rows are 23 apart and the panels 20 high, which leaves a gap of 3: row 0 starts at 34
        // and row 8, the first greyed one, at 218.
        const int y = 34 + static_cast<int>(i) * 23;
        for (auto* p : {&Panel_SV[i], &Panel_AMU[i], &Panel_AZ[i], &Panel_EL[i]})
            p->set_bevel_outer(ui::Bevel::Lowered);
        place(Panel_SV[i], 4, y, 36, 20, {}, "When green, this SV is being used for fixes");
        place(Panel_AMU[i], 42, y, 38, 20);
        place(Panel_AZ[i], 82, y, 38, 20);
        place(Panel_EL[i], 122, y, 38, 20);
        // Rows 9 to 12 stay greyed until a channel above 8 reports.
        const ui::Color c = i < 8 ? ui::kWindow : ui::kButtonFace;
        for (auto* p : {&Panel_SV[i], &Panel_AMU[i], &Panel_AZ[i], &Panel_EL[i]})
            p->set_color(c);
    }

    // COM.
    area(Panel_Com, 568, 0, 81, 383);
    place(Label_Com, 4, 2, 40, 13, "COM:");
    Label_Com.set_bold(true);
    place(Label_Display, 4, 18, 60, 13, "Display");
    place(ComboBox_DisplayCom, 4, 32, 72, 21);
    // The selector starts with all of "COM 1" to "COM 16"; the enabled list is not consulted here.
    std::vector<std::string> design;
    for (int i = 1; i <= kPortCount; ++i)
        design.push_back("COM " + std::to_string(i));
    ComboBox_DisplayCom.set_items(std::move(design));
    place(Label_Monitor, 4, 58, 60, 13, "Monitor");
    for (std::size_t i = 0; i < kPortCount; ++i) {
        // Two columns of eight: port 1 at 4, 72, port 2 at 41, 72, and port 16 at 41, 226. The
        // last row ends at 246, just above the Tx All button at 250.
        const int x = 4 + static_cast<int>(i % 2) * 37, y = 72 + static_cast<int>(i / 2) * 22;
        place(Panel_MonCom[i], x, y, 34, 20, std::to_string(i + 1),
              "When lit, this port is monitored; when green, receiving packets");
    }
    lamp(Shape_TxAll, 6, 255, 0);
    Shape_TxAll.set_shape(ui::Shape::Type::Rectangle);
    // Placed again after lamp, so that the rectangle is 14 by 14 whatever size lamp gave it.
    place(Shape_TxAll, 6, 255, 14, 14);
    place(Button_TxAll, 24, 250, 52, 24, "Tx All", "Press to toggle Tx All");
    place(Panel_LogStatus, 4, 282, 72, 32, "Logging Off");
    Panel_LogStatus.set_bevel_outer(ui::Bevel::Lowered);

    // Status bar.
    place(Bevel1, 1, 387, 649, 26);
    place(Panel_TxRx, 5, 390, 57, 20, {}, "Serial Activity");
    Panel_TxRx.set_bevel_outer(ui::Bevel::Lowered);
    place(Label_Tx, 3, 3, 13, 13, "Tx");
    lamp(Shape_TxLED, 17, 4, 0);
    place(Label_Rx, 30, 3, 13, 13, "Rx");
    lamp(Shape_RxLED, 43, 4, 0);
    struct Bar {
        ui::Panel& p;
        int left, width;
        const char* hint;
    };
    // These places suit the design width of 650. set_multiport works out the lefts of the last
    // three panels and the width of the hint panel afresh, and keeps the panel widths given here
    // for the others.
    const Bar bar[] = {
        {Panel_Hint, 65, 365, "Hint Box"},
        {Panel_Record, 433, 56, "Logging Status;  Either Off, Data, Korb, or Korb/Data."},
        {Panel_Version, 492, 32, "Firmware Version"},
        {Panel_Serial, 527, 120, "Serial Port Configuration"}};
    for (const Bar& b : bar) {
        place(b.p, b.left, 390, b.width, 20, {}, b.hint);
        b.p.set_bevel_outer(ui::Bevel::Lowered);
    }
    Panel_Hint.set_alignment(ui::Align::Left);
    Panel_Record.set_caption("Off");

    // Menus.
    for (ui::MenuItem* m :
         {&InitializeMenu, &ConfigureMenu, &LoggingMenu, &WindowMenu, &DiagnosticsMenu, &HelpMenu})
        add_to_main_menu(*m);
    item(InitializeMenu, "&Initialize");
    item(InitializeCold, "&Cold Reset (0x1E)", "Ctrl+K");
    item(InitializeWarm, "&Soft Reset (0x25)", "Ctrl+R");
    item(InitializeFactory, "&Factory Reset (0x1E)", "Ctrl+F");
    item(InitializeSelfSurvey, "S&elf-Survey Command (0x8E-A6)");
    item(InitializeSelfSurveyRestart, "&Restart Self-Survey");
    item(InitializeSelfSurveyClearPosition, "&Clear Stored Position");
    item(InitializeUpload, "&Upload Almanac (0x38)...");
    item(InitializePosition, "Upload &Position (0x23, 0x2B, 0x31, 0x32)...");
    item(InitializeTime, "Upload &Time From PC (0x2E)...");
    item(InitializeEphemeris, "Upload Ep&hemeris (0x38)...");
    item(InitializeDownload, "Download &Almanac (0x38)...");
    item(InitializeDownloadPos, "&Download Position (0x42, 0x4A, 0x83, 0x84)...");
    item(InitializeTimeToPC, "Down&load Time To PC");
    item(InitializeDownloadEphemeris, "Download Ephe&meris (0x38)...");
    item(ConfigureMenu, "&Configure");
    item(ConfigureIO, "&I/O Options (0x35)...");
    item(ConfigureSensivityMode, "&Enhanced Sensitiviy Mode (0x69)...");
    item(ConfigureLEXO, "&LEXO (0x7E)...");
    item(ConfigureGPS, "&GPS (0xBB)...");
    item(ConfigureSerial, "Serial &Ports (0xBC)...");
    item(ConfigureFilters, "&Filters (0x8E-15)...");
    item(ConfigurePPSChar, "PPS &Characteristics (0x8E-4A, 0x8E-4E)...");
    item(ConfigurePacketMasks, "Packet &Masks (0x8E-A5)...");
    item(ConfigureSelfSurvey, "Self-Sur&vey (0x8E-A9)...");
    item(ConfigureSEE, "&Save to Flash (0x8E-26)");
    item(LoggingMenu, "&Logging");
    item(LoggingData, "&Data...");
    item(LoggingKORB, "&KORB...");
    item(LoggingAutoQuery, "&Auto Query");
    // Set again in FormCreate together with auto_query, so the check mark and the flag agree once
    // the program runs.
    LoggingAutoQuery.set_checked(true);
    item(WindowMenu, "&Window");
    item(WindowTrack, "&Track Status (0x5C, 0x6D)...");
    item(WindowBias, "Timing &Outputs (0x42, 0x43, 0x4A, 0x56, 0x83, 0x84)...");
    item(WindowProductInfo, "&Product Info (0x45)...");
    item(WindowTimingPackets, "T&iming Packets (0x8F-AB, 0x8F-AC)...");
    item(WindowMultiPort, "&Multiport", "Ctrl+M");
    item(WindowPorts, "Po&rts...");
    item(WindowSkyPlot, "&Sky Plot...");
    item(WindowSignalLevels, "Signal &Levels...");
    item(WindowCharts, "&Charts...");
    item(WindowStability, "&Frequency Stability...");
    item(DiagnosticsMenu, "&Diagnostics");
    // Hidden until M3Watch::start shows it for the 'd' switch.
    DiagnosticsMenu.set_visible(false);
    item(GenericKORBCommand1, "Generic &KORB Command...");
    item(HelpMenu, "&Help");
    item(HelpAbout, "&About...");
    item(MenuCOM_OpenAll, "&Open All Ports");
    item(MenuCOM_FindAll, "&Auto Find All Receivers", "Ctrl+A");
    item(MenuCOM_BreakAll, "Send &Break to All", "Ctrl+B");
    item(MenuCOM_CloseAll, "&Close All Ports");
    item(MenuCOM_CloseQuiet, "Close All &Quiet Ports");
    item(MenuCOM_EnablePorts, "&Enable All Ports");
    item(MenuCOM_DetectLine, "&Detect Line Settings");
    item(MenuMP_Multiport, "&Multiport");
}

void TForm_Main::wire_handlers() {
    Timer_KORB.on_timer = [this] { KORBTimer(); };
    // Ties a click to a member function. The object and the member pointer are captured by value,
    // so the closure holds nothing of this method's locals. Each use replaces the control's former
    // on_click, so a control tied twice keeps the later handler.
    auto on = [](ui::Control& c, void (TForm_Main::*h)(), TForm_Main* self) {
        c.on_click = [self, h] { (self->*h)(); };
    };
    on(InitializeCold, &TForm_Main::InitializeColdClick, this);
    on(InitializeWarm, &TForm_Main::InitializeWarmClick, this);
    on(InitializeFactory, &TForm_Main::InitializeFactoryClick, this);
    on(InitializeSelfSurveyRestart, &TForm_Main::InitializeSelfSurveyRestartClick, this);
    on(InitializeSelfSurveyClearPosition, &TForm_Main::InitializeSelfSurveyClearPositionClick,
       this);
    on(InitializeUpload, &TForm_Main::InitializeUploadClick, this);
    on(InitializePosition, &TForm_Main::InitializePositionClick, this);
    on(InitializeTime, &TForm_Main::InitializeTimeClick, this);
    on(InitializeEphemeris, &TForm_Main::InitializeEphemerisClick, this);
    on(InitializeDownload, &TForm_Main::InitializeDownloadClick, this);
    on(InitializeDownloadPos, &TForm_Main::InitializeDownloadPosClick, this);
    on(InitializeTimeToPC, &TForm_Main::InitializeTimeToPCClick, this);
    on(InitializeDownloadEphemeris, &TForm_Main::InitializeDownloadEphemerisClick, this);
    on(ConfigureIO, &TForm_Main::ConfigureIOClick, this);
    on(ConfigureSensivityMode, &TForm_Main::ConfigureSensivityModeClick, this);
    on(ConfigureLEXO, &TForm_Main::ConfigureLEXOClick, this);
    on(ConfigureGPS, &TForm_Main::ConfigureGPSClick, this);
    on(ConfigureSerial, &TForm_Main::ConfigureSerialClick, this);
    on(ConfigureFilters, &TForm_Main::ConfigureFiltersClick, this);
    on(ConfigurePPSChar, &TForm_Main::ConfigurePPSCharClick, this);
    on(ConfigurePacketMasks, &TForm_Main::ConfigurePacketMasksClick, this);
    on(ConfigureSelfSurvey, &TForm_Main::ConfigureSelfSurveyClick, this);
    on(ConfigureSEE, &TForm_Main::ConfigureSEEClick, this);
    on(LoggingData, &TForm_Main::LoggingDataClick, this);
    on(LoggingKORB, &TForm_Main::LoggingKORBClick, this);
    on(LoggingAutoQuery, &TForm_Main::LoggingAutoQueryClick, this);
    on(WindowTrack, &TForm_Main::WindowTrackClick, this);
    on(WindowBias, &TForm_Main::WindowBiasClick, this);
    on(WindowProductInfo, &TForm_Main::WindowProductInfoClick, this);
    on(WindowTimingPackets, &TForm_Main::WindowTimingPacketsClick, this);
    on(WindowMultiPort, &TForm_Main::WindowMultiPortClick, this);
    // The pop-up's entry shares the window menu's handler, and set_multiport keeps the check marks
    // of both in step.
    on(MenuMP_Multiport, &TForm_Main::WindowMultiPortClick, this);
    on(WindowPorts, &TForm_Main::WindowPortsClick, this);
    // The hook is tested at the click and not here, because the plot windows are built after this
    // constructor has run. Until one is tied the click does nothing.
    WindowSkyPlot.on_click = [this] {
        if (hooks.show_sky_plot)
            hooks.show_sky_plot();
    };
    WindowSignalLevels.on_click = [this] {
        if (hooks.show_signal_levels)
            hooks.show_signal_levels();
    };
    WindowCharts.on_click = [this] {
        if (hooks.show_charts)
            hooks.show_charts();
    };
    WindowStability.on_click = [this] {
        if (hooks.show_stability)
            hooks.show_stability();
    };
    on(GenericKORBCommand1, &TForm_Main::GenericKORBCommand1Click, this);
    on(HelpAbout, &TForm_Main::HelpAboutClick, this);
    on(Button_ResetLLA, &TForm_Main::Button_ResetLLAClick, this);
    on(MenuCOM_OpenAll, &TForm_Main::MenuCOM_OpenAllClick, this);
    on(MenuCOM_FindAll, &TForm_Main::MenuCOM_FindAllClick, this);
    on(MenuCOM_BreakAll, &TForm_Main::MenuCOM_BreakAllClick, this);
    on(MenuCOM_CloseAll, &TForm_Main::MenuCOM_CloseAllClick, this);
    on(MenuCOM_CloseQuiet, &TForm_Main::MenuCOM_CloseQuietClick, this);
    on(MenuCOM_EnablePorts, &TForm_Main::MenuCOM_EnablePortsClick, this);
    on(MenuCOM_DetectLine, &TForm_Main::MenuCOM_DetectLineClick, this);
    on(Button_TxAll, &TForm_Main::Button_TxAllClick, this);
    ComboBox_DisplayCom.on_change = [this] { ComboBox_DisplayComChange(); };

    // i is captured by value, so each panel keeps its own zero-based port index: the panel
    // captioned 1 passes 0 to MouseLeft.
    for (std::size_t i = 0; i < kPortCount; ++i)
        Panel_MonCom[i].on_mouse_down = [this, i](bool right, int, int) {
            MouseLeft(static_cast<int>(i), right);
        };
    // The COM pop-up opens with the right button anywhere in the COM area; a monitor panel's
    // own press (before this) names its port, anywhere else it is the displayed port.
    for (ui::Control* c : controls())
        if (c == &Panel_Com || c->parent() == &Panel_Com) {
            // Worked out once while wiring, and the closure keeps the answer. On a port's own
            // panel the right click leaves popup_port as the press set it.
            bool port_panel = false;
            for (std::size_t i = 0; i < kPortCount; ++i)
                port_panel = port_panel || c == &Panel_MonCom[i];
            c->on_right_click = [this, port_panel] {
                // popup_port is a zero-based index while displayed_port is a COM number: with COM3
                // displayed it becomes 2.
                if (!port_panel)
                    popup_port = displayed_port - 1;
                PopupMenu_COM.popup();
            };
        }

    // Status-bar panels and headings that act as menu items.
    on(Panel_Version, &TForm_Main::WindowProductInfoClick, this);
    on(Panel_Serial, &TForm_Main::ConfigureSerialClick, this);
    // The two buttons differ here: a left click asks for the serial settings and runs their
    // window's hook, a right click opens the layout pop-up.
    Panel_Serial.on_right_click = [this] { PopupMenu_MP.popup(); };
    on(Panel_Record, &TForm_Main::LoggingDataClick, this);
    for (ui::Control* c :
         std::initializer_list<ui::Control*>{&Label_Timing, &Label_Velocity, &Label_Position})
        on(*c, &TForm_Main::ConfigureIOClick, this);
    for (ui::Control* c :
         std::initializer_list<ui::Control*>{&Label_Status, &Label_Mode, &Label_DGPS,
                                             &Label_Satellites, &Panel_RecMode, &Panel_DGPS})
        on(*c, &TForm_Main::ConfigureGPSClick, this);
}

// ---- Life cycle -----------------------------------------------------------------------------

bool TForm_Main::FormCreate() {
    // The displayed port must open or the program ends: on failure the user sees the reason,
    // app.terminated is set and start returns false. displayed_port counts from 1 and link_open's
    // index from 0, so COM3 is opened as index 2.
    PortRecord& rec = port_of(displayed_port);
    if (link_open(rec, platform::port_device(ports.map, displayed_port), displayed_port - 1) != 0) {
        // Holds the longest reason plus 64 characters for the sentence before it, which needs
        // fewer than 30. snprintf would cut a longer text and still terminate it.
        char text[64 + kLinkMessageBytes];
        char reason[kLinkMessageBytes];
        link_trouble_text(ports, displayed_port - 1, reason);
        std::snprintf(text, sizeof text, "Could not initialize COM%d.\n%s", displayed_port, reason);
        message({text, "Serial Port Error", ui::MsgButtons::OK, ui::MsgIcon::Error, 1});
        app.terminated = true;
        return false;
    }
    // The port was opened with link_open directly and not through open_port, which sets this
    // countdown to 9, so it is given its starting value here.
    rec.detection_countdown = 7;
    app.show_hint = true;
    app.hint_pause_ms = 500;
    app.hint_hide_pause_ms = 5000;
    app.set_title(std::to_string(displayed_port) + " M3_Watch");
    // A count of -1 means that the system listed no ports. All are then enabled instead of leaving
    // the user an empty selector.
    if (enabled.count == -1)
        MenuCOM_EnablePortsClick();
    else
        fill_port_selector();
    // Every record gets the line that link_open sets on a device, including ports that are not
    // open yet, so the believed line starts from one known value.
    for (PortRecord& r : ports.port)
        r.line = k9600_8O1;
    auto_query = true;
    LoggingAutoQuery.set_checked(true);
    return true;
}

// The one place that words the logging status. Both setters below pass both flags, so switching
// one log off leaves the other showing: with the capture ended and the data log running the panel
// reads "Data".
const char* record_text(bool korb_on, bool data_on) {
    if (korb_on)
        return data_on ? "Korb/Data" : "Korb";
    return data_on ? "Data" : "Off";
}

// Records the state and redraws the panel; it neither starts nor stops a capture.
void TForm_Main::set_capture_on(bool on) {
    capture_on_ = on;
    Panel_Record.set_caption(record_text(capture_on_, data_log_on_));
}

void TForm_Main::set_data_log_on(bool on) {
    data_log_on_ = on;
    Panel_Record.set_caption(record_text(capture_on_, data_log_on_));
}

void TForm_Main::FormDestroy() {
    // The timer stops first so that no further tick works on a port while the capture and the
    // ports are being closed.
    Timer_KORB.set_timer_enabled(false);
    if (hooks.close_capture)
        hooks.close_capture();
    // The test is on the open flag and not on link_live, so a port whose line has vanished is
    // closed too.
    for (PortRecord& r : ports.port)
        if (r.open)
            link_close(r);
}

// Sets the layout outright and does not depend on the one before, so calling it twice with the
// same value changes nothing more. The order matters: the window edge gives the bevel's width, and
// the status panels are then set from right to left, each from the place of the one on its right.
void TForm_Main::set_multiport(bool on) {
    multiport_ = on;
    WindowMultiPort.set_checked(on);
    MenuMP_Multiport.set_checked(on);
    const ui::Bounds& edge = on ? Panel_Com.bounds() : Panel_Satellites.bounds();
    // The window ends 7 beyond its last visible area: 568 + 81 + 7 = 656 for multiport, 398 + 166
    // + 7 = 571 for the single layout.
    const int width = edge.left + edge.width + 7;
    set_client_size(width, client_height());
    Panel_Com.set_visible(on); // the single layout's window edge cuts it off
    ui::Bounds b = Bevel1.bounds();
    b.width = width - 8;
    Bevel1.set_bounds(b);
    auto move_left = [](ui::Panel& p, int left) {
        ui::Bounds pb = p.bounds();
        pb.left = left;
        p.set_bounds(pb);
    };
    // In multiport the bevel is 648 wide, so this panel lands at 648 - 120 - 3 = 525, the version
    // at 490 and the record panel at 431. In the single layout they come to 440, 405 and 346.
    move_left(Panel_Serial, b.width - Panel_Serial.bounds().width - 3);
    move_left(Panel_Version, Panel_Serial.bounds().left - Panel_Version.bounds().width - 3);
    move_left(Panel_Record, Panel_Version.bounds().left - Panel_Record.bounds().width - 3);
    ui::Bounds hb = Panel_Hint.bounds();
    // The hint panel keeps its left at 65 and takes what remains. The 11 is made up of the 5
    // before Panel_TxRx and a gap of 3 on each side of the hint: in multiport 431 - 57 - 11 = 363,
    // which ends at 428.
    hb.width = Panel_Record.bounds().left - Panel_TxRx.bounds().width - 11;
    Panel_Hint.set_bounds(hb);
}

// ---- Menu actions ---------------------------------------------------------------------------

namespace {

// Whatever result is not Yes counts as a refusal, so the destructive actions below need a plain
// consent.
bool yes(ui::MsgResult r) {
    return r == ui::MsgResult::Yes;
}

} // namespace

// Nothing is sent without a Yes. The reset goes out before the warning about the serial settings
// is shown, and the position panels then drop to question marks because the values on them date
// from before the reset.
void TForm_Main::InitializeColdClick() {
    if (!yes(message({"Really clear battery backed-up RAM?", "Cold reset?", ui::MsgButtons::YesNo,
                      ui::MsgIcon::None, 1})))
        return;
    send_0x1E(sender, PortSelectDisplay, korb::kResetCold);
    message({"Serial port settings will revert to those saved in Flash memory.  It may be "
             "necessary to change the PC settings to match if the receiver is no longer "
             "communicating.",
             "Warning", ui::MsgButtons::OK, ui::MsgIcon::Warning, 1});
    show_position_question_marks();
}

// Unlike the cold and factory resets, this one leaves the displayed position as it is.
void TForm_Main::InitializeWarmClick() {
    if (yes(message({"Really restart the receiver?", "Soft reset?", ui::MsgButtons::YesNo,
                     ui::MsgIcon::None, 1})))
        send_0x25(sender, PortSelectDisplay);
}

void TForm_Main::InitializeFactoryClick() {
    if (!yes(message({"Really clear battery backed-up RAM and set receiver to factory default "
                      "settings?",
                      "Factory Reset?", ui::MsgButtons::YesNo, ui::MsgIcon::Warning, 1})))
        return;
    send_0x1E(sender, PortSelectDisplay, korb::kResetFactory);
    show_position_question_marks();
    // The port settings are applied only when the PC's line is not already 9600 8-O-1 and a hook
    // is tied. The comparison uses the record's believed line; the device itself is not asked.
    if (port_of(displayed_port).line != k9600_8O1 && hooks.apply_receiver_port_settings)
        hooks.apply_receiver_port_settings(ReceiverPortSettings{});
}

// Restarting the survey and clearing the position use the same packet and differ in its last
// argument: 0 here, 1 for clearing.
void TForm_Main::InitializeSelfSurveyRestartClick() {
    if (yes(message({"Do you really want to restart the self-survey?", "Restart self-survey?",
                     ui::MsgButtons::YesNo, ui::MsgIcon::None, 1})))
        send_0x8EA6(sender, PortSelectDisplay, 0);
}

void TForm_Main::InitializeSelfSurveyClearPositionClick() {
    if (yes(message({"Do you really want to clear the stored position?", "Clear stored position?",
                     ui::MsgButtons::YesNo, ui::MsgIcon::None, 1})))
        send_0x8EA6(sender, PortSelectDisplay, 1);
}

namespace {

// Calling an empty std::function throws, so an entry whose window has not been tied does nothing
// instead.
void run(const std::function<void()>& hook) {
    if (hook)
        hook();
}

} // namespace

// Does not go through run, because without an upload hook the health request still has to be sent
// from here.
void TForm_Main::InitializeUploadClick() {
    // An upload runs on after this returns and sends the health request once it has ended.
    if (hooks.upload_almanac)
        hooks.upload_almanac();
    else
        send_0x26(sender, PortSelectDisplay);
}
void TForm_Main::InitializePositionClick() {
    run(hooks.show_initial_position);
}
void TForm_Main::InitializeTimeClick() {
    run(hooks.show_initial_time);
}
void TForm_Main::InitializeEphemerisClick() {
    run(hooks.upload_ephemeris);
}
void TForm_Main::InitializeDownloadClick() {
    run(hooks.download_almanac);
}
// Sends nothing: the flag alone records the request, so a further click while it is set changes
// nothing.
void TForm_Main::InitializeDownloadPosClick() {
    download_request = true;
}
// In contrast to the position download, this one asks the receiver at once and then raises its
// flag.
void TForm_Main::InitializeTimeToPCClick() {
    send_0x21(sender, PortSelectDisplay);
    pc_time_request = true;
}
void TForm_Main::InitializeDownloadEphemerisClick() {
    run(hooks.download_ephemeris);
}

// The Configure actions send their requests before they run the hook, so the packets go out even
// when no window is tied. This one makes two requests, and the Timing, Velocity and Position
// headings lead here as well.
void TForm_Main::ConfigureIOClick() {
    send_0x8E15q(sender, PortSelectDisplay);
    send_0x35q(sender, PortSelectDisplay);
    run(hooks.show_io_options);
}
void TForm_Main::ConfigureSensivityModeClick() {
    send_0x69q(sender, PortSelectDisplay);
    run(hooks.show_sensitivity);
}
void TForm_Main::ConfigureLEXOClick() {
    send_0x7Eq(sender, PortSelectDisplay);
    run(hooks.show_lexo);
}
void TForm_Main::ConfigureGPSClick() {
    send_0xBBq(sender, PortSelectDisplay);
    run(hooks.show_receiver_config);
}
// The same request goes out twice, with 0 and with 1, before the window's hook runs. A click on
// the serial panel of the status bar also lands here.
void TForm_Main::ConfigureSerialClick() {
    send_0xBCq(sender, PortSelectDisplay, 0);
    send_0xBCq(sender, PortSelectDisplay, 1);
    run(hooks.show_serial_ports);
}
void TForm_Main::ConfigureFiltersClick() {
    send_0x70q(sender, PortSelectDisplay);
    run(hooks.show_filters);
}
void TForm_Main::ConfigurePPSCharClick() {
    send_0x8E4Aq(sender, PortSelectDisplay);
    send_0x8E4Eq(sender, PortSelectDisplay);
    run(hooks.show_pps);
}
void TForm_Main::ConfigurePacketMasksClick() {
    send_0x8EA5q(sender, PortSelectDisplay);
    run(hooks.show_packet_masks);
}
void TForm_Main::ConfigureSelfSurveyClick() {
    send_0x8EA9q(sender, PortSelectDisplay);
    run(hooks.show_self_survey);
}
// Asks first because the packet replaces the configuration held in the receiver's non-volatile
// memory; without a Yes nothing is sent.
void TForm_Main::ConfigureSEEClick() {
    if (yes(message({"Previous configuration information will be\nlost. Really replace receiver "
                     "configuration\nin non-volatile memory?",
                     "Warning", ui::MsgButtons::YesNo, ui::MsgIcon::Warning, 2})))
        send_0x8E26s(sender, PortSelectDisplay);
}

void TForm_Main::LoggingDataClick() {
    run(hooks.show_data_log);
}
void TForm_Main::LoggingKORBClick() {
    run(hooks.show_korb_log);
}
// The menu mark follows the flag and not the other way round. The display is cleared on switching
// either way, so old values do not stay on show as if they were current.
void TForm_Main::LoggingAutoQueryClick() {
    auto_query = !auto_query;
    LoggingAutoQuery.set_checked(auto_query);
    clear_status_display();
}

void TForm_Main::WindowTrackClick() {
    run(hooks.show_track);
}
void TForm_Main::WindowBiasClick() {
    run(hooks.show_bias);
}
// Asks the receiver again at every opening. The version panel in the status bar shares this
// handler.
void TForm_Main::WindowProductInfoClick() {
    send_0x1F(sender, PortSelectDisplay);
    run(hooks.show_product_info);
}
void TForm_Main::WindowTimingPacketsClick() {
    run(hooks.show_timing_packets);
}
void TForm_Main::WindowMultiPortClick() {
    set_multiport(!multiport_);
}
void TForm_Main::WindowPortsClick() {
    run(hooks.show_ports);
}
void TForm_Main::GenericKORBCommand1Click() {
    run(hooks.show_generic_command);
}
void TForm_Main::HelpAboutClick() {
    run(about_box);
}
// Only the mark is dropped: the stored reference values are not touched, and no packet is sent.
void TForm_Main::Button_ResetLLAClick() {
    reference_position.set = false;
}

// The tag decides what is reset: controls with tag 0, such as plain captions, are left alone.
// Tagged panels return to "?" on the window colour and tagged shapes to grey; a tagged control of
// another kind is not changed.
void TForm_Main::clear_status_display() {
    for (ui::Control* c : controls()) {
        if (c->tag() == 0)
            continue;
        if (c->kind() == ui::Kind::Panel) {
            c->set_caption("?");
            c->set_color(ui::kWindow);
        } else if (c->kind() == ui::Kind::Shape) {
            c->set_color(ui::kGrey);
        }
    }
    // Empties the first eight satellite entries of every port, not just those of the displayed
    // one, so that a later change of port does not bring back entries from before the clearing.
    for (PortSvList& list : data.sv_list)
        for (std::size_t i = 0; i < 8; ++i)
            list[i] = 0;
}

// Exactly one of the three flags is true for a given layout, and each overlapping control is shown
// or hidden explicitly. The result therefore does not depend on the layout shown before. A control
// added to a shared place must join one of the lists below, or it will lie over the others.
void TForm_Main::show_position_layout(PositionLayout mode) {
    const bool lla = mode == PositionLayout::LLA, ecef = mode == PositionLayout::ECEF,
               timing = mode == PositionLayout::Timing;
    Label_PanelPos.set_caption(ecef ? "ECEF Position" : "LLA Position");
    Label_Lat_X.set_caption(ecef ? "X" : "Latitude");
    Label_Lon_Y.set_caption(ecef ? "Y" : "Longitude");
    Label_Alt_Z.set_caption(ecef ? "Z" : "Altitude");
    Label_Pmode1.set_caption(ecef ? "m" : "");
    Label_Pmode2.set_caption(lla ? "" : "m");
    // Empty, they would lie over the minutes of the LLA layout.
    Label_Pmode1.set_visible(ecef);
    Label_Pmode2.set_visible(!lla);
    // Change in position belongs to this list too: it is shown in LLA alone, and the two Disable
    // panels take its place in the other layouts.
    for (ui::Control* c : std::initializer_list<ui::Control*>{
             &Panel_LatDeg, &Panel_LatMin, &Panel_NorthSouth, &Panel_LonDeg, &Panel_LonMin,
             &Panel_EastWest, &Panel_DeltaLat, &Panel_DeltaLon})
        c->set_visible(lla);
    Panel_X.set_visible(ecef);
    Panel_Y.set_visible(ecef);
    // ECEF and LLA share these controls, hence the test for "not timing" where the group above
    // tests for LLA. The Super group that follows is its exact opposite, so the two are never seen
    // together.
    for (ui::Control* c : std::initializer_list<ui::Control*>{
             &Panel_Alt_Z, &Panel_RecMode, &Panel_TOW, &Panel_Time, &Label_TimeMode})
        c->set_visible(!timing);
    for (ui::Control* c : std::initializer_list<ui::Control*>{
             &Panel_SuperLat, &Panel_SuperLon, &Panel_SuperAlt, &Panel_SuperReceiverMode,
             &Panel_SuperTOW, &Panel_SuperTime, &Label_SuperTimeMode})
        c->set_visible(timing);
    Panel_Disable.set_visible(!lla);
    Panel_Disable2.set_visible(!lla);
    for (ui::Panel* p : {&Panel_Vel1, &Panel_Vel2, &Panel_Vel3}) {
        // The timing layout greys the velocity panels and empties them. On leaving it the colour
        // comes back at once, but the captions stay empty until something writes them again.
        p->set_color(timing ? ui::kButtonFace : ui::kWindow);
        if (timing)
            p->set_caption("");
    }
}

// Covers the LLA and the ECEF panels whichever layout is showing, so that switching layouts after
// a reset does not uncover an old value. Colours are left alone, and so are the panels of the
// timing layout.
void TForm_Main::show_position_question_marks() {
    for (ui::Panel* p : {&Panel_NorthSouth, &Panel_LatDeg, &Panel_LatMin, &Panel_EastWest,
                         &Panel_LonDeg, &Panel_LonMin, &Panel_X, &Panel_Y, &Panel_Alt_Z})
        p->set_caption("?");
}

} // namespace watch
