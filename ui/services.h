// Services that wait for the user: message boxes and file dialogs. The front end implements
// them with modal dialogs; tests use the scripted versions, which record every question word
// for word and return prepared answers.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class Form;
enum class ModalResult : std::uint8_t;

enum class MsgButtons { OK, OKCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgResult { OK, Cancel, Yes, No, Retry, Abort, Ignore };

struct MessageRequest {
    std::string text;
    std::string caption;
    MsgButtons buttons = MsgButtons::OK;
    MsgIcon icon = MsgIcon::None;
    int default_button = 1; // 1-based, as the buttons are listed
    bool operator==(const MessageRequest&) const = default;
};

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual MsgResult show(const MessageRequest& r) = 0;
    MsgResult show(std::string_view text, std::string_view caption,
                   MsgButtons buttons = MsgButtons::OK, MsgIcon icon = MsgIcon::None,
                   int default_button = 1) {
        return show(
            MessageRequest{std::string(text), std::string(caption), buttons, icon, default_button});
    }
};

struct FileRequest {
    std::string title;
    std::string filter;      // "KORB Files (*.krb)|*.krb|All Files (*.*)|*.*"
    std::string default_ext; // ".krb"
    std::string preset_name; // a single blank means no name
    bool must_exist = true;  // false: the chosen file may be new (it is then created)
    bool operator==(const FileRequest&) const = default;
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // True with the chosen path, false when the user cancelled.
    virtual bool choose(const FileRequest& r, std::string& path) = 0;
};

// Shows a form modally and returns once a handler set its modal result (or the user closed
// it: Cancel); the timers keep firing meanwhile.
class ModalFormService {
public:
    virtual ~ModalFormService() = default;
    virtual ModalResult show_modal(Form& f) = 0;
};

class ScriptedMessageBox : public MessageBoxService {
public:
    using MessageBoxService::show;
    std::vector<MessageRequest> asked;
    std::deque<MsgResult> answers; // when empty: the first button's answer
    // Runs while a box is "open", as the front end's nested event loop runs timers.
    std::function<void()> while_open;
    MsgResult show(const MessageRequest& r) override;
};

class ScriptedFileDialog : public FileDialogService {
public:
    std::vector<FileRequest> asked;
    std::deque<std::string> answers; // an empty string means the user cancelled
    bool choose(const FileRequest& r, std::string& path) override;
};

// Shows the form, runs the script (the "user"), and returns its result; a script that set none
// stands for the close box.
class ScriptedModalForm : public ModalFormService {
public:
    std::vector<std::string> shown; // form names, in order
    std::function<void(Form&)> script;
    ModalResult show_modal(Form& f) override;
};

} // namespace ui
