// One KORBTimer tick with 16 open, monitored ports on pseudo-terminals, in microseconds:
// a tick's worth of reports at 38400 baud on every port (770 bytes each), and the worst case
// of a full 8192-byte read on each of the 16 ports.
#include "watch_fixture.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::Bench;
using bench::Bytes;
using bench::receiver_stream;

void BM_TickReportsAt38400(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        state.PauseTiming();
        b.load(770);
        state.ResumeTiming();
        b.form->KORBTimer();
    }
    state.SetLabel("16 ports x 770 bytes");
    state.counters["stream_bytes_per_s"] = static_cast<double>(b.stream.size()) / 60.0;
}
BENCHMARK(BM_TickReportsAt38400)->Unit(benchmark::kMicrosecond)->Iterations(300);

// Ticks on a stream with automatic position and velocity reports, without and with the data
// log writing every data set of all 16 ports and the displayed port's packets captured.
void tick_with_positions(benchmark::State& state, bool logged) {
    Bench b;
    b.stream = receiver_stream(0xE5);
    char pattern[] = "/tmp/korb_bench_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    watch::TForm_Log log(*b.form, nullptr);
    watch::TForm_LogKorb korb(*b.form, nullptr);
    watch::TForm_LogFormat format;
    if (logged) {
        watch::attach_logging(*b.form, log, korb, format);
        b.form->add_report_listener(log);
        b.form->add_report_listener(korb);
        for (auto& r : b.ports->port)
            r.monitored = 1;
        log.Button_SelectAllClick();
        log.Edit_FileRoot.set_text(dir + "/port");
        log.Button_StartClick();
        korb.set_file_name(dir + "/capture.krb");
        korb.Button_StartClick();
    }
    for (auto _ : state) {
        state.PauseTiming();
        b.load(770);
        state.ResumeTiming();
        b.form->KORBTimer();
    }
    korb.Button_StopClick();
    log.Button_StopClick();
    state.SetLabel(logged ? "16 ports x 770 bytes, logged and captured" : "16 ports x 770 bytes");
    state.counters["lines_on_com1"] = log.line_count();
    b.form->hooks = {};
    b.form->remove_report_listener(log);
    b.form->remove_report_listener(korb);
    std::filesystem::remove_all(dir);
}
void BM_TickPositionsAt38400(benchmark::State& state) {
    tick_with_positions(state, false);
}
BENCHMARK(BM_TickPositionsAt38400)->Unit(benchmark::kMicrosecond)->Iterations(300);
void BM_TickPositionsAt38400Logged(benchmark::State& state) {
    tick_with_positions(state, true);
}
BENCHMARK(BM_TickPositionsAt38400Logged)->Unit(benchmark::kMicrosecond)->Iterations(300);

// A pseudo-terminal hands over at most 4096 bytes per read, so the full 8192-byte read of a
// real port is laid into each read buffer directly and parsed as the drain parses a read;
// the tick itself then runs on the 16 open ports.
void BM_TickFullReads(benchmark::State& state) {
    Bench b;
    std::array<Bytes, watch::kPortCount> reads;
    for (auto& r : reads)
        r = b.next(watch::kReadBufBytes);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < reads.size(); ++i)
            std::copy(reads[i].begin(), reads[i].end(), b.ports->port[i].read_buf.begin());
        state.ResumeTiming();
        for (auto& rec : b.ports->port)
            watch::link_parse(rec, watch::kReadBufBytes, b.form->packet_handler, false);
        b.form->KORBTimer();
    }
    state.SetLabel("16 ports x 8192 bytes");
}
BENCHMARK(BM_TickFullReads)->Unit(benchmark::kMicrosecond)->Iterations(300);

// Raw capture alone: one second of a timing receiver's reports (the timing superpackets, health,
// selection and eight tracking rows) framed into the capture file per iteration, and the
// second's write-through.
void BM_CaptureSeconds(benchmark::State& state) {
    Bench b;
    char pattern[] = "/tmp/korb_bench_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    watch::TForm_LogKorb korb(*b.form, nullptr);
    korb.set_file_name(dir + "/capture.krb");
    korb.Button_StartClick();
    struct Report {
        std::uint8_t code;
        Bytes data;
    };
    std::vector<Report> second = {{0x8F, Bytes(17, 0x10)},
                                  {0x8F, Bytes(68, 0x21)},
                                  {0x46, Bytes(2, 0)},
                                  {0x4B, Bytes(3, 0x10)},
                                  {0x6D, Bytes(21, 0x3F)}};
    for (int i = 0; i < 8; ++i)
        second.push_back({0x5C, Bytes(24, static_cast<std::uint8_t>(i))});
    // Arg 1: the receiver's own second; 11: a 38400-baud line full of such reports.
    const auto repeats = state.range(0);
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (std::int64_t k = 0; k < repeats; ++k) {
            for (const Report& r : second) {
                korb.capture_packet(r.code, r.data);
                bytes += r.data.size() + 4;
            }
        }
        korb.Timer_Flush.fire(); // the second's write-through
    }
    korb.Button_StopClick();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetLabel("one second per iteration");
    b.form->hooks = {};
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CaptureSeconds)->Arg(1)->Arg(11)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
