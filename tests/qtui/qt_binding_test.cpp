// The Qt front end mirrors the form model and routes only the user's actions to handlers.
#include "qtui/form_window.h"
#include "qtui/qt_app.h"
#include "qtui/qt_colors.h"
#include "qtui/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace {

// Handlers here only count their calls, so a test can tell from the counters whether a change in
// the model or a user's action ran one, and how often.
struct TForm_Sample : ui::Form {
    TForm_Sample() : ui::Form("Form_Sample") {
        set_caption("K7_Watch");
        set_client_size(300, 160);
        Panel_Pos.set_bounds(10, 10, 150, 24);
        Panel_Pos.set_bevel_outer(ui::Bevel::Lowered);
        Label_Lat.set_bounds(4, 4, 100, 14);
        Shape_TxLED.set_bounds(170, 12, 16, 16);
        Shape_TxLED.set_shape(ui::Shape::Type::Circle);
        Shape_TxLED.set_color(ui::kGrey);
        Shape_TxLED.set_hint("Serial Activity");
        CheckBox_All.set_bounds(10, 50, 120, 20);
        CheckBox_All.set_caption("&All");
        CheckBox_All.on_click = [this] { ++all_clicks; };
        ComboBox_Com.set_bounds(10, 80, 100, 22);
        ComboBox_Com.set_items({"COM1", "COM2"});
        ComboBox_Com.on_change = [this] { ++combo_changes; };
        Panel_Pos.on_click = [this] { ++panel_clicks; };
        Panel_Pos.on_right_click = [this] { ++panel_right; };
        Menu_File.set_caption("&File");
        Menu_Reset.set_caption("&Reset");
        Menu_Reset.shortcut = "Ctrl+R";
        Menu_Reset.on_click = [this] { ++resets; };
        // Only the top menu is added; Menu_Reset hangs below it through the parent pointer given
        // to its constructor.
        add_to_main_menu(Menu_File);
        Timer_Tick.set_interval(10);
        Timer_Tick.on_timer = [this] { ++ticks; };
        on_close = [this](bool& allow) {
            // Counted before the comparison: the first call gives 1 > 1, so closing is refused,
            // and the second gives 2 > 1, so it is allowed.
            ++closes;
            allow = closes > 1; // the first close is refused
        };
    }
    // Members are constructed in the order declared, so the label receives its parent's address
    // before the panel is constructed. Keep this order: the check of the label widget's parent
    // covers a child declared first.
    ui::Label Label_Lat{*this, "Label_Lat", &Panel_Pos}; // declared before its panel
    ui::Panel Panel_Pos{*this, "Panel_Pos"};
    ui::Shape Shape_TxLED{*this, "Shape_TxLED"};
    ui::CheckBox CheckBox_All{*this, "CheckBox_All"};
    ui::ComboBox ComboBox_Com{*this, "ComboBox_Com"};
    ui::MenuItem Menu_File{*this, "Menu_File"};
    ui::MenuItem Menu_Reset{*this, "Menu_Reset", &Menu_File};
    ui::Timer Timer_Tick{*this, "Timer_Tick"};
    int all_clicks = 0, combo_changes = 0, panel_clicks = 0, panel_right = 0, resets = 0, ticks = 0,
        closes = 0;
};

class QtBinding : public testing::Test {
protected:
    // The form is shown before its window exists, so the window starts from a model that is
    // already visible. Processing events then delivers what the showing queued, before a test
    // begins to count or compare.
    void SetUp() override {
        form.show();
        window = std::make_unique<qtui::FormWindow>(form, 1.0);
        window->show();
        QApplication::processEvents();
    }
    // Null when the control's widget is not a W.
    template <typename W> W* widget(const ui::Control& c) {
        return dynamic_cast<W*>(window->widget_for(&c));
    }
    // Declared before the window, which is built on a reference to it: members are destroyed in
    // reverse order, so the window goes first.
    TForm_Sample form;
    std::unique_ptr<qtui::FormWindow> window;
};

