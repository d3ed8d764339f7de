// K7_TALK's capture: every received byte taken by the read loop goes to the capture file, the
// loop's timed duties running once per batch the driver hands over (256 bytes at most).
#include "korb/k_frame.h"
#include "talk/korb_utl.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kBatch = 256;

// A line-like stream: framed-looking bytes with DLEs and ETXs among them.
std::vector<std::uint8_t> make_stream(std::size_t n) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> s(n);
    for (auto& b : s) {
        const unsigned r = rng() % 16;
        b = r == 0 ? 0x10 : r == 1 ? 0x03 : static_cast<std::uint8_t>(rng());
    }
    return s;
}

void BM_CaptureBytes(benchmark::State& state) {
    static const std::vector<std::uint8_t> stream = make_stream(4 << 20);
    std::FILE* f = std::tmpfile();
    talk::korbstream = f;
    korb::KORBPKT rpt;
    for (auto _ : state) {
        for (std::size_t i = 0; i < stream.size(); i += kBatch) {
            const std::size_t end = std::min(stream.size(), i + kBatch);
            for (std::size_t k = i; k < end; ++k) {
                talk::store_byte(stream[k]);
                korb::korb_input_proc(rpt, stream[k]);
            }
            talk::storage_duties();
        }
        std::rewind(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stream.size()));
    talk::korbstream = nullptr;
    std::fclose(f);
}
BENCHMARK(BM_CaptureBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
