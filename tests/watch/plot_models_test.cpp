// The plot models as data: satellites into sky marks and bars, history into chart points for a
// span (gaps break lines, long spans are bucketed), bias into stability curves and their CSV.
#include "watch/plot_models.h"
#include "watch/port_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace std::chrono_literals;

const rx::MonoTime kNow = rx::MonoTime{} + 1h;
constexpr std::int64_t kT0 = 1798156800; // 2026-12-24T00:00:00Z

rx::Satellite sat(int prn, double az, double el, float level, bool used, rx::MonoTime heard,
                  bool has_position = true, bool has_level = true) {
    rx::Satellite s;
    s.prn = prn;
    s.az_deg = az;
    s.el_deg = el;
    s.has_position = has_position;
    s.level = level;
    s.has_level = has_level;
    s.used = used;
    s.host = heard;
    return s;
}

rx::ReceiverState sky() {
    rx::ReceiverState s;
    s.satellites.stamp = rx::Stamp{true, true, kNow, -1};
    s.satellites.list = {
        sat(3, 45, 10, 22, false, kNow),
        sat(14, 200, 78, 47, true, kNow),
        sat(20, 300, 30, 35, true, kNow - 40s),       // not heard for the ageing time
        sat(25, 0, 0, 41, true, kNow, false),         // no position yet
        sat(31, 90, 95, 0, false, kNow, true, false), // elevation past the zenith, no level
    };
    return s;
}

TEST(SkyPlot, EachSatelliteWithAPositionIsAMarkFilledWhenUsedFadedWhenAged) {
    const ui::PlotData d = watch::sky_plot(sky(), kNow);
    EXPECT_EQ(d.type, ui::PlotData::Type::Polar);
    struct Want {
        const char* prn;
        double az, el;
        bool filled, faded;
        ui::Color color;
    } want[] = {
        {"3", 45, 10, false, false, watch::level_color(22, false)},
        {"14", 200, 78, true, false, watch::level_color(47, false)},
        {"20", 300, 30, true, true, watch::level_color(35, false)},
        {"31", 90, 90, false, false, ui::kGrey},
    };
    ASSERT_EQ(d.marks.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const ui::PlotMark& m = d.marks[i];
        EXPECT_EQ(m.label, want[i].prn);
        EXPECT_DOUBLE_EQ(m.x, want[i].az) << m.label;
        EXPECT_DOUBLE_EQ(m.y, want[i].el) << m.label;
        EXPECT_EQ(m.filled, want[i].filled) << m.label;
        EXPECT_EQ(m.faded, want[i].faded) << m.label;
        EXPECT_EQ(m.color, want[i].color) << m.label;
    }
    // The bands differ, and the legend names each colour drawn.
    EXPECT_FALSE(watch::level_color(22, false) == watch::level_color(47, false));
    for (const ui::PlotMark& m : d.marks)
        EXPECT_TRUE(std::any_of(d.legend.begin(), d.legend.end(),
                                [&](const ui::PlotLegendEntry& e) { return e.color == m.color; }))
            << m.label;
}

TEST(SkyPlot, SummaryCountsHeardSatellitesAndNamesTheStrongest) {
    EXPECT_EQ(watch::sky_summary(sky(), kNow),
              "4 satellites, 2 used; strongest PRN 14 at 78\xC2\xB0 elevation");
    EXPECT_EQ(watch::sky_summary(rx::ReceiverState{}, kNow), "No satellites");
}

TEST(SignalBars, OneBarPerHeardSatelliteWithALevelInPrnOrder) {
    const ui::PlotData d = watch::signal_bars(sky(), kNow);
    ASSERT_EQ(d.marks.size(), 3u); // 20 aged, 31 without level
    const char* prns[] = {"3", "14", "25"};
    const bool used[] = {false, true, true};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d.marks[i].label, prns[i]);
        EXPECT_DOUBLE_EQ(d.marks[i].x, static_cast<double>(i));
        EXPECT_EQ(d.marks[i].filled, used[i]);
    }
    EXPECT_DOUBLE_EQ(d.marks[1].y, 47);
    EXPECT_FALSE(d.marks[0].color == d.marks[1].color); // and hatched against solid
    EXPECT_EQ(d.y.title, "Level (dB-Hz)");
    // Levels all under the AMU ceiling are AMU, banded on that scale.
    rx::ReceiverState amu;
    amu.satellites.list = {sat(5, 10, 40, 14, true, kNow), sat(6, 20, 10, 5, false, kNow)};
    EXPECT_EQ(watch::signal_bars(amu, kNow).y.title, "Level (AMU)");
    const ui::PlotData s = watch::sky_plot(amu, kNow);
    EXPECT_EQ(s.marks[0].color, watch::level_color(14, true));
    EXPECT_FALSE(s.marks[0].color == s.marks[1].color);
    EXPECT_EQ(s.legend.front().text, ">= 12 AMU");
}

// A history with bias every second but the listed ones.
rx::History bias_history(std::int64_t seconds, std::initializer_list<std::int64_t> missing = {}) {
    rx::History h(rx::kMaxHistory);
    rx::ReceiverState st;
    for (std::int64_t i = 0; i < seconds; ++i) {
        if (std::find(missing.begin(), missing.end(), i) != missing.end())
            continue;
        const rx::MonoTime now = kNow + std::chrono::seconds(i);
        st.timing.bias_ns = 100.0 + static_cast<double>(i % 7);
        st.timing.bias_rate_ppb = 0.5;
        st.timing.stamp = rx::Stamp{true, true, now, -1};
        h.record(st, kT0 + i, now);
    }
    return h;
}

