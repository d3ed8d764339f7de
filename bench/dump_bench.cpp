// korb_dump's core over a large synthetic capture: the reports a timing receiver sends each
// second (with stuffed DLEs where the values carry them) and some NMEA text, cut into packets,
// decoded through the report table and written as JSON lines or text.
#include "korb/k_codec.h"
#include "korb/k_frame.h"
#include "tools/dump_core.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

namespace {

// Holds one packet while chained calls append its data fields. n is the next free offset in p.buf,
// and each field call moves it by the field's width. The offset is not checked against the buffer,
// so a caller must keep the whole field list within p.buf.
struct Builder {
    korb::KORBPKT p;
    std::size_t n = 0;

    Builder(std::uint8_t code) { p.code = code; }
    Builder& u8(unsigned v) {
        p.buf[n++] = static_cast<std::uint8_t>(v);
        return *this;
    }
    Builder& u16(unsigned v) {
        korb::monitor::bPutShort(static_cast<std::uint16_t>(v), p.buf.data() + n);
        n += 2;
        return *this;
    }
    Builder& u32(std::uint32_t v) {
        korb::monitor::bPutULong(v, p.buf.data() + n);
        n += 4;
        return *this;
    }
    Builder& f32(double v) {
        korb::monitor::bPutFloat(static_cast<float>(v), p.buf.data() + n);
        n += 4;
        return *this;
    }
    Builder& f64(double v) {
        korb::monitor::bPutDouble(v, p.buf.data() + n);
        n += 8;
        return *this;
    }
    // Writes nothing and only moves the offset, so the skipped bytes keep what p.buf held when the
    // Builder was constructed.
    Builder& zeros(std::size_t k) {
        n += k;
        return *this;
    }
    // The length has to be set before framing because send_cmd takes only the packet. The callback
    // receives framed bytes, so s grows by more than n: by the framing and by one byte for each
    // doubled DLE.
    void send(std::vector<std::uint8_t>& s) {
        p.len = static_cast<std::int16_t>(n);
        korb::send_cmd(p, [&](std::uint8_t b) { s.push_back(b); });
    }
};

// The generator has a fixed seed, so the same target gives the same bytes on every run with one
// standard library. Size is tested once per simulated second, so the capture ends on a whole
// second and may pass the target a little. A second is about 460 bytes before stuffing, and the
// 4096 spare bytes in the reserve cover that last one without a reallocation.
std::vector<std::uint8_t> make_capture(std::size_t target, std::size_t& packets) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const char* nmea = "$GPZDA,120000.00,12,08,2004,,*4F\r\n";
    std::vector<std::uint8_t> s;
    s.reserve(target + 4096);
    packets = 0;
    for (std::uint32_t tow = 302400; s.size() < target; ++tow) {
        // The fields add up to 17 data bytes. Only tow and tow % 60 change from one second to the
        // next.
        Builder(0x8F)
            .u8(0xAB)
            .u32(tow)
            .u16(1284)
            .u16(13)
            .u8(1)
            .u8(tow % 60)
            .u8(5)
            .u8(13)
            .u8(12)
            .u8(8)
            .u16(2004)
            .send(s);
        Builder(0x8F)
            .u8(0xAC)
            .u8(7)
            .u8(0)
            .u8(100)
            .zeros(6)
            .u16(0)
            .u8(0)
            .zeros(3)
            .f32(12 * u(rng))
            .f32(0.5 * u(rng))
            .zeros(12)
            .f64(0.6 + 1e-7 * u(rng))
            .f64(-1.9 + 1e-7 * u(rng))
            .f64(250 + u(rng))
            .f32(3 * u(rng))
            .u8(1)
            .zeros(3)
            .send(s);
        Builder(0x46).u8(0).u8(0).send(s);
        // A float holds whole numbers exactly up to 2^24, so tow, which starts at 302400, loses
        // nothing in the conversion.
        Builder(0x41).f32(tow).u16(1284).f32(13).send(s);
        Builder(0x84)
            .f64(0.6 + 1e-7 * u(rng))
            .f64(-1.9 + 1e-7 * u(rng))
            .f64(250 + u(rng))
            .f64(1e3 * u(rng))
            .f32(tow)
            .send(s);
        Builder(0x56).f32(u(rng)).f32(u(rng)).f32(u(rng)).f32(u(rng)).f32(tow).send(s);
        // A named Builder is needed here because the loop below appends to it before it is sent.
        Builder b6d(0x6D);
        b6d.u8(0x84)
            .f32(1.5 + u(rng))
            .f32(0.9 + 0.5 * u(rng))
            .f32(1.2 + u(rng))
            .f32(0.8 + 0.3 * u(rng));
        // Appends 3, 7, 11 and so on up to 31, the same numbers the 0x5C reports below carry.
        for (unsigned k = 0; k < 8; ++k)
            b6d.u8(3 + 4 * k);
        b6d.send(s);
        // Channel 2 gives 2 << 3 = 0x10, which is a DLE, so at least one byte in every second has
        // to be stuffed whatever the random values are.
        for (unsigned ch = 0; ch < 8; ++ch)
            Builder(0x5C)
                .u8(3 + 4 * ch)
                .u8(ch << 3)
                .u8(1)
                .u8(1)
                .f32(40 + 5 * u(rng))
                .f32(tow)
                .f32(0.8 + 0.7 * u(rng))
                .f32(3.1 + 3 * u(rng))
                .u8(0)
                .u8(0)
                .u8(0)
                .u8(1)
                .send(s);
        packets += 14;
        for (const char* c = nmea; *c; ++c)
            s.push_back(static_cast<std::uint8_t>(*c));
    }
    return s;
}

