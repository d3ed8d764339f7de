// Application-wide set-up of the Qt front end: style, font, numbers, scale.
#pragma once

class QApplication;

namespace qtui {

// Fusion style, a font narrow enough for the captions' design widths, and LC_NUMERIC back to
// "C" so that every decimal point stays a point whatever the user's locale.
void prepare_application(QApplication& app);
// Pixels per design unit for the primary screen.
double design_scale();
// The application's hint pauses: how long the mouse rests before a tool tip shows, and how
// long it stays.
void set_hint_pauses(int show_after_ms, int hide_after_ms);
// Ends the main event loop and every nested one (message boxes, modal forms) at once. Unlike
// QApplication::quit it asks no window to close first, so a window whose model refuses the
// close cannot keep the program running. Once called, no new modal loop starts.
void end_event_loops(int status = 0);
bool ending();

} // namespace qtui
