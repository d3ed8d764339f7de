// The plot models of the sky plot, signal levels, charts and frequency stability windows.
#include "watch/plot_models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace watch {

namespace {

// Turns receiver state, sample history and stability results into plot data and short texts, with
// no drawing and no state kept between calls. The satellite views first decide from the levels
// which unit the receiver reports, then take colours, legend or axis title from that choice. The
// history views pick samples by UTC second, thin them into buckets and fit the y axis last, once
// every series is complete. For the stability window, bias samples become three curves first, and
// that one result then feeds both the log-log plot and the CSV text. NaN stands for a missing
// value throughout and breaks a line instead of being drawn.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Ordered from the highest lower bound down, because the lookup takes the first band that fits.
// The last bound is low enough to catch every real level.
constexpr LevelBand kBands[] = {
    {40, ">= 40 dB-Hz", ui::kPlotPalette[2]},
    {30, "30-40 dB-Hz", ui::kPlotPalette[0]},
    {20, "20-30 dB-Hz", ui::kPlotPalette[1]},
    {-1e9, "< 20 dB-Hz", ui::kPlotPalette[3]},
};
constexpr LevelBand kAmuBands[] = {
    {12, ">= 12 AMU", ui::kPlotPalette[2]},
    {8, "8-12 AMU", ui::kPlotPalette[0]},
    {4, "4-8 AMU", ui::kPlotPalette[1]},
    {-1e9, "< 4 AMU", ui::kPlotPalette[3]},
};

// Min and max of the finite values, widened a little so flat lines stay visible.
void fit_axis(ui::PlotAxis& a, const std::vector<ui::PlotSeries>& series) {
    // Starting at plus and minus infinity lets the first finite value replace both ends.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& s : series)
        for (const auto& p : s.points)
            if (std::isfinite(p.y)) {
                lo = std::min(lo, p.y);
                hi = std::max(hi, p.y);
            }
    // Still infinite means no finite value was found, as with no series or only NaN points; a
    // plain 0 to 1 axis is used then.
    if (!std::isfinite(lo)) {
        a.min = 0;
        a.max = 1;
        return;
    }
    // Values from 0 to 100 get a pad of 5, so the axis runs from -5 to 105. A flat line has no
    // range to take 5 % of: at 1.8 it gets 0.5 (1.3 to 2.3), at 200 it gets 20 (180 to 220).
    const double pad = hi > lo ? (hi - lo) * 0.05 : std::max(std::abs(hi) * 0.1, 0.5);
    a.min = lo - pad;
    a.max = hi + pad;
}

// Used for chart legends and hover text alike. The switch has no default, so a compiler can warn
// when a new series lacks a caption.
const char* series_caption(rx::Series s) {
    switch (s) {
    case rx::Series::SatsUsed: return "Satellites used";
    case rx::Series::SatsTracked: return "Satellites tracked";
    case rx::Series::Pdop: return "PDOP";
    case rx::Series::North: return "North (m)";
    case rx::Series::East: return "East (m)";
    case rx::Series::Up: return "Up (m)";
    case rx::Series::BiasNs: return "Bias (ns)";
    case rx::Series::BiasRatePpb: return "Bias rate (ppb)";
    case rx::Series::PpsQuantizationNs: return "PPS quantization (ns)";
    }
    return "?";
}

std::string hh_mm_ss(std::int64_t utc_second) {
    const std::string iso = rx::iso8601_utc(utc_second); // 2026-12-24T18:30:05Z
    // Characters 11 to 18 are the time of day, 18:30:05 in the example; a shorter text is passed
    // on whole rather than cut.
    return iso.size() >= 19 ? iso.substr(11, 8) : iso;
}

} // namespace

// A single level at or above the ceiling settles it for dB-Hz. An empty list, or one without
// levels, counts as AMU. The whole list is examined, stale satellites included.
bool levels_in_amu(const rx::ReceiverState& s) {
    for (const rx::Satellite& sat : s.satellites.list)
        if (sat.has_level && sat.level >= kAmuCeiling)
            return false;
    return true;
}

std::span<const LevelBand> level_bands(bool amu) {
    if (amu)
        return kAmuBands;
    return kBands;
}

// Lower bounds are inclusive: 40 dB-Hz gets the top band, 39.9 the next one.
ui::Color level_color(double level, bool amu) {
    const auto bands = level_bands(amu);
    for (const LevelBand& b : bands)
        if (level >= b.from)
            return b.color;
    // Reached when no comparison holds, as for a NaN level, which gets the lowest band's colour.
    return bands.back().color;
}

