// Text outputs between packets: NMEA 0183 sentences and LEXO messages.
#include "sim_broadcast.h"

#include "sim_geo.h"
#include "sim_out.h"
#include "sim_random.h"
#include "sim_time.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace sim {

namespace {

using Line = std::array<char, 128>;

// Collects the text of one second so that it goes out in a single send. Bytes beyond the 1024 are
// dropped without notice, which can cut the last message.
struct Text {
    std::array<char, 1024> buf{};
    std::size_t len = 0;
    void add(const char* s, std::size_t n) {
        for (std::size_t i = 0; i < n && len < buf.size(); ++i)
            buf[len++] = s[i];
    }
};

double deg(double rad) {
    return rad * 180.0 / kPi;
}

// "ddmm.mmmm" or "dddmm.mmmm" and the hemisphere letter.
int angle_field(char* out, std::size_t size, double rad, bool lon) {
    // The sign goes only into the letter, so degrees and minutes are split from the absolute
    // value. A latitude of -33.5 degrees gives 33 and 30.0, written as 3330.0000,S.
    const double a = std::fabs(deg(rad));
    const int d = static_cast<int>(a);
    const double m = (a - d) * 60.0;
    const char hemi = lon ? (rad < 0 ? 'W' : 'E') : (rad < 0 ? 'S' : 'N');
    return std::snprintf(out, size, lon ? "%03d%07.4f,%c" : "%02d%07.4f,%c", d, m, hemi);
}

// The body comes without its dollar sign, because the checksum covers only the characters between
// $ and *. snprintf returns the length it wanted to write, so the count passed on is capped at
// 127, the characters the line really holds.
void nmea(Text& t, const char* body) {
    unsigned cs = 0;
    for (const char* p = body; *p; ++p)
        cs ^= static_cast<unsigned char>(*p);
    Line line{};
    const int n = std::snprintf(line.data(), line.size(), "$%s*%02X\r\n", body, cs & 0xFFu);
    if (n > 0)
        t.add(line.data(), static_cast<std::size_t>(n) < line.size() ? static_cast<std::size_t>(n)
                                                                     : line.size() - 1);
}

struct Clock {
    Civil c;
    double frac;
};

Clock utc_now(const Receiver& rx) {
    const double tow = gps_tow(rx);
    // Whole seconds since the GPS epoch. The week is widened before the multiplication because a
    // signed 32-bit product would overflow from week 3551 on.
    const auto secs =
        static_cast<std::int64_t>(gps_week(rx)) * 604800 + static_cast<std::int64_t>(tow);
    return {utc_civil(secs, rx.cfg.leap_seconds, rx.cfg.leap), tow - std::floor(tow)};
}

void nmea_second(Receiver& rx, Text& t) {
    const std::uint32_t mask = rx.cur.nmea_mask;
    const Fix& f = rx.fix;
    const Clock u = utc_now(rx);
    // These fields are formatted once and shared, so the sentences of one second agree on position
    // and time.
    std::array<char, 32> lat{}, lon{}, hms{};
    angle_field(lat.data(), lat.size(), f.lat, false);
    angle_field(lon.data(), lon.size(), f.lon, true);
    std::snprintf(hms.data(), hms.size(), "%02d%02d%02d.00", u.c.hour, u.c.minute, u.c.second);
    const double speed = std::hypot(f.vel_enu[0], f.vel_enu[1]);
    // East over north gives the course clockwise from north; negative results are moved into the
    // range up to 360.
    double course = deg(std::atan2(f.vel_enu[0], f.vel_enu[1]));
    if (course < 0)
        course += 360.0;
    const int q = f.valid ? 1 : 0;
    Line b{};
    // Each mask bit selects one sentence, and the order of these tests is the order on the line.
    // The factory mask 0x1F selects the first five.
    if (mask & 0x001) {
        // The altitude field has the geoid height taken off, and the geoid height follows as its
        // own field, so a reader can add the two to get f.alt back.
        std::snprintf(b.data(), b.size(), "GPGGA,%s,%s,%s,%d,%02u,%.1f,%.1f,M,%.1f,M,,", hms.data(),
                      lat.data(), lon.data(), q, f.nsvs, f.hdop, f.alt - geoid_height(f.lat, f.lon),
                      geoid_height(f.lat, f.lon));
        nmea(t, b.data());
    }
    if (mask & 0x002) {
        std::snprintf(b.data(), b.size(), "GPGLL,%s,%s,%s,%c", lat.data(), lon.data(), hms.data(),
                      f.valid ? 'A' : 'V');
        nmea(t, b.data());
    }
    if (mask & 0x004) {
        // Metres per second become knots and km/h: 10 m/s is written as 19.44 and 36.00.
        std::snprintf(b.data(), b.size(), "GPVTG,%.1f,T,,M,%.2f,N,%.2f,K", course, speed * 1.943844,
                      speed * 3.6);
        nmea(t, b.data());
    }
    if (mask & 0x008) {
        std::array<std::uint8_t, kChannels> prns{};
        unsigned n = 0;
        // Packs the tracked PRNs together in channel order, skipping idle channels, so the
        // messages below have no gaps.
        for (std::uint8_t p : rx.sky.chan_prn)
            if (p != 0)
                prns[n++] = p;
        // Four satellites fit in one message, rounded up: 9 satellites need (9 + 3) / 4 = 3
        // messages, the last holding one. With none tracked a single message still reports 00.
        const unsigned msgs = n == 0 ? 1 : (n + 3) / 4;
        for (unsigned m = 0; m < msgs; ++m) {
            int len = std::snprintf(b.data(), b.size(), "GPGSV,%u,%u,%02u", msgs, m + 1, n);
            for (unsigned k = 4 * m; k < n && k < 4 * m + 4 && len > 0; ++k) {
                const Satellite& s = rx.sky.sats[prns[k] - 1u];
                // The last field turns the level into a decibel figure: level 9 gives 20 *
                // log10(10) + 25 = 45. Adding 1 keeps the logarithm defined at level 0, which
                // gives 25.
                len += std::snprintf(b.data() + len, b.size() - static_cast<std::size_t>(len),
                                     ",%02u,%02d,%03d,%02d", prns[k], static_cast<int>(deg(s.el)),
                                     static_cast<int>(deg(s.az)),
                                     static_cast<int>(20.0 * std::log10(s.level + 1.0f) + 25.0));
            }
            nmea(t, b.data());
        }
    }
    if (mask & 0x010) {
        int len = std::snprintf(b.data(), b.size(), "GPGSA,A,%d", f.valid ? 3 : 1);
        // Twelve satellite fields are written whatever the count; the unused ones stay empty so
        // that the DOP values keep their place in the sentence.
        for (unsigned k = 0; k < 12 && len > 0; ++k) {
            if (k < f.nsvs)
                len += std::snprintf(b.data() + len, b.size() - static_cast<std::size_t>(len),
                                     ",%02u", f.prns[k]);
            else
                len += std::snprintf(b.data() + len, b.size() - static_cast<std::size_t>(len), ",");
        }
        if (len > 0)
            std::snprintf(b.data() + len, b.size() - static_cast<std::size_t>(len),
                          ",%.1f,%.1f,%.1f", f.pdop, f.hdop, f.vdop);
        nmea(t, b.data());
    }
    if (mask & 0x020) {
        std::snprintf(b.data(), b.size(), "GPZDA,%s,%02d,%02d,%04d,00,00", hms.data(), u.c.day,
                      u.c.month, u.c.year);
        nmea(t, b.data());
    }
    if (mask & 0x100) {
        // The date is day, month and two-digit year, unlike the four-digit year of GPZDA.
        std::snprintf(b.data(), b.size(), "GPRMC,%s,%c,%s,%s,%.2f,%.1f,%02d%02d%02d,,", hms.data(),
                      f.valid ? 'A' : 'V', lat.data(), lon.data(), speed * 1.943844, course,
                      u.c.day, u.c.month, u.c.year % 100);
        nmea(t, b.data());
    }
}

// One LEXO message: ">R" type, body, optional vehicle ID and checksum, "<", optional CR.
void lexo(const Receiver& rx, Text& t, const char* type, const char* body) {
    // Bit 0 adds the vehicle ID, bit 1 the checksum and bit 4 the line end. The factory value 0x12
    // gives a checksum and line end without an ID.
    const std::uint8_t flags = rx.cur.lexo_flags;
    Line line{};
    int n = std::snprintf(line.data(), line.size(), ">R%s%s", type, body);
    if (n > 0 && (flags & 0x01))
        n += std::snprintf(line.data() + n, line.size() - static_cast<std::size_t>(n),
                           ";ID=%c%c%c%c", rx.cur.vehicle_id[0], rx.cur.vehicle_id[1],
                           rx.cur.vehicle_id[2], rx.cur.vehicle_id[3]);
    // Has to follow the ID, because the checksum runs from the opening > over all that is written
    // so far. The ; and * that introduce it count too, but are not in the line yet, so they are
    // XORed in separately.
    if (n > 0 && (flags & 0x02)) {
        unsigned cs = 0;
        for (int i = 0; i < n; ++i)
            cs ^= static_cast<unsigned char>(line[static_cast<std::size_t>(i)]);
        n += std::snprintf(line.data() + n, line.size() - static_cast<std::size_t>(n), ";*%02X",
                           (cs ^ ';' ^ '*') & 0xFFu);
    }
    if (n > 0)
        n += std::snprintf(line.data() + n, line.size() - static_cast<std::size_t>(n), "<%s",
                           (flags & 0x10) ? "\r\n" : "");
    if (n > 0)
        t.add(line.data(), static_cast<std::size_t>(n) < line.size() ? static_cast<std::size_t>(n)
                                                                     : line.size() - 1);
}

void lexo_second(Receiver& rx, Text& t) {
    static constexpr std::array<const char*, 8> kTypes{"AL", "CP", "ID", "LN",
                                                       "PV", "ST", "TM", "VR"};
    const Fix& f = rx.fix;
    const auto tow = static_cast<long>(gps_tow(rx));
    const Clock u = utc_now(rx);
    for (std::size_t k = 0; k < kTypes.size(); ++k) {
        const std::uint16_t period = rx.cur.lexo_periods[k];
        // A period of 0 turns the message off and must be tested before the remainder is taken.
        // With period 60 and offset 5 the message goes out at second 55, since 55 + 5 divides by
        // 60.
        if (period == 0 || (static_cast<std::uint32_t>(tow) + rx.cur.toh_offset) % period != 0)
            continue;
        Line body{};
        const double speed = std::hypot(f.vel_enu[0], f.vel_enu[1]) * 2.236936;
        double course = deg(std::atan2(f.vel_enu[0], f.vel_enu[1]));
        if (course < 0)
            course += 360.0;
        // The case numbers are indexes into kTypes, and the same index picks the period, so all
        // three orders must agree. Index 4 is PV, the one type with a nonzero factory period.
        switch (k) {
        case 0:
            // The fields have fixed widths that include the sign: tow 90000 is second 3600 of the
            // day, written 03600, and a height of 123 is written +00123. The last digit is 2 with
            // a valid fix and 9 without.
            std::snprintf(body.data(), body.size(), "%05ld%+06.0f%+06.1f%d", tow % 86400,
                          f.alt - geoid_height(f.lat, f.lon), f.vel_enu[2], f.valid ? 2 : 9);
            break;
        case 1:
        // CP and PV share one body and differ only in the type letters that lexo puts in front.
        case 4:
            std::snprintf(body.data(), body.size(), "%05ld%+08.4f%+09.4f%03.0f%03.0f%d",
                          tow % 86400, deg(f.lat), deg(f.lon), speed, course, f.valid ? 2 : 9);
            break;
        case 2:
            std::snprintf(body.data(), body.size(), "%c%c%c%c", rx.cur.vehicle_id[0],
                          rx.cur.vehicle_id[1], rx.cur.vehicle_id[2], rx.cur.vehicle_id[3]);
            break;
        case 3:
            // Same position as PV with seven decimals instead of four, and f.alt as it stands,
            // without the geoid correction used for AL.
            std::snprintf(body.data(), body.size(), "%08.1f%+011.7f%+012.7f%+09.2f%d",
                          static_cast<double>(tow % 86400), deg(f.lat), deg(f.lon), f.alt,
                          f.valid ? 2 : 9);
            break;
        case 5:
            std::snprintf(body.data(), body.size(), "%02X%02X%02u", f.status, rx.health_bits,
                          f.nsvs);
            break;
        case 6:
            // The offset always carries its sign, so 18 is written +18, and the final digit tells
            // whether the receiver has the time.
            std::snprintf(body.data(), body.size(), "%02d%02d%02d%02d%02d%04d%+03d%d", u.c.hour,
                          u.c.minute, u.c.second, u.c.day, u.c.month, u.c.year, utc_offset(rx),
                          rx.have_time ? 1 : 0);
            break;
        default: std::snprintf(body.data(), body.size(), "ZORVAN SIM 1.0"); break;
        }
        lexo(rx, t, kTypes[k], body.data());
    }
}

} // namespace

void text_second(Receiver& rx) {
    const std::uint8_t out = rx.cur.port[0].protocols_out;
    Text t;
    // The interval is checked for 0 before it divides. LEXO has no such interval here, as each of
    // its messages has its own period.
    if ((out & kProtoNmea) && rx.cur.nmea_interval != 0 && rx.seconds % rx.cur.nmea_interval == 0)
        nmea_second(rx, t);
    if (out & kProtoLexo)
        lexo_second(rx, t);
    // NMEA comes first and LEXO gets the room left in the buffer. When nothing was due the text is
    // empty and send_text returns without touching the line or its counters.
    send_text(rx, {t.buf.data(), t.len});
}

} // namespace sim
