// The timing outputs window: bias and bias rate of the displayed port.
#pragma once

#include "ui/form.h"
#include "watch/report_listener.h"

namespace watch {

class TForm_Main;

class TForm_Bias : public ui::Form, public ReportListener {
public:
    // Opened from the Window menu of the main window.
    explicit TForm_Bias(TForm_Main& main);

    // The displayed port's clock bias (positions) and bias rate (velocities).
    void on_report(const ReportEvent& ev) override;
    void on_displayed_port_changed() override;

    ui::Label Label_Bias{*this, "Label_Bias"};
    ui::Panel Panel_Bias{*this, "Panel_Bias"};
    ui::Label Label_BiasUnit{*this, "Label_BiasUnit"};
    ui::Label Label_BiasRate{*this, "Label_BiasRate"};
    ui::Panel Panel_BiasRate{*this, "Panel_BiasRate"};
    ui::Label Label_BiasRateUnit{*this, "Label_BiasRateUnit"};
    ui::Button Button_Close{*this, "Button_Close"};
};

} // namespace watch
