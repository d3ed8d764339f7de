// Simulator load: receivers driven at 1 Hz with every broadcast switched on, per CPU-second.
// 16 receivers at 10x speed-up need 160 receiver-seconds per wall second; the share of one
// core that takes is 160 / receiver_s, printed as cpu_share_16x10: CPU time per wall second.
#include "sim/sim_model.h"

#include "korb/k_frame.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {

void feed_command(sim::Receiver& rx, std::initializer_list<std::uint8_t> bytes) {
    korb::FrameBuffer f;
    const std::size_t n = korb::frame_packet({bytes.begin(), bytes.size()}, f);
    sim::feed(rx, {f.data(), n});
}

// Every position, velocity and optional report on, and NMEA and LEXO text beside KORB.
std::unique_ptr<sim::Receiver> full_receiver(std::uint64_t seed, sim::Personality p) {
    auto rx = std::make_unique<sim::Receiver>();
    sim::Config cfg;
    cfg.seed = seed;
    cfg.personality = p;
    sim::init(*rx, cfg);
    feed_command(*rx, {0x35, 0x03, 0x03, 0x00, 0x01});
    feed_command(*rx, {0x8E, 0x20, 0x01});
    feed_command(*rx, {0x8E, 0x23, 0x01});
    feed_command(*rx, {0x8E, 0x19, 'E'});
    feed_command(*rx, {0x6E, 0x01, 0x01, 0x01});
    feed_command(*rx, {0x8E, 0xA5, 0x00, 0xE0, 0x00, 0x00});
    feed_command(*rx, {0x7A, 0x00, 0x01, 0x00, 0x00, 0x01, 0x3F});
    feed_command(*rx, {0xBC, 0x00, 7, 7, 3, 1, 0, 0, 0x02, 0x07, 0});
    sim::advance(*rx, 10000); // past acquisition
    std::array<std::uint8_t, 4096> sink{};
    while (sim::take_output(*rx, sink) > 0) {
    }
    return rx;
}

void BM_ReceiversAt1Hz(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::unique_ptr<sim::Receiver>> rxs;
    for (std::size_t i = 0; i < n; ++i)
        rxs.push_back(
            full_receiver(i + 1, i % 2 ? sim::Personality::Timing : sim::Personality::Nav));
    std::array<std::uint8_t, 4096> out{};
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        for (auto& rx : rxs) {
            sim::advance(*rx, 1000);
            std::size_t k;
            while ((k = sim::take_output(*rx, out)) > 0)
                bytes += k;
        }
        benchmark::DoNotOptimize(out.data());
    }
    const double receiver_seconds =
        static_cast<double>(state.iterations()) * static_cast<double>(n);
    state.counters["receiver_s"] =
        benchmark::Counter(receiver_seconds, benchmark::Counter::kIsRate);
    state.counters["bytes"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
    state.counters["cpu_share_16x10"] = benchmark::Counter(
        receiver_seconds / 160.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReceiversAt1Hz)->Arg(1)->Arg(16);

} // namespace

BENCHMARK_MAIN();
