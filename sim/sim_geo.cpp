// Coordinates of the model: geodetic, ECEF, local frames and UTM.
#include "sim_geo.h"

#include "sim_sky.h"

#include <cmath>

namespace sim {

namespace {
// WGS-84 semi-major axis in metres and first eccentricity squared.
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.00669437999014;
} // namespace

std::array<double, 3> lla_to_ecef(double lat, double lon, double alt) {
    const double s = std::sin(lat), c = std::cos(lat);
    // Radius of curvature in the prime vertical: 6378137 m at the equator, growing towards the
    // poles. Angles are in radians.
    const double n = kA / std::sqrt(1.0 - kE2 * s * s);
    return {(n + alt) * c * std::cos(lon), (n + alt) * c * std::sin(lon),
            (n * (1.0 - kE2) + alt) * s};
}

// A pure rotation that subtracts no origin, so d must be a difference of positions or a velocity,
// not a position.
std::array<double, 3> ecef_to_enu(const std::array<double, 3>& d, double lat, double lon) {
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    return {-so * d[0] + co * d[1], -sl * co * d[0] - sl * so * d[1] + cl * d[2],
            cl * co * d[0] + cl * so * d[1] + sl * d[2]};
}

// The transpose of the rotation above, which is also its inverse. compute_fix uses it for the
// velocity.
std::array<double, 3> enu_to_ecef(const std::array<double, 3>& v, double lat, double lon) {
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    return {-so * v[0] - sl * co * v[1] + cl * co * v[2],
            co * v[0] - sl * so * v[1] + cl * so * v[2], cl * v[1] + sl * v[2]};
}

// The two terms can add up to 48 m at most.
double geoid_height(double lat, double lon) {
    return 30.0 * std::sin(2.0 * lat) * std::cos(lon) + 18.0 * std::cos(3.0 * lon) * std::cos(lat);
}

Utm to_utm(double lat, double lon) {
    Utm u;
    const double lon_deg = lon * 180.0 / kPi, lat_deg = lat * 180.0 / kPi;
    // Six-degree zones counted from 180 west: 8.5417 degrees gives floor(31.42) + 1 = 32. Exactly
    // 180 east would give 61, hence the clamp.
    u.zone = static_cast<std::int16_t>(std::floor((lon_deg + 180.0) / 6.0) + 1);
    if (u.zone > 60)
        u.zone = 60;
    static constexpr char kBands[] = "CDEFGHJKLMNPQRSTUVWX";
    int band = static_cast<int>(std::floor((lat_deg + 80.0) / 8.0));
    band = band < 0 ? 0 : (band > 19 ? 19 : band);
    u.band = kBands[band];
    // Transverse Mercator, series to the usual order.
    const double k0 = 0.9996, ep2 = kE2 / (1.0 - kE2);
    // Central meridian of the zone in radians: zone 32 gives 31 * 6 - 180 + 3 = 9 degrees.
    const double lon0 = ((u.zone - 1) * 6 - 180 + 3) * kPi / 180.0;
    const double s = std::sin(lat), c = std::cos(lat), t = std::tan(lat);
    const double n = kA / std::sqrt(1 - kE2 * s * s);
    const double tt = t * t, cc = ep2 * c * c, a = c * (lon - lon0);
    const double e4 = kE2 * kE2, e6 = e4 * kE2;
    // Length of the meridian arc from the equator to lat, the northing on the central meridian
    // before scaling.
    const double m = kA * ((1 - kE2 / 4 - 3 * e4 / 64 - 5 * e6 / 256) * lat -
                           (3 * kE2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024) * std::sin(2 * lat) +
                           (15 * e4 / 256 + 45 * e6 / 1024) * std::sin(4 * lat) -
                           (35 * e6 / 3072) * std::sin(6 * lat));
    // The added 500 km keeps eastings positive west of the central meridian.
    u.easting = k0 * n *
                    (a + (1 - tt + cc) * a * a * a / 6 +
                     (5 - 18 * tt + tt * tt + 72 * cc - 58 * ep2) * std::pow(a, 5) / 120) +
                500000.0;
    u.northing =
        k0 * (m + n * t *
                      (a * a / 2 + (5 - tt + 9 * cc + 4 * cc * cc) * std::pow(a, 4) / 24 +
                       (61 - 58 * tt + tt * tt + 600 * cc - 330 * ep2) * std::pow(a, 6) / 720));
    // Southern northings count up from a false origin, so they stay positive as well.
    if (lat < 0)
        u.northing += 10000000.0;
    return u;
}

} // namespace sim
