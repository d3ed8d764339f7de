// The PPS, self-survey, packet mask, LEXO, sensitivity and generic command dialogs: created
// together once the main window exists, opened through its hooks, filled from the reports.
#pragma once

#include "watch/GenericKORB.h"
#include "watch/LEXO.h"
#include "watch/PPS_Output.h"
#include "watch/PacketMasks.h"
#include "watch/SelfSurvey.h"
#include "watch/Sensitivity.h"
#include "watch/report_listener.h"

#include <array>

namespace watch {

struct MainHooks;

struct OutputDialogs : ReportListener {
    explicit OutputDialogs(TForm_Main& main)
        : pps(main), self_survey(main), packet_masks(main), lexo(main), sensitivity(main),
          generic(main) {}

    TForm_PPSOutput pps;
    TForm_SelfSurvey self_survey;
    TForm_PacketMasks packet_masks;
    TForm_LEXO lexo;
    TForm_Sensitivity sensitivity;
    TForm_GenKORB generic;

    // Their reports: 0x7F and 0x8F-4A of every monitored port, the rest of the displayed one.
    void on_report(const ReportEvent& ev) override;
    // The show hooks.
    void connect(MainHooks& hooks);
    std::array<ui::Form*, 6> forms() {
        return {&pps, &self_survey, &packet_masks, &lexo, &sensitivity, &generic};
    }
};

} // namespace watch
