// The About box.
#pragma once

#include "ui/form.h"

namespace watch {

// A form with its controls as members; their declaration order becomes the order in controls(),
// with Panel1 ahead of its labels.
class TForm_About : public ui::Form {
public:
    TForm_About();

    ui::Panel Panel1{*this, "Panel1"};
    ui::Label ProductName{*this, "ProductName", &Panel1};
    ui::Label Version{*this, "Version", &Panel1};
    ui::Label Copyright{*this, "Copyright", &Panel1};
    ui::Label Comments{*this, "Comments", &Panel1};
    ui::Button Button_OK{*this, "Button_OK"};
};

} // namespace watch
