// One KORBTimer tick with 16 open, monitored ports on pseudo-terminals, in microseconds:
// a tick's worth of reports at 38400 baud on every port (770 bytes each), and the worst case
// of a full 8192-byte read on each of the 16 ports.
#include "watch_fixture.h"

#include "watch/Charts.h"
#include "watch/Ports.h"
#include "watch/port_history.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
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

// Ticks with the charts (24 h span) and the frequency stability window open on a displayed
// port whose history holds 24 h: the windows' timers fire with the tick, the stability curves
// are computed on a worker at most every 10 s. "max_us" is the slowest tick.
void BM_TickWithChartsAndStabilityOver24h(benchmark::State& state) {
    Bench b;
    watch::TForm_Ports port_window(*b.form);
    watch::PortHistories histories(port_window);
    histories.set_length(rx::kMaxHistory);
    watch::TForm_Charts charts(*b.form, histories, nullptr);
    watch::TForm_Stability stability(*b.form, histories, nullptr);
    b.form->add_report_listener(port_window);
    b.form->add_report_listener(histories);
    for (int i = 0; i < 50 && histories.history(0).size() == 0; ++i) {
        b.load(770);
        b.form->KORBTimer();
    }
    // 24 h before the receiver's newest second, as a day of monitoring leaves it.
    rx::History& h = histories.mutable_history(0);
    const std::int64_t last = h.size() > 0 ? h.last_second() : 1798156800;
    h.clear();
    rx::ReceiverState st;
    const rx::MonoTime m0 = rx::MonoClock::now() - std::chrono::hours(25);
    for (std::int64_t i = 0; i < 86400; ++i) {
        const rx::MonoTime now = m0 + std::chrono::seconds(i);
        st.timing.bias_ns = 1e4 + static_cast<double>(i % 97) * 0.3;
        st.timing.bias_rate_ppb = 0.1;
        st.timing.stamp = rx::Stamp{true, true, now, -1};
        st.dops.pdop = 1.5f;
        st.dops.stamp = rx::Stamp{true, true, now, -1};
        h.record(st, last - 86400 + i, now);
    }
    charts.show();
    charts.set_span(watch::chart_spans().size() - 1); // 24 h
    stability.show();
    {
        const auto t0 = std::chrono::steady_clock::now();
        charts.set_span(watch::chart_spans().size() - 2);
        charts.set_span(watch::chart_spans().size() - 1);
        state.counters["chart_redraw_us"] =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count() /
            2;
    }
    double max_us = 0, max_tick_us = 0, max_windows_us = 0;
    using Clock = std::chrono::steady_clock;
    const auto us = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::micro>(to - from).count();
    };
    for (auto _ : state) {
        state.PauseTiming();
        b.load(770);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        b.form->KORBTimer();
        const auto t1 = Clock::now();
        charts.Timer_Refresh.fire();
        stability.Timer_Refresh.fire();
        port_window.Timer_Refresh.fire();
        const auto t2 = Clock::now();
        max_us = std::max(max_us, us(t0, t2));
        max_tick_us = std::max(max_tick_us, us(t0, t1));
        max_windows_us = std::max(max_windows_us, us(t1, t2));
    }
    stability.finish_pending();
    state.SetLabel("16 ports x 770 bytes, 24 h history");
    state.counters["max_us"] = max_us;
    state.counters["max_korb_timer_us"] = max_tick_us;
    state.counters["max_windows_us"] = max_windows_us;
    state.counters["history_samples"] = static_cast<double>(histories.history(0).size());
    state.counters["oadev_points"] = static_cast<double>(stability.curves().oadev.size());
    b.form->remove_report_listener(histories);
    b.form->remove_report_listener(port_window);
}
BENCHMARK(BM_TickWithChartsAndStabilityOver24h)->Unit(benchmark::kMicrosecond)->Iterations(300);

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
