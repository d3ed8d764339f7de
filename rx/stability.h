// Frequency stability of phase data: Allan deviation (plain and overlapping), modified Allan
// deviation, time deviation and overlapping Hadamard deviation. NaN entries are gaps: they split
// the series and each piece adds its own terms, so no estimate ever spans a gap.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace rx {

enum class Deviation { Adev, Oadev, Mdev, Tdev, Ohdev };

struct StabilityPoint {
    double tau = 0;        // m * tau0, seconds
    double value = 0;      // dimensionless (TDEV: in the unit of the phase)
    std::size_t terms = 0; // squared differences behind the value
};

// The deviation at averaging factor m of phase samples taken every tau0 seconds; none when no
// piece between gaps is long enough for one term.
std::optional<StabilityPoint> deviation(Deviation kind, std::span<const double> phase, double tau0,
                                        std::size_t m);

// Averaging factors 1, 2, 4, ... up to a third of the series (m <= n / 3).
std::vector<std::size_t> octave_factors(std::size_t n);

// The deviation at every octave factor that has terms.
std::vector<StabilityPoint> stability_curve(Deviation kind, std::span<const double> phase,
                                            double tau0);

// TDEV from the MDEV at the same factor (tau / sqrt 3 times it): a window that shows both
// computes the sums once.
StabilityPoint tdev_of(const StabilityPoint& mdev);

// Frequency samples y_i into phase: x_0 = 0, x_{i+1} = x_i + y_i tau0.
std::vector<double> phase_from_frequency(std::span<const double> freq, double tau0);

const char* deviation_name(Deviation kind); // "ADEV", "OADEV", "MDEV", "TDEV", "OHDEV"

} // namespace rx
