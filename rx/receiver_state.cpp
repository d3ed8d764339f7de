// Folding reports into the receiver state, and the queries on it.
#include "rx/receiver_state.h"

#include "korb/k_report_table.h"
#include "korb/k_rpt_fields.h"
#include "korb/k_rpt_io.h"
#include "korb/k_rpt_nav.h"
#include "korb/k_rpt_status.h"
#include "korb/k_rpt_sysdata.h"
#include "korb_version.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace rx {
namespace {

// Multiplying by this turns radians into degrees; the conversions at the end of the file divide by
// it to go back.
constexpr double kDeg = 180.0 / std::numbers::pi;
// Clock bias arrives as a distance, so dividing by the speed of light gives time: 1 m is about
// 3.336 ns, 300 m about 1000.7 ns.
constexpr double kMetresToNs = 1e9 / 299792458.0;
// The same quotient with another meaning: a drift of 1 m/s is about 3.336e-9 of the speed of
// light, so 3.336 parts per billion.
constexpr double kMpsToPpb = 1e9 / 299792458.0;
// Radians per count of a 32-bit integer angle: 2^30 counts give about 1.5708, a quarter turn.
constexpr double kSemicircle = 1.462918079267163e-09;
constexpr double kHalfTurn = 3.1415926535898;
constexpr double kFullTurn = 6.2831853071796;
constexpr std::int64_t kGpsEpochUnix = 315964800; // 1980-01-06T00:00:00Z

// The release date, "yyyy-mm-dd": fixed for a version, so builds are reproducible.
constexpr int build_week_from(const char* d) {
    // Reads n decimal digits starting at index from. The characters are not checked to be digits,
    // so the string must really have the form above.
    const auto num = [d](int from, int n) {
        int v = 0;
        for (int i = from; i < from + n; ++i)
            v = v * 10 + (d[i] - '0');
        return v;
    };
    // Indexes 4 and 7, the dashes, are skipped: "2004-09-20" gives 2004, 9 and 20.
    return gps_week_of(num(0, 4), static_cast<unsigned>(num(5, 2)),
                       static_cast<unsigned>(num(8, 2)));
}

// Every stamp made here counts as set, even for a bad value. That keeps "never received" (set
// false) apart from "received but not good" (valid false), which the queries rely on.
Stamp stamp_at(MonoTime now, double tow, bool valid) {
    return Stamp{true, valid, now, tow};
}

// The time tag for reports that carry no time of their own. It is the last reported time of week,
// valid or not, and -1 before the first time report.
double current_tow(const ReceiverState& s) {
    return s.time.stamp.set ? s.time.tow : -1;
}

// The upper bound is exclusive, since second 604800 is already second 0 of the next week. A NaN
// fails both comparisons and so is rejected too.
bool tow_in_range(double tow) {
    return tow >= 0 && tow < static_cast<double>(kSecondsPerWeek);
}

// The receiver's status code while it is recent: a status older than the satellite age no
// longer speaks for the reports that follow it (receivers send 0x46 when asked or on change).
bool status_says(const ReceiverState& s, MonoTime now, std::uint8_t code) {
    // The age test comes first because status_code is 0 before any report, which must not be read
    // as a status the receiver sent.
    return !stale(s.health.stamp, now, s.settings.satellite_max_age) &&
           s.health.status_code == code;
}

// 0x46 status 0 is "doing fixes"; with no recent status a position report is taken as meant.
bool doing_fixes(const ReceiverState& s, MonoTime now) {
    return stale(s.health.stamp, now, s.settings.satellite_max_age) || s.health.status_code == 0;
}

// 8-bit weeks of the UTC parameters lie within 127 weeks of the current week.
int resolve_week8(int received, int reference) {
    // Takes the latest week at or before the reference with the same low 8 bits, then moves up 256
    // if that lies too far back. For received 5 and reference 2300 the remainder is 247, so w is
    // 2053; that is 247 weeks back, so the result is 2309. The doubled modulo keeps the remainder
    // non-negative when received exceeds the reference.
    int w = reference - ((reference - received) % 256 + 256) % 256;
    if (reference - w > 127)
        w += 256;
    return w;
}

// Accepts the week in whichever width the receiver sends: below 256 it is resolved near the
// current week, otherwise by the pivot rule. A negative week passes through unchanged, so the 0x4F
// case can still mark the parameters invalid.
int resolve_utc_week(const ReceiverState& s, int received) {
    if (received < 0)
        return received;
    // Without a valid time the pivot stands in for the current week, so parameters that arrive
    // before the first time report are placed relative to the pivot.
    const int reference = s.time.stamp.valid ? s.time.week : s.settings.week_pivot;
    if (received < 256)
        return resolve_week8(received, reference);
    return resolve_week(received, s.settings.week_pivot);
}

// Common end of the time reports. Values are stored even when they fail the checks; only the
// stamp's valid flag tells a reader whether to believe them.
void set_time(ReceiverState& s, MonoTime now, ReportName source, int week, double tow,
              int utc_offset) {
    GpsTime& t = s.time;
    t.source = source;
    t.week_was_10bit = week >= 0 && week < kWeekModulus;
    // A negative week is kept as it is, so the test for week >= 0 below can reject it.
    t.week = week < 0 ? week : resolve_week(week, s.settings.week_pivot);
    t.tow = tow;
    // Receivers report 0 until they hold the UTC parameters; GPS - UTC has not been 0 since 1981.
    t.utc_offset = utc_offset;
    t.utc_offset_valid = utc_offset > 0;
    // A recent "no GPS time" status overrules a plausible week and time of week, because a
    // receiver may go on counting from a clock that was never set.
    const bool has_time = !status_says(s, now, 1);
    // Past week 9999 (the year 2171) the seconds since 1970 no longer fit the nanosecond clock
    // that UTC times are kept on: a receiver saying so is not telling the time.
    constexpr int kLastWeek = 9999;
    t.stamp =
        stamp_at(now, tow, t.week >= 0 && t.week <= kLastWeek && tow_in_range(tow) && has_time);
}

// Fills the velocity frame the report did not carry by rotating at the last known position. It is
// called after a new position as well as after a new velocity, so whichever arrives second
// completes the pair.
void derive_velocity(ReceiverState& s) {
    Velocity& v = s.velocity;
    // Without a position there is no local east-north-up frame to rotate into, so the has_ flags
    // stay as the caller left them.
    if (!s.position.stamp.set)
        return;
    if (!v.stamp.set)
        return;
    // native_enu picks the direction, so a derived vector never overwrites the received one and
    // repeated calls add no rounding error to it.
    if (v.native_enu)
        v.ecef_mps = enu_to_ecef_velocity(v.enu_mps, s.position.lat_deg, s.position.lon_deg);
    else
        v.enu_mps = ecef_to_enu_velocity(v.ecef_mps, s.position.lat_deg, s.position.lon_deg);
    v.has_enu = v.has_ecef = true;
}

// Stores a geodetic fix given in radians and derives its ECEF form. The caller passes valid, since
// some reports carry their own status while others depend on doing_fixes.
void set_lla(ReceiverState& s, MonoTime now, ReportName source, double lat_rad, double lon_rad,
             double alt, double tof, bool dbl, bool valid) {
    Position& p = s.position;
    p.source = source;
    p.lat_deg = lat_rad * kDeg;
    p.lon_deg = lon_rad * kDeg;
    p.alt_m = alt;
    // The meaning of the altitude is fixed when the fix is stored: options that arrive later
    // affect the next report, not this one.
    p.altitude = !s.io.stamp.set       ? AltitudeReference::Unknown
                 : s.io.altitude_msl() ? AltitudeReference::MeanSeaLevel
                                       : AltitudeReference::Ellipsoid;
    p.ecef_m = lla_to_ecef(p.lat_deg, p.lon_deg, alt);
    p.time_of_fix = tof;
    p.time_of_fix_utc = s.io.stamp.set && s.io.time_tags_utc();
    p.double_precision = dbl;
    // A non-finite angle leaves the position set but not valid, so position_stale can be false
    // while fix_valid is false as well.
    p.stamp = stamp_at(now, tof, valid && std::isfinite(p.lat_deg) && std::isfinite(p.lon_deg));
}

// Counterpart of set_lla for Cartesian fixes. The altitude comes out of the WGS-84 conversion, so
// its reference is the ellipsoid whatever the I/O options say.
void set_ecef(ReceiverState& s, MonoTime now, ReportName source, const std::array<double, 3>& xyz,
              double tof, bool dbl) {
    Position& p = s.position;
    p.source = source;
    p.ecef_m = xyz;
    ecef_to_lla(xyz, p.lat_deg, p.lon_deg, p.alt_m);
    p.altitude = AltitudeReference::Ellipsoid;
    p.time_of_fix = tof;
    p.time_of_fix_utc = s.io.stamp.set && s.io.time_tags_utc();
    p.double_precision = dbl;
    // The finite test also catches an all-zero xyz: the iteration in ecef_to_lla divides by zero
    // there and ends with a NaN latitude, so the fix is stored as not valid.
    p.stamp = stamp_at(now, tof, doing_fixes(s, now) && std::isfinite(p.lat_deg));
}

// Takes the bias in metres. It shares one stamp with set_bias_rate, so the timing stamp dates the
// latest of the two and does not show which one was refreshed.
void set_bias(ReceiverState& s, MonoTime now, ReportName source, double bias_m, double tof) {
    s.timing.source = source;
    s.timing.bias_ns = bias_m * kMetresToNs;
    s.timing.stamp = stamp_at(now, tof, doing_fixes(s, now));
}

// Leaves timing.source alone, so the source keeps naming the report that gave the bias.
void set_bias_rate(ReceiverState& s, MonoTime now, double rate_mps, double tof) {
    s.timing.bias_rate_ppb = rate_mps * kMpsToPpb;
    s.timing.stamp = stamp_at(now, tof, doing_fixes(s, now));
}

// Finds the entry for a PRN or inserts one at its sorted place. The binary search depends on that
// order, so nothing may append to the list directly. The returned reference holds only until the
// next insertion, which may move the vector's storage.
Satellite& sat_slot(ReceiverState& s, int prn) {
    auto& list = s.satellites.list;
    auto it = std::lower_bound(list.begin(), list.end(), prn,
                               [](const Satellite& a, int p) { return a.prn < p; });
    if (it == list.end() || it->prn != prn) {
        Satellite fresh;
        fresh.prn = prn;
        it = list.insert(it, fresh);
    }
    return *it;
}

// Dates the list as a whole. Each entry has its own host time, so one satellite can age out while
// the list stays current.
void touch_satellites(ReceiverState& s, MonoTime now) {
    s.satellites.stamp = stamp_at(now, current_tow(s), true);
}

// Marks the listed satellites used and every other one unused.
template <typename Prns> void set_used(ReceiverState& s, MonoTime now, const Prns& prns, int n) {
    // Clearing first means that a satellite missing from the new selection loses its flag without
    // a separate comparison.
    for (auto& sat : s.satellites.list)
        sat.used = false;
    // n must not exceed the size of prns. With {5, -12, 0} satellite 5 becomes used, 12 is
    // refreshed but unused, and 0 is skipped as an empty slot.
    for (int k = 0; k < n; ++k) {
        const int prn = prns[static_cast<std::size_t>(k)];
        if (prn == 0)
            continue;
        // A negative entry lists a satellite tracked but not in use.
        Satellite& sat = sat_slot(s, prn < 0 ? -prn : prn);
        sat.used = prn > 0;
        sat.host = now;
    }
    touch_satellites(s, now);
}

// A recent status other than 0 overrides the mode the report claims. The stamp is valid even for
// NoFix, because having no fix is itself a proper answer.
void set_fix(ReceiverState& s, MonoTime now, FixMode mode, int sats) {
    s.fix.mode = doing_fixes(s, now) ? mode : FixMode::NoFix;
    s.fix.sats_in_fix = sats;
    s.fix.stamp = stamp_at(now, current_tow(s), true);
}

// Stores the status, then withdraws what it contradicts. Withdrawing clears only the valid flag:
// the old values and their host times remain, so a reader can still show the last position and its
// age.
std::uint32_t on_health(ReceiverState& s, const korb::KORBPKT& pkt, MonoTime now) {
    std::uint8_t status = 0, error = 0;
    // A non-zero return from a parse operation means the packet was not accepted; the handlers
    // below test it the same way before using the values.
    if (korb::rpt_0x46(pkt, status, error) != 0)
        return ChangedNothing;
    s.health.status_code = status;
    s.health.error_code = error;
    s.health.stamp = stamp_at(now, current_tow(s), true);
    std::uint32_t changed = ChangedHealth;
    // "Not doing fixes" withdraws the last position and fix; "no GPS time" the time.
    if (status != 0) {
        // ChangedPosition is reported only when validity is really lost, so a repeated non-zero
        // status does not announce the same loss again. ChangedFix is reported each time because
        // the fix stamp is renewed.
        if (s.position.stamp.valid)
            changed |= ChangedPosition;
        s.position.stamp.valid = false;
        s.fix.mode = FixMode::NoFix;
        s.fix.stamp = stamp_at(now, current_tow(s), true);
        changed |= ChangedFix;
    }
    if (status == 1 && s.time.stamp.valid) {
        s.time.stamp.valid = false;
        changed |= ChangedTime;
    }
    return changed;
}

// Handles the 0x8F reports, reached from the default branch of dispatch. The order inside a case
// matters: time first, because later stamps read current_tow, then position, because the
// velocity's validity and rotation depend on it.
std::uint32_t on_superpacket(ReceiverState& s, const korb::KORBPKT& pkt, const korb::ReportRow& row,
                             MonoTime now) {
    switch (row.id) {
    case korb::row_id("rpt_0x8F20"): {
        std::uint8_t id = 0, info = 0, nsvs = 0;
        double lat = 0, lon = 0, alt = 0, tof = 0;
        std::array<double, 3> enu{};
        std::int16_t week = 0, datum = 0;
        std::array<std::uint8_t, 8> prn{};
        std::array<std::uint16_t, 8> iodc{};
        if (korb::rpt_0x8F20(pkt, id, info, lat, lon, alt, enu, tof, week, nsvs, prn, iodc,
                             datum) != 0)
            return ChangedNothing;
        // The parse call has no output for this byte, so it is read from the packet after the
        // parse has accepted it. The signed cast matters: 0xFF becomes -1, which set_time does not
        // count as a known offset, whereas 255 would pass.
        const auto offset = static_cast<std::int8_t>(pkt.buf[29]);
        set_time(s, now, row.name, week, tof, offset);
        set_lla(s, now, row.name, lat, lon, alt, tof, true, doing_fixes(s, now));
        s.velocity.source = row.name;
        s.velocity.enu_mps = enu;
        s.velocity.native_enu = s.velocity.has_enu = true;
        s.velocity.has_ecef = false;
        s.velocity.stamp = stamp_at(now, tof, s.position.stamp.valid);
        derive_velocity(s);
        // The list has eight slots, so a larger count must be capped before set_used indexes it.
        set_used(s, now, prn, std::min<int>(nsvs, 8));
        s.fix.differential = (info & 0x02) != 0;
        set_fix(s, now, (info & 0x04) ? FixMode::Fix2D : FixMode::Fix3D, nsvs);
        return ChangedTime | ChangedPosition | ChangedVelocity | ChangedSatellites | ChangedFix;
    }
    case korb::row_id("rpt_0x8F23"): {
        std::uint8_t id = 0, offset = 0, fix_type = 0;
        std::uint32_t tow = 0, lon = 0;
        std::uint16_t week = 0;
        std::int32_t lat = 0, alt = 0;
        std::int16_t east = 0, north = 0, up = 0;
        if (korb::rpt_0x8F23(pkt, id, tow, week, offset, fix_type, lat, lon, alt, east, north,
                             up) != 0)
            return ChangedNothing;
        set_time(s, now, row.name, week, tow, offset);
        // Longitude is unsigned here and runs from 0 to a full turn eastward, while the model
        // wants -180 to 180. A raw 3221225472 gives about 4.712 rad, which becomes -1.571 rad, or
        // 90 degrees west.
        double lon_rad = lon * kSemicircle;
        if (lon_rad > kHalfTurn)
            lon_rad -= kFullTurn;
        set_lla(s, now, row.name, lat * kSemicircle, lon_rad, alt * 0.001, tow, true,
                doing_fixes(s, now));
        // A flag bit selects the velocity step: 400 counts mean 2 m/s at the fine scale and 8 m/s
        // at the coarse one.
        const double scale = (fix_type & 0x20) ? 0.02 : 0.005;
        s.velocity.source = row.name;
        s.velocity.enu_mps = {east * scale, north * scale, up * scale};
        s.velocity.native_enu = s.velocity.has_enu = true;
        s.velocity.has_ecef = false;
        s.velocity.stamp = stamp_at(now, tow, s.position.stamp.valid);
        derive_velocity(s);
        s.fix.differential = (fix_type & 0x02) != 0;
        // This report has no satellite count, so the previous one is passed back in to survive the
        // update.
        set_fix(s, now, (fix_type & 0x04) ? FixMode::Fix2D : FixMode::Fix3D, s.fix.sats_in_fix);
        return ChangedTime | ChangedPosition | ChangedVelocity | ChangedFix;
    }
    case korb::row_id("rpt_0x8FAB"): {
        std::uint32_t tow = 0;
        std::uint16_t week = 0, year = 0;
        std::int16_t offset = 0;
        std::uint8_t flag = 0, sec = 0, min = 0, hour = 0, day = 0, month = 0;
        if (korb::rpt_0x8FAB(pkt, tow, week, offset, flag, sec, min, hour, day, month, year) != 0)
            return ChangedNothing;
        // Only the week, time of week and offset are kept; the calendar fields are parsed but not
        // stored, since utc_time computes UTC from the other three.
        set_time(s, now, row.name, week, tow, offset);
        s.time.tagged_utc = (flag & 0x01) != 0;
        return ChangedTime;
    }
    case korb::row_id("rpt_0x8FAC"): {
        std::uint8_t mode = 0, survey = 0, status = 0, pps = 0;
        std::uint16_t alarms = 0;
        float bias = 0, rate = 0, quant = 0;
        double lat = 0, lon = 0, alt = 0;
        if (korb::rpt_0x8FAC(pkt, mode, survey, alarms, status, bias, rate, lat, lon, alt, quant,
                             pps) != 0)
            return ChangedNothing;
        Timing& t = s.timing;
        t.source = row.name;
        // Bias and rate are stored here without the metre conversions of set_bias and
        // set_bias_rate, as this report already gives them in the model's units.
        t.bias_ns = bias;
        t.bias_rate_ppb = rate;
        t.has_supplemental = true;
        t.pps_quantization_ns = quant;
        t.pps_generated = pps != 0;
        t.receiver_mode = mode;
        t.decoding_status = status;
        t.minor_alarms = alarms;
        t.survey_progress = survey;
        // Validity comes from the status in this very packet, not from doing_fixes, which would
        // still see the earlier health record at this point.
        t.stamp = stamp_at(now, current_tow(s), status == 0);
        // The decoding status is the receiver status code, sent every second.
        s.health.status_code = status;
        // Renewing the health stamp lets this status govern the reports that follow, just as a
        // 0x46 would. The error code is left alone because this report does not carry it.
        s.health.stamp = stamp_at(now, current_tow(s), true);
        // The report has no time of fix, so the last known time of week stands in, or -1 if there
        // is none.
        set_lla(s, now, row.name, lat, lon, alt, current_tow(s), true, status == 0);
        std::uint32_t changed = ChangedTiming | ChangedPosition | ChangedHealth;
        if (status == 1 && s.time.stamp.valid) {
            s.time.stamp.valid = false;
            changed |= ChangedTime;
        }
        return changed;
    }
    default: return ChangedNothing;
    }
}

// Selects the handler by table row. Apart from 0x55, the cases parse into local variables first,
// so a rejected packet returns before any state is touched. Reports not listed here go on to
// on_superpacket.
std::uint32_t dispatch(ReceiverState& s, const korb::KORBPKT& pkt, const korb::ReportRow& row,
                       MonoTime now) {
    switch (row.id) {
    case korb::row_id("rpt_0x41"): {
        float tow = 0, offset = 0;
        std::int16_t week = 0;
        if (korb::rpt_0x41(pkt, tow, offset, week) != 0)
            return ChangedNothing;
        // The offset arrives as a float and is rounded to whole seconds. A NaN or infinity has no
        // defined rounding, so it becomes 0, which set_time treats as unknown.
        set_time(s, now, row.name, week, tow,
                 std::isfinite(offset) ? static_cast<int>(std::lround(offset)) : 0);
        return ChangedTime;
    }
    case korb::row_id("rpt_0x42"): {
        std::array<float, 3> xyz{};
        float tof = 0;
        if (korb::rpt_0x42(pkt, xyz, tof) != 0)
            return ChangedNothing;
        set_ecef(s, now, row.name, {xyz[0], xyz[1], xyz[2]}, tof, false);
        // Must follow the position update, so that an already stored velocity is rotated at the
        // new place.
        derive_velocity(s);
        return ChangedPosition;
    }
    case korb::row_id("rpt_0x43"): {
        std::array<float, 3> vel{};
        float rate = 0, tof = 0;
        if (korb::rpt_0x43(pkt, vel, rate, tof) != 0)
            return ChangedNothing;
        s.velocity.source = row.name;
        s.velocity.ecef_mps = {vel[0], vel[1], vel[2]};
        s.velocity.has_ecef = true;
        // The ENU flag is cleared before derive_velocity, which only ever raises flags. Without a
        // position the old ENU vector would otherwise still be marked as present.
        s.velocity.native_enu = s.velocity.has_enu = false;
        s.velocity.stamp = stamp_at(now, tof, doing_fixes(s, now));
        derive_velocity(s);
        set_bias_rate(s, now, rate, tof);
        return ChangedVelocity | ChangedTiming;
    }
    case korb::row_id("rpt_0x4A"): {
        float lat = 0, lon = 0, alt = 0, bias = 0, tof = 0;
        if (korb::rpt_0x4A(pkt, lat, lon, alt, bias, tof) != 0)
            return ChangedNothing; // the 9-byte form is a setting, not a fix
        set_lla(s, now, row.name, lat, lon, alt, tof, false, doing_fixes(s, now));
        derive_velocity(s);
        set_bias(s, now, row.name, bias, tof);
        return ChangedPosition | ChangedTiming;
    }
    case korb::row_id("rpt_0x54"): {
        float bias = 0, rate = 0, tof = 0;
        if (korb::rpt_0x54(pkt, bias, rate, tof) != 0)
            return ChangedNothing;
        set_bias(s, now, row.name, bias, tof);
        set_bias_rate(s, now, rate, tof);
        return ChangedTiming;
    }
    case korb::row_id("rpt_0x56"): {
        std::array<float, 3> enu{};
        float rate = 0, tof = 0;
        if (korb::rpt_0x56(pkt, enu, rate, tof) != 0)
            return ChangedNothing;
        s.velocity.source = row.name;
        s.velocity.enu_mps = {enu[0], enu[1], enu[2]};
        s.velocity.native_enu = s.velocity.has_enu = true;
        s.velocity.has_ecef = false;
        s.velocity.stamp = stamp_at(now, tof, doing_fixes(s, now));
        derive_velocity(s);
        set_bias_rate(s, now, rate, tof);
        return ChangedVelocity | ChangedTiming;
    }
    case korb::row_id("rpt_0x57"): {
        std::uint8_t source = 0, diag = 0;
        std::int16_t week = 0;
        float tof = 0;
        if (korb::rpt_0x57(pkt, source, diag, week, tof) != 0)
            return ChangedNothing;
        // Source 0 withdraws the position but keeps its coordinates and age. Once it is invalid,
        // further such reports change nothing and are not counted.
        if (source == 0 && s.position.stamp.valid) {
            s.position.stamp.valid = false;
            return ChangedPosition;
        }
        return ChangedNothing;
    }
    case korb::row_id("rpt_0x83"): {
        std::array<double, 3> xyz{};
        double bias = 0;
        float tof = 0;
        if (korb::rpt_0x83(pkt, xyz, bias, tof) != 0)
            return ChangedNothing;
        set_ecef(s, now, row.name, xyz, tof, true);
        derive_velocity(s);
        set_bias(s, now, row.name, bias, tof);
        return ChangedPosition | ChangedTiming;
    }
    case korb::row_id("rpt_0x84"): {
        double lat = 0, lon = 0, alt = 0, bias = 0;
        float tof = 0;
        if (korb::rpt_0x84(pkt, lat, lon, alt, bias, tof) != 0)
            return ChangedNothing;
        set_lla(s, now, row.name, lat, lon, alt, tof, true, doing_fixes(s, now));
        derive_velocity(s);
        set_bias(s, now, row.name, bias, tof);
        return ChangedPosition | ChangedTiming;
    }
    case korb::row_id("rpt_0x45"): {
        std::uint8_t v[10]{};
        if (korb::rpt_0x45(pkt, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]) != 0)
            return ChangedNothing;
        Versions& r = s.versions;
        r.nav_major = v[0];
        r.nav_minor = v[1];
        r.nav_day = v[2];
        r.nav_month = v[3];
        // The year is sent as an offset from 2000, so 4 is stored as 2004.
        r.nav_year = 2000 + v[4];
        r.dsp_major = v[5];
        r.dsp_minor = v[6];
        r.dsp_day = v[7];
        r.dsp_month = v[8];
        r.dsp_year = 2000 + v[9];
        r.stamp = stamp_at(now, current_tow(s), true);
        return ChangedVersions;
    }
    case korb::row_id("rpt_0x46"): return on_health(s, pkt, now);
    case korb::row_id("rpt_0x47"): {
        std::uint8_t n = 0;
        std::array<std::uint8_t, korb::kMaxSnrEntries> prn{};
        std::array<float, korb::kMaxSnrEntries> level{};
        if (korb::rpt_0x47(pkt, n, prn, level) != 0)
            return ChangedNothing;
        // Satellites missing from this report are not removed; their host time stops advancing and
        // current_satellites drops them once they are too old.
        for (std::size_t k = 0; k < n; ++k) {
            if (prn[k] == 0)
                continue;
            Satellite& sat = sat_slot(s, prn[k]);
            sat.level = level[k];
            sat.has_level = true;
            sat.host = now;
        }
        touch_satellites(s, now);
        return ChangedSatellites;
    }
    case korb::row_id("rpt_0x55"): {
        IoOptions& io = s.io;
        if (korb::rpt_0x55(pkt, io.pos_code, io.vel_code, io.time_code, io.aux_code) != 0)
            return ChangedNothing;
        io.stamp = stamp_at(now, current_tow(s), true);
        return ChangedIoOptions;
    }
    case korb::row_id("rpt_0x4B"): {
        std::uint8_t id = 0, s1 = 0, s2 = 0;
        if (korb::rpt_0x4B(pkt, id, s1, s2) != 0)
            return ChangedNothing;
        // The health stamp is deliberately left alone: it dates status_code, and renewing it here
        // would make an old status look recent to doing_fixes.
        s.health.has_identity = true;
        s.health.machine_id = id;
        s.health.status_1 = s1;
        s.health.status_2 = s2;
        return ChangedHealth;
    }
    case korb::row_id("rpt_0x4F"): {
        double a0 = 0;
        float a1 = 0, tot = 0;
        std::int16_t dt_ls = 0, wn_t = 0, wn_lsf = 0, dn = 0, dt_lsf = 0;
        if (korb::rpt_0x4F(pkt, a0, a1, tot, dt_ls, wn_t, wn_lsf, dn, dt_lsf) != 0)
            return ChangedNothing;
        UtcParameters& u = s.utc;
        u.a0 = a0;
        u.a1 = a1;
        u.t_ot = tot;
        u.dt_ls = dt_ls;
        u.wn_t = resolve_utc_week(s, wn_t);
        u.wn_lsf = resolve_utc_week(s, wn_lsf);
        u.dn = dn;
        u.dt_lsf = dt_lsf;
        // The UTC parameters count as valid only with a positive current offset and a non-negative
        // leap week; next_leap and the fallback in utc_time both depend on this flag.
        u.stamp = stamp_at(now, current_tow(s), dt_ls > 0 && wn_lsf >= 0);
        return ChangedUtc;
    }
    case korb::row_id("rpt_0x5C"): {
        std::uint8_t prn = 0, slot = 0, chan = 0, acq = 0, eph = 0, old = 0, ims = 0, bad = 0,
                     col = 0;
        float level = 0, t = 0, el = 0, az = 0;
        // PRN 0 is rejected before sat_slot is called, which would otherwise create an entry for a
        // satellite that does not exist.
        if (korb::rpt_0x5C(pkt, prn, slot, chan, acq, eph, level, t, el, az, old, ims, bad, col) !=
                0 ||
            prn == 0)
            return ChangedNothing;
        Satellite& sat = sat_slot(s, prn);
        sat.level = level;
        sat.has_level = true;
        // Angles that are not finite leave the previous azimuth and elevation in place; the level
        // and host time are still updated.
        if (std::isfinite(el) && std::isfinite(az)) {
            sat.el_deg = el * kDeg;
            double deg = az * kDeg;
            // Brings a negative azimuth into compass range: -0.5 rad is about -28.6 degrees and is
            // stored as about 331.4.
            sat.az_deg = deg < 0 ? deg + 360.0 : deg;
            sat.has_position = true;
        }
        sat.host = now;
        touch_satellites(s, now);
        return ChangedSatellites;
    }
    case korb::row_id("rpt_0x6D"): {
        std::uint8_t manual = 0, n = 0, ndim = 0;
        std::array<std::int8_t, korb::kMaxSelectedSvs> prn{};
        float pdop = 0, hdop = 0, vdop = 0, tdop = 0;
        if (korb::rpt_0x6D(pkt, manual, n, ndim, prn, pdop, hdop, vdop, tdop) != 0)
            return ChangedNothing;
        s.dops.pdop = pdop;
        s.dops.hdop = hdop;
        s.dops.vdop = vdop;
        s.dops.tdop = tdop;
        s.dops.stamp = stamp_at(now, current_tow(s), doing_fixes(s, now));
        set_used(s, now, prn, n);
        s.fix.dimension_code = ndim;
        s.fix.manual = manual != 0;
        // Counts only positive entries, because negative ones are tracked but not used: six
        // entries with two negative give four satellites in the fix.
        int used = 0;
        for (std::size_t k = 0; k < n; ++k)
            used += prn[k] > 0;
        // The code counts solved unknowns, not space dimensions: 4 or more is a 3D fix, 3 is 2D,
        // anything less is none. set_fix may still lower the result to NoFix.
        const FixMode mode = ndim >= 4   ? FixMode::Fix3D
                             : ndim == 3 ? FixMode::Fix2D
                                         : FixMode::NoFix;
        set_fix(s, now, mode, used);
        return ChangedDops | ChangedSatellites | ChangedFix;
    }
    default: return on_superpacket(s, pkt, row, now);
    }
}

} // namespace

