// Routing of reports and opening actions to the output dialogs.
#include "watch/output_dialogs.h"

#include "watch/main.h"

namespace watch {

// Passes a report to the dialog that shows it and ties the main window's show hooks to the same
// dialogs. The order of the tests matters: kLexo and kPpsCharacteristics come before the displayed
// check, so those two get through from a port that is not displayed, while the later rows do not.
// A report that matches no row is ignored.
void OutputDialogs::on_report(const ReportEvent& ev) {
    static constexpr korb::ReportId kLexo = korb::row_id("rpt_0x7F");
    static constexpr korb::ReportId kPpsCharacteristics = korb::row_id("rpt_0x8F4A_16");
    static constexpr korb::ReportId kSensitivity = korb::row_id("rpt_0x89");
    static constexpr korb::ReportId kPpsOutputMode = korb::row_id("rpt_0x8F4E");
    static constexpr korb::ReportId kPacketMasks = korb::row_id("rpt_0x8FA5");
    static constexpr korb::ReportId kSelfSurvey = korb::row_id("rpt_0x8FA9");
    if (ev.is(kLexo))
        lexo.show_parameters(ev.pkt);
    else if (ev.is(kPpsCharacteristics))
        pps.show_characteristics(ev.pkt);
    else if (!ev.displayed)
        return;
    else if (ev.is(kSensitivity))
        sensitivity.show_mode(ev.pkt);
    else if (ev.is(kPpsOutputMode))
        pps.show_output_mode(ev.pkt);
    else if (ev.is(kPacketMasks))
        packet_masks.show_masks(ev.pkt);
    else if (ev.is(kSelfSurvey))
        self_survey.show_parameters(ev.pkt);
}

// The lambdas capture this, so this object must stay at its address for as long as the hooks can
// be called.
void OutputDialogs::connect(MainHooks& hooks) {
    hooks.show_pps = [this] { pps.show(); };
    hooks.show_self_survey = [this] { self_survey.show(); };
    hooks.show_packet_masks = [this] { packet_masks.show(); };
    hooks.show_lexo = [this] { lexo.show(); };
    hooks.show_sensitivity = [this] { sensitivity.show(); };
    hooks.show_generic_command = [this] { generic.show(); };
}

} // namespace watch
