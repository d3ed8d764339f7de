// Every window of the monitor as the Qt front end draws it at the default font: no control lies
// over another (a control may lie only inside its own group), every control lies inside its
// group and its window and takes a click at its centre, no field covers its group's caption,
// and every caption fits its control as the front end's font metrics measure it; each window's
// screenshot is saved. Every edit of every window takes text set through the accessibility
// interface.
#include "m3watch_fixture.h"
#include "qtui/control_widgets.h"
#include "watch/Comm.h"
#include "watch/ProdVers.h"
#include "watch/TimingPackets.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qtui_test::M3WatchOnQt;

QString plain(const QString& caption) {
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        out += caption[i];
    }
    return out;
}

std::string where(const QWidget* w) {
    std::ostringstream s;
    s << w->objectName().toStdString() << " at " << w->x() << "," << w->y() << " " << w->width()
      << "x" << w->height();
    return s.str();
}

// The text a widget draws and the room it has for it, or an empty text.
struct Caption {
    QString text;
    QRect room;
};

Caption caption_of(QWidget* w) {
    const QFontMetrics fm(w->font());
    if (auto* l = qobject_cast<QLabel*>(w))
        return {l->text(), l->contentsRect()};
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        opt.lineWidth = 1;
        return {g->title(), g->rect().adjusted(8, 0, -8, 0)};
    }
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
        QStyle* st = w->style();
        const int indicator =
            st->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth,
                            nullptr, w) +
            st->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing
                                  : QStyle::PM_CheckBoxLabelSpacing,
                            nullptr, w);
        return {static_cast<QAbstractButton*>(w)->text(), w->rect().adjusted(indicator, 0, 0, 0)};
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        const int m = w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) / 2 + 1;
        return {b->text(), w->rect().adjusted(m, 1, -m, -1)};
    }
    if (auto* p = dynamic_cast<qtui::PanelWidget*>(w))
        return {QString::fromStdString(p->control().caption()),
                p->contentsRect().adjusted(2, 0, -2, 0)};
    return {};
}

// Where a container draws its caption, so that its children keep off it.
QRect caption_area(QWidget* w) {
    const Caption c = caption_of(w);
    if (c.text.isEmpty())
        return {};
    const QFontMetrics fm(w->font());
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return QRect(0, 0, g->width(), fm.height());
    if (auto* p = dynamic_cast<qtui::PanelWidget*>(w)) {
        const ui::Align a = p->control().alignment();
        const int flags = (a == ui::Align::Left    ? Qt::AlignLeft
                           : a == ui::Align::Right ? Qt::AlignRight
                                                   : Qt::AlignHCenter) |
                          Qt::AlignVCenter;
        return fm.boundingRect(c.room, flags, plain(c.text));
    }
    return {};
}

