// The receiver configuration dialog: modes, masks and DGPS age limit through 0xBB subcode 3.
#pragma once

#include "korb/k_struct.h"
#include "ui/form.h"

namespace watch {

// Declares a form that owns its labels, lists, number fields and buttons as members. The button
// handlers are public, while checking and sending sit in the private apply that OK and Apply
// share. The main window is held only by reference, so its name is all that is needed here.
class TForm_Main;

class TForm_GPS : public ui::Form {
public:
    explicit TForm_GPS(TForm_Main& main);

    // The ui::Form base is complete before these members are built, so they can take *this.
    ui::Label Label_RMode{*this, "Label_RMode"};
    ui::ComboBox ComboBox_RMode{*this, "ComboBox_RMode"};
    ui::Label Label_DifMode{*this, "Label_DifMode"};
    ui::ComboBox ComboBox_DifMode{*this, "ComboBox_DifMode"};
    ui::Label Label_DCode{*this, "Label_DCode"};
    ui::ComboBox ComboBox_DCode{*this, "ComboBox_DCode"};
    ui::Label Label_EMask{*this, "Label_EMask"};
    ui::Edit Edit_EMask{*this, "Edit_EMask"};
    ui::Label Label_SMask{*this, "Label_SMask"};
    ui::Edit Edit_SMask{*this, "Edit_SMask"};
    ui::Label Label_PMask{*this, "Label_PMask"};
    ui::Edit Edit_PMask{*this, "Edit_PMask"};
    ui::Label Label_PSwitch{*this, "Label_PSwitch"};
    ui::Edit Edit_PSwitch{*this, "Edit_PSwitch"};
    ui::Label Label_DGPSAge{*this, "Label_DGPSAge"};
    ui::Edit Edit_DGPSAge{*this, "Edit_DGPSAge"};

    ui::Button Button_OK{*this, "Button_OK"};
    ui::Button Button_Apply{*this, "Button_Apply"};
    ui::Button Button_Cancel{*this, "Button_Cancel"};

    void Button_OKClick();
    void Button_ApplyClick();
    void Button_CancelClick();

    // Report 0xBB of the displayed port.
    void show_config(const korb::KORBPKT& pkt);

private:
    // The user has been told the reason by the time this returns false.
    bool apply(); // false: nothing was sent

    // Must outlive the form, since apply uses it for messages and sending.
    TForm_Main& main_;
};

} // namespace watch
