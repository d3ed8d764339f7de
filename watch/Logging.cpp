// The data log.
#include "watch/Logging.h"
#include "watch/file_error.h"

#include "korb/k_gps_time.h"
#include "platform/files/safe_open.h"
#include "platform/unique_file.h"
#include "watch/Track_time.h"
#include "watch/form_layout.h"

#include "watch/main.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace watch {

namespace {

// Turns the decoded values stored for monitored ports into text lines, one file per port.
// Button_StartClick sets file names, time bases and claims before it sets logging_on_. From then
// on position reports (on_report, log_position_step) or the one-second timer call write_log_line.
// That call moves the port's clock on, compares it with the interval, lets build_line format the
// ticked values and appends the result, opening and closing the file for that line. logs_ and
// claim_ are indexed by port from 0, and the status panels follow log_port_, fixed at Start.
constexpr double kWeek = static_cast<double>(korb::gps_time::kWeekSeconds);

// The format must hold exactly one conversion, for a double. Whatever it yields is cut to the 63
// characters that fit.
void append(std::string& s, const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    s += text;
}

// The argument's type picks the overload, so it has to agree with the format: "%d" with a double
// would be undefined behaviour. That is why build_line converts the small status fields to int
// explicitly.
void append(std::string& s, const char* format, int v) {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    s += text;
}

// The sign of a list entry is ignored: both 7 and -7 match PRN 7. Zero would match a zero entry,
// so build_line rules it out before calling.
bool prn_selected(const PortSvList& list, int prn) {
    for (std::int32_t v : list)
        if (std::abs(v) == prn)
            return true;
    return false;
}

// The line as Panel_Data shows it: blanks as '/', the last separator and the end dropped.
std::string data_panel_text(const std::string& line) {
    // build_line ends every value with a blank and then adds the newline, so the newline has to go
    // first to expose the last blank: "1.00 2.00 \n" becomes " 1.00/2.00".
    std::string s = line;
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    if (!s.empty() && s.back() == ' ')
        s.pop_back();
    for (char& c : s)
        if (c == ' ')
            c = '/';
    return " " + s;
}

// The data log, opened without blocking: a FIFO or a device there is refused at once, with
// the cause in why, rather than freezing the program.
std::FILE* open_log(const std::string& name, bool append, std::span<char> why) {
    return platform::open_output_file(name.c_str(), append, false, why);
}

// Opens and closes the file; false, with the cause in why, when that failed.
bool touch(const std::string& name, bool append, std::span<char> why) {
    platform::UniqueFile f{open_log(name, append, why)};
    if (!f)
        return false;
    // release() gives up ownership, so the file is not closed a second time when f goes out of
    // scope. errno is read directly after the failed fclose, before another call can change it.
    if (std::fclose(f.release()) == 0)
        return true;
    std::snprintf(why.data(), why.size(), "%s", std::strerror(errno));
    return false;
}

} // namespace

// Below one week the text comes from time_of_week_text; from there on the days are counted here.
// 694861 s is 8 days (691200 s) plus 3661 s and gives " 8 01:01:01". NaN fails every comparison,
// which is why the upper limit is tested as !(seconds < 1e15).
std::string duration_text(double seconds) {
    if (seconds < 0)
        seconds = 0; // the timer offset reset by a fix may step back a fraction
    // Not a number, or longer than any run (the day count must fit): the time text's
    // "<Bad time>".
    if (seconds < kWeek || !(seconds < 1e15))
        return time_of_week_text(seconds, false);
    const long day = static_cast<long>(seconds / 86400.0);
    const int hour = static_cast<int>(std::fmod(seconds / 3600.0, 24.0));
    const int minute = static_cast<int>(std::fmod(seconds / 60.0, 60.0));
    char text[48];
    // The floor keeps "%02.0f" from rounding up: 59.7 s must print as 59, not 60.
    std::snprintf(text, sizeof text, " %ld %02d:%02d:%02.0f", day, hour, minute,
                  std::floor(std::fmod(seconds, 60.0)));
    return text;
}

