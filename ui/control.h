// Controls of the form model: the properties the monitor's handlers read and write, with a
// change notification for the front end. Only a user's action (through the user_* calls)
// reaches a handler, except where a change made by program code runs the click handler as a
// user's click does (check boxes, radio groups, radio buttons).
#pragma once

#include "color.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class Form;

enum class Kind : std::uint8_t {
    Panel,
    Label,
    Shape,
    Edit,
    Memo,
    ComboBox,
    CheckBox,
    RadioGroup,
    RadioButton,
    Button,
    Bevel,
    GroupBox,
    MenuItem,
    PopupMenu,
    Timer,
    Plot,
};
const char* kind_name(Kind k);

// Which property changed; the front end repaints only that.
enum Prop : std::uint32_t {
    PropCaption = 1u << 0, // caption or text
    PropColor = 1u << 1,
    PropFontColor = 1u << 2,
    PropVisible = 1u << 3,
    PropEnabled = 1u << 4,
    PropHint = 1u << 5,
    PropBounds = 1u << 6,
    PropItems = 1u << 7,
    PropIndex = 1u << 8,
    PropChecked = 1u << 9,
    PropLines = 1u << 10,
    PropTimer = 1u << 11, // interval or enabled of a timer
    PropStyle = 1u << 12, // font weight, alignment, bevel, shape
    PropPlot = 1u << 13,  // a plot's data
};

struct Bounds {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Bounds&) const = default;
};

enum class Align : std::uint8_t { Left, Center, Right };
enum class Bevel : std::uint8_t { None, Lowered, Raised };

using Handler = std::function<void()>;

class Control {
public:
    // Registers with the form; parent is the control it sits on (its bounds are relative
    // to the parent), null for the form's client area.
    Control(Form& form, std::string_view name, Kind kind, Control* parent = nullptr);
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& name() const { return name_; }
    Kind kind() const { return kind_; }
    Form& form() const { return form_; }
    Control* parent() const { return parent_; }

    const std::string& caption() const { return caption_; }
    void set_caption(std::string_view s);
    Color color() const { return color_; }
    void set_color(Color c);
    Color font_color() const { return font_color_; }
    void set_font_color(Color c);
    bool bold() const { return bold_; }
    void set_bold(bool b);
    Align alignment() const { return align_; }
    void set_alignment(Align a);
    bool visible() const { return visible_; }
    void set_visible(bool v);
    bool enabled() const { return enabled_; }
    void set_enabled(bool e);
    const std::string& hint() const { return hint_; }
    void set_hint(std::string_view h);
    int tag() const { return tag_; }
    void set_tag(int t) { tag_ = t; }
    const Bounds& bounds() const { return bounds_; }
    void set_bounds(Bounds b);
    void set_bounds(int left, int top, int width, int height) {
        set_bounds(Bounds{left, top, width, height});
    }

    // Mouse presses on the control (panels, labels, shapes): left and right button.
    Handler on_click;       // left button click
    Handler on_right_click; // right button press (pop-up menus)
    std::function<void(bool right, int x, int y)> on_mouse_down;
    void user_click();
    void user_mouse_down(bool right, int x, int y);

protected:
    void changed(std::uint32_t props);

private:
    Form& form_;
    std::string name_;
    Kind kind_;
    Control* parent_;
    std::string caption_;
    Color color_ = kButtonFace;
    Color font_color_ = kWindowText;
    bool bold_ = false;
    Align align_ = Align::Center;
    bool visible_ = true;
    bool enabled_ = true;
    std::string hint_;
    int tag_ = 0;
    Bounds bounds_;
};

class Panel : public Control {
public:
    Panel(Form& f, std::string_view name, Control* parent = nullptr)
        : Control(f, name, Kind::Panel, parent) {}
    Bevel bevel_outer() const { return bevel_; }
    void set_bevel_outer(Bevel b);

private:
    Bevel bevel_ = Bevel::Raised;
};

class GroupBox : public Control {
public:
    GroupBox(Form& f, std::string_view name, Control* parent = nullptr)
        : Control(f, name, Kind::GroupBox, parent) {}
};

class Label : public Control {
public:
    Label(Form& f, std::string_view name, Control* parent = nullptr)
        : Control(f, name, Kind::Label, parent) {
        set_alignment(Align::Left);
    }
    bool word_wrap = false; // a caption longer than the width goes on in further lines
};

// A shape used as a lamp; its colour is the brush colour.
class Shape : public Control {
public:
    enum class Type : std::uint8_t { Rectangle, Square, RoundRect, Circle, Ellipse };
    Shape(Form& f, std::string_view name, Control* parent = nullptr)
        : Control(f, name, Kind::Shape, parent) {}
    Type shape() const { return shape_; }
    void set_shape(Type s);

private:
    Type shape_ = Type::Rectangle;
};

class BevelLine : public Control {
public:
    BevelLine(Form& f, std::string_view name, Control* parent = nullptr)
        : Control(f, name, Kind::Bevel, parent) {}
};