ui::PlotData sky_plot(const rx::ReceiverState& s, rx::MonoTime now) {
    ui::PlotData d;
    d.type = ui::PlotData::Type::Polar;
    d.empty_text = "No satellite positions";
    // Decided once for the whole plot, so that marks and legend use the same bands.
    const bool amu = levels_in_amu(s);
    for (const rx::Satellite& sat : s.satellites.list) {
        if (!sat.has_position)
            continue;
        ui::PlotMark m;
        m.x = sat.az_deg;
        // Keeps the mark inside the polar plot when the reported elevation lies below the horizon
        // or above the zenith.
        m.y = std::clamp(sat.el_deg, 0.0, 90.0);
        m.label = std::to_string(sat.prn);
        m.color = sat.has_level ? level_color(sat.level, amu) : ui::kGrey;
        m.filled = sat.used;
        m.faded = rx::satellite_stale(s, sat, now);
        d.marks.push_back(std::move(m));
    }
    for (const LevelBand& b : level_bands(amu))
        d.legend.push_back({b.text, b.color});
    d.legend.push_back({"no level", ui::kGrey});
    return d;
}

ui::PlotData signal_bars(const rx::ReceiverState& s, rx::MonoTime now) {
    ui::PlotData d;
    d.type = ui::PlotData::Type::Bars;
    d.empty_text = "No satellites tracked";
    d.x.title = "PRN";
    d.y.title = levels_in_amu(s) ? "Level (AMU)" : "Level (dB-Hz)";
    d.y.min = 0;
    d.y.max = 55;
    for (const rx::Satellite& sat : rx::current_satellites(s, now)) {
        if (!sat.has_level)
            continue;
        ui::PlotMark m;
        // The position is the number of bars so far, not the PRN, so a satellite skipped for want
        // of a level leaves no hole.
        m.x = static_cast<double>(d.marks.size());
        m.y = sat.level;
        m.label = std::to_string(sat.prn);
        m.color = sat.used ? ui::kPlotPalette[0] : ui::kPlotPalette[1];
        m.filled = sat.used;
        // The axis stays at 55 until a level exceeds it, then grows in steps of 5: a level of 56.2
        // gives 60.
        d.y.max = std::max(d.y.max, std::ceil(sat.level / 5.0) * 5.0);
        d.marks.push_back(std::move(m));
    }
    d.legend = {{"used (solid)", ui::kPlotPalette[0]}, {"not used (hatched)", ui::kPlotPalette[1]}};
    return d;
}

std::string sky_summary(const rx::ReceiverState& s, rx::MonoTime now) {
    const std::vector<rx::Satellite> sats = rx::current_satellites(s, now);
    if (sats.empty())
        return "No satellites";
    int used = 0;
    // Points into the local vector, which must stay unchanged until the text is built.
    const rx::Satellite* best = nullptr;
    for (const rx::Satellite& sat : sats) {
        used += sat.used ? 1 : 0;
        // The strict comparison keeps the earlier satellite when two levels are equal.
        if (sat.has_level && (best == nullptr || sat.level > best->level))
            best = &sat;
    }
    char text[128];
    int n = std::snprintf(text, sizeof text, "%zu satellite%s, %d used", sats.size(),
                          sats.size() == 1 ? "" : "s", used);
    // The second part is written from offset n, over the first part's terminator, with the buffer
    // size reduced by the same amount.
    if (best != nullptr && n > 0) {
        if (best->has_position)
            std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                          "; strongest PRN %d at %.0f\xC2\xB0 elevation", best->prn, best->el_deg);
        else
            std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "; strongest PRN %d",
                          best->prn);
    }
    return text;
}

std::span<const ChartSpan> chart_spans() {
    static constexpr ChartSpan kSpans[] = {
        {60, "1 min"}, {600, "10 min"}, {3600, "1 h"}, {6 * 3600, "6 h"}, {24 * 3600, "24 h"}};
    return kSpans;
}

std::span<const HistoryLength> history_lengths() {
    static constexpr HistoryLength kLengths[] = {
        {1, "1 h"}, {6, "6 h"}, {12, "12 h"}, {24, "24 h"}};
    // These tie the table to the history's own limits: changing the default or the maximum there
    // without adapting the rows here stops the build.
    static_assert(kLengths[kDefaultHistoryLength].hours * 3600 == rx::kDefaultHistory.count());
    static_assert(kLengths[std::size(kLengths) - 1].hours * 3600 == rx::kMaxHistory.count());
    return kLengths;
}