// Builds the controls in code and binds the handlers to this object. The system timer runs from
// here on, whether or not a log is active; Timer_SystemTimer does nothing until logging_on_ is
// set.
TForm_Log::TForm_Log(TForm_Main& main, ui::FileDialogService* files)
    : ui::Form("Form_Log"), main_(main), files_(files) {
    set_caption("Data Logging Setup and Status");
    set_client_size(456, 333);

    place(Panel_DataSelection, 8, 8, 200, 258);
    // Pairs a box with its caption so that one loop can lay them out; the order in the table is
    // the order on screen.
    struct Box {
        ui::CheckBox& box;
        const char* caption;
    };
    const Box boxes[] = {
        {CheckBox_TOW, "Time of Week (s) "},
        {CheckBox_Bias, "Bias (ns) "},
        {CheckBox_BiasRate, "Bias Rate (ppb) "},
        {CheckBox_Levels, "Signal Levels "},
        {CheckBox_PosLLA, "Position LLA "},
        {CheckBox_PosXYZ, "Position XYZ"},
        {CheckBox_VelENU, "Velocity ENU"},
        {CheckBox_VelXYZ, "Velocity XYZ"},
        {CheckBox_Mode, "Receiver Mode"},
        {CheckBox_Health, "Health"},
        {CheckBox_DGPS, "DGPS Mode"},
        {CheckBox_DOPs, "DOPs"},
    };
    // Twelve boxes at a step of 18 put the last one at 6 + 11 * 18 = 204. It ends at 221, just
    // above the buttons at 226, so a thirteenth box needs the layout changed.
    int top = 6;
    for (const Box& b : boxes) {
        b.box.set_caption(b.caption);
        place(b.box, 8, top, 180, 17);
        top += 18;
    }
    CheckBox_TOW.set_checked(true);
    place(Button_SelectAll, 8, 226, 88, 25, "&All");
    place(Button_SelectClear, 104, 226, 88, 25, "Clea&r");

    place(Panel_Setup, 216, 8, 232, 104);
    place(Label_Interval, 8, 10, 90, 13, "Interval (secs)");
    place(Edit_Interval, 104, 6, 56, 21);
    Edit_Interval.set_text("1");
    place(Label_FileRoot, 8, 36, 90, 13, "Filename Root");
    place(Edit_FileRoot, 104, 32, 120, 21);
    Edit_FileRoot.set_text("data");
    place(CheckBox_Append, 8, 58, 200, 17, "Append to Log File");
    place(CheckBox_SystemTimer, 8, 80, 200, 17, "Use System Timer");

    place(Label_Filename, 216, 118, 100, 13, "Active Port File");
    value_panel(Panel_Filename, 216, 134, 232, 21);
    place(Button_Browse, 216, 160, 75, 25, "&Browse");
    place(Button_Clear, 296, 160, 75, 25, "C&lear");

    place(Panel_Status, 216, 190, 232, 132);
    place(Shape_OnOff, 8, 8, 16, 16);
    Shape_OnOff.set_shape(ui::Shape::Type::Circle);
    Shape_OnOff.set_color(ui::kGrey);
    place(Label_OnOff, 30, 10, 40, 13, "Off");
    struct Row {
        ui::Label& label;
        ui::Panel& panel;
        const char* caption;
    };
    const Row rows[] = {{Label_DataSets, Panel_DataSets, "Data Sets"},
                        {Label_StartTime, Panel_StartTime, "Start Time"},
                        {Label_Duration, Panel_Duration, "Duration"},
                        {Label_Data, Panel_Data, "Last Set"}};
    top = 32;
    for (const Row& r : rows) {
        place(r.label, 8, top + 4, 60, 13, r.caption);
        place(r.panel, 72, top, 152, 21);
        r.panel.set_bevel_outer(ui::Bevel::Lowered);
        r.panel.set_alignment(ui::Align::Left);
        top += 24;
    }

    place(Button_Start, 8, 300, 60, 25, "&Start");
    place(Button_Stop, 72, 300, 60, 25, "Sto&p");
    place(Button_Cancel, 136, 300, 60, 25, "&Close");
    place(Button_LogFormat, 8, 270, 124, 25, "Data Log Formats...");
    // The period must stay at one second, because Timer_SystemTimer adds exactly 1 to time_offset
    // per tick.
    Timer_System.set_interval(1000);
    Timer_System.set_timer_enabled(true);

    Button_Start.on_click = [this] { Button_StartClick(); };
    Button_Stop.on_click = [this] { Button_StopClick(); };
    Button_Browse.on_click = [this] { Button_BrowseClick(); };
    Button_Clear.on_click = [this] { Button_ClearClick(); };
    Button_Cancel.on_click = [this] { Button_CancelClick(); };
    Button_SelectAll.on_click = [this] { Button_SelectAllClick(); };
    Button_SelectClear.on_click = [this] { Button_SelectClearClick(); };
    Button_LogFormat.on_click = [this] { Button_LogFormatClick(); };
    CheckBox_PosLLA.on_click = [this] { CheckBox_PosLLAClick(); };
    CheckBox_PosXYZ.on_click = [this] { CheckBox_PosXYZClick(); };
    CheckBox_VelENU.on_click = [this] { CheckBox_VelENUClick(); };
    CheckBox_VelXYZ.on_click = [this] { CheckBox_VelXYZClick(); };
    Timer_System.on_timer = [this] { Timer_SystemTimer(); };
}