int build_week() {
    // A static constexpr variable forces the date to be parsed at compile time, so calls merely
    // return a constant.
    static constexpr int week = build_week_from(KORB_RELEASE_DATE);
    return week;
}

int resolve_week(int received, int pivot) {
    if (received < 0 || received >= kWeekModulus)
        return received;
    // Rounds the pivot down to a multiple of 1024, then adds the received bits. With pivot 1289
    // the base is 1024: week 300 gives 1324, while week 200 gives 1224, which is before the pivot
    // and so becomes 2248. A 10-bit week therefore lands between the pivot and 1023 weeks after
    // it.
    const int base = pivot - ((pivot % kWeekModulus) + kWeekModulus) % kWeekModulus;
    int w = base + received;
    if (w < pivot)
        w += kWeekModulus;
    return w;
}

// Changes the state in place and takes no lock, so the caller must keep other threads away from
// the state during the call. The caller also supplies the time, which makes a replay with recorded
// times repeatable.
std::uint32_t update(ReceiverState& state, const korb::KORBPKT& pkt, MonoTime now) {
    // The table decides whether the bytes are a form it knows; the parse operation still makes
    // its own tests.
    if (pkt.status != korb::ParseComplete)
        return ChangedNothing;
    const korb::ReportRow* row = korb::find_report(pkt);
    if (row == nullptr)
        return ChangedNothing;
    const std::uint32_t changed = dispatch(state, pkt, *row, now);
    // A packet can be recognised and still not count, for example a 0x57 with a non-zero source.
    if (changed != ChangedNothing)
        ++state.packets;
    return changed;
}

