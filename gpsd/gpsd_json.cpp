// The gpsd JSON reports built from a receiver state.
#include "gpsd/gpsd_json.h"

#include "json/json_writer.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace gpsd {
namespace {

using korb::json::Writer;
using namespace std::chrono;

// Error estimates from the DOPs, 95 % figures for an unaided receiver: user range errors of
// 15 m horizontal and 23 m vertical, and a fixed time error the serial report cannot better.
constexpr double kHorizontalUere = 15.0;
constexpr double kVerticalUere = 23.0;
// In seconds; it is written as the constant "ept" whenever a TPV has a time.
constexpr double kTimeError = 0.005;

// Kept as a constant because the length checks in write_sky and write_poll add its size before the
// line end is actually written.
constexpr std::string_view kLineEnd = "\r\n";

void end_line(std::string& out) {
    out += kLineEnd;
}

// Decides whether DOP-derived fields appear at all: the DOPs must have been received, be marked
// valid and be no older than the satellite age limit. TPV error estimates and the SKY DOPs both
// depend on it.
bool dops_fresh(const rx::ReceiverState& s, rx::MonoTime now) {
    return s.dops.stamp.set && s.dops.stamp.valid &&
           !rx::stale(s.dops.stamp, now, s.settings.satellite_max_age);
}

// Numbers the receiver sent may be NaN or infinite; such a field is left out, as unknown.
void number(Writer& w, std::string_view key, double v, int decimals = -1) {
    // The test comes before the key is written, so a skipped value cannot leave a key without a
    // value. A negative decimals, the default, selects the writer's own real format instead of a
    // fixed number of digits.
    if (!std::isfinite(v))
        return;
    w.key(key);
    if (decimals < 0)
        w.real(v);
    else
        w.fixed(v, decimals);
}

void member_time(Writer& w, std::string_view key, rx::UtcTime t) {
    std::string text;
    append_iso_time(text, t);
    w.member(key, std::string_view(text));
}

// Velocity in the local frame: what the receiver sent, or derived from ECEF.
bool enu_velocity(const rx::ReceiverState& s, std::array<double, 3>& enu) {
    // The order is east, north, up. A velocity sent in the local frame wins; otherwise the ECEF
    // vector is rotated, which needs the latitude and longitude of a received position. On false,
    // enu is left as the caller set it.
    if (s.velocity.has_enu) {
        enu = s.velocity.enu_mps;
        return true;
    }
    if (s.velocity.has_ecef && s.position.stamp.set) {
        enu = rx::ecef_to_enu_velocity(s.velocity.ecef_mps, s.position.lat_deg, s.position.lon_deg);
        return true;
    }
    return false;
}

bool velocity_fresh(const rx::ReceiverState& s, rx::MonoTime now) {
    return s.velocity.stamp.set && s.velocity.stamp.valid &&
           !rx::stale(s.velocity.stamp, now, s.settings.fix_max_age);
}

// Writes the members into an object the caller has opened, so that write_tpv and write_poll share
// them. Mode 1 stops after the time fields, mode 2 adds the horizontal ones, and mode 3 also gives
// height, climb and ECEF values.
void tpv_members(Writer& w, const rx::ReceiverState& s, const DeviceInfo& dev, rx::MonoTime now) {
    w.member("class", "TPV");
    w.member("device", std::string_view(dev.path));
    const int mode = fix_mode(s, now);
    w.member("mode", mode);
    // The time does not depend on the mode: a receiver with valid time but no fix still reports
    // it. When fix_time is empty, both the time and its error are left out.
    if (const auto t = fix_time(s, now)) {
        member_time(w, "time", *t);
        number(w, "ept", kTimeError, 3);
    }
    if (s.time.utc_offset_valid && rx::valid_time(s, now))
        w.member("leapseconds", s.time.utc_offset);
    if (mode < 2)
        return;
    const rx::Position& p = s.position;
    number(w, "lat", p.lat_deg);
    number(w, "lon", p.lon_deg);
    if (mode == 3) {
        // The height under the name its reference has; clients that read only the old `alt`
        // get it whatever it is above.
        number(w, "alt", p.alt_m, 3);
        if (p.altitude == rx::AltitudeReference::Ellipsoid)
            number(w, "altHAE", p.alt_m, 3);
        else if (p.altitude == rx::AltitudeReference::MeanSeaLevel)
            number(w, "altMSL", p.alt_m, 3);
    }
    if (dops_fresh(s, now)) {
        // With an HDOP of 1.0, eph is 15.000 and epx and epy are each 15 / sqrt(2) = 10.607, the
        // horizontal error split evenly over the two axes. A VDOP of 1.5 gives an epv of 34.500.
        const double eph = s.dops.hdop * kHorizontalUere;
        number(w, "epx", eph / std::sqrt(2.0), 3);
        number(w, "epy", eph / std::sqrt(2.0), 3);
        number(w, "eph", eph, 3);
        if (mode == 3)
            number(w, "epv", s.dops.vdop * kVerticalUere, 3);
    }
    std::array<double, 3> enu{};
    // The freshness test comes first, so an old velocity is dropped even if it could still be
    // converted.
    if (velocity_fresh(s, now) && enu_velocity(s, enu)) {
        const double speed = std::hypot(enu[0], enu[1]);
        // East is the first argument and north the second, which gives degrees clockwise from
        // north: pure east is 90. Pure west comes out as -90 and is moved to 270 below, keeping
        // the track from going negative.
        double track = std::atan2(enu[0], enu[1]) * 180.0 / M_PI;
        if (track < 0)
            track += 360.0;
        number(w, "speed", speed, 3);
        number(w, "track", track, 4);
        if (mode == 3)
            number(w, "climb", enu[2], 3);
        number(w, "velN", enu[1], 3);
        number(w, "velE", enu[0], 3);
        if (mode == 3)
            number(w, "velD", -enu[2], 3);
    }
    if (mode == 3) {
        number(w, "ecefx", p.ecef_m[0], 2);
        number(w, "ecefy", p.ecef_m[1], 2);
        number(w, "ecefz", p.ecef_m[2], 2);
        // Asks for has_ecef separately, because a fresh velocity may have come in the local frame
        // alone; it is not converted back to ECEF.
        if (velocity_fresh(s, now) && s.velocity.has_ecef) {
            number(w, "ecefvx", s.velocity.ecef_mps[0], 3);
            number(w, "ecefvy", s.velocity.ecef_mps[1], 3);
            number(w, "ecefvz", s.velocity.ecef_mps[2], 3);
        }
    }
}

// The means by which a SKY object is made shorter: write_sky tightens them step by step, while
// write_poll starts without the ids and can ask for no satellites at all.
struct SkyOptions {
    bool gnss_ids = true;             // gnssid and svid per satellite
    std::size_t max_satellites = 255; // the rest left out when the line grows too long
};

void sky_members(Writer& w, const rx::ReceiverState& s, const DeviceInfo& dev, rx::MonoTime now,
                 const std::vector<rx::Satellite>& sats, const SkyOptions& opt) {
    w.member("class", "SKY");
    w.member("device", std::string_view(dev.path));
    if (const auto t = rx::utc_time(s, now))
        member_time(w, "time", *t);
    if (dops_fresh(s, now)) {
        const rx::Dops& d = s.dops;
        // The geometric DOP is not read from the state but combined from position and time: 2.0
        // and 1.5 give 2.50. Widening to double first keeps the squares from being computed in a
        // narrower type.
        const double gdop = std::sqrt(double(d.pdop) * d.pdop + double(d.tdop) * d.tdop);
        number(w, "gdop", gdop, 2);
        number(w, "hdop", d.hdop, 2);
        number(w, "pdop", d.pdop, 2);
        number(w, "tdop", d.tdop, 2);
        number(w, "vdop", d.vdop, 2);
    }
    // Both counts cover the whole list before any cut, so nSat can be larger than the number of
    // entries in the array when max_satellites shortens it.
    int used = 0;
    for (const rx::Satellite& sat : sats)
        used += sat.used ? 1 : 0;
    w.member("nSat", static_cast<int>(sats.size()));
    w.member("uSat", used);
    w.key("satellites").begin_array();
    std::size_t n = 0;
    for (const rx::Satellite& sat : sats) {
        // Leaves before an object is opened, so the array can still be closed properly. A limit of
        // 0 gives an empty array.
        if (n++ == opt.max_satellites)
            break;
        w.begin_object();
        w.member("PRN", sat.prn);
        if (sat.has_position) {
            number(w, "el", sat.el_deg, 1);
            number(w, "az", sat.az_deg, 1);
        }
        if (sat.has_level)
            number(w, "ss", sat.level, 1);
        w.member("used", sat.used);
        if (opt.gnss_ids) {
            w.member("gnssid", 0);
            w.member("svid", sat.prn);
        }
        w.end_object();
    }
    w.end_array();
}

} // namespace

