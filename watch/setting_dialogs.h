// The serial port, I/O options, receiver configuration and filters dialogs, and where they
// plug into the main window.
#pragma once

#include "watch/Filters.h"
#include "watch/IOOpts.h"
#include "watch/Rcvrconf.h"
#include "watch/Serial.h"
#include "watch/report_listener.h"

namespace watch {

struct MainHooks;

struct SettingDialogs : ReportListener {
    explicit SettingDialogs(TForm_Main& main)
        : serial(main), io_options(main), receiver_config(main), filters(main) {}

    TForm_Serial serial;
    TForm_IOOptions io_options;
    TForm_GPS receiver_config;
    TForm_Filters filters;

    // The opening actions and the apply step.
    void wire(TForm_Main& main);
    // The displayed port's reports for these dialogs, and the datum controls a new enough
    // firmware (0x45) makes available.
    void on_report(const ReportEvent& ev) override;
};

} // namespace watch
