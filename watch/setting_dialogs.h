// The serial port, I/O options, receiver configuration and filters dialogs, and where they
// plug into the main window.
#pragma once

#include "watch/Filters.h"
#include "watch/IOOpts.h"
#include "watch/Rcvrconf.h"
#include "watch/Serial.h"

namespace watch {

struct MainHooks;

struct SettingDialogs {
    explicit SettingDialogs(TForm_Main& main)
        : serial(main), io_options(main), receiver_config(main), filters(main) {}

    TForm_Serial serial;
    TForm_IOOptions io_options;
    TForm_GPS receiver_config;
    TForm_Filters filters;

    // The opening actions, the apply step, the report filling (after any earlier dialog
    // hook) and the datum controls.
    void wire(TForm_Main& main);
    // A displayed-port report for any of these dialogs.
    void show_report(const korb::KORBPKT& pkt);
};

} // namespace watch
