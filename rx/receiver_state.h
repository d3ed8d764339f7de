// One model of what a receiver has said: every item with when it was last set and whether it
// is valid, updated from completed packets by a pure function. The service, the history, the
// exports and the monitor's windows all read it; it keeps no threads and no clock of its own.
#pragma once

#include "korb/k_struct.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rx {

using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

inline constexpr std::int64_t kSecondsPerWeek = 604800;
inline constexpr int kWeekModulus = 1024; // weeks as old firmware counts them

// GPS week of a civil date (the GPS epoch is Sunday 6 January 1980).
constexpr int gps_week_of(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    const auto days =
        sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} -
        sys_days{1980y / January / 6d};
    return static_cast<int>(days.count() / 7);
}
// The release date's GPS week: no receiver connected to this version reports an earlier week.
int build_week();

// When an item was last set, and by what the receiver said then.
struct Stamp {
    bool set = false;         // ever received
    bool valid = false;       // the receiver called it good
    MonoTime host{};          // host monotonic time of the packet
    double receiver_tow = -1; // receiver time of week the value refers to; -1 none
};

// The report a value came from, named as the table names it ("rpt_0x4A"); null when none yet.
using ReportName = const char*;

enum class AltitudeReference : std::uint8_t { Unknown, Ellipsoid, MeanSeaLevel };

struct Position {
    Stamp stamp;
    ReportName source = nullptr;
    double lat_deg = 0, lon_deg = 0, alt_m = 0; // WGS-84; altitude as the receiver reports it
    // What alt_m is above: ECEF reports give the ellipsoid; LLA reports follow the I/O options
    // (Unknown until 0x55 arrives). ecef_m of an LLA report takes alt_m as ellipsoidal.
    AltitudeReference altitude = AltitudeReference::Unknown;
    std::array<double, 3> ecef_m{}; // derived from LLA when the report is LLA
    double time_of_fix = -1;        // receiver time of week, s
    bool time_of_fix_utc = false;   // the I/O options put time tags in UTC
    bool double_precision = false;  // 0x83/0x84/0x8F-20/0x8F-AC against 0x42/0x4A
};

// The receiver's I/O options (0x55): what its position reports mean.
struct IoOptions {
    Stamp stamp;
    std::uint8_t pos_code = 0, vel_code = 0, time_code = 0, aux_code = 0;
    bool altitude_msl() const { return (pos_code & 0x04) != 0; }
    bool time_tags_utc() const { return (time_code & 0x01) != 0; }
};

struct Velocity {
    Stamp stamp;
    ReportName source = nullptr;
    std::array<double, 3> enu_mps{}; // east, north, up
    std::array<double, 3> ecef_mps{};
    bool native_enu = false;                // the report's own frame; the other is derived
    bool has_enu = false, has_ecef = false; // the derived frame needs a position
};

// GPS time as last reported; week always full (10-bit weeks resolved against the pivot).
struct GpsTime {
    Stamp stamp;
    ReportName source = nullptr;
    int week = 0;
    double tow = -1;    // seconds of the week
    int utc_offset = 0; // GPS - UTC, whole seconds
    bool utc_offset_valid = false;
    bool week_was_10bit = false;
    bool tagged_utc = false; // 0x8F-AB timing flag bit 0: the report's fields are UTC
};

// The broadcast UTC parameters: the current and the scheduled leap-second count.
struct UtcParameters {
    Stamp stamp;
    double a0 = 0;
    double a1 = 0;
    double t_ot = 0;
    int dt_ls = 0;  // GPS - UTC now
    int wn_t = 0;   // full week
    int wn_lsf = 0; // full week of the scheduled leap second
    int dn = 0;     // day of that week, 1 = Sunday
    int dt_lsf = 0; // GPS - UTC after it
};

enum class LeapKind : std::uint8_t { None, Insert, Delete };

// A leap second at the end of a UTC day.
struct LeapEvent {
    LeapKind kind = LeapKind::None;
    std::chrono::sys_days day{}; // the UTC day whose last minute has 61 (or 59) seconds
};

struct Satellite {
    int prn = 0;
    double az_deg = 0, el_deg = 0;
    bool has_position = false; // azimuth/elevation received
    float level = 0;           // the receiver's unit (AMU or dB-Hz)
    bool has_level = false;
    bool used = false; // in the last satellite selection
    MonoTime host{};   // last heard
};

struct Satellites {
    Stamp stamp;
    std::vector<Satellite> list; // sorted by PRN
};

enum class FixMode : std::uint8_t { Unknown, NoFix, Fix2D, Fix3D };

struct Dops {
    Stamp stamp;
    float pdop = 0, hdop = 0, vdop = 0, tdop = 0;
};

struct FixInfo {
    Stamp stamp;
    FixMode mode = FixMode::Unknown;
    int dimension_code = 0; // 0x6D bits 2-0
    bool manual = false;
    int sats_in_fix = 0;
    bool differential = false;
};

struct Health {
    Stamp stamp;
    std::uint8_t status_code = 0; // 0x46: 0 doing fixes, 1 no GPS time, ...
    std::uint8_t error_code = 0;  // 0x46 health bits
    bool has_identity = false;    // 0x4B received
    std::uint8_t machine_id = 0, status_1 = 0, status_2 = 0;
};

