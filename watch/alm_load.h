// The almanac transfer's status window: one lamp per item of the almanac set.
#pragma once

#include "ui/form.h"
#include "watch/control_array.h"

#include <cstdint>
#include <functional>

namespace watch {

inline constexpr int kAlmanacSats = 32;

class TForm_Alm : public ui::Form {
public:
    TForm_Alm();

    ControlArray<ui::Shape, kAlmanacSats> Shape_SV{*this, "Shape_SV"};
    ControlArray<ui::Label, kAlmanacSats> Label_SV{*this, "Label_SV"};
    ui::Shape Shape_Alm{*this, "Shape_Alm"};
    ui::Label Label_Alm{*this, "Label_Alm"};
    ui::Shape Shape_Iono{*this, "Shape_Iono"};
    ui::Label Label_Iono{*this, "Label_Iono"};
    ui::Shape Shape_UTC{*this, "Shape_UTC"};
    ui::Label Label_UTC{*this, "Label_UTC"};
    ui::Shape Shape_LoadStatus{*this, "Shape_LoadStatus"};
    ui::Label Label_LoadStatus{*this, "Label_LoadStatus"};
    ui::Button Button_Close{*this, "Button_Close"};
    // Paces the transfer's waits (the transfer starts and stops it).
    ui::Timer Timer_Load{*this, "Timer_Load"};

    // The lamp of a block: the satellite's for the almanac types 1 and 2 (PRN 1..32), the
    // health page's, ionosphere's or UTC's for 3, 4, 5; null for anything else.
    ui::Shape* lamp_for(std::uint8_t data_type, int prn);
    // Every lamp grey and "Off".
    void reset_lamps();
    bool any_item_red() const;

    // Set by the transfer: true while it runs (a Close then cancels instead).
    std::function<bool()> busy;
    std::function<void()> cancel;
    void Button_CloseClick() { user_close(); }
    void FormClose(bool& allow);
};

} // namespace watch
