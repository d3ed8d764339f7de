// A bounded history per port: one sample per second of what the charts and the stability
// window show, fed from the receiver state. Seconds without a sample stay gaps; nothing is
// interpolated across them.
#pragma once

#include "rx/receiver_state.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rx {

enum class Series : std::uint8_t {
    SatsUsed,
    SatsTracked,
    Pdop,
    North, // position deviation from the running mean, metres
    East,
    Up,
    BiasNs,
    BiasRatePpb,
    PpsQuantizationNs,
};
inline constexpr std::size_t kSeriesCount = 9;
inline constexpr std::array<Series, kSeriesCount> kAllSeries{
    Series::SatsUsed, Series::SatsTracked, Series::Pdop,
    Series::North,    Series::East,        Series::Up,
    Series::BiasNs,   Series::BiasRatePpb, Series::PpsQuantizationNs};

// Column name in exports: "sats_used", "pdop", "north_m", "bias_ns", ...
const char* series_name(Series s);

// One second. NaN is "no value": the receiver did not report it, or it was stale or invalid.
struct HistorySample {
    std::int64_t utc_second = 0;
    double bias_ns = 0; // double: a bias of 1e5 ns keeps sub-ns steps for the stability plot
    std::array<float, kSeriesCount - 1> other{}; // every series but the bias, in Series order
    double value(Series s) const;
};

inline constexpr std::chrono::seconds kDefaultHistory{6 * 3600};
inline constexpr std::chrono::seconds kMaxHistory{24 * 3600};
inline constexpr std::chrono::seconds kMinHistory{60};
inline constexpr std::size_t kBytesPerSecond = sizeof(HistorySample);

// When a history takes its memory: as samples arrive (a monitor keeps long histories only for
// the ports that report), or all of it at once, so that a long-running service's memory is flat
// from the start rather than growing for a whole length.
enum class HistoryMemory : std::uint8_t { AsSamplesArrive, Upfront };

class History {
public:
    explicit History(std::chrono::seconds length = kDefaultHistory,
                     HistoryMemory memory = HistoryMemory::AsSamplesArrive);

    // Between one minute and 24 h; a shorter length keeps the newest samples.
    void set_length(std::chrono::seconds length);
    std::chrono::seconds length() const { return std::chrono::seconds(capacity_); }

    // Takes the state's values for the second utc_second. A second sampled again replaces its
    // sample; a second before the newest one is dropped (the clock stepped back).
    void record(const ReceiverState& state, std::int64_t utc_second, MonoTime now);
    void clear();

    std::size_t size() const { return count_; }
    const HistorySample& at(std::size_t i) const; // 0 = oldest
    std::int64_t first_second() const;
    std::int64_t last_second() const;

    // The series from..to (inclusive), one entry per second, NaN where there is no sample.
    std::vector<double> series(Series s, std::int64_t from, std::int64_t to) const;
    // Indices [first, last) of the samples within from..to.
    std::pair<std::size_t, std::size_t> span(std::int64_t from, std::int64_t to) const;

    // Bytes the samples take when the history is full.
    std::size_t full_bytes() const { return capacity_ * sizeof(HistorySample); }
    // Bytes the samples take now.
    std::size_t memory_bytes() const { return ring_.capacity() * sizeof(HistorySample); }

private:
    void take_memory(); // Upfront: the whole ring, written so that it is resident

    std::vector<HistorySample> ring_; // AsSamplesArrive: grows to capacity_; Upfront: capacity_
    std::size_t capacity_ = 0;
    HistoryMemory memory_ = HistoryMemory::AsSamplesArrive;
    std::size_t head_ = 0; // index of the oldest sample once full
    std::size_t count_ = 0;
    // Running mean of the positions recorded, in ECEF.
    std::array<double, 3> ecef_sum_{};
    std::uint64_t ecef_count_ = 0;
};

// "2026-12-24T18:30:05Z".
std::string iso8601_utc(std::int64_t utc_second);

// The samples within from..to as CSV: a header row "time" and one column per series, one row
// per recorded second; a value the receiver did not give is an empty field.
std::string export_csv(const History& h, std::int64_t from, std::int64_t to,
                       std::span<const Series> columns = kAllSeries);

} // namespace rx
