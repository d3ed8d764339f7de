// The PPS characteristics dialog.
#include "watch/PPS_Output.h"

#include "korb/k_rpt_io.h"
#include "watch/convert.h"
#include "watch/form_layout.h"
#include "watch/main.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

namespace watch {

// Shows the PPS settings a receiver reports and sends them back with an edited offset.
// show_characteristics decodes a packet into the fields and keeps its three selection bytes in
// received_; Button_SetCharClick reads the fields, falls back on those bytes where a list has no
// selection, and sends. A characteristics packet should therefore be shown before sending, as
// received_ is zero until then. The output mode is display only and is filled separately by
// show_output_mode.
TForm_PPSOutput::TForm_PPSOutput(TForm_Main& main) : ui::Form("Form_PPSOutput"), main_(main) {
    set_caption("PPS Characteristics");
    set_client_size(330, 336);
    hint_backdrop(Panel_Back, 330, 336, "PPS Characteristics: Packets 8E-4A, 8F-4A.");

    place(Panel_Characteristics, 8, 8, 314, 178, "Characteristics:");
    Panel_Characteristics.set_hint("PPS Characteristics: Packet 8E/8F-4A");
    struct Row {
        ui::Label& label;
        ui::Control& field;
        const char* caption;
    };
    // The field is held as ui::Control so that combo boxes and edits share one loop. Rows are 26
    // apart, starting at 20.
    const Row rows[] = {{Label_Switch, ComboBox_Switch, "Driver Switch"},
                        {Label_TimeBase, ComboBox_TimeBase, "Time Base"},
                        {Label_Polarity, ComboBox_Polarity, "Polarity"},
                        {Label_Offset, Edit_Offset, "PPS Offset"},
                        {Label_Bias, Edit_Bias, "Bias Uncertainty Threshold"}};
    int top = 20;
    for (const Row& r : rows) {
        place(r.label, 8, top + 4, 150, 13, r.caption);
        place(r.field, 164, top, 110, 21);
        top += 26;
    }
    // The position of an item is the byte in the packet, for showing and for sending alike, so the
    // order of these lists must not change.
    ComboBox_Switch.set_items({"Disabled", "Enabled"});
    ComboBox_TimeBase.set_items({"GPS", "UTC"});
    ComboBox_Polarity.set_items({"Positive", "Negative"});
    // The offset is absent from this list, which leaves it as the one value the user can edit.
    for (ui::Control* c : std::initializer_list<ui::Control*>{&ComboBox_Switch, &ComboBox_TimeBase,
                                                              &ComboBox_Polarity, &Edit_Bias})
        display_only(*c);
    // The units sit beside rows 3 and 4, counted from 0: 20 + 3 * 26 + 4 = 102 and 128. Reordering
    // the table above means changing these too.
    place(Label_OffsetUnit, 280, 20 + 3 * 26 + 4, 20, 13, "s");
    place(Label_BiasUnit, 280, 20 + 4 * 26 + 4, 20, 13, "m");
    place(Button_SetChar, 164, 148, 130, 24, "&Set Characteristics");
    Button_SetChar.on_click = [this] { Button_SetCharClick(); };

    // Shown only: the panel and all it holds stay disabled.
    place(Panel_Output, 8, 192, 314, 108, "Output Options:");
    Panel_Output.set_hint("PPS Output: Packet 8E/8F-4E");
    place(RadioButton_Always, 8, 18, 290, 17, "Always");
    place(RadioButton_1SV, 8, 36, 290, 17, "When tracking at least one satellite");
    place(RadioButton_3SV, 8, 54, 290, 17, "When tracking at least three satellites");
    place(Button_SetOutput, 214, 76, 90, 24, "&Set &Output");
    for (ui::Control* c :
         std::initializer_list<ui::Control*>{&Panel_Output, &RadioButton_Always, &RadioButton_1SV,
                                             &RadioButton_3SV, &Button_SetOutput})
        c->set_enabled(false);

    place(Button_Cancel, 127, 306, 75, 24, "&Close");
    Button_Cancel.is_cancel = true;
    Button_Cancel.on_click = [this] { hide(); };
}

void TForm_PPSOutput::show_characteristics(const korb::KORBPKT& pkt) {
    std::uint8_t on = 0, base = 0, polarity = 0;
    double offset = 0;
    float bias = 0;
    // A nonzero result means the packet did not decode; the fields and received_ then keep their
    // earlier values.
    if (korb::rpt_0x8F4A_16(pkt, on, base, polarity, offset, bias) != 0)
        return;
    received_ = {on, base, polarity};
    ComboBox_Switch.set_item_index(on);
    ComboBox_TimeBase.set_item_index(base);
    ComboBox_Polarity.set_item_index(polarity);
    char text[64];
    // Button_SetCharClick parses this text again, so the format decides which digits of an
    // unedited offset are sent: 1.23456e-07 goes back as 1.235e-07.
    std::snprintf(text, sizeof text, "%.3e", offset);
    Edit_Offset.set_text(text);
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bias));
    Edit_Bias.set_text(text);
}

void TForm_PPSOutput::show_output_mode(const korb::KORBPKT& pkt) {
    std::uint8_t mode = 0;
    if (korb::rpt_0x8F4E(pkt, mode) != 0)
        return;
    ui::RadioButton* const buttons[] = {&RadioButton_Always, &RadioButton_1SV, &RadioButton_3SV};
    // Modes 2 to 4 map to buttons 0 to 2, so mode 3 ticks the second one. Any other mode leaves
    // none ticked.
    if (mode >= 2 && mode <= 4) {
        buttons[mode - 2]->set_checked(true);
        return;
    }
    for (ui::RadioButton* b : buttons)
        b->set_checked(false);
}

void TForm_PPSOutput::Button_SetCharClick() {
    const auto byte_of = [this](const ui::ComboBox& c, std::size_t field) {
        return c.item_index() >= 0 ? static_cast<std::uint8_t>(c.item_index()) : received_[field];
    };
    const std::uint8_t on = byte_of(ComboBox_Switch, 0);
    const std::uint8_t base = byte_of(ComboBox_TimeBase, 1);
    const std::uint8_t polarity = byte_of(ComboBox_Polarity, 2);
    double offset = 0, bias = 0;
    // Both texts must parse before anything is sent; the first that does not is reported and ends
    // the click.
    for (auto [edit, value] : {std::pair{&Edit_Offset, &offset}, std::pair{&Edit_Bias, &bias}}) {
        if (!text_to_float(edit->text(), *value)) {
            main_.message(float_error(edit->text(), main_.app.title));
            return;
        }
    }
    send_0x8E4As(main_.sender, PortSelectDisplay, on, base, polarity, offset,
                 static_cast<float>(bias));
}

} // namespace watch
