// The transfer windows' ties to the main window.
#include "watch/transfers.h"

#include "watch/main.h"

namespace watch {

TransferWindows::TransferWindows(TForm_Main& main, ui::MessageBoxService& msg,
                                 ui::FileDialogService* files, platform::clock::Clock* clock)
    : files_(files ? *files : no_files_), clock_(clock ? *clock : system_clock_),
      initial_pos(main.sender, msg, files_), initial_time(main.sender, clock_),
      transfer(main, alm, eph, files_) {
    MainHooks& h = main.hooks;
    h.download_almanac = [this] { transfer.download_almanac(); };
    h.upload_almanac = [this] { transfer.upload_almanac(); };
    h.download_ephemeris = [this] { transfer.download_ephemeris(); };
    h.upload_ephemeris = [this] { transfer.upload_ephemeris(); };
    h.show_initial_position = [this] { initial_pos.show(); };
    h.show_initial_time = [this] {
        initial_time.Shape_TimeAccepted.set_color(ui::kGrey);
        initial_time.show();
    };
    // Both wait for the user, so they run once the tick that handled the report returned.
    h.download_position = [this, &main, &msg](std::uint8_t code, const PortFix& fix) {
        main.defer([this, &msg, code, fix] { download_position(code, fix, msg, files_); });
    };
    h.download_time = [this, &main, &msg](float utc_offset) {
        const double g = main.gps_seconds;
        main.defer([this, &msg, g, utc_offset] { download_time(g, utc_offset, clock_, msg); });
    };
    h.dialog_report = [this, prev = std::move(h.dialog_report)](const korb::KORBPKT& pkt) {
        if (prev)
            prev(pkt);
        initial_time.report(pkt);
    };
}

} // namespace watch
