// Builds and updates the widgets of one form.
#include "form_window.h"

#include "control_widgets.h"
#include "plot_widget.h"
#include "qt_colors.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace qtui {
namespace {

// Builds one Qt window from a form model and then keeps the two in step in both directions.
// Widgets, menu actions and timers are created in the constructor and found again through maps
// keyed by the control. User input goes to the model, whose change notices for controls come back
// through control_changed() and are applied with signals blocked, so they do not count as input.
// During a timer tick widget changes are collected per window and applied together by
// flush_pending(). The tick depth, the list of waiting windows and the hint panel are shared by
// all windows.
ui::Control* g_hint_panel = nullptr;

// While a model timer's tick runs, changes wait in their windows and each changed control is
// applied once when the tick is over: a tick sets many captions and colours, often twice.
int g_tick_depth = 0;
// Windows with waiting changes; each is listed once, because it is added only when its own list
// goes from empty to one entry.
std::vector<FormWindow*> g_pending;
bool g_flush_posted = false;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A label's caption marks its access key with '&' and writes a real ampersand as "&&".
QString label_text(const std::string& caption) {
    // "&Open" gives "Open" and "A && B" gives "A & B". A lone '&' at the very end stays.
    QString out;
    const QString in = qs(caption);
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '&' && i + 1 < in.size())
            ++i;
        out += in[i];
    }
    return out;
}

// The radio buttons of a radio group, in item order.
struct RadioGroupWidget : QGroupBox {
    // A member with a Qt parent: it is destroyed before the base class deletes its children and
    // takes itself off that list, so it is not deleted twice.
    QButtonGroup group;
    QGridLayout* grid = nullptr;
    explicit RadioGroupWidget(QWidget* parent) : QGroupBox(parent), group(this) {
        grid = new QGridLayout(this);
        grid->setContentsMargins(6, 2, 6, 2);
        grid->setVerticalSpacing(0);
    }
    void rebuild(const ui::RadioGroup& rg) {
        // buttons() returns a copy of the list, so buttons can be removed and deleted while it is
        // walked.
        for (QAbstractButton* b : group.buttons()) {
            group.removeButton(b);
            delete b;
        }
        const int cols = std::max(1, rg.columns);
        const int n = static_cast<int>(rg.items().size());
        // Rounded up, and filled column by column: 5 items in 2 columns give 3 rows, so item 3,
        // counted from 0, stands at the top of the second column. The button id is the item index,
        // which apply() and the click handler rely on.
        const int rows = (n + cols - 1) / cols;
        for (int i = 0; i < n; ++i) {
            auto* b = new QRadioButton(qs(rg.items()[static_cast<std::size_t>(i)]), this);
            group.addButton(b, i);
            grid->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
        }
    }
};

// An open pop-up takes every key, so the short cuts of its window would never run while it is
// open: it runs them itself, closing first as a click on an item does.
class PopupShortcuts : public QObject {
public:
    PopupShortcuts(QMenu* menu, std::function<QAction*(const QKeySequence&)> find)
        : QObject(menu), menu_(menu), find_(std::move(find)) {
        menu->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        if ((k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0)
            return false; // the menu's own keys: arrows, access letters, Esc
        QAction* a = find_(QKeySequence(k->keyCombination()));
        if (a == nullptr || !a->isEnabled())
            return false;
        menu_->close();
        a->trigger();
        // Consumed, so the menu does not act on the same key again.
        return true;
    }

private:
    QMenu* menu_;
    std::function<QAction*(const QKeySequence&)> find_;
};

void set_text_colors(QWidget* w, const ui::Control& c) {
    // Starts from the widget's present palette so that other roles keep their colours. Edits draw
    // with Text on Base, while labels use WindowText and combo boxes normally ButtonText, so one
    // function serves them all.
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, to_qcolor(c.color()));
    pal.setColor(QPalette::Text, to_qcolor(c.font_color()));
    pal.setColor(QPalette::WindowText, to_qcolor(c.font_color()));
    pal.setColor(QPalette::ButtonText, to_qcolor(c.font_color()));
    w->setPalette(pal);
}

} // namespace

