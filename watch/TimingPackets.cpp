// The timing packets window.
#include "watch/TimingPackets.h"

#include "korb/k_rpt_nav.h"
#include "korb/k_tables.h"
#include "korb/k_tables_nav.h"
#include "korb/k_tables_status.h"
#include "ui/text.h"
#include "watch/Track_time.h"

#include <cmath>
#include <cstdio>

namespace watch {

// The bytes are printed as they came, with no range check, so a leap second shows as 23:59:60.
// Even three values of 255 need only 11 characters, which fit the buffer.
std::string clock_text(std::uint8_t h, std::uint8_t m, std::uint8_t s) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
    return text;
}

// Splits the angle into whole degrees, whole minutes and seconds with three decimals, each part
// taken from the remainder of the one before. For 0.5 radians d is about 28.64789: g is 28,
// minutes is 38.87339, m is 38 and the seconds are 52.403.
std::string timing_angle_text(double radians) {
    const double d = radians * kRadToDeg;
    char text[48];
    // Written as a negated test because each comparison with NaN is false, so NaN takes this
    // branch as well. Converting such values to int below would be undefined behaviour.
    if (!(std::fabs(d) < 2147483648.0)) {
        // No int holds it (or it is no number): no position, shown as it came.
        std::snprintf(text, sizeof text, "%g%s 0' 0.000", d, ui::kDegree);
        return text;
    }
    const int g = static_cast<int>(d); // toward zero: negative for south and west
    // The absolute value keeps the minutes positive under negative degrees: -34.5 gives g = -34
    // and a remainder of -0.5, hence 30 minutes.
    const double minutes = std::fabs(d - g) * 60.0;
    const int m = static_cast<int>(minutes);
    std::snprintf(text, sizeof text, "%d%s %d' %.3f", g, ui::kDegree, m, (minutes - m) * 60.0);
    return text;
}

// kMonitorStatusInvalid is the fallback text for a status that the table does not cover.
const char* decoding_status_text(long status) {
    return korb::text_at(korb::kMonitorStatusTexts, status, korb::kMonitorStatusInvalid);
}

namespace {

void group(ui::GroupBox& g, int l, int t, int w, int h, const char* caption, const char* hint) {
    g.set_bounds(l, t, w, h);
    g.set_caption(caption);
    g.set_hint(hint);
}

// The fixed height of 20 leaves a gap of 4 between rows that are kRowPitch apart.
void field(ui::Panel& p, int l, int t, int w) {
    p.set_bounds(l, t, w, 20);
    p.set_bevel_outer(ui::Bevel::Lowered);
    p.set_color(ui::kWindow);
}

// A caption beside a field of the row at top.
void label(ui::Label& l, int left, int top, int width, const char* caption) {
    l.set_bounds(left, top + 4, width, 13);
    l.set_caption(caption);
}

// Grey means that no report has set the lamp yet; Clear returns it to this colour.
void lamp(ui::Shape& s, int l, int t) {
    s.set_bounds(l, t, 12, 12);
    s.set_shape(ui::Shape::Type::Circle);
    s.set_color(ui::kGrey);
}

// Bit numbers within minor_alarms, in the same order as alarm_lamps() and Label_Alarm. The three
// are matched by index, so a change in one needs the same change in the others. Bit 4 has no lamp.
constexpr int kAlarmBits[8] = {3, 5, 6, 7, 8, 9, 10, 11};

// Rows of fields inside a group start below its caption.
constexpr int kRow0 = 20, kRowPitch = 24;

} // namespace

