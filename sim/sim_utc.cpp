// UTC of the model: which leap-second count holds when, and how the UTC parameters say it.
#include "sim_utc.h"

#include "sim_model.h"

namespace sim {

namespace {

constexpr std::int64_t kGpsEpochDay = 3657; // 6 January 1980, days since 1970-01-01

// GPS second at which UTC midnight ending the leap day reads 00:00:00 under the new count:
// from then on the new count holds.
std::int64_t leap_end_gps(int before, const LeapSchedule& leap) {
    return (leap.day + 1 - kGpsEpochDay) * 86400 + before + leap.direction;
}

} // namespace

bool days_from_civil(int year, int month, int day, std::int64_t& days) {
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1980 || year > 2200 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap_year = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kMonthDays[month - 1] + (month == 2 && leap_year ? 1 : 0))
        return false;
    // Days from civil (proleptic Gregorian), the inverse of civil_from_gps's calendar.
    const int y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = y / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    days = era * 146097 + doe - 719468;
    return true;
}

int utc_offset_at(std::int64_t gps_seconds, int before, const LeapSchedule& leap) {
    if (leap.direction == 0 || gps_seconds < leap_end_gps(before, leap))
        return before;
    return before + leap.direction;
}

Civil utc_civil(std::int64_t gps_seconds, int before, const LeapSchedule& leap) {
    if (leap.direction > 0 && gps_seconds == leap_end_gps(before, leap) - 1) {
        // The inserted second: one past 23:59:59 of the leap day.
        Civil c = civil_from_gps(gps_seconds - before - 1);
        c.second = 60;
        return c;
    }
    return civil_from_gps(gps_seconds - utc_offset_at(gps_seconds, before, leap));
}

int utc_offset(const Receiver& rx) {
    const std::int64_t g =
        static_cast<std::int64_t>(gps_week(rx)) * 604800 + static_cast<std::int64_t>(gps_tow(rx));
    return utc_offset_at(g, rx.cfg.leap_seconds, rx.cfg.leap);
}

bool leap_pending(const Receiver& rx) {
    if (rx.cfg.leap.direction == 0)
        return false;
    const std::int64_t g =
        static_cast<std::int64_t>(gps_week(rx)) * 604800 + static_cast<std::int64_t>(gps_tow(rx));
    return g < leap_end_gps(rx.cfg.leap_seconds, rx.cfg.leap);
}

LeapFields leap_fields(const Receiver& rx) {
    LeapFields f;
    const LeapSchedule& leap = rx.cfg.leap;
    f.dt_ls = utc_offset(rx);
    if (leap.direction == 0) {
        // The last leap second, at the end of 31 December 2016, brought the count to 18.
        f.dt_lsf = f.dt_ls;
        return f;
    }
    const std::int64_t gps_day = leap.day - kGpsEpochDay;
    f.wn_lsf = static_cast<int>(gps_day / 7);
    f.dn = static_cast<int>(gps_day % 7) + 1;
    f.dt_lsf = rx.cfg.leap_seconds + leap.direction;
    return f;
}

} // namespace sim