// One panel serves all windows; null turns the display off. The pointer is not owned, so it must
// be reset before the control goes away.
void FormWindow::set_hint_panel(ui::Control* panel) {
    g_hint_panel = panel;
}

void FormWindow::run_tick(ui::Timer& t) {
    // The destructor does the closing step, so it also runs if fire() leaves by an exception. In
    // nested ticks only the outermost one flushes.
    struct Depth {
        Depth() { ++g_tick_depth; }
        ~Depth() {
            if (--g_tick_depth == 0)
                flush_pending();
        }
    } depth;
    t.fire();
}

void FormWindow::flush_pending() {
    g_flush_posted = false;
    // Applying may change the model again (a handler behind a widget); those changes land here
    // too and run in this same pass.
    while (!g_pending.empty()) {
        // Taken off the list before its flush, so a window that gets new changes meanwhile can be
        // added again.
        FormWindow* w = g_pending.back();
        g_pending.pop_back();
        w->flush();
    }
}

void FormWindow::flush() {
    // The list is taken away and its index cleared together, because the index holds positions in
    // the list. Changes that are queued during the loop then start a new list instead of growing
    // the one being walked.
    auto dirty = std::move(dirty_);
    dirty_.clear();
    dirty_index_.clear();
    for (auto& [c, props] : dirty)
        apply(*c, props);
}

FormWindow::FormWindow(ui::Form& form, double scale) : form_(form), scale_(scale) {
    // A main window, so that the desktop's accessibility tools see a frame with its caption.
    if (!form_.menu().empty()) {
        menubar_ = new QMenuBar(this);
        setMenuBar(menubar_);
        for (ui::MenuItem* top : form_.menu()) {
            QMenu* m = menubar_->addMenu(qs(top->caption()));
            menus_[top] = m;
            actions_[top] = m->menuAction();
            for (ui::MenuItem* child : top->children())
                build_menu(m, *child);
            apply_menu_item(*top, ~0u);
        }
    }
    client_ = new QWidget(this);
    client_->setFixedSize(static_cast<int>(std::lround(form_.client_width() * scale_)),
                          static_cast<int>(std::lround(form_.client_height() * scale_)));
    setCentralWidget(client_);

    // Two passes: a control may be declared before the panel it sits on.
    for (ui::Control* c : form_.controls()) {
        if (c->kind() == ui::Kind::MenuItem)
            continue;
        if (c->kind() == ui::Kind::PopupMenu) {
            build_popup(*static_cast<ui::PopupMenu*>(c));
            continue;
        }
        if (c->kind() == ui::Kind::Timer) {
            auto* t = new QTimer(this);
            auto* timer = static_cast<ui::Timer*>(c);
            connect(t, &QTimer::timeout, this, [timer] { run_tick(*timer); });
            timers_[c] = t;
            apply_timer(*timer);
            continue;
        }
        if (QWidget* w = make_widget(*c))
            widgets_[c] = w;
    }
    for (auto& [c, w] : widgets_) {
        // A control whose parent has no widget of its own falls back to the client area.
        QWidget* parent = client_;
        if (c->parent() != nullptr) {
            if (auto it = widgets_.find(c->parent()); it != widgets_.end())
                parent = it->second;
        }
        w->setParent(parent);
        w->installEventFilter(this);
        hinted_[w] = const_cast<ui::Control*>(c);
    }
    // Only after every widget has its parent: a parentless widget made visible would open as a
    // window of its own, and setParent() hides a widget again.
    for (auto& [c, w] : widgets_)
        apply(*const_cast<ui::Control*>(c), ~0u);
    // Widgets stack in creation order, so later controls lie on top, as in the original.
    for (ui::Control* c : form_.controls())
        if (auto it = widgets_.find(c); it != widgets_.end())
            it->second->raise();

    setWindowTitle(qs(form_.caption()));
    // The window follows the size of its contents, so form_changed() needs to resize only client_,
    // and the user cannot resize the frame.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Registered once the maps are complete: from here on model changes arrive through
    // control_changed(), which looks the widgets up there.
    form_.set_observer(this);
    setVisible(form_.visible());
}