bool stale(const Stamp& s, MonoTime now, std::chrono::milliseconds max_age) {
    // An age exactly equal to the limit is still fresh. The valid flag is not consulted, so a
    // value can be fresh and yet not good.
    return !s.set || now - s.host > max_age;
}

bool valid_time(const ReceiverState& s, MonoTime now) {
    return s.time.stamp.valid && !stale(s.time.stamp, now, s.settings.fix_max_age);
}

// Gives the UTC of the last report, not of now: the time elapsed since the packet arrived is not
// added.
std::optional<UtcTime> utc_time(const ReceiverState& s, MonoTime now) {
    if (!valid_time(s, now))
        return std::nullopt;
    int offset = 0;
    // The offset sent with the time takes precedence; the broadcast parameters serve only when
    // that report had none. With neither, no UTC is given rather than one that is wrong by the
    // leap seconds.
    if (s.time.utc_offset_valid)
        offset = s.time.utc_offset;
    else if (s.utc.stamp.valid)
        offset = s.utc.dt_ls;
    else
        return std::nullopt;
    using namespace std::chrono;
    // Whole seconds stay in integers and only the fraction passes through floating point, since a
    // double holding today's nanosecond count resolves only 256 ns. Week 2300, second 345600.25
    // and offset 18 give 1707350382 s plus 250 ms. valid_time has already ensured that the week
    // and the time of week are in range.
    const auto whole = static_cast<std::int64_t>(std::floor(s.time.tow));
    const auto frac = duration_cast<nanoseconds>(duration<double>(s.time.tow - whole));
    const auto secs = kGpsEpochUnix + s.time.week * kSecondsPerWeek + whole - offset;
    return UtcTime{seconds{secs}} + frac;
}

