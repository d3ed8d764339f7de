// The transfer windows' ties to the main window, and the downloads the reports serve.
#include "watch/transfers.h"

#include "korb/k_rpt_nav.h"
#include "watch/main.h"

namespace watch {

// Members initialise in header order, so files_ and clock_ are bound before the forms that take
// them. main_ and msg_ come last, which is why the forms get the parameters instead.
TransferWindows::TransferWindows(TForm_Main& main, ui::MessageBoxService& msg,
                                 ui::FileDialogService* files, platform::clock::Clock* clock)
    : files_(files ? *files : no_files_), clock_(clock ? *clock : system_clock_),
      initial_pos(main.sender, msg, files_), initial_time(main.sender, clock_),
      transfer(main, alm, eph, files_), main_(main), msg_(msg) {
    // Each hook captures this, so the object must stay in place and outlive the last hook call.
    MainHooks& h = main.hooks;
    h.download_almanac = [this] { transfer.download_almanac(); };
    h.upload_almanac = [this] { transfer.upload_almanac(); };
    h.download_ephemeris = [this] { transfer.download_ephemeris(); };
    h.upload_ephemeris = [this] { transfer.upload_ephemeris(); };
    h.show_initial_position = [this] { initial_pos.show(); };
    h.show_initial_time = [this] {
        // Resets the shape on every opening, so a colour left from an earlier one does not show.
        initial_time.Shape_TimeAccepted.set_color(ui::kGrey);
        initial_time.show();
    };
}

void TransferWindows::on_report(const ReportEvent& ev) {
    static constexpr korb::ReportId kTimeAnswer = korb::row_id("rpt_0x4E");
    static constexpr korb::ReportId kGpsTime = korb::row_id("rpt_0x41");
    static constexpr korb::ReportId kPositions[] = {
        korb::row_id("rpt_0x42"), korb::row_id("rpt_0x83"), korb::row_id("rpt_0x4A"),
        korb::row_id("rpt_0x84")};
    // Leaving before the request flags are read keeps a pending download waiting for the displayed
    // port.
    if (!ev.displayed)
        return;
    // Both downloads wait for the user, so they run once the tick that handled the report
    // returned; one request is served once, even if a box opens.
    if (ev.is(kTimeAnswer)) {
        initial_time.report(ev.pkt);
    } else if (ev.is(kGpsTime)) {
        if (!main_.pc_time_request)
            return;
        main_.pc_time_request = false;
        // Of the three decoded values only utc_offset is used; the time itself comes from
        // main_.gps_seconds.
        float tow = 0, utc_offset = 0;
        std::int16_t week = 0;
        korb::rpt_0x41(ev.pkt, tow, utc_offset, week);
        // Copied now, because the member may have moved on when the deferred call runs.
        const double g = main_.gps_seconds;
        main_.defer([this, g, utc_offset] { download_time(g, utc_offset, clock_, msg_); });
    } else if (ev.is_any(kPositions)) {
        if (!main_.download_request)
            return;
        main_.download_request = false;
        const std::uint8_t code = ev.pkt.code;
        // Code and fix are captured by value since ev is only a reference; port_index must be a
        // valid index, as a negative one would turn huge in the cast.
        const PortFix fix = ev.data.fix[static_cast<std::size_t>(ev.rec.port_index)];
        main_.defer([this, code, fix] { download_position(code, fix, msg_, files_); });
    }
}

} // namespace watch
