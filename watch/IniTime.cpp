// The time dialog and the clock download.
#include "watch/IniTime.h"

#include "korb/k_gps_time.h"
#include "korb/k_rpt_status.h"

#include <cmath>

namespace watch {

namespace pc = platform::clock;

// Carries time both ways between the PC clock and the receiver. Set Time reads the injected clock,
// gps_time_of splits the seconds since the GPS epoch into week and remainder, and packet 0x2E
// takes them to the displayed port; the 0x4E answer comes back through report, which colours the
// circle. download_time works without the dialog and sets the PC clock from GPS seconds.
GpsTime gps_time_of(const pc::CalendarTime& utc) {
    pc::CalendarTime whole = utc;
    whole.millisecond = 0;
    const std::int64_t t = pc::from_calendar(whole) / 1000 - kGpsEpochUnix;
    // 1980-01-13 00:00:10 UTC is 604810 s after the epoch: week 1, remainder 10, a whole number
    // small enough for a float to hold exactly.
    const std::int64_t week = t / korb::gps_time::kWeekSeconds;
    return {static_cast<std::int16_t>(week),
            static_cast<float>(t - week * korb::gps_time::kWeekSeconds)};
}

TForm_InitialTime::TForm_InitialTime(Sender& sender, const pc::Clock& clock)
    : ui::Form("Form_InitialTime"), sender_(sender), clock_(clock) {
    set_caption("Time From PC");
    set_client_size(260, 100);
    const char* hint = "Set Initial Time: packets 2E, 4E.";
    Shape_TimeAccepted.set_bounds(12, 16, 16, 16);
    Shape_TimeAccepted.set_shape(ui::Shape::Type::Circle);
    Shape_TimeAccepted.set_color(ui::kGrey);
    Shape_TimeAccepted.set_hint(
        "When red, the receiver already has time from a sattelite and uses that time.");
    Label_TimeAccepted.set_bounds(36, 17, 200, 16);
    Label_TimeAccepted.set_caption("Time Accepted by Receiver");
    Label_TimeAccepted.set_hint(hint);
    Button_SetTime.set_bounds(40, 60, 80, 25);
    Button_SetTime.set_caption("&Set Time");
    Button_SetTime.set_hint(hint);
    Button_SetTime.is_default = true;
    Button_SetTime.on_click = [this] { Button_SetTimeClick(); };
    Button_Cancel.set_bounds(140, 60, 80, 25);
    Button_Cancel.set_caption("&Close");
    Button_Cancel.is_cancel = true;
    Button_Cancel.on_click = [this] { Button_CancelClick(); };
}

void TForm_InitialTime::Button_SetTimeClick() {
    const GpsTime g = gps_time_of(pc::to_calendar(clock_.now_ms()));
    send_0x2E(sender_, PortSelectDisplay, g.time_of_week, g.week);
}

void TForm_InitialTime::report(const korb::KORBPKT& pkt) {
    std::uint8_t response = 0;
    // A non-zero result leaves the circle in its last colour.
    if (korb::rpt_0x4E(pkt, response) != 0)
        return;
    Shape_TimeAccepted.set_color(response == 'Y' ? ui::kLime : ui::kRed);
}

void download_time(double gps_seconds, float utc_offset, pc::Clock& clock,
                   ui::MessageBoxService& msg) {
    // 0 is the dispatcher's "no time yet"; a negative week gives no time either.
    if (!(gps_seconds > 0)) {
        // A NaN ends up here too, because the negated comparison is true for it.
        msg.show("Can't set time", "GPS time is not available yet.");
        return;
    }
    // 1000000018.7 s with an offset of 18 gives 1000000000. The 1e15 limit below keeps the cast
    // defined and the product in milliseconds within 64 bits.
    const double s = std::floor(gps_seconds - utc_offset);
    // A time that is no number or lies beyond any clock (a broken report) is not set.
    if (!(std::fabs(s) < 1e15) ||
        clock.set_ms((static_cast<std::int64_t>(s) + kGpsEpochUnix) * 1000) != 0)
        msg.show("Can't set time", "Time set failure.");
}

} // namespace watch
