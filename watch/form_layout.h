// Small layout steps the setting dialogs share.
#pragma once

#include "ui/control.h"

#include <string_view>

namespace watch {

inline void place(ui::Control& c, int left, int top, int width, int height,
                  std::string_view caption = {}) {
    c.set_bounds(left, top, width, height);
    c.set_caption(caption);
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
