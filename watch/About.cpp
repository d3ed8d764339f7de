// The About box.
#include "watch/About.h"

namespace watch {

// Fills in the fixed texts and positions of a small window whose controls already exist as members
// when this body runs. The button only hides the form, so it can be shown again as it is.
TForm_About::TForm_About() : ui::Form("Form_About") {
    set_caption("About K7_Watch");
    set_client_size(298, 196);
    Panel1.set_bounds(8, 8, 281, 145);
    Panel1.set_bevel_outer(ui::Bevel::Lowered);
    ProductName.set_bounds(16, 16, 250, 16);
    ProductName.set_caption("K7_Watch");
    ProductName.set_bold(true);
    Version.set_bounds(16, 40, 250, 16);
    Version.set_caption("Version 1.36");
    Copyright.set_bounds(16, 64, 250, 16);
    Copyright.set_caption("Monitor for Zorvan K7 and M3 GPS receivers");
    Comments.set_bounds(16, 88, 250, 48);
    Comments.word_wrap = true;
    Comments.set_caption("Shows and sets the receivers on up to 16 serial ports, COM1 to COM16.");
    Button_OK.set_bounds(111, 163, 75, 25);
    Button_OK.set_caption("&OK");
    Button_OK.is_default = true;
    // Unlike user_close(), hide() skips on_close and leaves the modal result alone.
    Button_OK.on_click = [this] { hide(); };
}

} // namespace watch