// ---- Dialog ---------------------------------------------------------------------------------

void TForm_Log::set_running_controls(bool running) {
    // build_line reads the check boxes afresh for each line, so they are locked during a run to
    // keep the columns of a file the same from first line to last. Stop and Close are not in the
    // list and stay usable.
    for (ui::Control* c : std::initializer_list<ui::Control*>{
             &Panel_DataSelection, &Panel_Setup, &Button_Browse, &Button_Clear, &Button_Start,
             &Button_SelectAll, &Button_SelectClear})
        c->set_enabled(!running);
}

// Colours for a passing state go through here so that they cannot cover the red of a failed write.
// Start and Stop set the panel directly.
void TForm_Log::status_colour(ui::Color c) {
    if (!failure_shown_)
        main_.Panel_LogStatus.set_color(c);
}

// Tries the file of each monitored port before Start changes any running state, so a failure
// leaves logging off and the dialog editable. The Append box has its effect here; write_log_line
// itself always opens for appending.
bool TForm_Log::prepare_files() {
    const bool append_mode = CheckBox_Append.checked();
    for (int i = 0; i < kPortCount; ++i) {
        if (!main_.ports.port[static_cast<std::size_t>(i)].monitored)
            continue;
        const std::string& name = logs_[static_cast<std::size_t>(i)].file_name;
        std::array<char, 160> why{};
        if (!touch(name, append_mode, why)) {
            char text[80];
            std::snprintf(text, sizeof text, "Unable to open the log file of COM%d:", i + 1);
            main_.message(
                {std::string(text) + "\n" + name + ": " + why.data() + "\nLogging has not started.",
                 "Error", ui::MsgButtons::OK, ui::MsgIcon::Warning});
            return false;
        }
    }
    return true;
}

