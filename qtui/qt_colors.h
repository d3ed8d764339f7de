// Colours of the form model as Qt colours, and in words for the accessibility interface.
#pragma once

#include "ui/color.h"

#include <QColor>
#include <QString>

namespace qtui {

QColor to_qcolor(const ui::Color& c);
// "lime", "grey", "red", "button face", ...: what a lamp's colour means to a listener.
QString color_words(const ui::Color& c);

} // namespace qtui