// Every fault of the window's layout, one line each.
std::vector<std::string> layout_faults(qtui::FormWindow& window) {
    std::vector<std::string> faults;
    const auto fault = [&](const std::string& s) { faults.push_back(s); };
    std::vector<QWidget*> shown;
    std::map<const QWidget*, const ui::Control*> control_of;
    for (ui::Control* c : window.form().controls())
        if (QWidget* w = window.widget_for(c); w != nullptr && w->isVisibleTo(&window)) {
            w->setObjectName(QString::fromStdString(c->name()));
            shown.push_back(w);
            control_of[w] = c;
        }
    for (QWidget* w : shown) {
        QWidget* parent = w->parentWidget();
        if (!parent->rect().contains(w->geometry()))
            fault(where(w) + " lies outside " +
                  (parent == window.centralWidget() ? std::string("the window") : where(parent)));
        if (const QRect cap = caption_area(parent); !cap.isEmpty() && cap.intersects(w->geometry()))
            fault(where(w) + " covers the caption of " + where(parent));
        const Caption c = caption_of(w);
        if (!c.text.isEmpty()) {
            const QFontMetrics fm(w->font());
            const QString text = plain(c.text);
            const auto* label = qobject_cast<QLabel*>(w);
            const QRect need =
                label != nullptr && label->wordWrap()
                    ? fm.boundingRect(QRect(0, 0, c.room.width(), 10000), Qt::TextWordWrap, text)
                    : QRect(0, 0, fm.horizontalAdvance(text), fm.height());
            const int width = need.width();
            if (width > c.room.width() || need.height() > c.room.height())
                fault(where(w) + ": \"" + text.toStdString() + "\" needs " + std::to_string(width) +
                      "x" + std::to_string(need.height()) + ", has " +
                      std::to_string(c.room.width()) + "x" + std::to_string(c.room.height()));
        }
        // The buttons a radio group makes for its items.
        if (auto* g = qobject_cast<QGroupBox*>(w);
            g && control_of.at(w)->kind() == ui::Kind::RadioGroup)
            for (QRadioButton* b : g->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
                b->setObjectName(w->objectName() + ":" + b->text());
                const Caption bc = caption_of(b);
                const QFontMetrics fm(b->font());
                const QRect room = g->contentsRect();
                if (fm.horizontalAdvance(plain(bc.text)) > bc.room.width())
                    fault(where(b) + ": \"" + plain(bc.text).toStdString() + "\" needs " +
                          std::to_string(fm.horizontalAdvance(plain(bc.text))) + ", has " +
                          std::to_string(bc.room.width()));
                if (!room.contains(b->geometry()))
                    fault(where(b) + " lies outside its group's room at " +
                          std::to_string(room.x()) + "," + std::to_string(room.y()) + " " +
                          std::to_string(room.width()) + "x" + std::to_string(room.height()));
            }
    }
    // A bevel, a group or a bare backdrop panel may hold controls that are not its children.
    const auto holds = [&](QWidget* outer, QWidget* inner) {
        const ui::Control* c = control_of.at(outer);
        if (!outer->geometry().contains(inner->geometry()))
            return false;
        if (c->kind() == ui::Kind::Bevel || c->kind() == ui::Kind::GroupBox ||
            c->kind() == ui::Kind::RadioGroup)
            return true;
        const auto* p = dynamic_cast<const ui::Panel*>(c);
        return p != nullptr && p->bevel_outer() == ui::Bevel::None && p->caption().empty();
    };
    // Reachable: a click at a control's centre lands on it (or on what it holds).
    QWidget* client = window.centralWidget();
    for (QWidget* w : shown) {
        QWidget* hit = client->childAt(w->mapTo(client, w->rect().center()));
        bool reached = hit == w || (hit != nullptr && w->isAncestorOf(hit));
        for (QWidget* h = hit; !reached && h != nullptr && h != client; h = h->parentWidget())
            reached = control_of.count(h) && h->parentWidget() == w->parentWidget() && holds(w, h);
        if (!reached)
            fault(where(w) + " cannot be reached: a click there lands on " +
                  (hit ? where(hit) : std::string("nothing")));
    }
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t k = i + 1; k < shown.size(); ++k) {
            QWidget *a = shown[i], *b = shown[k];
            if (a->parentWidget() == b->parentWidget() && a->geometry().intersects(b->geometry()) &&
                !holds(a, b) && !holds(b, a))
                fault(where(a) + " overlaps " + where(b));
        }
    return faults;
}

