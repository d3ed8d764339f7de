// UTC of the model: the leap-second count, a scheduled leap second and the UTC parameters
// that announce it.
#pragma once

#include "sim_time.h"

#include <cstdint>

namespace sim {

struct Receiver;

// A leap second at the end of a UTC day: +1 inserts 23:59:60, -1 deletes 23:59:59.
struct LeapSchedule {
    int direction = 0;    // 0: none scheduled
    std::int64_t day = 0; // the UTC day it ends, days since 1970-01-01
};

// GPS seconds since the GPS epoch of Unix second 0 (before the leap-second count).
inline constexpr std::int64_t kGpsEpochUnixS = 315964800;

// Days since 1970-01-01 of a calendar date, or false when the date does not exist.
bool days_from_civil(int year, int month, int day, std::int64_t& days);

// GPS minus UTC in whole seconds at GPS second g, for a count of `before` until the
// scheduled leap second and before + direction from its end.
int utc_offset_at(std::int64_t gps_seconds, int before, const LeapSchedule& leap);
// The receiver's GPS minus UTC now.
int utc_offset(const Receiver& rx);
// UTC calendar of GPS second g; the inserted second reads 23:59:60.
Civil utc_civil(std::int64_t gps_seconds, int before, const LeapSchedule& leap);
// True while a scheduled leap second is still to come (the leap-pending alarm).
bool leap_pending(const Receiver& rx);

// The UTC parameters' leap fields: the current count, the week and day (1 Sunday .. 7) of
// the last or next leap second, and the count after it.
struct LeapFields {
    int dt_ls = 18;
    int wn_lsf = 1929;
    int dn = 7;
    int dt_lsf = 18;
};
LeapFields leap_fields(const Receiver& rx);

} // namespace sim
