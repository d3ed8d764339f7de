// Scripted dialog services for tests.
#include "services.h"

#include "form.h"

namespace ui {

// Answers message boxes, file dialogs and modal forms without a user. Each call first records what
// was asked; the two dialogs then take the front of their answer queue, so answers must be queued
// in question order.
MsgResult ScriptedMessageBox::show(const MessageRequest& r) {
    asked.push_back(r);
    if (while_open)
        while_open();
    if (!answers.empty()) {
        const MsgResult a = answers.front();
        answers.pop_front();
        return a;
    }
    switch (r.buttons) {
    case MsgButtons::OK:
    case MsgButtons::OKCancel: return MsgResult::OK;
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel: return MsgResult::Yes;
    case MsgButtons::RetryCancel: return MsgResult::Retry;
    case MsgButtons::AbortRetryIgnore: return MsgResult::Abort;
    }
    return MsgResult::OK;
}

bool ScriptedFileDialog::choose(const FileRequest& r, std::string& path) {
    asked.push_back(r);
    if (answers.empty())
        return false;
    path = answers.front();
    answers.pop_front();
    // A queued empty string still overwrites path before it counts as cancelled.
    return !path.empty();
}

ModalResult ScriptedModalForm::show_modal(Form& f) {
    shown.push_back(f.name());
    // Clears the result of an earlier showing.
    f.set_modal_result(ModalResult::None);
    f.show();
    if (script)
        script(f);
    if (f.modal_result() == ModalResult::None)
        f.user_close();
    // Also hides a form whose on_close refused; its result then stays None.
    f.hide();
    return f.modal_result();
}

} // namespace ui
