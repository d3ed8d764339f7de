// The broadcast packet mask dialog: shows bits 5 to 7 of 0x8F-A5's second mask byte and sends
// them with 0x8E-A5.
#pragma once

#include "korb/k_struct.h"
#include "ui/form.h"

namespace watch {

class TForm_Main;

class TForm_PacketMasks : public ui::Form {
public:
    explicit TForm_PacketMasks(TForm_Main& main);

    ui::GroupBox Panel_Masks{*this, "Panel_Masks"};
    ui::CheckBox CheckBox_B2Bit5{*this, "CheckBox_B2Bit5", &Panel_Masks};
    ui::CheckBox CheckBox_B2Bit6{*this, "CheckBox_B2Bit6", &Panel_Masks};
    ui::CheckBox CheckBox_B2Bit7{*this, "CheckBox_B2Bit7", &Panel_Masks};
    ui::Button Button_OK{*this, "Button_OK"};
    ui::Button Button_Close{*this, "Button_Close"};

    void show_masks(const korb::KORBPKT& pkt); // 0x8F-A5 of the displayed port
    void Button_OKClick();                     // sends; the form stays open

private:
    TForm_Main& main_;
};

} // namespace watch
