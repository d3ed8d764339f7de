// Application-wide set-up of the Qt front end: style, font, numbers, scale.
#pragma once

class QApplication;

namespace qtui {

// Fusion style, a font narrow enough for the captions' design widths, and LC_NUMERIC back to
// "C" so that every decimal point stays a point whatever the user's locale.
void prepare_application(QApplication& app);
// Pixels per design unit for the primary screen.
double design_scale();

} // namespace qtui