// Minor alarm bits of the supplemental timing report.
enum MinorAlarm : std::uint16_t {
    AlarmSatelliteTracking = 1u << 3,
    AlarmSelfSurvey = 1u << 5,
    AlarmNoStoredPosition = 1u << 6,
    AlarmLeapSecondPending = 1u << 7,
    AlarmTestMode = 1u << 8,
    AlarmPositionQuestionable = 1u << 9,
    AlarmEepromInvalid = 1u << 10,
    AlarmAlmanac = 1u << 11,
};

struct Timing {
    Stamp stamp;
    ReportName source = nullptr; // "rpt_0x8FAC", or a position/bias report for bias alone
    double bias_ns = 0;
    double bias_rate_ppb = 0;
    bool has_supplemental = false; // the fields below come only with 0x8F-AC
    double pps_quantization_ns = 0;
    bool pps_generated = false;
    std::uint8_t receiver_mode = 0;
    std::uint8_t decoding_status = 0;
    std::uint16_t minor_alarms = 0;
    std::uint8_t survey_progress = 0; // percent
};

struct Versions {
    Stamp stamp;
    int nav_major = 0, nav_minor = 0, nav_day = 0, nav_month = 0, nav_year = 0; // year in full
    int dsp_major = 0, dsp_minor = 0, dsp_day = 0, dsp_month = 0, dsp_year = 0;
};

struct Settings {
    std::chrono::milliseconds fix_max_age{5000};
    std::chrono::milliseconds satellite_max_age{30000};
    int week_pivot = build_week(); // earliest full week a 10-bit week may stand for
};

struct ReceiverState {
    Settings settings;
    Position position;
    Velocity velocity;
    GpsTime time;
    UtcParameters utc;
    Satellites satellites;
    Dops dops;
    FixInfo fix;
    Health health;
    Timing timing;
    Versions versions;
    IoOptions io;
    std::uint64_t packets = 0; // packets that changed the state
};

// What a packet changed, so a consumer can emit only what moved.
enum Change : std::uint32_t {
    ChangedNothing = 0,
    ChangedPosition = 1u << 0,
    ChangedVelocity = 1u << 1,
    ChangedTime = 1u << 2,
    ChangedUtc = 1u << 3,
    ChangedSatellites = 1u << 4,
    ChangedDops = 1u << 5,
    ChangedFix = 1u << 6,
    ChangedHealth = 1u << 7,
    ChangedTiming = 1u << 8,
    ChangedVersions = 1u << 9,
    ChangedIoOptions = 1u << 10,
};

// Folds one completed packet into the state. Packets the table cannot decode, and reports
// that carry nothing this model keeps, change nothing.
std::uint32_t update(ReceiverState& state, const korb::KORBPKT& pkt, MonoTime now);

// The full week for a received week: 10-bit values (below 1024) become the first week at or
// after the pivot with those low bits; larger values are already full.
int resolve_week(int received, int pivot);

// Stale: never set, or set longer ago than the limit.
bool stale(const Stamp& s, MonoTime now, std::chrono::milliseconds max_age);

// GPS time that is valid (time of week in range, week from 1980, receiver not saying it lacks
// time) and not stale.
bool valid_time(const ReceiverState& s, MonoTime now);
// UTC of the last reported time, when valid_time and the UTC offset is known.
std::optional<UtcTime> utc_time(const ReceiverState& s, MonoTime now);
// A position the receiver calls good, not stale.
bool fix_valid(const ReceiverState& s, MonoTime now);
bool position_stale(const ReceiverState& s, MonoTime now);
bool satellites_stale(const ReceiverState& s, MonoTime now);
bool satellite_stale(const ReceiverState& s, const Satellite& sat, MonoTime now);
// Satellites heard within the satellite age, in PRN order.
std::vector<Satellite> current_satellites(const ReceiverState& s, MonoTime now);

// The scheduled leap second when the UTC parameters (or the alarm bit) say one is coming and it
// lies ahead of the current GPS time; kind None otherwise. Only the alarm bit gives a pending
// leap of unknown direction, reported as leap_pending() without an event.
LeapEvent next_leap(const ReceiverState& s);
bool leap_pending(const ReceiverState& s);

// The application firmware version as the monitor shows it ("1.05"), and both parts with their
// dates ("NAV 1.05 (12/8/2004), DSP 2.03 (20/9/2004)"); empty until the version report arrives.
std::string firmware_version(const Versions& v);
std::string version_text(const Versions& v);

// WGS-84 conversions the model uses to fill the frame a report did not carry.
std::array<double, 3> lla_to_ecef(double lat_deg, double lon_deg, double alt_m);
void ecef_to_lla(const std::array<double, 3>& ecef, double& lat_deg, double& lon_deg,
                 double& alt_m);
std::array<double, 3> enu_to_ecef_velocity(const std::array<double, 3>& enu, double lat_deg,
                                           double lon_deg);
std::array<double, 3> ecef_to_enu_velocity(const std::array<double, 3>& ecef, double lat_deg,
                                           double lon_deg);

} // namespace rx