constexpr rx::Series kBias[] = {rx::Series::BiasNs};

TEST(Chart, ASpanShowsItsSecondsAndAMissingSecondBreaksTheLine) {
    const rx::History h = bias_history(120, {110});
    const ui::PlotData d = watch::chart(h, kBias, 20); // seconds 100..119
    EXPECT_DOUBLE_EQ(d.x.min, static_cast<double>(kT0 + 100));
    EXPECT_DOUBLE_EQ(d.x.max, static_cast<double>(kT0 + 119));
    ASSERT_EQ(d.series.size(), 1u);
    const auto& pts = d.series[0].points;
    ASSERT_EQ(pts.size(), 20u); // 19 samples and the break
    EXPECT_DOUBLE_EQ(pts.front().x, static_cast<double>(kT0 + 100));
    EXPECT_DOUBLE_EQ(pts.front().y, 100.0 + 100 % 7);
    EXPECT_TRUE(std::isnan(pts[10].y));
    EXPECT_DOUBLE_EQ(pts[11].x, static_cast<double>(kT0 + 111));
    EXPECT_LE(d.y.min, 100.0);
    EXPECT_GE(d.y.max, 106.0);
}

TEST(Chart, LongSpansAreBucketedKeepingLowAndHigh) {
    const rx::History h = bias_history(6 * 3600);
    const ui::PlotData d = watch::chart(h, kBias, 6 * 3600);
    const auto& pts = d.series[0].points;
    EXPECT_LE(pts.size(), 2u * static_cast<std::size_t>(watch::kChartPoints) + 2);
    double lo = 1e9, hi = -1e9;
    for (const auto& p : pts) {
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
    EXPECT_DOUBLE_EQ(lo, 100);
    EXPECT_DOUBLE_EQ(hi, 106);
}

TEST(Chart, TimingSeriesOnlyForReceiversThatReportBias) {
    EXPECT_EQ(watch::chart_series(bias_history(5)).size(), rx::kSeriesCount);
    EXPECT_EQ(watch::chart_series(rx::History{}).size(), 6u);
}

TEST(Stability, GapsAreCountedAndNeverBridged) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two noisy pieces with a huge step across the gap: bridging it would blow up OADEV.
    std::vector<double> bias;
    unsigned n = 1;
    auto noise = [&n] { return static_cast<double>((n = n * 1103515245u + 12345u) >> 28); };
    for (int i = 0; i < 300; ++i)
        bias.push_back(noise());
    bias.push_back(nan);
    bias.push_back(nan);
    for (int i = 0; i < 300; ++i)
        bias.push_back(1e6 + noise());
    const watch::StabilityCurves c = watch::stability_curves(bias);
    EXPECT_EQ(c.samples, 602u);
    EXPECT_EQ(c.gaps, 1u);
    ASSERT_FALSE(c.oadev.empty());
    EXPECT_DOUBLE_EQ(c.oadev[0].tau, 1);
    for (const auto& p : c.oadev)
        EXPECT_LT(p.value, 1e-7) << "tau " << p.tau; // steps of ns, not the 1 ms jump
    ASSERT_EQ(c.tdev.size(), c.mdev.size());
    const ui::PlotData d = watch::stability_plot(c);
    EXPECT_TRUE(d.x.log);
    EXPECT_TRUE(d.y.log);
    ASSERT_EQ(d.series.size(), 3u);
    EXPECT_EQ(d.series[0].points.size(), c.oadev.size());
    const std::string csv = watch::stability_csv(c);
    EXPECT_EQ(csv.substr(0, csv.find('\r')),
              "tau_s,oadev,oadev_terms,mdev,mdev_terms,tdev_s,tdev_terms");
    EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')),
              c.oadev.size() + 1);
}

TEST(Stability, TooShortASeriesGivesNoCurve) {
    const watch::StabilityCurves c = watch::stability_curves(std::vector<double>{1, 2});
    EXPECT_TRUE(c.oadev.empty());
    EXPECT_TRUE(watch::stability_plot(c).series[0].points.empty());
}

// A navigation receiver answers the time query once; its fixes then go on every second. Its
// history's seconds follow that last answer on the monotonic clock, and stop when the
// receiver says its time is not valid or after the carry limit.
TEST(ReceiverSecond, CarriesTheLastFreshTimeAndStopsWhereTheReceiverSaysNoTime) {
    rx::ReceiverState s;
    s.time.stamp = {true, true, kNow, 345600};
    s.time.week = 2450; // 2026-12-20 is the week's Sunday
    s.time.tow = 345600.25;
    s.time.utc_offset = 18;
    s.time.utc_offset_valid = true;
    watch::ReceiverClockAnchor anchor;
    const auto fresh = watch::receiver_second(s, kNow, anchor);
    ASSERT_TRUE(fresh);
    struct Case {
        std::chrono::seconds later;
        bool time_valid;
        std::optional<std::int64_t> second;
    } cases[] = {
        {3s, true, *fresh + 3},     // still fresh
        {30s, true, *fresh + 30},   // stale: carried
        {600s, true, *fresh + 600}, // at the carry limit
        {601s, true, std::nullopt}, // past it
        {30s, false, std::nullopt}, // the receiver said no time
    };
    for (const Case& c : cases) {
        watch::ReceiverClockAnchor a = anchor;
        s.time.stamp.valid = c.time_valid;
        EXPECT_EQ(watch::receiver_second(s, kNow + c.later, a), c.second) << c.later.count();
    }
    watch::ReceiverClockAnchor none;
    s.time.stamp.valid = true;
    EXPECT_EQ(watch::receiver_second(s, kNow + 30s, none), std::nullopt); // nothing to carry
}

} // namespace
