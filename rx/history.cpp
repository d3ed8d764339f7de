// The per-port history ring and its CSV export.
#include "rx/history.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace rx {
namespace {

// Keeps per-second samples of the receiver state in a ring and reads them back by time. record()
// writes a sample after the newest, over it when the second repeats, or over the oldest when the
// ring is full. It drops seconds older than the newest, so samples stay in time order, which the
// binary search in span() needs. series() and export_csv() take their range from span() and read
// through at(), which maps age to ring position.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDeg = 180.0 / 3.14159265358979323846;

// The bias lives outside the float array, so the series after it move down one: BiasRatePpb is 7
// in the enum and 6 here. BiasNs itself would land on 5, the slot of Up, so callers must test for
// it first.
std::size_t slot(Series s) {
    const auto i = static_cast<std::size_t>(s);
    return i < static_cast<std::size_t>(Series::BiasNs) ? i : i - 1;
}

// One slot per second, so the length is the capacity: 10 s becomes 60 slots, 48 h becomes 86400.
// The capacity is therefore never zero.
std::size_t clamp_length(std::chrono::seconds length) {
    return static_cast<std::size_t>(std::clamp(length, kMinHistory, kMaxHistory).count());
}

} // namespace

const char* series_name(Series s) {
    switch (s) {
    case Series::SatsUsed: return "sats_used";
    case Series::SatsTracked: return "sats_tracked";
    case Series::Pdop: return "pdop";
    case Series::North: return "north_m";
    case Series::East: return "east_m";
    case Series::Up: return "up_m";
    case Series::BiasNs: return "bias_ns";
    case Series::BiasRatePpb: return "bias_rate_ppb";
    case Series::PpsQuantizationNs: return "pps_quantization_ns";
    }
    return "";
}

double HistorySample::value(Series s) const {
    return s == Series::BiasNs ? bias_ns : static_cast<double>(other[slot(s)]);
}

History::History(std::chrono::seconds length, HistoryMemory memory)
    : capacity_(clamp_length(length)), memory_(memory) {
    take_memory();
}

void History::take_memory() {
    if (memory_ == HistoryMemory::Upfront)
        ring_.resize(capacity_); // the samples sit at the front until the ring is full
}

// Copies the newest samples in logical order, so the new ring starts unwrapped with head_ at 0.
// With 100 samples cut to 60, indices 40 to 99 survive. The position sums are kept, so the running
// mean carries on.
void History::set_length(std::chrono::seconds length) {
    const std::size_t cap = clamp_length(length);
    std::vector<HistorySample> kept;
    const std::size_t keep = std::min(count_, cap);
    kept.reserve(keep);
    for (std::size_t i = count_ - keep; i < count_; ++i)
        kept.push_back(at(i));
    ring_ = std::move(kept);
    ring_.shrink_to_fit();
    capacity_ = cap;
    head_ = 0;
    count_ = keep;
    take_memory();
}

void History::clear() {
    ring_.clear();
    ring_.shrink_to_fit();
    head_ = count_ = 0;
    ecef_sum_ = {};
    ecef_count_ = 0;
    take_memory();
}

// Needs i below size(). While the ring fills, head_ is 0 and i is the position itself; once full,
// head_ 58 in a ring of 60 puts i = 3 at position 1.
const HistorySample& History::at(std::size_t i) const {
    return ring_[(head_ + i) % ring_.size()];
}

std::int64_t History::first_second() const {
    return count_ ? at(0).utc_second : 0;
}

std::int64_t History::last_second() const {
    return count_ ? at(count_ - 1).utc_second : 0;
}