// displayed_port counts from 1 and must be at least that, while the arrays count from 0. During a
// run, Start just adds the displayed port to the monitored ones and allows the bias warnings
// again; files, clocks and log_port_ stay as they are.
void TForm_Log::Button_StartClick() {
    PortRecord& shown = main_.ports.port[static_cast<std::size_t>(main_.displayed_port - 1)];
    shown.monitored = 1;
    main_.recolour_monitor_panels();
    bias_warned_.fill(false);
    if (logging_on_)
        return;
    log_port_ = main_.displayed_port - 1;
    const std::string root = Edit_FileRoot.text();
    // Names are made for every port, not just the monitored ones, because another port can be
    // added while logging runs. The root "data" gives data1.dat for the first port.
    for (int i = 0; i < kPortCount; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%d.dat", i + 1);
        logs_[static_cast<std::size_t>(i)].file_name = root + number;
        claim_[static_cast<std::size_t>(i)] = 0;
    }
    // A browsed file replaces the name of the log port alone, so this has to follow the loop that
    // fills in the default names.
    if (!chosen_file_.empty())
        logs_[static_cast<std::size_t>(log_port_)].file_name = chosen_file_;
    Panel_Filename.set_caption(" " + logs_[static_cast<std::size_t>(log_port_)].file_name);
    if (!prepare_files())
        return;
    on_position_reports_ = !CheckBox_SystemTimer.checked();
    const long n = std::strtol(Edit_Interval.text().c_str(), nullptr, 10);
    // Text without a leading number reads as 0 and becomes 1; "12abc" reads as 12. The upper limit
    // is one week, and strtol's overflow value ends up there too.
    interval_ = n < 1 ? 1 : n > 604800 ? 604800 : static_cast<int>(n);
    for (int i = 0; i < kPortCount; ++i) {
        PortLog& log = logs_[static_cast<std::size_t>(i)];
        const double t = main_.data.fix[static_cast<std::size_t>(i)].time_of_fix;
        // Set one interval back so that the first line is due at once: with t = 1000 and an
        // interval of 5, last_logged is 995 and 1000 - 995 is not below 5.
        log.last_logged = t - interval_;
        log.start = t;
        log.time_offset = 0;
        log.unwrapped = t;
        log.last_raw = t;
        // A zero time of fix counts as no fix yet. advance_time then sets the port's start when it
        // first gets a usable time.
        log.timed = t != 0;
        log.write_failed = false;
        // The first line carries levels seen since Start, not a hold from before it.
        for (ChannelLevel& cl : main_.data.levels[static_cast<std::size_t>(i)])
            cl.fresh = 1;
    }
    show_time_of_week(logs_[static_cast<std::size_t>(log_port_)].start, Panel_StartTime, true);
    line_count_ = 0;
    Panel_DataSets.set_caption("0");
    Panel_Duration.set_caption(" ");
    Panel_Data.set_caption(" ");
    set_running_controls(true);
    Label_OnOff.set_caption("On");
    Shape_OnOff.set_color(ui::kLime);
    failure_shown_ = false;
    main_.Panel_LogStatus.set_caption("Logging On");
    main_.Panel_LogStatus.set_color(ui::kLime);
    main_.Panel_LogStatus.set_hint(kLogStatusHint);
    main_.set_data_log_on(true);
    // Until this is set, write_log_line discards its calls, so it comes after the clocks, names
    // and counters are ready.
    logging_on_ = true;
}

// There is no file to close, since each line closes its own. Ports stay monitored and the chosen
// file is kept for the next Start.
void TForm_Log::Button_StopClick() {
    if (!logging_on_)
        return;
    logging_on_ = false;
    set_running_controls(false);
    Label_OnOff.set_caption("Off");
    Shape_OnOff.set_color(ui::kGrey);
    main_.Panel_LogStatus.set_caption("Logging Off");
    main_.Panel_LogStatus.set_color(ui::kButtonFace);
    main_.set_data_log_on(false);
}

// When the dialog is cancelled, or there is no file service, the earlier choice stays and is shown
// again.
void TForm_Log::Button_BrowseClick() {
    std::string path;
    ui::FileRequest r;
    r.title = "Data Log File";
    r.filter = "Data Files (*.dat)|*.dat|All Files (*.*)|*.*";
    r.default_ext = ".dat";
    r.preset_name = " ";
    r.must_exist = false; // a log file is usually new
    if (files_ != nullptr && files_->choose(r, path))
        chosen_file_ = path;
    Panel_Filename.set_caption(chosen_file_.empty() ? " " : chosen_file_);
}

// With no chosen file, the next Start goes back to the name made from the root.
void TForm_Log::Button_ClearClick() {
    chosen_file_.clear();
    Panel_Filename.set_caption(" ");
}

// This list, the one in Button_SelectClearClick and the table in the constructor must name the
// same boxes; a new data set has to be added to all three.
void TForm_Log::Button_SelectAllClick() {
    for (ui::CheckBox* b : {&CheckBox_TOW, &CheckBox_Bias, &CheckBox_BiasRate, &CheckBox_Levels,
                            &CheckBox_PosLLA, &CheckBox_PosXYZ, &CheckBox_VelENU, &CheckBox_VelXYZ,
                            &CheckBox_Mode, &CheckBox_Health, &CheckBox_DGPS, &CheckBox_DOPs})
        b->set_checked(true);
}