TEST_F(QtBinding, WidgetsMirrorTheModelAtOnce) {
    // No events are processed between a change and its check in this test: outside a timer tick
    // the widget has to follow within the setter call itself.
    form.Label_Lat.set_caption("N 47\u00B0 22.614'");
    EXPECT_EQ(widget<QLabel>(form.Label_Lat)->text(), QString::fromUtf8("N 47\u00B0 22.614'"));
    EXPECT_EQ(widget<QWidget>(form.Label_Lat)->parentWidget(), window->widget_for(&form.Panel_Pos));

    // A lamp has no text of its own, so its colour is read as words from the accessible
    // description and its hint from the accessible name.
    EXPECT_EQ(window->widget_for(&form.Shape_TxLED)->accessibleDescription(), "grey");
    form.Shape_TxLED.set_color(ui::kLime);
    EXPECT_EQ(window->widget_for(&form.Shape_TxLED)->accessibleDescription(), "lime");
    EXPECT_EQ(window->widget_for(&form.Shape_TxLED)->accessibleName(), "Serial Activity");

    form.Panel_Pos.set_visible(false);
    EXPECT_FALSE(window->widget_for(&form.Panel_Pos)->isVisible());
    form.Panel_Pos.set_visible(true);
    EXPECT_TRUE(window->widget_for(&form.Panel_Pos)->isVisible());

    // Choosing an item from the model moves the widget's index but must not come back as a user's
    // choice, so the change count stays 0.
    form.ComboBox_Com.set_item_index(1);
    EXPECT_EQ(widget<QComboBox>(form.ComboBox_Com)->currentIndex(), 1);
    EXPECT_EQ(form.combo_changes, 0);
    EXPECT_EQ(window->windowTitle(), "K7_Watch");
}

TEST_F(QtBinding, AModelDrivenCheckRunsItsHandlerOnceAndAUserClickToo) {
    form.CheckBox_All.set_checked(true);
    // Gives a signal echoed by the widget the chance to arrive before the count is read; an echo
    // taken for a click would make it 2.
    QApplication::processEvents();
    EXPECT_EQ(form.all_clicks, 1);
    EXPECT_TRUE(widget<QCheckBox>(form.CheckBox_All)->isChecked());

    widget<QCheckBox>(form.CheckBox_All)->click(); // as a user's click does
    // The count runs on from the 1 above, and the same click turns the check from on to off in
    // both model and widget.
    EXPECT_EQ(form.all_clicks, 2);
    EXPECT_FALSE(form.CheckBox_All.checked());
    EXPECT_FALSE(widget<QCheckBox>(form.CheckBox_All)->isChecked());
}

TEST_F(QtBinding, MenuShortCutsAndPanelPressesReachTheirHandlers) {
    window->activateWindow();
    QAction* reset = window->action_for(&form.Menu_Reset);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    reset->trigger();
    EXPECT_EQ(form.resets, 1);

    QWidget* panel = window->widget_for(&form.Panel_Pos);
    QTest::mouseClick(panel, Qt::LeftButton);
    QTest::mouseClick(panel, Qt::RightButton);
    // One each: a left press must not also count as a right one, nor the reverse.
    EXPECT_EQ(form.panel_clicks, 1);
    EXPECT_EQ(form.panel_right, 1);

    QTest::mouseClick(widget<QComboBox>(form.ComboBox_Com), Qt::LeftButton);
    form.ComboBox_Com.user_select(0); // what the widget's activation does
    // The mouse click and the selection together may count as one change only.
    EXPECT_EQ(form.combo_changes, 1);
}

TEST_F(QtBinding, ModelTimersRunOnQtTimersAndCloseBoxesAskTheModel) {
    QTest::qWait(100);
    // At a 10 ms interval about ten ticks fit into the wait; asking for just three leaves room for
    // a loaded machine.
    EXPECT_GT(form.ticks, 2);
    form.Timer_Tick.set_timer_enabled(false);
    const int ticks = form.ticks;
    QTest::qWait(50);
    EXPECT_EQ(form.ticks, ticks);

    window->close();
    EXPECT_EQ(form.closes, 1);
    EXPECT_TRUE(form.visible()); // refused
    window->close();
    EXPECT_FALSE(form.visible());
    EXPECT_FALSE(window->isVisible());
}