// Lays out the window and wires the buttons. Coordinates of controls inside a group or request
// panel are relative to that parent, which is why the same small offsets recur in different
// groups.
TForm_TimingPackets::TForm_TimingPackets(Sender& sender)
    : ui::Form("Form_TimingPackets"), sender_(sender) {
    set_caption("Timing Packets");
    set_client_size(560, 474);

    group(Panel_TimeGroup, 8, 8, 268, 146, "Time", "Time: Packet 8F-AB");
    struct Row {
        ui::Label& name;
        ui::Panel& value;
        const char* caption;
        int width;
    };
    // Each entry ties a label to its field and caption, and its position in the table is its row
    // on screen. The references are usable here because all members are constructed before the
    // constructor body runs.
    const Row time_rows[] = {{Label_Time, Panel_Time, "Time", 100},
                             {Label_UTCOffset, Panel_UTCOffset, "UTC Offset", 100},
                             {Label_TOW, Panel_TOW, "Time of Week", 100},
                             {Label_WeekNum, Panel_WeekNum, "Week", 100},
                             {Label_Date, Panel_Date, "Date", 120}};
    // The bound must equal the number of table entries. Row 4, the date, starts at 20 + 4 * 24 =
    // 116 and ends at 136, inside the group's height of 146.
    for (int i = 0; i < 5; ++i) {
        const int top = kRow0 + i * kRowPitch;
        label(time_rows[i].name, 8, top, 84, time_rows[i].caption);
        field(time_rows[i].value, 96, top, time_rows[i].width);
    }
    // GPS is only the starting text; show_timing_packet sets it from the packet's flag.
    label(Label_TimeType, 202, kRow0, 40, "GPS");
    // Row 2 is Time of Week in time_rows, so the unit has to move if that entry does.
    label(Label_TOWUnit, 202, kRow0 + 2 * kRowPitch, 60, "seconds");

    group(Panel_Outputs, 8, 160, 268, 122, "Timing Outputs", "Timing Outputs: Packet 8F-AC");
    struct UnitRow {
        ui::Label& name;
        ui::Panel& value;
        ui::Label& unit;
        const char* caption;
        const char* unit_caption;
    };
    const UnitRow output_rows[] = {
        {Label_PPSOffset, Panel_PPSOffset, Label_PPSOffsetUnit, "Bias", "ns"},
        {Label_10MHz, Panel_10MHz, Label_10MHzUnit, "Bias Rate", "ppb"},
        {Label_Quantization, Panel_Quantization, Label_QuantizationUnit, "PPS Quantization Error",
         "ns"}};
    for (int i = 0; i < 3; ++i) {
        const int top = kRow0 + i * kRowPitch;
        label(output_rows[i].name, 8, top, 132, output_rows[i].caption);
        field(output_rows[i].value, 144, top, 84);
        label(output_rows[i].unit, 232, top, 28, output_rows[i].unit_caption);
    }
    // The lamp takes the fourth row, below the three output fields. The extra 4 centres its height
    // of 12 in a row of 20.
    lamp(Shape_PPS, 144, kRow0 + 3 * kRowPitch + 4);
    Shape_PPS.set_hint("When green, PPS was generated");
    label(Label_PPS, 162, kRow0 + 3 * kRowPitch, 98, "PPS Generated");

    group(Panel_Alarms, 284, 8, 268, 196, "Minor Alarms", "Minor Alarms: Packet 8F-AC");
    const auto lamps = alarm_lamps();
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        // A pitch of 21 instead of kRowPitch lets eight rows fit: the last lamp starts at 22 + 7 *
        // 21 = 169 and ends at 181, within the group's 196. At 24 it would end at 202.
        const int top = kRow0 + 2 + static_cast<int>(i) * 21;
        lamp(*lamps[i], 8, top);
        // Hints and captions are looked up by bit number, not by lamp index: lamp 1 uses the texts
        // of bit 5.
        lamps[i]->set_hint(korb::text_at(korb::kMinorAlarmHints, kAlarmBits[i]));
        Label_Alarm[i].set_bounds(26, top - 1, 234, 13);
        Label_Alarm[i].set_caption(korb::text_at(korb::kMinorAlarmCaptions, kAlarmBits[i]));
    }

    group(Panel_ModeStatus, 284, 210, 268, 72, "Mode and Status", "Mode and Status: Packet 8F-AC");
    label(Label_Mode, 8, kRow0, 66, "Rcvr Mode");
    field(Panel_Mode, 78, kRow0, 182);
    label(Label_Status, 8, kRow0 + kRowPitch, 66, "Status");
    field(Panel_Status, 78, kRow0 + kRowPitch, 182);

    group(Panel_PositionGroup, 8, 288, 544, 74, "Position", "Position: Packet 8F-AC");
    label(Label_Latitude, 8, kRow0, 56, "Latitude");
    field(Panel_Latitude, 66, kRow0, 124);
    label(Label_LatitudeUnit, 194, kRow0, 40, "deg");
    label(Label_Longitude, 280, kRow0, 56, "Longitude");
    field(Panel_Longitude, 338, kRow0, 124);
    label(Label_LongitudeUnit, 466, kRow0, 40, "deg");
    label(Label_Altitude, 8, kRow0 + kRowPitch, 56, "Altitude");
    field(Panel_Altitude, 66, kRow0 + kRowPitch, 124);
    label(Label_AltitudeUnit, 194, kRow0 + kRowPitch, 44, "meters");
    label(Label_SelfSurvey, 280, kRow0 + kRowPitch, 120, "Self-Survey Progress");
    field(Panel_SelfSurvey, 404, kRow0 + kRowPitch, 58);

    Panel_RequestAB.set_bounds(8, 368, 268, 64);
    Panel_RequestAC.set_bounds(284, 368, 268, 64);
    const char* captions[3] = {"Immediately", "Next Second", "Both Packets, Next Second"};
    // The index in each array is also the request value that the click handlers send, so the order
    // must follow captions: 0 immediately, 1 next second, 2 both packets.
    ui::RadioButton* ab[3] = {&RadioButton_AB0, &RadioButton_AB1, &RadioButton_AB2};
    ui::RadioButton* ac[3] = {&RadioButton_AC0, &RadioButton_AC1, &RadioButton_AC2};
    for (int i = 0; i < 3; ++i) {
        ab[i]->set_caption(captions[i]);
        ac[i]->set_caption(captions[i]);
        ab[i]->set_bounds(106, 4 + i * 19, 158, 18);
        ac[i]->set_bounds(106, 4 + i * 19, 158, 18);
    }
    // Starts both choices at "Immediately", matching the value 0 that the handlers fall back to.
    RadioButton_AB0.set_checked(true);
    RadioButton_AC0.set_checked(true);
    Button_8FAB.set_bounds(6, 20, 94, 24);
    Button_8FAB.set_caption("Request 8F-A&B");
    Button_8FAB.on_click = [this] { Button_8FABClick(); };
    Button_8FAC.set_bounds(6, 20, 94, 24);
    Button_8FAC.set_caption("Request 8F-A&C");
    Button_8FAC.on_click = [this] { Button_8FACClick(); };
    Button_Clear.set_bounds(396, 442, 75, 24);
    Button_Clear.set_caption("Clea&r");
    Button_Clear.on_click = [this] { Button_ClearClick(); };
    Button_Close.set_bounds(477, 442, 75, 24);
    Button_Close.set_caption("Cl&ose");
    Button_Close.on_click = [this] { Button_CloseClick(); };
}

