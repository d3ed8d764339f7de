// The almanac transfer's status window.
#include "watch/alm_load.h"

#include <string>

namespace watch {

namespace {

// Lays out the almanac transfer's window and answers which lamp belongs to a block. The lamps'
// colours are the only record of the items' state: any_item_red reads them back, and reset_lamps
// clears them. Closing depends on the busy and cancel callbacks: while busy reports true the
// window stays open and asks for a cancel, otherwise it resets itself.
void lamp(ui::Shape& s, int left, int top) {
    s.set_bounds(left, top, 16, 16);
    s.set_shape(ui::Shape::Type::Circle);
    s.set_color(ui::kGrey);
}

void label(ui::Label& l, int left, int top, int width, const std::string& text) {
    l.set_bounds(left, top, width, 16);
    l.set_caption(text);
}

} // namespace

TForm_Alm::TForm_Alm() : ui::Form("Form_Alm") {
    set_caption("Data Loading Status");
    set_client_size(500, 300);
    for (int i = 0; i < kAlmanacSats; ++i) {
        // Columns of eight, filled downwards: i = 9 gives left 130 and top 30, the second row of
        // the second column, labelled SV 10.
        const int left = 8 + (i / 8) * 122, top = 8 + (i % 8) * 22;
        const auto k = static_cast<std::size_t>(i);
        lamp(Shape_SV[k], left, top);
        label(Label_SV[k], left + 22, top + 1, 96, "SV " + std::to_string(i + 1) + " Almanac");
    }
    lamp(Shape_Alm, 8, 190);
    label(Label_Alm, 30, 191, 220, "Almanac Health Page, t_oa, and wn_oa");
    lamp(Shape_Iono, 8, 212);
    label(Label_Iono, 30, 213, 220, "Ionospheric Data");
    lamp(Shape_UTC, 8, 234);
    label(Label_UTC, 30, 235, 220, "UTC Time Data");
    lamp(Shape_LoadStatus, 8, 268);
    label(Label_LoadStatus, 30, 269, 200, "Off");
    Button_Close.set_bounds(410, 264, 80, 25);
    Button_Close.set_caption("&Close");
    Button_Close.is_cancel = true;
    Button_Close.on_click = [this] { Button_CloseClick(); };
    Timer_Load.set_timer_enabled(false);
    on_close = [this](bool& allow) { FormClose(allow); };
}

ui::Shape* TForm_Alm::lamp_for(std::uint8_t data_type, int prn) {
    switch (data_type) {
    case 1:
    // Both types share the satellite's lamp; the range check keeps prn - 1 inside the array, so
    // PRN 0 or 33 gives null.
    case 2:
        return prn >= 1 && prn <= kAlmanacSats ? &Shape_SV[static_cast<std::size_t>(prn - 1)]
                                               : nullptr;
    case 3: return &Shape_Alm;
    case 4: return &Shape_Iono;
    case 5: return &Shape_UTC;
    default: return nullptr;
    }
}

void TForm_Alm::reset_lamps() {
    for (std::size_t i = 0; i < Shape_SV.size(); ++i)
        Shape_SV[i].set_color(ui::kGrey);
    for (ui::Shape* s : {&Shape_Alm, &Shape_Iono, &Shape_UTC, &Shape_LoadStatus})
        s->set_color(ui::kGrey);
    Label_LoadStatus.set_caption("Off");
}

bool TForm_Alm::any_item_red() const {
    for (std::size_t i = 0; i < Shape_SV.size(); ++i)
        if (Shape_SV[i].color() == ui::kRed)
            return true;
    // Shape_LoadStatus is left out, because it stands for no single item.
    for (const ui::Shape* s : {&Shape_Alm, &Shape_Iono, &Shape_UTC})
        if (s->color() == ui::kRed)
            return true;
    return false;
}

void TForm_Alm::FormClose(bool& allow) {
    if (busy && busy()) {
        // The window stays with the transfer; it ends after the current wait.
        allow = false;
        if (cancel)
            cancel();
        return;
    }
    // Reached only when no transfer runs; allow keeps the caller's value, and the next showing
    // starts grey.
    reset_lamps();
}

} // namespace watch
