// Pseudo-NMEA sentences from the receiver state.
#include "gpsd/gpsd_nmea.h"

#include "gpsd/gpsd_json.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace gpsd {
namespace {

using namespace std::chrono;

// Metres per second to knots, a knot being 1852 m per hour: 10 m/s gives 19.438.
constexpr double kKnotsPerMps = 3600.0 / 1852.0;

// Integers through printf (no locale touches them); reals through fixed() below, since a
// program that set LC_NUMERIC would get a decimal comma from printf.
template <typename... Args> void add(std::string& body, const char* fmt, Args... args) {
    char buf[96];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    // snprintf returns the length the full text would have had, so a text that was cut off is
    // limited to the 95 characters really in the buffer. A negative result, an error, adds
    // nothing.
    if (n > 0)
        body.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

// A real with `decimals` digits after the point, always with '.'.
void fixed(std::string& body, double v, int decimals) {
    char buf[48];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    // A number too long for the buffer adds nothing, which leaves the field empty instead of half
    // written.
    if (r.ec == std::errc())
        body.append(buf, r.ptr);
}

void add_time(std::string& body, const std::optional<rx::UtcTime>& t) {
    // The comma is written even without a time, so an unknown time becomes an empty field and the
    // later fields keep their places.
    body += ',';
    if (!t)
        return;
    // Rounds down to milliseconds, and the division below cuts to hundredths: 18:00:05.129 gives
    // 180005.12.
    const auto ms = floor<milliseconds>(*t);
    const hh_mm_ss hms{ms - floor<days>(ms)};
    add(body, "%02d%02d%02d.%02d", static_cast<int>(hms.hours().count()),
        static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
        static_cast<int>(hms.subseconds().count() / 10));
}

// ddmm.mmmmmm,N or dddmm.mmmmmm,E
void add_angle(std::string& body, double deg, bool latitude) {
    // The sign goes into the letter and the digits come from the absolute value: a latitude of
    // -33.5 becomes 33 degrees, 30.000000 minutes and S.
    const char hemi = latitude ? (deg < 0 ? 'S' : 'N') : (deg < 0 ? 'W' : 'E');
    double a = std::fabs(deg);
    int whole = static_cast<int>(a);
    double minutes = (a - whole) * 60.0;
    // Without the carry, 12.99999999999 degrees would print as 12 degrees and 60.000000 minutes;
    // here it becomes 13 degrees and 0 minutes.
    if (minutes >= 59.9999995) { // would print as 60.000000
        ++whole;
        minutes = 0;
    }
    add(body, latitude ? ",%02d" : ",%03d", whole);
    if (minutes < 10)
        body += '0';
    fixed(body, minutes, 6);
    body += ',';
    body += hemi;
}

bool have_fix(const rx::ReceiverState& s, rx::MonoTime now) {
    return fix_mode(s, now) >= 2;
}

} // namespace

void append_sentence(std::string& out, std::string_view body) {
    // The checksum is the exclusive or of the characters between '$' and '*', neither included. A
    // body of "A," gives 0x41 ^ 0x2C = 0x6D and so "$A,*6D". The body must be complete and must
    // not bring its own '$'.
    unsigned sum = 0;
    for (const char c : body)
        sum ^= static_cast<unsigned char>(c);
    out += '$';
    out += body;
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum & 0xFF);
    out += tail;
}

void write_gga(std::string& out, const rx::ReceiverState& s, rx::MonoTime now) {
    std::string b = "GPGGA";
    add_time(b, fix_time(s, now));
    const bool fix = have_fix(s, now);
    int used = 0;
    for (const rx::Satellite& sat : rx::current_satellites(s, now))
        used += sat.used ? 1 : 0;
    if (fix) {
        add_angle(b, s.position.lat_deg, true);
        add_angle(b, s.position.lon_deg, false);
        add(b, ",1,%02d", used);
    } else {
        // Four empty fields stand for the two angles and their letters, followed by quality 0, so
        // the satellite count lands in the same field as with a fix.
        b += ",,,,,0,";
        add(b, "%02d", used);
    }
    b += ',';
    const bool dops =
        s.dops.stamp.set && !rx::stale(s.dops.stamp, now, s.settings.satellite_max_age);
    if (dops)
        fixed(b, s.dops.hdop, 1);
    // The height as the receiver gives it; the separation stays empty, since the receiver
    // names no geoid (a receiver set to heights above the ellipsoid gives those here).
    b += ',';
    // Just a three-dimensional fix gives a height; otherwise the field stays empty, though its
    // unit M is still written.
    if (fix && fix_mode(s, now) == 3)
        fixed(b, s.position.alt_m, 1);
    b += ",M,,M,,";
    append_sentence(out, b);
}

