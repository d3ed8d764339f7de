// The ephemeris transfer's status window: the transfer's lines.
#pragma once

#include "ui/form.h"

#include <functional>

namespace watch {

class TForm_Eph : public ui::Form {
public:
    TForm_Eph();

    ui::Memo Memo_Eph{*this, "Memo_Eph"};
    // Paces the transfer's waits (the transfer starts and stops it).
    ui::Timer Timer_Load{*this, "Timer_Load"};

    // Set by the transfer: true while it runs (closing then cancels instead).
    std::function<bool()> busy;
    std::function<void()> cancel;
    void FormClose(bool& allow);
};

} // namespace watch
