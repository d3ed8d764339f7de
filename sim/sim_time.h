// GPS time of the model: the calendar of GPS seconds.
#pragma once

#include <cstdint>

namespace sim {

struct Civil {
    int year = 1980, month = 1, day = 6, hour = 0, minute = 0, second = 0;
};
// Calendar of GPS seconds since 6 January 1980 (leap seconds are the caller's).
Civil civil_from_gps(std::int64_t gps_seconds);

} // namespace sim
