// Small layout steps the windows share.
#pragma once

#include "ui/control.h"

#include <string>
#include <string_view>

namespace watch {

// Bounds, and the caption and hint when given.
inline void place(ui::Control& c, int left, int top, int width, int height,
                  std::string_view caption = {}, std::string_view hint = {}) {
    c.set_bounds(left, top, width, height);
    if (!caption.empty())
        c.set_caption(caption);
    if (!hint.empty())
        c.set_hint(hint);
}

// A lowered area that groups controls.
inline void area(ui::Panel& p, int left, int top, int width, int height,
                 std::string_view hint = {}) {
    place(p, left, top, width, height, {}, hint);
    p.set_bevel_outer(ui::Bevel::Lowered);
}

// A value panel of the main window: lowered, window colour, tag 1 (cleared to "?" with the
// status display).
inline void value(ui::Panel& p, int left, int top, int width, int height = 20) {
    place(p, left, top, width, height);
    p.set_bevel_outer(ui::Bevel::Lowered);
    p.set_color(ui::kWindow);
    p.set_tag(1);
}

// A grey round lamp.
inline void lamp(ui::Shape& s, int left, int top, int tag) {
    place(s, left, top, 12, 12);
    s.set_shape(ui::Shape::Type::Circle);
    s.set_color(ui::kGrey);
    s.set_tag(tag);
}

inline void item(ui::MenuItem& m, std::string_view caption, std::string_view shortcut = {}) {
    m.set_caption(caption);
    m.shortcut = std::string(shortcut);
}

// A control that only shows a value: disabled, drawn in the button face.
inline void display_only(ui::Control& c) {
    c.set_enabled(false);
    c.set_color(ui::kButtonFace);
}

// A flat panel under the whole client area: it carries the form's own hint.
inline void hint_backdrop(ui::Panel& p, int width, int height, std::string_view hint) {
    p.set_bounds(0, 0, width, height);
    p.set_bevel_outer(ui::Bevel::None);
    p.set_hint(hint);
}

// A lowered window-coloured panel that shows a value.
inline void value_panel(ui::Panel& p, int left, int top, int width, int height) {
    p.set_bounds(left, top, width, height);
    p.set_bevel_outer(ui::Bevel::Lowered);
    p.set_color(ui::kWindow);
    p.set_alignment(ui::Align::Left);
}

} // namespace watch