bool fix_valid(const ReceiverState& s, MonoTime now) {
    return s.position.stamp.valid && !position_stale(s, now);
}

bool position_stale(const ReceiverState& s, MonoTime now) {
    return stale(s.position.stamp, now, s.settings.fix_max_age);
}

bool satellites_stale(const ReceiverState& s, MonoTime now) {
    return stale(s.satellites.stamp, now, s.settings.satellite_max_age);
}

bool satellite_stale(const ReceiverState& s, const Satellite& sat, MonoTime now) {
    // Uses the entry's own host time, so the handlers must set it whenever they touch a satellite.
    return now - sat.host > s.settings.satellite_max_age;
}

std::vector<Satellite> current_satellites(const ReceiverState& s, MonoTime now) {
    std::vector<Satellite> out;
    for (const auto& sat : s.satellites.list)
        if (!satellite_stale(s, sat, now))
            out.push_back(sat);
    return out;
}

LeapEvent next_leap(const ReceiverState& s) {
    const UtcParameters& u = s.utc;
    // Equal counts mean that no change is scheduled. A day outside 1 to 7 cannot name a day of the
    // week, so it yields no event.
    if (!u.stamp.valid || u.dt_lsf == u.dt_ls || u.dn < 1 || u.dn > 7)
        return {};
    // The event is the end of day dn, in seconds since the GPS epoch. For week 1929 and day 7 that
    // is 1929 weeks plus 7 full days.
    const std::int64_t event = u.wn_lsf * kSecondsPerWeek + std::int64_t{u.dn} * 86400;
    // Once GPS time reaches the event the leap is past. Without a valid time this cannot be
    // judged, so the event is still reported.
    if (s.time.stamp.valid &&
        s.time.week * kSecondsPerWeek + static_cast<std::int64_t>(s.time.tow) >= event)
        return {};
    using namespace std::chrono;
    const sys_days gps_epoch{1980y / January / 6d};
    // Day 1 is the first day of the week, hence the -1: week 1929, day 7 is 13509 days after the
    // epoch, 31 December 2016. A count rising from 17 to 18 is an Insert.
    return {u.dt_lsf > u.dt_ls ? LeapKind::Insert : LeapKind::Delete,
            gps_epoch + days{std::int64_t{u.wn_lsf} * 7 + u.dn - 1}};
}

