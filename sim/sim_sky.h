// The constellation: orbits, where each satellite stands in the receiver's sky, and the
// twelve tracking channels.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

inline constexpr int kMaxSats = 32;
inline constexpr int kChannels = 12;
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kLightSpeed = 299792458.0;
inline constexpr double kL1Hz = 1575.42e6;
inline constexpr double kEarthRate = 7.2921151467e-5; // rad/s
inline constexpr double kMu = 3.986005e14;

// Circular almanac-style orbit; the same numbers are served as almanac and ephemeris.
struct Orbit {
    double sqrt_a = 5153.6;
    double ecc = 0.004;
    double incl = 0.9599; // 55 degrees
    double omega0 = 0;    // right ascension at the reference time
    double omega_dot = -8.0e-9;
    double arg_perigee = 0;
    double m0 = 0;  // mean anomaly at the reference time
    double toa = 0; // reference time, seconds of the reference week
    std::uint16_t week = 0;
    double af0 = 0, af1 = 0;
};

struct Satellite {
    bool present = false;
    Orbit orbit{};
    std::array<double, 3> pos{};
    double el = 0, az = 0; // radians
    double range = 0, range_rate = 0;
    float level = 0; // signal level in AMU
    int channel = -1;
    std::uint8_t acq = 0;
};

struct Sky {
    std::array<Satellite, kMaxSats> sats{};         // index PRN-1
    std::array<std::uint8_t, kChannels> chan_prn{}; // 0: channel idle
};

// Orbits for count satellites (24..32), reference time at (week, toa).
void sky_init(Sky& sky, int count, std::uint16_t week, double toa);

// Satellite ECEF position at t seconds after the orbit's reference time.
std::array<double, 3> sat_position(const Orbit& o, double t);

// Positions, elevations, azimuths, ranges and levels for a receiver at rcv (ECEF) / lat, lon,
// at dt seconds after the reference time; then channel assignment.
void sky_update(Sky& sky, const std::array<double, 3>& rcv, double lat, double lon, double dt,
                std::uint64_t& rng);

// Signal level in AMU for an elevation, without noise.
float level_for_elevation(double el);

} // namespace sim
