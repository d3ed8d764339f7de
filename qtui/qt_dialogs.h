// The form model's blocking services as Qt's modal dialogs. Their nested event loops keep the
// model's timers firing while they are open.
#pragma once

#include "ui/services.h"

#include <QString>
#include <string>

namespace qtui {

class QtMessageBox : public ui::MessageBoxService {
public:
    using ui::MessageBoxService::show;
    ui::MsgResult show(const ui::MessageRequest& r) override;
};

class QtFileDialog : public ui::FileDialogService {
public:
    bool choose(const ui::FileRequest& r, std::string& path) override;
};

// "KORB Files (*.krb)|*.krb|All Files (*.*)|*.*" as Qt's "KORB Files (*.krb);;All Files (*.*)".
QString qt_filter(const std::string& filter);

} // namespace qtui
