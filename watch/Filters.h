// The filters dialog: the receiver's position-velocity, static and altitude filters (0x70).
#pragma once

#include "korb/k_struct.h"
#include "ui/form.h"

namespace watch {

class TForm_Main;

class TForm_Filters : public ui::Form {
public:
    explicit TForm_Filters(TForm_Main& main);

    ui::Panel Panel_Filters{*this, "Panel_Filters"};
    ui::CheckBox CheckBox_Dynamic{*this, "CheckBox_Dynamic", &Panel_Filters};
    ui::CheckBox CheckBox_Static{*this, "CheckBox_Static", &Panel_Filters};
    ui::CheckBox CheckBox_Altitude{*this, "CheckBox_Altitude", &Panel_Filters};

    ui::Button Button_OK{*this, "Button_OK"};
    ui::Button Button_Apply{*this, "Button_Apply"};
    ui::Button Button_Cancel{*this, "Button_Cancel"};

    // The static filter works only behind the PV filter: clearing that clears and disables it.
    void CheckBox_DynamicClick();
    void Button_OKClick();
    void Button_ApplyClick();
    void Button_CancelClick();

    // Report 0x70 of the displayed port.
    void show_filters(const korb::KORBPKT& pkt);

private:
    TForm_Main& main_;
};

} // namespace watch
