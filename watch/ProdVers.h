// The product information window: versions and dates of the receiver's firmware.
#pragma once

#include "korb/k_struct.h"
#include "ui/form.h"
#include "watch/report_listener.h"

#include <cstdint>
#include <string>

namespace watch {

class TForm_Product : public ui::Form, public ReportListener {
public:
    TForm_Product();

    // The displayed port's versions (0x45).
    void on_report(const ReportEvent& ev) override;
    void on_displayed_port_changed() override;

    ui::GroupBox Panel_Application{*this, "Panel_Application"};
    ui::Label Label_NavVersion{*this, "Label_NavVersion", &Panel_Application};
    ui::Panel Panel_NavVersion{*this, "Panel_NavVersion", &Panel_Application};
    ui::Label Label_NavDate{*this, "Label_NavDate", &Panel_Application};
    ui::Panel Panel_NavDate{*this, "Panel_NavDate", &Panel_Application};
    ui::GroupBox Panel_Navigation{*this, "Panel_Navigation"};
    ui::Label Label_SigVersion{*this, "Label_SigVersion", &Panel_Navigation};
    ui::Panel Panel_SigVersion{*this, "Panel_SigVersion", &Panel_Navigation};
    ui::Label Label_SigDate{*this, "Label_SigDate", &Panel_Navigation};
    ui::Panel Panel_SigDate{*this, "Panel_SigDate", &Panel_Navigation};
    ui::Button Button_Close{*this, "Button_Close"};

    // A 0x45 of the displayed port.
    void show_versions(const std::uint8_t (&b)[10]);
};

// "%d.%02d" of a major and minor version.
std::string version_text(int major, int minor);

// A version report (0x45) of a firmware new enough to take datums.
bool datums_reported(const korb::KORBPKT& pkt);

} // namespace watch
