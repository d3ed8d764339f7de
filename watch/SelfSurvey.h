// The self-survey dialog: shows 0x8F-A9 and sends the survey parameters of 0x8E-A9.
#pragma once

#include "korb/k_struct.h"
#include "ui/form.h"

#include <cstdint>
#include <string_view>

namespace watch {

class TForm_Main;

// The limit as the dialog reads it: blanks skipped, an optional sign, the decimal digits up
// to the first other character. False when no digit starts the text or the number does not
// fit in 32 bits.
bool scan_survey_limit(std::string_view text, std::int32_t& out);

class TForm_SelfSurvey : public ui::Form {
public:
    explicit TForm_SelfSurvey(TForm_Main& main);

    ui::Panel Panel_Back{*this, "Panel_Back"}; // carries the form's hint
    ui::CheckBox CheckBox_EnableSurvey{*this, "CheckBox_EnableSurvey"};
    ui::CheckBox CheckBox_Flag{*this, "CheckBox_Flag"};
    ui::Label Label_Limit{*this, "Label_Limit"};
    ui::Edit Edit_Limit{*this, "Edit_Limit"};
    ui::Button Button_OK{*this, "Button_OK"};
    ui::Button Button_Close{*this, "Button_Close"};

    void show_parameters(const korb::KORBPKT& pkt); // 0x8F-A9 of the displayed port
    void Button_OKClick();                          // sends; the form stays open

private:
    TForm_Main& main_;
};

} // namespace watch
