// The enhanced sensitivity dialog: shows 0x89 and sets the mode after the next reset (0x69).
#pragma once

#include "korb/k_struct.h"
#include "ui/form.h"

namespace watch {

class TForm_Main;

class TForm_Sensitivity : public ui::Form {
public:
    explicit TForm_Sensitivity(TForm_Main& main);

    ui::Label Label_CurMode{*this, "Label_CurMode"};
    ui::Panel Panel_CurMode{*this, "Panel_CurMode"};
    ui::Label Label_NewMode{*this, "Label_NewMode"};
    ui::ComboBox ComboBox_NewMode{*this, "ComboBox_NewMode"};
    ui::Label Label3{*this, "Label3"};
    ui::Button Button_OK{*this, "Button_OK"};
    ui::Button Button_Apply{*this, "Button_Apply"};
    ui::Button Button_Cancel{*this, "Button_Cancel"};

    void show_mode(const korb::KORBPKT& pkt); // 0x89 of the displayed port
    // Sends the chosen mode; false (after telling the user) while none is chosen.
    bool Button_ApplyClick();
    void Button_OKClick();

private:
    TForm_Main& main_;
};

} // namespace watch
