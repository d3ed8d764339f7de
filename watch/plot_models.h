// What the plot windows draw, computed from the receiver state, the history and the stability
// curves: pure functions from data to ui::PlotData, so tests check them without pixels.
#pragma once

#include "rx/history.h"
#include "rx/receiver_state.h"
#include "rx/stability.h"
#include "ui/plot.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace watch {

// The level bands of the sky plot's legend, lower bounds in the receiver's unit.
struct LevelBand {
    double from;
    const char* text;
    ui::Color color;
};
// Older receivers report AMU (rarely above 25), newer ones dB-Hz (30 to 50 under open sky):
// levels all below the ceiling are taken as AMU.
inline constexpr double kAmuCeiling = 25;
bool levels_in_amu(const rx::ReceiverState& s);
std::span<const LevelBand> level_bands(bool amu);
ui::Color level_color(double level, bool amu);

// One mark per satellite with a position: azimuth/elevation, PRN label, filled when used,
// faded when not heard within the satellite age.
ui::PlotData sky_plot(const rx::ReceiverState& s, rx::MonoTime now);
// One bar per tracked satellite with a level, in PRN order.
ui::PlotData signal_bars(const rx::ReceiverState& s, rx::MonoTime now);
// "12 satellites, 9 used; strongest PRN 14 at 78° elevation".
std::string sky_summary(const rx::ReceiverState& s, rx::MonoTime now);

// The chart spans, shortest first, and their button captions.
struct ChartSpan {
    std::int64_t seconds;
    const char* caption;
};
std::span<const ChartSpan> chart_spans();
// How long each port's history may be, shortest first, and the choice's captions; the
// default is the second (rx::kDefaultHistory).
struct HistoryLength {
    std::int64_t hours;
    const char* caption;
};
std::span<const HistoryLength> history_lengths();
inline constexpr std::size_t kDefaultHistoryLength = 1;
// At most this many buckets per chart; each gives its lowest and highest value.
inline constexpr std::int64_t kChartPoints = 1500;

// The series a chart shows for this receiver: the timing ones only when it reports them.
std::vector<rx::Series> chart_series(const rx::History& h);
// The series over the last span seconds up to the newest sample; x in UTC seconds, NaN for
// missing seconds so the line breaks.
ui::PlotData chart(const rx::History& h, std::span<const rx::Series> series, std::int64_t span);
// "PDOP 1.8 at 18:30:05" for the point nearest x (UTC second) of the first series with a value.
std::string chart_hover(const rx::History& h, std::span<const rx::Series> series, double x);

// The stability curves of one bias series.
struct StabilityCurves {
    std::vector<rx::StabilityPoint> oadev, mdev, tdev;
    std::size_t samples = 0, gaps = 0; // seconds in the span, runs of missing seconds
};
StabilityCurves stability_curves(std::span<const double> bias_ns);
// OADEV and MDEV (dimensionless) and TDEV (seconds) on log-log axes.
ui::PlotData stability_plot(const StabilityCurves& c);
// "tau_s,oadev,oadev_terms,mdev,mdev_terms,tdev_s,tdev_terms" then one row per tau.
std::string stability_csv(const StabilityCurves& c);
// Runs of NaN in the series.
std::size_t gap_count(std::span<const double> v);

} // namespace watch