// A tick's changes reach the widgets once it is over, and a caption change touches only the
// caption: the line width set behind the model's back survives it.
TEST_F(QtBinding, ATicksChangesShowWhenItEndsAndTouchOnlyWhatChanged) {
    auto* panel = window->widget_for(&form.Panel_Pos);
    auto* frame = dynamic_cast<QFrame*>(panel);
    ASSERT_NE(frame, nullptr);
    // This width is set on the widget alone. An update that applied all the panel's properties
    // again, rather than the caption only, could put it back.
    frame->setLineWidth(3);
    QString during_tick;
    form.Timer_Tick.on_timer = [&] {
        form.Panel_Pos.set_caption("first");
        form.Panel_Pos.set_caption("12:00:01");
        form.Shape_TxLED.set_color(ui::kLime);
        during_tick = panel->accessibleName();
    };
    // Runs the handler directly, without the event loop, so exactly one tick lies between the
    // state before and the checks below.
    qtui::FormWindow::run_tick(form.Timer_Tick);
    // Read inside the handler after both captions were set: the widget still had its old name, so
    // neither "first" nor the time had reached it.
    EXPECT_EQ(during_tick, "Panel_Pos");
    EXPECT_EQ(panel->accessibleName(), "12:00:01");
    EXPECT_EQ(window->widget_for(&form.Shape_TxLED)->accessibleDescription(),
              qtui::color_words(ui::kLime));
    EXPECT_EQ(frame->lineWidth(), 3);
    form.Panel_Pos.set_caption("outside a tick"); // at once
    EXPECT_EQ(panel->accessibleName(), "outside a tick");
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        // False lets the event go on to the lamp, which paints as usual while being counted.
        return false;
    }
};

// A lamp that goes dark and lights again within one tick is not repainted; a real change is.
TEST_F(QtBinding, ALampThatEndsATickAsItWasIsNotRepainted) {
    QWidget* lamp = window->widget_for(&form.Shape_TxLED);
    PaintCounter counter;
    lamp->installEventFilter(&counter);
    const auto tick = [&](std::initializer_list<ui::Color> colours) {
        form.Timer_Tick.on_timer = [&] {
            for (ui::Color c : colours)
                form.Shape_TxLED.set_color(c);
        };
        qtui::FormWindow::run_tick(form.Timer_Tick);
        // A repaint request is only queued, so the paint event has to be delivered here before the
        // count is taken.
        QApplication::processEvents();
        // Returns this tick's paints and sets the counter back to zero, so each call reports its
        // own.
        return std::exchange(counter.paints, 0);
    };
    // The lamp starts grey. Lime is a change and costs one paint; grey then lime ends where it
    // began and costs none; grey alone is a change again.
    EXPECT_EQ(tick({ui::kLime}), 1);
    EXPECT_EQ(tick({ui::kGrey, ui::kLime}), 0);
    EXPECT_EQ(lamp->accessibleDescription(), qtui::color_words(ui::kLime));
    EXPECT_EQ(tick({ui::kGrey}), 1);
    form.Shape_TxLED.set_shape(ui::Shape::Type::Square);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
}

// What a panel looked like when the style drew its frame: the fill, the caption, then the
// style's bevel, on a plain frame of the same shape, font and size.
struct StyleDrawnPanel : QFrame {
    QColor fill, pen;
    QString caption;
    Qt::Alignment align;
    void paintEvent(QPaintEvent* e) override {
        {
            // The block ends this painter before QFrame opens its own on the same widget; a paint
            // device can have only one active painter at a time.
            QPainter p(this);
            p.fillRect(rect(), fill);
            p.setPen(pen);
            p.setFont(font());
            p.drawText(contentsRect().adjusted(2, 0, -2, 0), align, caption);
        }
        QFrame::paintEvent(e);
    }
};

