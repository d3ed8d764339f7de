// The per-port history: what a second records, wrap, gaps, length changes and the CSV export.
#include "rx/history.h"
#include "rx/stability.h"
#include "tests/rx/rx_packets.h"

#include "korb/k_frame.h"
#include "sim/sim_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rxtest::record;

const rx::MonoTime t0 = rx::MonoTime{} + 1000s;
constexpr std::int64_t kUtc0 = 1798156800; // 2026-12-25T00:00:00Z

// A timing receiver's second: time, supplemental timing with the given bias, DOPs, 3 satellites.
void timing_second(rx::ReceiverState& s, rx::MonoTime now, double bias_ns, double lat = 0.8) {
    rx::update(s, record(rxtest::health(0)), now);
    auto ac = rxtest::timing_ac(0, 0, bias_ns);
    ac.f64(36, lat);
    rx::update(s, record(ac), now);
    sim::Pkt dops(0x6D);
    dops.u8(0, 0x34).f32(1, 1.9).f32(5, 1.1).f32(9, 1.5).f32(13, 0.9);
    dops.u8(17, 3).u8(18, 7).u8(19, static_cast<std::uint8_t>(-12));
    rx::update(s, record(dops), now);
}

TEST(History, RecordsWhatTheStateSays) {
    rx::ReceiverState s;
    rx::History h;
    timing_second(s, t0, 12.5);
    h.record(s, kUtc0, t0);
    ASSERT_EQ(h.size(), 1u);
    const auto& first = h.at(0);
    EXPECT_EQ(first.value(rx::Series::SatsTracked), 3);
    EXPECT_EQ(first.value(rx::Series::SatsUsed), 2);
    EXPECT_FLOAT_EQ(static_cast<float>(first.value(rx::Series::Pdop)), 1.9f);
    EXPECT_DOUBLE_EQ(first.value(rx::Series::BiasNs), 12.5);
    EXPECT_FLOAT_EQ(static_cast<float>(first.value(rx::Series::BiasRatePpb)), -0.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(first.value(rx::Series::PpsQuantizationNs)), -3.5f);
    EXPECT_EQ(first.value(rx::Series::North), 0); // the first position is the mean

    // The next position is 1e-6 rad (6.4 m) north: half of it from the mean of the two.
    timing_second(s, t0 + 1s, 13.0, 0.8 + 1e-6);
    h.record(s, kUtc0 + 1, t0 + 1s);
    EXPECT_NEAR(h.at(1).value(rx::Series::North), 3.19, 0.01);
    EXPECT_NEAR(h.at(1).value(rx::Series::East), 0, 1e-3);

    // Ten seconds without reports: stale values are no values.
    h.record(s, kUtc0 + 11, t0 + 11s);
    const auto& late = h.at(2);
    for (rx::Series k : {rx::Series::Pdop, rx::Series::North, rx::Series::BiasNs})
        EXPECT_TRUE(std::isnan(late.value(k))) << rx::series_name(k);
    EXPECT_EQ(late.value(rx::Series::SatsTracked), 3); // satellites age out after 30 s
}

// Both ways of taking memory keep the same samples; only when the memory is taken differs.
TEST(History, WrapsGapsAndClockSteps) {
    for (const auto memory : {rx::HistoryMemory::AsSamplesArrive, rx::HistoryMemory::Upfront}) {
        SCOPED_TRACE(memory == rx::HistoryMemory::Upfront ? "upfront" : "as samples arrive");
        rx::ReceiverState s;
        rx::History h(60s, memory);
        EXPECT_EQ(h.full_bytes(), 60 * rx::kBytesPerSecond);
        EXPECT_EQ(h.memory_bytes(), memory == rx::HistoryMemory::Upfront ? h.full_bytes() : 0u);
        EXPECT_EQ(h.size(), 0u);
        rx::MonoTime now = t0;
        std::int64_t utc = kUtc0;
        for (int i = 0; i < 100; ++i, utc += (i == 80 ? 5 : 1), now += 1s) {
            timing_second(s, now, i);
            h.record(s, utc, now);
        }
        ASSERT_EQ(h.size(), 60u);
        EXPECT_EQ(h.at(0).value(rx::Series::BiasNs), 40);
        const std::int64_t last = h.last_second();
        EXPECT_EQ(last, kUtc0 + 99 + 4);

        // Sample 80 came five seconds after 79: four seconds of gap, not bridged.
        const auto bias = h.series(rx::Series::BiasNs, kUtc0 + 78, kUtc0 + 86);
        ASSERT_EQ(bias.size(), 9u);
        EXPECT_EQ(bias[0], 78);
        EXPECT_EQ(bias[1], 79);
        for (int k = 2; k < 6; ++k)
            EXPECT_TRUE(std::isnan(bias[static_cast<std::size_t>(k)])) << k;
        EXPECT_EQ(bias[6], 80);
        EXPECT_EQ(bias[8], 82);

        // The same second again replaces its sample; a second before the newest is dropped.
        timing_second(s, now, 500);
        h.record(s, last, now);
        EXPECT_EQ(h.size(), 60u);
        EXPECT_EQ(h.at(59).value(rx::Series::BiasNs), 500);
        h.record(s, last - 30, now);
        EXPECT_EQ(h.last_second(), last);
        EXPECT_EQ(h.size(), 60u);

        // A shorter length keeps the newest samples.
        h.set_length(1s); // clamped to a minute
        EXPECT_EQ(h.length(), 60s);
        h.set_length(30h);
        EXPECT_EQ(h.length(), 24h);
        h.set_length(60s);
        EXPECT_EQ(h.size(), 60u);
        EXPECT_EQ(h.at(59).value(rx::Series::BiasNs), 500);

        // A longer length keeps every sample, in order, and fills on behind them.
        h.set_length(120s);
        EXPECT_EQ(h.memory_bytes(),
                  memory == rx::HistoryMemory::Upfront ? h.full_bytes() : 60 * rx::kBytesPerSecond);
        timing_second(s, now + 1s, 501);
        h.record(s, last + 1, now + 1s);
        ASSERT_EQ(h.size(), 61u);
        EXPECT_EQ(h.at(0).value(rx::Series::BiasNs), 40);
        EXPECT_EQ(h.at(59).value(rx::Series::BiasNs), 500);
        EXPECT_EQ(h.at(60).value(rx::Series::BiasNs), 501);
        h.clear();
        EXPECT_EQ(h.size(), 0u);
        EXPECT_EQ(h.memory_bytes(), memory == rx::HistoryMemory::Upfront ? h.full_bytes() : 0u);
    }
}