void History::record(const ReceiverState& st, std::int64_t utc_second, MonoTime now) {
    if (count_ > 0 && utc_second < last_second())
        return;
    HistorySample s;
    s.utc_second = utc_second;
    s.other.fill(static_cast<float>(kNaN));
    auto put = [&](Series k, double v) {
        if (k == Series::BiasNs)
            s.bias_ns = v;
        else
            s.other[slot(k)] = static_cast<float>(v);
    };
    put(Series::BiasNs, kNaN);

    // A stale list leaves both counts NaN, while a fresh list whose satellites have all aged out
    // records 0.
    if (!satellites_stale(st, now)) {
        int tracked = 0, used = 0;
        for (const Satellite& sat : st.satellites.list)
            if (!satellite_stale(st, sat, now)) {
                ++tracked;
                used += sat.used;
            }
        put(Series::SatsTracked, tracked);
        put(Series::SatsUsed, used);
    }
    if (st.dops.stamp.valid && !stale(st.dops.stamp, now, st.settings.fix_max_age))
        put(Series::Pdop, st.dops.pdop);
    // A second sampled again must not count its position twice in the mean.
    const bool again = count_ > 0 && utc_second == last_second();
    if (fix_valid(st, now) && !again) {
        const auto& e = st.position.ecef_m;
        for (int i = 0; i < 3; ++i)
            ecef_sum_[static_cast<std::size_t>(i)] += e[static_cast<std::size_t>(i)];
        ++ecef_count_;
    }
    // The mean already includes this position: an x of 10 and then 14 gives a mean of 12 and a
    // deviation of 2, and the first fix gives 0. Stored samples are not recomputed as the mean
    // moves. The count test prevents a division by zero when a repeated second has a fix before
    // any position was counted.
    if (fix_valid(st, now) && ecef_count_ > 0) {
        std::array<double, 3> d{};
        for (std::size_t i = 0; i < 3; ++i)
            d[i] = st.position.ecef_m[i] - ecef_sum_[i] / static_cast<double>(ecef_count_);
        const double lat = st.position.lat_deg / kDeg, lon = st.position.lon_deg / kDeg;
        const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
        put(Series::East, -so * d[0] + co * d[1]);
        put(Series::North, -sl * co * d[0] - sl * so * d[1] + cl * d[2]);
        put(Series::Up, cl * co * d[0] + cl * so * d[1] + sl * d[2]);
    }
    if (st.timing.stamp.valid && !stale(st.timing.stamp, now, st.settings.fix_max_age)) {
        put(Series::BiasNs, st.timing.bias_ns);
        put(Series::BiasRatePpb, st.timing.bias_rate_ppb);
        if (st.timing.has_supplemental)
            put(Series::PpsQuantizationNs, st.timing.pps_quantization_ns);
    }

    // Until the ring is full head_ is 0 and the samples are ring_[0..count_).
    if (again) {
        ring_[(head_ + count_ - 1) % ring_.size()] = s;
    } else if (count_ < capacity_) {
        if (ring_.size() > count_)
            ring_[count_] = s;
        else
            ring_.push_back(s);
        ++count_;
    } else {
        ring_[head_] = s;
        head_ = (head_ + 1) % ring_.size();
    }
}

std::pair<std::size_t, std::size_t> History::span(std::int64_t from, std::int64_t to) const {
    // Samples are in time order: binary search on the logical index.
    auto lower = [&](std::int64_t t) {
        std::size_t lo = 0, hi = count_;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (at(mid).utc_second < t)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    if (to < from)
        return {0, 0};
    // lower() finds the first sample not before its argument, and to + 1 makes the inclusive end
    // exclusive. Samples at 10, 11 and 14 asked for 11 to 13 give {1, 2}.
    return {lower(from), lower(to + 1)};
}

std::vector<double> History::series(Series s, std::int64_t from, std::int64_t to) const {
    if (to < from)
        return {};
    // The size follows the range asked for, not the samples held: 100 to 104 gives five entries,
    // and samples at 101 and 104 fill entries 1 and 4.
    std::vector<double> out(static_cast<std::size_t>(to - from + 1), kNaN);
    const auto [first, last] = span(from, to);
    for (std::size_t i = first; i < last; ++i) {
        const HistorySample& h = at(i);
        out[static_cast<std::size_t>(h.utc_second - from)] = h.value(s);
    }
    return out;
}

std::string iso8601_utc(std::int64_t utc_second) {
    using namespace std::chrono;
    const sys_seconds t{seconds{utc_second}};
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

std::string export_csv(const History& h, std::int64_t from, std::int64_t to,
                       std::span<const Series> columns) {
    std::string out = "time";
    for (Series s : columns) {
        out += ',';
        out += series_name(s);
    }
    out += "\r\n";
    const auto [first, last] = h.span(from, to);
    char buf[40];
    for (std::size_t i = first; i < last; ++i) {
        const HistorySample& sample = h.at(i);
        out += iso8601_utc(sample.utc_second);
        for (Series s : columns) {
            out += ',';
            // The comma is already written, so a NaN leaves an empty field and later columns keep
            // their place. Ten digits keep a bias of 123456.7891 whole, where seven would print
            // 123456.8.
            const double v = sample.value(s);
            if (std::isfinite(v)) {
                // The stored precision: float series print as the floats they are.
                std::snprintf(buf, sizeof buf, s == Series::BiasNs ? "%.10g" : "%.7g", v);
                out += buf;
            }
        }
        out += "\r\n";
    }
    return out;
}

} // namespace rx
