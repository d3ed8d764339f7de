// The I/O options dialog: output formats and PPS through 0x35 / 0x55, the datum through
// 0x8E-15 / 0x8F-15.
#pragma once

#include "korb/k_struct.h"
#include "ui/form.h"

#include <functional>

namespace watch {

class TForm_Main;
struct PortRecord;

class TForm_IOOptions : public ui::Form {
public:
    explicit TForm_IOOptions(TForm_Main& main);

    ui::Panel Panel_Position{*this, "Panel_Position"};
    ui::Label Label_Position{*this, "Label_Position", &Panel_Position};
    ui::RadioGroup RadioGroup_Format{*this, "RadioGroup_Format", &Panel_Position};
    ui::RadioGroup RadioGroup_AltOut{*this, "RadioGroup_AltOut", &Panel_Position};
    ui::RadioGroup RadioGroup_AltIn{*this, "RadioGroup_AltIn", &Panel_Position};
    ui::RadioGroup RadioGroup_Precision{*this, "RadioGroup_Precision", &Panel_Position};
    ui::Label Label_Datum{*this, "Label_Datum", &Panel_Position};
    ui::ComboBox ComboBox_Datum{*this, "ComboBox_Datum", &Panel_Position};

    ui::Panel Panel_Velocity{*this, "Panel_Velocity"};
    ui::Label Label_Velocity{*this, "Label_Velocity", &Panel_Velocity};
    ui::RadioGroup RadioGroup_Velocity{*this, "RadioGroup_Velocity", &Panel_Velocity};

    ui::Panel Panel_Timing{*this, "Panel_Timing"};
    ui::Label Label_Timing{*this, "Label_Timing", &Panel_Timing};
    ui::RadioGroup RadioGroup_Timing{*this, "RadioGroup_Timing", &Panel_Timing};
    ui::RadioGroup RadioGroup_PPSOutput{*this, "RadioGroup_PPSOutput", &Panel_Timing};

    ui::Button Button_OK{*this, "Button_OK"};
    ui::Button Button_Apply{*this, "Button_Apply"};
    ui::Button Button_Cancel{*this, "Button_Cancel"};

    void Button_OKClick();
    void Button_ApplyClick();
    void Button_CancelClick();

    // Report 0x55 (I/O options) and report 0x8F-15 (datum) of the displayed port.
    void show_io_options(const korb::KORBPKT& pkt);
    void show_datum(const korb::KORBPKT& pkt);
    // A navigation firmware that knows datums (0x45).
    void enable_datum();

    // The data log's position claim, for every port a 0x35 set went to (the data log sets it).
    std::function<void(PortRecord&)> log_arm;

private:
    bool apply(); // false: nothing of an incomplete command was sent

    TForm_Main& main_;
};

} // namespace watch
