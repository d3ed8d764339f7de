// Forms shown modally (the start-up port prompt): a window of its own and a nested event
// loop that ends when a handler sets the form's modal result or the user closes it.
#pragma once

#include "ui/form.h"
#include "ui/services.h"

namespace qtui {

class QtModalForms : public ui::ModalFormService {
public:
    explicit QtModalForms(double scale) : scale_(scale) {}
    ui::ModalResult show_modal(ui::Form& f) override;

private:
    double scale_;
};

} // namespace qtui
