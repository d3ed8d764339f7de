// Message boxes and file dialogs through Qt.
#include "qt_dialogs.h"

#include "qt_app.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace qtui {
namespace {

// Turns the model's message and file requests into modal Qt dialogs and their outcome back into
// model values. A message box takes its buttons from an ordered list of Qt button and model result
// pairs; the same list picks the default button, translates the click and supplies an answer when
// there was no click. The file dialog writes the caller's path only when a file was accepted. Both
// return without opening a dialog once ending() is true.
struct ButtonSpec {
    QMessageBox::StandardButton button;
    ui::MsgResult result;
};

// The order counts: default_button is a position in this list, and show() falls back to the last
// entry, so YesNo then yields No. The list is never empty, which lets show() use front() and
// back() without a test.
std::vector<ButtonSpec> buttons_for(ui::MsgButtons b) {
    using B = QMessageBox;
    using R = ui::MsgResult;
    switch (b) {
    case ui::MsgButtons::OK: return {{B::Ok, R::OK}};
    case ui::MsgButtons::OKCancel: return {{B::Ok, R::OK}, {B::Cancel, R::Cancel}};
    case ui::MsgButtons::YesNo: return {{B::Yes, R::Yes}, {B::No, R::No}};
    case ui::MsgButtons::YesNoCancel:
        return {{B::Yes, R::Yes}, {B::No, R::No}, {B::Cancel, R::Cancel}};
    case ui::MsgButtons::RetryCancel: return {{B::Retry, R::Retry}, {B::Cancel, R::Cancel}};
    case ui::MsgButtons::AbortRetryIgnore:
        return {{B::Abort, R::Abort}, {B::Retry, R::Retry}, {B::Ignore, R::Ignore}};
    }
    return {{B::Ok, R::OK}};
}

QMessageBox::Icon icon_for(ui::MsgIcon i) {
    switch (i) {
    case ui::MsgIcon::Information: return QMessageBox::Information;
    case ui::MsgIcon::Warning: return QMessageBox::Warning;
    case ui::MsgIcon::Error: return QMessageBox::Critical;
    case ui::MsgIcon::Question: return QMessageBox::Question;
    case ui::MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

ui::MsgResult QtMessageBox::show(const ui::MessageRequest& r) {
    const auto specs = buttons_for(r.buttons);
    // The program is ending: the answer the window's close box gives.
    if (ending())
        return specs.size() > 1 ? specs.back().result : specs.front().result;
    QMessageBox box(icon_for(r.icon), QString::fromStdString(r.caption),
                    QString::fromStdString(r.text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    for (const auto& s : specs)
        box.addButton(s.button);
    // The request counts buttons from 1: 2 on a YesNo box gives index 1, No. Zero, a negative
    // number or one past the end, such as 3 on YesNo, selects the first button.
    const std::size_t def =
        r.default_button >= 1 ? static_cast<std::size_t>(r.default_button - 1) : 0;
    box.setDefaultButton(specs[def < specs.size() ? def : 0].button);
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (const auto& s : specs)
        if (s.button == clicked)
            return s.result;
    // Closed with the window's close box: the answer a Cancel or No would give.
    return specs.size() > 1 ? specs.back().result : specs.front().result;
}

// Splitting at '|' alternates labels and patterns. Only the labels are kept, because Qt reads the
// patterns from their parentheses. A last label without a pattern is dropped: "A (*.a)|*.a|B"
// gives just "A (*.a)".
QString qt_filter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i];
    return out.join(QStringLiteral(";;"));
}

bool QtFileDialog::choose(const ui::FileRequest& r, std::string& path) {
    if (ending())
        return false;
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(r.title));
    dialog.setNameFilter(qt_filter(r.filter));
    if (!r.default_ext.empty())
        dialog.setDefaultSuffix(
            QString::fromStdString(r.default_ext).remove(0, r.default_ext[0] == '.' ? 1 : 0));
    // A preset of exactly one space selects nothing; any other text, even an empty one, is passed
    // on.
    if (r.preset_name != " ")
        dialog.selectFile(QString::fromStdString(r.preset_name));
    if (r.must_exist) {
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    } else {
        // A file that may be new: the save-style dialog, with no overwrite question.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().front().toStdString();
    return true;
}

} // namespace qtui
