// Routing of reports and opening actions to the setting dialogs.
#include "watch/output_dialogs.h"

#include "watch/main.h"

#include <utility>

namespace watch {

void OutputDialogs::report(const korb::KORBPKT& pkt) {
    const int sub = pkt.len >= 1 ? pkt.buf[0] : -1;
    switch (pkt.code) {
    case 0x7F: lexo.show_parameters(pkt); break;
    case 0x89: sensitivity.show_mode(pkt); break;
    case 0x8F:
        if (sub == 0x4A)
            pps.show_characteristics(pkt);
        else if (sub == 0x4E)
            pps.show_output_mode(pkt);
        else if (sub == 0xA5)
            packet_masks.show_masks(pkt);
        else if (sub == 0xA9)
            self_survey.show_parameters(pkt);
        break;
    default: break;
    }
}

void OutputDialogs::connect(MainHooks& hooks) {
    hooks.show_pps = [this] { pps.show(); };
    hooks.show_self_survey = [this] { self_survey.show(); };
    hooks.show_packet_masks = [this] { packet_masks.show(); };
    hooks.show_lexo = [this] { lexo.show(); };
    hooks.show_sensitivity = [this] { sensitivity.show(); };
    hooks.show_generic_command = [this] { generic.show(); };
    hooks.dialog_report = [this,
                           before = std::move(hooks.dialog_report)](const korb::KORBPKT& pkt) {
        if (before)
            before(pkt);
        report(pkt);
    };
}

} // namespace watch
