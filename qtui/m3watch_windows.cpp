// The monitor's windows besides the main one.
#include "m3watch_windows.h"

#include "watch/main.h"

namespace qtui {

// Gathers non-owning pointers to forms that m3 holds directly or through its dialog groups, in a
// fixed order. setting_dialogs, output_dialogs and transfers are dereferenced here, so they must
// exist before the call.
std::vector<ui::Form*> m3watch_windows(watch::M3Watch& m3) {
    std::vector<ui::Form*> all{&m3.track, &m3.bias, &m3.product, m3.timing_packets.get(),
                               &m3.about};
    watch::SettingDialogs& s = *m3.setting_dialogs;
    all.insert(all.end(), {&s.serial, &s.io_options, &s.receiver_config, &s.filters});
    for (ui::Form* f : m3.output_dialogs->forms())
        all.push_back(f);
    all.insert(all.end(), {m3.data_log.get(), m3.korb_log.get(), &m3.log_format});
    watch::TransferWindows& t = *m3.transfers;
    all.insert(all.end(), {&t.alm, &t.eph, &t.initial_pos, &t.initial_time});
    return all;
}

} // namespace qtui