// The parse operation returns 0 on success, which becomes true here. Use p only after a true
// result.
bool read_timing_packet(const korb::KORBPKT& pkt, TimingPacket& p) {
    return korb::rpt_0x8FAB(pkt, p) == 0;
}

bool read_supplemental_timing(const korb::KORBPKT& pkt, SupplementalTiming& p) {
    return korb::rpt_0x8FAC(pkt, p) == 0;
}

// Parses a matching report into a local packet and hands it to the show method for that packet. A
// rejected packet changes nothing, so the fields keep the values of the last good one. Visibility
// is not tested, so a hidden window is updated too.
void TForm_TimingPackets::on_report(const ReportEvent& ev) {
    // Both ids are computed from their row names at compile time, so no name is looked up when a
    // report arrives.
    static constexpr korb::ReportId kTiming = korb::row_id("rpt_0x8FAB");
    static constexpr korb::ReportId kSupplemental = korb::row_id("rpt_0x8FAC");
    // Reports of other ports are dropped before parsing; otherwise values of two receivers would
    // mix in the same fields.
    if (!ev.displayed)
        return;
    if (ev.is(kTiming)) {
        TimingPacket p;
        if (read_timing_packet(ev.pkt, p))
            show_timing_packet(p);
    } else if (ev.is(kSupplemental)) {
        SupplementalTiming p;
        if (read_supplemental_timing(ev.pkt, p))
            show_supplemental_timing(p);
    }
}

