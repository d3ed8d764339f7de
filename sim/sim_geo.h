// Coordinates: WGS-84 geodetic and ECEF, local east-north-up, UTM and a small geoid.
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

} // namespace sim
