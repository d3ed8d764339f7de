// The Track window: the displayed port's channels, their DOPs and the SV selection list.
#pragma once

#include "ui/form.h"
#include "watch/control_array.h"
#include "watch/port_data.h"
#include "watch/report_listener.h"

#include <cstddef>

namespace watch {

class TForm_Track : public ui::Form, public ReportListener {
public:
    TForm_Track();

    // The displayed port's tracking (0x5C, once past its detection) and SV selection (0x6D).
    void on_report(const ReportEvent& ev) override;
    void on_channel_aged(std::size_t ch) override { age(ch); }
    // Empties the row of a channel that fell quiet.
    void age(std::size_t ch);

    ui::Label Label_SV{*this, "Label_SV"};
    ui::Label Label_Acq{*this, "Label_Acq"};
    ui::Label Label_Eph{*this, "Label_Eph"};
    ui::Label Label_AMU{*this, "Label_AMU"};
    ui::Label Label_Time{*this, "Label_Time"};
    ui::Label Label_Elev{*this, "Label_Elev"};
    ui::Label Label_Azim{*this, "Label_Azim"};
    ControlArray<ui::Panel, kChannels> Panel_SV{*this, "Panel_SV"};
    ControlArray<ui::Shape, kChannels> Shape_Acq{*this, "Shape_Acq"};
    ControlArray<ui::Shape, kChannels> Shape_Eph{*this, "Shape_Eph"};
    ControlArray<ui::Panel, kChannels> Panel_Amu{*this, "Panel_Amu"};
    ControlArray<ui::Panel, kChannels> Panel_Time{*this, "Panel_Time"};
    ControlArray<ui::Panel, kChannels> Panel_Elev{*this, "Panel_Elev"};
    ControlArray<ui::Panel, kChannels> Panel_Azim{*this, "Panel_Azim"};
    ui::Label Label_PDOP{*this, "Label_PDOP"};
    ui::Panel Panel_PDOP{*this, "Panel_PDOP"};
    ui::Label Label_HDOP{*this, "Label_HDOP"};
    ui::Panel Panel_HDOP{*this, "Panel_HDOP"};
    ui::Label Label_VDOP{*this, "Label_VDOP"};
    ui::Panel Panel_VDOP{*this, "Panel_VDOP"};
    ui::Label Label_TDOP{*this, "Label_TDOP"};
    ui::Panel Panel_TDOP{*this, "Panel_TDOP"};
    ui::Panel Panel_SVSel{*this, "Panel_SVSel"};
};

} // namespace watch
