// The model's random numbers: deterministic from the configured seed (splitmix64).
#pragma once

#include <cmath>
#include <cstdint>

namespace sim {

// Each call advances the caller's state, so an extra draw shifts all the later ones.
inline std::uint64_t next_random(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

inline double uniform01(std::uint64_t& state) {
    // The top 53 bits fill a double's mantissa exactly, and scaling by 2^-53 gives 0 up to but not
    // including 1.
    return static_cast<double>(next_random(state) >> 11) * (1.0 / 9007199254740992.0);
}

inline double gaussian(std::uint64_t& state) {
    // Box-Muller transform, two draws per call. The small offset keeps log away from zero and
    // limits the result to about 7.4 in size.
    const double u1 = uniform01(state) + 1e-12, u2 = uniform01(state);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

} // namespace sim
