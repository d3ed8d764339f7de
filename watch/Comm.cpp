// The start-up port prompt.
#include "watch/Comm.h"

#include "watch/registry.h"

#include <cstdio>

namespace watch {

// Asks the user for a serial port and turns the answer into a COM number. run_port_prompt builds
// the form, swaps in the enabled ports when there is a list, preselects the saved row and shows
// the form modally. The button handlers only set the modal result, except that OK first saves the
// selected row.
TForm_Comm::TForm_Comm() : ui::Form("Form_Comm") {
    set_caption("K7_Watch");
    set_client_size(180, 108);
    Panel1.set_bounds(8, 8, 164, 60);
    Panel1.set_bevel_outer(ui::Bevel::Lowered);
    Label1.set_bounds(8, 6, 148, 16);
    Label1.set_caption("Select Serial Port:");
    Label1.set_bold(true);
    ComboBox_Com.set_bounds(8, 28, 148, 21);
    ComboBox_Com.set_items({"COM 1", "COM 2", "COM 3", "COM 4"});
    ComboBox_Com.set_item_index(0);
    Button_OK.set_bounds(8, 76, 75, 25);
    Button_OK.set_caption("&OK");
    Button_OK.is_default = true;
    Button_OK.on_click = [this] { Button_ContinueClick(); };
    Button_Cancel.set_bounds(97, 76, 75, 25);
    Button_Cancel.set_caption("&Cancel");
    Button_Cancel.is_cancel = true;
    Button_Cancel.on_click = [this] { Button_CancelClick(); };
}

void TForm_Comm::Button_ContinueClick() {
    save_prompt_choice(ComboBox_Com.item_index());
    set_modal_result(ui::ModalResult::OK);
}

void TForm_Comm::Button_CancelClick() {
    set_modal_result(ui::ModalResult::Cancel);
}

int run_port_prompt(const EnabledPorts& enabled, ui::ModalFormService& modal) {
    TForm_Comm form;
    // A count of -1 means there is no list: the constructor's four items stay and row 2 means COM
    // 3. With a list the row indexes enabled.com, so for ports 3 and 7 row 1 gives 7.
    if (enabled.count != -1) {
        std::vector<std::string> items;
        for (int i = 0; i < enabled.count; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "COM%d", enabled.com[static_cast<std::size_t>(i)]);
            items.emplace_back(text);
        }
        form.ComboBox_Com.set_items(std::move(items));
        form.ComboBox_Com.set_item_index(0);
    }
    // The saved value is a row, not a COM number, so one beyond the present list is ignored.
    const int saved = load_prompt_choice();
    if (saved >= 0 && saved < static_cast<int>(form.ComboBox_Com.items().size()))
        form.ComboBox_Com.set_item_index(saved);
    if (modal.show_modal(form) != ui::ModalResult::OK)
        return 0;
    const int pos = form.ComboBox_Com.item_index();
    if (enabled.count == -1)
        return pos < 0 ? 0 : pos + 1;
    if (pos < 0 || pos >= enabled.count)
        return 0;
    return enabled.com[static_cast<std::size_t>(pos)];
}

} // namespace watch
