// Modal forms through a nested Qt event loop; the model's timers keep firing meanwhile.
#include "qt_modal.h"

#include "form_window.h"
#include "qt_app.h"

#include <QEventLoop>
#include <QTimer>

namespace qtui {

ui::ModalResult QtModalForms::show_modal(ui::Form& f) {
    // The form's own window exists only while it is shown; a non-modal window of the same
    // form would otherwise compete for its change notifications.
    if (ending()) // the program is ending: the form's default answer
        return ui::ModalResult::Cancel;
    ui::FormObserver* previous = f.observer();
    f.set_modal_result(ui::ModalResult::None);
    FormWindow window(f, scale_);
    window.setWindowModality(Qt::ApplicationModal);
    f.show();
    window.show();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (f.modal_result() != ui::ModalResult::None || !f.visible())
            loop.quit();
    });
    check.start(20);
    loop.exec();
    if (f.modal_result() == ui::ModalResult::None)
        f.set_modal_result(ui::ModalResult::Cancel);
    f.hide();
    f.set_observer(previous);
    return f.modal_result();
}

} // namespace qtui