void append_iso_time(std::string& out, rx::UtcTime t) {
    // Rounding down once and taking date and time from the same value keeps them consistent:
    // 23:59:59.9996 prints as 23:59:59.999 on the same day, and never as 1000 milliseconds or the
    // next day.
    const auto ms = floor<milliseconds>(t);
    const auto day = floor<days>(ms);
    const year_month_day ymd{day};
    const hh_mm_ss hms{ms - day};
    char buf[40];
    const int n = std::snprintf(
        buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
        static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
        static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
    if (n > 0)
        out.append(buf, static_cast<std::size_t>(n));
}

void write_version(std::string& out, std::string_view release) {
    {
        // The writer lives in its own block, here and in the other reports, so it is gone before
        // end_line appends to the same string.
        Writer w(out);
        w.begin_object();
        w.member("class", "VERSION");
        w.member("release", release);
        w.member("rev", release);
        w.member("proto_major", kProtoMajor);
        w.member("proto_minor", kProtoMinor);
        w.end_object();
    }
    end_line(out);
}

void write_error(std::string& out, std::string_view message) {
    {
        Writer w(out);
        w.begin_object();
        w.member("class", "ERROR");
        w.member("message", message);
        w.end_object();
    }
    end_line(out);
}

namespace {
// Shared by write_device and write_devices, which open and close the object. Everything about the
// open port, from the activation time to the cycle, depends on activated; a closed device shows
// just its path, driver and, if known, subtype.
void device_members(Writer& w, const DeviceInfo& dev) {
    w.member("class", "DEVICE");
    w.member("path", std::string_view(dev.path));
    w.member("driver", kDriver);
    if (!dev.subtype.empty())
        w.member("subtype", std::string_view(dev.subtype));
    if (dev.activated) {
        member_time(w, "activated", *dev.activated);
        w.member("flags", 1);
        w.member("native", 1);
        w.member("bps", static_cast<unsigned>(dev.bps));
        // The view is given its length of 1 explicitly, so the member is a one-letter string and
        // not a number.
        const char parity[2] = {dev.parity, '\0'};
        w.member("parity", std::string_view(parity, 1));
        w.member("stopbits", dev.stopbits);
        number(w, "cycle", 1.0, 2);
    }
}
} // namespace

void write_device(std::string& out, const DeviceInfo& dev) {
    {
        Writer w(out);
        w.begin_object();
        device_members(w, dev);
        w.end_object();
    }
    end_line(out);
}

void write_devices(std::string& out, std::span<const DeviceInfo> devs) {
    {
        Writer w(out);
        w.begin_object();
        w.member("class", "DEVICES");
        w.key("devices").begin_array();
        for (const DeviceInfo& d : devs) {
            w.begin_object();
            device_members(w, d);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    end_line(out);
}

void write_watch(std::string& out, const WatchPolicy& p) {
    {
        Writer w(out);
        w.begin_object();
        w.member("class", "WATCH");
        w.member("enable", p.enable);
        w.member("json", p.json);
        w.member("nmea", p.nmea);
        w.member("raw", p.raw);
        w.member("scaled", p.scaled);
        w.member("timing", false);
        w.member("split24", p.split24);
        w.member("pps", p.pps);
        // An empty device means that the client watches every device, so the member is left out
        // rather than sent as an empty string.
        if (!p.device.empty())
            w.member("device", std::string_view(p.device));
        w.end_object();
    }
    end_line(out);
}

// Falls back to the receiver's current UTC time when the time of fix is unusable: not finite,
// outside 0 up to but excluding one week, or without a received position. The result is empty only
// if the GPS time is invalid or the UTC offset unknown.
std::optional<rx::UtcTime> fix_time(const rx::ReceiverState& s, rx::MonoTime now) {
    if (!rx::valid_time(s, now) || !s.time.utc_offset_valid)
        return std::nullopt;
    const double tof = s.position.time_of_fix;
    if (!std::isfinite(tof) || tof < 0 || tof >= double(rx::kSecondsPerWeek) ||
        !s.position.stamp.set)
        return rx::utc_time(s, now);
    // A time tag in UTC (the I/O options say so) needs no offset. The fix belongs to the week
    // of the last time report unless the week turned in between.
    const double offset = s.position.time_of_fix_utc ? 0.0 : double(s.time.utc_offset);
    // The week test compares with the GPS time of week, so a tag already in UTC gets the offset
    // added back for this purpose alone. With an offset of 18, a UTC tag of 100 is compared as
    // 118.
    const double gps_tof = tof + (s.position.time_of_fix_utc ? s.time.utc_offset : 0);
    std::int64_t week = s.time.week;
    // A distance over half a week means that the week turned between fix and time report. With tow
    // = 604799 and a fix at 1, dt is -604798 and the fix belongs to the next week; with tow = 1
    // and a fix at 604799, it belongs to the previous one.
    const double dt = gps_tof - s.time.tow;
    if (dt < -double(rx::kSecondsPerWeek) / 2)
        ++week;
    else if (dt > double(rx::kSecondsPerWeek) / 2)
        --week;
    constexpr sys_days kGpsEpoch = sys_days{1980y / January / 6d};
    // May be negative: a GPS time of 5 s with an offset of 18 gives -13000 ms, which the sum below
    // carries into the end of the previous week. Rounding to whole milliseconds happens before the
    // large week count is added, so no precision is lost there.
    const auto ms = llround((tof - offset) * 1000.0);
    return rx::UtcTime{kGpsEpoch} + seconds{week * rx::kSecondsPerWeek} + milliseconds{ms};
}

// The validity of the fix decides first, and the reported dimension only refines it. A fresh NoFix
// report gives 1 even if the position still counts as valid; a missing, stale or unknown dimension
// gives 2, which keeps the height out of the reports.
int fix_mode(const rx::ReceiverState& s, rx::MonoTime now) {
    if (!rx::fix_valid(s, now))
        return 1;
    const rx::FixInfo& f = s.fix;
    if (f.stamp.set && !rx::stale(f.stamp, now, s.settings.fix_max_age)) {
        switch (f.mode) {
        case rx::FixMode::Fix3D: return 3;
        case rx::FixMode::Fix2D: return 2;
        case rx::FixMode::NoFix: return 1;
        case rx::FixMode::Unknown: break;
        }
    }
    // A position without a known dimension: only what every fix has.
    return 2;
}

void write_tpv(std::string& out, const rx::ReceiverState& s, const DeviceInfo& dev,
               rx::MonoTime now) {
    {
        Writer w(out);
        w.begin_object();
        tpv_members(w, s, dev, now);
        w.end_object();
    }
    end_line(out);
}

// Writes the line, measures it and, if it is too long, removes it and writes it again with tighter
// options. The satellites are fetched once, so each attempt describes the same set.
void write_sky(std::string& out, const rx::ReceiverState& s, const DeviceInfo& dev,
               rx::MonoTime now) {
    const std::vector<rx::Satellite> sats = rx::current_satellites(s, now);
    const std::size_t mark = out.size();
    SkyOptions opt;
    for (;;) {
        {
            Writer w(out);
            w.begin_object();
            sky_members(w, s, dev, now, sats, opt);
            w.end_object();
        }
        // Measures from mark, because out may already hold earlier reports. The strict comparison
        // allows at most 4095 bytes, line end included.
        if (out.size() - mark + kLineEnd.size() < kMaxLineBytes)
            break;
        // Too long for some clients: the optional satellite keys go first, then satellites.
        out.resize(mark);
        // The options last from one attempt to the next. With 40 satellites the ids go first, then
        // the limit falls to 30, 22 and 16. Taking the smaller of limit and count matters: three
        // quarters of 255 is 191, which would not shorten a list of 40.
        if (opt.gnss_ids)
            opt.gnss_ids = false;
        else
            opt.max_satellites = std::min(opt.max_satellites, sats.size()) * 3 / 4;
    }
    end_line(out);
}

void write_toff(std::string& out, const rx::ReceiverState& s, const DeviceInfo& dev,
                rx::MonoTime now, const timespec& clock) {
    // Without a fix time the function returns before touching out, so not even an empty line is
    // sent.
    const auto t = fix_time(s, now);
    if (!t)
        return;
    const auto ns = t->time_since_epoch();
    // Rounds down rather than toward zero, so the remainder is never negative, even for a time
    // before 1970.
    const auto sec = floor<seconds>(ns);
    {
        Writer w(out);
        w.begin_object();
        w.member("class", "TOFF");
        w.member("device", std::string_view(dev.path));
        w.member("real_sec", static_cast<long long>(sec.count()));
        w.member("real_nsec", static_cast<long long>((ns - sec).count()));
        w.member("clock_sec", static_cast<long long>(clock.tv_sec));
        w.member("clock_nsec", static_cast<long long>(clock.tv_nsec));
        w.member("precision", -1);
        w.end_object();
    }
    end_line(out);
}

void write_pps(std::string& out, const DeviceInfo& dev, const timespec& real, const timespec& clock,
               int precision, std::optional<long long> qerr_ps) {
    {
        Writer w(out);
        w.begin_object();
        w.member("class", "PPS");
        w.member("device", std::string_view(dev.path));
        w.member("real_sec", static_cast<long long>(real.tv_sec));
        w.member("real_nsec", static_cast<long long>(real.tv_nsec));
        w.member("clock_sec", static_cast<long long>(clock.tv_sec));
        w.member("clock_nsec", static_cast<long long>(clock.tv_nsec));
        w.member("precision", precision);
        // Tests whether a value is present, not whether it is non-zero, so an error of exactly 0
        // is still reported.
        if (qerr_ps)
            w.member("qErr", *qerr_ps);
        w.end_object();
    }
    end_line(out);
}

// Each entry must have both pointers set, as they are dereferenced without a test. The text
// already in out before the call is kept, since a failed attempt is cut back to mark.
void write_poll(std::string& out, std::span<const PollEntry> entries, rx::UtcTime system_now,
                rx::MonoTime now) {
    const std::size_t mark = out.size();
    // Many receivers make a long line: satellite lists go first, then the SKY objects, then
    // the receivers that no longer fit.
    for (int level = 0;; ++level) {
        // Levels 0 to 2 keep every TPV; from level 3 on, one more is dropped from the end each
        // time, so 16 entries at level 5 leave 13. The size comparison prevents the unsigned
        // subtraction from wrapping below zero.
        std::size_t tpvs = entries.size();
        if (level >= 3)
            tpvs = entries.size() > std::size_t(level - 2) ? entries.size() - std::size_t(level - 2)
                                                           : 0;
        {
            Writer w(out);
            w.begin_object();
            w.member("class", "POLL");
            member_time(w, "time", system_now);
            // Counts over all entries, so receivers whose TPV was dropped for length are still
            // included.
            int active = 0;
            for (const PollEntry& e : entries)
                active += e.device->activated ? 1 : 0;
            w.member("active", active);
            w.key("tpv").begin_array();
            for (std::size_t i = 0; i < tpvs; ++i) {
                w.begin_object();
                tpv_members(w, *entries[i].state, *entries[i].device, now);
                w.end_object();
            }
            w.end_array();
            w.key("sky").begin_array();
            // Level 0 lists the satellites, level 1 keeps the SKY objects with empty satellite
            // arrays, and from level 2 on the sky array itself is empty.
            for (std::size_t i = 0; level < 2 && i < entries.size(); ++i) {
                const PollEntry& e = entries[i];
                w.begin_object();
                sky_members(w, *e.state, *e.device, now, rx::current_satellites(*e.state, now),
                            SkyOptions{false, level == 0 ? std::size_t(255) : 0});
                w.end_object();
            }
            w.end_array();
            w.end_object();
        }
        // Ending at zero TPVs bounds the loop: there is nothing left to drop, so the line goes out
        // whatever its length. An empty list of entries therefore finishes on the first pass.
        if (out.size() - mark + kLineEnd.size() < kMaxLineBytes || tpvs == 0)
            break;
        out.resize(mark);
    }
    end_line(out);
}

} // namespace gpsd
