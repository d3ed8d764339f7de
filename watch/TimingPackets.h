// The timing packets window: every field of 0x8F-AB and 0x8F-AC, the two requests, Clear.
#pragma once

#include "korb/k_rpt_nav.h"
#include "korb/k_struct.h"
#include "ui/form.h"
#include "watch/Track_send.h"
#include "watch/control_array.h"
#include "watch/report_listener.h"

#include <cstdint>

namespace watch {

using TimingPacket = korb::Rpt8FAB;       // 0x8F-AB
using SupplementalTiming = korb::Rpt8FAC; // 0x8F-AC; lat and lon in radians, alt in metres

// The two reports' fields; false when the parse operation rejects the packet.
bool read_timing_packet(const korb::KORBPKT& pkt, TimingPacket& p);
bool read_supplemental_timing(const korb::KORBPKT& pkt, SupplementalTiming& p);

// The texts both windows share.
std::string clock_text(std::uint8_t h, std::uint8_t m, std::uint8_t s); // "13:05:09"
// Seconds carry three decimals and no unit mark. A value too large for an int, or NaN, is printed
// as a plain number with 0 minutes and seconds.
std::string timing_angle_text(double radians);                          // "-34° 22' 38.882"
const char* decoding_status_text(long status); // the monitor's text, "Invalid Status" above 16

// Reports come in through on_report, are parsed by the read functions above and end up as captions
// and lamp colours. The window keeps no copy of a packet, so the controls are the only record of
// the last values. Requests go the other way, from the two request buttons through the Sender.
class TForm_TimingPackets : public ui::Form, public ReportListener {
public:
    // The sender is kept by reference and must outlive the window.
    explicit TForm_TimingPackets(Sender& sender);

    // The displayed port's 0x8F-AB and 0x8F-AC.
    void on_report(const ReportEvent& ev) override;

    // Members are constructed in declaration order, so each group stands before the controls that
    // take its address as their parent. Keep that order when adding controls.
    ui::GroupBox Panel_TimeGroup{*this, "Panel_TimeGroup"};
    // Names the time scale of the report, GPS or UTC, as chosen by bit 0 of timing_flag.
    ui::Label Label_TimeType{*this, "Label_TimeType", &Panel_TimeGroup};
    // What each field shows and its unit, row by row.
    ui::Label Label_Time{*this, "Label_Time", &Panel_TimeGroup};
    ui::Label Label_UTCOffset{*this, "Label_UTCOffset", &Panel_TimeGroup};
    ui::Label Label_TOW{*this, "Label_TOW", &Panel_TimeGroup};
    // Fixed text; no report changes it.
    ui::Label Label_TOWUnit{*this, "Label_TOWUnit", &Panel_TimeGroup};
    ui::Label Label_WeekNum{*this, "Label_WeekNum", &Panel_TimeGroup};
    ui::Label Label_Date{*this, "Label_Date", &Panel_TimeGroup};
    ui::Panel Panel_Time{*this, "Panel_Time", &Panel_TimeGroup};
    ui::Panel Panel_UTCOffset{*this, "Panel_UTCOffset", &Panel_TimeGroup};
    ui::Panel Panel_TOW{*this, "Panel_TOW", &Panel_TimeGroup};
    ui::Panel Panel_WeekNum{*this, "Panel_WeekNum", &Panel_TimeGroup};
    // Month name, day and year in one text, such as "March 5, 2020".
    ui::Panel Panel_Date{*this, "Panel_Date", &Panel_TimeGroup};

    ui::GroupBox Panel_Outputs{*this, "Panel_Outputs"};
    // Shows the packet's bias in ns, under the caption "Bias", not the control's own name.
    ui::Panel Panel_PPSOffset{*this, "Panel_PPSOffset", &Panel_Outputs};
    // Shows bias_rate in ppb, under the caption "Bias Rate".
    ui::Panel Panel_10MHz{*this, "Panel_10MHz", &Panel_Outputs};
    ui::Panel Panel_Quantization{*this, "Panel_Quantization", &Panel_Outputs};
    // Lime when the report says PPS was generated, yellow when it says not, grey before the first
    // report and after Clear.
    ui::Shape Shape_PPS{*this, "Shape_PPS", &Panel_Outputs};
    ui::Label Label_PPS{*this, "Label_PPS", &Panel_Outputs};
    ui::Label Label_PPSOffset{*this, "Label_PPSOffset", &Panel_Outputs};
    ui::Label Label_PPSOffsetUnit{*this, "Label_PPSOffsetUnit", &Panel_Outputs};
    ui::Label Label_10MHz{*this, "Label_10MHz", &Panel_Outputs};
    ui::Label Label_10MHzUnit{*this, "Label_10MHzUnit", &Panel_Outputs};
    ui::Label Label_Quantization{*this, "Label_Quantization", &Panel_Outputs};
    ui::Label Label_QuantizationUnit{*this, "Label_QuantizationUnit", &Panel_Outputs};