bool leap_pending(const ReceiverState& s) {
    if (next_leap(s).kind != LeapKind::None)
        return true;
    // Falls back on the alarm bit, for receivers that announce a leap before the UTC parameters
    // have arrived. Only the stamp's set flag is needed: the alarm stands even when the timing
    // solution is not valid.
    return s.timing.has_supplemental && s.timing.stamp.set &&
           (s.timing.minor_alarms & AlarmLeapSecondPending) != 0;
}

std::string firmware_version(const Versions& v) {
    if (!v.stamp.set)
        return {};
    char buf[32];
    // The minor number is padded to two digits, so 1 and 5 read "1.05" and cannot be confused with
    // 1.5.
    std::snprintf(buf, sizeof buf, "%d.%02d", v.nav_major, v.nav_minor);
    return buf;
}

std::string version_text(const Versions& v) {
    if (!v.stamp.set)
        return {};
    // Ample for what update stores: with byte-sized fields and four-digit years the text is at
    // most 54 characters. snprintf would cut anything longer and still terminate it.
    char buf[96];
    std::snprintf(buf, sizeof buf, "NAV %d.%02d (%d/%d/%d), DSP %d.%02d (%d/%d/%d)", v.nav_major,
                  v.nav_minor, v.nav_day, v.nav_month, v.nav_year, v.dsp_major, v.dsp_minor,
                  v.dsp_day, v.dsp_month, v.dsp_year);
    return buf;
}

