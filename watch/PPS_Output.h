// The PPS characteristics dialog: shows 0x8F-4A and 0x8F-4E, sends the new PPS offset with the
// other characteristics as received.
#pragma once

#include "korb/k_struct.h"
#include "ui/form.h"

#include <array>
#include <cstdint>

namespace watch {

class TForm_Main;

class TForm_PPSOutput : public ui::Form {
public:
    explicit TForm_PPSOutput(TForm_Main& main);

    ui::Panel Panel_Back{*this, "Panel_Back"}; // carries the form's hint
    ui::GroupBox Panel_Characteristics{*this, "Panel_Characteristics"};
    ui::Label Label_Switch{*this, "Label_Switch", &Panel_Characteristics};
    ui::ComboBox ComboBox_Switch{*this, "ComboBox_Switch", &Panel_Characteristics};
    ui::Label Label_TimeBase{*this, "Label_TimeBase", &Panel_Characteristics};
    ui::ComboBox ComboBox_TimeBase{*this, "ComboBox_TimeBase", &Panel_Characteristics};
    ui::Label Label_Polarity{*this, "Label_Polarity", &Panel_Characteristics};
    ui::ComboBox ComboBox_Polarity{*this, "ComboBox_Polarity", &Panel_Characteristics};
    ui::Label Label_Offset{*this, "Label_Offset", &Panel_Characteristics};
    ui::Edit Edit_Offset{*this, "Edit_Offset", &Panel_Characteristics};
    ui::Label Label_OffsetUnit{*this, "Label_OffsetUnit", &Panel_Characteristics};
    ui::Label Label_Bias{*this, "Label_Bias", &Panel_Characteristics};
    ui::Edit Edit_Bias{*this, "Edit_Bias", &Panel_Characteristics};
    ui::Label Label_BiasUnit{*this, "Label_BiasUnit", &Panel_Characteristics};
    ui::Button Button_SetChar{*this, "Button_SetChar", &Panel_Characteristics};

    ui::GroupBox Panel_Output{*this, "Panel_Output"};
    ui::RadioButton RadioButton_Always{*this, "RadioButton_Always", &Panel_Output};
    ui::RadioButton RadioButton_1SV{*this, "RadioButton_1SV", &Panel_Output};
    ui::RadioButton RadioButton_3SV{*this, "RadioButton_3SV", &Panel_Output};
    ui::Button Button_SetOutput{*this, "Button_SetOutput", &Panel_Output};

    ui::Button Button_Cancel{*this, "Button_Cancel"};

    // 0x8F-4A (16 bytes) of any processed port, 0x8F-4E of the displayed one.
    void show_characteristics(const korb::KORBPKT& pkt);
    void show_output_mode(const korb::KORBPKT& pkt);
    void Button_SetCharClick();

private:
    TForm_Main& main_;
    // The switch, time base and polarity bytes as last received: a value the list does not
    // hold goes back unchanged rather than as the low byte of "no selection".
    std::array<std::uint8_t, 3> received_{};
};

} // namespace watch
