// The PPS, self-survey, packet mask, LEXO, sensitivity and generic command dialogs: created
// together once the main window exists, opened through its hooks, filled from its reports.
#pragma once

#include "watch/GenericKORB.h"
#include "watch/LEXO.h"
#include "watch/PPS_Output.h"
#include "watch/PacketMasks.h"
#include "watch/SelfSurvey.h"
#include "watch/Sensitivity.h"

#include <array>

namespace watch {

struct MainHooks;

struct OutputDialogs {
    explicit OutputDialogs(TForm_Main& main)
        : pps(main), self_survey(main), packet_masks(main), lexo(main), sensitivity(main),
          generic(main) {}

    TForm_PPSOutput pps;
    TForm_SelfSurvey self_survey;
    TForm_PacketMasks packet_masks;
    TForm_LEXO lexo;
    TForm_Sensitivity sensitivity;
    TForm_GenKORB generic;

    // A report the dispatcher passed on for the dialogs; each handler tests its length.
    void report(const korb::KORBPKT& pkt);
    // The show hooks, and the report hook after whatever report hook was set before.
    void connect(MainHooks& hooks);
    std::array<ui::Form*, 6> forms() {
        return {&pps, &self_survey, &packet_masks, &lexo, &sensitivity, &generic};
    }
};

} // namespace watch
