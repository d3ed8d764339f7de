// The product information window: versions and dates of the receiver's firmware.
#pragma once

#include "ui/form.h"

#include <cstdint>
#include <string>

namespace watch {

class TForm_Product : public ui::Form {
public:
    TForm_Product();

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

} // namespace watch
