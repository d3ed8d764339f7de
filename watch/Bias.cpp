// The timing outputs window.
#include "watch/Bias.h"

namespace watch {

TForm_Bias::TForm_Bias() : ui::Form("Form_Bias") {
    set_caption("Timing Outputs");
    set_client_size(220, 100);
    Label_Bias.set_bounds(8, 12, 60, 13);
    Label_Bias.set_caption("Bias");
    Panel_Bias.set_bounds(72, 8, 100, 20);
    Label_BiasUnit.set_bounds(178, 12, 30, 13);
    Label_BiasUnit.set_caption("ns");
    Label_BiasRate.set_bounds(8, 40, 60, 13);
    Label_BiasRate.set_caption("Bias Rate");
    Panel_BiasRate.set_bounds(72, 36, 100, 20);
    Label_BiasRateUnit.set_bounds(178, 40, 30, 13);
    Label_BiasRateUnit.set_caption("ppb");
    for (ui::Panel* p : {&Panel_Bias, &Panel_BiasRate}) {
        p->set_bevel_outer(ui::Bevel::Lowered);
        p->set_color(ui::kWindow);
    }
    Button_Close.set_bounds(72, 68, 75, 25);
    Button_Close.set_caption("&Close");
    Button_Close.on_click = [this] { hide(); };
}

} // namespace watch
