// The transfer windows of the Initialize menu, their ties to the main window, and the
// downloads and time answers the reports serve.
#pragma once

#include "platform/clock/clock.h"
#include "watch/IniPos.h"
#include "watch/IniTime.h"
#include "watch/alm_load.h"
#include "watch/eph_load.h"
#include "watch/report_listener.h"
#include "watch/sysdata_transfer.h"

namespace watch {

class TForm_Main;

class TransferWindows : public ReportListener {
    // Stand-ins for a front end without file dialogs (every choice cancelled) and for no
    // injected clock; declared first, the forms below take them.
    ui::ScriptedFileDialog no_files_;
    platform::clock::SystemClock system_clock_;
    ui::FileDialogService& files_;
    platform::clock::Clock& clock_;

public:
    // Wires the main window's hooks for the Initialize menu's transfers.
    TransferWindows(TForm_Main& main, ui::MessageBoxService& msg, ui::FileDialogService* files,
                    platform::clock::Clock* clock);

    TForm_Alm alm;
    TForm_Eph eph;
    TForm_InitialPos initial_pos;
    TForm_InitialTime initial_time;
    SystemDataTransfer transfer;

    // The displayed port's answer to Set Time (0x4E), and the position and PC clock downloads
    // the next position or GPS time report serves.
    void on_report(const ReportEvent& ev) override;

private:
    TForm_Main& main_;
    ui::MessageBoxService& msg_;
};

} // namespace watch
