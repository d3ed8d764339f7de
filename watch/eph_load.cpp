// The ephemeris transfer's status window.
#include "watch/eph_load.h"

namespace watch {

// Sets up the ephemeris transfer's text window, which refuses to close while busy reports true and
// requests a cancel instead; an idle close empties the memo.
TForm_Eph::TForm_Eph() : ui::Form("Form_Eph") {
    set_caption("Ephemeris Load Status");
    set_client_size(320, 360);
    Memo_Eph.set_bounds(0, 0, 320, 360);
    Memo_Eph.set_alignment(ui::Align::Left);
    Timer_Load.set_timer_enabled(false);
    on_close = [this](bool& allow) { FormClose(allow); };
}

void TForm_Eph::FormClose(bool& allow) {
    if (busy && busy()) {
        allow = false;
        if (cancel)
            cancel();
        return;
    }
    Memo_Eph.clear();
}

} // namespace watch
