// The shortest text of floats and doubles against std::to_chars, on values like a capture's:
// floats a fifth each from U(30,50), U(0,1.6), U(0,6.3), -U(0,1.6) (signal levels,
// elevations, azimuths) and whole seconds of the week counting up, doubles half such floats
// widened and half U(-1000,1000). Each text is
// written after the previous one, as a JSON line writer does; the figure is per value.
#include "json/shortest_float.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <vector>

namespace {

constexpr int kCount = 1 << 16;

std::vector<float> floats() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> level(30, 50), elevation(0, 1.6f), azimuth(0, 6.3f);
    std::vector<float> v;
    for (int i = 0; i < kCount; ++i)
        v.push_back(i % 5 == 0   ? level(rng)
                    : i % 5 == 1 ? elevation(rng)
                    : i % 5 == 2 ? azimuth(rng)
                    : i % 5 == 3 ? -elevation(rng)
                                 : static_cast<float>(302400 + i / 5));
    return v;
}

std::vector<double> doubles() {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> measurement(-1000, 1000);
    std::vector<double> v;
    for (const float f : floats())
        v.push_back(v.size() % 2 == 0 ? measurement(rng) : static_cast<double>(f));
    return v;
}

template <typename Real, typename Write>
void run(benchmark::State& state, const std::vector<Real>& values, Write write) {
    std::vector<char> out(values.size() * 32);
    for (auto _ : state) {
        char* p = out.data();
        for (const Real v : values) {
            p = write(p, v);
            *p++ = ',';
        }
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(values.size()));
}

void BM_WriteShortestFloat(benchmark::State& state) {
    run(state, floats(), [](char* p, float v) { return korb::json::write_shortest(p, v); });
}
void BM_ToCharsFloat(benchmark::State& state) {
    run(state, floats(), [](char* p, float v) { return std::to_chars(p, p + 32, v).ptr; });
}
void BM_WriteShortestDouble(benchmark::State& state) {
    run(state, doubles(), [](char* p, double v) { return korb::json::write_shortest(p, v); });
}
void BM_ToCharsDouble(benchmark::State& state) {
    run(state, doubles(), [](char* p, double v) { return std::to_chars(p, p + 32, v).ptr; });
}

BENCHMARK(BM_WriteShortestFloat);
BENCHMARK(BM_ToCharsFloat);
BENCHMARK(BM_WriteShortestDouble);
BENCHMARK(BM_ToCharsDouble);

} // namespace

BENCHMARK_MAIN();