// A click where the user would click: through the window, so whatever lies on top takes it.
void click_at_centre(qtui::FormWindow& window, const ui::Control& c) {
    QWidget* w = window.widget_for(&c);
    const QPoint at = w->mapTo(&window, w->rect().center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    QTest::qWait(20);
}

TEST_F(M3WatchOnQt, EveryWindowKeepsItsControlsApartAndItsCaptionsReadable) {
    auto& f = *m3.main;
    ASSERT_TRUE(wait_until([&] { return f.ports.port[0].detection_countdown == 0; }, 30000));
    wait_until([] { return false; }, 1500); // the receiver's reports fill the main window

    // The widest texts the timing and product windows show.
    watch::TimingPacket ab;
    ab.time_of_week = 604799;
    ab.week_num = 2345;
    ab.UTC_offset = 18;
    ab.hours = 23;
    ab.minutes = 59;
    ab.seconds = 59;
    ab.day = 30;
    ab.month = 9;
    ab.year = 2026;
    m3.timing_packets->show_timing_packet(ab);
    watch::SupplementalTiming ac;
    ac.receiver_mode = 7;
    ac.survey_progress = 100;
    ac.decoding_status = 9;
    ac.bias = -123456.78f;
    ac.bias_rate = -12345.67f;
    ac.quantization_error = -123.45f;
    ac.lat = -1.5;
    ac.lon = -3.1;
    ac.alt = -1234.5;
    m3.timing_packets->show_supplemental_timing(ac);
    const std::uint8_t versions[10] = {12, 34, 28, 12, 26, 12, 34, 28, 12, 26};
    m3.product.show_versions(versions);

    // The reset button of the change in position takes a click.
    main_window->show();
    ASSERT_TRUE(wait_until([&] { return f.reference_position.set; }, 5000));
    f.Timer_KORB.set_timer_enabled(false); // no position report sets a new reference meanwhile
    click_at_centre(*main_window, f.Button_ResetLLA);
    EXPECT_FALSE(f.reference_position.set);
    f.Timer_KORB.set_timer_enabled(true);
    main_window->hide();

    // The third request type is there to be clicked.
    {
        qtui::FormWindow timing(*m3.timing_packets, 1.0);
        timing.show();
        QTest::qWait(20);
        click_at_centre(timing, m3.timing_packets->RadioButton_AB2);
        EXPECT_TRUE(m3.timing_packets->RadioButton_AB2.checked());
        EXPECT_FALSE(m3.timing_packets->RadioButton_AB0.checked());
        timing.hide();
    }

    std::vector<ui::Form*> forms = m3.forms(); // the main window last
    watch::TForm_Comm prompt;
    forms.push_back(&prompt);
    for (ui::Form* form : forms) {
        std::unique_ptr<qtui::FormWindow> own;
        qtui::FormWindow* window = main_window.get();
        if (form != m3.main.get()) {
            own = std::make_unique<qtui::FormWindow>(*form, 1.0);
            window = own.get();
        }
        window->show();
        QTest::qWait(20);
        for (const std::string& fault : layout_faults(*window))
            ADD_FAILURE() << form->name() << " (\"" << form->caption() << "\"): " << fault;
        if (form == m3.main.get()) { // and in the multiport layout, the COM area shown
            f.WindowMultiPort.user_click();
            QTest::qWait(20);
            for (const std::string& fault : layout_faults(*window))
                ADD_FAILURE() << "multiport main window: " << fault;
        }
        const QString path = QStringLiteral(SCREENSHOT_DIR "/window_") +
                             QString::fromStdString(form->name()) + ".png";
        EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
        window->hide();
    }
}

// Screen readers and automation tools set text through the editable-text interface, as the
// accessibility bus does for SetTextContents: every edit of every window hands it on.
TEST_F(M3WatchOnQt, EveryEditTakesTextSetThroughTheAccessibilityInterface) {
    int edits = 0;
    for (ui::Form* form : m3.forms()) {
        std::unique_ptr<qtui::FormWindow> own;
        qtui::FormWindow* window = main_window.get();
        if (form != m3.main.get()) {
            own = std::make_unique<qtui::FormWindow>(*form, 1.0);
            window = own.get();
        }
        for (ui::Control* c : form->controls()) {
            auto* edit = dynamic_cast<ui::Edit*>(c);
            if (edit == nullptr || edit->read_only)
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(window->widget_for(c));
            ASSERT_NE(a, nullptr) << c->name();
            ASSERT_NE(a->editableTextInterface(), nullptr) << c->name();
            const QString was = a->text(QAccessible::Value);
            a->editableTextInterface()->replaceText(0, static_cast<int>(was.size()),
                                                    QStringLiteral("12.5"));
            EXPECT_EQ(edit->text(), "12.5") << form->name() << " " << c->name();
            ++edits;
        }
    }
    EXPECT_GT(edits, 10);
}

} // namespace