void write_rmc(std::string& out, const rx::ReceiverState& s, rx::MonoTime now) {
    std::string b = "GPRMC";
    const auto t = fix_time(s, now);
    add_time(b, t);
    const bool fix = have_fix(s, now);
    b += fix ? ",A" : ",V";
    if (fix) {
        add_angle(b, s.position.lat_deg, true);
        add_angle(b, s.position.lon_deg, false);
    } else {
        b += ",,,,";
    }
    // Takes only a velocity sent in the local frame. One known in ECEF alone leaves speed and
    // course empty.
    const bool vel = fix && s.velocity.stamp.set && s.velocity.has_enu &&
                     !rx::stale(s.velocity.stamp, now, s.settings.fix_max_age);
    if (vel) {
        const auto& v = s.velocity.enu_mps;
        double track = std::atan2(v[0], v[1]) * 180.0 / M_PI;
        if (track < 0)
            track += 360.0;
        b += ',';
        fixed(b, std::hypot(v[0], v[1]) * kKnotsPerMps, 3);
        b += ',';
        fixed(b, track, 2);
    } else {
        b += ",,";
    }
    b += ',';
    // The date comes from the same instant as the time field, so the two agree around midnight. 24
    // December 2026 gives 241226; without a time the field is empty.
    if (t) {
        const year_month_day ymd{floor<days>(*t)};
        add(b, "%02u%02u%02d", static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
            static_cast<int>(ymd.year()) % 100);
    }
    b += fix ? ",,,A" : ",,,N";
    append_sentence(out, b);
}

void write_gsa(std::string& out, const rx::ReceiverState& s, rx::MonoTime now) {
    std::string b = "GPGSA,A,";
    add(b, "%d", fix_mode(s, now));
    int slots = 0;
    // The sentence has exactly 12 satellite fields. Unused satellites are skipped, those past the
    // twelfth are left out, and the loop below fills up with empty fields: 5 used satellites are
    // followed by 7 bare commas.
    for (const rx::Satellite& sat : rx::current_satellites(s, now)) {
        if (!sat.used || slots == 12)
            continue;
        add(b, ",%02d", sat.prn);
        ++slots;
    }
    for (; slots < 12; ++slots)
        b += ',';
    const bool dops =
        s.dops.stamp.set && !rx::stale(s.dops.stamp, now, s.settings.satellite_max_age);
    for (const float d : {s.dops.pdop, s.dops.hdop, s.dops.vdop}) {
        b += ',';
        if (dops)
            fixed(b, d, 1);
    }
    append_sentence(out, b);
}

void write_gsv(std::string& out, const rx::ReceiverState& s, rx::MonoTime now) {
    const std::vector<rx::Satellite> sats = rx::current_satellites(s, now);
    // Four satellites fit in a sentence, rounded up: 9 give 3 sentences, the last with one
    // satellite. An empty list still gives one sentence, "GPGSV,1,1,00".
    const std::size_t total = sats.empty() ? 1 : (sats.size() + 3) / 4;
    for (std::size_t i = 0; i < total; ++i) {
        std::string b = "GPGSV";
        add(b, ",%zu,%zu,%02zu", total, i + 1, sats.size());
        for (std::size_t k = i * 4; k < sats.size() && k < i * 4 + 4; ++k) {
            const rx::Satellite& sat = sats[k];
            add(b, ",%02d", sat.prn);
            // A negative azimuth is turned by a full circle first, so -90 prints as 270. The
            // remainder is taken after rounding, because 359.7 rounds to 360 and has to print as
            // 000. Unknown values leave empty fields.
            if (sat.has_position)
                add(b, ",%02d,%03d", static_cast<int>(std::lround(sat.el_deg)),
                    static_cast<int>(std::lround(sat.az_deg < 0 ? sat.az_deg + 360 : sat.az_deg)) %
                        360);
            else
                b += ",,";
            if (sat.has_level)
                add(b, ",%02d", static_cast<int>(std::lround(sat.level)));
            else
                b += ',';
        }
        append_sentence(out, b);
    }
}

} // namespace gpsd
