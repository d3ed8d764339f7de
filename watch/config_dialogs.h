// The configuration dialogs: serial port, I/O options, receiver configuration, filters, PPS,
// self-survey, packet masks, LEXO, sensitivity and the generic command. Created together once
// the main window exists, opened through its hooks, filled from the reports.
#pragma once

#include "watch/Filters.h"
#include "watch/GenericKORB.h"
#include "watch/IOOpts.h"
#include "watch/LEXO.h"
#include "watch/PPS_Output.h"
#include "watch/PacketMasks.h"
#include "watch/Rcvrconf.h"
#include "watch/SelfSurvey.h"
#include "watch/Sensitivity.h"
#include "watch/Serial.h"
#include "watch/report_listener.h"

#include <array>

namespace watch {

struct ConfigDialogs : ReportListener {
    explicit ConfigDialogs(TForm_Main& main)
        : serial(main), io_options(main), receiver_config(main), filters(main), pps(main),
          self_survey(main), packet_masks(main), lexo(main), sensitivity(main), generic(main) {}

    TForm_Serial serial;
    TForm_IOOptions io_options;
    TForm_GPS receiver_config;
    TForm_Filters filters;
    TForm_PPSOutput pps;
    TForm_SelfSurvey self_survey;
    TForm_PacketMasks packet_masks;
    TForm_LEXO lexo;
    TForm_Sensitivity sensitivity;
    TForm_GenKORB generic;

    // The opening actions and the serial port's apply step.
    void wire(TForm_Main& main);
    // Their reports: 0x7F and 0x8F-4A of every monitored port, the rest of the displayed
    // one; a version new enough for datums (0x45) opens the datum controls.
    void on_report(const ReportEvent& ev) override;
    std::array<ui::Form*, 10> forms() {
        return {&serial,       &io_options, &receiver_config, &filters, &pps, &self_survey,
                &packet_masks, &lexo,       &sensitivity,     &generic};
    }
};

} // namespace watch
