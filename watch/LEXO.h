// The LEXO configuration dialog: shows 0x7F and sends 0x7E.
#pragma once

#include "korb/k_struct.h"
#include "ui/form.h"

#include <array>
#include <string>
#include <string_view>

namespace watch {

class TForm_Main;

// The vehicle ID field from the edit's text: its first four characters as Latin-1 bytes
// ('?' for one beyond Latin-1), zero bytes after a shorter text.
std::array<char, 4> vehicle_id_bytes(std::string_view utf8);
// The received field as text: up to its first zero byte, read as Latin-1.
std::string vehicle_id_text(const std::array<char, 4>& id);

class TForm_LEXO : public ui::Form {
public:
    explicit TForm_LEXO(TForm_Main& main);

    ui::GroupBox GroupBox_Mode{*this, "GroupBox_Mode"};
    ui::CheckBox CheckBox_ID{*this, "CheckBox_ID", &GroupBox_Mode};
    ui::CheckBox CheckBox_CS{*this, "CheckBox_CS", &GroupBox_Mode};
    ui::CheckBox CheckBox_EC{*this, "CheckBox_EC", &GroupBox_Mode};
    ui::CheckBox CheckBox_FR{*this, "CheckBox_FR", &GroupBox_Mode};
    ui::CheckBox CheckBox_CR{*this, "CheckBox_CR", &GroupBox_Mode};
    ui::GroupBox Panel_TOH{*this, "Panel_TOH"};
    ui::Edit Edit_TOH{*this, "Edit_TOH", &Panel_TOH};
    ui::GroupBox Panel_VehID{*this, "Panel_VehID"};
    ui::Edit Edit_VehID{*this, "Edit_VehID", &Panel_VehID};
    ui::GroupBox GroupBox_Periods{*this, "GroupBox_Periods"};
    ui::Label Label_AL{*this, "Label_AL", &GroupBox_Periods};
    ui::Edit Edit_AL{*this, "Edit_AL", &GroupBox_Periods};
    ui::Label Label_CP{*this, "Label_CP", &GroupBox_Periods};
    ui::Edit Edit_CP{*this, "Edit_CP", &GroupBox_Periods};
    ui::Label Label_ID{*this, "Label_ID", &GroupBox_Periods};
    ui::Edit Edit_ID{*this, "Edit_ID", &GroupBox_Periods};
    ui::Label Label_LN{*this, "Label_LN", &GroupBox_Periods};
    ui::Edit Edit_LN{*this, "Edit_LN", &GroupBox_Periods};
    ui::Label Label_PV{*this, "Label_PV", &GroupBox_Periods};
    ui::Edit Edit_PV{*this, "Edit_PV", &GroupBox_Periods};
    ui::Label Label_ST{*this, "Label_ST", &GroupBox_Periods};
    ui::Edit Edit_ST{*this, "Edit_ST", &GroupBox_Periods};
    ui::Label Label_TM{*this, "Label_TM", &GroupBox_Periods};
    ui::Edit Edit_TM{*this, "Edit_TM", &GroupBox_Periods};
    ui::Label Label_VR{*this, "Label_VR", &GroupBox_Periods};
    ui::Edit Edit_VR{*this, "Edit_VR", &GroupBox_Periods};
    ui::Button Button_OK{*this, "Button_OK"};
    ui::Button Button_Apply{*this, "Button_Apply"};
    ui::Button Button_Cancel{*this, "Button_Cancel"};

    // The flag boxes in bit order and the period edits in wire order.
    std::array<ui::CheckBox*, 5> flag_boxes() {
        return {&CheckBox_ID, &CheckBox_CS, &CheckBox_EC, &CheckBox_FR, &CheckBox_CR};
    }
    std::array<ui::Edit*, 8> period_edits() {
        return {&Edit_AL, &Edit_CP, &Edit_ID, &Edit_LN, &Edit_PV, &Edit_ST, &Edit_TM, &Edit_VR};
    }

    void show_parameters(const korb::KORBPKT& pkt); // 0x7F of any processed port
    // Sends what the controls show; false (after the message) when a number did not convert.
    bool Button_ApplyClick();
    void Button_OKClick();

private:
    TForm_Main& main_;
};

} // namespace watch
