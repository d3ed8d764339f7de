// The data log: decoded values of every monitored port, one text line per data set.
#pragma once

#include "ui/form.h"
#include "ui/services.h"
#include "watch/link.h"
#include "watch/report_listener.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace watch {

class TForm_Main;
struct PortRecord;

// One port's log file and time base. Times are kept unwrapped (a running sum of the
// time-of-week steps taken modulo a week), so that intervals and durations stay right across
// the end of a week without a week number.
struct PortLog {
    std::string file_name;     // full path; no length limit
    double last_logged = 0;    // unwrapped logged time of the last line
    double start = 0;          // unwrapped logged time at Start
    double time_offset = 0;    // seconds added by the system timer since the last fix
    double unwrapped = 0;      // running logged time
    double last_raw = 0;       // the logged time of week it was taken from
    bool write_failed = false; // told once per Start
    bool timed = false;        // a time of fix seen since Start
};

inline constexpr const char* kLogStatusHint =
    "Data Logging: Active when green; Logged that second when yellow;";

// A duration as " d hh:mm:ss"; past one week the day count keeps growing.
std::string duration_text(double seconds);

class TForm_Log : public ui::Form, public ReportListener {
public:
    TForm_Log(TForm_Main& main, ui::FileDialogService* files);

    ui::Panel Panel_DataSelection{*this, "Panel_DataSelection"};
    ui::CheckBox CheckBox_TOW{*this, "CheckBox_TOW", &Panel_DataSelection};
    ui::CheckBox CheckBox_Bias{*this, "CheckBox_Bias", &Panel_DataSelection};
    ui::CheckBox CheckBox_BiasRate{*this, "CheckBox_BiasRate", &Panel_DataSelection};
    ui::CheckBox CheckBox_Levels{*this, "CheckBox_Levels", &Panel_DataSelection};
    ui::CheckBox CheckBox_PosLLA{*this, "CheckBox_PosLLA", &Panel_DataSelection};
    ui::CheckBox CheckBox_PosXYZ{*this, "CheckBox_PosXYZ", &Panel_DataSelection};
    ui::CheckBox CheckBox_VelENU{*this, "CheckBox_VelENU", &Panel_DataSelection};
    ui::CheckBox CheckBox_VelXYZ{*this, "CheckBox_VelXYZ", &Panel_DataSelection};
    ui::CheckBox CheckBox_Mode{*this, "CheckBox_Mode", &Panel_DataSelection};
    ui::CheckBox CheckBox_Health{*this, "CheckBox_Health", &Panel_DataSelection};
    ui::CheckBox CheckBox_DGPS{*this, "CheckBox_DGPS", &Panel_DataSelection};
    ui::CheckBox CheckBox_DOPs{*this, "CheckBox_DOPs", &Panel_DataSelection};
    ui::Button Button_SelectAll{*this, "Button_SelectAll", &Panel_DataSelection};
    ui::Button Button_SelectClear{*this, "Button_SelectClear", &Panel_DataSelection};

    ui::Panel Panel_Setup{*this, "Panel_Setup"};
    ui::Label Label_Interval{*this, "Label_Interval", &Panel_Setup};
    ui::Edit Edit_Interval{*this, "Edit_Interval", &Panel_Setup};
    ui::Label Label_FileRoot{*this, "Label_FileRoot", &Panel_Setup};
    ui::Edit Edit_FileRoot{*this, "Edit_FileRoot", &Panel_Setup};
    ui::CheckBox CheckBox_Append{*this, "CheckBox_Append", &Panel_Setup};
    ui::CheckBox CheckBox_SystemTimer{*this, "CheckBox_SystemTimer", &Panel_Setup};

    ui::Label Label_Filename{*this, "Label_Filename"};
    ui::Panel Panel_Filename{*this, "Panel_Filename"};
    ui::Button Button_Browse{*this, "Button_Browse"};
    ui::Button Button_Clear{*this, "Button_Clear"};

    ui::Panel Panel_Status{*this, "Panel_Status"};
    ui::Shape Shape_OnOff{*this, "Shape_OnOff", &Panel_Status};
    ui::Label Label_OnOff{*this, "Label_OnOff", &Panel_Status};
    ui::Label Label_DataSets{*this, "Label_DataSets", &Panel_Status};
    ui::Panel Panel_DataSets{*this, "Panel_DataSets", &Panel_Status};
    ui::Label Label_StartTime{*this, "Label_StartTime", &Panel_Status};
    ui::Panel Panel_StartTime{*this, "Panel_StartTime", &Panel_Status};
    ui::Label Label_Duration{*this, "Label_Duration", &Panel_Status};
    ui::Panel Panel_Duration{*this, "Panel_Duration", &Panel_Status};
    ui::Label Label_Data{*this, "Label_Data", &Panel_Status};
    ui::Panel Panel_Data{*this, "Panel_Data", &Panel_Status};

    ui::Button Button_Start{*this, "Button_Start"};
    ui::Button Button_Stop{*this, "Button_Stop"};
    ui::Button Button_Cancel{*this, "Button_Cancel"};
    ui::Button Button_LogFormat{*this, "Button_LogFormat"};

    ui::Timer Timer_System{*this, "Timer_System"};

    void Button_StartClick();
    void Button_StopClick();
    void Button_BrowseClick();
    void Button_ClearClick();
    void Button_CancelClick() { hide(); }
    void Button_SelectAllClick();
    void Button_SelectClearClick();
    void Button_LogFormatClick();
    void CheckBox_PosLLAClick();
    void CheckBox_PosXYZClick();
    void CheckBox_VelENUClick();
    void CheckBox_VelXYZClick();
    void Timer_SystemTimer();

    // Every monitored port's positions take a log step; the displayed port's set the bias box.
    void on_report(const ReportEvent& ev) override;

    // Called for each position report, by the system timer and by the I/O options sender.
    void log_position_step(PortRecord& rec, std::uint8_t code);
    void write_log_line(PortRecord& rec);
    void log_arm(int port_index);
    // The displayed port's bias box: enabled, or disabled and (unless logging) unchecked.
    void bias_checkbox(bool enable);

    // The line the ticked data sets make of the port's stored values (the levels taken).
    std::string build_line(int port_index);

    bool logging_on() const { return logging_on_; }
    int log_port() const { return log_port_; }
    int line_count() const { return line_count_; }
    const PortLog& port_log(int i) const { return logs_[static_cast<std::size_t>(i)]; }
    std::uint8_t claim(int i) const { return claim_[static_cast<std::size_t>(i)]; }

    std::function<void()> show_log_format; // the format window

private:
    void set_running_controls(bool running);
    void status_colour(ui::Color c);
    bool prepare_files();
    bool advance_time(int port_index); // false: the time of fix is no number, no line

    TForm_Main& main_;
    ui::FileDialogService* files_;
    bool logging_on_ = false;
    bool on_position_reports_ = true;
    int interval_ = 1;
    int log_port_ = 0;
    int line_count_ = 0;
    std::string chosen_file_;
    bool failure_shown_ = false; // Panel_LogStatus stays red until the next Start
    std::array<bool, kPortCount> bias_warned_{};
    std::array<PortLog, kPortCount> logs_{};
    std::array<std::uint8_t, kPortCount> claim_{};
};

} // namespace watch
