// Throughput of both receive parsers over a realistic stream: reports of mixed sizes with
// stuffed DLEs and some NMEA text between packets.
#include "korb/k_frame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <span>
#include <vector>

namespace {

// The seed is fixed, so each run parses the same bytes. Whole packets are appended until target is
// reached, so the result can be longer than target but not shorter.
std::vector<std::uint8_t> make_stream(std::size_t target) {
    std::mt19937 rng(12345);
    const int sizes[] = {10, 16, 20, 36, 40, 56, 68, 2, 1, 28};
    const char* text = "$GPGGA,120000.00,5000.0000,N,00800.0000,E,1,08,1.0,100.0,M,,,,*4A\r\n";
    std::vector<std::uint8_t> s;
    // The last packet may start one byte short of target. The spare 600 bytes hold its 68 data
    // bytes even if stuffing doubles them, and a text line, without reallocating.
    s.reserve(target + 600);
    korb::KORBPKT pkt;
    int n = 0;
    while (s.size() < target) {
        // Codes run from 0x41 to 0x7C and so never equal a DLE. As 60 is a multiple of 10, a code
        // keeps its size: 0x41 always carries 10 bytes.
        pkt.code = static_cast<std::uint8_t>(0x41 + (n % 60));
        pkt.len = static_cast<std::int16_t>(sizes[n % 10]);
        for (int i = 0; i < pkt.len; ++i) // about one byte in 32 is a DLE
            pkt.buf[static_cast<std::size_t>(i)] =
                (rng() % 32 == 0) ? 0x10 : static_cast<std::uint8_t>(rng());
        korb::send_cmd(pkt, [&](std::uint8_t b) { s.push_back(b); });
        // Packets 0, 25, 50 and so on are followed by the text, which thus falls between frames.
        if (n % 25 == 0)
            for (const char* p = text; *p; ++p)
                s.push_back(static_cast<std::uint8_t>(*p));
        ++n;
    }
    return s;
}

const std::vector<std::uint8_t>& stream() {
    // Built on the first call and then shared; callers fetch it before their timed loop, so
    // building is not measured.
    static const auto s = make_stream(4 << 20);
    return s;
}

void BM_ConsoleParser(benchmark::State& state) {
    const auto& s = stream();
    // Kept across iterations, so parser state carries over from one pass to the next.
    korb::KORBPKT rpt;
    std::size_t packets = 0;
    for (auto _ : state) {
        for (std::uint8_t b : s) {
            korb::korb_input_proc(rpt, b);
            packets += rpt.status == korb::ParseComplete;
        }
        benchmark::DoNotOptimize(rpt);
    }
    // Using the count keeps the compiler from dropping the counting.
    benchmark::DoNotOptimize(packets);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_ConsoleParser);

void BM_MonitorCollector(benchmark::State& state) {
    const auto& s = stream();
    korb::FrameCollector c;
    std::size_t packets = 0;
    for (auto _ : state) {
        for (std::uint8_t b : s)
            packets += static_cast<std::size_t>(korb::collect_byte(c, b));
        benchmark::DoNotOptimize(c);
    }
    benchmark::DoNotOptimize(packets);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_MonitorCollector);

// The span entry points: runs between DLEs copied whole. A read of `chunk` bytes at a time
// (0: the whole stream at once), as the programs get them from their lines.
void console_spans(benchmark::State& state, const std::vector<std::uint8_t>& s, std::size_t chunk) {
    // Lives outside both loops, so a packet cut by the end of one chunk can be finished from the
    // next.
    korb::KORBPKT rpt;
    std::size_t packets = 0, outside = 0;
    // A step of 0 would never advance the loop below.
    if (chunk == 0)
        chunk = s.size();
    for (auto _ : state) {
        for (std::size_t at = 0; at < s.size(); at += chunk) {
            // The last chunk may be short: 1000 bytes in chunks of 256 end with one of 232.
            std::span<const std::uint8_t> rest(s.data() + at, std::min(chunk, s.size() - at));
            while (!rest.empty()) {
                const std::size_t used = korb::korb_input_span(
                    rpt, rest, [&](std::span<const std::uint8_t> out) { outside += out.size(); });
                // Status is read once per call, so the count is right only if a call returns at
                // the end of a packet. The loop also needs each call to use at least one byte.
                packets += rpt.status == korb::ParseComplete;
                rest = rest.subspan(used);
            }
        }
        benchmark::DoNotOptimize(rpt);
    }
    benchmark::DoNotOptimize(packets + outside);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}

void monitor_spans(benchmark::State& state, const std::vector<std::uint8_t>& s, std::size_t chunk) {
    korb::FrameCollector c;
    std::size_t packets = 0;
    if (chunk == 0)
        chunk = s.size();
    for (auto _ : state) {
        for (std::size_t at = 0; at < s.size(); at += chunk) {
            std::span<const std::uint8_t> rest(s.data() + at, std::min(chunk, s.size() - at));
            while (!rest.empty()) {
                // Reset for each call, so a packet already counted cannot be counted again.
                bool done = false;
                rest = rest.subspan(korb::collect_span(c, rest, done));
                packets += done;
            }
        }
        benchmark::DoNotOptimize(c);
    }
    benchmark::DoNotOptimize(packets);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}

// The sample capture of the tests, repeated to the size of the made-up stream.
const std::vector<std::uint8_t>& capture() {
    static const auto s = [] {
        std::vector<std::uint8_t> one;
        // If the file cannot be opened, the result stays empty, which capture_or_skip tests for.
        if (std::FILE* f = std::fopen(KORB_SAMPLE_CAPTURE, "rb")) {
            std::uint8_t buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
                one.insert(one.end(), buf, buf + n);
            std::fclose(f);
        }
        std::vector<std::uint8_t> all;
        // Without the empty check, appending nothing would loop forever. Only whole copies are
        // added: a 1.5 MiB file gives three, 4.5 MiB in all.
        while (!one.empty() && all.size() < (4u << 20))
            all.insert(all.end(), one.begin(), one.end());
        return all;
    }();
    return s;
}

void BM_ConsoleParserSpan(benchmark::State& state) {
    console_spans(state, stream(), 0);
}
BENCHMARK(BM_ConsoleParserSpan);

void BM_MonitorCollectorSpan(benchmark::State& state) {
    monitor_spans(state, stream(), 0);
}
BENCHMARK(BM_MonitorCollectorSpan);

// 256-byte reads: the console's reader and a monitor port's read size.
void BM_ConsoleParserSpanReads(benchmark::State& state) {
    console_spans(state, stream(), 256);
}
BENCHMARK(BM_ConsoleParserSpanReads);

void BM_MonitorCollectorSpanReads(benchmark::State& state) {
    monitor_spans(state, stream(), 256);
}
BENCHMARK(BM_MonitorCollectorSpanReads);

// The sample capture, or the benchmark skipped when the source tree is not where it was.
const std::vector<std::uint8_t>* capture_or_skip(benchmark::State& state) {
    if (capture().empty()) {
        state.SkipWithError("sample capture not found");
        return nullptr;
    }
    return &capture();
}

void BM_ConsoleParserSpanCapture(benchmark::State& state) {
    // After a skip the pointer is null and the timed loop is never entered.
    if (const auto* s = capture_or_skip(state))
        console_spans(state, *s, 0);
}
BENCHMARK(BM_ConsoleParserSpanCapture);

void BM_MonitorCollectorSpanCapture(benchmark::State& state) {
    if (const auto* s = capture_or_skip(state))
        monitor_spans(state, *s, 0);
}
BENCHMARK(BM_MonitorCollectorSpanCapture);

} // namespace

// Defines main, so it must stay outside the unnamed namespace.
BENCHMARK_MAIN();
