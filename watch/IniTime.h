// The time dialog (PC clock to the receiver) and the clock download (GPS time to the PC).
#pragma once

#include "korb/k_gps_time.h"
#include "korb/k_struct.h"
#include "platform/clock/clock.h"
#include "ui/form.h"
#include "ui/services.h"
#include "watch/Track_send.h"

#include <cstdint>

namespace watch {

// Unix time of the GPS epoch, 1980-01-06 00:00:00 UTC.
inline constexpr std::int64_t kGpsEpochUnix = korb::gps_time::kGpsEpochUnixS;

struct GpsTime {
    std::int16_t week = 0;
    float time_of_week = 0;
};

// A UTC calendar reading as GPS time (milliseconds ignored, no leap seconds).
GpsTime gps_time_of(const platform::clock::CalendarTime& utc);

class TForm_InitialTime : public ui::Form {
public:
    TForm_InitialTime(Sender& sender, const platform::clock::Clock& clock);

    ui::Button Button_SetTime{*this, "Button_SetTime"};
    ui::Button Button_Cancel{*this, "Button_Cancel"};
    ui::Shape Shape_TimeAccepted{*this, "Shape_TimeAccepted"};
    ui::Label Label_TimeAccepted{*this, "Label_TimeAccepted"};

    void Button_SetTimeClick();
    void Button_CancelClick() { user_close(); }
    // The receiver's 0x4E answer.
    void report(const korb::KORBPKT& pkt);

private:
    Sender& sender_;
    const platform::clock::Clock& clock_;
};

// The clock download: sets the PC clock from the displayed port's GPS seconds less the UTC
// offset. The boxes go through msg.
void download_time(double gps_seconds, float utc_offset, platform::clock::Clock& clock,
                   ui::MessageBoxService& msg);

} // namespace watch