FormWindow::~FormWindow() {
    // A window destroyed with changes still waiting must leave the list, or flush_pending() would
    // call it after its end. The observer is cleared only if no other one has taken the place
    // since.
    std::erase(g_pending, this);
    if (form_.observer() == this)
        form_.set_observer(nullptr);
}

QWidget* FormWindow::widget_for(const ui::Control* c) const {
    auto it = widgets_.find(c);
    return it == widgets_.end() ? nullptr : it->second;
}

QAction* FormWindow::action_for(const ui::Control* c) const {
    auto it = actions_.find(c);
    return it == actions_.end() ? nullptr : it->second;
}

QRect FormWindow::scaled(const ui::Bounds& b) const {
    // Each value is rounded by itself, halves away from zero: at scale 1.5 a left of 3 becomes 4.5
    // and then 5.
    const auto s = [this](int v) { return static_cast<int>(std::lround(v * scale_)); };
    return QRect(s(b.left), s(b.top), s(b.width), s(b.height));
}

// Makes the bare widget for a control and connects its user signals to the model; texts, state and
// position follow from apply(). The lambdas keep references to the controls, which must therefore
// outlive the window. Kinds without a widget give null.
QWidget* FormWindow::make_widget(ui::Control& c) {
    switch (c.kind()) {
    case ui::Kind::Panel: return new PanelWidget(c);
    case ui::Kind::Label: {
        auto* l = new LabelWidget(c);
        l->setWordWrap(static_cast<ui::Label&>(c).word_wrap);
        return l;
    }
    case ui::Kind::Shape: return new LampWidget(static_cast<ui::Shape&>(c));
    case ui::Kind::Plot: return new PlotWidget(static_cast<ui::Plot&>(c));
    case ui::Kind::Bevel: {
        auto* f = new QFrame;
        f->setFrameStyle(QFrame::Box | QFrame::Sunken);
        return f;
    }
    case ui::Kind::GroupBox: return new QGroupBox;
    case ui::Kind::Edit: {
        auto* e = new QLineEdit;
        auto& edit = static_cast<ui::Edit&>(c);
        // Every change but the program's own (made with the signals blocked): typing, pasting,
        // and text set by a screen reader or an automation tool through the accessibility
        // interface, which never counts as an edit.
        connect(e, &QLineEdit::textChanged, this,
                [&edit](const QString& t) { edit.user_edit(t.toStdString()); });
        return e;
    }
    case ui::Kind::Memo: {
        auto* m = new QPlainTextEdit;
        m->setReadOnly(true);
        return m;
    }
    case ui::Kind::ComboBox: {
        auto* cb = new QComboBox;
        auto& combo = static_cast<ui::ComboBox&>(c);
        connect(cb, &QComboBox::activated, this, [&combo](int i) { combo.user_select(i); });
        return cb;
    }
    case ui::Kind::CheckBox: {
        auto* cb = new QCheckBox;
        auto& check = static_cast<ui::CheckBox&>(c);
        connect(cb, &QCheckBox::clicked, this, [this, &check](bool) {
            // Qt has flipped its box before this runs; applying the model's state puts it back if
            // the model did not follow.
            check.user_toggle();
            apply(check, ui::PropChecked); // the model decides what is shown
        });
        return cb;
    }
    case ui::Kind::RadioGroup: {
        auto* rg = new RadioGroupWidget(nullptr);
        auto& group = static_cast<ui::RadioGroup&>(c);
        connect(&rg->group, &QButtonGroup::idClicked, this, [this, &group](int id) {
            group.user_select(id);
            apply(group, ui::PropIndex);
        });
        return rg;
    }
    case ui::Kind::RadioButton: {
        auto* rb = new QRadioButton;
        rb->setAutoExclusive(false); // the model keeps the buttons of one parent exclusive
        auto& radio = static_cast<ui::RadioButton&>(c);
        connect(rb, &QRadioButton::clicked, this, [this, &radio](bool) {
            radio.user_select();
            apply(radio, ui::PropChecked);
        });
        return rb;
    }
    case ui::Kind::Button: {
        auto* b = new QPushButton;
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [&c] { c.user_click(); });
        return b;
    }
    case ui::Kind::MenuItem:
    case ui::Kind::PopupMenu:
    case ui::Kind::Timer: break;
    }
    return nullptr;
}

