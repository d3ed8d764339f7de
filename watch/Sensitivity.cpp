// The enhanced sensitivity dialog.
#include "watch/Sensitivity.h"

#include "korb/k_rpt_config.h"
#include "watch/form_layout.h"
#include "watch/main.h"

namespace watch {

// Shows a receiver's present sensitivity mode beside the one it takes after a reset, and sends a
// new choice for the latter. show_mode fills both from one report. Button_ApplyClick checks and
// sends, and its result tells Button_OKClick whether to hide the form, so a refused choice keeps
// it open.
TForm_Sensitivity::TForm_Sensitivity(TForm_Main& main) : ui::Form("Form_Sensitivity"), main_(main) {
    set_caption("Enhanced Sensitivity Mode");
    set_client_size(300, 130);
    place(Label_CurMode, 12, 16, 150, 13, "Current Sensitivity Mode");
    value_panel(Panel_CurMode, 170, 12, 80, 21);
    place(Label_NewMode, 12, 46, 150, 13, "Mode After Reset*");
    place(ComboBox_NewMode, 170, 42, 80, 21);
    // The position is the value sent and reported: OFF is 0 and ON is 1, so the order must stay.
    ComboBox_NewMode.set_items({"OFF", "ON"});
    place(Label3, 12, 74, 280, 13, "* This mode will take effect after a soft reset");
    place(Button_OK, 48, 98, 75, 24, "&OK");
    Button_OK.is_default = true;
    Button_OK.on_click = [this] { Button_OKClick(); };
    place(Button_Apply, 131, 98, 75, 24, "&Apply");
    Button_Apply.on_click = [this] { Button_ApplyClick(); };
    place(Button_Cancel, 214, 98, 75, 24, "&Close");
    Button_Cancel.is_cancel = true;
    Button_Cancel.on_click = [this] { hide(); };
}

void TForm_Sensitivity::show_mode(const korb::KORBPKT& pkt) {
    std::uint8_t current = 0, after_reset = 0;
    if (korb::rpt_0x89(pkt, current, after_reset) != 0)
        return;
    // Any nonzero value counts as ON here, while the list takes its value as it is: a 2 would read
    // ON in this panel but select nothing in the list.
    Panel_CurMode.set_caption(current != 0 ? " ON" : " OFF");
    ComboBox_NewMode.set_item_index(after_reset); // beyond the list: no selection
}

bool TForm_Sensitivity::Button_ApplyClick() {
    const int mode = ComboBox_NewMode.item_index();
    if (mode < 0) {
        // No selection is no mode: 0xFF would go out as the new mode.
        main_.message({"Mode After Reset: choose OFF or ON. Nothing was sent.", caption(),
                       ui::MsgButtons::OK, ui::MsgIcon::Warning, 1});
        return false;
    }
    // The panel with the current mode is not touched; it changes with the next report.
    send_0x69s(main_.sender, PortSelectDisplay, static_cast<std::uint8_t>(mode));
    return true;
}

void TForm_Sensitivity::Button_OKClick() {
    if (Button_ApplyClick())
        hide();
}

} // namespace watch