// The panel draws its bevel itself; pixel for pixel it is the style's, whatever the bevel,
// alignment, weight, state or a caption too long for the panel.
TEST_F(QtBinding, PanelsLookAsTheStyleDrawsThem) {
    // The alignment stands here twice, as the model's value and as the Qt flags expected from it,
    // so the panel's own translation is checked against an independent one.
    struct Case {
        ui::Bevel bevel;
        ui::Align align;
        bool bold, enabled;
        int line_width;
        const char* caption;
        Qt::Alignment qt_align;
    };
    const Case cases[] = {
        {ui::Bevel::Lowered, ui::Align::Center, false, true, 1, "12:00:01", Qt::AlignCenter},
        {ui::Bevel::Raised, ui::Align::Left, true, true, 1, "47\u00b0 22' 36.763",
         Qt::AlignLeft | Qt::AlignVCenter},
        {ui::Bevel::Raised, ui::Align::Right, false, false, 1, "AV Te r. 302441",
         Qt::AlignRight | Qt::AlignVCenter},
        {ui::Bevel::None, ui::Align::Center, false, true, 1, "no bevel", Qt::AlignCenter},
        {ui::Bevel::Lowered, ui::Align::Left, false, true, 1,
         "a caption far too long for the panel it is shown on", Qt::AlignLeft | Qt::AlignVCenter},
        {ui::Bevel::Lowered, ui::Align::Center, false, true, 3, "wide bevel", Qt::AlignCenter},
        {ui::Bevel::Raised, ui::Align::Center, false, true, 1, "", Qt::AlignCenter},
    };
    auto* panel = dynamic_cast<QFrame*>(window->widget_for(&form.Panel_Pos));
    ASSERT_NE(panel, nullptr);
    // One panel serves all cases, so each case sets every property it depends on and nothing
    // carries over from the one before.
    for (const Case& c : cases) {
        form.Panel_Pos.set_bevel_outer(c.bevel);
        form.Panel_Pos.set_alignment(c.align);
        form.Panel_Pos.set_bold(c.bold);
        form.Panel_Pos.set_enabled(c.enabled);
        form.Panel_Pos.set_color(ui::Color::rgb(0x20, 0x80, 0xC0));
        form.Panel_Pos.set_font_color(ui::kWindowText);
        form.Panel_Pos.set_caption(c.caption);
        panel->setLineWidth(c.line_width);
        StyleDrawnPanel ref;
        // Frame style, line width and font are copied from the panel under test. The comparison
        // therefore covers how they are drawn, not whether the model's bevel or weight chose the
        // right ones.
        ref.setFrameStyle(panel->frameStyle());
        ref.setLineWidth(panel->lineWidth());
        ref.setFont(panel->font());
        ref.setEnabled(c.enabled);
        ref.resize(panel->size());
        ref.fill = qtui::to_qcolor(form.Panel_Pos.color());
        // A disabled panel shows its caption in the inactive colour, although the model's font
        // colour was set to the window text just above.
        ref.pen = qtui::to_qcolor(c.enabled ? ui::kWindowText : ui::kInactiveCaption);
        ref.caption = QString::fromUtf8(c.caption);
        ref.align = c.qt_align;
        const QImage want = ref.grab().toImage();
        const QImage got = panel->grab().toImage();
        // Images are compared exactly, with no tolerance, so size, fill, text and bevel must all
        // agree.
        EXPECT_EQ(got, want) << c.caption << " line width " << c.line_width;
    }
}

TEST_F(QtBinding, FileFiltersAndNumbersStayAsTheWindowsGiveThem) {
    // The input alternates description and pattern between bars. Each description already holds
    // its pattern in brackets, where Qt looks for it, so the bare patterns drop out and two
    // semicolons join the rest.
    EXPECT_EQ(qtui::qt_filter("KORB Files (*.krb)|*.krb|All Files (*.*)|*.*"),
              "KORB Files (*.krb);;All Files (*.*)");
    char buf[32];
    // The decimal sign follows the C library's numeric locale, which a Qt application can take
    // from the environment when it starts; under a comma locale this would give 1,500.
    std::snprintf(buf, sizeof buf, "%.3f", 1.5);
    EXPECT_STREQ(buf, "1.500"); // a point, even when started under a comma locale
}

TEST_F(QtBinding, SavesAScreenshotForReview) {
    const QString path = QStringLiteral(SCREENSHOT_DIR "/qtui_sample.png");
    EXPECT_TRUE(window->grab().save(path));
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before the application object, which loads the platform plugin in its
    // constructor. A platform already named in the environment is kept, so the tests can also run
    // on a real display.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Widgets need a living application object, so it is created before the tests run and outlasts
    // them.
    QApplication app(argc, argv);
    qtui::prepare_application(app);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