std::vector<rx::Series> chart_series(const rx::History& h) {
    std::vector<rx::Series> out{rx::Series::SatsUsed, rx::Series::SatsTracked, rx::Series::Pdop,
                                rx::Series::North,    rx::Series::East,        rx::Series::Up};
    bool timing = false;
    // One finite bias anywhere in the history is enough, and the search ends there.
    for (std::size_t i = 0; i < h.size() && !timing; ++i)
        timing = std::isfinite(h.at(i).bias_ns);
    if (timing)
        out.insert(out.end(),
                   {rx::Series::BiasNs, rx::Series::BiasRatePpb, rx::Series::PpsQuantizationNs});
    return out;
}

ui::PlotData chart(const rx::History& h, std::span<const rx::Series> series, std::int64_t span) {
    ui::PlotData d;
    d.type = ui::PlotData::Type::Cartesian;
    d.empty_text = "No samples yet";
    d.x.time = true;
    d.x.title = "UTC";
    const std::int64_t to = h.size() == 0 ? 0 : h.last_second();
    // Both ends are inclusive, hence the + 1: a span of 600 ending at second 1000 starts at 401.
    const std::int64_t from = to - span + 1;
    d.x.min = static_cast<double>(from);
    d.x.max = static_cast<double>(to);
    std::size_t colour = 0;
    for (rx::Series s : series) {
        ui::PlotSeries ps;
        ps.name = series_caption(s);
        ps.color = ui::kPlotPalette[colour++ % ui::kPlotPalette.size()];
        if (h.size() != 0) {
            const auto [first, last] = h.span(from, to);
            // Rounded up so the bucket limit holds: 3600 s gives 3 s buckets, 86400 s gives 58 s
            // buckets, 1490 of them. Spans up to 1500 s keep one bucket per second.
            const std::int64_t step =
                std::max<std::int64_t>(1, (span + kChartPoints - 1) / kChartPoints);
            // Each bucket of step seconds gives its lowest and highest value; a bucket without
            // a value breaks the line.
            std::int64_t bucket = -1;
            double lo = kNaN, hi = kNaN;
            // Writes out the bucket collected so far; -1 means none has been started. The x is the
            // start of the bucket, not the second of the extreme value. Low and high share that x,
            // which draws a vertical stroke and keeps short spikes visible.
            auto flush = [&] {
                if (bucket < 0)
                    return;
                const double x = static_cast<double>(from + bucket * step);
                ps.points.push_back({x, lo});
                if (step > 1 && hi != lo)
                    ps.points.push_back({x, hi});
            };
            for (std::size_t i = first; i < last; ++i) {
                const rx::HistorySample& smp = h.at(i);
                const std::int64_t b = (smp.utc_second - from) / step;
                if (b != bucket) {
                    flush();
                    // A NaN point goes into the first absent bucket, otherwise the line would join
                    // the samples on both sides. One point is enough however long the gap is.
                    if (bucket >= 0 && b > bucket + 1) // missing seconds between
                        ps.points.push_back(
                            {static_cast<double>(from + (bucket + 1) * step), kNaN});
                    bucket = b;
                    // NaN marks a bucket without a value yet; if none of its samples has one, the
                    // flush writes NaN and the line breaks there.
                    lo = hi = kNaN;
                }
                const double v = smp.value(s);
                if (std::isfinite(v)) {
                    lo = std::isfinite(lo) ? std::min(lo, v) : v;
                    hi = std::isfinite(hi) ? std::max(hi, v) : v;
                }
            }
            // The loop flushes only when the bucket changes, so the last one is still pending
            // here.
            flush();
        }
        d.series.push_back(std::move(ps));
    }
    // Must follow the loop, since it reads the finished points of all series.
    fit_axis(d.y, d.series);
    return d;
}

// Rounds x to a whole second and lists every given series that has a finite value there, separated
// by commas. A second with no sample and a sample with no values give different texts.
std::string chart_hover(const rx::History& h, std::span<const rx::Series> series, double x) {
    if (h.size() == 0 || series.empty())
        return {};
    const auto t = static_cast<std::int64_t>(std::llround(x));
    const auto [first, last] = h.span(t, t);
    if (first == last)
        return "no sample at " + hh_mm_ss(t);
    const rx::HistorySample& smp = h.at(first);
    std::string out;
    char text[64];
    for (rx::Series s : series) {
        const double v = smp.value(s);
        if (!std::isfinite(v))
            continue;
        std::snprintf(text, sizeof text, "%s%s %.6g", out.empty() ? "" : ", ", series_caption(s),
                      v);
        out += text;
    }
    return (out.empty() ? "no value" : out) + " at " + hh_mm_ss(t);
}

