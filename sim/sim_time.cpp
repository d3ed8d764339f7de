// The calendar of GPS time: GPS seconds to year, month, day and time of day.
#include "sim_time.h"

namespace sim {

Civil civil_from_gps(std::int64_t gps_seconds) {
    // Days from 1970-01-01 of the GPS epoch is 3657.
    std::int64_t days = gps_seconds / 86400 + 3657;
    std::int64_t rem = gps_seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    Civil c;
    c.hour = static_cast<int>(rem / 3600);
    c.minute = static_cast<int>(rem / 60 % 60);
    c.second = static_cast<int>(rem % 60);
    // Civil from days (proleptic Gregorian).
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2 ? 1 : 0));
    return c;
}

} // namespace sim