void TForm_Log::Button_SelectClearClick() {
    for (ui::CheckBox* b : {&CheckBox_TOW, &CheckBox_Bias, &CheckBox_BiasRate, &CheckBox_Levels,
                            &CheckBox_PosLLA, &CheckBox_PosXYZ, &CheckBox_VelENU, &CheckBox_VelXYZ,
                            &CheckBox_Mode, &CheckBox_Health, &CheckBox_DGPS, &CheckBox_DOPs})
        b->set_checked(false);
}

void TForm_Log::Button_LogFormatClick() {
    // Calling an empty std::function throws, so the button does nothing until a handler has been
    // assigned.
    if (show_log_format)
        show_log_format();
}

// Position is logged in one form at a time: ticking either box clears the other, while unticking
// leaves both off. Clearing the partner cannot bounce back, because its handler acts only on a
// ticked box.
void TForm_Log::CheckBox_PosLLAClick() {
    if (CheckBox_PosLLA.checked())
        CheckBox_PosXYZ.set_checked(false);
}
void TForm_Log::CheckBox_PosXYZClick() {
    if (CheckBox_PosXYZ.checked())
        CheckBox_PosLLA.set_checked(false);
}
// The same exclusion for the two velocity forms.
void TForm_Log::CheckBox_VelENUClick() {
    if (CheckBox_VelENU.checked())
        CheckBox_VelXYZ.set_checked(false);
}
void TForm_Log::CheckBox_VelXYZClick() {
    if (CheckBox_VelXYZ.checked())
        CheckBox_VelENU.set_checked(false);
}

// During a run the tick is kept even when the box is disabled, since removing it would drop a
// column in the middle of the file.
void TForm_Log::bias_checkbox(bool enable) {
    CheckBox_Bias.set_enabled(enable);
    if (!enable && !logging_on_)
        CheckBox_Bias.set_checked(false);
}

// ---- Lines ----------------------------------------------------------------------------------

void TForm_Log::log_arm(int port_index) {
    // Claim 1 lets the next position report write a line whatever its code. The claim then falls
    // to 0, and the report after that takes it with its own code.
    if (port_index >= 0 && port_index < kPortCount)
        claim_[static_cast<std::size_t>(port_index)] = 1;
}

// A receiver may send several position reports per fix, so one code holds the port's claim and the
// others write nothing. From claim 0, a 0x42 writes and takes the claim; a following 0x84 is
// skipped and the next 0x42 writes again.
void TForm_Log::log_position_step(PortRecord& rec, std::uint8_t code) {
    const int p = rec.port_index;
    if (p < 0 || p >= kPortCount)
        return;
    const auto i = static_cast<std::size_t>(p);
    // The flag is raised before the message is shown, so a further 0x42 handled meanwhile would
    // not repeat it. Start clears the flags.
    if (code == 0x42 && rec.monitored && CheckBox_Bias.checked() && !bias_warned_[i]) {
        bias_warned_[i] = true;
        char text[64];
        std::snprintf(text, sizeof text, "Port %d monitored but not outputting bias.", p + 1);
        main_.message({text, "Log Warning", ui::MsgButtons::OK, ui::MsgIcon::Warning});
    }
    // 0x4A ends the count of seconds since the last fix even when another code holds the claim or
    // the system timer drives the log.
    if (code == 0x4A)
        logs_[i].time_offset = 0;
    if (on_position_reports_ && rec.monitored) {
        const std::uint8_t c = claim_[i];
        if (c == 0 || c == 1 || c == code) {
            logs_[i].time_offset = 0;
            write_log_line(rec);
            if (c == 1)
                claim_[i] = 0;
            else if (c == 0)
                claim_[i] = code;
        }
    }
}

