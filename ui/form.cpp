// Forms and controls of the form model.
#include "form.h"

#include <cstdio>
#include <utility>

namespace ui {

// Keeps windows and controls as plain state and tells one observer per form what changed. Setters
// of single values return early when nothing differs; otherwise they store first and notify
// second, so the observer reads the new state. A control reports through changed() to its form,
// which passes on the control and its property bits. The user_ methods stand for input: they apply
// it and then run the handlers installed by the window logic.
const char* color_name(const Color& c, char (&buf)[24]) {
    switch (c.system) {
    case Color::ButtonFace: return "clBtnFace";
    case Color::Window: return "clWindow";
    case Color::WindowText: return "clWindowText";
    case Color::InactiveCaption: return "clInactiveCaption";
    case Color::Rgb: break;
    }
    // The text is in buf only on this path; the named colors return a literal and leave buf
    // untouched, so callers must use the returned pointer.
    std::snprintf(buf, sizeof buf, "(%d,%d,%d)", c.r, c.g, c.b);
    return buf;
}

const char* kind_name(Kind k) {
    switch (k) {
    case Kind::Panel: return "Panel";
    case Kind::Label: return "Label";
    case Kind::Shape: return "Shape";
    case Kind::Edit: return "Edit";
    case Kind::Memo: return "Memo";
    case Kind::ComboBox: return "ComboBox";
    case Kind::CheckBox: return "CheckBox";
    case Kind::RadioGroup: return "RadioGroup";
    case Kind::RadioButton: return "RadioButton";
    case Kind::Button: return "Button";
    case Kind::Bevel: return "Bevel";
    case Kind::GroupBox: return "GroupBox";
    case Kind::MenuItem: return "MenuItem";
    case Kind::PopupMenu: return "PopupMenu";
    case Kind::Timer: return "Timer";
    case Kind::Plot: return "Plot";
    }
    // Reached only by a value outside the cases above, so the result is never null.
    return "?";
}

// ---- Form -------------------------------------------------------------------------------

Form::Form(std::string_view name) : name_(name) {}

void Form::set_caption(std::string_view c) {
    if (caption_ == c)
        return;
    caption_ = c;
    if (observer_)
        observer_->form_changed(*this, PropCaption);
}

void Form::set_client_size(int w, int h) {
    if (w == width_ && h == height_)
        return;
    width_ = w;
    height_ = h;
    if (observer_)
        observer_->form_changed(*this, PropBounds);
}

void Form::show() {
    if (visible_) {
        if (observer_)
            observer_->bring_to_front(*this);
        return;
    }
    visible_ = true;
    if (observer_)
        observer_->form_changed(*this, PropVisible);
}

void Form::hide() {
    if (!visible_)
        return;
    visible_ = false;
    if (observer_)
        observer_->form_changed(*this, PropVisible);
}

void Form::user_close() {
    bool allow = true;
    if (on_close)
        on_close(allow);
    if (!allow)
        return;
    // A result set earlier, even by on_close itself, is kept. This comes before hide(), so an
    // observer told of the hiding already sees the final result.
    if (modal_result_ == ModalResult::None)
        modal_result_ = ModalResult::Cancel;
    hide();
}

// Linear search in creation order: with duplicate names the first control wins. The null for an
// unknown name passes through the dynamic_cast in find_as.
Control* Form::find(std::string_view name) const {
    for (Control* c : controls_)
        if (c->name() == name)
            return c;
    return nullptr;
}

// Runs inside the Control constructor, before the derived part of c exists, so only its address
// may be used here. The list does not own the control.
void Form::add(Control& c) {
    controls_.push_back(&c);
}

// Without an observer the change is not queued; one attached later has to read the current state
// itself.
void Form::notify(Control& c, std::uint32_t props) {
    if (observer_)
        observer_->control_changed(c, props);
}

// ---- Control ----------------------------------------------------------------------------

Control::Control(Form& form, std::string_view name, Kind kind, Control* parent)
    : form_(form), name_(name), kind_(kind), parent_(parent) {
    form_.add(*this);
}

void Control::changed(std::uint32_t props) {
    form_.notify(*this, props);
}

void Control::set_caption(std::string_view s) {
    if (caption_ == s)
        return;
    caption_ = s;
    changed(PropCaption);
}

void Control::set_color(Color c) {
    if (color_ == c)
        return;
    color_ = c;
    changed(PropColor);
}

void Control::set_font_color(Color c) {
    if (font_color_ == c)
        return;
    font_color_ = c;
    changed(PropFontColor);
}

void Control::set_bold(bool b) {
    if (bold_ == b)
        return;
    bold_ = b;
    changed(PropStyle);
}

void Control::set_alignment(Align a) {
    if (align_ == a)
        return;
    align_ = a;
    changed(PropStyle);
}

void Control::set_visible(bool v) {
    if (visible_ == v)
        return;
    visible_ = v;
    changed(PropVisible);
}

void Control::set_enabled(bool e) {
    if (enabled_ == e)
        return;
    enabled_ = e;
    changed(PropEnabled);
}

void Control::set_hint(std::string_view h) {
    if (hint_ == h)
        return;
    hint_ = h;
    changed(PropHint);
}

void Control::set_bounds(Bounds b) {
    if (bounds_ == b)
        return;
    bounds_ = b;
    changed(PropBounds);
}

void Control::user_click() {
    if (enabled_ && on_click)
        on_click();
}

// A right press at (5, 7) runs on_mouse_down(true, 5, 7) and then on_right_click; a left press
// runs only the first.
void Control::user_mouse_down(bool right, int x, int y) {
    if (!enabled_)
        return;
    if (on_mouse_down)
        on_mouse_down(right, x, y);
    if (right && on_right_click)
        on_right_click();
}

void Panel::set_bevel_outer(Bevel b) {
    if (bevel_ == b)
        return;
    bevel_ = b;
    changed(PropStyle);
}

void Shape::set_shape(Type s) {
    if (shape_ == s)
        return;
    shape_ = s;
    changed(PropStyle);
}

// on_change runs even when the text is the same, while the observer hears only of a real
// difference. A plain set_caption does not run on_change.
void Edit::user_edit(std::string_view s) {
    set_caption(s);
    if (on_change)
        on_change();
}

void Memo::add_line(std::string_view s) {
    lines_.emplace_back(s);
    changed(PropLines);
}

// Replaces the lines without comparing, so equal text notifies again.
void Memo::set_lines(std::vector<std::string> l) {
    lines_ = std::move(l);
    changed(PropLines);
}

void Memo::clear() {
    if (lines_.empty())
        return;
    lines_.clear();
    changed(PropLines);
}

void ListControl::set_items(std::vector<std::string> items) {
    items_ = std::move(items);
    // The old index could point at an unrelated new item, so the selection is dropped and both
    // changes go out in one notification.
    index_ = -1;
    changed(PropItems | PropIndex);
}

// Appending leaves existing positions alone, so the selection stays valid and PropIndex is not
// reported.
void ListControl::add_item(std::string_view s) {
    items_.emplace_back(s);
    changed(PropItems);
}

void ListControl::clear_items() {
    items_.clear();
    index_ = -1;
    changed(PropItems | PropIndex);
}

// No selection gives an empty string, which looks the same as a selected item with empty text.
std::string ListControl::selected_text() const {
    if (index_ < 0 || static_cast<std::size_t>(index_) >= items_.size())
        return {};
    return items_[static_cast<std::size_t>(index_)];
}

// Any index out of range means no selection: with 3 items, -1 to 2 are kept, and 3 or -2 become
// -1. The size is cast to int because -1 would turn into a huge number in an unsigned comparison.
// Returns true only if the stored index changed.
bool ListControl::store_index(int i) {
    if (i < -1 || i >= static_cast<int>(items_.size()))
        i = -1;
    if (i == index_)
        return false;
    index_ = i;
    changed(PropIndex);
    return true;
}

// Runs on_change even when the same item is picked again, unlike RadioGroup::set_item_index, which
// needs a real change.
void ComboBox::user_select(int i) {
    store_index(i);
    if (on_change)
        on_change();
}

void RadioGroup::set_item_index(int i) {
    if (store_index(i) && on_click_item)
        on_click_item();
}

// on_click also runs when code sets the box, not just for a user. The new state is stored first,
// so a handler that sets the same value again returns at once.
void CheckBox::set_checked(bool c) {
    if (checked_ == c)
        return;
    checked_ = c;
    changed(PropChecked);
    if (on_click)
        on_click();
}

void RadioButton::set_checked(bool c) {
    if (checked_ == c)
        return;
    checked_ = c;
    changed(PropChecked);
    // Unchecking ends here, without on_click. This also stops the recursion from the loop below.
    if (!c)
        return;
    // Buttons with the same parent form a group, a null parent included. If A is checked and B
    // gets set, B is stored and reported first, then A is cleared, and only then does B's on_click
    // run. The kind test is what makes the static_cast valid.
    for (Control* other : form().controls())
        if (other != this && other->kind() == Kind::RadioButton && other->parent() == parent())
            static_cast<RadioButton*>(other)->set_checked(false);
    if (on_click)
        on_click();
}

// The item joins its parent's children in creation order, so the parent must be constructed first.
// A top-level item gets into the main menu only through add_to_main_menu.
MenuItem::MenuItem(Form& f, std::string_view name, MenuItem* parent_item, Kind kind)
    : Control(f, name, kind, parent_item), parent_item_(parent_item) {
    if (parent_item_)
        parent_item_->children_.push_back(this);
}

void MenuItem::set_checked(bool c) {
    if (checked_ == c)
        return;
    checked_ = c;
    changed(PropChecked);
}

void PopupMenu::popup() {
    if (on_popup)
        on_popup(*this);
}

void Timer::set_interval(int ms) {
    if (interval_ == ms)
        return;
    interval_ = ms;
    changed(PropTimer);
}

void Timer::set_timer_enabled(bool e) {
    if (running_ == e)
        return;
    running_ = e;
    changed(PropTimer);
}

// A tick that arrives after the timer was stopped, or with an interval of zero or less, is
// ignored.
void Timer::fire() {
    if (running_ && interval_ > 0 && on_timer)
        on_timer();
}

} // namespace ui
