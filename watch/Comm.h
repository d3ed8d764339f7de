// The start-up port prompt: which COM port to display when the command line names none.
#pragma once

#include "ui/form.h"
#include "ui/services.h"
#include "watch/enabled_ports.h"

namespace watch {

class TForm_Comm : public ui::Form {
public:
    TForm_Comm();

    ui::Panel Panel1{*this, "Panel1"};
    ui::Label Label1{*this, "Label1", &Panel1};
    ui::ComboBox ComboBox_Com{*this, "ComboBox_Com", &Panel1};
    ui::Button Button_OK{*this, "Button_OK"};
    ui::Button Button_Cancel{*this, "Button_Cancel"};

    void Button_ContinueClick();
    void Button_CancelClick();
};

// Shows the prompt modally with the enabled list and the saved choice. The chosen COM number,
// or 0 when the user cancelled.
int run_port_prompt(const EnabledPorts& enabled, ui::ModalFormService& modal);

} // namespace watch
