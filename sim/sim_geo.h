// Coordinates: WGS-84 geodetic and ECEF, local east-north-up, UTM, a small geoid, and the
// calendar of GPS time. Also the model's random numbers.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

std::array<double, 3> lla_to_ecef(double lat, double lon, double alt);
// ECEF vector d seen in the local frame at lat, lon: east, north, up.
std::array<double, 3> ecef_to_enu(const std::array<double, 3>& d, double lat, double lon);
std::array<double, 3> enu_to_ecef(const std::array<double, 3>& v, double lat, double lon);

// Height of the geoid above the ellipsoid, metres (a smooth stand-in, within +-60 m).
double geoid_height(double lat, double lon);

struct Utm {
    char band = 'N';
    std::int16_t zone = 0;
    double northing = 0, easting = 0;
};
Utm to_utm(double lat, double lon);

struct Civil {
    int year = 1980, month = 1, day = 6, hour = 0, minute = 0, second = 0;
};
// Calendar of GPS seconds since 6 January 1980 (minus the leap seconds the caller removes).
Civil civil_from_gps(std::int64_t gps_seconds);

// Deterministic random numbers (splitmix64).
std::uint64_t next_random(std::uint64_t& state);
double uniform01(std::uint64_t& state);
double gaussian(std::uint64_t& state);

} // namespace sim