    ui::GroupBox Panel_Alarms{*this, "Panel_Alarms"};
    // The number in each lamp's name is its bit in minor_alarms. Yellow means the bit is set, lime
    // that it is clear, grey that nothing has been reported.
    ui::Shape Shape_Bit3{*this, "Shape_Bit3", &Panel_Alarms};
    ui::Shape Shape_Bit5{*this, "Shape_Bit5", &Panel_Alarms};
    ui::Shape Shape_Bit6{*this, "Shape_Bit6", &Panel_Alarms};
    ui::Shape Shape_Bit7{*this, "Shape_Bit7", &Panel_Alarms};
    ui::Shape Shape_Bit8{*this, "Shape_Bit8", &Panel_Alarms};
    ui::Shape Shape_Bit9{*this, "Shape_Bit9", &Panel_Alarms};
    ui::Shape Shape_Bit10{*this, "Shape_Bit10", &Panel_Alarms};
    ui::Shape Shape_Bit11{*this, "Shape_Bit11", &Panel_Alarms};
    // Indexed by lamp position, not by bit number: Label_Alarm[0] belongs to bit 3 and
    // Label_Alarm[1] to bit 5.
    ControlArray<ui::Label, 8> Label_Alarm{*this, "Label_Alarm", &Panel_Alarms};

    ui::GroupBox Panel_ModeStatus{*this, "Panel_ModeStatus"};
    ui::Panel Panel_Mode{*this, "Panel_Mode", &Panel_ModeStatus};
    // Filled by decoding_status_text from the supplemental packet's decoding_status.
    ui::Panel Panel_Status{*this, "Panel_Status", &Panel_ModeStatus};
    ui::Label Label_Mode{*this, "Label_Mode", &Panel_ModeStatus};
    ui::Label Label_Status{*this, "Label_Status", &Panel_ModeStatus};

    ui::GroupBox Panel_PositionGroup{*this, "Panel_PositionGroup"};
    // Receives the degrees, minutes and seconds text of timing_angle_text, although the packet
    // holds radians.
    ui::Panel Panel_Latitude{*this, "Panel_Latitude", &Panel_PositionGroup};
    ui::Panel Panel_Longitude{*this, "Panel_Longitude", &Panel_PositionGroup};
    ui::Panel Panel_Altitude{*this, "Panel_Altitude", &Panel_PositionGroup};
    // Survey progress as a percentage. It stands with the position but is a separate field of the
    // supplemental packet.
    ui::Panel Panel_SelfSurvey{*this, "Panel_SelfSurvey", &Panel_PositionGroup};
    ui::Label Label_Latitude{*this, "Label_Latitude", &Panel_PositionGroup};
    ui::Label Label_LatitudeUnit{*this, "Label_LatitudeUnit", &Panel_PositionGroup};
    ui::Label Label_Longitude{*this, "Label_Longitude", &Panel_PositionGroup};
    ui::Label Label_LongitudeUnit{*this, "Label_LongitudeUnit", &Panel_PositionGroup};
    ui::Label Label_Altitude{*this, "Label_Altitude", &Panel_PositionGroup};
    ui::Label Label_AltitudeUnit{*this, "Label_AltitudeUnit", &Panel_PositionGroup};
    ui::Label Label_SelfSurvey{*this, "Label_SelfSurvey", &Panel_PositionGroup};

    ui::Panel Panel_RequestAB{*this, "Panel_RequestAB"};
    ui::Button Button_8FAB{*this, "Button_8FAB", &Panel_RequestAB};
    // The last digit of each radio button's name is the value sent with the request. The AC
    // buttons follow the same rule.
    ui::RadioButton RadioButton_AB0{*this, "RadioButton_AB0", &Panel_RequestAB};
    ui::RadioButton RadioButton_AB1{*this, "RadioButton_AB1", &Panel_RequestAB};
    ui::RadioButton RadioButton_AB2{*this, "RadioButton_AB2", &Panel_RequestAB};
    ui::Panel Panel_RequestAC{*this, "Panel_RequestAC"};
    ui::Button Button_8FAC{*this, "Button_8FAC", &Panel_RequestAC};
    ui::RadioButton RadioButton_AC0{*this, "RadioButton_AC0", &Panel_RequestAC};
    ui::RadioButton RadioButton_AC1{*this, "RadioButton_AC1", &Panel_RequestAC};
    ui::RadioButton RadioButton_AC2{*this, "RadioButton_AC2", &Panel_RequestAC};
    ui::Button Button_Clear{*this, "Button_Clear"};
    ui::Button Button_Close{*this, "Button_Close"};

    // Expects a packet that read_timing_packet has accepted; the values are shown without further
    // checks.
    void show_timing_packet(const TimingPacket& p);
    void show_supplemental_timing(const SupplementalTiming& p);
    void Button_8FABClick();
    void Button_8FACClick();
    // Blanks both packets' fields at once, whichever report filled them.
    void Button_ClearClick();
    // Hides without clearing, so the fields keep their values and go on following reports while
    // the window is closed.
    void Button_CloseClick() { hide(); }

    // Gathers the separately named lamps so that they can be handled in a loop. The order must
    // match kAlarmBits in the source file, and the gap after bit 3 is intended there too. The
    // pointers refer to members and are valid only as long as the window.
    std::array<ui::Shape*, 8> alarm_lamps() {
        return {&Shape_Bit3, &Shape_Bit5, &Shape_Bit6,  &Shape_Bit7,
                &Shape_Bit8, &Shape_Bit9, &Shape_Bit10, &Shape_Bit11};
    }

private:
    // Used only by the two request handlers; showing reports does not need it.
    Sender& sender_;
};

} // namespace watch
