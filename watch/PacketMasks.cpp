// The broadcast packet mask dialog.
#include "watch/PacketMasks.h"

#include "korb/k_rpt_io.h"
#include "watch/form_layout.h"
#include "watch/main.h"

namespace watch {

// Shows one mask byte as three check boxes and builds it again from them. A report fills the boxes
// through show_masks; OK reads them back into a byte and sends it with the PortSelectDisplay
// selector, while Close just hides the form. The boxes hold the only copy of the mask here, so a
// later report overwrites changes that were not sent.
TForm_PacketMasks::TForm_PacketMasks(TForm_Main& main) : ui::Form("Form_PacketMasks"), main_(main) {
    set_caption("Broadcast Packet Masks");
    set_client_size(230, 130);
    place(Panel_Masks, 8, 8, 214, 84);
    Panel_Masks.set_hint("Packet Broadcast Mask: Packet 8E/8F-A5");
    place(CheckBox_B2Bit5, 12, 14, 190, 17, "Auto KORB Outputs");
    place(CheckBox_B2Bit6, 12, 36, 190, 17, "8F-AB on all KORB ports");
    place(CheckBox_B2Bit7, 12, 58, 190, 17, "8F-AC on all KORB ports");
    place(Button_OK, 30, 98, 75, 24, "&OK");
    Button_OK.is_default = true;
    Button_OK.on_click = [this] { Button_OKClick(); };
    place(Button_Close, 125, 98, 75, 24, "&Close");
    Button_Close.is_cancel = true;
    Button_Close.on_click = [this] { hide(); };
}

void TForm_PacketMasks::show_masks(const korb::KORBPKT& pkt) {
    std::uint8_t m = 0;
    // A report that does not decode leaves the boxes as they were.
    if (korb::rpt_0x8FA5(pkt, m) != 0)
        return;
    CheckBox_B2Bit5.set_checked(m & 0x20);
    CheckBox_B2Bit6.set_checked(m & 0x40);
    CheckBox_B2Bit7.set_checked(m & 0x80);
}

void TForm_PacketMasks::Button_OKClick() {
    // Bits 0 to 4 go out as zero. With the first and last box checked the byte is 0x20 | 0x80 =
    // 0xA0.
    const std::uint8_t m = (CheckBox_B2Bit5.checked() ? 0x20 : 0) |
                           (CheckBox_B2Bit6.checked() ? 0x40 : 0) |
                           (CheckBox_B2Bit7.checked() ? 0x80 : 0);
    send_0x8EA5s(main_.sender, PortSelectDisplay, 0, m);
}

} // namespace watch
