// One top-level window per form of the model and one widget per control at its bounds. Model
// changes reach the widgets with their signals blocked, so only a user's action reaches a
// handler; the front end keeps no state of its own beyond the widgets.
#pragma once

#include "ui/form.h"

#include <QMainWindow>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QTimer;

namespace qtui {

class FormWindow : public QMainWindow, public ui::FormObserver {
public:
    // scale: pixels per design unit (the screen's DPI over 96, and the font's width).
    FormWindow(ui::Form& form, double scale);
    ~FormWindow() override;

    ui::Form& form() const { return form_; }
    QWidget* widget_for(const ui::Control* c) const;
    QAction* action_for(const ui::Control* c) const;

    void control_changed(ui::Control& c, std::uint32_t props) override;
    void form_changed(ui::Form& f, std::uint32_t props) override;
    void bring_to_front(ui::Form& f) override;

    // Runs when the form was hidden (the main window's end ends the program).
    std::function<void()> on_hidden;

    // The control whose caption shows the hint of the control under the mouse
    // (the main window's hint panel), for every window of the application.
    static void set_hint_panel(ui::Control* panel);

    // Fires a model timer as its Qt timer does: the widgets of every window show the tick's
    // changes once it is over, each changed control applied once.
    static void run_tick(ui::Timer& t);

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* make_widget(ui::Control& c);
    void build_menu(QMenu* into, ui::MenuItem& item);
    QMenu* build_popup(ui::PopupMenu& p);
    void apply(ui::Control& c, std::uint32_t props);
    void apply_menu_item(ui::MenuItem& m, std::uint32_t props);
    void apply_timer(ui::Timer& t);
    QRect scaled(const ui::Bounds& b) const;
    void flush(); // applies the changes held back during a tick
    static void flush_pending();

    ui::Form& form_;
    double scale_;
    QMenuBar* menubar_ = nullptr;
    QWidget* client_ = nullptr;
    std::unordered_map<const ui::Control*, QWidget*> widgets_;
    std::unordered_map<const ui::Control*, QAction*> actions_;
    std::unordered_map<const ui::Control*, QMenu*> menus_;
    std::unordered_map<const ui::Control*, QTimer*> timers_;
    std::unordered_map<const QObject*, ui::Control*> hinted_;
    std::vector<std::pair<ui::Control*, std::uint32_t>> dirty_; // in order of first change
    std::unordered_map<const ui::Control*, std::size_t> dirty_index_;
};

} // namespace qtui