// Counts a run at its first NaN, so NaN, NaN, 1, NaN makes two gaps.
std::size_t gap_count(std::span<const double> v) {
    std::size_t gaps = 0;
    bool in_gap = false;
    for (double x : v) {
        const bool nan = std::isnan(x);
        if (nan && !in_gap)
            ++gaps;
        in_gap = nan;
    }
    return gaps;
}

StabilityCurves stability_curves(std::span<const double> bias_ns) {
    StabilityCurves c;
    c.samples = bias_ns.size();
    c.gaps = gap_count(bias_ns);
    std::vector<double> phase(bias_ns.begin(), bias_ns.end());
    for (double& x : phase)
        x *= 1e-9; // phase in seconds; NaN stays NaN
    // The 1.0 is the sample spacing in seconds: one bias value per second, with NaN holding the
    // place of a missing one.
    c.oadev = rx::stability_curve(rx::Deviation::Oadev, phase, 1.0);
    c.mdev = rx::stability_curve(rx::Deviation::Mdev, phase, 1.0);
    // Built point by point from MDEV, so equal indexes in both vectors mean the same tau; the CSV
    // relies on this.
    for (const rx::StabilityPoint& p : c.mdev)
        c.tdev.push_back(rx::tdev_of(p));
    return c;
}

ui::PlotData stability_plot(const StabilityCurves& c) {
    ui::PlotData d;
    d.type = ui::PlotData::Type::Cartesian;
    d.empty_text = "Too few bias samples (needs 3 s without gaps)";
    d.x = {"tau (s)", 1, 10, true, false};
    d.y = {"deviation (OADEV, MDEV; TDEV in s)", 1e-12, 1e-6, true, false};
    const std::vector<rx::StabilityPoint>* curves[] = {&c.oadev, &c.mdev, &c.tdev};
    const char* names[] = {"OADEV", "MDEV", "TDEV (s)"};
    double lo = std::numeric_limits<double>::infinity(), hi = 0, tau_max = 1;
    for (std::size_t k = 0; k < 3; ++k) {
        ui::PlotSeries s{names[k], ui::kPlotPalette[k], {}};
        for (const rx::StabilityPoint& p : *curves[k]) {
            // A logarithmic axis cannot show zero or negative values; written this way the test
            // drops NaN too.
            if (!(p.value > 0))
                continue;
            s.points.push_back({p.tau, p.value});
            lo = std::min(lo, p.value);
            hi = std::max(hi, p.value);
            tau_max = std::max(tau_max, p.tau);
        }
        d.series.push_back(std::move(s));
    }
    // Widens the y axis to whole decades: values from 3e-11 to 4e-9 give 1e-11 to 1e-8. Without a
    // drawable point the preset range stays.
    if (hi > 0) {
        d.y.min = std::pow(10.0, std::floor(std::log10(lo)));
        d.y.max = std::pow(10.0, std::ceil(std::log10(hi)));
        // When all values equal one exact power of ten, both ends coincide, so a decade is added
        // above.
        if (d.y.max <= d.y.min)
            d.y.max = d.y.min * 10;
    }
    // At least one decade from 1 to 10; a largest tau of 300 gives 1000.
    d.x.max = std::max(10.0, std::pow(10.0, std::ceil(std::log10(tau_max))));
    return d;
}

std::string stability_csv(const StabilityCurves& c) {
    std::string out = "tau_s,oadev,oadev_terms,mdev,mdev_terms,tdev_s,tdev_terms\r\n";
    char row[160];
    // OADEV sets the rows; MDEV and TDEV are looked up by tau. The exact comparison needs both
    // curves to carry identical tau values.
    for (std::size_t i = 0; i < c.oadev.size(); ++i) {
        const rx::StabilityPoint& o = c.oadev[i];
        std::snprintf(row, sizeof row, "%g,%.6e,%zu", o.tau, o.value, o.terms);
        out += row;
        const auto mi = static_cast<std::size_t>(
            std::find_if(c.mdev.begin(), c.mdev.end(),
                         [&](const rx::StabilityPoint& p) { return p.tau == o.tau; }) -
            c.mdev.begin());
        if (mi < c.mdev.size()) {
            std::snprintf(row, sizeof row, ",%.6e,%zu,%.6e,%zu", c.mdev[mi].value, c.mdev[mi].terms,
                          c.tdev[mi].value, c.tdev[mi].terms);
            out += row;
        } else {
            // Four commas leave the four MDEV and TDEV columns empty, so each row keeps its seven
            // fields.
            out += ",,,,";
        }
        out += "\r\n";
    }
    return out;
}

} // namespace watch
