// The setting dialogs: opened from the main window's menu, filled from its reports.
#include "watch/setting_dialogs.h"

#include "watch/ProdVers.h"
#include "watch/main.h"

namespace watch {

void SettingDialogs::wire(TForm_Main& main) {
    MainHooks& h = main.hooks;
    h.show_serial_ports = [this] { serial.show(); };
    h.show_io_options = [this] { io_options.show(); };
    h.show_receiver_config = [this] { receiver_config.show(); };
    h.show_filters = [this] { filters.show(); };
    // The hooks hold references to main and to this object, so both must outlive every call made
    // through them.
    h.apply_receiver_port_settings = [&main](const ReceiverPortSettings& s) {
        apply_receiver_port_settings(main, s);
    };
}

// Routes a report to at most one dialog by its row. A packet the monitor took by no row fails
// every is() test, so a report its parse operation rejected fills no dialog.
void SettingDialogs::on_report(const ReportEvent& ev) {
    static constexpr korb::ReportId kVersions = korb::row_id("rpt_0x45");
    static constexpr korb::ReportId kPortConfig = korb::row_id("rpt_0xBC");
    static constexpr korb::ReportId kIoOptions = korb::row_id("rpt_0x55");
    static constexpr korb::ReportId kDatum = korb::row_id("rpt_0x8F15");
    static constexpr korb::ReportId kReceiverConfig = korb::row_id("rpt_0xBB");
    static constexpr korb::ReportId kFilters = korb::row_id("rpt_0x70");
    // The dialogs show one receiver's settings. Rows taken from every monitored port also arrive
    // here, and must not mix another receiver's values in.
    if (!ev.displayed)
        return;
    if (ev.is(kVersions)) {
        if (datums_reported(ev.pkt))
            io_options.enable_datum();
    } else if (ev.is(kPortConfig)) {
        serial.show_port_config(ev.pkt);
    } else if (ev.is(kIoOptions)) {
        io_options.show_io_options(ev.pkt);
    } else if (ev.is(kDatum)) {
        io_options.show_datum(ev.pkt);
    } else if (ev.is(kReceiverConfig)) {
        receiver_config.show_config(ev.pkt);
    } else if (ev.is(kFilters)) {
        filters.show_filters(ev.pkt);
    }
}

} // namespace watch