void TForm_TimingPackets::show_timing_packet(const TimingPacket& p) {
    Panel_TOW.set_caption(std::to_string(p.time_of_week));
    Panel_WeekNum.set_caption(std::to_string(p.week_num));
    Panel_UTCOffset.set_caption(std::to_string(p.UTC_offset));
    Panel_Time.set_caption(clock_text(p.hours, p.minutes, p.seconds));
    char date[48];
    std::snprintf(date, sizeof date, "%s %d, %d", month_name(p.month), p.day, p.year);
    Panel_Date.set_caption(date);
    // Only bit 0 of timing_flag chooses the label: a flag of 3 shows UTC, a flag of 2 shows GPS.
    Label_TimeType.set_caption(p.timing_flag & 1 ? "UTC" : "GPS");
}

// One text buffer serves the progress, the three output values and the altitude in turn, so each
// text must be handed on before the next is formatted.
void TForm_TimingPackets::show_supplemental_timing(const SupplementalTiming& p) {
    char text[48];
    std::snprintf(text, sizeof text, "%d%%", p.survey_progress);
    Panel_SelfSurvey.set_caption(text);
    Panel_SelfSurvey.set_color(ui::kWindow);
    // Returns a string of its own, so its result does not depend on the shared buffer that the
    // next call overwrites.
    const auto two = [&text](float v) {
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
        return std::string(text);
    };
    Panel_PPSOffset.set_caption(two(p.bias));
    Panel_10MHz.set_caption(two(p.bias_rate));
    Panel_Quantization.set_caption(two(p.quantization_error));
    // Yellow says that a report came and no PPS was generated, as opposed to grey, where no report
    // has been shown.
    Shape_PPS.set_color(p.pps_generated ? ui::kLime : ui::kYellow);
    const auto lamps = alarm_lamps();
    // Shifts each lamp's bit down to bit 0 and tests it. With minor_alarms 0x28, bits 3 and 5 are
    // set, so lamps 0 and 1 turn yellow and the other six lime.
    for (std::size_t i = 0; i < lamps.size(); ++i)
        lamps[i]->set_color((p.minor_alarms >> kAlarmBits[i]) & 1 ? ui::kYellow : ui::kLime);
    Panel_Mode.set_caption(korb::receiver_mode_text(p.receiver_mode));
    Panel_Latitude.set_caption(timing_angle_text(p.lat));
    Panel_Longitude.set_caption(timing_angle_text(p.lon));
    std::snprintf(text, sizeof text, "%.1f", p.alt);
    Panel_Altitude.set_caption(text);
    Panel_Status.set_caption(decoding_status_text(p.decoding_status));
}

// Turns the radio choice into 0, 1 or 2, with 0 when neither of the later buttons is checked.
// PortSelectDisplay addresses the displayed port, the same port whose reports on_report accepts.
// The fields do not change here, only when a report is shown.
void TForm_TimingPackets::Button_8FABClick() {
    const std::uint8_t t = RadioButton_AB2.checked() ? 2 : RadioButton_AB1.checked() ? 1 : 0;
    send_0x8EAB(sender_, PortSelectDisplay, t);
}

void TForm_TimingPackets::Button_8FACClick() {
    const std::uint8_t t = RadioButton_AC2.checked() ? 2 : RadioButton_AC1.checked() ? 1 : 0;
    send_0x8EAC(sender_, PortSelectDisplay, t);
}

// Empties the display only: nothing is sent to the receiver, the request choices stay, and the
// next accepted report fills its fields again.
void TForm_TimingPackets::Button_ClearClick() {
    for (ui::Panel* p :
         {&Panel_TOW, &Panel_WeekNum, &Panel_UTCOffset, &Panel_Time, &Panel_Date, &Panel_SelfSurvey,
          &Panel_PPSOffset, &Panel_10MHz, &Panel_Quantization, &Panel_Latitude, &Panel_Longitude,
          &Panel_Altitude, &Panel_Mode, &Panel_Status})
        p->set_caption("");
    Shape_PPS.set_color(ui::kGrey);
    // Grey rather than lime, since lime would claim that the alarm is known to be off.
    for (ui::Shape* s : alarm_lamps())
        s->set_color(ui::kGrey);
}

} // namespace watch