namespace {
// The WGS-84 semi-major axis in metres, the flattening, and the first eccentricity squared derived
// from them (about 0.00669438). Both position conversions must use the same set or a round trip
// would drift.
constexpr double kWgsA = 6378137.0;
constexpr double kWgsF = 1.0 / 298.257223563;
constexpr double kWgsE2 = kWgsF * (2 - kWgsF);
} // namespace

std::array<double, 3> lla_to_ecef(double lat_deg, double lon_deg, double alt_m) {
    const double lat = lat_deg / kDeg, lon = lon_deg / kDeg;
    // n is the distance from the surface to the polar axis along the local vertical. The factor 1
    // - e2 in z accounts for the flattening: at the equator x is 6378137 m, at a pole z is about
    // 6356752 m.
    const double n = kWgsA / std::sqrt(1 - kWgsE2 * std::sin(lat) * std::sin(lat));
    return {(n + alt_m) * std::cos(lat) * std::cos(lon),
            (n + alt_m) * std::cos(lat) * std::sin(lon),
            (n * (1 - kWgsE2) + alt_m) * std::sin(lat)};
}

// Longitude follows directly from x and y, but latitude and altitude depend on each other, so they
// are refined in turn. The first guess is exact for altitude 0, and the fixed eight rounds keep
// the cost constant.
void ecef_to_lla(const std::array<double, 3>& e, double& lat_deg, double& lon_deg, double& alt_m) {
    const double p = std::hypot(e[0], e[1]);
    const double lon = std::atan2(e[1], e[0]);
    double lat = std::atan2(e[2], p * (1 - kWgsE2));
    double alt = 0;
    for (int i = 0; i < 8; ++i) {
        const double n = kWgsA / std::sqrt(1 - kWgsE2 * std::sin(lat) * std::sin(lat));
        // Near a pole the cosine approaches zero and the division would blow up, so the altitude
        // is taken from z instead; the absolute value makes this work at the south pole too.
        alt = std::abs(std::cos(lat)) > 1e-9 ? p / std::cos(lat) - n
                                             : std::abs(e[2]) - n * (1 - kWgsE2);
        lat = std::atan2(e[2], p * (1 - kWgsE2 * n / (n + alt)));
    }
    lat_deg = lat * kDeg;
    lon_deg = lon * kDeg;
    alt_m = alt;
}

