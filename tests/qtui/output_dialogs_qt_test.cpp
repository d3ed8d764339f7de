// The PPS, self-survey, packet mask, LEXO, sensitivity and generic command dialogs on Qt
// widgets under the offscreen platform: every control has its widget showing the model's
// text and state, a click reaches its handler, and one screenshot per dialog is saved.
#include "qtui/form_window.h"
#include "watch/config_dialogs.h"
#include "watch/main.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <memory>

namespace {

// Hands the dialogs one report of the displayed port as the dispatcher would.
void report(watch::ConfigDialogs& d, watch::TForm_Main& main,
            std::initializer_list<std::uint8_t> bytes) {
    korb::KORBPKT p;
    auto it = bytes.begin();
    p.code = *it++;
    p.len = 0;
    for (; it != bytes.end(); ++it)
        p.buf[static_cast<std::size_t>(p.len++)] = *it;
    d.on_report({main.ports.port[0], p, korb::find_report(p), true, main.data});
}

TEST(ConfigDialogsOnQt, WidgetsMirrorTheDialogsAndScreenshotsAreSaved) {
    auto ports = std::make_unique<watch::PortTable>();
    watch::EnabledPorts enabled;
    watch::Application app;
    ui::ScriptedMessageBox box;
    watch::TForm_Main main(*ports, enabled, 1, app, box);
    watch::ConfigDialogs d(main);
    // Values as a timing receiver reports them.
    report(d, main,
           {0x8F, 0x4A, 1, 0, 0, 0x3E, 0x84, 0x21, 0xF5, 0xF4, 0x0D, 0x83, 0x76, 0x43, 0x96, 0, 0});
    report(d, main, {0x8F, 0x4E, 3});
    report(d, main, {0x8F, 0xA9, 1, 1, 0, 0, 0x07, 0xD0, 0, 0, 0, 0});
    report(d, main, {0x8F, 0xA5, 0, 0xE0, 0, 0});
    report(d, main, {0x7F, 0, 0x12, 0, 0, 0, 0, 0, 0,   0,   0,   0,  0,
                     0,    1, 0,    0, 0, 0, 0, 0, 'Z', 'V', '0', '1'});
    report(d, main, {0x89, 1, 0});
    d.generic.Edit_KORB.set_text("8e 15");
    ASSERT_EQ(d.pps.Edit_Offset.text(), "1.500e-07");

    for (ui::Form* f : std::initializer_list<ui::Form*>{&d.pps, &d.self_survey, &d.packet_masks,
                                                        &d.lexo, &d.sensitivity, &d.generic}) {
        f->show();
        qtui::FormWindow window(*f, 1.0);
        QTest::qWait(20);
        EXPECT_EQ(window.windowTitle().toStdString(), f->caption());
        for (ui::Control* c : f->controls()) {
            QWidget* w = window.widget_for(c);
            ASSERT_NE(w, nullptr) << f->name() << " " << c->name();
            EXPECT_EQ(w->isEnabled(),
                      c->enabled() && (c->parent() == nullptr || c->parent()->enabled()))
                << c->name();
            if (auto* e = dynamic_cast<QLineEdit*>(w)) {
                EXPECT_EQ(e->text().toStdString(), c->caption()) << c->name();
            } else if (auto* b = dynamic_cast<QAbstractButton*>(w)) {
                EXPECT_EQ(b->text().toStdString(), c->caption()) << c->name();
            } else if (auto* cb = dynamic_cast<QComboBox*>(w)) {
                EXPECT_EQ(cb->currentText().toStdString(),
                          static_cast<ui::ComboBox*>(c)->selected_text())
                    << c->name();
            }
        }
        const QString path =
            QStringLiteral(SCREENSHOT_DIR "/m3watch_") + QString::fromStdString(f->name()) + ".png";
        EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
    }

    // A click on the widget reaches the handler: no data typed, so the box says so.
    d.generic.Edit_KORB.set_text(" ");
    qtui::FormWindow generic(d.generic, 1.0);
    QTest::mouseClick(generic.widget_for(&d.generic.Button_Send), Qt::LeftButton);
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0].text, "No data to send.");
}

} // namespace