void FormWindow::build_menu(QMenu* into, ui::MenuItem& item) {
    if (item.is_separator()) {
        actions_[&item] = into->addSeparator();
        return;
    }
    if (!item.children().empty()) {
        QMenu* sub = into->addMenu(qs(item.caption()));
        menus_[&item] = sub;
        actions_[&item] = sub->menuAction();
        for (ui::MenuItem* child : item.children())
            build_menu(sub, *child);
    } else {
        QAction* a = into->addAction(qs(item.caption()));
        // Qt toggles a checkable action before it emits triggered; the model's state is put over
        // it afterwards.
        connect(a, &QAction::triggered, this, [this, &item] {
            item.user_click();
            apply_menu_item(item, ui::PropChecked);
        });
        actions_[&item] = a;
    }
    apply_menu_item(item, ~0u);
}

QMenu* FormWindow::build_popup(ui::PopupMenu& p) {
    auto* m = new QMenu(this);
    menus_[&p] = m;
    for (ui::MenuItem* child : p.children())
        build_menu(m, *child);
    // exec() runs its own event loop, so this handler returns only when the menu has closed.
    p.on_popup = [m](ui::PopupMenu&) { m->exec(QCursor::pos()); };
    // The short cuts a pop-up shows work from its window, open or not.
    std::function<void(ui::MenuItem&)> add_shortcuts = [&](ui::MenuItem& item) {
        for (ui::MenuItem* child : item.children())
            add_shortcuts(*child);
        // build_menu() has created the actions by now, and apply_menu_item() has given them their
        // key sequences.
        if (QAction* a = action_for(&item); a != nullptr && !item.shortcut.empty()) {
            a->setShortcutContext(Qt::WindowShortcut);
            addAction(a);
        }
    };
    for (ui::MenuItem* child : p.children())
        add_shortcuts(*child);
    // Searches the whole window's actions, so the short cuts of the menu bar also work while this
    // pop-up is open. The first match wins. The filter is a child of the menu and is deleted with
    // it.
    new PopupShortcuts(m, [this](const QKeySequence& keys) -> QAction* {
        for (auto& [item, a] : actions_)
            if (!a->shortcut().isEmpty() && a->shortcut() == keys)
                return a;
        return nullptr;
    });
    return m;
}

void FormWindow::apply_menu_item(ui::MenuItem& m, std::uint32_t props) {
    QAction* a = action_for(&m);
    if (a == nullptr)
        return;
    const QSignalBlocker block(a);
    if (props & ui::PropCaption)
        a->setText(qs(m.caption()));
    if (props & (ui::PropCaption | ui::PropChecked)) {
        // A plain item is checkable just while it is checked; a radio item stays checkable.
        // Checkable is set first because a check mark shows only on a checkable action.
        a->setCheckable(m.checked() || m.radio_item);
        a->setChecked(m.checked());
    }
    if (props & ui::PropVisible)
        a->setVisible(m.visible());
    if (props & ui::PropEnabled)
        a->setEnabled(m.enabled());
    if ((props & ui::PropCaption) && !m.shortcut.empty())
        a->setShortcut(QKeySequence(qs(m.shortcut)));
    if (props & ui::PropHint)
        a->setToolTip(qs(m.hint()));
}

void FormWindow::apply_timer(ui::Timer& t) {
    QTimer* q = timers_[&t];
    q->setInterval(t.interval());
    // An interval of 0 counts as off, since a QTimer with 0 would fire on every pass of the event
    // loop.
    if (t.timer_enabled() && t.interval() > 0) {
        if (!q->isActive())
            q->start();
    } else {
        q->stop();
    }
}

