// Stability over a full 24 h history at 1 Hz (86400 phase points): one deviation curve at the
// octave factors up to a third of the span, and the window's three curves together. The
// monitor recomputes these at most every 10 s, off its tick when they take over 1 ms.
#include "rx/history.h"
#include "rx/stability.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// A timing receiver's bias: white phase noise on a slow wander, in seconds.
std::vector<double> day_of_bias() {
    std::vector<double> x(86400);
    std::uint64_t n = 1234567890;
    double wander = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        n = 16807 * n % 2147483647;
        const double u = static_cast<double>(n) / 2147483647.0 - 0.5;
        wander += u * 1e-11;
        x[i] = (20.0 + 3.0 * u) * 1e-9 + wander;
    }
    return x;
}

void BM_CurveOneDay(benchmark::State& state) {
    const auto x = day_of_bias();
    const auto kind = static_cast<rx::Deviation>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(rx::stability_curve(kind, x, 1.0));
    state.SetLabel(rx::deviation_name(kind));
}
BENCHMARK(BM_CurveOneDay)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// What the stability window needs each time: the bias series out of a full history (with its
// gaps) and the OADEV, MDEV and TDEV curves, TDEV taken from the MDEV sums.
void BM_WindowOneDay(benchmark::State& state) {
    rx::History h(std::chrono::hours(24));
    rx::ReceiverState st;
    const auto x = day_of_bias();
    // Fill through the state so that the history holds what a receiver would give.
    const std::int64_t t0 = 1798156800;
    const rx::MonoTime m0 = rx::MonoTime{} + std::chrono::hours(1);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const rx::MonoTime now = m0 + std::chrono::seconds(i);
        st.timing.bias_ns = x[i] * 1e9;
        st.timing.stamp = rx::Stamp{true, true, now, -1};
        h.record(st, t0 + static_cast<std::int64_t>(i), now);
    }
    for (auto _ : state) {
        auto bias = h.series(rx::Series::BiasNs, h.first_second(), h.last_second());
        for (double& v : bias)
            v *= 1e-9;
        benchmark::DoNotOptimize(rx::stability_curve(rx::Deviation::Oadev, bias, 1.0));
        auto mdev = rx::stability_curve(rx::Deviation::Mdev, bias, 1.0);
        std::vector<rx::StabilityPoint> tdev;
        for (const auto& p : mdev)
            tdev.push_back(rx::tdev_of(p));
        benchmark::DoNotOptimize(mdev);
        benchmark::DoNotOptimize(tdev);
    }
    state.counters["history_bytes"] = static_cast<double>(h.full_bytes());
}
BENCHMARK(BM_WindowOneDay)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