// Rotates a vector without shifting it, so altitude plays no part. At latitude 0, longitude 0, up
// becomes x, east becomes y and north becomes z.
std::array<double, 3> enu_to_ecef_velocity(const std::array<double, 3>& v, double lat_deg,
                                           double lon_deg) {
    const double sl = std::sin(lat_deg / kDeg), cl = std::cos(lat_deg / kDeg);
    const double so = std::sin(lon_deg / kDeg), co = std::cos(lon_deg / kDeg);
    return {-so * v[0] - sl * co * v[1] + cl * co * v[2],
            co * v[0] - sl * so * v[1] + cl * so * v[2], cl * v[1] + sl * v[2]};
}

// The transpose of the matrix in enu_to_ecef_velocity, which for a rotation is its inverse. At
// latitude 0, longitude 0, the ECEF vector {1, 2, 3} gives east 2, north 3, up 1. A change to a
// sign in one function needs the matching change in the other.
std::array<double, 3> ecef_to_enu_velocity(const std::array<double, 3>& v, double lat_deg,
                                           double lon_deg) {
    const double sl = std::sin(lat_deg / kDeg), cl = std::cos(lat_deg / kDeg);
    const double so = std::sin(lon_deg / kDeg), co = std::cos(lon_deg / kDeg);
    return {-so * v[0] + co * v[1], -sl * co * v[0] - sl * so * v[1] + cl * v[2],
            cl * co * v[0] + cl * so * v[1] + sl * v[2]};
}

} // namespace rx
