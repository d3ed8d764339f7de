// The timing outputs window.
#include "watch/Bias.h"

#include "watch/link.h"
#include "watch/main.h"

#include <cstdio>

namespace watch {

// Shows the clock bias and bias rate of the displayed port as reports bring them in. The
// constructor lays out the window and hands the main window a hook that shows it; the hook keeps
// this pointer, so the form must outlive its use. Reports update the panels even while the window
// is hidden.
TForm_Bias::TForm_Bias(TForm_Main& main) : ui::Form("Form_Bias") {
    main.hooks.show_bias = [this] { show(); };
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

// Values of the previous port must not be read as the new one's, so both stay "?" until a matching
// report comes.
void TForm_Bias::on_displayed_port_changed() {
    Panel_Bias.set_caption("?");
    Panel_BiasRate.set_caption("?");
}

void TForm_Bias::on_report(const ReportEvent& ev) {
    static constexpr korb::ReportId kEcef = korb::row_id("rpt_0x42");
    static constexpr korb::ReportId kBiased[] = {korb::row_id("rpt_0x83"), korb::row_id("rpt_0x4A"),
                                                 korb::row_id("rpt_0x84")};
    static constexpr korb::ReportId kVelocities[] = {korb::row_id("rpt_0x43"),
                                                     korb::row_id("rpt_0x56")};
    // Only events marked as displayed count, so values of several ports don't mix.
    if (!ev.displayed)
        return;
    const auto port = static_cast<std::size_t>(ev.rec.port_index);
    char text[48];
    if (ev.is_any(kBiased)) {
        std::snprintf(text, sizeof text, "%.2f", ev.data.fix[port].clock_bias);
        Panel_Bias.set_caption(text);
        Panel_Bias.set_color(ui::kWindow);
    } else if (ev.is(kEcef)) {
        // The last bias text stays; only the color marks it as not coming from this report, until
        // a biased position restores the window color.
        Panel_Bias.set_color(ui::kButtonFace); // no bias in this position report
    } else if (ev.is_any(kVelocities)) {
        std::snprintf(text, sizeof text, "%.2f",
                      static_cast<double>(ev.data.velocity[port].bias_rate));
        Panel_BiasRate.set_caption(text);
    }
}

} // namespace watch