// Copies the named properties from the model to the widget: first those that all widgets have,
// then those of its kind. Controls without a widget are passed over. It works at once even during
// a tick, which the click handlers use to settle the state they just changed.
void FormWindow::apply(ui::Control& c, std::uint32_t props) {
    QWidget* w = widget_for(&c);
    if (w == nullptr)
        return;
    // Setting text would otherwise emit textChanged, and the program's own change would go back to
    // the model as a user edit.
    const QSignalBlocker block(w);
    if (props & ui::PropBounds)
        w->setGeometry(scaled(c.bounds()));
    if (props & ui::PropVisible)
        w->setVisible(c.visible());
    if (props & ui::PropEnabled)
        w->setEnabled(c.enabled());
    if (props & ui::PropHint) {
        w->setToolTip(qs(c.hint()));
        w->setAccessibleDescription(qs(c.hint()));
    }
    if (props & ui::PropStyle) {
        QFont f = w->font();
        f.setBold(c.bold());
        w->setFont(f);
    }
    switch (c.kind()) {
    case ui::Kind::Panel: static_cast<PanelWidget*>(w)->sync(props); break;
    case ui::Kind::Shape: static_cast<LampWidget*>(w)->sync(props); break;
    case ui::Kind::Plot: static_cast<PlotWidget*>(w)->sync(); break;
    case ui::Kind::Label: {
        auto* l = static_cast<QLabel*>(w);
        if (props & ui::PropCaption)
            l->setText(label_text(c.caption()));
        if (props & ui::PropStyle)
            l->setAlignment(c.alignment() == ui::Align::Right ? Qt::AlignRight | Qt::AlignVCenter
                            : c.alignment() == ui::Align::Center
                                ? Qt::AlignCenter
                                : Qt::AlignLeft | Qt::AlignVCenter);
        if (props & (ui::PropFontColor | ui::PropColor))
            set_text_colors(l, c);
        break;
    }
    case ui::Kind::GroupBox:
        if (props & ui::PropCaption)
            static_cast<QGroupBox*>(w)->setTitle(qs(c.caption()));
        break;
    case ui::Kind::Edit: {
        auto* e = static_cast<QLineEdit*>(w);
        // setText() moves the cursor to the end and drops the undo history, so equal text is left
        // alone. That matters if the model reports the same text back while the user types.
        if ((props & ui::PropCaption) && e->text() != qs(c.caption()))
            e->setText(qs(c.caption()));
        if (props & (ui::PropColor | ui::PropFontColor))
            set_text_colors(e, c);
        e->setReadOnly(static_cast<ui::Edit&>(c).read_only);
        break;
    }
    case ui::Kind::Memo:
        if (props & ui::PropLines) {
            QStringList lines;
            for (const auto& l : static_cast<ui::Memo&>(c).lines())
                lines << qs(l);
            static_cast<QPlainTextEdit*>(w)->setPlainText(lines.join('\n'));
        }
        break;
    case ui::Kind::ComboBox: {
        auto* cb = static_cast<QComboBox*>(w);
        auto& combo = static_cast<ui::ComboBox&>(c);
        if (props & ui::PropItems) {
            cb->clear();
            for (const auto& item : combo.items())
                cb->addItem(qs(item));
        }
        // New items need the index too: clear() drops the selection, and the first addItem()
        // selects entry 0 by itself.
        if (props & (ui::PropItems | ui::PropIndex))
            cb->setCurrentIndex(combo.item_index());
        if (props & ui::PropColor)
            set_text_colors(cb, c);
        break;
    }
    case ui::Kind::CheckBox: {
        auto* cb = static_cast<QCheckBox*>(w);
        if (props & ui::PropCaption)
            cb->setText(qs(c.caption()));
        cb->setChecked(static_cast<ui::CheckBox&>(c).checked());
        break;
    }
    case ui::Kind::RadioGroup: {
        auto* rg = static_cast<RadioGroupWidget*>(w);
        auto& group = static_cast<ui::RadioGroup&>(c);
        if (props & ui::PropCaption)
            rg->setTitle(qs(c.caption()));
        if (props & ui::PropItems)
            rg->rebuild(group);
        // The group is an object of its own, which the blocker on w does not cover.
        const QSignalBlocker block_group(&rg->group);
        // An exclusive group does not let its checked button be unchecked. Switching that off
        // allows an index of -1, which matches no id and leaves all buttons off.
        rg->group.setExclusive(false);
        for (QAbstractButton* b : rg->group.buttons())
            b->setChecked(rg->group.id(b) == group.item_index());
        rg->group.setExclusive(true);
        break;
    }
    case ui::Kind::RadioButton: {
        auto* rb = static_cast<QRadioButton*>(w);
        if (props & ui::PropCaption)
            rb->setText(qs(c.caption()));
        rb->setChecked(static_cast<ui::RadioButton&>(c).checked());
        break;
    }
    case ui::Kind::Button:
        if (props & ui::PropCaption)
            static_cast<QPushButton*>(w)->setText(qs(c.caption()));
        static_cast<QPushButton*>(w)->setDefault(static_cast<ui::Button&>(c).is_default);
        break;
    default: break;
    }
}