TEST(History, MemoryAtTheLongestLength) {
    rx::History h(24h);
    EXPECT_EQ(rx::kBytesPerSecond, 48u);
    EXPECT_LT(h.full_bytes(), 8u * 1024 * 1024);
    EXPECT_EQ(rx::iso8601_utc(kUtc0 + 3661), "2026-12-25T01:01:01Z");
    EXPECT_EQ(rx::iso8601_utc(951782400), "2000-02-29T00:00:00Z");
}

TEST(History, CsvExport) {
    rx::ReceiverState s;
    rx::History h;
    timing_second(s, t0, 12.5);
    h.record(s, kUtc0, t0);
    h.record(s, kUtc0 + 1, t0 + 1s);
    h.record(s, kUtc0 + 20, t0 + 20s); // after a gap, and stale
    const rx::Series cols[] = {rx::Series::SatsUsed, rx::Series::Pdop, rx::Series::BiasNs};
    EXPECT_EQ(rx::export_csv(h, kUtc0, kUtc0 + 20, cols), "time,sats_used,pdop,bias_ns\r\n"
                                                          "2026-12-25T00:00:00Z,2,1.9,12.5\r\n"
                                                          "2026-12-25T00:00:01Z,2,1.9,12.5\r\n"
                                                          "2026-12-25T00:00:20Z,2,,\r\n");
    // The span bounds are inclusive; all series by default.
    const std::string all = rx::export_csv(h, kUtc0 + 1, kUtc0 + 1);
    EXPECT_EQ(all.substr(0, all.find('\r')),
              "time,sats_used,sats_tracked,pdop,north_m,east_m,up_m,bias_ns,bias_rate_ppb,"
              "pps_quantization_ns");
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2);
    EXPECT_EQ(rx::export_csv(h, kUtc0 + 2, kUtc0 + 19, cols), "time,sats_used,pdop,bias_ns\r\n");
}

} // namespace

namespace {

// A simulated timing receiver's byte stream through the console parser into the state, one
// history sample a second, and the stability of its bias: the whole path the charts use.
TEST(History, FromASimulatedTimingReceiver) {
    sim::Config cfg;
    cfg.personality = sim::Personality::Timing;
    auto rcv = std::make_unique<sim::Receiver>();
    sim::init(*rcv, cfg);
    rx::ReceiverState state;
    rx::History h;
    korb::KORBPKT parser{};
    std::vector<std::uint8_t> buf(1u << 16);
    std::uint64_t decoded = 0;
    for (int second = 0; second < 120; ++second) {
        sim::advance(*rcv, 1000);
        const rx::MonoTime now = t0 + std::chrono::seconds(second);
        const std::size_t n = sim::take_output(*rcv, buf);
        for (std::size_t i = 0; i < n; ++i) {
            korb::korb_input_proc(parser, buf[i]);
            if (parser.status == korb::ParseComplete)
                decoded += rx::update(state, parser, now) != rx::ChangedNothing;
        }
        h.record(state, kUtc0 + second, now);
    }
    ASSERT_GT(decoded, 200u);
    EXPECT_TRUE(rx::valid_time(state, t0 + 119s));
    EXPECT_STREQ(state.time.source, "rpt_0x8FAB");
    EXPECT_EQ(state.time.week, sim::gps_week(*rcv));
    EXPECT_TRUE(state.timing.has_supplemental);
    EXPECT_NEAR(state.timing.bias_ns, rcv->fix.bias_m / 299792458.0 * 1e9, 1e-2);

    ASSERT_EQ(h.size(), 120u);
    const auto bias = h.series(rx::Series::BiasNs, h.first_second(), h.last_second());
    std::size_t with_value = 0;
    for (double v : bias)
        with_value += std::isfinite(v);
    EXPECT_GT(with_value, 100u); // all but the seconds before the first fix
    std::vector<double> phase;
    for (double v : bias)
        phase.push_back(v * 1e-9);
    const auto curve = rx::stability_curve(rx::Deviation::Oadev, phase, 1.0);
    ASSERT_FALSE(curve.empty());
    EXPECT_GT(curve.front().value, 0);
    EXPECT_EQ(curve.front().terms, with_value - 2);
}

} // namespace
