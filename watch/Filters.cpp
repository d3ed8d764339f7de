// The filters dialog.
#include "watch/Filters.h"

#include "watch/main.h"

namespace watch {

// Edits three filter switches of a receiver. A report fills the boxes through show_filters, and
// Apply sends all three states in one 0x70 set. OK does the same and then closes, while Close
// sends nothing. The static box depends on the dynamic one, and its click handler keeps the two in
// step.
TForm_Filters::TForm_Filters(TForm_Main& main) : ui::Form("Form_Filters"), main_(main) {
    set_caption("Configure Filters");
    set_client_size(260, 124);
    Panel_Filters.set_bounds(4, 4, 252, 84);
    Panel_Filters.set_bevel_outer(ui::Bevel::Lowered);
    Panel_Filters.set_hint("Filter Configuration: packet 70.");
    CheckBox_Dynamic.set_bounds(12, 8, 228, 17);
    CheckBox_Dynamic.set_caption("Position-Velocity Filter");
    CheckBox_Dynamic.set_hint("Filter Configuration: packet 70.");
    CheckBox_Dynamic.on_click = [this] { CheckBox_DynamicClick(); };
    CheckBox_Static.set_bounds(12, 32, 228, 17);
    CheckBox_Static.set_caption("Static Filter");
    CheckBox_Static.set_hint("Static filter will not work unless PV filter is on.");
    CheckBox_Altitude.set_bounds(12, 56, 228, 17);
    CheckBox_Altitude.set_caption("Altitude Filter");
    CheckBox_Altitude.set_hint("Filter Configuration: packet 70.");

    Button_OK.set_bounds(18, 96, 75, 24);
    Button_OK.set_caption("&OK");
    Button_OK.is_default = true;
    Button_OK.on_click = [this] { Button_OKClick(); };
    Button_Apply.set_bounds(98, 96, 75, 24);
    Button_Apply.set_caption("&Apply");
    Button_Apply.on_click = [this] { Button_ApplyClick(); };
    Button_Cancel.set_bounds(178, 96, 75, 24);
    Button_Cancel.set_caption("&Close");
    Button_Cancel.is_cancel = true;
    Button_Cancel.on_click = [this] { Button_CancelClick(); };
}

void TForm_Filters::CheckBox_DynamicClick() {
    if (CheckBox_Dynamic.checked()) {
        CheckBox_Static.set_enabled(true);
    } else {
        // Disabling alone is not enough: Button_ApplyClick reads checked() whatever the enabled
        // state, so a box left checked would still send 1.
        CheckBox_Static.set_checked(false);
        CheckBox_Static.set_enabled(false);
    }
}

void TForm_Filters::Button_OKClick() {
    Button_ApplyClick();
    user_close();
}

void TForm_Filters::Button_ApplyClick() {
    send_0x70s(main_.sender, PortSelectDisplay, CheckBox_Dynamic.checked() ? 1 : 0,
               CheckBox_Static.checked() ? 1 : 0, CheckBox_Altitude.checked() ? 1 : 0);
}

void TForm_Filters::Button_CancelClick() {
    user_close();
}

void TForm_Filters::show_filters(const korb::KORBPKT& pkt) {
    // Bytes 0, 1 and 2 hold dynamic, static and altitude, the order in which Button_ApplyClick
    // passes them. Any nonzero byte counts as on.
    CheckBox_Dynamic.set_checked(pkt.buf[0] != 0);
    if (!CheckBox_Dynamic.checked())
        CheckBox_Static.set_enabled(false); // also when the state did not change
    // Set after the dynamic box, whose click handler clears this one; in the other order the
    // reported value could be lost.
    CheckBox_Static.set_checked(pkt.buf[1] != 0);
    CheckBox_Altitude.set_checked(pkt.buf[2] != 0);
}

} // namespace watch