// A nonzero status code means no position reports can be counted on, so the stale fix time is
// advanced by a second and a line is attempted in either mode: after a fix at 1000, two ticks give
// 1001 and 1002. With status 0 the timer writes only if it was chosen as the source. Records in
// the array must have a valid port_index.
void TForm_Log::Timer_SystemTimer() {
    if (!logging_on_)
        return;
    for (PortRecord& rec : main_.ports.port) {
        const auto i = static_cast<std::size_t>(rec.port_index);
        if (!rec.monitored)
            continue;
        if (main_.data.status[i].status_code != 0) {
            logs_[i].time_offset += 1;
            write_log_line(rec);
        } else if (!on_position_reports_) {
            write_log_line(rec);
        }
    }
}

// Adds the step since the previous call to the running time. From 604799 to 1 the step is 2 s, so
// unwrapped goes on to 604801 instead of falling back. A value that is not finite is refused
// before any field changes.
bool TForm_Log::advance_time(int port_index) {
    const auto i = static_cast<std::size_t>(port_index);
    PortLog& log = logs_[i];
    const double raw = main_.data.fix[i].time_of_fix + log.time_offset;
    if (!std::isfinite(raw))
        return false; // it would end the interval count for the whole run
    if (!log.timed) { // no fix before Start: the first one starts the port's run
        log.timed = true;
        log.unwrapped = log.start = raw;
        // As at Start, one interval back makes this first line due immediately.
        log.last_logged = raw - interval_;
        if (port_index == log_port_)
            show_time_of_week(raw, Panel_StartTime, true);
    } else {
        log.unwrapped += korb::gps_time::unwrap_tow(log.last_raw, raw);
    }
    // Updated on every accepted call, also when no line follows; otherwise the next call would add
    // the same step again.
    log.last_raw = raw;
    return true;
}

// The order of the tests is the column order of the file. The time column is the stored time of
// fix, without the timer's offset or the unwrapping used for intervals.
std::string TForm_Log::build_line(int port_index) {
    const auto i = static_cast<std::size_t>(port_index);
    const PortFix& fix = main_.data.fix[i];
    const PortVelocity& vel = main_.data.velocity[i];
    const PortStatus& st = main_.data.status[i];
    const PortDops& dops = main_.data.dops[i];
    std::string line;
    line.reserve(512);
    if (CheckBox_TOW.checked())
        append(line, "%.2f ", static_cast<double>(fix.time_of_fix));
    if (CheckBox_Bias.checked())
        append(line, "%f ", fix.clock_bias);
    if (CheckBox_BiasRate.checked())
        append(line, "%f ", static_cast<double>(vel.bias_rate));
    if (CheckBox_Levels.checked()) {
        PortLevels& levels = main_.data.levels[i];
        for (ChannelLevel& cl : levels) {
            // Every channel yields two columns, even an empty one with PRN 0, so the column count
            // does not depend on reception. A satellite in the port's list is marked by adding
            // 128: PRN 7 is written as 135.
            int prn = cl.held_prn;
            if (prn != 0 && prn_selected(main_.data.sv_list[i], prn))
                prn += 128;
            append(line, "%d ", prn);
            append(line, "%0.1f ", static_cast<double>(cl.held_level));
        }
    }
    if (CheckBox_PosLLA.checked())
        for (double v : {fix.lat, fix.lon, fix.alt})
            append(line, "%f ", v);
    if (CheckBox_PosXYZ.checked())
        for (double v : {fix.x, fix.y, fix.z})
            append(line, "%f ", v);
    if (CheckBox_VelENU.checked())
        for (float v : {vel.east, vel.north, vel.up})
            append(line, "%f ", static_cast<double>(v));
    if (CheckBox_VelXYZ.checked())
        for (float v : {vel.x, vel.y, vel.z})
            append(line, "%f ", static_cast<double>(v));
    if (CheckBox_Mode.checked())
        append(line, "%d ", int{st.mode});
    if (CheckBox_Health.checked())
        for (int v : {int{st.status_code}, int{st.health}, int{st.status_1}})
            append(line, "%d ", v);
    if (CheckBox_DGPS.checked())
        append(line, "%d ", int{st.dgps_mode});
    if (CheckBox_DOPs.checked())
        for (float v : {dops.pdop, dops.hdop, dops.vdop, dops.tdop})
            append(line, "%.1f ", static_cast<double>(v));
    line += '\n';
    return line;
}

