// The sky plot window: the displayed port's satellites by azimuth and elevation, and the same
// as a table.
#pragma once

#include "ui/form.h"
#include "ui/plot.h"

namespace watch {

class TForm_Main;
class TForm_Ports;

class TForm_SkyPlot : public ui::Form {
public:
    // Opened from the Window menu of the main window.
    TForm_SkyPlot(TForm_Main& main, const TForm_Ports& ports);
    void refresh();

    ui::Plot Plot_Sky{*this, "Plot_Sky"};
    ui::Label Label_Table{*this, "Label_Table"};
    ui::Memo Memo_Table{*this, "Memo_Table"};
    ui::Label Label_Summary{*this, "Label_Summary"};
    ui::Button Button_Close{*this, "Button_Close"};
    ui::Timer Timer_Refresh{*this, "Timer_Refresh"};

private:
    TForm_Main& main_;
    const TForm_Ports& ports_;
};

// The signal levels window: one bar per tracked satellite of the displayed port.
class TForm_SignalLevels : public ui::Form {
public:
    TForm_SignalLevels(TForm_Main& main, const TForm_Ports& ports);
    void refresh();

    ui::Plot Plot_Levels{*this, "Plot_Levels"};
    ui::Label Label_Summary{*this, "Label_Summary"};
    ui::Button Button_Close{*this, "Button_Close"};
    ui::Timer Timer_Refresh{*this, "Timer_Refresh"};

private:
    TForm_Main& main_;
    const TForm_Ports& ports_;
};

} // namespace watch