// Both statics outlive the call. The capture is built once, by the first caller, and its count
// stays in n. A count kept in a local would be right for the first benchmark and zero for the next
// one.
const std::vector<std::uint8_t>& capture(std::size_t& packets) {
    static std::size_t n = 0;
    static const auto s = make_capture(16 << 20, n);
    packets = n;
    return s;
}

// The capture is fetched before the timed loop, so generating it is not measured. The output
// buffer is shared by all iterations, while the decoder is rebuilt in each one so that no parse
// state carries over.
void run(benchmark::State& state, korb::dump::Format format) {
    std::size_t packets = 0;
    const auto& s = capture(packets);
    std::string out;
    out.reserve(1 << 20);
    std::size_t written = 0;
    for (auto _ : state) {
        korb::dump::StreamDecoder d(format);
        // Decode in the tool's read size, dropping the output as /dev/null would.
        for (std::size_t i = 0; i < s.size(); i += 1 << 16) {
            // The 64 KiB pieces ignore packet boundaries, so the decoder has to carry a partial
            // packet from one feed to the next. The last piece is cut to what remains.
            d.feed({s.data() + i, std::min<std::size_t>(1 << 16, s.size() - i)}, out);
            // The size must be added before the clear, which sets it to zero.
            written += out.size();
            out.clear();
        }
        d.finish(out);
        benchmark::DoNotOptimize(out.data());
    }
    const auto iters = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
    state.counters["packets/s"] =
        benchmark::Counter(iters * static_cast<double>(packets), benchmark::Counter::kIsRate);
    // written sums over all iterations, so the divisor is the input size times the iteration
    // count.
    state.counters["out_bytes/in_byte"] =
        static_cast<double>(written) / (iters * static_cast<double>(s.size()));
}

void BM_DumpJson(benchmark::State& state) {
    run(state, korb::dump::Format::Json);
}
BENCHMARK(BM_DumpJson)->Unit(benchmark::kMillisecond);

void BM_DumpText(benchmark::State& state) {
    run(state, korb::dump::Format::Text);
}
BENCHMARK(BM_DumpText)->Unit(benchmark::kMillisecond);

} // namespace

// "bench_dump --write-capture FILE [MB]" writes the synthetic capture (50 MB by default) for
// timing the korb_dump program against cat on the same file.
int main(int argc, char** argv) {
    // Handled before benchmark::Initialize, so the library never sees this option.
    if (argc >= 3 && std::string_view(argv[1]) == "--write-capture") {
        // Text that is not a number parses as 0, which makes the target 0 and the written file
        // empty.
        const std::size_t mb = argc >= 4 ? std::strtoul(argv[3], nullptr, 10) : 50;
        std::size_t packets = 0;
        const auto s = make_capture(mb << 20, packets);
        std::FILE* f = std::fopen(argv[2], "wb");
        // The tests run in order, so nothing is written without an open file. fclose is checked
        // too because buffered bytes may reach the disk only then, and a full disk can first show
        // up there.
        if (!f || std::fwrite(s.data(), 1, s.size(), f) != s.size() || std::fclose(f) != 0) {
            std::perror(argv[2]);
            return 1;
        }
        std::printf("%zu bytes, %zu packets\n", s.size(), packets);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
