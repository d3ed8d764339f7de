// Allan-family deviations by their defining sums, pooled over the pieces between gaps.
#include "rx/stability.h"

#include <cmath>

namespace rx {
namespace {

// Computes Allan-family deviations at one averaging factor m, or over a run of doubling factors.
// The phase series is cut at non-finite samples, and add_piece passes each piece to the helper for
// the kind, which adds squared differences and their count to one shared Sum. The pooled mean is
// then scaled to the variance of that kind. A piece too short for one term adds nothing. The
// helpers need m above 0, which deviation checks first: with m = 0 the stride loop in add_adev
// would not advance.
struct Sum {
    double squares = 0;
    std::size_t terms = 0;
};

// Second difference of phase at i with stride m.
double d2(const double* x, std::size_t i, std::size_t m) {
    return x[i + 2 * m] - 2 * x[i + m] + x[i];
}

void add_oadev(const double* x, std::size_t n, std::size_t m, Sum& s) {
    if (n < 2 * m + 1)
        return;
    for (std::size_t i = 0; i + 2 * m < n; ++i) {
        const double d = d2(x, i, m);
        s.squares += d * d;
    }
    // One term for each start i: n = 5 and m = 1 gives i = 0, 1, 2, so 3 terms. The early return
    // keeps this unsigned subtraction from wrapping.
    s.terms += n - 2 * m;
}

void add_adev(const double* x, std::size_t n, std::size_t m, Sum& s) {
    if (n < 2 * m + 1)
        return;
    // Steps by m, so n = 7 and m = 2 uses i = 0 and 2, where the overlapping sum would also take
    // 1.
    for (std::size_t i = 0; i + 2 * m < n; i += m) {
        const double d = d2(x, i, m);
        s.squares += d * d;
        ++s.terms;
    }
}

// The inner sum over m consecutive second differences slides along the series.
void add_mdev(const double* x, std::size_t n, std::size_t m, Sum& s) {
    if (n < 3 * m)
        return;
    double inner = 0;
    for (std::size_t i = 0; i < m; ++i)
        inner += d2(x, i, m);
    const std::size_t count = n - 3 * m + 1;
    for (std::size_t j = 0;; ++j) {
        s.squares += inner * inner;
        if (j + 1 == count)
            break;
        // Moving the window costs two differences instead of m. The highest index read is j + 3m,
        // which stays below n because the loop breaks before sliding past the last window.
        inner += d2(x, j + m, m) - d2(x, j, m);
    }
    s.terms += count;
}

void add_ohdev(const double* x, std::size_t n, std::size_t m, Sum& s) {
    if (n < 3 * m + 1)
        return;
    for (std::size_t i = 0; i + 3 * m < n; ++i) {
        const double d = x[i + 3 * m] - 3 * x[i + 2 * m] + 3 * x[i + m] - x[i];
        s.squares += d * d;
    }
    s.terms += n - 3 * m;
}

void add_piece(Deviation kind, const double* x, std::size_t n, std::size_t m, Sum& s) {
    switch (kind) {
    case Deviation::Adev: add_adev(x, n, m, s); break;
    case Deviation::Oadev: add_oadev(x, n, m, s); break;
    case Deviation::Mdev:
    case Deviation::Tdev: add_mdev(x, n, m, s); break;
    case Deviation::Ohdev: add_ohdev(x, n, m, s); break;
    }
}

} // namespace

std::optional<StabilityPoint> deviation(Deviation kind, std::span<const double> phase, double tau0,
                                        std::size_t m) {
    if (m == 0 || !(tau0 > 0))
        return std::nullopt;
    Sum sum;
    std::size_t start = 0;
    // Runs one step past the last sample, so that the end closes the final piece just as a gap
    // does. Adjacent gaps give i == start and are skipped.
    for (std::size_t i = 0; i <= phase.size(); ++i) {
        if (i < phase.size() && std::isfinite(phase[i]))
            continue;
        if (i > start)
            add_piece(kind, phase.data() + start, i - start, m, sum);
        start = i + 1;
    }
    if (sum.terms == 0)
        return std::nullopt;
    const double md = static_cast<double>(m);
    const double tau = md * tau0;
    const double mean = sum.squares / static_cast<double>(sum.terms);
    double var = 0;
    switch (kind) {
    case Deviation::Adev:
    case Deviation::Oadev: var = mean / (2 * tau * tau); break;
    case Deviation::Mdev:
    // The inner value is a sum of m differences, not their average, so its square carries an extra
    // m squared to divide out.
    case Deviation::Tdev: var = mean / (2 * md * md * tau * tau); break;
    case Deviation::Ohdev: var = mean / (6 * tau * tau); break;
    }
    double value = std::sqrt(var);
    if (kind == Deviation::Tdev)
        value *= tau / std::sqrt(3.0);
    return StabilityPoint{tau, value, sum.terms};
}

std::vector<std::size_t> octave_factors(std::size_t n) {
    std::vector<std::size_t> out;
    // n = 100 allows m up to 33 and gives 1, 2, 4, 8, 16, 32; below 3 samples the list is empty.
    for (std::size_t m = 1; m <= n / 3; m *= 2)
        out.push_back(m);
    return out;
}

std::vector<StabilityPoint> stability_curve(Deviation kind, std::span<const double> phase,
                                            double tau0) {
    std::vector<StabilityPoint> out;
    for (std::size_t m : octave_factors(phase.size()))
        if (auto p = deviation(kind, phase, tau0, m))
            out.push_back(*p);
    return out;
}

StabilityPoint tdev_of(const StabilityPoint& mdev) {
    return {mdev.tau, mdev.value * mdev.tau / std::sqrt(3.0), mdev.terms};
}

std::vector<double> phase_from_frequency(std::span<const double> freq, double tau0) {
    std::vector<double> x(freq.size() + 1, 0.0);
    for (std::size_t i = 0; i < freq.size(); ++i)
        x[i + 1] = x[i] + freq[i] * tau0;
    return x;
}

const char* deviation_name(Deviation kind) {
    switch (kind) {
    case Deviation::Adev: return "ADEV";
    case Deviation::Oadev: return "OADEV";
    case Deviation::Mdev: return "MDEV";
    case Deviation::Tdev: return "TDEV";
    case Deviation::Ohdev: return "OHDEV";
    }
    return "";
}

} // namespace rx