void TForm_Log::write_log_line(PortRecord& rec) {
    const int p = rec.port_index;
    if (p < 0 || p >= kPortCount)
        return;
    const auto i = static_cast<std::size_t>(p);
    PortLevels& levels = main_.data.levels[i];
    // While logging is off, the levels are marked fresh so that an old hold is not carried into a
    // later run.
    if (!logging_on_) {
        for (ChannelLevel& cl : levels)
            cl.fresh = 1;
        return;
    }
    // The clock moves before the interval test, so calls that write nothing still count towards
    // the elapsed time.
    if (!advance_time(p))
        return;
    PortLog& log = logs_[i];
    const double t = log.unwrapped;
    const bool is_log_port = p == log_port_;
    // With an interval of 5 and the last line at 1000, 1004 writes nothing and 1005 does. Green
    // returns here after the yellow of a written line.
    if (t - log.last_logged < interval_) {
        if (is_log_port)
            status_colour(ui::kLime);
    } else {
        // Taken from the actual time, not a fixed grid: a line at 1006 makes the next due at 1011.
        // It is set before the write, so a failed line is not retried until a full interval has
        // passed.
        log.last_logged = t;
        const std::string line = build_line(p);
        if (CheckBox_Levels.checked())
            for (ChannelLevel& cl : levels) {
                cl.fresh = 1;
                cl.prn = 0;
                cl.level = 0;
            }
        bool written = false;
        std::array<char, 160> why{};
        if (platform::UniqueFile f{open_log(log.file_name, true, why)}) {
            // The length before the write is the point to cut back to if the line fails; -1 means
            // it could not be found and no cut is tried.
            const long before = std::fseek(f.get(), 0, SEEK_END) == 0 ? std::ftell(f.get()) : -1;
            const bool put = std::fputs(line.c_str(), f.get()) >= 0;
            // fputs may only fill the buffer, so a full disk can first show in fclose. fclose
            // stands first in the condition so that the file is closed even when fputs failed.
            written = std::fclose(f.release()) == 0 && put;
            // A line cut short by a full disk would read as data: take the piece back out.
            if (!written && before >= 0 && ::truncate(log.file_name.c_str(), before) != 0) {
                // Even that failed; the lost-line warning below still names the file.
            }
        }
        if (!written && !log.write_failed) {
            // The line is lost; say so once instead of looking like a working log.
            log.write_failed = true;
            // status_colour ignores colours while the latch is set, so it is lifted for this one
            // call; a second port failing later passes the same way.
            failure_shown_ = false;
            status_colour(ui::kRed);
            failure_shown_ = true;
            char text[64];
            std::snprintf(text, sizeof text, "Data Logging: COM%d lines lost, cannot write ",
                          p + 1);
            main_.Panel_LogStatus.set_hint(text + log.file_name);
        }
        if (is_log_port && written) { // a lost line is not counted as written
            ++line_count_;
            char count[16];
            std::snprintf(count, sizeof count, "%d", line_count_);
            Panel_DataSets.set_caption(count);
            Panel_Data.set_caption(data_panel_text(line));
            status_colour(ui::kYellow);
        }
    }
    // The duration is refreshed on calls without a line too, and both times are unwrapped, so it
    // keeps growing past the end of a week.
    if (is_log_port) {
        const std::string d = duration_text(t - log.start);
        Panel_Duration.set_caption(d);
        main_.Panel_LogStatus.set_caption(d);
    }
}

void TForm_Log::on_report(const ReportEvent& ev) {
    static constexpr korb::ReportId kEcef = korb::row_id("rpt_0x42");
    static constexpr korb::ReportId kPositions[] = {
        kEcef, korb::row_id("rpt_0x83"), korb::row_id("rpt_0x4A"), korb::row_id("rpt_0x84")};
    if (!ev.is_any(kPositions))
        return;
    // The log step must come before the box is updated: outside a run, bias_checkbox clears the
    // tick on 0x42, and the missing-bias warning depends on that tick.
    log_position_step(ev.rec, ev.pkt.code);
    if (ev.displayed)
        bias_checkbox(!ev.is(kEcef)); // 0x42 carries no bias
}

} // namespace watch