void FormWindow::control_changed(ui::Control& c, std::uint32_t props) {
    // Timers and menu items are applied at once even during a tick; only widget changes wait.
    if (c.kind() == ui::Kind::Timer) {
        apply_timer(static_cast<ui::Timer&>(c));
        return;
    }
    if (c.kind() == ui::Kind::MenuItem) {
        apply_menu_item(static_cast<ui::MenuItem&>(c), props);
        return;
    }
    if (g_tick_depth == 0) {
        apply(c, props);
        return;
    }
    // Stores the position the new entry is about to get. A control already listed only gains bits:
    // a caption change followed by a colour change stays one entry with both.
    if (auto [it, added] = dirty_index_.try_emplace(&c, dirty_.size()); !added) {
        dirty_[it->second].second |= props;
        return;
    }
    dirty_.emplace_back(&c, props);
    if (dirty_.size() == 1)
        g_pending.push_back(this);
    // A tick that opens a modal window runs a nested event loop inside the tick: its changes
    // show on the loop's next pass rather than when the window closes.
    if (!g_flush_posted) {
        g_flush_posted = true;
        QTimer::singleShot(0, [] { flush_pending(); });
    }
}

void FormWindow::form_changed(ui::Form& f, std::uint32_t props) {
    if (props & ui::PropCaption)
        setWindowTitle(qs(f.caption()));
    if (props & ui::PropBounds)
        client_->setFixedSize(static_cast<int>(std::lround(f.client_width() * scale_)),
                              static_cast<int>(std::lround(f.client_height() * scale_)));
    if (props & ui::PropVisible) {
        // The window is hidden before on_hidden runs, so the callback finds it already off the
        // screen. An unset callback is skipped.
        setVisible(f.visible());
        if (!f.visible() && on_hidden)
            on_hidden();
    }
}

void FormWindow::bring_to_front(ui::Form&) {
    raise();
    activateWindow();
}

void FormWindow::closeEvent(QCloseEvent* e) {
    // The model decides: its close handler may refuse, and hiding is its job.
    e->ignore();
    // If the model hides the form, that comes back through form_changed().
    form_.user_close();
}

bool FormWindow::eventFilter(QObject* watched, QEvent* e) {
    // The text goes through the panel's model, not its widget, so the panel may be in another
    // window. It stays when the pointer leaves, and a widget with an empty hint does not clear it.
    if (e->type() == QEvent::Enter && g_hint_panel != nullptr) {
        if (auto it = hinted_.find(watched); it != hinted_.end() && !it->second->hint().empty())
            g_hint_panel->set_caption(it->second->hint());
    }
    return QMainWindow::eventFilter(watched, e);
}

} // namespace qtui
