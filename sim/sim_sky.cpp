// Satellite orbits, their place in the receiver's sky and the assignment of the twelve
// channels.
#include "sim_sky.h"

#include "sim_geo.h"
#include "sim_random.h"

#include <cmath>

namespace sim {

void sky_init(Sky& sky, int count, std::uint16_t week, double toa) {
    if (count < 24)
        count = 24;
    if (count > kMaxSats)
        count = kMaxSats;
    // Clears the channel table as well as the satellites, so tracking starts again from nothing.
    sky = Sky{};
    // Six planes 60 degrees apart; the slots within a plane spread evenly, staggered between
    // planes so that the sky is never empty.
    for (int k = 0; k < count; ++k) {
        Satellite& s = sky.sats[static_cast<std::size_t>(k)];
        const int plane = k % 6, slot = k / 6;
        // Counts the satellites that k % 6 puts in this plane, so the slots divide the full
        // circle. With count 32, planes 0 and 1 get 6 and the other four get 5.
        const int per_plane = (count - plane + 5) / 6;
        s.present = true;
        s.orbit.omega0 = plane * kPi / 3.0;
        s.orbit.m0 = 2.0 * kPi * slot / per_plane + plane * 0.35;
        s.orbit.ecc = 0.002 + 0.0005 * k;
        s.orbit.sqrt_a = 5153.6 + 0.05 * (k % 5);
        s.orbit.toa = toa;
        s.orbit.week = week;
        s.orbit.af0 = 1.0e-5 * ((k % 7) - 3);
        s.orbit.af1 = 1.0e-12 * ((k % 3) - 1);
    }
}

std::array<double, 3> sat_position(const Orbit& o, double t) {
    const double a = o.sqrt_a * o.sqrt_a;
    // Mean motion from Kepler's third law. A sqrt_a of 5153.6 gives a radius of about 26560 km and
    // a period just under 12 hours.
    const double n = std::sqrt(kMu / (a * a * a));
    const double u = o.m0 + o.arg_perigee + n * t; // circular: argument of latitude
    // Longitude of the ascending node in the frame that turns with the Earth: the rotation since
    // the start of the week is taken off, first up to toa and then over t.
    const double omega = o.omega0 + (o.omega_dot - kEarthRate) * t - kEarthRate * o.toa;
    const double xp = a * std::cos(u), yp = a * std::sin(u);
    const double ci = std::cos(o.incl), si = std::sin(o.incl);
    const double co = std::cos(omega), so = std::sin(omega);
    return {xp * co - yp * ci * so, xp * so + yp * ci * co, yp * si};
}

// Rises with the sine of the elevation from 3 just above the horizon through 11 at 30 degrees to
// 19 overhead; at or below the horizon it is 0.
float level_for_elevation(double el) {
    if (el <= 0)
        return 0.0f;
    return static_cast<float>(3.0 + 16.0 * std::sin(el));
}

void sky_update(Sky& sky, const std::array<double, 3>& rcv, double lat, double lon, double dt,
                std::uint64_t& rng) {
    for (Satellite& s : sky.sats) {
        if (!s.present)
            continue;
        s.pos = sat_position(s.orbit, dt);
        // The range rate is the change in range over one second, with the receiver held at rcv for
        // both positions. It is positive while the satellite moves away.
        const auto later = sat_position(s.orbit, dt + 1.0);
        const std::array<double, 3> d{s.pos[0] - rcv[0], s.pos[1] - rcv[1], s.pos[2] - rcv[2]};
        const std::array<double, 3> d1{later[0] - rcv[0], later[1] - rcv[1], later[2] - rcv[2]};
        s.range = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        s.range_rate = std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]) - s.range;
        const auto enu = ecef_to_enu(d, lat, lon);
        s.el = std::atan2(enu[2], std::sqrt(enu[0] * enu[0] + enu[1] * enu[1]));
        // East over north gives an angle clockwise from north; western values come out negative
        // and are moved up a full turn, so -90 degrees becomes 270.
        s.az = std::atan2(enu[0], enu[1]);
        if (s.az < 0)
            s.az += 2.0 * kPi;
        // Noise is drawn only for satellites above the horizon, so the number of random draws
        // depends on the sky.
        s.level =
            s.el > 0 ? level_for_elevation(s.el) + static_cast<float>(0.3 * gaussian(rng)) : 0.0f;
        if (s.level < 0)
            s.level = 0;
    }
    // A channel keeps its satellite until it sets; free channels take the highest
    // satellites not yet tracked.
    for (std::size_t c = 0; c < kChannels; ++c) {
        const std::uint8_t prn = sky.chan_prn[c];
        // Channels hold PRNs from 1 while sats is indexed from 0. The test for 0 has to come
        // first, or an idle channel would index outside the array.
        if (prn != 0 && sky.sats[prn - 1u].el <= 0) {
            sky.sats[prn - 1u].channel = -1;
            sky.sats[prn - 1u].acq = 0;
            sky.chan_prn[c] = 0;
        }
    }
    // Runs after the release loop has finished, so a channel freed in this update can be filled
    // again at once.
    for (std::size_t c = 0; c < kChannels; ++c) {
        if (sky.chan_prn[c] != 0)
            continue;
        int best = -1;
        for (int k = 0; k < kMaxSats; ++k) {
            const Satellite& s = sky.sats[static_cast<std::size_t>(k)];
            // The strict comparison gives equal elevations to the lower PRN.
            if (s.present && s.channel < 0 && s.el > 0 &&
                (best < 0 || s.el > sky.sats[static_cast<std::size_t>(best)].el))
                best = k;
        }
        // No candidate for this channel means none for the later ones either.
        if (best < 0)
            break;
        // The channel table and the satellite's channel field point at each other and must change
        // together; the release loop above undoes both.
        sky.chan_prn[c] = static_cast<std::uint8_t>(best + 1);
        sky.sats[static_cast<std::size_t>(best)].channel = static_cast<int>(c);
        sky.sats[static_cast<std::size_t>(best)].acq = 1;
    }
}

} // namespace sim
