// The configuration dialogs: opened from the main window's menus, filled from the reports.
#include "watch/config_dialogs.h"

#include "watch/ProdVers.h"
#include "watch/main.h"

namespace watch {

// Connects the main window with the configuration dialogs in both directions. The wire step fills
// the main window's hooks, so that a menu action shows its dialog, and on_report passes each
// incoming report to the dialog that displays it. The hooks keep references to this object and to
// the main window, so both must outlive any call through them.
void ConfigDialogs::wire(TForm_Main& main) {
    MainHooks& h = main.hooks;
    h.show_serial_ports = [this] { serial.show(); };
    h.show_io_options = [this] { io_options.show(); };
    h.show_receiver_config = [this] { receiver_config.show(); };
    h.show_filters = [this] { filters.show(); };
    // The one hook that shows no dialog: it passes the settings on together with the main window,
    // hence the capture of main instead of this.
    h.apply_receiver_port_settings = [&main](const ReceiverPortSettings& s) {
        apply_receiver_port_settings(main, s);
    };
    h.show_pps = [this] { pps.show(); };
    h.show_self_survey = [this] { self_survey.show(); };
    h.show_packet_masks = [this] { packet_masks.show(); };
    h.show_lexo = [this] { lexo.show(); };
    h.show_sensitivity = [this] { sensitivity.show(); };
    h.show_generic_command = [this] { generic.show(); };
}

// Works as a chain in which the first matching identifier takes the report, and a report that
// matches none is ignored. The position of the displayed test within the chain decides which
// reports are filtered by port.
void ConfigDialogs::on_report(const ReportEvent& ev) {
    static constexpr korb::ReportId kLexo = korb::row_id("rpt_0x7F");
    static constexpr korb::ReportId kPpsCharacteristics = korb::row_id("rpt_0x8F4A_16");
    static constexpr korb::ReportId kVersions = korb::row_id("rpt_0x45");
    static constexpr korb::ReportId kPortConfig = korb::row_id("rpt_0xBC");
    static constexpr korb::ReportId kIoOptions = korb::row_id("rpt_0x55");
    static constexpr korb::ReportId kDatum = korb::row_id("rpt_0x8F15");
    static constexpr korb::ReportId kReceiverConfig = korb::row_id("rpt_0xBB");
    static constexpr korb::ReportId kFilters = korb::row_id("rpt_0x70");
    static constexpr korb::ReportId kSensitivity = korb::row_id("rpt_0x89");
    static constexpr korb::ReportId kPpsOutputMode = korb::row_id("rpt_0x8F4E");
    static constexpr korb::ReportId kPacketMasks = korb::row_id("rpt_0x8FA5");
    static constexpr korb::ReportId kSelfSurvey = korb::row_id("rpt_0x8FA9");
    // These two stand before the displayed test because they are accepted from ports other than
    // the displayed one; moving them below it would lose those reports.
    if (ev.is(kLexo))
        lexo.show_parameters(ev.pkt);
    else if (ev.is(kPpsCharacteristics))
        pps.show_characteristics(ev.pkt);
    else if (!ev.displayed)
        return;
    else if (ev.is(kVersions)) {
        // A version report without datum support changes nothing; this branch only ever enables
        // the controls.
        if (datums_reported(ev.pkt))
            io_options.enable_datum();
    } else if (ev.is(kPortConfig))
        serial.show_port_config(ev.pkt);
    else if (ev.is(kIoOptions))
        io_options.show_io_options(ev.pkt);
    else if (ev.is(kDatum))
        io_options.show_datum(ev.pkt);
    else if (ev.is(kReceiverConfig))
        receiver_config.show_config(ev.pkt);
    else if (ev.is(kFilters))
        filters.show_filters(ev.pkt);
    else if (ev.is(kSensitivity))
        sensitivity.show_mode(ev.pkt);
    else if (ev.is(kPpsOutputMode))
        pps.show_output_mode(ev.pkt);
    else if (ev.is(kPacketMasks))
        packet_masks.show_masks(ev.pkt);
    else if (ev.is(kSelfSurvey))
        self_survey.show_parameters(ev.pkt);
}

} // namespace watch