class Edit : public Control {
public:
    Edit(Form& f, std::string_view name, Control* parent = nullptr)
        : Control(f, name, Kind::Edit, parent) {
        set_color(kWindow);
        set_alignment(Align::Left);
    }
    const std::string& text() const { return caption(); }
    void set_text(std::string_view s) { set_caption(s); }
    bool read_only = false;
    Handler on_change; // the user edited the text
    void user_edit(std::string_view s);
};

class Memo : public Control {
public:
    Memo(Form& f, std::string_view name, Control* parent = nullptr)
        : Control(f, name, Kind::Memo, parent) {
        set_color(kWindow);
    }
    const std::vector<std::string>& lines() const { return lines_; }
    void add_line(std::string_view s);
    void set_lines(std::vector<std::string> l);
    void clear();

private:
    std::vector<std::string> lines_;
};

// A list of items with one selected index (-1: none).
class ListControl : public Control {
public:
    using Control::Control;
    const std::vector<std::string>& items() const { return items_; }
    void set_items(std::vector<std::string> items); // clears the selection
    void add_item(std::string_view s);
    void clear_items();
    int item_index() const { return index_; }
    // The selected item's text, or empty with no selection.
    std::string selected_text() const;

protected:
    // Returns true when the index changed.
    bool store_index(int i);

private:
    std::vector<std::string> items_;
    int index_ = -1;
};

class ComboBox : public ListControl {
public:
    ComboBox(Form& f, std::string_view name, Control* parent = nullptr)
        : ListControl(f, name, Kind::ComboBox, parent) {
        set_color(kWindow);
    }
    // Program code: no handler runs.
    void set_item_index(int i) { store_index(i); }
    Handler on_change; // the user chose an item
    void user_select(int i);
};

class RadioGroup : public ListControl {
public:
    RadioGroup(Form& f, std::string_view name, Control* parent = nullptr)
        : ListControl(f, name, Kind::RadioGroup, parent) {}
    int columns = 1;
    // Program code and user alike: a changed index runs the click handler once.
    void set_item_index(int i);
    Handler on_click_item;
    void user_select(int i) { set_item_index(i); }
};

class CheckBox : public Control {
public:
    CheckBox(Form& f, std::string_view name, Control* parent = nullptr)
        : Control(f, name, Kind::CheckBox, parent) {
        set_alignment(Align::Left);
    }
    bool checked() const { return checked_; }
    // Program code and user alike: a changed state runs the click handler once.
    void set_checked(bool c);
    void user_toggle() { set_checked(!checked_); }

private:
    bool checked_ = false;
};

class RadioButton : public Control {
public:
    RadioButton(Form& f, std::string_view name, Control* parent = nullptr)
        : Control(f, name, Kind::RadioButton, parent) {
        set_alignment(Align::Left);
    }
    bool checked() const { return checked_; }
    // Checking one clears the other radio buttons of the same parent; a newly checked
    // button runs its click handler.
    void set_checked(bool c);
    void user_select() { set_checked(true); }

private:
    bool checked_ = false;
};

class Button : public Control {
public:
    Button(Form& f, std::string_view name, Control* parent = nullptr)
        : Control(f, name, Kind::Button, parent) {}
    bool is_default = false; // Enter presses it
    bool is_cancel = false;  // Esc presses it
};

// A menu item; items nest. The caption's '&' marks the access key; shortcut is a key text
// such as "Ctrl+R" or "F5".
class MenuItem : public Control {
public:
    MenuItem(Form& f, std::string_view name, MenuItem* parent_item = nullptr)
        : MenuItem(f, name, parent_item, Kind::MenuItem) {}
    std::string shortcut;
    bool radio_item = false;
    bool is_separator() const { return caption() == "-"; }
    bool checked() const { return checked_; }
    void set_checked(bool c); // no handler runs
    const std::vector<MenuItem*>& children() const { return children_; }
    MenuItem* parent_item() const { return parent_item_; }

protected:
    MenuItem(Form& f, std::string_view name, MenuItem* parent_item, Kind kind);

private:
    MenuItem* parent_item_;
    std::vector<MenuItem*> children_;
    bool checked_ = false;
};

class PopupMenu : public MenuItem {
public:
    PopupMenu(Form& f, std::string_view name) : MenuItem(f, name, nullptr, Kind::PopupMenu) {}
    // Set by the front end; the logic asks it to pop up at the mouse.
    std::function<void(PopupMenu&)> on_popup;
    void popup();
};

class Timer : public Control {
public:
    Timer(Form& f, std::string_view name) : Control(f, name, Kind::Timer) {}
    int interval() const { return interval_; }
    void set_interval(int ms);
    bool timer_enabled() const { return running_; }
    void set_timer_enabled(bool e);
    Handler on_timer;
    // The front end (or a test) makes it fire; a stopped timer does nothing.
    void fire();

private:
    int interval_ = 1000;
    bool running_ = true;
};

} // namespace ui
